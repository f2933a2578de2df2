// Career and savings milestones: the dates on which federal retirement paths, TSP
// catch-up windows and vesting open, the TSP balance thresholds, the PSLF payment
// counts and the Roth catch-up mandate, each classified against today as achieved,
// approaching or future. Dated milestones more than two months past or five years
// ahead are left out. A pure function of the user's facts and today's date; safe on
// any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::milestones {

enum class MilestoneCategory {
  retirement_eligibility,
  tsp_threshold,
  tsp_limit,
  tsp_catchup,
  pslf_progress,
  fers_supplement,
  vesting,
  tax_event,
};
inline constexpr json::EnumText<MilestoneCategory> kMilestoneCategoryTexts[] = {
    {MilestoneCategory::retirement_eligibility, "retirement_eligibility"},
    {MilestoneCategory::tsp_threshold, "tsp_threshold"},
    {MilestoneCategory::tsp_limit, "tsp_limit"},
    {MilestoneCategory::tsp_catchup, "tsp_catchup"},
    {MilestoneCategory::pslf_progress, "pslf_progress"},
    {MilestoneCategory::fers_supplement, "fers_supplement"},
    {MilestoneCategory::vesting, "vesting"},
    {MilestoneCategory::tax_event, "tax_event"},
};
constexpr std::span<const json::EnumText<MilestoneCategory>> json_enum_texts(MilestoneCategory) {
  return kMilestoneCategoryTexts;
}

// Also the order of the reply.
enum class MilestoneStatus { achieved, approaching, future };
inline constexpr json::EnumText<MilestoneStatus> kMilestoneStatusTexts[] = {
    {MilestoneStatus::achieved, "achieved"},
    {MilestoneStatus::approaching, "approaching"},
    {MilestoneStatus::future, "future"},
};
constexpr std::span<const json::EnumText<MilestoneStatus>> json_enum_texts(MilestoneStatus) {
  return kMilestoneStatusTexts;
}

struct Milestone {
  std::string id;
  MilestoneCategory category = MilestoneCategory::retirement_eligibility;
  MilestoneStatus status = MilestoneStatus::future;
  std::string title;
  std::string description;
  std::optional<std::string> target_date_iso;
  std::optional<double> months_until;  // one decimal; negative in the past
  std::optional<std::string> citation;
};
json::Value to_json(const Milestone& m);

struct MilestoneFacts {
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
  double tsp_balance_dollars = 0;
  double prior_year_fica_dollars = 0;
  std::optional<int64_t> pslf_payments;  // none: no count known
};

// "1,000,000"; 999 stays "999".
std::string format_thousands(uint64_t n);

// The same month and day `years` later, 29 February falling to 28 February; none
// when the first ten characters are not a date or the year leaves 0..9999.
std::optional<std::string> add_years_clamped(std::string_view date, int years);

// The sorted list.
std::vector<Milestone> compute_milestones(const MilestoneFacts& facts, std::chrono::sys_days today);

}  // namespace tobrink::services::milestones
