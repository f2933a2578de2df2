#include "services/retirement_inputs/federal_facts.hpp"

#include <cmath>

#include "core/json/read.hpp"
#include "core/json/text.hpp"
#include "services/calculations/retirement_systems/system_resolver.hpp"
#include "services/retirement_inputs/record.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::retirement_inputs {

namespace {

// Which of the profile's fields the user has saved: the profile's reader fills the
// others with defaults, which are no one's entry.
struct SavedKeys {
  bool emp_pct = false;
  bool system = false;
};
SavedKeys saved_profile_keys(db::Connection& conn, int64_t user_id) {
  SavedKeys k;
  auto extras = tsp_profile::read_profile_extras_json(conn, user_id);
  if (!extras || !*extras) return k;
  auto doc = json::parse(**extras);
  if (!doc || !doc->is_object()) return k;
  k.emp_pct = doc->find("empPct") != nullptr;
  k.system = doc->find("system") != nullptr;
  return k;
}

}  // namespace

double tsp_contribution_pct(std::optional<double> saved_profile_pct, std::optional<double> settings_column_pct) {
  if (saved_profile_pct && std::isfinite(*saved_profile_pct)) return *saved_profile_pct;
  if (settings_column_pct) return *settings_column_pct;
  return tsp_profile::kDefaultTspContributionPct;
}

core::Result<FederalFacts> load_federal_facts(db::Connection& conn, int64_t user_id) {
  FederalFacts f;
  auto profile = tsp_profile::read_tsp_profile_row(conn, user_id);
  if (profile && *profile) {
    const auto& p = **profile;
    const SavedKeys saved = saved_profile_keys(conn, user_id);
    if (saved.emp_pct && std::isfinite(p.emp_pct)) f.tsp_contribution_pct = p.emp_pct;
    if (saved.system) f.retirement_system = std::string(json::enum_text(calculations::tsp::kTspSystemTexts, p.system));
  }

  {
    auto column = settings::read_tsp_contribution(conn, user_id);
    if (!column) return std::unexpected(column.error());
    f.tsp_contribution_pct = tsp_contribution_pct(f.tsp_contribution_pct, *column);
  }

  auto row = read_retirement_inputs(conn, user_id);
  if (!row) return std::unexpected(row.error());
  // The profile's "FERS" only says civilian rather than military: without a choice on the
  // retirement page the system is the one that page resolves from the hire date and
  // the Foreign Service box (CSRS for a 1982 hire, FSPS for a diplomat).
  const bool foreign = *row && (*row)->foreign_service;
  if ((!*row || !(*row)->system_override) && f.retirement_system.value_or("FERS") == "FERS") {
    auto hire = settings::read_fers_start_date(conn, user_id);
    if (!hire) return std::unexpected(hire.error());
    if (*hire && !(*hire)->empty()) {
      namespace rs = calculations::retirement_systems;
      rs::ResolverInput resolver;
      resolver.hire_date = **hire;
      resolver.foreign_service = foreign;
      f.retirement_system = std::string(json::enum_text(rs::kRetirementSystemTexts, rs::resolve_retirement_system(resolver).system));
    }
  }
  if (!*row) return f;
  const RetirementInputs& r = **row;
  if (r.sick_leave_hours) f.sick_leave_hours = static_cast<double>(*r.sick_leave_hours);
  if (r.military_months) {
    f.msb_completed = r.military_deposited;
    f.military_months = r.military_months;
    f.military_service_years = r.military_deposited ? static_cast<double>(*r.military_months) / 12.0 : 0.0;
  }
  if (r.category) f.fers_category = r.category;
  if (r.system_override) f.retirement_system = r.system_override;
  f.covered_service_months = r.covered_service_months;
  f.atc_frontline_months = r.atc_frontline_months;
  if (r.survivor_election && *r.survivor_election != "none") f.survivor_election = r.survivor_election;
  f.system_override = r.system_override;
  f.foreign_service = r.foreign_service;
  f.non_deduction_months_before_1982 = r.non_deduction_months_before_1982;
  f.non_deduction_months_from_1982 = r.non_deduction_months_from_1982;
  f.non_deduction_deposit_paid = r.non_deduction_deposit_paid;
  f.non_deduction_deposit_owed = r.non_deduction_deposit_owed;
  f.creditable_months = r.creditable_months;
  return f;
}

}  // namespace tobrink::services::retirement_inputs
