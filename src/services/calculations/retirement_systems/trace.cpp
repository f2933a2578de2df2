#include "services/calculations/retirement_systems/trace.hpp"

#include "core/json/write.hpp"

namespace tobrink::services::calculations::retirement_systems {

json::Value to_json(const UsedCombination& v) {
  return json::ObjectWriter{}.field("minAge", v.min_age).field("minYos", v.min_yos).done();
}

json::Value to_json(const EligibilityResult& v) {
  return json::ObjectWriter{}
      .field("eligible", v.eligible)
      .field_if_present("usedCombination", v.used_combination)
      .field_if_present("reasonIfIneligible", v.reason_if_ineligible)
      .done();
}

json::Value to_json(const CalcStep& v) {
  json::Value inputs = json::Value::object();
  for (const auto& [key, text] : v.inputs) inputs.push_member(key, json::Value(text));
  return json::ObjectWriter{}
      .field("kind", v.kind)
      .field("label", v.label)
      .field("inputs", inputs)
      .field("formula", v.formula)
      .field("resultAnnual", v.result_annual)
      .field("citation", v.citation)
      .field_if_present("notes", v.notes)
      .done();
}

json::Value to_json(const ReductionEntry& v) {
  return json::ObjectWriter{}
      .field("id", v.id)
      .field("amountAnnual", v.amount_annual)
      .field("citation", v.citation)
      .field("description", v.description)
      .done();
}

json::Value to_json(const CalcWarning& v) {
  return json::ObjectWriter{}.field("code", v.code).field("message", v.message).field("citation", v.citation).done();
}

json::Value to_json(const AnnuityResult& v) {
  return json::ObjectWriter{}
      .field("system", v.system)
      .field("retirementType", v.retirement_type)
      .field("eligibility", v.eligibility)
      .field("high3", v.high3)
      .field("creditableServiceMonths", v.creditable_service_months)
      .field("sickLeaveServiceMonths", v.sick_leave_service_months)
      .field("totalServiceMonths", v.total_service_months)
      .field("grossAnnualAnnuity", v.gross_annual_annuity)
      .field("reductions", v.reductions)
      .field("netAnnualAnnuity", v.net_annual_annuity)
      .field("netMonthlyAnnuity", v.net_monthly_annuity)
      .field("breakdown", v.breakdown)
      .field("warnings", v.warnings)
      .done();
}

}  // namespace tobrink::services::calculations::retirement_systems
