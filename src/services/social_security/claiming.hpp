// Social Security's full retirement age and claiming factors by birth date, shared by
// the estimate's mirror (the figure at 62 turned into the full-age amount) and the
// twin's valuation (the full-age amount turned into the benefit at a claim age). Pure.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::services::social_security {

// 67 years: the full retirement age of everyone born 1960 or later, and the age
// assumed when no birth date is known.
inline constexpr int kFullRetirementMonths1960 = 67 * 12;

// The birth date of a stored text (its first ten characters), or none.
std::optional<std::chrono::year_month_day> birth_from_text(std::string_view text);

// Full retirement age in months; someone born on January 1 counts as born the year before.
int full_retirement_age_months(std::optional<std::chrono::year_month_day> birth);

// The share of the full-age benefit paid when claiming at claim_months of age: 5/9 % less
// a month for the first 36 months early and 5/12 % for each month beyond (never below 0);
// after full retirement age a delayed credit a month (8 % a year for births from 1943,
// less for earlier years) up to age 70.
double claim_factor(std::optional<std::chrono::year_month_day> birth, int64_t claim_months);

// Social Security's age in whole months by the end of `month`: an age is reached on the
// day before the birthday.
int64_t age_months_by_end_of(std::chrono::year_month_day birth, std::chrono::year_month month);

// The monthly benefit, in cents, payable for the first month for which both an annuity
// that begins the month after `separation` and Social Security are due (the month a CSRS
// Offset starts, 5 U.S.C. 8349(a)(2)): the statement's figure at 62 when that month comes
// by the first month one is 62 throughout, else the full-age amount at the age reached in
// that month (taken back from the figure at 62 when no full-age figure is given).
int64_t benefit_when_annuity_begins_cents(std::chrono::year_month_day birth, std::chrono::year_month_day separation,
                                          int64_t at_62_cents, std::optional<int64_t> full_age_cents);

// "67" or "66 and 2 months".
std::string full_retirement_age_text(std::optional<std::chrono::year_month_day> birth);

}  // namespace tobrink::services::social_security
