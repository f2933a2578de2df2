#include "services/calculations/military/active_duty.hpp"

#include <algorithm>
#include <cmath>

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/military/citations.hpp"
#include "services/calculations/military/pay_tables.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"

namespace tobrink::services::calculations::military {

namespace {

constexpr const char* kFinalPayNotFinite = "Final Pay multiplier is finite";
constexpr const char* kHigh36NotFinite = "High-36 multiplier is finite";
constexpr const char* kReduxNotFinite = "REDUX final multiplier is finite";
constexpr const char* kReduxPostNotFinite = "post-age-62 REDUX multiplier is finite";
constexpr const char* kBrsNotFinite = "BRS multiplier is finite";

constexpr const char* kBeyond30Legacy =
    "Service beyond 30 years adds 2.5% of the pay base per year for retirements after 2006 "
    "(10 U.S.C. § 1409(b)(3)(B)); the 75% limit applies only through 30 years of service.";
constexpr const char* kBeyond30Brs =
    "Service beyond 30 years adds 2.0% of the pay base per year under BRS for retirements after 2006 "
    "(10 U.S.C. § 1409(b)(3)(B)); the 60% limit applies only through 30 years of service.";
constexpr const char* kBeyond30Rule = "10 U.S.C. § 1409(b)(3)(B)";
constexpr double kThirtyYears = 30.0;

constexpr const char* kReduxReductionNote =
    "1 percentage point per full year of service less than 30. At 30+ YOS there is no reduction.";
constexpr const char* kReduxAge62Note =
    "At age 62, retired pay is one-time recomputed to the High-36 formula amount. After the recomputation, "
    "CPI-minus-1 COLA resumes per § 1401a(b)(3) — the age-62 event is a level catch-up, not a COLA-regime change.";
constexpr const char* kReduxAge62Warning =
    "REDUX retirees receive a one-time retired-pay recomputation at age 62 (10 U.S.C. § 1410). Pre-62 pay grows at "
    "CPI-minus-1; at age 62 the amount is leveled up to what High-36 with full CPI would have paid; CPI-minus-1 "
    "resumes afterward.";
constexpr const char* kReduxColaWarning =
    "REDUX COLA is CPI-minus-1 per 10 U.S.C. § 1401a(b)(3). Non-REDUX retirees (Final Pay, High-36, BRS) receive "
    "full CPI. Over a 30-year retirement, the COLA differential materially reduces REDUX purchasing power even with "
    "the age-62 level catch-up.";
constexpr const char* kBrsAutoNote = "Auto-1% begins at 60 days of service and vests at 2 YOS. Continues through 26 YOS.";
// Agency money for a uniformed-services member stops once 26 years of service are complete.
constexpr double kBrsAgencyLastYear = 26.0;
constexpr const char* kBrsAgencyEndedNote =
    "No agency contributions after 26 years of service (5 U.S.C. § 8440e(e)).";
constexpr const char* kBrsContinuationNote =
    "DoD-set floor; services may authorize higher. Committed service: at least 3 additional years at election.";

constexpr const char* kBrsContinuationClosedNote =
    "Offered only from 8 to 12 years of service; the member is past 12, so no amount is shown.";
constexpr const char* kBrsContinuationElection =
    " Election requires commitment to at least 3 additional years; Tobrink does not recommend election vs. "
    "non-election — consult a personal financial counselor or DFAS for the decision.";

bool valid_years(double y) { return y >= 0 && std::isfinite(y); }

// The continuation-pay warning: when the offer may come, or that it has passed. None at
// exactly 12 years counted from the years of service.
std::optional<std::string> continuation_message(const ContinuationPayOffer& offer, double y, const std::string& ys) {
  using enum ContinuationPayWindow;
  if (offer.from && offer.until) {
    switch (offer.window) {
      case not_yet:
        return "Continuation Pay may be offered from " + *offer.from + ", when you complete 8 years of service, until " +
               *offer.until + ", when you complete 12." + kBrsContinuationElection;
      case open:
        return "Continuation Pay may be offered now, as your service sets, until " + *offer.until +
               ", when you complete 12 years of service." + kBrsContinuationElection;
      case closed:
        return "The Continuation Pay offer window has closed: it is offered only from 8 to 12 years of service, and "
               "you completed 12 on " + *offer.until + ".";
    }
  }
  switch (offer.window) {
    case not_yet:
      return "Continuation Pay may be offered from 8 YOS until 12 YOS, as your service sets (current: " + ys + ")." +
             kBrsContinuationElection;
    case open:
      if (y >= 12) return std::nullopt;
      return "Continuation Pay may be offered between 8 and 12 YOS, as your service sets (current: " + ys + ")." +
             kBrsContinuationElection;
    case closed:
      return "The Continuation Pay offer window has closed: it is offered only from 8 to 12 YOS (current: " + ys + ").";
  }
  return std::nullopt;
}

MilitaryWarning beyond_30_warning(const char* message) {
  return {MilitaryWarningCode::multiplier_beyond_30_yos, message, beyond_30_citation()};
}

// The 2.5 % a year multiplier of Final Pay and High-36, with its row.
struct LegacyMultiplier {
  double value = 0;
  MilitaryCalcStep row;
};
LegacyMultiplier legacy_multiplier(double y, const char* label, const MilitaryCitation& citation,
                                   const char* not_finite) {
  const double raw = 0.025 * y;
  LegacyMultiplier m;
  const bool beyond_30 = y > kThirtyYears;
  m.value = beyond_30 ? raw : std::min(raw, 0.75);
  if (!std::isfinite(m.value)) throw ProgrammingError(not_finite);
  std::map<std::string, std::string> inputs{
      {"baseMultiplier", "0.025"}, {"yearsOfService", shortest(y)}, {"rawMultiplier", fixed(raw, 4)}};
  std::string formula;
  if (beyond_30) {
    inputs["beyondThirtyRule"] = kBeyond30Rule;
    formula = "0.025 × " + shortest(y);
  } else {
    inputs["cappedAt"] = "0.75";
    formula = "min(0.025 × " + shortest(y) + ", 0.75)";
  }
  m.row = step(MilitaryStepKind::multiplier, label, std::move(formula), std::move(inputs), citation);
  m.row.result_number = m.value;
  return m;
}

// Beyond 30 years the multiplier has no cap, so years of service far past any career can
// take pay base × rate out of the money range: refuse them rather than stop the process.
// (Within that range, the monthly amount × 12 cannot overflow.)
std::optional<core::Status> pay_out_of_range(Money pay_base, double multiplier, double y) {
  __int128 product = 0;
  if (!__builtin_mul_overflow(pay_base, to_rate(multiplier), &product)) return std::nullopt;
  return refuse_input("yos", "retired pay at YOS " + shortest(y) + " is beyond the money range");
}

// Monthly and annual rows of Final Pay and High-36. The year is twelve of the months as
// paid, so the two figures the user sees agree.
void gross_rows(MilitaryRetirementResult& r, const MilitaryCitation& citation) {
  auto& h = r.head;
  h.monthly_gross_retired_pay = money::money_mul_rate(h.pay_base, to_rate(h.multiplier));
  auto monthly = step(MilitaryStepKind::monthly_gross, "Monthly gross retired pay", "payBase × multiplier",
                      {{"payBase", dollars(h.pay_base)}, {"multiplier", fixed(h.multiplier, 4)}}, citation);
  monthly.result_money = h.monthly_gross_retired_pay;
  r.breakdown.push_back(std::move(monthly));
  auto paid = whole_dollar_monthly_step("Monthly retired pay paid (whole dollars)", h.monthly_gross_retired_pay, rounding_citation());
  h.monthly_gross_retired_pay = *paid.result_money;
  r.breakdown.push_back(std::move(paid));
  h.annual_gross_retired_pay = mul_whole(h.monthly_gross_retired_pay, 12);
  auto annual = step(MilitaryStepKind::annual_gross, "Annual gross retired pay", "monthly × 12",
                     {{"monthly", dollars(h.monthly_gross_retired_pay)}}, citation);
  annual.result_money = h.annual_gross_retired_pay;
  r.breakdown.push_back(std::move(annual));
}

MilitaryResultHead head_of(MilitarySystem system, const std::string& diems, MilitaryGrade grade, double y,
                           ColaTreatment cola) {
  MilitaryResultHead h;
  h.system_id = system;
  h.diems = diems;
  h.grade = grade;
  h.years_of_service = y;
  h.cola_treatment = cola;
  return h;
}

}  // namespace

constexpr auto final_pay_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.required("grade", x.grade);
  f.required("yearsOfService", x.years_of_service);
  f.optional("finalMonthBasicPay", x.final_month_basic_pay);
};

