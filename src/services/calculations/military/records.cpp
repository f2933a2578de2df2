#include "services/calculations/military/records.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/programming_error.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::military {

namespace {

constexpr const char* kMoneyTimesIntOverflow = "Money * int overflow";

void head_fields(json::ObjectWriter& w, const MilitaryResultHead& h) {
  w.field("systemId", h.system_id)
      .field("diems", h.diems)
      .field("grade", h.grade)
      .field("yearsOfService", h.years_of_service)
      .field("payBase", h.pay_base)
      .field("multiplier", h.multiplier)
      .field("monthlyGrossRetiredPay", h.monthly_gross_retired_pay)
      .field("annualGrossRetiredPay", h.annual_gross_retired_pay)
      .field("colaTreatment", h.cola_treatment);
}

void tail_fields(json::ObjectWriter& w, const std::vector<MilitaryCalcStep>& breakdown,
                 const std::vector<MilitaryWarning>& warnings) {
  w.field("breakdown", breakdown).field("warnings", warnings);
}

}  // namespace

std::string_view grade_text(MilitaryGrade g) { return json::enum_text(kMilitaryGradeTexts, g); }

constexpr auto basic_pay_month_fields = [](auto& x, auto& f) {
  f.required("month", x.month);
  f.required("monthlyBasicPay", x.monthly_basic_pay);
};

json::Status from_json(json::Input in, BasicPayMonth& out) {
  return json::read_fields(in, out, "BasicPayMonth", basic_pay_month_fields);
}

MilitaryCitation statute_citation(std::string_view statute, std::string_view url) {
  MilitaryCitation c;
  c.statute = std::string(statute);
  c.url = std::string(url);
  return c;
}

constexpr auto military_citation_fields = [](auto& x, auto& f) {
  f.sparse("statute", x.statute);
  f.required("url", x.url);
  f.sparse("dodfmr", x.dodfmr);
  f.sparse("dodfmrUrl", x.dodfmr_url);
  f.sparse("dfas", x.dfas);
  f.sparse("dfasUrl", x.dfas_url);
  f.sparse("agency", x.agency);
};

json::Value to_json(const MilitaryCitation& c) { return json::write_fields(c, military_citation_fields); }

constexpr auto military_calc_step_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.required("label", x.label);
  f.required("inputs", x.inputs);
  f.required("formula", x.formula);
  f.sparse("resultMoney", x.result_money);
  f.sparse("resultNumber", x.result_number);
  f.sparse("resultString", x.result_string);
  f.required("citation", x.citation);
  f.sparse("notes", x.notes);
};

json::Value to_json(const MilitaryCalcStep& s) { return json::write_fields(s, military_calc_step_fields); }

constexpr auto military_warning_fields = [](auto& x, auto& f) {
  f.required("code", x.code);
  f.required("message", x.message);
  f.sparse("citation", x.citation);
};

json::Value to_json(const MilitaryWarning& w) { return json::write_fields(w, military_warning_fields); }

json::Value to_json(const MilitaryRetirementResult& r) {
  json::ObjectWriter w;
  head_fields(w, r.head);
  tail_fields(w, r.breakdown, r.warnings);
  return w.done();
}

json::Value to_json(const ReduxRetirementResult& r) {
  json::ObjectWriter w;
  head_fields(w, r.head);
  w.field("preAge62MonthlyGross", r.pre_age62_monthly_gross)
      .field("postAge62MonthlyGross", r.post_age62_monthly_gross)
      .field("reductionPercentagePoints", r.reduction_percentage_points)
      .field_if_present("age62RecomputationYear", r.age62_recomputation_year);
  tail_fields(w, r.breakdown, r.warnings);
  return w.done();
}

json::Value to_json(const ContinuationPayOffer& o) {
  return json::ObjectWriter{}
      .field("window", o.window)
      .field_if_present("from", o.from)
      .field_if_present("until", o.until)
      .done();
}

json::Value to_json(const BrsRetirementResult& r) {
  json::ObjectWriter w;
  head_fields(w, r.head);
  w.field("tspAutoContributionAnnual", r.tsp_auto_contribution_annual)
      .field("tspMatchAnnual", r.tsp_match_annual)
      .field("tspTotalAgencyAnnual", r.tsp_total_agency_annual)
      .field("tspMatchingEligible", r.tsp_matching_eligible)
      .field_if_present("continuationPayAvailableAt12Yos", r.continuation_pay_available_at_12_yos)
      .field("continuationPayOffer", r.continuation_pay_offer)
      .field_if_present("continuationPayTaken", r.continuation_pay_taken);
  tail_fields(w, r.breakdown, r.warnings);
  return w.done();
}

