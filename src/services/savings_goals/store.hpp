// Savings goals as stored: the goal rows, their manual balance snapshots and the
// transactions assigned to them through transaction_overlays.savings_goal_id, with
// the goal's JSON form. The readers are shared by the goal commands, the briefing
// and the assistant's context; the writers belong to the goal commands.
//
// Every function runs on the caller's connection while the caller holds dbHandle;
// nothing here locks or keeps state.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::savings_goals {

// Where a goal's balance comes from. The TSP value is stored as "phase_10_tsp_ytd"
// and travels on the wire as "phase10_tsp_ytd".
enum class GoalProgressSource { manual, linked_account, tagged_transactions, phase10_tsp_ytd };

inline constexpr json::EnumText<GoalProgressSource> kProgressSourceTexts[] = {
    {GoalProgressSource::manual, "manual"},
    {GoalProgressSource::linked_account, "linked_account"},
    {GoalProgressSource::tagged_transactions, "tagged_transactions"},
    {GoalProgressSource::phase10_tsp_ytd, "phase10_tsp_ytd"},
};
constexpr std::span<const json::EnumText<GoalProgressSource>> json_enum_texts(GoalProgressSource) {
  return kProgressSourceTexts;
}

// The stored text, or an `other` status "unknown progress_source: <text>".
core::Result<GoalProgressSource> progress_source_from_db(std::string_view text);
std::string_view progress_source_db_text(GoalProgressSource source);

struct SavingsGoal {
  std::string id;
  int64_t user_id = 0;
  std::string name;
  int64_t target_amount_cents = 0;
  std::optional<std::string> target_date;
  int64_t priority = 0;
  GoalProgressSource progress_source = GoalProgressSource::manual;
  std::optional<std::string> linked_account_id;
  std::optional<std::string> contribution_tag;
  std::optional<std::string> template_key;
  std::optional<int64_t> template_year;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> archived_at;
};

json::Value to_json(const SavingsGoal& g);

struct GoalManualSnapshot {
  int64_t id = 0;
  std::string goal_id;
  int64_t balance_cents = 0;
  std::string as_of_date;
  std::optional<std::string> note;
  std::string created_at;
};

json::Value to_json(const GoalManualSnapshot& s);

struct GoalContributionEntry {
  std::string date;
  int64_t amount_cents = 0;
};

json::Value to_json(const GoalContributionEntry& c);

// One row holding the fifteen goal columns, looked up by name.
db::SqlResult<SavingsGoal> map_savings_goal_row(const db::Row& row);

// The user's goals by priority, then created_at; archived ones only when asked.
// One unreadable row fails the whole list.
core::Result<std::vector<SavingsGoal>> list_savings_goals(db::Connection& conn, int64_t user_id,
                                                           bool include_archived);
// The user's goal with that id, archived or not; none for another user's goal.
core::Result<std::optional<SavingsGoal>> get_goal_by_id(db::Connection& conn, int64_t user_id,
                                                         std::string_view goal_id);
// A goal's snapshots by as_of_date, then id (not scoped by user).
core::Result<std::vector<GoalManualSnapshot>> list_goal_snapshots(db::Connection& conn, std::string_view goal_id);
// The live, counted transactions assigned to the goal, earliest first.
core::Result<std::vector<GoalContributionEntry>> list_goal_contributions(db::Connection& conn, int64_t user_id,
                                                                          std::string_view goal_id);

}  // namespace tobrink::services::savings_goals