json::Status from_json(json::Input in, FinalPayInput& out) {
  return json::read_fields(in, out, "FinalPayInput", final_pay_input_fields);
}

constexpr auto high36_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.required("grade", x.grade);
  f.required("yearsOfService", x.years_of_service);
  f.required("high36Months", x.high36_months);
};

json::Status from_json(json::Input in, High36Input& out) {
  return json::read_fields(in, out, "High36Input", high36_input_fields);
}

constexpr auto redux_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.required("grade", x.grade);
  f.required("yearsOfService", x.years_of_service);
  f.required("high36Months", x.high36_months);
  f.optional("ageAtRetirement", x.age_at_retirement);
};

json::Status from_json(json::Input in, ReduxInput& out) {
  return json::read_fields(in, out, "ReduxInput", redux_input_fields);
}

constexpr auto brs_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.required("grade", x.grade);
  f.required("yearsOfService", x.years_of_service);
  f.required("high36Months", x.high36_months);
  f.required("component", x.component);
  f.optional("brsTspEmployeePercent", x.brs_tsp_employee_percent);
  f.optional("currentMonthlyBasicPay", x.current_monthly_basic_pay);
  f.optional("asOfDate", x.as_of_date);
};

json::Status from_json(json::Input in, BrsInput& out) {
  return json::read_fields(in, out, "BrsInput", brs_input_fields);
}

