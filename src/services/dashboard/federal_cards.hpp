// The four federal cards of the briefing (TSP, FERS, PSLF, SLRP), each with its
// status; missing data gives "data-missing", never an error. Pure apart from
// load_pslf_row, which reads under its caller's dbHandle lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"

namespace tobrink::services::dashboard {

enum class SectionStatus { on_pace, attention, behind, data_missing };
inline constexpr json::EnumText<SectionStatus> kSectionStatusTexts[] = {{SectionStatus::on_pace, "on-pace"},
                                                                        {SectionStatus::attention, "attention"},
                                                                        {SectionStatus::behind, "behind"},
                                                                        {SectionStatus::data_missing, "data-missing"}};
constexpr std::span<const json::EnumText<SectionStatus>> json_enum_texts(SectionStatus) { return kSectionStatusTexts; }

struct TspSection {
  SectionStatus status = SectionStatus::data_missing;
  std::optional<int64_t> balance_cents;
  std::optional<double> contribution_pct;
  std::optional<int64_t> projection_at_62_cents;
  double match_full_at = 0.05;
};
// What the FERS card's annual figure is: the annuity at the planned retirement date as
// the retirement twin values it (salary history, sick leave, deposited military
// service, special category), or, without what that needs, a rough estimate at the
// minimum retirement age from today's salary.
enum class FersFigureBasis { planned_retirement, mra_estimate };
inline constexpr json::EnumText<FersFigureBasis> kFersFigureBasisTexts[] = {
    {FersFigureBasis::planned_retirement, "planned_retirement"}, {FersFigureBasis::mra_estimate, "mra_estimate"}};
constexpr std::span<const json::EnumText<FersFigureBasis>> json_enum_texts(FersFigureBasis) { return kFersFigureBasisTexts; }

struct FersSection {
  SectionStatus status = SectionStatus::data_missing;
  std::optional<int64_t> annual_projection_cents;
  std::optional<std::string> mra_date_iso;
  std::optional<int64_t> years_to_mra;
  // The hire (service start) date, so the card's career bar runs from hire to the
  // earliest retirement date rather than over an assumed career length.
  std::optional<std::string> service_start_iso;
  // The first day the user's own engine finds a retirement eligible, on everything the
  // user entered (bought-back military service, special category …), as the retirement
  // page's tile; absent when the twin's records do not let the engine say.
  std::optional<std::string> earliest_eligible_iso;
  std::optional<int64_t> years_to_earliest;
  FersFigureBasis basis = FersFigureBasis::mra_estimate;
  std::optional<std::string> annuity_start_iso;  // the date the annual figure is at
  // The user's own system and whether it pays an immediate annuity at the planned date,
  // when the twin's records let the engine say.
  std::optional<calculations::retirement_systems::RetirementSystem> system;
  std::optional<bool> eligible_at_retirement;
  std::optional<std::string> ineligible_reason;
  // What the twin still needs to value the pension of a user whose system the FERS
  // estimate does not fit (the twin's missing-input codes); empty otherwise.
  std::vector<std::string> missing_inputs;
};
struct PslfSection {
  SectionStatus status = SectionStatus::data_missing;
  std::optional<int64_t> qualifying_payments;
  std::optional<std::string> forgiveness_projected_iso;
};
struct SlrpSection {
  SectionStatus status = SectionStatus::data_missing;
  std::optional<int32_t> current_year;
  uint32_t max_years = 6;
  int64_t received_cents = 0;
  int64_t gap_year_count = 0;
};
json::Value to_json(const TspSection& s);
json::Value to_json(const FersSection& s);
json::Value to_json(const PslfSection& s);
json::Value to_json(const SlrpSection& s);

// What the FERS card reads of the settings row.
struct FersInputs {
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
  std::optional<double> annual_salary;  // dollars
  std::optional<double> sick_leave_hours;
  std::optional<double> military_service_years;
};

struct PslfRow {
  std::optional<int64_t> qualifying_payments;
  std::optional<double> monthly_payment;  // dollars
  std::optional<double> loan_balance;     // dollars
  std::optional<std::string> slrp_years;
};

// contribution_pct: the one reading of the rate (retirement_inputs::tsp_contribution_pct).
TspSection build_tsp_section(double balance_dollars, std::optional<double> contribution_pct);
FersSection build_fers_section(const FersInputs& in, core::TimePoint now);
// Replaces the estimate by the annuity at the planned retirement date, as the twin
// values it, when the user's records give what that needs.
void value_fers_at_planned_retirement(FersSection& section, db::Connection& conn, int64_t user_id, core::TimePoint now);
core::Result<PslfRow> load_pslf_row(db::Connection& conn, int64_t user_id);
PslfSection build_pslf_section(const PslfRow& row, core::TimePoint now);
SlrpSection build_slrp_section(const PslfRow& row);

}  // namespace tobrink::services::dashboard
