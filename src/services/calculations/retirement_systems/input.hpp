// RetirementInput: the one record every civilian annuity engine takes, with its
// members, as the user interface sends it inside the compute commands' arguments and
// as the retirement twin builds it. Reading is strict (core/json): keys matched
// exactly, unknown keys ignored, a repeated key or a missing required key refused,
// optional keys absent or null for "not given", and each record also accepted as a
// JSON array of its values in key order. Dates are carried as texts; each engine reads
// them itself.
//
// Service counts are held signed: a negative count reaches the engines, which refuse
// it as invalid input rather than wrapping it into a huge unsigned figure.
//
// Plain value types; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"
#include "services/money/money.hpp"

namespace tobrink::services::calculations::retirement_systems {

using money::Money;

struct EmployeeInput {
  std::string birth_date;
  std::string hire_date;
  std::string separation_date;
  SpecialCategory category = SpecialCategory::regular;
  bool is_postal_employee = false;
};

// One span [from, to) at one annual rate of basic pay.
struct PayRecord {
  std::string from;
  std::string to;
  Money annual_basic_pay = 0;
  friend bool operator==(const PayRecord&, const PayRecord&) = default;
};

// The first and last day of one break in federal service (resolver only).
struct BreakInServiceArg {
  std::string start;
  std::string end;
};

// Counts read as whole numbers up to 4,294,967,295; negatives are let through to the
// engines' check (compute_service_totals).
struct ServiceCreditInput {
  int64_t creditable_civilian_months = 0;
  int64_t unused_sick_leave_hours = 0;
  int64_t deposited_military_months = 0;
  int64_t undeposited_military_months = 0;
  int64_t deposited_non_deduction_months = 0;
  int64_t undeposited_non_deduction_months = 0;
  int64_t redeposited_refunded_months = 0;
  // Non-deduction service before 1982-10-01 with the deposit not paid, and the deposit
  // owed with its interest: CSRS counts the service and reduces the annuity instead.
  int64_t undeposited_pre1982_non_deduction_months = 0;
  Money non_deduction_deposit_due = 0;
};

struct SocialSecurityInput {
  std::optional<Money> monthly_ss_benefit_with_offset_service;
  std::optional<Money> monthly_ss_benefit_without_offset_service;
  bool is_ss_eligible = false;
  // Months of offset service: after 1983 under both CSRS and Social Security (key
  // `offsetServiceMonths`, optional, after the others in the array form).
  std::optional<int64_t> offset_service_months;
};

enum class SurvivorElectionType { none, partial, full, insurable_interest };
inline constexpr json::EnumText<SurvivorElectionType> kSurvivorElectionTypeTexts[] = {
    {SurvivorElectionType::none, "none"},
    {SurvivorElectionType::partial, "partial"},
    {SurvivorElectionType::full, "full"},
    {SurvivorElectionType::insurable_interest, "insurable_interest"},
};
constexpr std::span<const json::EnumText<SurvivorElectionType>> json_enum_texts(SurvivorElectionType) {
  return kSurvivorElectionTypeTexts;
}

struct SurvivorElection {
  SurvivorElectionType id = SurvivorElectionType::none;
  std::optional<Money> partial_base;                  // CSRS partial elections
  std::optional<std::string> beneficiary_birth_date;  // insurable-interest elections
};

struct RetirementInput {
  EmployeeInput employee;
  std::vector<PayRecord> pay_history;
  ServiceCreditInput service_credit;
  std::optional<SurvivorElection> survivor_election;
  std::optional<SocialSecurityInput> social_security;
  std::optional<SeparationType> retirement_type;  // each engine states its default
  std::string as_of_date;
  // When a postponed MRA+10 annuity begins (key `annuityStartDate`, optional, after
  // the others in the array form). Without it the FERS engine assumes the earliest
  // unreduced start and says so.
  std::optional<std::string> annuity_start_date;
};

json::Status from_json(json::Input in, EmployeeInput& out);
json::Status from_json(json::Input in, PayRecord& out);
json::Status from_json(json::Input in, BreakInServiceArg& out);
json::Status from_json(json::Input in, ServiceCreditInput& out);
json::Status from_json(json::Input in, SocialSecurityInput& out);
json::Status from_json(json::Input in, SurvivorElection& out);
json::Status from_json(json::Input in, RetirementInput& out);

// {"from","to","annualBasicPay"}
json::Value to_json(const PayRecord& record);

}  // namespace tobrink::services::calculations::retirement_systems
