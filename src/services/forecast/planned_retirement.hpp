// The forecast after the planned separation: a federal salary is paid through the
// separation date and the annuity the retirement engine computes for that date (net of
// the survivor reduction, before tax) accrues from the month after, each month's amount
// paid on the first of the month after it, with the annuity supplement of a FERS or
// Foreign Service retiree under 62 beside it until the month of the 62nd birthday. The
// separation date is the household's planned retirement date, as the twin and the
// calendar read it. Both are in the separation year's dollars, as the salary before
// them is in each year's: the engine is given the pay the forecast carries to the
// separation, and the annuity takes its law's raise each January after it; the
// supplement is paid flat.
//
// The readers run on the caller's connection while the caller holds dbHandle; the
// rest is pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/connection.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"
#include "services/forecast/income.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/tsp_profile/salary_history.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::forecast {

inline constexpr const char* kPlannedAnnuityOrigin = "planned_annuity";
inline constexpr const char* kPlannedAnnuityId = "planned-annuity";
inline constexpr const char* kPlannedAnnuityName = "Federal annuity (before tax)";
inline constexpr const char* kPlannedSupplementOrigin = "planned_supplement";
inline constexpr const char* kPlannedSupplementId = "planned-supplement";
inline constexpr const char* kPlannedSupplementName = "Annuity supplement (before tax)";

// The supplement as the retirement page figures it, and the days it is paid: it accrues
// from the month after the separation (an early-out retiree's from the month after the
// minimum retirement age) through the month of the 62nd birthday, each month's amount
// paid on the first of the month after it.
struct PlannedSupplement {
  int64_t monthly_cents = 0;
  std::string first_paid;    // "YYYY-MM-01"
  std::string paid_through;  // "YYYY-MM-01", the last payment
  friend bool operator==(const PlannedSupplement&, const PlannedSupplement&) = default;
};

// The household's planned retirement date ("YYYY-MM-DD"); none without one.
std::optional<std::string> planned_separation_date(const retirement_inputs::HouseholdFacts& facts);


// The pay the forecast projects `salary` to earn from `today` through `separation`
// ("YYYY-MM-DD"), as the salary history the retirement engine reads: each open row is
// cut at every paycheck whose amount changes (a January raise, a step increase), its
// annual salary scaled as the paycheck is from the first one paid in the window; the
// other rows are kept. Also the January raises the walk made.
struct ProjectedPay {
  std::vector<tsp_profile::SalaryHistoryEntry> history;
  int64_t january_raises = 0;
};
ProjectedPay project_pay(const std::vector<tsp_profile::SalaryHistoryEntry>& history, const IncomeRecurrence& salary,
                         std::string_view today, std::string_view separation, double cola_percent);

// The yearly raise of an annuity of `system` for a member born on `birth_date`: the
// whole rise under CSRS and the Foreign Service's older system; the FERS rule under FERS,
// from the 62nd birthday but for a retirement under the special provisions; the FERS rule
// at any age under the Foreign Service Pension System.
AnnuityCola annuity_cola_for(calculations::retirement_systems::RetirementSystem system, bool special_provisions,
                             std::string_view birth_date);

// What the member draws from the planned date, in that year's dollars, from one
// reading of the household: the monthly annuity, net of the survivor reduction (none
// when the engine cannot value it or the member could not draw it at that date), with
// the law's yearly raise after it, and the supplement (none when not due: CSRS, 62 or
// over, a deferred or MRA+10 retirement, no Social Security estimate). The engine
// values the annuity on the pay `salary` is projected to earn through the separation
// (its January raises of `cola_percent` and its step increase, as the forecast walks
// them), and the Social Security figures at 62 (today's dollars, as statements give
// them) are carried to the separation by the same January raises.
struct PlannedBenefits {
  std::optional<int64_t> monthly_annuity_cents;
  std::optional<PlannedSupplement> supplement;
  std::optional<AnnuityCola> annuity_cola;
};
PlannedBenefits planned_benefits(db::Connection& conn, int64_t user_id, core::TimePoint now,
                                 const retirement_inputs::HouseholdFacts& facts, const IncomeRecurrence& salary,
                                 double cola_percent);
// The same from the twin's inputs already read, as of `today` ("YYYY-MM-DD"); pure.
PlannedBenefits planned_benefits_of(twin::TwinInputs inputs, const retirement_inputs::HouseholdFacts& facts,
                                    const IncomeRecurrence& salary, std::string_view today, double cola_percent);

// Each federal salary stream stops at `separation`; with an annuity, one monthly stream
// of it is added, first paid on the first day of the month after the separation month
// and raised each January as `cola` says, and with it the supplement's stream, paid
// flat through its last day.
void apply_planned_separation(std::vector<IncomeRecurrence>& incomes, std::string_view separation,
                              std::optional<int64_t> monthly_annuity_cents, int64_t user_id,
                              const std::optional<PlannedSupplement>& supplement = std::nullopt,
                              const std::optional<AnnuityCola>& cola = std::nullopt);

// Both readers and the pure step together, as the income listing applies them, with
// the forecast settings' yearly raise.
void apply_planned_retirement(db::Connection& conn, int64_t user_id, std::vector<IncomeRecurrence>& incomes,
                              core::TimePoint now);

}  // namespace tobrink::services::forecast
