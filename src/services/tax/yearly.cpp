/*
 * Estimates a year's TSP contributions from the salary earned day by day, the elections in force
 * and the deferral limit. The functions that take a connection gather salary history, fallback
 * pay, the last paid day, elections and catch-up, then pass plain values to overloads that only
 * compute. Salary is weighted by calendar day first; each election's stretch of days then becomes
 * a part with its own rate and Roth share, and the cap is applied once, to the sum of the parts.
 * Amounts are integer cents, with products and sums held in 128 bits.
 */
#include "services/tax/yearly.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/calculations/tsp/contribution_limits.hpp"
#include "services/money/dollars.hpp"
#include "services/money/money.hpp"
#include "services/money/saturating.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::tax {

namespace {

using core::dates::Day;
using money::bankers_divide;

constexpr const char* kSalaryHistoryPrefix = "salary history: ";
constexpr __int128 kMicro = 1'000'000;

// The IRC 402(g) elective-deferral limit of a year; none for a year without a table row.
std::optional<int64_t> deferral_limit(int32_t year) {
  // Only the base limit is taken here. The catch-up amount reaches the calculation separately,
  // through CatchUp.
  auto limits = calculations::tsp::contribution_limits(year, 0);
  if (!limits) return std::nullopt;
  return limits->elective_deferral_cents;
}

// A fraction as millionths: clamped to [0, 1], half away from zero; none when not finite.
std::optional<__int128> micro_of(double fraction) {
  // Infinities clamp to 0 or 1, so NaN alone fails the finite test below. A rate of 0.055 becomes
  // 55,000 millionths.
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  if (!std::isfinite(clamped)) return std::nullopt;
  return static_cast<__int128>(std::llround(clamped * 1'000'000.0));
}

// A value outside 64 bits becomes 0 rather than the nearest bound, so an overflowing salary sum
// reads as no salary available.
int64_t to_i64_or_zero(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) return 0;
  return static_cast<int64_t>(v);
}

// One history row clipped to the year, both ends included. The row pointer borrows from the
// caller's vector and serves the tie-break between overlapping rows, so a span must not outlive
// that vector.
struct Span {
  Day from;
  Day to;
  int64_t cents;
  const tsp_profile::SalaryHistoryEntry* row;
};

// The row that started later wins a day; rows of one start date, the one entered last.
bool starts_later(const tsp_profile::SalaryHistoryEntry& a, const tsp_profile::SalaryHistoryEntry& b) {
  // Dates are compared as text, which follows calendar order as long as they are all zero-padded
  // YYYY-MM-DD.
  if (a.start_date != b.start_date) return a.start_date > b.start_date;
  return a.id > b.id;
}

// The end of a row as text: an open row runs 50 years on, or to the day before the
// next row that starts after it.
std::string effective_end(const tsp_profile::SalaryHistoryEntry& row,
                          const std::vector<tsp_profile::SalaryHistoryEntry>& rows, int32_t year) {
  // A stored end is used unchanged even if a later row overlaps it; starts_later settles such
  // days. Only an open row is cut short: one from 2024-03-01 followed by a row from 2024-07-01
  // ends on 2024-06-30.
  if (row.end_date != tsp_profile::kOpenEndDate) return row.end_date;
  std::string end = std::to_string(static_cast<int64_t>(year) + 50) + "-12-31";
  std::optional<Day> next;
  for (const auto& other : rows) {
    // Rows with the same start date do not close each other; the later id wins their shared days
    // instead.
    if (!(other.start_date > row.start_date)) continue;
    if (auto d = core::dates::parse_ymd_calendar(other.start_date); d && (!next || *d < *next)) next = d;
  }
  if (next) {
    const std::string before = core::dates::format_ymd(*next - std::chrono::days(1));
    if (before < end) end = before;
  }
  return end;
}

