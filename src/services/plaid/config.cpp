/*
 * Chooses the proxy address from the environment or the build setting, and decides whether a link
 * address belongs to the hosted-link domain. Both decisions parse the text as a URL and then test
 * the host with ends_with_subdomain_of. plaid_proxy_base_url gathers the inputs, and
 * resolve_proxy_base_url judges them and falls back to the default on refusal. No state is kept
 * between calls.
 */
#include "services/plaid/config.hpp"

#include <cstdlib>
#include <optional>

#include "core/log.hpp"
#include "core/text_case.hpp"
#include "core/utf8.hpp"
#include "platform/net/url.hpp"
#include "services/plaid/build_settings.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

using platform::net::ParsedUrl;

// With domain "example.com", "a.example.com" passes and "badexample.com" fails, because a dot must
// stand before the suffix. The size test keeps that index in range and refuses ".example.com".
// Only the domain is lowered here, so `host` must arrive in lower case.
bool ends_with_subdomain_of(std::string_view host, std::string_view domain, bool bare_allowed) {
  if (domain.empty()) return false;
  const std::string d = core::ascii_lower(domain);
  if (bare_allowed && host == d) return true;
  return host.size() > d.size() + 1 && host.ends_with(d) && host[host.size() - d.size() - 1] == '.';
}

// Scheme, host and port of a refused value, never its user information, path or query.
std::string attempted(std::string_view text, const std::optional<ParsedUrl>& p) {
  if (p) return p->scheme + "://" + p->host + (p->port ? ":" + *p->port : "");
  const auto sep = text.find("://");
  std::string_view scheme = sep == std::string_view::npos ? std::string_view() : text.substr(0, sep);
  std::string_view rest = sep == std::string_view::npos ? text : text.substr(sep + 3);
  rest = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#\\")));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return (scheme.empty() ? std::string() : std::string(scheme) + "://") + std::string(rest);
}

}  // namespace

std::string resolve_proxy_base_url(std::string_view raw, std::string_view default_url,
                                   std::string_view operator_domain) {
  std::string value = transactions::trim_white_space(raw);
  while (!value.empty() && value.back() == '/') value.pop_back();
  if (value.empty()) return std::string(default_url);
  std::optional<ParsedUrl> p;
  bool allowed = false;
  // Refused before parsing, since URL parsers disagree on whether a backslash ends the host.
  if (value.find('\\') == std::string::npos) {
    p = platform::net::parse_http_url(value);
    if (p && !p->has_user && !p->has_query)
      allowed = platform::net::is_loopback_host(p->host) || (p->scheme == "https" && ends_with_subdomain_of(p->host, operator_domain, false));
  }
  if (allowed) return value;
  log::warn(kConfigTarget, kProxyUrlRejected, {{"attempted", attempted(value, p)}});
  return std::string(default_url);
}

std::string plaid_proxy_base_url() {
  const char* env = std::getenv(kProxyUrlEnv);
  std::string_view raw = env ? std::string_view(env) : std::string_view();
  if (!core::is_valid_utf8(raw)) raw = {};
  // Stripped here because resolve_proxy_base_url returns its default unchanged.
  std::string fallback = build::kDefaultProxyUrl;
  while (!fallback.empty() && fallback.back() == '/') fallback.pop_back();
  return resolve_proxy_base_url(raw, fallback, build::kOperatorDomain);
}

bool is_hosted_link_url(std::string_view url, std::string_view domain) {
  if (url.find('\\') != std::string_view::npos) return false;
  auto p = platform::net::parse_http_url(url);
  if (!p || p->scheme != "https" || p->has_user) return false;
  return ends_with_subdomain_of(p->host, domain, true);
}

bool is_hosted_link_url(std::string_view url) { return is_hosted_link_url(url, build::kHostedLinkDomain); }

}  // namespace tobrink::services::plaid
