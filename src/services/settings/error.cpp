#include "services/settings/error.hpp"

#include "db/db_handle.hpp"
#include "core/log.hpp"

namespace tobrink::services::settings {

namespace {
constexpr const char* kInvalidInputPrefix = "invalid_input:";
constexpr const char* kCommandFailed = "settings command failed";
}  // namespace

std::string settings_error_reply(const SettingsError& error) {
  if (const auto* bad = std::get_if<SettingsError::InvalidInput>(&error.value)) return kInvalidInputPrefix + bad->message;
  const auto& failed = std::get<SettingsError::Database>(error.value);
  log::error(kSettingsCommandsTarget, kCommandFailed, {{"error", failed.error.message}});
  return db::kInternalError;
}

}  // namespace tobrink::services::settings