// The pay of the days no salary-history row covers: the TSP profile's annual basic pay,
// else the GS profile's table salary, from the FERS start date on (every day when the
// start date is not known).
core::Result<std::optional<SalaryFallback>> salary_fallback(db::Connection& conn, int64_t user_id) {
  // Zero means no pay found yet. A profile that can't be read, is absent or has no positive pay
  // leaves it at zero, and the GS table is tried next.
  int64_t cents = 0;
  if (auto profile = tsp_profile::read_tsp_profile_row(conn, user_id);
      profile && *profile && (*profile)->annual_basic_pay_dollars > 0)
    cents = money::dollars_to_cents((*profile)->annual_basic_pay_dollars);
  if (cents <= 0) {
    const auto gs = calculations::federal_pay::get_gs_profile_row(conn, user_id);
    if (gs.grade && gs.step && gs.locality)
      if (auto salary = calculations::federal_pay::gs_annual_salary(*gs.grade, *gs.step, *gs.locality))
        cents = static_cast<int64_t>(*salary) * 100;
  }
  // Without positive pay there is no fallback at all, and days outside the salary history count as
  // unpaid.
  if (cents <= 0) return std::optional<SalaryFallback>{};
  auto start = services::settings::read_fers_start_date(conn, user_id);
  if (!start) return std::unexpected(start.error());
  SalaryFallback f{std::nullopt, cents};
  if (const auto& text = *start) f.from = core::dates::parse_ymd_prefix_1_9999(*text);
  return std::optional<SalaryFallback>{f};
}

// The last day paid: the planned separation date, when one is set. No pay is earned,
// and no TSP contribution made, after it.
core::Result<std::optional<Day>> last_day_paid(db::Connection& conn, int64_t user_id) {
  auto planned = retirement_inputs::read_planned_retirement_date(conn, user_id);
  if (!planned) return std::unexpected(planned.error());
  if (!*planned) return std::optional<Day>{};
  // Only the first ten characters are parsed, so text after the date does not matter. A date that
  // does not parse gives the same empty result as no planned date.
  return core::dates::parse_ymd_calendar_1_9999(std::string_view(**planned).substr(0, 10));
}

}  // namespace

// One list drives both writing and reading, which keeps the keys of the two directions identical.
// paid_through and catch_up_roth_only are not listed, so they stay out of the JSON.
constexpr auto tsp_contribution_totals_for_year_fields = [](auto& x, auto& f) {
  f.required("year", x.year);
  f.required("contributionRate", x.contribution_rate);
  f.required("rothFraction", x.roth_fraction);
  f.required("traditionalCents", x.traditional_cents);
  f.required("rothCents", x.roth_cents);
  f.required("totalCents", x.total_cents);
  f.required("salaryCents", x.salary_cents);
  f.required("salaryAvailable", x.salary_available);
  f.required("cappedAt402g", x.capped_at_402g);
};

json::Value to_json(const TspContributionTotalsForYear& t) {
  return json::write_fields(t, tsp_contribution_totals_for_year_fields);
}

json::Status from_json(json::Input in, TspContributionTotalsForYear& out) {
  return json::read_fields(in, out, "TspContributionTotalsForYear", tsp_contribution_totals_for_year_fields);
}

// The year is padded to four digits because these strings are compared as text with the history
// dates.
std::string first_day_of(int32_t year) { return fmt::format("{:04}-01-01", year); }
std::string last_day_of(int32_t year) { return fmt::format("{:04}-12-31", year); }

int64_t day_weighted_salary(const std::vector<tsp_profile::SalaryHistoryEntry>& rows, int32_t year,
                            const std::optional<SalaryFallback>& fallback) {
  const auto first = core::dates::parse_ymd_calendar(first_day_of(year));
  const auto last = core::dates::parse_ymd_calendar(last_day_of(year));
  if (!first || !last) return 0;
  return day_weighted_salary(rows, year, fallback, *first, *last);
}

