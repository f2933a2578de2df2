/*
 * Turns stored notification settings into values the dispatch code can act on, and back. Columns
 * are read as optional values and leave as a complete set, each gap filled from one set of
 * defaults. The quiet-hours test compares minutes since midnight, so both stored times go through
 * the parser each time it is asked. No state is kept between calls.
 */
#include "services/notifications/preferences.hpp"

#include <charconv>
#include <ctime>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/settings/user_settings_store.hpp"

namespace tobrink::services::notifications {

namespace {

// A signed decimal: an optional sign, then digits and nothing else.
std::optional<int64_t> parse_part(std::string_view s) {
  // The sign is taken off by hand because from_chars refuses a leading '+'. Only digits reach it,
  // so the value cannot be negative and negating it cannot overflow; a number too large for
  // int64_t gives none.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

constexpr auto notification_preferences_fields = [](auto& x, auto& f) {
  f.required("quietHoursStart", x.quiet_hours_start);
  f.required("quietHoursEnd", x.quiet_hours_end);
  f.required("osToastDailyCap", x.os_toast_daily_cap);
  f.required("osToastEnabled", x.os_toast_enabled);
};

json::Value to_json(const NotificationPreferences& p) {
  return json::write_fields(p, notification_preferences_fields);
}

NotificationPreferences default_notification_preferences() { return {"22:00", "08:00", 3, true}; }

NotificationPreferences load_notification_preferences(db::Connection& conn, int64_t user_id) {
  const NotificationPreferences defaults = default_notification_preferences();
  auto loaded = settings::read_notification_columns(conn, user_id);
  if (!loaded || !*loaded) return defaults;
  auto& c = **loaded;
  return NotificationPreferences{c.quiet_hours_start.value_or(defaults.quiet_hours_start),
                                 c.quiet_hours_end.value_or(defaults.quiet_hours_end),
                                 c.os_toast_daily_cap.value_or(defaults.os_toast_daily_cap),
                                 c.os_toast_enabled.has_value() ? *c.os_toast_enabled != 0 : defaults.os_toast_enabled};
}

core::Result<void> store_notification_preferences(db::Connection& conn, int64_t user_id,
                                                   const NotificationPreferences& prefs) {
  return settings::write_notification_columns(conn, user_id, prefs.quiet_hours_start, prefs.quiet_hours_end,
                                              prefs.os_toast_daily_cap, prefs.os_toast_enabled);
}

std::optional<int> parse_hh_mm(std::string_view text) {
  const auto colon = text.find(':');
  // Exactly one colon is accepted, so "08:00:00" is refused. Padding is not required: "8:5" reads
  // as 485.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view hour_text = text.substr(0, colon);
  if (hour_text.empty()) return std::nullopt;
  auto hour = parse_part(hour_text);
  auto minute = parse_part(text.substr(colon + 1));
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
  return static_cast<int>(*hour * 60 + *minute);
}

bool in_quiet_hours(const NotificationPreferences& prefs, int now) {
  auto start = parse_hh_mm(prefs.quiet_hours_start);
  auto end = parse_hh_mm(prefs.quiet_hours_end);
  if (!start || !end || *start == *end) return false;
  // A window within one day includes its start and excludes its end: 13:00 to 14:00 covers minutes
  // 780 to 839.
  if (*start < *end) return *start <= now && now < *end;
  // Here the window runs over midnight. With 22:00 (1320) to 08:00 (480), minute 1410 passes the
  // first test and 479 the second, while 480 and 1319 pass neither.
  return now >= *start || now < *end;
}

int local_minute_of_day() {
  const std::time_t t = std::chrono::system_clock::to_time_t(core::now());
  std::tm local{};
  // localtime_r fills this function's own struct, where localtime may share a static one between
  // threads.
  localtime_r(&t, &local);
  return local.tm_hour * 60 + local.tm_min;
}

}  // namespace tobrink::services::notifications
