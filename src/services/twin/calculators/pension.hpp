// The twin's pension component: the FERS basic annuity of an immediate voluntary
// retirement at the planned age, valued in today's dollars as one payment a year from
// the first year of retirement through life expectancy, each year's payment worth what
// the law's raises leave of it after prices (kInflationAnnual). A special-provision category
// (law enforcement, firefighter, air traffic controller, …) is valued with the
// special-provision rule (1.7 % for the first 20 covered years, 1 % after); an engine
// that finds the person not yet eligible makes the component unavailable, as any
// engine error does. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/calculations/retirement_systems/annuity_cola.hpp"
#include "services/calculations/retirement_systems/dispatch.hpp"
#include "services/calculations/retirement_systems/system_resolver.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

#include "services/twin/component.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kPensionMethodology = "pension_fers@1.1";
// The trace step carrying the net annual annuity; drift detection finds it by the
// first ten characters ("Net annual").
inline constexpr std::string_view kPensionNetAnnualStep = "Net annual FERS annuity at retirement.";

// The annuity at the planned retirement date from the twin's inputs, as the pension
// component and the dashboard's FERS card both value it.
struct FersAnnuityProjection {
  calculations::retirement_systems::AnnuityResult annuity;
  std::string retirement_date;  // "YYYY-MM-DD"
  int64_t civilian_months = 0;  // FERS start date through the retirement date
  // What the engine was asked, for other questions of the same person (the earliest day).
  calculations::retirement_systems::RetirementInput input;
  calculations::retirement_systems::ResolvedSystem resolved;
  calculations::retirement_systems::EngineExtras extras;
};
// The user's retirement system as the retirement page resolves it: the system chosen
// there, the Foreign Service box, else the hire date (the FERS start date). Errors: the
// missing start date, an unknown category or system.
std::expected<calculations::retirement_systems::ResolvedSystem, std::vector<std::string>> resolve_user_system(
    const TwinUserInputs& user);
// True when the engine valued the annuity from less than three years of pay.
bool valued_from_short_pay_history(const calculations::retirement_systems::AnnuityResult& annuity);
// The engine's result at the planned retirement date, eligible or not, for the
// user's own retirement system. Errors: the missing or refused inputs.
std::expected<FersAnnuityProjection, std::vector<std::string>> project_annuity_at_planned_date(const TwinInputs& inputs);
// As above, refusing an annuity the person could not draw at that date or one valued
// from less than three years of pay. Errors: as the component's missingInputs.
std::expected<FersAnnuityProjection, std::vector<std::string>> project_fers_annuity(const TwinInputs& inputs);

// The missingInputs entry of an engine's refusal, worded as stored snapshots hold it:
// "fers_engine_error:" then "validation error: …", "insufficient history: …",
// "missing rule data: …" or "ineligible: …".
std::string engine_error_entry(const core::Status& error);

ComponentResult compute_pension_component(const TwinInputs& inputs);

// The raise after retirement by system and category, the forecast's rule too.
using calculations::retirement_systems::capped_cola;
using calculations::retirement_systems::pension_cola;
using calculations::retirement_systems::PensionCola;
// Year y = 1..years (at age planned_age + y − 1) pays annual_cents in today's dollars the
// first year; each later year keeps (1 + raise) ÷ (1 + price_rise) of the year before,
// where under capped_from_62 a year after one spent under 62 has no raise. Discounted as
// present_value_of_annual_stream does; rounded half away from zero, saturating.
int64_t present_value_of_pension(int64_t annual_cents, int64_t planned_age, int64_t years, double years_until_start,
                                 double rate, PensionCola cola, double price_rise);

}  // namespace tobrink::services::twin