// Adds up the annual salary in force on each day of the window and divides by the days of the
// whole year, not of the window. $73,000 a year over January 1 to June 30, 2025 is 7,300,000 × 181
// / 365 = 3,620,000 cents.
int64_t day_weighted_salary(const std::vector<tsp_profile::SalaryHistoryEntry>& rows, int32_t year,
                            const std::optional<SalaryFallback>& fallback, Day window_from, Day window_to) {
  if (rows.empty() && !fallback) return 0;
  const std::string jan1 = first_day_of(year);
  const std::string dec31 = last_day_of(year);
  auto first = core::dates::parse_ymd_calendar(jan1);
  auto last = core::dates::parse_ymd_calendar(dec31);
  if (!first || !last) return 0;
  // The window is cut to the year. If nothing remains, the day loop does not run and the result is
  // 0.
  first = std::max(*first, window_from);
  last = std::min(*last, window_to);
  const int64_t days_in_year = core::dates::is_leap_year(year) ? 366 : 365;

  std::vector<Span> spans;
  for (const auto& row : rows) {
    const std::string end = effective_end(row, rows, year);
    // std::max and std::min return references to their arguments, so the end and year bounds must
    // be named strings; a temporary would dangle here.
    const std::string& from_text = std::max(row.start_date, jan1);
    const std::string& to_text = std::min(end, dec31);
    if (from_text > to_text) continue;
    auto from = core::dates::parse_ymd_calendar(from_text);
    auto to = core::dates::parse_ymd_calendar(to_text);
    if (!from || !to || *to < *from) continue;
    spans.push_back({*from, *to, row.annual_salary_cents, &row});
  }

  __int128 weighted = 0;
  int64_t covered = 0;
  for (Day d = *first; d <= *last; d += std::chrono::days(1)) {
    const Span* winner = nullptr;
    // Spans may overlap, so every one is tested and the row that starts later takes the day.
    for (const auto& s : spans)
      if (s.from <= d && d <= s.to && (!winner || starts_later(*s.row, *winner->row))) winner = &s;
    if (winner) {
      weighted += winner->cents;
      // The fallback fills gaps only: a day inside a history row uses that row even when its
      // salary is 0.
      ++covered;
    } else if (fallback && fallback->annual_cents > 0 && (!fallback->from || *fallback->from <= d)) {
      weighted += fallback->annual_cents;
      ++covered;
    }
  }
  if (covered == 0) return 0;
  // Dividing once, after all days are summed, rounds once instead of once a day.
  return money::clamp_to_int64(bankers_divide(weighted, days_in_year));
}

core::Result<int64_t> day_weighted_salary_for_year(db::Connection& conn, int64_t user_id, int32_t year) {
  if (!is_supported_tax_year(year)) return std::unexpected(core::Status::invalid_input(kYearOutOfRange));
  auto rows = tsp_profile::load_salary_history(conn, user_id);
  if (!rows) return std::unexpected(core::Status::other(kSalaryHistoryPrefix + rows.error().message()));
  auto fallback = salary_fallback(conn, user_id);
  if (!fallback) return std::unexpected(fallback.error());
  auto paid_to = last_day_paid(conn, user_id);
  if (!paid_to) return std::unexpected(paid_to.error());
  const auto first = core::dates::parse_ymd_calendar(first_day_of(year));
  const auto last = core::dates::parse_ymd_calendar(last_day_of(year));
  if (!first || !last) return 0;
  // A separation before the year puts the window's end before January 1, which yields a salary of
  // 0.
  return day_weighted_salary(*rows, year, *fallback, *first, *paid_to ? std::min(*last, **paid_to) : *last);
}

TspContributionTotalsForYear tsp_contributions(int32_t year, double rate, double roth_fraction, int64_t salary_cents,
                                               CatchUp catch_up) {
  return tsp_contributions(year, std::vector<ElectionPart>{{salary_cents, rate, roth_fraction}}, catch_up);
}

