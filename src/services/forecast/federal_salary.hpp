// The pay data a federal salary stream is projected with. The user keeps their GS
// profile (grade, step, locality, the date the step began, else the FERS start date)
// in the setup wizard and on "Your info"; a stream's stored federal_metadata_json is
// only the fallback for a profile that is incomplete. From the profile come the next
// within-grade increase, what it adds to the paycheck (the paycheck grows in step with
// the pay-table salary) and the January raise, whose size is the forecast's
// yearly-raise setting.
//
// The pure function needs nothing; the other runs on the caller's connection while the
// caller holds dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/forecast/income.hpp"

namespace tobrink::services::forecast {

// The pay data of a paycheck of expected_net_cents as of `today` ("YYYY-MM-DD"); none
// when the profile lacks a pay-table grade, a step of 1..10 or a locality. Steps whose
// wait ended by `today` are taken as reached.
std::optional<FederalMetadata> federal_metadata_from_gs_profile(const calculations::federal_pay::GsProfile& profile,
                                                                std::optional<std::string_view> fers_start_date,
                                                                int64_t expected_net_cents, std::string_view today);

// Every federal salary stream gets the pay data of the user's GS profile; the others,
// and all streams when the profile is incomplete, keep what they store. A failed read
// of the profile counts as incomplete.
void apply_gs_profile(db::Connection& conn, int64_t user_id, std::vector<IncomeRecurrence>& incomes,
                      std::string_view today);

}  // namespace tobrink::services::forecast
