// The earliest day a person can retire: the engine of their own system is asked whether
// a retirement on a given day would be eligible, with the service counted up to that
// day, so the rules stay in the engines (CSRS 55/30, 60/20, 62/5; FERS MRA+10;
// special provisions 50/20 or 25 years; FSPS …). Eligibility only grows with age and
// service, so a search over days finds the first eligible one.
//
// Pure; safe on any thread.
#pragma once
#include <optional>
#include <string>

#include "services/calculations/retirement_systems/dispatch.hpp"

namespace tobrink::services::calculations::retirement_systems {

// The first day ("YYYY-MM-DD") on which a separation of the input's retirement type is
// eligible, searched from the hire date to the 100th birthday. The input's service
// counts (civilian and covered months) are those at its separation date; on another day
// they are moved by the difference of the whole months from the hire date to each day. None when the dates do not
// read or no day in the range is eligible (the FSRDS notes never are). The minimum age
// of the rule met must be reached on the day, so a deferred path counts from that age.
std::optional<std::string> earliest_eligible_date(const RetirementInput& input, const ResolvedSystem& resolved,
                                                  const EngineExtras& extras);

// The same day with the rule of age and service the engine found met on it.
struct EarliestEligibility {
  std::string date;
  std::optional<UsedCombination> rule;
};
std::optional<EarliestEligibility> earliest_eligibility(const RetirementInput& input, const ResolvedSystem& resolved,
                                                        const EngineExtras& extras);

}  // namespace tobrink::services::calculations::retirement_systems