json::Value to_json(const ReserveRetirementResult& r) {
  json::ObjectWriter w;
  w.field("systemId", r.system_id)
      .field("diems", r.diems)
      .field("grade", r.grade)
      .field("totalRetirementPoints", r.total_retirement_points)
      .field("pointsEquivalentYears", r.points_equivalent_years)
      .field("qualifyingYears", r.qualifying_years)
      .field("payBase", r.pay_base)
      .field("multiplier", r.multiplier)
      .field("monthlyGrossRetiredPay", r.monthly_gross_retired_pay)
      .field("annualGrossRetiredPay", r.annual_gross_retired_pay)
      .field("colaTreatment", r.cola_treatment)
      .field("retiredPayEligibilityAge", r.retired_pay_eligibility_age)
      .field("retiredPayEligibilityAgeUnreduced", r.retired_pay_eligibility_age_unreduced);
  tail_fields(w, r.breakdown, r.warnings);
  return w.done();
}

constexpr auto military_system_resolution_fields = [](auto& x, auto& f) {
  f.required("systemId", x.system_id);
  f.required("reason", x.reason);
  f.required("citation", x.citation);
  f.required("warnings", x.warnings);
};

json::Value to_json(const MilitarySystemResolution& r) {
  return json::write_fields(r, military_system_resolution_fields);
}

json::Value to_json(const AnnualPointsResult& r) {
  const auto& b = r.breakdown;
  return json::ObjectWriter{}
      .field("totalPoints", r.total_points)
      .field("inactiveCap", r.inactive_cap)
      .field("totalCap", r.total_cap)
      .field("inactiveCapApplied", r.inactive_cap_applied)
      .field("totalCapApplied", r.total_cap_applied)
      .field("warnings", r.warnings)
      .field("breakdown", json::ObjectWriter{}
                              .field("activeDutyDays", b.active_duty_days)
                              .field("inactiveDutyPointsRaw", b.inactive_duty_points_raw)
                              .field("inactiveDutyPointsCapped", b.inactive_duty_points_capped)
                              .field("membershipPoints", b.membership_points)
                              .field("correspondencePoints", b.correspondence_points)
                              .done())
      .done();
}

json::Value to_json(const ReducedAgeResult& r) {
  const auto& b = r.breakdown;
  return json::ObjectWriter{}
      .field("reducedAge", r.reduced_age)
      .field("monthsReduced", r.months_reduced)
      .field("qualifyingAggregates", r.qualifying_aggregates)
      .field("floorReached", r.floor_reached)
      .field("breakdown", json::ObjectWriter{}
                              .field("aggregateUnit", b.aggregate_unit)
                              .field("monthsPerAggregate", b.months_per_aggregate)
                              .field("baseAge", b.base_age)
                              .field("floor", b.floor)
                              .done())
      .field("warnings", r.warnings)
      .done();
}

core::Status refuse_input(std::optional<std::string> field, std::string message) {
  return core::Status::invalid_input(field ? *field + ":" + message : std::move(message));
}
core::Status missing_rule(std::string message) { return core::Status::of(core::Code::missing_rule, std::move(message)); }
core::Status pending_dod_data(std::string_view grade, std::string_view band) {
  return core::Status::of(core::Code::pending_dod_data, std::string(grade) + ":" + std::string(band));
}
core::Status ineligible(std::string message) { return core::Status::of(core::Code::ineligible, std::move(message)); }

std::string shortest(double x) { return fmt::format("{}", x); }

std::string fixed(double x, int decimals) { return fmt::format("{:.{}f}", x, decimals); }

std::string dollars(Money cents) { return shortest(static_cast<double>(cents) / 100.0); }

MilitaryCalcStep step(MilitaryStepKind kind, std::string label, std::string formula,
                      std::map<std::string, std::string> inputs, MilitaryCitation citation) {
  MilitaryCalcStep s;
  s.kind = kind;
  s.label = std::move(label);
  s.formula = std::move(formula);
  s.inputs = std::move(inputs);
  s.citation = std::move(citation);
  return s;
}

MilitaryCalcStep whole_dollar_monthly_step(std::string label, Money unrounded, MilitaryCitation citation) {
  MilitaryCalcStep s;
  s.kind = MilitaryStepKind::monthly_rounding;
  s.label = std::move(label);
  s.inputs = {{"unroundedMonthly", dollars(unrounded)}};
  s.formula = "monthly rounded down to the next lower whole dollar";
  s.result_money = money::whole_dollars_down(unrounded);
  s.citation = std::move(citation);
  return s;
}

money::Rate to_rate(double fraction) {
  const double scaled = std::round(fraction * 1'000'000.0);
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  if (std::isnan(scaled)) return 0;
  if (scaled >= kLimit) return static_cast<money::Rate>(~static_cast<unsigned __int128>(0) >> 1);
  if (scaled <= -kLimit) return -static_cast<money::Rate>(~static_cast<unsigned __int128>(0) >> 1) - 1;
  return static_cast<money::Rate>(scaled);
}

Money mul_whole(Money amount, int64_t n) {
  Money out = 0;
  if (__builtin_mul_overflow(amount, static_cast<__int128>(n), &out)) throw ProgrammingError(kMoneyTimesIntOverflow);
  return out;
}

}  // namespace tobrink::services::calculations::military
