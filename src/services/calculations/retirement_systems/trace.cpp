#include "services/calculations/retirement_systems/trace.hpp"

#include "core/json/write.hpp"
#include "core/log.hpp"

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

CalcError CalcError::invalid_input(std::string message, std::optional<std::string> field,
                                   std::shared_ptr<const CalcError> cause) {
  return {Kind::InvalidInput, std::move(message), std::move(field), std::move(cause)};
}

std::string plain_text(const CalcError& e) {
  switch (e.kind) {
    case CalcError::Kind::InvalidInput: return "validation error: " + e.message;
    case CalcError::Kind::RuleMissing: return "missing rule data: " + e.message;
    case CalcError::Kind::Ineligible: return "ineligible: " + e.message;
    case CalcError::Kind::NotImplemented: return "not implemented: " + e.message;
    case CalcError::Kind::InsufficientHistory: return "insufficient history: " + e.message;
  }
  return e.message;
}

std::string ipc_error_text(const CalcError& e) {
  switch (e.kind) {
    case CalcError::Kind::InvalidInput: return "invalid_input:" + e.message;
    case CalcError::Kind::Ineligible: return "ineligible:" + e.message;
    case CalcError::Kind::InsufficientHistory: return "insufficient_history:" + e.message;
    case CalcError::Kind::RuleMissing:
    case CalcError::Kind::NotImplemented: break;
  }
  log::error(kRetirementCommandsTarget, kRuleMissingLogMessage, {{"error", e.message}});
  return "internal_error";
}

std::expected<AnnuityResult, std::string> map_calc_error(CalcResult<AnnuityResult> outcome) {
  if (outcome) return std::move(*outcome);
  return std::unexpected(ipc_error_text(outcome.error()));
}

std::expected<json::Value, std::string> reply_annuity_result(std::expected<AnnuityResult, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_json(*outcome);
}

}  // namespace tobrink::services::calculations::retirement_systems
