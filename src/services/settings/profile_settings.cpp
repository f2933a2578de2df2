#include "services/settings/profile_settings.hpp"

#include <fmt/format.h>

#include "services/fehb_areas/enrollment_areas.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::settings {

namespace {

constexpr std::string_view kSelectDisplayName = "SELECT display_name FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectAreaOverride =
    "SELECT fehb_plan_filter_enrollment_area_override FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertDisplayName =
    "INSERT INTO user_settings (user_id, display_name) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET display_name = excluded.display_name";
constexpr std::string_view kUpsertAreaOverride =
    "INSERT INTO user_settings (user_id, fehb_plan_filter_enrollment_area_override) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET fehb_plan_filter_enrollment_area_override = "
    "excluded.fehb_plan_filter_enrollment_area_override";
constexpr std::string_view kUnknownAreaPrefix = "unknown enrollment area: ";

std::optional<std::string> load_text(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!row || !*row) return std::nullopt;
  return std::move(**row);
}

db::SqlResult<void> upsert(db::Connection& conn, std::string_view sql, int64_t user_id, const std::optional<std::string>& v) {
  auto done = conn.execute(sql, {user_id, v});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, SettingsError> normalize_display_name(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>{};
  const std::string trimmed = transactions::trim_white_space(*value);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (transactions::count_scalar_values(trimmed) > kDisplayNameMaxChars)
    return std::unexpected(
        SettingsError::invalid_input(fmt::format("display name exceeds {}-character limit", kDisplayNameMaxChars)));
  return std::optional<std::string>{transactions::collapse_white_space(trimmed)};
}

std::expected<std::optional<std::string>, SettingsError> normalize_area_override(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>{};
  std::string code = fehb_areas::normalize_area_code(*value);
  if (code.empty()) return std::optional<std::string>{};
  for (const auto& area : fehb_areas::list_selectable_enrollment_areas())
    if (area.code == code) return std::optional<std::string>{std::move(code)};
  return std::unexpected(SettingsError::invalid_input(std::string(kUnknownAreaPrefix) + *value));
}

std::optional<std::string> load_display_name(db::Connection& conn, int64_t user_id) {
  return load_text(conn, kSelectDisplayName, user_id);
}

std::optional<std::string> load_area_override(db::Connection& conn, int64_t user_id) {
  return load_text(conn, kSelectAreaOverride, user_id);
}

db::SqlResult<void> store_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name) {
  return upsert(conn, kUpsertDisplayName, user_id, name);
}

db::SqlResult<void> store_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code) {
  return upsert(conn, kUpsertAreaOverride, user_id, code);
}

}  // namespace tobrink::services::settings
