#include "services/settings/profile_settings.hpp"

#include <fmt/format.h>

#include "services/fehb_areas/enrollment_areas.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::settings {

namespace {

constexpr std::string_view kUnknownAreaPrefix = "unknown enrollment area: ";

// A failed read gives none, as a missing row does.
std::optional<std::string> or_none(core::Result<std::optional<std::string>> v) {
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

core::Result<std::optional<std::string>> normalize_display_name(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>{};
  const std::string trimmed = transactions::trim_white_space(*value);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (transactions::count_scalar_values(trimmed) > kDisplayNameMaxChars)
    return std::unexpected(
        core::Status::invalid_input(fmt::format("display name exceeds {}-character limit", kDisplayNameMaxChars)));
  return std::optional<std::string>{transactions::collapse_white_space(trimmed)};
}

core::Result<std::optional<std::string>> normalize_area_override(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>{};
  std::string code = fehb_areas::normalize_area_code(*value);
  if (code.empty()) return std::optional<std::string>{};
  for (const auto& area : fehb_areas::list_selectable_enrollment_areas())
    if (area.code == code) return std::optional<std::string>{std::move(code)};
  return std::unexpected(core::Status::invalid_input(std::string(kUnknownAreaPrefix) + *value));
}

std::optional<std::string> load_display_name(db::Connection& conn, int64_t user_id) {
  return or_none(read_display_name(conn, user_id));
}

std::optional<std::string> load_area_override(db::Connection& conn, int64_t user_id) {
  return or_none(read_area_override(conn, user_id));
}

core::Result<void> store_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name) {
  return write_display_name(conn, user_id, name);
}

core::Result<void> store_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code) {
  return write_area_override(conn, user_id, code);
}

}  // namespace tobrink::services::settings
