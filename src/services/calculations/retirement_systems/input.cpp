#include "services/calculations/retirement_systems/input.hpp"

#include <limits>

#include "core/json/write.hpp"

namespace tobrink::services::calculations::retirement_systems {

namespace {

using Form = json::ObjectReader::Form;

constexpr __int128 kCountMax = std::numeric_limits<uint32_t>::max();

// A service count: a whole number no larger than the unsigned 32-bit range. Negative
// numbers are kept so the engines can refuse them with their own message.
json::Status read_count(json::Input in, int64_t& out) {
  auto v = json::detail::read_integer(in, std::numeric_limits<int64_t>::min(), kCountMax, "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<int64_t>(*v);
  return {};
}

}  // namespace

json::Status from_json(json::Input in, EmployeeInput& out) {
  json::ObjectReader r(in, "EmployeeInput", Form::object_or_array);
  r.required("birthDate", out.birth_date);
  r.required("hireDate", out.hire_date);
  r.required("separationDate", out.separation_date);
  r.required("category", out.category);
  std::optional<bool> postal;
  r.optional("isPostalEmployee", postal);
  auto s = r.finish();
  out.is_postal_employee = postal.value_or(false);
  return s;
}

json::Status from_json(json::Input in, PayRecord& out) {
  json::ObjectReader r(in, "PayRecord", Form::object_or_array);
  r.required("from", out.from);
  r.required("to", out.to);
  r.required("annualBasicPay", out.annual_basic_pay);
  return r.finish();
}

json::Status from_json(json::Input in, BreakInServiceArg& out) {
  json::ObjectReader r(in, "BreakInServiceArg", Form::object_or_array);
  r.required("start", out.start);
  r.required("end", out.end);
  return r.finish();
}

json::Status from_json(json::Input in, ServiceCreditInput& out) {
  json::ObjectReader r(in, "ServiceCreditInput", Form::object_or_array);
  r.required("creditableCivilianMonths", out.creditable_civilian_months, read_count);
  r.required("unusedSickLeaveHours", out.unused_sick_leave_hours, read_count);
  std::optional<int64_t> dm, um, dn, un, rr;
  r.optional("depositedMilitaryMonths", dm, read_count);
  r.optional("undepositedMilitaryMonths", um, read_count);
  r.optional("depositedNonDeductionMonths", dn, read_count);
  r.optional("undepositedNonDeductionMonths", un, read_count);
  r.optional("redepositedRefundedMonths", rr, read_count);
  auto s = r.finish();
  out.deposited_military_months = dm.value_or(0);
  out.undeposited_military_months = um.value_or(0);
  out.deposited_non_deduction_months = dn.value_or(0);
  out.undeposited_non_deduction_months = un.value_or(0);
  out.redeposited_refunded_months = rr.value_or(0);
  return s;
}

json::Status from_json(json::Input in, SocialSecurityInput& out) {
  json::ObjectReader r(in, "SocialSecurityInput", Form::object_or_array);
  r.optional("monthlySsBenefitWithOffsetService", out.monthly_ss_benefit_with_offset_service);
  r.optional("monthlySsBenefitWithoutOffsetService", out.monthly_ss_benefit_without_offset_service);
  r.required("isSsEligible", out.is_ss_eligible);
  r.defaulted("offsetServiceMonths", out.offset_service_months);
  return r.finish();
}

json::Status from_json(json::Input in, SurvivorElection& out) {
  json::ObjectReader r(in, "SurvivorElection", Form::object_or_array);
  r.required("id", out.id);
  r.optional("partialBase", out.partial_base);
  r.optional("beneficiaryBirthDate", out.beneficiary_birth_date);
  return r.finish();
}

json::Status from_json(json::Input in, RetirementInput& out) {
  json::ObjectReader r(in, "RetirementInput", Form::object_or_array);
  r.required("employee", out.employee);
  r.required("payHistory", out.pay_history);
  r.required("serviceCredit", out.service_credit);
  r.optional("survivorElection", out.survivor_election);
  r.optional("socialSecurity", out.social_security);
  r.optional("retirementType", out.retirement_type, read_separation_type);
  r.required("asOfDate", out.as_of_date);
  r.defaulted("annuityStartDate", out.annuity_start_date);
  return r.finish();
}

json::Value to_json(const PayRecord& p) {
  return json::ObjectWriter{}.field("from", p.from).field("to", p.to).field("annualBasicPay", p.annual_basic_pay).done();
}

}  // namespace tobrink::services::calculations::retirement_systems
