// The user's stored PSLF inputs (table pslf_info, one row per user) and the student
// loans a bank link reported (account_liabilities of type 'student' joined to their
// accounts), read for prefilling them. Runs on the caller's connection (the caller
// holds dbHandle).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::pslf {

struct PslfInfo {
  std::optional<int64_t> qualifying_payments;
  std::optional<double> monthly_payment;
  std::optional<double> loan_balance;
  std::optional<std::string> servicer;
  std::optional<std::string> idr_plan;
  std::optional<std::string> employment_start;
  std::optional<int64_t> certifications;
  std::vector<int32_t> slrp_years;
  std::optional<std::string> notes;
  std::optional<std::string> fers_start_date;  // read only, never saved here
};
// The wire record of pslf_info_get / _save.
json::Status from_json(json::Input in, PslfInfo& out);
json::Value to_json(const PslfInfo& i);

// None when the user has saved no row; fers_start_date is left empty.
core::Result<std::optional<PslfInfo>> read_pslf_info(db::Connection& conn, int64_t user_id);
// Replaces the row's columns (fers_start_date is not one of them).
core::Result<void> write_pslf_info(db::Connection& conn, int64_t user_id, const PslfInfo& info);
// The stored count alone; none when there is no row or the column is NULL.
core::Result<std::optional<int64_t>> read_qualifying_payments(db::Connection& conn, int64_t user_id);

struct PslfPrefillLoan {
  std::optional<std::string> account_id;
  std::optional<std::string> account_name;
  std::optional<std::string> loan_name;
  std::optional<double> loan_balance_dollars;
  std::optional<double> minimum_payment_dollars;
  std::optional<int64_t> qualifying_payments;
  std::optional<int64_t> pslf_payments_remaining;
  std::optional<std::string> last_synced_at;
};
json::Value to_json(const PslfPrefillLoan& l);

// The user's student loans by account name, then id; details that do not read leave
// their fields empty.
core::Result<std::vector<PslfPrefillLoan>> list_student_loans(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::pslf
