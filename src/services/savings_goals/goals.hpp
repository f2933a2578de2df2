// The changes the goal commands make: create and update a goal (with their
// validation), archive and unarchive it, add and delete its manual snapshots, and
// assign a transaction to it. Each runs single statements on the caller's
// connection under the caller's hold of dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/savings_goals/store.hpp"

namespace tobrink::services::savings_goals {

// A field of a partial change: not given (keep), given null (clear), given a value.
template <typename T>
struct Patch {
  bool given = false;
  std::optional<T> value;
  std::optional<T> merged(const std::optional<T>& stored) const { return given ? value : stored; }
};

struct CreateGoalInput {
  std::string name;
  int64_t target_amount_cents = 0;
  std::optional<std::string> target_date;
  std::optional<int64_t> priority;
  GoalProgressSource progress_source = GoalProgressSource::manual;
  std::optional<std::string> linked_account_id;
  std::optional<std::string> contribution_tag;
  std::optional<std::string> template_key;
  std::optional<int64_t> template_year;
  std::optional<std::string> notes;
};

json::Status from_json(json::Input in, CreateGoalInput& out);

// name, target, priority and source keep the stored value on null.
struct UpdateGoalInput {
  std::optional<std::string> name;
  std::optional<int64_t> target_amount_cents;
  Patch<std::string> target_date;
  std::optional<int64_t> priority;
  std::optional<GoalProgressSource> progress_source;
  Patch<std::string> linked_account_id;
  Patch<std::string> contribution_tag;
  Patch<std::string> notes;
  Patch<int64_t> template_year;
};

json::Status from_json(json::Input in, UpdateGoalInput& out);

// Exactly "DDDD-DD-DD"; otherwise "<text> is not YYYY-MM-DD". No calendar check.
core::Result<void> check_goal_date(std::string_view text);

// Validates, stores and reads back a new goal; without a priority it goes 10 past the
// user's highest (archived goals included), 0 for the first.
core::Result<SavingsGoal> create_goal(db::Connection& conn, int64_t user_id, const CreateGoalInput& input);
// Merges, validates (the stored target date too), writes and reads back.
core::Result<SavingsGoal> update_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id,
                                      const UpdateGoalInput& input);
// True when a goal of the user changed.
core::Result<bool> archive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);
core::Result<bool> unarchive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);

// The user's goal, or not found.
core::Result<SavingsGoal> owned_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);

// The new snapshot's id. The date must have the goal-date shape.
core::Result<int64_t> add_snapshot(db::Connection& conn, std::string_view goal_id, int64_t balance_cents,
                                   std::string_view as_of_date, const std::optional<std::string>& note);
// True when a snapshot of that goal was deleted.
core::Result<bool> delete_snapshot(db::Connection& conn, std::string_view goal_id, int64_t snapshot_id);

// Assigns the user's transaction to a goal (none unassigns), keeping the rest of its
// overlay; not found when the transaction is not the user's.
core::Result<void> assign_transaction(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                      const std::optional<std::string>& goal_id);

// Clears the link of the user's goals to any of these accounts (gone with their bank
// link), in one statement; the caller keeps the list within the bound-parameter limit.
core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids);

}  // namespace tobrink::services::savings_goals
