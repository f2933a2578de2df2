// Access mode resolution, the proxy and own-key overrides, endpoint, credential,
// client settings, redaction and the error texts.
#include <array>

#include <gtest/gtest.h>

#include "commands/common.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/row_wrap.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/net/capped_body.hpp"
#include "services/ai/addresses.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"
#include "services/app_config/app_config.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::EnvScope;
namespace ac = tobrink::services::app_config;

namespace {

const std::string kKey31 = std::string(ai::kVendorKeyPrefix) + std::string(24, 'a');  // 31 bytes

struct Access : ::testing::Test {
  Access() {
    auto c = db::Connection::open_in_memory();
    conn.emplace(std::move(*c));
    EXPECT_TRUE(conn->execute_batch(
        "CREATE TABLE app_config (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT NOT NULL DEFAULT (datetime('now')));"));
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 5 + 1);
  }
  void store_key(std::string_view value) {
    ASSERT_TRUE(ac::app_config_set_value(*conn, std::span<const unsigned char>(key), ac::AppConfigKey::AnthropicApiKey, value));
  }
  ai::AiAuthMode resolve() {
    auto m = ai::resolve_ai_auth(*conn, key);
    EXPECT_TRUE(m) << m.error().message();
    return m ? std::move(*m) : ai::AiAuthMode{};
  }

  EnvScope token{ai::kAiManagedTokenEnv, std::nullopt};
  EnvScope proxy{ai::kAiProxyUrlEnv, std::nullopt};
  EnvScope api{ai::kAiApiUrlEnv, std::nullopt};
  std::optional<db::Connection> conn;
  std::array<unsigned char, 32> key{};
};

}  // namespace

TEST_F(Access, OwnKeyForm) {
  struct Case {
    std::string key;
    bool accepted;
  } cases[] = {
      {kKey31, true},
      {kKey31.substr(0, 30), false},
      {"SK-ANT-" + std::string(33, 'b'), false},
      {"sk-an-" + std::string(34, 'b'), false},
      {std::string(ai::kVendorKeyPrefix), false},
  };
  for (const auto& c : cases) {
    auto m = ai::check_own_key_format(c.key);
    EXPECT_EQ(m.kind == ai::AiAuthMode::Kind::Byok, c.accepted) << c.key;
    if (!c.accepted)
      EXPECT_EQ(m.reason,
                "ai_byok_malformed: Anthropic API key looks malformed \u2014 expected an `sk-ant-...` key longer than 30 "
                "characters. Re-check it in Settings \u2192 AI assistant + retention.");
  }
}

TEST_F(Access, ResolutionOrder) {
  {
    auto m = resolve();
    EXPECT_EQ(json::to_text(ai::auth_resolution_json(m)),
              R"({"kind":"unavailable","reason":"Anthropic API key not configured. Add it in Settings → AI assistant + retention.","usable":false})");
  }
  store_key("  " + kKey31 + "\n");
  {
    auto m = resolve();
    ASSERT_EQ(m.kind, ai::AiAuthMode::Kind::Byok);
    EXPECT_EQ(m.credential.view(), kKey31) << "trimmed";
    EXPECT_EQ(json::to_text(ai::auth_resolution_json(m)), R"({"kind":"byok","usable":true})");
    EXPECT_EQ(ai::request_credential(m)->view(), kKey31);
    EXPECT_EQ(*ai::messages_endpoint_url(m), "https://api.anthropic.com/v1/messages");
  }
  EnvScope t(ai::kAiManagedTokenEnv, " managed-token-1 ");
  {
    auto m = resolve();
    ASSERT_EQ(m.kind, ai::AiAuthMode::Kind::Managed) << "a token beats a valid own key";
    EXPECT_EQ(m.credential.view(), "managed-token-1");
    EXPECT_EQ(json::to_text(ai::auth_resolution_json(m)), R"({"kind":"managed","baseUrl":"https://ai.tobrink.app","usable":true})");
    EXPECT_EQ(*ai::messages_endpoint_url(m), "https://ai.tobrink.app/v1/messages");
  }
}

TEST_F(Access, BlankTokenAndMalformedKey) {
  EnvScope t(ai::kAiManagedTokenEnv, " \t ");
  store_key(kKey31.substr(0, 30));
  auto m = resolve();
  EXPECT_EQ(m.kind, ai::AiAuthMode::Kind::Unavailable);
  EXPECT_EQ(m.reason, ai::malformed_key_reason());
  EXPECT_EQ(ai::request_credential(m).error(), ai::AiClientError::unavailable(m.reason));
  EXPECT_EQ(ai::messages_endpoint_url(m).error().display(), m.reason);
}

TEST_F(Access, KeySealedUnderAnotherMasterKeyCountsAsNone) {
  std::array<unsigned char, 32> other{};
  other.fill(9);
  ASSERT_TRUE(ac::app_config_set_value(*conn, std::span<const unsigned char>(other), ac::AppConfigKey::AnthropicApiKey, kKey31));
  EXPECT_EQ(resolve().reason, ai::kNotConfiguredReason);
}

TEST_F(Access, KeyReadFailure) {
  ASSERT_TRUE(conn->execute_batch("DROP TABLE app_config;"));
  auto m = ai::resolve_ai_auth(*conn, key);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().code, core::Code::database);
  EXPECT_TRUE(m.error().detail.starts_with("anthropic key read failed: no such table")) << m.error().detail;
}