MilitaryOutcome<High36Average> high_36_average(MilitaryGrade grade, double years,
                                               const std::vector<BasicPayMonth>& records) {
  High36Average out;
  const std::string g(grade_text(grade));
  if (records.size() < 36) {
    auto approx = approximate_high_36(grade, years);
    if (!approx) return std::unexpected(std::move(approx.error()));
    out.average = approx->average;
    out.warnings.push_back({MilitaryWarningCode::pay_table_approximation_from_grade_yos,
                            "High-36 average derived from DFAS pay table at " + g +
                                " across the last 3 YOS bands. Accurate only if the member's grade was stable across "
                                "the high-36 window; a promotion within that window requires explicit high36Months "
                                "records.",
                            high_36_citation()});
    auto s = step(MilitaryStepKind::pay_base, "High-36 average basic pay (approximated from grade × YOS)",
                  "(band1Pay + band2Pay + band3Pay) / 3",
                  {{"grade", g},
                   {"yosCurrent", shortest(years)},
                   {"band1Pay", dollars(approx->band1_pay)},
                   {"band2Pay", dollars(approx->band2_pay)},
                   {"band3Pay", dollars(approx->band3_pay)}},
                  high_36_citation());
    s.result_money = out.average;
    out.steps.push_back(std::move(s));
    return out;
  }
  out.average = high_36_from_records(records);
  auto s = step(MilitaryStepKind::pay_base, "High-36 average basic pay (from explicit records)",
                "sum(top 36 months of monthlyBasicPay) / 36", {{"recordCount", std::to_string(records.size())}},
                high_36_citation());
  s.result_money = out.average;
  out.steps.push_back(std::move(s));
  return out;
}

