#include "services/calculations/military/reserve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "services/calculations/military/citations.hpp"
#include "services/calculations/military/pay_tables.hpp"

namespace tobrink::services::calculations::military {

namespace {

constexpr int64_t kMinQualifyingYears = 20;
constexpr double kPointsPerYear = 360.0;
constexpr std::string_view kFinalPayCutoff = "1980-09-08";
constexpr std::string_view kBrsCutoff = "2018-01-01";
constexpr double kMaxMultiplier = 0.75;
constexpr std::size_t kHigh36Records = 36;

constexpr const char* kFinalPayApproximation =
    "Reserve pay base approximated from current DFAS pay table at {} × proxy YOS {}. Under the frozen-benefit rule "
    "(NDAA FY2008), the authoritative pay base is the basic-pay table in effect at retired-pay eligibility date (age "
    "60 or reduced age). Supply finalMonthBasicPay with the table value at eligibility for accuracy.";
constexpr const char* kHigh36Approximation =
    "Reserve High-36 approximated from current DFAS pay table at {} × proxy YOS {}. Under the frozen-benefit rule, "
    "the authoritative pay base is the basic-pay table in effect at retired-pay eligibility date. Supply high36Months "
    "for accuracy.";

std::optional<core::Status> refuse_negative(std::string_view field, int64_t value, std::string_view what) {
  if (value >= 0) return std::nullopt;
  return refuse_input(std::string(field),
                                          fmt::format("{} must not be negative; got {}", what, value));
}

// The year of the first four bytes, or 2024 when they are not a number.
int64_t year_of(std::string_view text) {
  if (text.size() < 4) return 2024;
  std::string_view head = text.substr(0, 4);
  if (head[0] == '+') head.remove_prefix(1);
  int64_t year = 0;
  auto [p, ec] = std::from_chars(head.data(), head.data() + head.size(), year);
  if (ec != std::errc() || p != head.data() + head.size()) return 2024;
  return year;
}

// Whether the anniversary year ending on `end` (the year that starts the day after the same
// date a year earlier) holds a 29 February. A text that is not a date falls back to the leap
// status of its leading year.
bool anniversary_year_holds_leap_day(std::string_view end) {
  if (auto ymd = core::dates::parse_ymd_shape_in_range(end); ymd && end.size() == 10) {
    const bool on_or_after_feb_29 = ymd->month > 2 || (ymd->month == 2 && ymd->day == 29);
    return core::dates::is_leap_year(on_or_after_feb_29 ? ymd->year : ymd->year - 1);
  }
  return core::dates::is_leap_year(year_of(end));
}

}  // namespace

bool sorts_before_date(std::string_view text, std::string_view date) { return text.substr(0, 10) < date; }

constexpr auto reserve_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.required("grade", x.grade);
  f.required("totalRetirementPoints", x.total_retirement_points);
  f.required("qualifyingYears", x.qualifying_years);
  f.optional("reserveYearsOfService", x.reserve_years_of_service);
  f.optional("brsOptInElected", x.brs_opt_in_elected);
  f.optional("finalMonthBasicPay", x.final_month_basic_pay);
  f.required("high36Months", x.high36_months);
  f.optional("activeDutyDaysPost2008", x.active_duty_days_post_2008);
};

json::Status from_json(json::Input in, ReserveInput& out) {
  return json::read_fields(in, out, "ReserveInput", reserve_input_fields);
}

constexpr auto annual_points_input_fields = [](auto& x, auto& f) {
  f.required("activeDutyDays", x.active_duty_days);
  f.required("inactiveDutyPoints", x.inactive_duty_points);
  f.required("membershipPoints", x.membership_points);
  f.required("correspondencePoints", x.correspondence_points);
  f.required("retirementYearEnd", x.retirement_year_end);
};

json::Status from_json(json::Input in, AnnualPointsInput& out) {
  return json::read_fields(in, out, "AnnualPointsInput", annual_points_input_fields);
}

