// What the four twin calculators share: the age in years between two date texts, the
// dollar text of cents, the present value of a yearly payment stream discounted from
// today, the number texts of their templates ("{}" plain, "{:.N}" fixed), the rounding
// and saturating conversions (money's, named here), a trace input, and the unavailable
// form of a component. All integer arithmetic on figures that may come from outside
// (scenario overrides) is checked or saturating. Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "services/money/rounding.hpp"
#include "services/money/saturating.hpp"
#include "services/twin/component.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kCentsUnit = "cents";
// Ages a calculator accepts (planned retirement, life expectancy, claim), in years.
inline constexpr int64_t kMinAge = 0;
inline constexpr int64_t kMaxAge = 150;
inline constexpr std::string_view kOutOfRangeSuffix = ":out_of_range";
inline constexpr std::string_view kUnparseableDob = "user.dob:unparseable";

// Years from the birth date to the as-of date (first ten characters of each, read as
// "YYYY-MM-DD" calendar dates): whole days ÷ 365.25; negative before the birth date.
std::optional<double> age_in_years(std::string_view birth_date, std::string_view as_of);

// "$" and the dollars with two decimals, as a JSON string ("$-0.05").
json::Value dollars_text_value(int64_t cents);

// Year y = 1..years pays annual_cents ÷ (1 + rate)^(y + years_until_start); a factor
// that is not above 0 adds nothing. Rounded half away from zero, saturating.
int64_t present_value_of_annual_stream(int64_t annual_cents, int64_t years, double years_until_start, double rate);

// "{}" of a real: shortest round-trip digits, never an exponent (5.0 gives "5").
std::string plain_number(double x);
// "{:.N}": fixed notation, correctly rounded.
std::string fixed_number(double x, int decimals);
// The "s" of "year{}": empty for exactly 1.
std::string_view plural_s(int64_t count);

// Half away from zero; beyond the 64-bit range the nearest limit; NaN 0.
int64_t round_saturating(double x);
using money::round_to_u32_clamped;
using money::checked_mul;
using money::saturating_add;
using money::saturating_mul;

// A trace input with no provenance reference.
CalcTraceInput trace_input(std::string name, json::Value value, std::string source);

// The unavailable form: value 0, no version, no trace.
ComponentResult unavailable(std::vector<std::string> missing_inputs);
// "<path>:out_of_range" when the age lies outside kMinAge..kMaxAge.
std::optional<std::string> age_out_of_range(std::string_view path, int64_t age);

}  // namespace tobrink::services::twin
