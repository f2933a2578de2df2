/*
 * Turns dates, cents and real numbers into the ages, texts and discounted sums that the
 * calculators share. Each function depends on its arguments alone, so they can be called in any
 * order. Input that cannot be used comes back as an empty optional, a zero or a limit value rather
 * than an exception of their own.
 */
#include "services/twin/shared.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "core/money_text.hpp"
#include "core/json/positional.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::twin {

namespace {

constexpr double kDaysPerYear = 365.25;

std::optional<core::dates::Day> leading_date(std::string_view text) {
  // A longer text such as "1980-05-01T08:00" is cut to its date; the shape is checked before the
  // calendar parse.
  const std::string_view ten = text.size() > 10 ? text.substr(0, 10) : text;
  if (!core::dates::is_ymd_shape(ten)) return std::nullopt;
  return core::dates::parse_ymd_calendar(ten);
}

}  // namespace

std::optional<double> age_in_years(std::string_view birth_date, std::string_view as_of) {
  const auto birth = leading_date(birth_date);
  const auto at = leading_date(as_of);
  if (!birth || !at) return std::nullopt;
  const auto days = (*at - *birth).count();
  // From 2000-01-01 to 2040-01-01 is 14610 days, exactly 40.0. From 2001-01-01 to 2002-01-01 is
  // 365 days, about 0.9993, so an age on a birthday can fall just short of the whole number.
  return static_cast<double>(days) / kDaysPerYear;
}

json::Value dollars_text_value(int64_t cents) {
  // Grouped dollars and their cents, the sign in front: "$1,234.56", "-$0.05".
  const bool negative = cents < 0;
  // Negating as unsigned is defined even for the smallest int64_t, whose magnitude has no signed
  // form.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  // The whole dollars times 100 stay within the signed range even for the smallest value.
  std::string text = core::whole_dollars_text(static_cast<int64_t>(magnitude / 100 * 100));
  return json::Value((negative ? "-" : "") + text + fmt::format(".{:02}", magnitude % 100));
}

// With 100000 cents, 2 years, a start of 0 and a rate of 0.05, the terms are 95238.10 and
// 90702.95, giving 185941. Even the first payment is discounted by one full year beyond the start.
int64_t present_value_of_annual_stream(int64_t annual_cents, int64_t years, double years_until_start, double rate) {
  if (years < 1) return 0;
  const double annual = static_cast<double>(annual_cents);
  double sum = 0;
  for (int64_t y = 1; y <= years; ++y) {
    const double factor = std::pow(1.0 + rate, static_cast<double>(y) + years_until_start);
    // Skips a division by zero at a rate of -1, and also a NaN factor, since a comparison with NaN
    // is false.
    if (factor > 0) sum += annual / factor;
  }
  return round_saturating(sum);
}

std::string plain_number(double x) {
  if (!std::isfinite(x)) return fmt::format("{}", x);
  // Zero is settled before the digit routine and keeps its sign.
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  const json::ShortestDigits sd = json::shortest_digits(x);
  std::string out = sd.negative ? "-" : "";
  json::append_positional(out, sd);
  return out;
}

std::string fixed_number(double x, int decimals) { return fmt::format("{:.{}f}", x, decimals); }

std::string_view plural_s(int64_t count) { return count == 1 ? "" : "s"; }

int64_t round_saturating(double x) { return money::round_to_int64_saturating(x); }

CalcTraceInput trace_input(std::string name, json::Value value, std::string source) {
  return CalcTraceInput{std::move(name), std::move(value), std::move(source), std::nullopt};
}

ComponentResult unavailable(std::vector<std::string> missing_inputs) {
  ComponentResult r;
  r.available = false;
  r.value_cents = 0;
  r.missing_inputs = std::move(missing_inputs);
  return r;
}

std::optional<std::string> age_out_of_range(std::string_view path, int64_t age) {
  // Both limits are accepted: 150 passes, 151 gives the path with the suffix.
  if (age >= kMinAge && age <= kMaxAge) return std::nullopt;
  return std::string(path) + std::string(kOutOfRangeSuffix);
}

}  // namespace tobrink::services::twin