constexpr auto reduced_age_input_fields = [](auto& x, auto& f) {
  f.required("activeDutyDaysPost2008", x.active_duty_days_post_2008);
};

json::Status from_json(json::Input in, ReducedAgeInput& out) {
  return json::read_fields(in, out, "ReducedAgeInput", reduced_age_input_fields);
}

std::optional<core::Status> check_active_duty_days(int64_t days) {
  return refuse_negative("activeDutyDaysPost2008", days, "days of qualifying active duty");
}

ReducedAgeResult reduced_eligibility_age(int64_t days) {
  ReducedAgeResult r;
  r.qualifying_aggregates = days / 90;
  r.months_reduced = r.qualifying_aggregates * 3;
  const double uncapped = 60.0 - static_cast<double>(r.months_reduced) / 12.0;
  if (uncapped < 50.0) {
    r.floor_reached = true;
    r.reduced_age = 50.0;
    r.warnings.push_back({MilitaryWarningCode::reduced_age_floor_reached,
                          fmt::format("Reduced retirement age floor of {} reached — further qualifying duty does not "
                                      "lower eligibility age further. Uncapped reduction would have put eligibility at "
                                      "age {}.",
                                      50, fixed(uncapped, 2)),
                          reduced_age_citation()});
  } else {
    r.reduced_age = uncapped;
  }
  return r;
}

MilitaryOutcome<AnnualPointsResult> compute_annual_points(const AnnualPointsInput& in) {
  for (auto [field, value] : {std::pair<std::string_view, int64_t>{"activeDutyDays", in.active_duty_days},
                              {"inactiveDutyPoints", in.inactive_duty_points},
                              {"membershipPoints", in.membership_points},
                              {"correspondencePoints", in.correspondence_points}})
    if (auto e = refuse_negative(field, value, field)) return std::unexpected(std::move(*e));

  AnnualPointsResult r;
  const std::string_view end = in.retirement_year_end;
  if (!sorts_before_date(end, "2007-10-30")) r.inactive_cap = 130;
  else if (!sorts_before_date(end, "2000-10-30")) r.inactive_cap = 90;
  else if (!sorts_before_date(end, "1996-09-23")) r.inactive_cap = 75;
  else r.inactive_cap = 60;
  r.total_cap = anniversary_year_holds_leap_day(end) ? 366 : 365;

  // 10 U.S.C. § 12733(3): the yearly limit covers inactive-duty training, membership and
  // correspondence-course points together; active-duty days stand outside it.
  int64_t limited = 0;
  bool limited_beyond_range = false;
  for (int64_t v : {in.inactive_duty_points, in.membership_points, in.correspondence_points})
    limited_beyond_range = limited_beyond_range || __builtin_add_overflow(limited, v, &limited);
  int64_t inactive = in.inactive_duty_points;
  int64_t membership = in.membership_points;
  int64_t correspondence = in.correspondence_points;
  if (limited_beyond_range || limited > r.inactive_cap) {
    // What the limit trims comes off the drills first, then the courses, then membership.
    int64_t room = r.inactive_cap;
    membership = std::min(membership, room);
    room -= membership;
    correspondence = std::min(correspondence, room);
    room -= correspondence;
    inactive = std::min(inactive, room);
    r.inactive_cap_applied = true;
    r.warnings.push_back({MilitaryWarningCode::reserve_inactive_points_cap_applied,
                          fmt::format("Inactive-duty, membership and correspondence-course points capped at {} "
                                      "together for anniversary year ending {}. Raw input was {}; excess ignored.",
                                      r.inactive_cap, end,
                                      limited_beyond_range ? std::string("beyond range") : std::to_string(limited)),
                          annual_points_citation()});
  }
  // The counts are non-negative here, so a sum beyond 64 bits is far above the cap.
  int64_t uncapped = inactive;
  bool beyond_range = false;
  for (int64_t v : {in.active_duty_days, membership, correspondence})
    beyond_range = beyond_range || __builtin_add_overflow(uncapped, v, &uncapped);
  if (beyond_range || uncapped > r.total_cap) {
    r.total_points = r.total_cap;
    r.total_cap_applied = true;
    r.warnings.push_back({MilitaryWarningCode::reserve_total_points_cap_applied,
                          fmt::format("Total points capped at {} (annual maximum) for anniversary year ending {}. "
                                      "Excess ignored.",
                                      r.total_cap, end),
                          annual_points_citation()});
  } else {
    r.total_points = uncapped;
  }
  r.breakdown = {in.active_duty_days, in.inactive_duty_points, inactive, in.membership_points, in.correspondence_points};
  return r;
}