MilitaryOutcome<MilitaryRetirementResult> compute_final_pay(const FinalPayInput& input) {
  const double y = input.years_of_service;
  if (!valid_years(y)) return std::unexpected(invalid_yos(y));
  const std::string g(grade_text(input.grade));
  MilitaryRetirementResult r;
  r.head = head_of(MilitarySystem::final_pay, input.diems, input.grade, y, ColaTreatment::full_cpi);
  const bool explicit_pay = input.final_month_basic_pay.has_value();
  if (explicit_pay) {
    r.head.pay_base = *input.final_month_basic_pay;
  } else {
    auto pay = monthly_basic_pay(input.grade, y);
    if (!pay) return std::unexpected(std::move(pay.error()));
    r.head.pay_base = *pay;
    r.warnings.push_back({MilitaryWarningCode::pay_table_approximation_from_grade_yos,
                          "Final-month basic pay derived from DFAS pay table at " + g + " × " + shortest(y) +
                              " YOS. For accuracy, supply finalMonthBasicPay when the member's actual separation-month "
                              "pay differs from the current pay table (e.g., a separation in a prior year).",
                          final_pay_citation()});
  }
  auto base = step(MilitaryStepKind::pay_base, "Final-month basic pay",
                   explicit_pay ? "input.finalMonthBasicPay" : "payTable[grade][yosBand]",
                   {{"grade", g}, {"yearsOfService", shortest(y)}, {"source", explicit_pay ? "explicit" : "pay-table"}},
                   final_pay_citation());
  base.result_money = r.head.pay_base;
  r.breakdown.push_back(std::move(base));
  auto m = legacy_multiplier(y, "Final Pay multiplier", final_pay_citation(), kFinalPayNotFinite);
  if (auto e = pay_out_of_range(r.head.pay_base, m.value, y)) return std::unexpected(std::move(*e));
  r.head.multiplier = m.value;
  if (y > kThirtyYears) r.warnings.push_back(beyond_30_warning(kBeyond30Legacy));
  r.breakdown.push_back(std::move(m.row));
  gross_rows(r, final_pay_citation());
  return r;
}

MilitaryOutcome<MilitaryRetirementResult> compute_high_36(const High36Input& input) {
  const double y = input.years_of_service;
  if (!valid_years(y)) return std::unexpected(invalid_yos(y));
  auto avg = high_36_average(input.grade, y, input.high36_months);
  if (!avg) return std::unexpected(std::move(avg.error()));
  MilitaryRetirementResult r;
  r.head = head_of(MilitarySystem::high_36, input.diems, input.grade, y, ColaTreatment::full_cpi);
  r.head.pay_base = avg->average;
  r.breakdown = std::move(avg->steps);
  r.warnings = std::move(avg->warnings);
  auto m = legacy_multiplier(y, "High-36 multiplier", high_36_citation(), kHigh36NotFinite);
  if (auto e = pay_out_of_range(r.head.pay_base, m.value, y)) return std::unexpected(std::move(*e));
  r.head.multiplier = m.value;
  if (y > kThirtyYears) r.warnings.push_back(beyond_30_warning(kBeyond30Legacy));
  r.breakdown.push_back(std::move(m.row));
  gross_rows(r, high_36_citation());
  return r;
}