TEST_F(Access, ProxyOverride) {
  struct Case {
    const char* raw;
    const char* want;        // nullptr: the default, with the warning
    const char* attempted;   // the warning's field
  } cases[] = {
      {"http://localhost:8787/", "http://localhost:8787", nullptr},
      {"https://LOCALHOST:9000", "https://localhost:9000", nullptr},
      {"https://[::1]:8443/base/path", "https://[::1]:8443/base/path", nullptr},
      {"http://127.0.0.1:5000//", "http://127.0.0.1:5000", nullptr},
      {"https://eu.tobrink.app", "https://eu.tobrink.app", nullptr},
      {"  https://eu.tobrink.app/  ", "https://eu.tobrink.app", nullptr},
      {"http://eu.tobrink.app", nullptr, "http://eu.tobrink.app"},
      {"https://tobrink.app", nullptr, "https://tobrink.app"},
      {"https://eviltobrink.app", nullptr, "https://eviltobrink.app"},
      {"https://localhost@evil.example", nullptr, "https://evil.example"},
      {"https://user:pw@eu.tobrink.app", nullptr, "https://eu.tobrink.app"},
      {"http://localhost:80a", nullptr, "http://localhost"},
      {"http://localhost\\@evil.example", nullptr, "http://localhost"},
      {"https://eu%2Etobrink.app", nullptr, "https://eu%2Etobrink.app"},
      {"https://evil.example/.tobrink.app", nullptr, "https://evil.example"},
      {"https://evil.example?.tobrink.app", nullptr, "https://evil.example"},
      {"http://localhost:8080?x=1", nullptr, "http://localhost"},
      {"https://eu.tobrink.app\xC2\xA0x", nullptr, nullptr},
      {"ftp://localhost", nullptr, "ftp://localhost"},
      {"HTTPS://eu.tobrink.app", nullptr, "HTTPS://eu.tobrink.app"},
  };
  for (const auto& c : cases) {
    log::CaptureSink logs;
    EXPECT_EQ(ai::resolve_ai_proxy_base_url(c.raw), c.want ? c.want : std::string(ai::kDefaultAiProxyBaseUrl)) << c.raw;
    auto warned = logs.find(ai::kProxyUrlRejected, ai::kAuthTarget);
    ASSERT_EQ(warned.size(), c.want ? 0u : 1u) << c.raw;
    if (!c.want) {
      EXPECT_EQ(warned[0].level, log::Level::Warn);
      if (c.attempted) EXPECT_EQ(*warned[0].field("attempted"), c.attempted) << c.raw;
    }
  }
  for (const char* blank : {"", "   ", "\t/"}) {
    log::CaptureSink logs;
    EXPECT_EQ(ai::resolve_ai_proxy_base_url(blank), ai::kDefaultAiProxyBaseUrl);
    EXPECT_TRUE(logs.events().empty()) << "blank override '" << blank << "'";
  }
}

TEST_F(Access, ProxyOverrideFromEnvironmentEndsInMessagesPath) {
  EnvScope t(ai::kAiManagedTokenEnv, "tok");
  EnvScope p(ai::kAiProxyUrlEnv, "https://[::1]:8443/base/path");
  auto m = resolve();
  EXPECT_EQ(*ai::messages_endpoint_url(m), "https://[::1]:8443/base/path/v1/messages");
  auto twice = ai::AiAuthMode::managed("tok", "https://ai.tobrink.app//");
  EXPECT_EQ(*ai::messages_endpoint_url(twice), "https://ai.tobrink.app/v1/messages");
}