MilitaryOutcome<ReserveRetirementResult> compute_reserve_non_regular(const ReserveInput& in) {
  if (in.qualifying_years < kMinQualifyingYears)
    return std::unexpected(ineligible(
        fmt::format("Reserve/Guard retired pay requires at least {} qualifying years; member has {}.",
                    kMinQualifyingYears, in.qualifying_years)));
  if (auto e = refuse_negative("totalRetirementPoints", in.total_retirement_points, "retirement points"))
    return std::unexpected(std::move(*e));
  if (in.active_duty_days_post_2008)
    if (auto e = check_active_duty_days(*in.active_duty_days_post_2008)) return std::unexpected(std::move(*e));

  ReserveRetirementResult r;
  r.diems = in.diems;
  r.grade = in.grade;
  r.total_retirement_points = in.total_retirement_points;
  r.qualifying_years = in.qualifying_years;

  const bool final_pay_era = sorts_before_date(in.diems, kFinalPayCutoff);
  double per_year = 0.025;
  if (!final_pay_era && (in.brs_opt_in_elected.value_or(false) || !sorts_before_date(in.diems, kBrsCutoff)))
    per_year = 0.020;

  const double equivalent_years = static_cast<double>(in.total_retirement_points) / kPointsPerYear;
  r.points_equivalent_years = equivalent_years;
  const double proxy_years = std::clamp(std::round(equivalent_years), 20.0, 40.0);
  const std::string g(grade_text(in.grade));

  if (final_pay_era) {
    if (in.final_month_basic_pay) {
      r.pay_base = *in.final_month_basic_pay;
    } else {
      auto pay = monthly_basic_pay(in.grade, proxy_years);
      if (!pay) return std::unexpected(std::move(pay.error()));
      r.pay_base = *pay;
      r.warnings.push_back({MilitaryWarningCode::reserve_frozen_benefit_pay_base_approximation,
                            fmt::format(fmt::runtime(kFinalPayApproximation), g, shortest(proxy_years)),
                            reserve_citation()});
    }
  } else if (in.high36_months.size() >= kHigh36Records) {
    r.pay_base = high_36_from_records(in.high36_months);
    auto s = step(MilitaryStepKind::pay_base, "Reserve High-36 average (from explicit records)",
                 "sum(top 36 monthlyBasicPay) / 36", {{"recordCount", std::to_string(in.high36_months.size())}},
                 reserve_citation());
    s.result_money = r.pay_base;
    r.breakdown.push_back(std::move(s));
  } else {
    auto approx = approximate_high_36(in.grade, proxy_years);
    if (!approx) return std::unexpected(std::move(approx.error()));
    r.pay_base = approx->average;
    r.warnings.push_back({MilitaryWarningCode::reserve_frozen_benefit_pay_base_approximation,
                          fmt::format(fmt::runtime(kHigh36Approximation), g, shortest(proxy_years)), reserve_citation()});
    auto s = step(MilitaryStepKind::pay_base, "Reserve High-36 average (approximated)",
                 "(band1Pay + band2Pay + band3Pay) / 3", {{"grade", g}, {"proxyYearsOfService", shortest(proxy_years)}},
                 reserve_citation());
    s.result_money = r.pay_base;
    r.breakdown.push_back(std::move(s));
  }

  auto points = step(MilitaryStepKind::reserve_points_ratio, "Points-equivalent years", "points / 360",
                    {{"totalRetirementPoints", std::to_string(in.total_retirement_points)}, {"divisor", "360"}},
                    reserve_citation());
  points.result_number = equivalent_years;
  r.breakdown.push_back(std::move(points));

  const double effective = per_year * equivalent_years;
  auto mult = step(MilitaryStepKind::multiplier, "Effective multiplier", "perYearMultiplier × pointsEquivalentYears",
                  {{"perYearMultiplier", fixed(per_year, 4)}, {"pointsEquivalentYears", fixed(equivalent_years, 4)}},
                  reserve_citation());
  mult.result_number = effective;
  r.breakdown.push_back(std::move(mult));

  // Retired pay may not exceed 75 % of the retired pay base.
  double applied = effective;
  if (effective > kMaxMultiplier) {
    applied = kMaxMultiplier;
    auto cap = step(MilitaryStepKind::reserve_cap_applied, "Retired-pay limit (75% of the retired pay base)",
                   "min(effectiveMultiplier, 0.75)", {{"effectiveMultiplier", fixed(effective, 6)}, {"cappedAt", "0.75"}},
                   reserve_cap_citation());
    cap.result_number = applied;
    r.breakdown.push_back(std::move(cap));
  }
  r.multiplier = applied;

  r.monthly_gross_retired_pay = money::money_mul_rate(r.pay_base, to_rate(applied));
  auto monthly = step(MilitaryStepKind::monthly_gross, "Monthly Reserve non-regular retired pay",
                     "payBase × (points / 360) × (0.025 or 0.020)",
                     {{"payBase", dollars(r.pay_base)}, {"effectiveMultiplier", fixed(applied, 6)}}, reserve_citation());
  monthly.result_money = r.monthly_gross_retired_pay;
  r.breakdown.push_back(std::move(monthly));

  auto paid = whole_dollar_monthly_step("Monthly Reserve non-regular retired pay paid (whole dollars)", r.monthly_gross_retired_pay, reserve_rounding_citation());
  r.monthly_gross_retired_pay = *paid.result_money;
  r.breakdown.push_back(std::move(paid));
  // Twelve of the months as paid.
  r.annual_gross_retired_pay = mul_whole(r.monthly_gross_retired_pay, 12);
  auto annual = step(MilitaryStepKind::annual_gross, "Annual Reserve non-regular retired pay", "monthly × 12",
                    {{"monthly", dollars(r.monthly_gross_retired_pay)}}, reserve_citation());
  annual.result_money = r.annual_gross_retired_pay;
  r.breakdown.push_back(std::move(annual));

  r.retired_pay_eligibility_age = 60.0;
  if (in.active_duty_days_post_2008 && *in.active_duty_days_post_2008 >= 1) {
    const int64_t days = *in.active_duty_days_post_2008;
    auto reduced = reduced_eligibility_age(days);
    r.retired_pay_eligibility_age = reduced.reduced_age;
    for (auto& w : reduced.warnings) r.warnings.push_back(std::move(w));
    auto age = step(MilitaryStepKind::reduced_age_reduction, "Reduced retirement-pay eligibility age (§ 12731(f))",
                   "60 − (floor(days/90) × 3 months), clamped ≥ 50",
                   {{"activeDutyDaysPost2008", std::to_string(days)},
                    {"qualifyingAggregates", std::to_string(reduced.qualifying_aggregates)},
                    {"monthsReduced", std::to_string(reduced.months_reduced)}},
                   reduced_age_citation());
    age.result_number = reduced.reduced_age;
    r.breakdown.push_back(std::move(age));
  }
  return r;
}

}  // namespace tobrink::services::calculations::military
