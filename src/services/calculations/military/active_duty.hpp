// Retired pay of active-duty members under the four systems: Final Pay (2.5 % a year of
// the final month's basic pay), High-36 (the same of the 36 best months), REDUX (High-36
// with one point off per year under 30, recomputed at 62, CPI − 1) and BRS (2.0 % a year
// of High-36, plus the agency's TSP contributions and the continuation pay). Service
// beyond 30 years keeps adding its yearly percentage for retirements after 2006
// (10 U.S.C. § 1409(b)(3)(B)); REDUX keeps its own formula. Negative years of service
// are refused. Pure functions over the read-only pay table; safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "services/calculations/military/records.hpp"

namespace tobrink::services::calculations::military {

struct FinalPayInput {
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  double years_of_service = 0;
  std::optional<Money> final_month_basic_pay;
};
json::Status from_json(json::Input in, FinalPayInput& out);

struct High36Input {
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  double years_of_service = 0;
  std::vector<BasicPayMonth> high36_months;
};
json::Status from_json(json::Input in, High36Input& out);

struct ReduxInput {
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  double years_of_service = 0;
  std::vector<BasicPayMonth> high36_months;
  std::optional<double> age_at_retirement;  // 62 or older: no REDUX reduction
};
json::Status from_json(json::Input in, ReduxInput& out);

struct BrsInput {
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  double years_of_service = 0;
  std::vector<BasicPayMonth> high36_months;
  ServiceComponent component = ServiceComponent::active;
  std::optional<double> brs_tsp_employee_percent;  // 5 means 5 %
  std::optional<Money> current_monthly_basic_pay;
  // The day the continuation-pay offer is judged on ("YYYY-MM-DD", key `asOfDate`).
  std::optional<std::string> as_of_date;
};
json::Status from_json(json::Input in, BrsInput& out);

// The continuation-pay offer, made to a member who has completed at least 8 and not more
// than 12 years of service (37 U.S.C. § 356). With `as_of_date` and a DIEMS that read as
// dates the service is counted from the DIEMS to that day; otherwise the years of service
// stand for the service so far.
ContinuationPayOffer continuation_pay_offer(const BrsInput& input);
// The warning on that offer: when it may come, or that it has passed. None at exactly 12
// years of service when the service is not counted from dates.
std::optional<MilitaryWarning> continuation_pay_warning(const ContinuationPayOffer& offer, double years_of_service);

// The High-36 pay base with its one breakdown row and at most one warning.
struct High36Average {
  Money average = 0;
  std::vector<MilitaryCalcStep> steps;
  std::vector<MilitaryWarning> warnings;
};
// 36 or more records: their best 36 months; fewer: the table approximation (records unused).
MilitaryOutcome<High36Average> high_36_average(MilitaryGrade grade, double years,
                                               const std::vector<BasicPayMonth>& records);

MilitaryOutcome<MilitaryRetirementResult> compute_final_pay(const FinalPayInput& input);
MilitaryOutcome<MilitaryRetirementResult> compute_high_36(const High36Input& input);
MilitaryOutcome<ReduxRetirementResult> compute_redux(const ReduxInput& input);
MilitaryOutcome<BrsRetirementResult> compute_brs(const BrsInput& input);

}  // namespace tobrink::services::calculations::military
