/*
 * Overlays the household hire date on the saved loan inputs and picks the start date to count
 * from.
 */
#include "services/pslf/employment.hpp"

#include "core/dates/ymd.hpp"
#include "services/retirement_inputs/household_facts.hpp"

namespace tobrink::services::pslf {

core::Result<PslfInfo> read_pslf_with_employment(db::Connection& conn, int64_t user_id, std::string_view today) {
  auto row = read_pslf_info(conn, user_id);
  if (!row) return std::unexpected(row.error());
  auto facts = retirement_inputs::read_household_facts(conn, user_id, today);
  if (!facts) return std::unexpected(facts.error());
  // With no saved row the inputs start empty, so the hire date can still be returned alone.
  PslfInfo info = row->value_or(PslfInfo{});
  // A missing or unparsable hire date leaves fers_start_date empty, which sends employment_start
  // to the typed date.
  if (facts->hire_date && core::dates::parse_ymd_calendar(*facts->hire_date)) info.fers_start_date = facts->hire_date;
  return info;
}

std::optional<std::string> employment_start(const PslfInfo& info) {
  if (info.fers_start_date) return info.fers_start_date;
  return info.employment_start;
}

}  // namespace tobrink::services::pslf
