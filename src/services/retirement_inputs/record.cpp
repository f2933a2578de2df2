/*
 * Carries one RetirementInputs between its table row, the struct and its JSON record. A read runs
 * kReadSql and hands the row to map_row, a write binds the struct's members to kWriteSql, and both
 * JSON directions go through the one field list, inputs_fields. Column order is what ties the SQL
 * texts to map_row and to the parameter list, so a new column has to take the matching place in
 * all of them and be added to inputs_fields as well.
 */
#include "services/retirement_inputs/record.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::retirement_inputs {

namespace {

// map_row reads by position: category is index 0 and non_deduction_deposit_owed index 14. A column
// inserted in the middle shifts the index of all that follow it.
constexpr const char* kReadSql =
    "SELECT category, retirement_type, foreign_service, creditable_months, sick_leave_hours, military_months, "
    "military_deposited, covered_service_months, atc_frontline_months, survivor_election, system_override, "
    "non_deduction_months_before_1982, non_deduction_months_from_1982, non_deduction_deposit_paid, "
    "non_deduction_deposit_owed FROM retirement_inputs WHERE user_id = ?1";
// ?1 is the user, so the column read at index n is bound here as ?(n + 2): category 0 as ?2,
// non_deduction_deposit_owed 14 as ?16. The upsert relies on user_id being unique. A column
// missing from the SET list would be stored by a user's first save and then keep that value
// through later ones.
constexpr const char* kWriteSql =
    "INSERT INTO retirement_inputs (user_id, category, retirement_type, foreign_service, creditable_months, "
    "sick_leave_hours, military_months, military_deposited, covered_service_months, atc_frontline_months, "
    "survivor_election, system_override, non_deduction_months_before_1982, non_deduction_months_from_1982, "
    "non_deduction_deposit_paid, non_deduction_deposit_owed, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, datetime('now')) ON CONFLICT(user_id) DO UPDATE SET category = excluded.category, retirement_type = "
    "excluded.retirement_type, foreign_service = excluded.foreign_service, creditable_months = "
    "excluded.creditable_months, sick_leave_hours = excluded.sick_leave_hours, military_months = "
    "excluded.military_months, military_deposited = excluded.military_deposited, covered_service_months = "
    "excluded.covered_service_months, atc_frontline_months = excluded.atc_frontline_months, survivor_election = "
    "excluded.survivor_election, system_override = excluded.system_override, "
    "non_deduction_months_before_1982 = excluded.non_deduction_months_before_1982, non_deduction_months_from_1982 = "
    "excluded.non_deduction_months_from_1982, non_deduction_deposit_paid = excluded.non_deduction_deposit_paid, "
    "non_deduction_deposit_owed = excluded.non_deduction_deposit_owed, updated_at = datetime('now')";

// The three helpers each read one column into one member and return the column's error, if there
// is one, so that the table of steps below can pair indexes with members.
db::SqlResult<RetirementInputs> map_row(const db::Row& r) {
  RetirementInputs d;
  auto text = [&](int i, std::optional<std::string>& out) -> db::SqlResult<void> {
    auto v = r.get_opt_text(i);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  auto count = [&](int i, std::optional<int64_t>& out) -> db::SqlResult<void> {
    auto v = r.get_opt_i64(i);
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
  };
  // The flags are plain bools, so they are read as required integers; a value other than 0 is
  // true.
  auto flag = [&](int i, bool& out) -> db::SqlResult<void> {
    auto v = r.get_i64(i);
    if (!v) return std::unexpected(v.error());
    out = *v != 0;
    return {};
  };
  // Building the array runs all fifteen reads, left to right, before a result is looked at. The
  // loop after it returns the first error in column order, and the partly filled struct is
  // dropped.
  db::SqlResult<void> steps[] = {text(0, d.category),  text(1, d.retirement_type), flag(2, d.foreign_service),
                                 count(3, d.creditable_months), count(4, d.sick_leave_hours),
                                 count(5, d.military_months),   flag(6, d.military_deposited),
                                 count(7, d.covered_service_months), count(8, d.atc_frontline_months),
                                 text(9, d.survivor_election), text(10, d.system_override),
                                 count(11, d.non_deduction_months_before_1982),
                                 count(12, d.non_deduction_months_from_1982), flag(13, d.non_deduction_deposit_paid),
                                 count(14, d.non_deduction_deposit_owed)};
  for (auto& s : steps)
    if (!s) return std::unexpected(s.error());
  return d;
}

}  // namespace

// One list serves both directions: v is the struct being filled when reading and the const one
// when writing, so the keys cannot drift apart. The array form has no keys and goes by position,
// so the order is part of the format and a new field belongs at the end.
constexpr auto inputs_fields = [](auto& v, auto& f) {
  f.optional("category", v.category);
  f.optional("retirementType", v.retirement_type);
  f.required("foreignService", v.foreign_service);
  f.optional("creditableMonths", v.creditable_months);
  f.optional("sickLeaveHours", v.sick_leave_hours);
  f.optional("militaryMonths", v.military_months);
  f.required("militaryDeposited", v.military_deposited);
  f.optional("coveredServiceMonths", v.covered_service_months);
  f.optional("atcFrontlineMonths", v.atc_frontline_months);
  f.optional("survivorElection", v.survivor_election);
  f.optional("systemOverride", v.system_override);
  // Later additions: an array form may end before them.
  f.defaulted("nonDeductionMonthsBefore1982", v.non_deduction_months_before_1982);
  f.defaulted("nonDeductionMonthsFrom1982", v.non_deduction_months_from_1982);
  f.defaulted("nonDeductionDepositPaid", v.non_deduction_deposit_paid);
  f.defaulted("nonDeductionDepositOwed", v.non_deduction_deposit_owed);
};

json::Status from_json(json::Input in, RetirementInputs& out) {
  return json::read_fields(in, out, "RetirementInputsDto", inputs_fields, json::ObjectReader::Form::object_or_array);
}
json::Value to_json(const RetirementInputs& v) { return json::write_fields(v, inputs_fields); }

core::Result<std::optional<RetirementInputs>> read_retirement_inputs(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kReadSql, {user_id}, map_row);
}

// The parameters follow the numbering of kWriteSql, not names. Neighbours often share a type, so a
// swapped pair would compile and store each value in the other's column.
core::Result<void> write_retirement_inputs(db::Connection& conn, int64_t user_id, const RetirementInputs& d) {
  auto w = conn.execute(kWriteSql, {user_id, d.category, d.retirement_type, d.foreign_service, d.creditable_months,
                                    d.sick_leave_hours, d.military_months, d.military_deposited,
                                    d.covered_service_months, d.atc_frontline_months, d.survivor_election,
                                    d.system_override, d.non_deduction_months_before_1982,
                                    d.non_deduction_months_from_1982, d.non_deduction_deposit_paid,
                                    d.non_deduction_deposit_owed});
  if (!w) return std::unexpected(w.error());
  return {};
}

}  // namespace tobrink::services::retirement_inputs
