// The user's own figures from which the assistant's system prompt is built, as the
// commands receive them (`userContext`), as the prompt printer reads them from a
// fixture, and as the analysis commands log them. Every member is optional; texts are
// kept verbatim (the prompt builder makes them safe to print). Plain values.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::ai {

enum class AiMode { brief, detailed, chat };
inline constexpr json::EnumText<AiMode> kAiModeTexts[] = {
    {AiMode::brief, "brief"}, {AiMode::detailed, "detailed"}, {AiMode::chat, "chat"}};
constexpr std::span<const json::EnumText<AiMode>> json_enum_texts(AiMode) { return kAiModeTexts; }
std::string_view ai_mode_text(AiMode mode);

struct TspAllocation {
  std::optional<double> g, f, c, s, i, l;
};

struct PslfContext {
  std::optional<std::string> servicer;
  std::optional<double> loan_balance;
  std::optional<double> monthly_payment;
  std::optional<std::string> idr_plan;
  std::optional<std::string> employment_start;
  std::optional<std::int64_t> qualifying_payments;
  std::optional<std::vector<std::int32_t>> slrp_years;
};

struct TspPacingContext {
  std::optional<double> projected_annual_contribution;
  std::optional<double> elective_deferral_limit;
  bool will_hit_limit_early = false;
  std::optional<std::int64_t> estimated_last_contribution_pay_period;
  std::uint32_t pay_periods_without_match = 0;
  std::optional<double> missed_match_dollars;
  std::optional<double> recommended_contribution_percent;
};

struct TspMatchGap {
  bool has_gap = false;
  double current_capture_percent = 0;
  std::optional<double> additional_match_dollars;
};

struct UserContext {
  std::optional<std::string> display_name;
  std::optional<double> annual_salary;
  std::optional<std::string> gs_grade;
  std::optional<double> gs_step;
  std::optional<std::string> locality_pay;
  std::optional<double> tsp_contribution;
  std::optional<double> tsp_traditional;
  std::optional<double> tsp_roth;
  std::optional<TspAllocation> tsp_allocation;
  std::optional<std::string> fers_start_date;
  std::optional<bool> has_student_loans;
  std::optional<bool> pslf_eligible;
  std::optional<double> monthly_take_home;
  std::optional<std::string> notes;
  std::optional<std::string> fers_tier;
  std::optional<std::string> birth_date;
  std::optional<double> sick_leave_hours;
  std::optional<std::string> fehb_enrollment_start;
  std::optional<double> military_service_years;
  std::optional<double> military_service_avg_base_pay;
  std::optional<bool> msb_completed;
  std::optional<double> ss_pia_estimate_at_62;
  std::optional<std::string> filing_status;
  std::optional<PslfContext> pslf;
  std::optional<TspPacingContext> tsp_pacing;
  std::optional<std::string> fers_category;
  std::optional<double> atc_frontline_years;
  std::optional<double> covered_service_years;
  std::optional<std::string> retirement_type;
  std::optional<std::string> retirement_system;
  std::optional<double> foreign_service_years_of_service;
  std::optional<double> prior_creditable_civilian_service_years;
  std::optional<bool> is_postal_employee;
  std::optional<std::string> military_diems;
  std::optional<std::string> military_grade;
  std::optional<std::string> military_component;
  std::optional<double> military_years_of_service;
  std::optional<double> military_retirement_points;
  std::optional<double> military_qualifying_years;
  std::optional<double> military_active_duty_days_post_2008;
  std::optional<bool> military_redux_cbs_elected;
  std::optional<bool> military_brs_opt_in_elected;
  std::optional<double> military_yos_at_2017_end_of_year;
  std::optional<double> military_points_at_2017_end_of_year;
  std::optional<double> military_tsp_employee_percent;
  std::optional<double> tsp_current_balance;
  std::optional<std::string> tsp_allocation_summary;
  std::optional<double> tsp_roth_fraction;
  std::optional<double> tsp_ytd_employee_contribution;
  std::optional<double> tsp_ytd_agency_contribution;
  std::optional<double> tsp_employee_contribution_percent;
  std::optional<double> tsp_prior_year_fica_wages;
  std::optional<std::string> tsp_forward_return_assumption;
  std::optional<double> tsp_projected_balance_at_retirement;
  std::optional<std::string> tsp_projected_first_rmd_date;
  std::optional<double> tsp_rmd_age;
  std::optional<TspMatchGap> tsp_match_gap;
  std::optional<bool> tsp_roth_catchup_mandate_applies;
  // Yearly, at full retirement age: the statement's figure, or (derived) the one at 62
  // divided by the early-claiming factor. Filled from the household's facts for the
  // prompt; not one of the record's wire keys, whose set and order stay as they are.
  std::optional<double> ss_pia_estimate_at_fra;
  std::optional<bool> ss_pia_estimate_at_fra_derived;
};

// Object or array form; null members are absent (not for the non-nullable ones).
json::Status from_json(json::Input in, TspAllocation& out);
json::Status from_json(json::Input in, PslfContext& out);
json::Status from_json(json::Input in, TspPacingContext& out);
json::Status from_json(json::Input in, TspMatchGap& out);
json::Status from_json(json::Input in, UserContext& out);

// Every key in its order, absent members (and numbers that are not finite) as null.
json::Value to_json(const TspAllocation& a);
json::Value to_json(const PslfContext& p);
json::Value to_json(const TspPacingContext& p);
json::Value to_json(const TspMatchGap& g);
json::Value to_json(const UserContext& c);

}  // namespace tobrink::ai
