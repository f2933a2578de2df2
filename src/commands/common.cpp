#include "commands/common.hpp"

#include <variant>

#include <fmt/format.h>

#include "core/log.hpp"
#include "services/app_config/error.hpp"
#include "services/categories/categories.hpp"
#include "services/settings/error.hpp"

namespace tobrink::commands {

namespace {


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
  const core::CodeInfo& info = core::code_info(e.code);
  const std::string code(info.text);
  switch (info.form) {
    case core::Form::hidden: return code;
    case core::Form::bare: return code;
    case core::Form::colon: return code + ":" + e.detail;
    case core::Form::colon_space: return code + ": " + e.detail;
    case core::Form::colon_if_given: return e.detail.empty() ? code : code + ":" + e.detail;
    case core::Form::verbatim: return e.detail;
  }
  return std::string(core::code_info(core::Code::internal).text);
}

Error logged(std::string_view target, std::string_view message, std::string_view cause) {
  log::error(target, message, {{"error", cause}});
  return internal();
}

std::expected<int64_t, Error> local_user(db::Connection& conn, const UserLookup& lookup) {
  auto id = db::resolve_local_user(conn, lookup.target, lookup.failure);
  if (!id) return std::unexpected(id.error());
  return *id;
}

shell::ipc::CommandResult reply(core::Result<json::Value> r) {
  if (!r) return fail(r.error());
  return std::move(*r);
}

Error to_error(const core::Status& e, std::string_view target, std::string_view label) {
  switch (e.code) {
    case core::Code::database: return logged(target, fmt::format("{}: db error", label), e.detail);
    case core::Code::json: return logged(target, fmt::format("{}: json error", label), e.detail);
    case core::Code::other: return logged(target, fmt::format("{}: error", label), e.detail);
    default: return e;
  }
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
  if (e.kind == services::app_config::AppConfigError::Kind::InvalidKey) return code(ErrorKind::invalid_key);
  return logged(kAppConfigTarget, kAppConfigFailed, e.message());
}

}  // namespace tobrink::commands
