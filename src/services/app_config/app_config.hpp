// Process-wide settings in the table app_config, one row per key. The bank-link
// credentials and the user's AI key are stored sealed under the master key.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "services/app_config/error.hpp"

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

std::expected<std::string, AppConfigError> app_config_get(db::Connection& conn, MasterKey master_key, AppConfigKey key);
// A sealed key without a 32-byte master key is refused: it would be stored in the clear.
std::expected<void, AppConfigError> app_config_set_value(db::Connection& conn, MasterKey master_key, AppConfigKey key,
                                                         std::string_view value);
std::expected<int64_t, AppConfigError> ai_retention_days(db::Connection& conn);
std::string mask_secret(std::string_view text);

}  // namespace tobrink::services::app_config
