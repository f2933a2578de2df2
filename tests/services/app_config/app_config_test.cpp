#include "services/app_config/app_config.hpp"

#include <gtest/gtest.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ac = tobrink::services::app_config;

namespace {

constexpr const char* kTables =
    "CREATE TABLE app_config (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT NOT NULL DEFAULT (datetime('now')));";

db::Connection config_db() {
  auto conn = db::Connection::open_in_memory();
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->execute_batch(kTables));
  return std::move(*conn);
}

std::string stored(db::Connection& conn, const char* key) {
  auto v = conn.query_row("SELECT value FROM app_config WHERE key = ?1", {key}, [](const db::Row& r) { return r.get_text(0); });
  return v ? *v : "<none>";
}

}  // namespace

struct AppConfigCommands : ::testing::Test {
  AppConfigCommands() {
    boot->master_key.data()[0] = 1;
    h.app.manage(db);
    h.app.manage(boot);
  }
  tobrink::testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
};

// Both causes stay out of the page's text; the log and a quoting text keep them as they are.
TEST(AppConfig, ErrorsHideTheirCause) {
  struct Case {
    core::Status status;
    const char* message;
    bool crypto;
  };
  const Case cases[] = {{core::Status::database("database is locked"), "database is locked", false},
                        {ac::crypto_error(), "crypto error", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.message(), c.message);
    EXPECT_EQ(commands::to_ipc(c.status), "internal_error") << c.message;
    EXPECT_EQ(ac::is_crypto_error(c.status), c.crypto) << c.message;
  }
}

TEST(AppConfig, MaskSecret) {
  EXPECT_EQ(ac::mask_secret(""), "");
  EXPECT_EQ(ac::mask_secret("0123456789"), "\u2022\u2022\u2022\u2022");
  EXPECT_EQ(ac::mask_secret("sk-ant-abcd"), "sk-a\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022abcd");
  EXPECT_EQ(ac::mask_secret("\u00e9\u00e9\u00e9\u00e9xxxxxxx\u00fc"), "\u00e9\u00e9\u00e9\u00e9\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022xxx\u00fc");
}

TEST(AppConfig, RetentionDays) {
  struct Case {
    std::optional<std::string> text;
    int64_t want;
  };
  const Case cases[] = {{std::nullopt, 90}, {"", 90}, {"30.9", 30}, {"-5", 0}, {"abc", 0}, {"inf", 0},
                        {"0", 0}, {"1e30", INT64_MAX}, {" 7", 0}, {"14", 14}};
  for (const auto& c : cases) {
    auto conn = config_db();
    if (c.text) ASSERT_TRUE(ac::app_config_set_value(conn, std::nullopt, ac::AppConfigKey::AiRetentionDays, *c.text));
    EXPECT_EQ(ac::ai_retention_days(conn).value(), c.want) << c.text.value_or("<unset>");
  }
}

TEST(AppConfig, SealedKeysStoredSealed) {
  auto conn = config_db();
  std::array<unsigned char, 32> key{};
  key[0] = 9;
  ac::MasterKey mk = std::span<const unsigned char>(key);
  ASSERT_TRUE(ac::app_config_set_value(conn, mk, ac::AppConfigKey::PlaidSecret, "s3cret-value"));
  EXPECT_EQ(stored(conn, "PLAID_SECRET").substr(0, 7), "enc:v1:");
  EXPECT_EQ(ac::app_config_get(conn, mk, ac::AppConfigKey::PlaidSecret).value(), "s3cret-value");
  EXPECT_EQ(ac::app_config_get(conn, std::nullopt, ac::AppConfigKey::PlaidSecret).value(), "");
  const std::string sealed = stored(conn, "PLAID_SECRET");
  ASSERT_TRUE(ac::app_config_set_value(conn, mk, ac::AppConfigKey::AnthropicApiKey, sealed));
  EXPECT_EQ(stored(conn, "ANTHROPIC_API_KEY"), sealed);
  // Without a master key a sealed key is refused rather than stored in the clear.
  EXPECT_FALSE(ac::app_config_set_value(conn, std::nullopt, ac::AppConfigKey::PlaidClientId, "id"));
  EXPECT_EQ(stored(conn, "PLAID_CLIENT_ID"), "<none>");
  std::array<unsigned char, 32> other{};
  EXPECT_EQ(ac::app_config_get(conn, std::span<const unsigned char>(other), ac::AppConfigKey::PlaidSecret).error(),
            ac::crypto_error());
}

TEST_F(AppConfigCommands, SummaryAndSet) {
  for (const char* key : {"LOCKOUT_FLOOR", "plaid_env"})
    EXPECT_EQ(h.call("app_config_set", fmt::format(R"({{"args":{{"key":"{}","value":"1"}}}})", key)).error(), "invalid_key");
  EXPECT_EQ(h.call("app_config_summary").error(), "db_not_open");
  {
    auto g = db->conn.lock();
    **g = config_db();
  }
  EXPECT_EQ(h.call("app_config_summary").text(),
            R"({"plaidClientIdMasked":"","plaidClientIdSet":false,"plaidSecretMasked":"","plaidSecretSet":false,)"
            R"("plaidEnv":"production","anthropicApiKeyMasked":"","anthropicApiKeySet":false,"aiRetentionDays":90,)"
            R"("ackDisclaimerAt":"","passwordConfigured":false})");
  EXPECT_EQ(h.call("app_config_set", R"({"args":{"key":"PLAID_SECRET","value":"abcdefghijkl"}})").text(), "null");
  EXPECT_EQ(h.call("app_config_set", R"({"args":{"key":"LOCKOUT_FLOOR","value":"9"}})").error(), "invalid_key");
  auto summary = h.call("app_config_summary");
  ASSERT_TRUE(summary.ok) << summary.error();
  EXPECT_EQ(summary.value.find("plaidSecretSet")->as_bool(), true);
  EXPECT_EQ(summary.value.find("plaidSecretMasked")->as_string(), "abcd\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022ijkl");
  auto g = db->conn.lock();
  EXPECT_EQ(stored(***g, "PLAID_SECRET").substr(0, 7), "enc:v1:");
  EXPECT_EQ(stored(***g, "LOCKOUT_FLOOR"), "<none>");
}

// A failure the page must not see answers "internal_error", its cause logged under the command's label.
TEST_F(AppConfigCommands, HiddenFailuresLogged) {
  {
    auto g = db->conn.lock();
    **g = config_db();
    std::array<unsigned char, 32> other{};
    ASSERT_TRUE(ac::app_config_set_value(***g, std::span<const unsigned char>(other), ac::AppConfigKey::PlaidSecret, "s"));
  }
  {
    tobrink::testing::LogCapture logs;
    EXPECT_EQ(h.call("app_config_summary").error(), "internal_error");
    const log::Event* e = logs.find("app_config: error");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->field("error"), "crypto error");
  }
  {
    auto g = db->conn.lock();
    ASSERT_TRUE((**g)->execute_batch("DROP TABLE app_config;"));
  }
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(h.call("app_config_set", R"({"args":{"key":"PLAID_ENV","value":"sandbox"}})").error(), "internal_error");
  const log::Event* e = logs.find("app_config: error");
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->field("error")->find("no such table"), std::string::npos) << *e->field("error");
}