MilitaryOutcome<ReduxRetirementResult> compute_redux(const ReduxInput& input) {
  const double y = input.years_of_service;
  if (!valid_years(y)) return std::unexpected(invalid_yos(y));
  auto avg = high_36_average(input.grade, y, input.high36_months);
  if (!avg) return std::unexpected(std::move(avg.error()));
  ReduxRetirementResult r;
  r.head = head_of(MilitarySystem::redux, input.diems, input.grade, y, ColaTreatment::cpi_minus1);
  r.head.pay_base = avg->average;
  r.breakdown = std::move(avg->steps);
  r.warnings = std::move(avg->warnings);

  const double raw = 0.025 * y;
  const double years_under_30 = std::max(30.0 - y, 0.0);
  // The reduction applies only to members under 62 at retirement (10 U.S.C. § 1409(b)(2)).
  const bool retires_at_62_or_later = input.age_at_retirement && *input.age_at_retirement >= 62.0;
  const double reduction = retires_at_62_or_later ? 0.0 : 0.01 * years_under_30;
  const double final_mult = std::min(std::max(raw - reduction, 0.0), 0.75);
  if (!std::isfinite(final_mult)) throw ProgrammingError(kReduxNotFinite);
  const double reimposed = std::min(raw, 0.75);
  if (!std::isfinite(reimposed)) throw ProgrammingError(kReduxPostNotFinite);

  r.head.multiplier = final_mult;
  r.pre_age62_monthly_gross = money::money_mul_rate(r.head.pay_base, to_rate(final_mult));
  r.post_age62_monthly_gross = money::money_mul_rate(r.head.pay_base, to_rate(reimposed));
  r.reduction_percentage_points = reduction;

  const std::string ys = shortest(y);
  auto s1 = step(MilitaryStepKind::multiplier, "REDUX raw multiplier (pre-reduction)", "0.025 × " + ys,
                 {{"baseMultiplier", "0.025"}, {"yearsOfService", ys}}, redux_citation());
  s1.result_number = raw;
  auto s2 = step(MilitaryStepKind::redux_reduction, "REDUX reduction", "0.01 × max(0, 30 − " + ys + ")",
                 {{"yearsUnder30", shortest(years_under_30)}, {"perYearPoints", "0.01"}}, redux_citation());
  if (retires_at_62_or_later) s2.inputs["ageAtRetirement"] = shortest(*input.age_at_retirement);
  s2.result_number = reduction;
  s2.notes = kReduxReductionNote;
  auto s3 = step(MilitaryStepKind::multiplier, "REDUX final multiplier", "raw − reduction (clamped [0, 0.75])",
                 {{"raw", fixed(raw, 4)}, {"reduction", fixed(reduction, 4)}}, redux_citation());
  s3.result_number = final_mult;
  auto s4 = step(MilitaryStepKind::monthly_gross, "Pre-age-62 monthly gross retired pay", "payBase × REDUX multiplier",
                 {{"payBase", dollars(r.head.pay_base)}, {"multiplier", fixed(final_mult, 4)}}, redux_citation());
  s4.result_money = r.pre_age62_monthly_gross;
  auto s5 = step(MilitaryStepKind::cola_applied, "Post-age-62 recomputed monthly (level catch-up)",
                 "payBase × (0.025 × YOS capped at 0.75)",
                 {{"payBase", dollars(r.head.pay_base)}, {"reimposedMultiplier", fixed(reimposed, 4)}},
                 age62_citation());
  s5.result_money = r.post_age62_monthly_gross;
  s5.notes = kReduxAge62Note;
  auto s6 = whole_dollar_monthly_step("Pre-age-62 monthly retired pay paid (whole dollars)", r.pre_age62_monthly_gross, rounding_citation());
  auto s7 = whole_dollar_monthly_step("Post-age-62 monthly retired pay paid (whole dollars)", r.post_age62_monthly_gross, rounding_citation());
  r.pre_age62_monthly_gross = *s6.result_money;
  r.head.monthly_gross_retired_pay = r.pre_age62_monthly_gross;
  r.head.annual_gross_retired_pay = mul_whole(r.pre_age62_monthly_gross, 12);
  r.post_age62_monthly_gross = *s7.result_money;
  for (auto* s : {&s1, &s2, &s3, &s4, &s5, &s6, &s7}) r.breakdown.push_back(std::move(*s));

  r.warnings.push_back({MilitaryWarningCode::redux_age62_recomputation_pending, kReduxAge62Warning, age62_citation()});
  r.warnings.push_back({MilitaryWarningCode::cola_treatment_differs_redux_vs_standard, kReduxColaWarning, redux_citation()});
  return r;
}

