// Process-wide settings in the table app_config, one row per key. The bank-link
// credentials and the user's AI key are stored sealed under the master key.
//
// A failed statement is `database` with the statement's error text; a sealed value
// that does not open, or cannot be sealed, is crypto_error(), its cause deliberately
// dropped.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::app_config {

inline constexpr const char* kTarget = "tobrink_lib::services::app_config";

enum class AppConfigKey {
  PlaidClientId,
  PlaidSecret,
  PlaidEnv,
  AnthropicApiKey,
  AiRetentionDays,
  AckDisclaimerAt,
  LockoutFloor,
};

std::string_view key_text(AppConfigKey key);
std::optional<AppConfigKey> key_from_text(std::string_view text);
bool is_sealed_key(AppConfigKey key);

using MasterKey = std::optional<std::span<const unsigned char>>;

// `other` with "crypto error": hidden from the page, logged by the command.
core::Status crypto_error();
bool is_crypto_error(const core::Status& s);

core::Result<std::string> app_config_get(db::Connection& conn, MasterKey master_key, AppConfigKey key);
// A sealed key without a 32-byte master key is refused: it would be stored in the clear.
core::Result<void> app_config_set_value(db::Connection& conn, MasterKey master_key, AppConfigKey key,
                                        std::string_view value);
core::Result<int64_t> ai_retention_days(db::Connection& conn);
// A value as stored under a key of another area, which seals and opens it itself: none
// for no row or NULL; the write replaces it (or adds the row).
core::Result<std::optional<std::string>> read_stored_value(db::Connection& conn, std::string_view key);
core::Result<void> write_stored_value(db::Connection& conn, std::string_view key, std::string_view stored);
std::string mask_secret(std::string_view text);

}  // namespace tobrink::services::app_config
