#include "services/calendar/date_utils.hpp"

#include "core/dates/calendar.hpp"

namespace tobrink::services::calendar {

std::optional<Day> parse_ymd_prefix(std::string_view text) {
  std::string_view candidate = text;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) candidate = text.substr(0, 10);
  return core::dates::parse_ymd_calendar(candidate);
}

int64_t days_between_ymd(std::string_view from, std::string_view to) {
  auto a = parse_ymd_prefix(from);
  auto b = parse_ymd_prefix(to);
  if (!a || !b) return 0;
  return (*b - *a).count();
}

std::optional<Day> shift_ymd(std::string_view text, int64_t days) {
  auto d = parse_ymd_prefix(text);
  if (!d) return std::nullopt;
  return core::dates::add_days(*d, days);
}

std::string add_days_ymd(std::string_view text, int64_t days) {
  auto moved = shift_ymd(text, days);
  return moved ? format_ymd(*moved) : std::string(text);
}

std::string format_ymd(Day day) { return core::dates::format_ymd(day); }

bool is_calendar_date(std::string_view text) {
  return core::dates::is_ymd_shape(text) && core::dates::parse_ymd_calendar(text).has_value();
}

}  // namespace tobrink::services::calendar
