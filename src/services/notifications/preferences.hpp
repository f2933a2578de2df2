// The user's notification preferences (OS toasts on or off, quiet hours, a daily cap
// of OS toasts), their "HH:MM" parser and the quiet-hours test. Quiet hours are the
// machine's local wall clock. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::notifications {

struct NotificationPreferences {
  std::string quiet_hours_start;
  std::string quiet_hours_end;
  int64_t os_toast_daily_cap = 0;
  bool os_toast_enabled = false;
  friend bool operator==(const NotificationPreferences&, const NotificationPreferences&) = default;
};
json::Value to_json(const NotificationPreferences& p);

NotificationPreferences default_notification_preferences();
// Falls back to the defaults (per NULL column, or all four when the row is missing or
// unreadable); never fails.
NotificationPreferences load_notification_preferences(db::Connection& conn, int64_t user_id);
// Upserts the four columns.
core::Result<void> store_notification_preferences(db::Connection& conn, int64_t user_id,
                                                   const NotificationPreferences& prefs);

// Minutes since midnight (0..1439), or none when the text is not a valid time.
std::optional<int> parse_hh_mm(std::string_view text);
// Whether `minute_of_day` falls in the quiet hours; times that do not parse, or a start
// equal to the end, mean no quiet hours.
bool in_quiet_hours(const NotificationPreferences& prefs, int minute_of_day);
// The local wall-clock minute of core::now() (time zone and daylight saving applied).
int local_minute_of_day();

}  // namespace tobrink::services::notifications