// Sums the parts first and caps the sum, since the limit applies to the year and not to one
// election. The reported rate and Roth fraction are those of the last part, so callers must put
// the current election last.
TspContributionTotalsForYear tsp_contributions(int32_t year, const std::vector<ElectionPart>& parts, CatchUp catch_up) {
  TspContributionTotalsForYear out;
  out.year = year;
  __int128 salary = 0;
  __int128 total = 0;
  __int128 roth = 0;
  for (const ElectionPart& p : parts) {
    out.contribution_rate = p.rate;
    out.roth_fraction = p.roth_fraction;
    salary += p.salary_cents;
    // Money times a rate of at most one million fits 128 bits.
    __int128 part = 0;
    // $100,000 at 5 % is 10,000,000 × 50,000 / 1,000,000 = 500,000 cents. A NaN rate contributes
    // nothing.
    if (auto micro = micro_of(p.rate)) part = bankers_divide(static_cast<__int128>(p.salary_cents) * *micro, kMicro);
    // Roth is taken from the already rounded part, so it can't exceed the part. A NaN fraction
    // leaves the whole part traditional.
    if (auto micro = micro_of(p.roth_fraction)) roth += bankers_divide(part * *micro, kMicro);
    total += part;
  }
  out.salary_cents = to_i64_or_zero(salary);
  out.salary_available = out.salary_cents > 0;
  int64_t total64 = to_i64_or_zero(total);
  int64_t roth64 = to_i64_or_zero(roth);

  // A year without a table row has no cap, and the total stands as computed.
  if (auto limit = deferral_limit(year); limit && total64 > *limit) {
    // Above the limit only the catch-up goes in, Roth as the rest is or all Roth.
    const int64_t extra = std::min(total64 - *limit, std::max<int64_t>(catch_up.cents, 0));
    // Captures by reference and needs the uncapped Roth and total, so total64 may be overwritten
    // only after the last call. With limit 2,000,000, total 3,000,000, Roth 1,200,000 and catch-up
    // 500,000, the shares are 800,000 and 200,000: Roth becomes 1,000,000 of 2,500,000, or
    // 1,300,000 when the catch-up must be Roth.
    const auto share = [&](int64_t part) { return static_cast<int64_t>(static_cast<__int128>(roth64) * part / total64); };
    // Set only if money is left over after the catch-up; an excess that the catch-up absorbs
    // entirely does not count as capped.
    out.capped_at_402g = total64 - *limit > extra;
    roth64 = share(*limit) + (catch_up.roth_only ? extra : share(extra));
    out.catch_up_roth_only = catch_up.roth_only && extra > 0;
    total64 = *limit + extra;
  }
  int64_t traditional = 0;
  // Traditional is the remainder, so the two kinds add up to the total. If the subtraction
  // overflows, it saturates in the direction given by the sign of the Roth amount.
  if (__builtin_sub_overflow(total64, roth64, &traditional))
    traditional = roth64 < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  out.traditional_cents = traditional;
  out.roth_cents = roth64;
  out.total_cents = total64;
  return out;
}

namespace {

// The age is the year less the birth year, as the TSP projection counts it; the
// wages are the profile's prior-year FICA wages.
core::Result<CatchUp> catch_up_of(db::Connection& conn, int64_t user_id, int32_t year) {
  // An unset or unparsable birth date means no catch-up, while a failed read is an error.
  auto birth = settings::read_birth_date(conn, user_id);
  if (!birth) return std::unexpected(birth.error());
  if (!*birth) return CatchUp{};
  const auto born = core::dates::parse_ymd_calendar(**birth);
  if (!born) return CatchUp{};
  const int32_t birth_year = static_cast<int32_t>(std::chrono::year_month_day{*born}.year());
  // Must precede the unsigned cast below, where a negative age would wrap to a huge one.
  if (birth_year > year) return CatchUp{};
  auto limits = calculations::tsp::contribution_limits(year, static_cast<uint32_t>(year - birth_year));
  if (!limits) return CatchUp{};  // a year without limits: no cap at all
  const tsp_profile::TspProfileDto profile = tsp_profile::load_tsp_profile_row(conn, user_id);
  // Wages are scaled from dollars to cents for the comparison, which is strict: wages exactly at
  // the threshold do not force Roth.
  return CatchUp{.cents = limits->catchup_cents,
                 .roth_only = year >= calculations::tsp::kRothCatchupFirstYear &&
                              profile.prior_year_fica_dollars * 100.0 >
                                  static_cast<double>(calculations::tsp::kRothCatchupWageThresholdCents)};
}

}  // namespace

