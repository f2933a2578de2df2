#include <gtest/gtest.h>

#include "core/log.hpp"
#include "services/plaid/config.hpp"

using namespace tobrink;
namespace plaid = tobrink::services::plaid;

namespace {

constexpr const char* kDefault = "https://proxy.operator.example";
constexpr const char* kDomain = "operator.example";

struct UrlCase {
  const char* raw;
  const char* expected;  // kDefault when refused
  bool warns;
};

const UrlCase kCases[] = {
    {" http://LOCALHOST:8080// ", "http://LOCALHOST:8080", false},
    {"http://127.0.0.1", "http://127.0.0.1", false},
    {"https://[::1]:9443/", "https://[::1]:9443", false},
    {"http://localhost/base", "http://localhost/base", false},
    {"https://api.operator.example", "https://api.operator.example", false},
    {"", kDefault, false},
    {"   ", kDefault, false},
    {"HTTPS://api.operator.example", kDefault, true},
    {"ftp://localhost", kDefault, true},
    {"localhost:8080", kDefault, true},
    {"https://[::1", kDefault, true},
    {"http://localhost:80a", kDefault, true},
    {"http://api.operator.example", kDefault, true},
    {"https://operator.example", kDefault, true},
    {"https://evil-operator.example", kDefault, true},
    {"https://operator.example.evil.com", kDefault, true},
    {"http://user:pw@localhost:8080", kDefault, true},
    {"http://evil.com@localhost", kDefault, true},
    {"http://localhost?x=1", kDefault, true},
    {"http://localhost#frag", kDefault, true},
    {"http://localhost\\@evil.com", kDefault, true},
    {"http://evil.com\\@localhost", kDefault, true},
};

}  // namespace

TEST(PlaidProxyUrl, OverrideIsAllowedOnlyForLoopbackAndOperatorSubdomains) {
  for (const auto& c : kCases) {
    log::CaptureSink sink;
    EXPECT_EQ(plaid::resolve_proxy_base_url(c.raw, kDefault, kDomain), c.expected) << c.raw;
    EXPECT_EQ(sink.find(plaid::kProxyUrlRejected, plaid::kConfigTarget).size(), c.warns ? 1u : 0u) << c.raw;
  }
}

TEST(PlaidProxyUrl, WarningNamesSchemeHostAndPortOnly) {
  log::CaptureSink sink;
  plaid::resolve_proxy_base_url("https://user:secret@evil.com:444/path?token=abc", kDefault, kDomain);
  auto found = sink.find(plaid::kProxyUrlRejected);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0].field("attempted"), "https://evil.com:444");
  plaid::resolve_proxy_base_url("https://user:secret@[::1/x", kDefault, kDomain);
  found = sink.find(plaid::kProxyUrlRejected);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].field("attempted")->find("secret"), std::string::npos);
}

TEST(PlaidProxyUrl, EnvironmentWithoutADefaultGivesNothing) {
  ::setenv(plaid::kProxyUrlEnv, "https://elsewhere.example.com", 1);
  EXPECT_EQ(plaid::plaid_proxy_base_url(), "");
  ::setenv(plaid::kProxyUrlEnv, "http://127.0.0.1:1234/", 1);
  EXPECT_EQ(plaid::plaid_proxy_base_url(), "http://127.0.0.1:1234");
  ::unsetenv(plaid::kProxyUrlEnv);
  EXPECT_EQ(plaid::plaid_proxy_base_url(), "");
}

TEST(PlaidHostedLinkUrl, OnlyHttpsPagesUnderTheDomain) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://secure.plaid.com/hl/abc?x=1", true},
      {"https://plaid.com/hl", true},
      {"http://secure.plaid.com/hl", false},
      {"https://plaid.com.evil.com/hl", false},
      {"https://evilplaid.com/hl", false},
      {"https://user@secure.plaid.com/hl", false},
      {"javascript:alert(1)", false},
      {"https://secure.plaid.com\\@evil.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plaid::is_hosted_link_url(c.url, "plaid.com"), c.ok) << c.url;
}
