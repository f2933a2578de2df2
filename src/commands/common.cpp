#include "commands/common.hpp"

#include <variant>

#include <fmt/format.h>

#include "core/log.hpp"
#include "services/app_config/error.hpp"
#include "services/categories/categories.hpp"
#include "services/service_error.hpp"
#include "services/settings/error.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::commands {

namespace {

constexpr const char* kNotFound = "not_found";
constexpr const char* kInvalidInputPrefix = "invalid_input:";
constexpr const char* kInvalidRulePrefix = "invalid_rule: ";
constexpr const char* kInsufficientHistoryPrefix = "insufficient_history:";
constexpr const char* kLockedOutPrefix = "locked_out:";
constexpr const char* kInvalidKey = "invalid_key";

constexpr const char* kSettingsFailed = "settings command failed";
constexpr const char* kAppConfigTarget = "tobrink_lib::commands::app_config";
constexpr const char* kAppConfigFailed = "app_config: error";

// The refusals of a category name, after "invalid_input:".
constexpr const char* kEmptyName = "empty_name";
constexpr const char* kNameTooLong = "name_too_long";
constexpr const char* kCollidesPrefix = "collides_with_standard:";
constexpr const char* kDuplicatePrefix = "duplicate:";

}  // namespace

std::string to_ipc(const Error& e) {
  switch (e.kind) {
    case ErrorKind::internal: return db::kInternalError;
    case ErrorKind::db_not_open: return db::kDbNotOpen;
    case ErrorKind::not_found: return kNotFound;
    case ErrorKind::invalid_input: return kInvalidInputPrefix + e.detail;
    case ErrorKind::invalid_rule: return kInvalidRulePrefix + e.detail;
    case ErrorKind::insufficient_history: return kInsufficientHistoryPrefix + e.detail;
    case ErrorKind::locked_out: return kLockedOutPrefix + e.detail;
    case ErrorKind::code: return e.detail;
  }
  return db::kInternalError;
}

Error logged(std::string_view target, std::string_view message, std::string_view cause) {
  log::error(target, message, {{"error", cause}});
  return internal();
}

std::expected<int64_t, Error> local_user(db::Connection& conn, const UserLookup& lookup) {
  auto id = db::resolve_local_user(conn, lookup.target, lookup.failure);
  if (!id) return std::unexpected(internal());
  return *id;
}

Error to_error(const services::ServiceError& e, std::string_view target, std::string_view label) {
  using K = services::ServiceError::Kind;
  switch (e.kind) {
    case K::InvalidInput: return invalid_input(e.detail);
    case K::NotFound: return not_found();
    case K::Database: return logged(target, fmt::format("{}: db error", label), e.message());
    case K::Json: return logged(target, fmt::format("{}: json error", label), e.message());
  }
  return internal();
}

Error to_error(const services::transactions::TransactionsError& e, std::string_view command) {
  namespace tx = services::transactions;
  switch (e.kind) {
    case tx::TransactionsError::Kind::NotFound: return not_found();
    case tx::TransactionsError::Kind::InvalidInput: return invalid_input(e.detail);
    case tx::TransactionsError::Kind::Database:
      return logged(tx::kCommandsTarget, std::string(command) + ": db error", e.sql.message);
    case tx::TransactionsError::Kind::Other:
      return logged(tx::kCommandsTarget, std::string(command) + ": error", e.detail);
  }
  return internal();
}

Error to_error(const services::settings::SettingsError& e) {
  namespace st = services::settings;
  if (const auto* bad = std::get_if<st::SettingsError::InvalidInput>(&e.value)) return invalid_input(bad->message);
  return logged(st::kSettingsCommandsTarget, kSettingsFailed, std::get<st::SettingsError::Database>(e.value).error.message);
}

Error to_error(const services::categories::UserCategoryError& e, std::string_view target, std::string_view command) {
  using K = services::categories::UserCategoryError::Kind;
  switch (e.kind) {
    case K::EmptyName: return invalid_input(kEmptyName);
    case K::NameTooLong: return invalid_input(kNameTooLong);
    case K::CollidesWithStandard: return invalid_input(kCollidesPrefix + e.name);
    case K::Duplicate: return invalid_input(kDuplicatePrefix + e.name);
    case K::Database: break;
  }
  return logged(target, std::string(command) + ": db error", e.sql.message);
}

Error to_error(const services::app_config::AppConfigError& e) {
  if (e.kind == services::app_config::AppConfigError::Kind::InvalidKey) return code(kInvalidKey);
  return logged(kAppConfigTarget, kAppConfigFailed, e.message());
}

}  // namespace tobrink::commands