core::Result<TspContributionTotalsForYear> tsp_contributions_for_year(db::Connection& conn, int64_t user_id,
                                                                      int32_t year) {
  if (!is_supported_tax_year(year)) return std::unexpected(core::Status::invalid_input(kYearOutOfRange));
  auto fraction = tsp_profile::read_roth_fraction(conn, user_id);
  if (!fraction) return std::unexpected(fraction.error());
  auto facts = retirement_inputs::load_federal_facts(conn, user_id);
  if (!facts) return std::unexpected(facts.error());
  auto salary = day_weighted_salary_for_year(conn, user_id, year);
  if (!salary) return std::unexpected(salary.error());
  const double roth_fraction = *fraction;
  // The stored percentage becomes a fraction, and an unset one counts as 0.
  const double rate = facts->tsp_contribution_pct.value_or(0.0) / 100.0;
  auto catch_up = catch_up_of(conn, user_id, year);
  if (!catch_up) return std::unexpected(catch_up.error());
  auto elections = tsp_profile::read_rate_changes(conn, user_id);
  if (!elections) return std::unexpected(elections.error());
  auto paid_to = last_day_paid(conn, user_id);
  if (!paid_to) return std::unexpected(paid_to.error());
  std::optional<std::string> paid_through;
  // Reported only when pay stops inside this year before its last day; a separation in another
  // year or on December 31 leaves it empty.
  if (*paid_to && core::dates::format_ymd(**paid_to).starts_with(fmt::format("{:04}-", year)) &&
      core::dates::format_ymd(**paid_to) != last_day_of(year))
    paid_through = core::dates::format_ymd(**paid_to);
  // Without recorded elections the profile's rate and Roth fraction apply to the whole year's
  // salary as one part.
  if (elections->empty()) {
    auto out = tsp_contributions(year, rate, roth_fraction, *salary, *catch_up);
    out.paid_through = paid_through;
    return out;
  }

  // Each election covers its days up to the next one; the first, every day before.
  auto rows = tsp_profile::load_salary_history(conn, user_id);
  if (!rows) return std::unexpected(core::Status::other(kSalaryHistoryPrefix + rows.error().message()));
  auto fallback = salary_fallback(conn, user_id);
  if (!fallback) return std::unexpected(fallback.error());
  const auto jan1 = core::dates::parse_ymd_calendar(first_day_of(year));
  auto dec31 = core::dates::parse_ymd_calendar(last_day_of(year));
  if (!jan1 || !dec31) return tsp_contributions(year, rate, roth_fraction, *salary, *catch_up);
  // From here on dec31 is the last paid day if that comes before the year's end.
  if (*paid_to) dec31 = std::min(*dec31, **paid_to);
  std::vector<ElectionPart> parts;
  // Relies on elections in ascending date order. With a second election from 2025-07-01, the first
  // covers January 1 to June 30, 2025 and the second the rest of the year.
  for (std::size_t i = 0; i < elections->size(); ++i) {
    const auto& e = (*elections)[i];
    Day from = *jan1;
    if (i > 0)
      if (auto d = core::dates::parse_ymd_calendar(e.from)) from = std::max(from, *d);
    Day to = *dec31;
    if (i + 1 < elections->size())
      if (auto next = core::dates::parse_ymd_calendar((*elections)[i + 1].from)) to = std::min(to, *next - std::chrono::days(1));
    // An election wholly outside the paid days of the year has from after to and earns 0.
    const int64_t earned = from <= to ? day_weighted_salary(*rows, year, *fallback, from, to) : 0;
    // The last election is the profile's own rate as every figure reads it.
    const bool last = i + 1 == elections->size();
    // Pushed even with nothing earned, so that the last part still sets the reported rate and Roth
    // fraction.
    parts.push_back({earned, last ? rate : e.emp_pct / 100.0, last ? roth_fraction : e.roth_pct / 100.0});
  }
  auto out = tsp_contributions(year, parts, *catch_up);
  // The parts' salaries each round on their own: the year's salary is the figure shown.
  out.salary_cents = *salary;
  // Derived again because the salary above replaced the sum this flag was computed from.
  out.salary_available = *salary > 0;
  out.paid_through = paid_through;
  return out;
}

}  // namespace tobrink::services::tax
