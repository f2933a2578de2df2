#include "services/app_config/app_config.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/log.hpp"
#include "crypto/row_wrap.hpp"

namespace tobrink::services::app_config {

namespace {

struct KeyRow {
  AppConfigKey key;
  std::string_view text;
  bool sealed;
};

constexpr KeyRow kKeys[] = {
    {AppConfigKey::PlaidClientId, "PLAID_CLIENT_ID", true},
    {AppConfigKey::PlaidSecret, "PLAID_SECRET", true},
    {AppConfigKey::PlaidEnv, "PLAID_ENV", false},
    {AppConfigKey::AnthropicApiKey, "ANTHROPIC_API_KEY", true},
    {AppConfigKey::AiRetentionDays, "AI_RETENTION_DAYS", false},
    {AppConfigKey::AckDisclaimerAt, "ACK_DISCLAIMER_AT", false},
    {AppConfigKey::LockoutFloor, "LOCKOUT_FLOOR", false},
};

constexpr const char* kBullet = "\xE2\x80\xA2";

constexpr const char* kCryptoErrorText = "crypto error";

}  // namespace

core::Status crypto_error() { return core::Status::other(kCryptoErrorText); }

bool is_crypto_error(const core::Status& s) { return s == crypto_error(); }

std::string_view key_text(AppConfigKey key) {
  for (const auto& k : kKeys)
    if (k.key == key) return k.text;
  return {};
}

std::optional<AppConfigKey> key_from_text(std::string_view text) {
  for (const auto& k : kKeys)
    if (k.text == text) return k.key;
  return std::nullopt;
}

bool is_sealed_key(AppConfigKey key) {
  for (const auto& k : kKeys)
    if (k.key == key) return k.sealed;
  return false;
}

core::Result<std::string> app_config_get(db::Connection& conn, MasterKey master_key, AppConfigKey key) {
  auto value = read_stored_value(conn, key_text(key));
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::string();
  std::string text = std::move(**value);
  if (is_sealed_key(key) && text.size() >= 7 && text.compare(0, 7, crypto::kEncV1Prefix) == 0) {
    if (!master_key) {
      log::error(kTarget, "sensitive app_config value is enc:v1: wrapped but master key is unavailable; returning empty",
                 {{"key", std::string(key_text(key))}});
      return std::string();
    }
    auto plain = crypto::maybe_decrypt(*master_key, text);
    if (!plain) return std::unexpected(crypto_error());
    return std::move(*plain);
  }
  return text;
}

core::Result<void> app_config_set_value(db::Connection& conn, MasterKey master_key, AppConfigKey key,
                                        std::string_view value) {
  std::string stored(value);
  if (is_sealed_key(key) && !value.empty()) {
    if (!master_key || master_key->size() != 32) return std::unexpected(crypto_error());
    auto sealed = crypto::seal_unless_wrapped(*master_key, value);
    if (!sealed) return std::unexpected(crypto_error());
    stored = std::move(*sealed);
  }
  return write_stored_value(conn, key_text(key), stored);
}

core::Result<std::optional<std::string>> read_stored_value(db::Connection& conn, std::string_view key) {
  auto value = conn.query_optional("SELECT value FROM app_config WHERE key = ?1", {key},
                                   [](const db::Row& r) { return r.get_opt_text(0); });
  if (!value) return std::unexpected(db::to_status(value.error()));
  if (!*value) return std::optional<std::string>{};
  return std::move(**value);
}

core::Result<void> write_stored_value(db::Connection& conn, std::string_view key, std::string_view stored) {
  auto r = conn.execute(
      "INSERT INTO app_config (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
      {key, stored});
  if (!r) return std::unexpected(db::to_status(r.error()));
  return {};
}

core::Result<int64_t> ai_retention_days(db::Connection& conn) {
  auto text = app_config_get(conn, std::nullopt, AppConfigKey::AiRetentionDays);
  if (!text) return std::unexpected(text.error());
  std::string s = text->empty() ? "90" : *text;
  // A decimal floating-point number with nothing around it.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front())) || std::isspace(static_cast<unsigned char>(s.back())))
    return int64_t(0);
  for (char c : s)
    if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return int64_t(0);  // no hexadecimal floats
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return int64_t(0);
  if (!std::isfinite(d) || d <= 0) return int64_t(0);
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  return int64_t(std::trunc(d));
}

std::string mask_secret(std::string_view text) {
  if (text.empty()) return {};
  // Unicode scalar values, from the UTF-8 bytes.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  std::string out;
  if (starts.size() < 11) {
    for (int i = 0; i < 4; ++i) out += kBullet;
    return out;
  }
  out.append(text.substr(0, starts[4]));
  for (int i = 0; i < 8; ++i) out += kBullet;
  out.append(text.substr(starts[starts.size() - 4]));
  return out;
}

}  // namespace tobrink::services::app_config
