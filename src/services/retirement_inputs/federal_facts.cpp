#include "services/retirement_inputs/federal_facts.hpp"

#include <cmath>

#include "core/json/read.hpp"
#include "services/retirement_inputs/record.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::retirement_inputs {

db::SqlResult<FederalFacts> load_federal_facts(db::Connection& conn, int64_t user_id) {
  FederalFacts f;
  auto profile = tsp_profile::read_tsp_profile_row(conn, user_id);
  if (profile && *profile) {
    const auto& p = **profile;
    if (std::isfinite(p.emp_pct)) f.tsp_contribution_pct = p.emp_pct;
    f.retirement_system = std::string(json::enum_text(calculations::tsp::kTspSystemTexts, p.system));
  }

  auto row = read_retirement_inputs(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return f;
  const RetirementInputs& r = **row;
  if (r.sick_leave_hours) f.sick_leave_hours = static_cast<double>(*r.sick_leave_hours);
  if (r.military_months) {
    f.msb_completed = r.military_deposited;
    f.military_service_years = r.military_deposited ? static_cast<double>(*r.military_months) / 12.0 : 0.0;
  }
  if (r.category) f.fers_category = r.category;
  if (r.system_override) f.retirement_system = r.system_override;
  f.covered_service_months = r.covered_service_months;
  f.atc_frontline_months = r.atc_frontline_months;
  return f;
}

}  // namespace tobrink::services::retirement_inputs
