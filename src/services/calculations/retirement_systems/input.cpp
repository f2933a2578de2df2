/*
 * Turns the JSON sent for a retirement calculation into the records the annuity engines take, and
 * writes pay records back to JSON. Each record has one table, a generic lambda that names its keys
 * and binds them to members, and its from_json hands that table to json::read_fields. Calls in a
 * table run in a fixed order that is also the order of the array form, so moving a line changes
 * what an array means. The top record pulls in the others as nested fields. Dates pass through as
 * plain text, unchecked here.
 */
#include "services/calculations/retirement_systems/input.hpp"

#include <limits>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::calculations::retirement_systems {

namespace {

using Form = json::ObjectReader::Form;

// Held in 128 bits like the bound it is passed as, although the value itself fits in 32 bits
// unsigned.
constexpr __int128 kCountMax = std::numeric_limits<uint32_t>::max();

// A service count: a whole number no larger than the unsigned 32-bit range. Negative
// numbers are kept so the engines can refuse them with their own message.
json::Status read_count(json::Input in, int64_t& out) {
  auto v = json::detail::read_integer(in, std::numeric_limits<int64_t>::min(), kCountMax, "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  // The narrowing cannot lose anything: the accepted range runs from the lowest int64_t to
  // 4,294,967,295, which lies wholly inside int64_t.
  out = static_cast<int64_t>(*v);
  return {};
}

// Null succeeds without writing to out, so a freshly built record keeps its initial zero. A number
// goes through the same range check as the other counts.
json::Status count_or_null(json::Input in, int64_t& out) {
  if (in->is_null()) return {};
  return read_count(in, out);
}

// The money counterpart of count_or_null: null leaves the amount as it was, and anything else must
// read as Money.
json::Status cents_or_null(json::Input in, Money& out) {
  if (in->is_null()) return {};
  return json::read(in, out);
}

}  // namespace

constexpr auto employee_input_fields = [](auto& x, auto& f) {
  f.required("birthDate", x.birth_date);
  f.required("hireDate", x.hire_date);
  f.required("separationDate", x.separation_date);
  f.required("category", x.category);
  f.defaulted_nullable("isPostalEmployee", x.is_postal_employee);
};

json::Status from_json(json::Input in, EmployeeInput& out) {
  return json::read_fields(in, out, "EmployeeInput", employee_input_fields, Form::object_or_array);
}

// Serves both reading and writing, so x may be a const record. A key renamed here changes the
// accepted input and the output together.
constexpr auto pay_record_fields = [](auto& x, auto& f) {
  f.required("from", x.from);
  f.required("to", x.to);
  f.required("annualBasicPay", x.annual_basic_pay);
};

json::Status from_json(json::Input in, PayRecord& out) {
  return json::read_fields(in, out, "PayRecord", pay_record_fields, Form::object_or_array);
}

constexpr auto break_in_service_arg_fields = [](auto& x, auto& f) {
  f.required("start", x.start);
  f.required("end", x.end);
};

json::Status from_json(json::Input in, BreakInServiceArg& out) {
  return json::read_fields(in, out, "BreakInServiceArg", break_in_service_arg_fields, Form::object_or_array);
}

// Absent or null military and other credit counts are none of them.
constexpr auto service_credit_input_fields = [](auto& x, auto& f) {
  // The custom reader is what caps a count at the 32-bit range. With the member's own type,
  // int64_t, larger figures would get through to engines that later narrow them to uint32_t.
  f.required("creditableCivilianMonths", x.creditable_civilian_months, read_count);
  f.required("unusedSickLeaveHours", x.unused_sick_leave_hours, read_count);
  f.defaulted_nullable("depositedMilitaryMonths", x.deposited_military_months, read_count);
  f.defaulted_nullable("undepositedMilitaryMonths", x.undeposited_military_months, read_count);
  f.defaulted_nullable("depositedNonDeductionMonths", x.deposited_non_deduction_months, read_count);
  f.defaulted_nullable("undepositedNonDeductionMonths", x.undeposited_non_deduction_months, read_count);
  f.defaulted_nullable("redepositedRefundedMonths", x.redeposited_refunded_months, read_count);
  // Later additions: an array form may end before them.
  f.defaulted("undepositedPre1982NonDeductionMonths", x.undeposited_pre1982_non_deduction_months, count_or_null);
  f.defaulted("nonDeductionDepositDue", x.non_deduction_deposit_due, cents_or_null);
};

json::Status from_json(json::Input in, ServiceCreditInput& out) {
  return json::read_fields(in, out, "ServiceCreditInput", service_credit_input_fields, Form::object_or_array);
}

constexpr auto social_security_input_fields = [](auto& x, auto& f) {
  // The two benefit figures are held as optionals, so a benefit that was not given stays distinct
  // from a benefit of zero.
  f.optional("monthlySsBenefitWithOffsetService", x.monthly_ss_benefit_with_offset_service);
  f.optional("monthlySsBenefitWithoutOffsetService", x.monthly_ss_benefit_without_offset_service);
  f.required("isSsEligible", x.is_ss_eligible);
  f.defaulted("offsetServiceMonths", x.offset_service_months);
};

json::Status from_json(json::Input in, SocialSecurityInput& out) {
  return json::read_fields(in, out, "SocialSecurityInput", social_security_input_fields, Form::object_or_array);
}

constexpr auto survivor_election_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.optional("partialBase", x.partial_base);
  f.optional("beneficiaryBirthDate", x.beneficiary_birth_date);
};

json::Status from_json(json::Input in, SurvivorElection& out) {
  return json::read_fields(in, out, "SurvivorElection", survivor_election_fields, Form::object_or_array);
}

// Nested records are read through their own from_json overloads. An absent survivorElection or
// socialSecurity stays an empty optional instead of becoming a record of defaults.
constexpr auto retirement_input_fields = [](auto& x, auto& f) {
  f.required("employee", x.employee);
  f.required("payHistory", x.pay_history);
  f.required("serviceCredit", x.service_credit);
  f.optional("survivorElection", x.survivor_election);
  f.optional("socialSecurity", x.social_security);
  // Uses the tolerant reader so that stored inputs spelling the type "mra_plus_10" still load; the
  // plain enum table lacks that spelling.
  f.optional("retirementType", x.retirement_type, read_separation_type);
  f.required("asOfDate", x.as_of_date);
  f.defaulted("annuityStartDate", x.annuity_start_date);
};

json::Status from_json(json::Input in, RetirementInput& out) {
  return json::read_fields(in, out, "RetirementInput", retirement_input_fields, Form::object_or_array);
}

// Writes through the table that from_json reads with, so a written record has the keys the reader
// requires.
json::Value to_json(const PayRecord& p) {
  return json::write_fields(p, pay_record_fields);
}

}  // namespace tobrink::services::calculations::retirement_systems
