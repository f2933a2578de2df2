// The changes the goal commands make: create and update a goal (with their
// validation), archive and unarchive it, add and delete its manual snapshots, and
// assign a transaction to it. Each runs single statements on the caller's
// connection under the caller's hold of dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "db/connection.hpp"
#include "services/savings_goals/store.hpp"

namespace tobrink::services::savings_goals {

struct GoalError {
  enum class Kind { invalid_input, not_found, database, other };
  Kind kind = Kind::other;
  std::string message;  // invalid input: the reason; not found: the id; other: the cause
  db::SqlError sql;     // database

  static GoalError invalid(std::string m) { return {Kind::invalid_input, std::move(m), {}}; }
  static GoalError missing(std::string id) { return {Kind::not_found, std::move(id), {}}; }
  static GoalError database(db::SqlError e) { return {Kind::database, {}, std::move(e)}; }
  static GoalError other(std::string cause) { return {Kind::other, std::move(cause), {}}; }
};

template <typename T>
using GoalResult = std::expected<T, GoalError>;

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
GoalResult<void> check_goal_date(std::string_view text);

// Validates, stores and reads back a new goal; without a priority it goes 10 past the
// user's highest (archived goals included), 0 for the first.
GoalResult<SavingsGoal> create_goal(db::Connection& conn, int64_t user_id, const CreateGoalInput& input);
// Merges, validates (the stored target date too), writes and reads back.
GoalResult<SavingsGoal> update_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id,
                                    const UpdateGoalInput& input);
// True when a goal of the user changed.
GoalResult<bool> archive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);
GoalResult<bool> unarchive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);

// The user's goal, or not found.
GoalResult<SavingsGoal> owned_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id);

// The new snapshot's id. The date must have the goal-date shape.
GoalResult<int64_t> add_snapshot(db::Connection& conn, std::string_view goal_id, int64_t balance_cents,
                                 std::string_view as_of_date, const std::optional<std::string>& note);
// True when a snapshot of that goal was deleted.
GoalResult<bool> delete_snapshot(db::Connection& conn, std::string_view goal_id, int64_t snapshot_id);

// Assigns the user's transaction to a goal (none unassigns), keeping the rest of its
// overlay; not found when the transaction is not the user's.
GoalResult<void> assign_transaction(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                    const std::optional<std::string>& goal_id);

}  // namespace tobrink::services::savings_goals
