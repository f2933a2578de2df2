// The retirement form's stored choices (table retirement_inputs, one row per user):
// special category, retirement type, service counts, the military and civilian deposits
// and the system override, as the retirement page saves them. This is the one reader of the
// row; the commands, the twin, the dashboard, the assistant and the calendar read the
// user's retirement facts through it (see federal_facts).
//
// Runs on the caller's connection (the caller holds dbHandle).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::retirement_inputs {

struct RetirementInputs {
  std::optional<std::string> category;
  std::optional<std::string> retirement_type;
  bool foreign_service = false;
  std::optional<int64_t> creditable_months;
  std::optional<int64_t> sick_leave_hours;
  std::optional<int64_t> military_months;
  bool military_deposited = false;
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
  std::optional<std::string> survivor_election;
  std::optional<std::string> system_override;
  // Civilian service without retirement deductions (temporary or intermittent work),
  // before and from 1982-10-01, whether its deposit is paid, and the deposit owed with
  // its interest in whole dollars, as OPM's statement gives it.
  std::optional<int64_t> non_deduction_months_before_1982;
  std::optional<int64_t> non_deduction_months_from_1982;
  bool non_deduction_deposit_paid = false;
  std::optional<int64_t> non_deduction_deposit_owed;

  friend bool operator==(const RetirementInputs&, const RetirementInputs&) = default;
};

// The wire record of retirement_inputs_get / _save (lowerCamelCase keys, also as an array).
json::Status from_json(json::Input in, RetirementInputs& out);
json::Value to_json(const RetirementInputs& v);

// None when the user has saved no row.
core::Result<std::optional<RetirementInputs>> read_retirement_inputs(db::Connection& conn, int64_t user_id);

// Replaces the whole row (absent values clear their columns); values are not checked here.
core::Result<void> write_retirement_inputs(db::Connection& conn, int64_t user_id, const RetirementInputs& inputs);

}  // namespace tobrink::services::retirement_inputs
