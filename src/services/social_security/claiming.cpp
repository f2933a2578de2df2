#include "services/social_security/claiming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/dates/ymd.hpp"

namespace tobrink::services::social_security {

namespace {

constexpr int64_t kFirstEarlyMonths = 36;
constexpr int64_t kLatestClaimMonths = 70 * 12;

// SSA's rules go by the year before a January 1 birthday.
int rule_year(std::chrono::year_month_day birth) {
  int year = static_cast<int>(birth.year());
  if (birth.month() == std::chrono::January && birth.day() == std::chrono::day{1}) --year;
  return year;
}

// Delayed credits in per cent a year: 3 % up to 1924, half a point more every two
// years, 8 % from 1943.
double delayed_credit_percent_a_year(std::optional<std::chrono::year_month_day> birth) {
  if (!birth) return 8.0;
  const int year = rule_year(*birth);
  if (year < 1925) return 3.0;
  return std::min(8.0, 3.0 + 0.5 * static_cast<double>((year - 1923) / 2));
}

}  // namespace

std::optional<std::chrono::year_month_day> birth_from_text(std::string_view text) {
  auto day = core::dates::parse_ymd_calendar(text.substr(0, 10));
  if (!day) return std::nullopt;
  return std::chrono::year_month_day(*day);
}

int full_retirement_age_months(std::optional<std::chrono::year_month_day> birth) {
  if (!birth) return kFullRetirementMonths1960;
  const int year = rule_year(*birth);
  if (year <= 1937) return 65 * 12;
  if (year <= 1942) return 65 * 12 + 2 * (year - 1937);
  if (year <= 1954) return 66 * 12;
  if (year <= 1959) return 66 * 12 + 2 * (year - 1954);
  return kFullRetirementMonths1960;
}

double claim_factor(std::optional<std::chrono::year_month_day> birth, int64_t claim_months) {
  const int64_t fra = full_retirement_age_months(birth);
  if (claim_months < fra) {
    // Counted in 1/3600ths so that whole-month reductions come out exact.
    const int64_t early = claim_months < std::numeric_limits<int64_t>::min() + fra
                              ? std::numeric_limits<int64_t>::max()
                              : fra - claim_months;
    const int64_t first = std::min(early, kFirstEarlyMonths);
    const int64_t beyond = std::min<int64_t>(early - first, 3600);
    return std::max(static_cast<double>(3600 - first * 20 - beyond * 15) / 3600.0, 0.0);
  }
  const int64_t late = std::min(claim_months, kLatestClaimMonths) - fra;
  return 1.0 + static_cast<double>(std::max<int64_t>(late, 0)) * delayed_credit_percent_a_year(birth) / 1200.0;
}

int64_t age_months_by_end_of(std::chrono::year_month_day birth, std::chrono::year_month month) {
  const std::chrono::year_month_day reached{std::chrono::sys_days{birth} - std::chrono::days{1}};
  auto index = [](std::chrono::year y, std::chrono::month m) {
    return static_cast<int64_t>(static_cast<int>(y)) * 12 + static_cast<unsigned>(m);
  };
  return index(month.year(), month.month()) - index(reached.year(), reached.month());
}

int64_t benefit_when_annuity_begins_cents(std::chrono::year_month_day birth, std::chrono::year_month_day separation,
                                          int64_t at_62_cents, std::optional<int64_t> full_age_cents) {
  const auto first = std::chrono::year_month{separation.year(), separation.month()} + std::chrono::months{1};
  const int64_t age = age_months_by_end_of(birth, first);
  // The figure at 62 is the one for the first month one is 62 throughout: the month 62 is
  // reached in when that is on its first day, else the month after.
  const bool reached_on_a_first = birth.day() == std::chrono::day{2};
  if (age <= 62 * 12 + (reached_on_a_first ? 0 : 1)) return at_62_cents;
  const double full = full_age_cents && *full_age_cents > 0
                          ? static_cast<double>(*full_age_cents)
                          : static_cast<double>(at_62_cents) / claim_factor(birth, 62 * 12);
  return std::llround(full * claim_factor(birth, age));
}

std::string full_retirement_age_text(std::optional<std::chrono::year_month_day> birth) {
  const int months = full_retirement_age_months(birth);
  std::string text = std::to_string(months / 12);
  if (months % 12) text += " and " + std::to_string(months % 12) + " months";
  return text;
}

}  // namespace tobrink::services::social_security