TEST_F(Access, OwnKeyOverrideOnlyForLoopback) {
  auto m = ai::AiAuthMode::byok(kKey31);
  struct Case {
    std::optional<std::string> env;
    std::string want;
    bool warned;
  } cases[] = {
      {std::nullopt, "https://api.anthropic.com/v1/messages", false},
      {"http://127.0.0.1:4000/", "http://127.0.0.1:4000/v1/messages", false},
      {"https://api.example.com", "https://api.anthropic.com/v1/messages", true},
      {"http://user@127.0.0.1:4000", "https://api.anthropic.com/v1/messages", true},
  };
  for (const auto& c : cases) {
    EnvScope e(ai::kAiApiUrlEnv, c.env);
    log::CaptureSink logs;
    EXPECT_EQ(*ai::messages_endpoint_url(m), c.want);
    EXPECT_EQ(logs.events().size(), c.warned ? 1u : 0u) << c.env.value_or("<unset>");
    for (const auto& ev : logs.events()) EXPECT_EQ(ev.field("attempted")->find("user"), std::string::npos);
  }
}

TEST(AiRedaction, KeysAndCredentialAndCut) {
  const std::string key = "sk-ant-api03-AbC_d-9";
  EXPECT_EQ(ai::redact_error_body("bad key " + key + ".", ""), "bad key sk-ant-<redacted>.");
  EXPECT_EQ(ai::redact_error_body("prefix alone sk-ant- here"), "prefix alone sk-ant- here");
  EXPECT_EQ(ai::redact_error_body("token tok-123 echoed: tok-123", "tok-123"), "token <redacted> echoed: <redacted>");
  // A credential cut short by the peer goes as wholly, from 8 characters on.
  EXPECT_EQ(ai::redact_error_body("got mat_0123456789abcd… and mat_012", "mat_0123456789abcdefghij"),
            "got <redacted>… and mat_012");

  const std::string exact(1024, 'x');
  EXPECT_EQ(ai::redact_error_body(exact), exact);
  // Byte 1,024 (0-based) is the second byte of a two-byte character.
  std::string over = std::string(1023, 'x') + "\xC3\xA9";
  ASSERT_EQ(over.size(), 1025u);
  EXPECT_EQ(ai::redact_error_body(over), std::string(1023, 'x') + "\xE2\x80\xA6 (truncated)");
  // The credential is gone even when it straddles the cut.
  std::string long_body = std::string(1020, 'y') + "secret-token-xyz";
  EXPECT_EQ(ai::redact_error_body(long_body, "secret-token-xyz").find("secret"), std::string::npos);
}

TEST(AiClientErrors, DisplayAndCommandCodes) {
  using E = ai::AiClientError;
  struct Case {
    E error;
    const char* display;
    const char* code;
    const char* log;  // nullptr: nothing logged
    log::Level level;
  } cases[] = {
      {E::unavailable("no key"), "no key", "ai_unavailable:no key", nullptr, log::Level::Info},
      {E::transport("refused"), "transport: refused", "ai_transport_error", "ai_analyze: transport", log::Level::Error},
      {E::api(401, "nope"), "API 401: nope", "ai_api_error:401", "ai_analyze: api error", log::Level::Error},
      {E::temporarily_unavailable(503, "busy"), "temporarily unavailable (503): busy", "ai_temporarily_unavailable",
       "ai_analyze: transient upstream", log::Level::Warn},
      {E::parse("bad json"), "parse: bad json", "ai_api_error", "ai_analyze: parse", log::Level::Error},
      {E::internal("oops"), "internal: oops", "internal_error", "ai_analyze: internal", log::Level::Error},
  };
  for (const auto& c : cases) {
    log::CaptureSink logs;
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(ai::unavailable_status(c.error), core::Status::of(core::Code::ai_unavailable, c.display));
    EXPECT_EQ(commands::to_ipc(ai::ai_error_status(c.error, "t", "ai_analyze")), c.code);
    if (!c.log) {
      EXPECT_TRUE(logs.events().empty());
      continue;
    }
    auto ev = logs.find(c.log, "t");
    ASSERT_EQ(ev.size(), 1u) << c.log;
    EXPECT_EQ(ev[0].level, c.level);
  }
  EXPECT_EQ(static_cast<int>(E::Kind::Unavailable), 0);
}

TEST(AiHttpClientSettings, SendsUserAgentAndDoesNotFollowRedirects) {
  std::string agent;
  tobrink::testing::LoopbackServer server([&](httplib::Server& s) {
    s.Get("/hop", [&](const httplib::Request& req, httplib::Response& res) {
      agent = req.get_header_value("User-Agent");
      res.set_redirect("/elsewhere");
    });
  });
  auto client = ai::build_ai_http_client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->timeouts.total, std::chrono::seconds(120));
  EXPECT_EQ(client->timeouts.connect, std::chrono::seconds(15));
  auto r = client->send(client->request("GET", server.url("/hop")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 302);
  EXPECT_EQ(agent, "Tobrink/1.0.1");
  auto down = client->send(client->request("GET", "http://127.0.0.1:1/"));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, ai::AiClientError::Kind::Transport);
}