ContinuationPayOffer continuation_pay_offer(const BrsInput& input) {
  using enum ContinuationPayWindow;
  ContinuationPayOffer offer;
  const auto on = input.as_of_date ? core::dates::leading_ten(*input.as_of_date) : std::nullopt;
  auto from = core::dates::add_years_to_iso_date(input.diems, 8);
  auto until = core::dates::add_years_to_iso_date(input.diems, 12);
  if (on && core::dates::is_ymd_shape(*on) && from && until) {
    offer.window = *on < *from ? not_yet : *on > *until ? closed : open;
    offer.from = std::move(from);
    offer.until = std::move(until);
    return offer;
  }
  const double y = input.years_of_service;
  offer.window = y < 8 ? not_yet : y > 12 ? closed : open;
  return offer;
}

std::optional<MilitaryWarning> continuation_pay_warning(const ContinuationPayOffer& offer, double years_of_service) {
  auto message = continuation_message(offer, years_of_service, shortest(years_of_service));
  if (!message) return std::nullopt;
  return MilitaryWarning{MilitaryWarningCode::continuation_pay_informational_only, std::move(*message),
                         continuation_pay_citation()};
}

MilitaryOutcome<BrsRetirementResult> compute_brs(const BrsInput& input) {
  const double y = input.years_of_service;
  if (!valid_years(y)) return std::unexpected(invalid_yos(y));
  auto avg = high_36_average(input.grade, y, input.high36_months);
  if (!avg) return std::unexpected(std::move(avg.error()));
  BrsRetirementResult r;
  r.head = head_of(MilitarySystem::brs, input.diems, input.grade, y, ColaTreatment::full_cpi);
  r.head.pay_base = avg->average;
  r.breakdown = std::move(avg->steps);
  r.warnings = std::move(avg->warnings);

  const bool beyond_30 = y > kThirtyYears;
  const double mult = beyond_30 ? 0.020 * y : std::min(0.020 * y, 0.60);
  if (!std::isfinite(mult)) throw ProgrammingError(kBrsNotFinite);
  if (auto e = pay_out_of_range(r.head.pay_base, mult, y)) return std::unexpected(std::move(*e));
  if (beyond_30) r.warnings.push_back(beyond_30_warning(kBeyond30Brs));
  r.head.multiplier = mult;
  r.head.monthly_gross_retired_pay = money::money_mul_rate(r.head.pay_base, to_rate(mult));

  Money basic_monthly = r.head.pay_base;
  if (input.current_monthly_basic_pay) {
    basic_monthly = *input.current_monthly_basic_pay;
  } else if (auto table = monthly_basic_pay(input.grade, y)) {
    basic_monthly = *table;
  }
  const double employee_fraction = input.brs_tsp_employee_percent.value_or(0.0) / 100.0;
  tsp::AgencyContributionInput tin;
  tin.annual_basic_pay = mul_whole(basic_monthly, 12);
  tin.employee_contribution_fraction = employee_fraction;
  tin.years_of_service = y;
  tin.system = tsp::TspSystem::brs;
  const auto tsp_out = tsp::compute_agency_contributions(tin);
  const bool agency_ended = y > kBrsAgencyLastYear;
  r.tsp_auto_contribution_annual = agency_ended ? 0 : tsp_out.automatic_cents;
  r.tsp_match_annual = agency_ended ? 0 : tsp_out.match_cents;
  r.tsp_total_agency_annual = agency_ended ? 0 : tsp_out.total_cents;
  r.tsp_matching_eligible = !agency_ended && !tsp_out.brs_match_warning.has_value();
  const std::string ys = shortest(y);
  if (tsp_out.brs_match_warning)
    r.warnings.push_back({MilitaryWarningCode::continuation_pay_informational_only,
                          "BRS agency matching begins at completion of 2 years of service. At current YOS " + ys +
                              ", only the auto-1% is payable; matching will begin later.",
                          tsp_citation()});

  const bool active = input.component == ServiceComponent::active;
  const double multiple = active ? 2.5 : 0.5;
  const Money continuation =
      money::money_mul_rate(basic_monthly, active ? money::Rate{2'500'000} : money::Rate{500'000});
  r.continuation_pay_offer = continuation_pay_offer(input);
  const ContinuationPayOffer& offer = r.continuation_pay_offer;
  const bool closed = offer.window == ContinuationPayWindow::closed;
  if (!closed) r.continuation_pay_available_at_12_yos = continuation;
  if (auto warning = continuation_pay_warning(offer, y)) r.warnings.push_back(std::move(*warning));

  std::map<std::string, std::string> mult_inputs{{"baseMultiplier", "0.020"}, {"yearsOfService", ys}};
  if (beyond_30) mult_inputs["beyondThirtyRule"] = kBeyond30Rule;
  auto s1 = step(MilitaryStepKind::brs_multiplier, "BRS multiplier",
                 beyond_30 ? "0.020 × " + ys : "min(0.020 × " + ys + ", 0.60)", std::move(mult_inputs), brs_citation());
  s1.result_number = mult;
  auto s2 = step(MilitaryStepKind::monthly_gross, "Monthly gross retired pay (BRS pension only)",
                 "payBase × 0.020 × YOS (capped 0.60)",
                 {{"payBase", dollars(r.head.pay_base)}, {"multiplier", fixed(mult, 4)}}, brs_citation());
  s2.result_money = r.head.monthly_gross_retired_pay;
  auto paid = whole_dollar_monthly_step("Monthly retired pay paid (whole dollars, BRS pension only)", r.head.monthly_gross_retired_pay, rounding_citation());
  r.head.monthly_gross_retired_pay = *paid.result_money;
  r.head.annual_gross_retired_pay = mul_whole(r.head.monthly_gross_retired_pay, 12);
  auto s3 = step(MilitaryStepKind::annual_gross, "Annual gross retired pay (BRS pension only)", "monthly × 12",
                 {{"monthly", dollars(r.head.monthly_gross_retired_pay)}}, brs_citation());
  s3.result_money = r.head.annual_gross_retired_pay;
  auto s4 = step(MilitaryStepKind::brs_tsp_auto_contribution, "TSP automatic 1% agency contribution (annual)",
                 "basicMonthly × 0.01 × 12", {{"basicMonthly", dollars(basic_monthly)}}, tsp_citation());
  s4.result_money = r.tsp_auto_contribution_annual;
  s4.notes = agency_ended ? kBrsAgencyEndedNote : kBrsAutoNote;
  if (agency_ended) s4.citation = agency_end_citation();
  auto s5 = step(MilitaryStepKind::brs_tsp_match, "TSP agency matching (annual)",
                 "matchRate × basicMonthly × 12, where matchRate is 1:1 to 3% + 1:0.5 on 4th and 5th percentage points "
                 "(max 4%)",
                 {{"employeePct", fixed(employee_fraction * 100.0, 0) + "%"},
                  {"tspMatchingEligible", r.tsp_matching_eligible ? "true" : "false"}},
                 tsp_citation());
  s5.result_money = r.tsp_match_annual;
  if (agency_ended) {
    s5.notes = kBrsAgencyEndedNote;
    s5.citation = agency_end_citation();
  }
  auto s6 = step(MilitaryStepKind::brs_continuation_pay,
                 closed ? "Continuation Pay (offer window closed after 12 YOS)"
                        : "Continuation Pay (informational — offered between 8 and 12 YOS)",
                 "basicMonthly × " + fixed(multiple, 2),
                 {{"component", std::string(json::enum_text(kServiceComponentTexts, input.component))},
                  {"basicMonthly", dollars(basic_monthly)},
                  {"multiplier", fixed(multiple, 2)}},
                 continuation_pay_citation());
  s6.result_money = r.continuation_pay_available_at_12_yos;
  s6.notes = closed ? kBrsContinuationClosedNote : kBrsContinuationNote;
  for (auto* s : {&s1, &s2, &paid, &s3, &s4, &s5, &s6}) r.breakdown.push_back(std::move(*s));
  return r;
}

}  // namespace tobrink::services::calculations::military
