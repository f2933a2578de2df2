/*
 * Reads the JSON inputs of goal changes and carries the changes out in the database. create_goal
 * and update_goal do all their checks before the one statement that writes, then fetch the row
 * again through read_back, so the caller gets what the database holds. Update first loads the
 * stored goal, because its checks apply to the merged result and not to the input alone. Statement
 * parameters are positional, so each argument list must keep the order of the numbers in its SQL.
 * The snapshot functions take no user id and test no ownership; owned_goal is the lookup that
 * does.
 */
#include "services/savings_goals/goals.hpp"

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "crypto/random.hpp"
#include "db/in_list.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::savings_goals {

namespace {

constexpr const char* kIdPrefix = "goal_";
constexpr const char* kNameRequired = "goal name is required";
constexpr const char* kTargetNegative = "target amount must be a non-negative number of cents";
constexpr const char* kLinkedNeedsAccount = "linked_account progress source requires linkedAccountId";
constexpr const char* kTaggedNeedsTag = "tagged_transactions progress source requires contributionTag";
constexpr const char* kBadDateSuffix = " is not YYYY-MM-DD";

// With no goals this gives -10, and create_goal adds 10 to reach 0; a highest priority of 30 leads
// to 40. The two tens must change together.
constexpr const char* kNextPrioritySql = "SELECT COALESCE(MAX(priority), -10) FROM savings_goals WHERE user_id = ?1";
constexpr const char* kInsertSql =
    "INSERT INTO savings_goals (id, user_id, name, target_amount_cents, target_date, priority, progress_source, "
    "linked_account_id, contribution_tag, template_key, template_year, notes, created_at, updated_at) VALUES (?1, "
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// Writes every editable column, changed or not, so the caller must pass merged values.
// template_key and created_at are not in the list and keep what they had.
constexpr const char* kUpdateSql =
    "UPDATE savings_goals SET name = ?1, target_amount_cents = ?2, target_date = ?3, priority = ?4, "
    "progress_source = ?5, linked_account_id = ?6, contribution_tag = ?7, notes = ?8, template_year = ?9, "
    "updated_at = ?10 WHERE user_id = ?11 AND id = ?12";
// There is no test of the present state: archiving an archived goal replaces its archived_at with
// the new time and still counts as a changed row.
constexpr const char* kArchiveSql =
    "UPDATE savings_goals SET archived_at = ?1, updated_at = ?2 WHERE user_id = ?3 AND id = ?4";
constexpr const char* kUnarchiveSql =
    "UPDATE savings_goals SET archived_at = NULL, updated_at = ?1 WHERE user_id = ?2 AND id = ?3";
constexpr const char* kSnapshotInsertSql =
    "INSERT INTO savings_goal_manual_snapshots (goal_id, balance_cents, as_of_date, note, created_at) VALUES (?1, "
    "?2, ?3, ?4, ?5)";
// Both ids must match, so a snapshot id that belongs to another goal deletes nothing.
constexpr const char* kSnapshotDeleteSql = "DELETE FROM savings_goal_manual_snapshots WHERE goal_id = ?1 AND id = ?2";

// Only none and the empty string are blank here; unlike a goal name, the text is not trimmed, so a
// single space passes.
bool blank(const std::optional<std::string>& s) { return !s || s->empty(); }

template <typename T>
json::Status read_patch(json::Input in, Patch<T>& out) {
  // Set before the value is read, so that a null leaves given true with no value, which merged
  // turns into a cleared field. When this reader is not called, given stays false and the stored
  // value is kept.
  out.given = true;
  return json::read(in, out.value);
}

// The goal after a write: a failed read is a failure of its own kind, none is not found.
core::Result<SavingsGoal> read_back(db::Connection& conn, int64_t user_id, std::string_view goal_id) {
  auto g = get_goal_by_id(conn, user_id, goal_id);
  if (!g) return std::unexpected(core::Status::other(g.error().detail));
  if (!*g) return std::unexpected(core::Status::not_found(std::string(goal_id)));
  // The first star opens the result and the second the optional; g is not used again, so the goal
  // can be moved out.
  return std::move(**g);
}

}  // namespace

constexpr auto create_goal_input_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("targetAmountCents", x.target_amount_cents);
  f.optional("targetDate", x.target_date);
  f.optional("priority", x.priority);
  f.required("progressSource", x.progress_source);
  f.optional("linkedAccountId", x.linked_account_id);
  f.optional("contributionTag", x.contribution_tag);
  f.optional("templateKey", x.template_key);
  f.optional("templateYear", x.template_year);
  f.optional("notes", x.notes);
};

json::Status from_json(json::Input in, CreateGoalInput& out) {
  return json::read_fields(in, out, "CreateGoalInput", create_goal_input_fields);
}

// The fields read through read_patch can be cleared: a null for notes removes them, while a null
// for name keeps the stored name. The template key has no entry, so an update cannot change it.
constexpr auto update_goal_input_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("targetAmountCents", x.target_amount_cents);
  f.defaulted("targetDate", x.target_date, read_patch<std::string>);
  f.optional("priority", x.priority);
  f.optional("progressSource", x.progress_source);
  f.defaulted("linkedAccountId", x.linked_account_id, read_patch<std::string>);
  f.defaulted("contributionTag", x.contribution_tag, read_patch<std::string>);
  f.defaulted("notes", x.notes, read_patch<std::string>);
  f.defaulted("templateYear", x.template_year, read_patch<int64_t>);
};

json::Status from_json(json::Input in, UpdateGoalInput& out) {
  return json::read_fields(in, out, "UpdateGoalInput", update_goal_input_fields);
}

core::Result<void> check_goal_date(std::string_view text) {
  // The fixed-width shape also matters to the goal status, which compares snapshot dates as text.
  if (core::dates::is_ymd_shape(text)) return {};
  return std::unexpected(core::Status::invalid_input(std::string(text) + kBadDateSuffix));
}

core::Result<SavingsGoal> create_goal(db::Connection& conn, int64_t user_id, const CreateGoalInput& in) {
  // The trimmed name is both tested and stored, so "  Car " becomes "Car" and a name of spaces is
  // refused.
  const std::string name = transactions::trim_white_space(in.name);
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  if (in.target_amount_cents < 0) return std::unexpected(core::Status::invalid_input(kTargetNegative));
  // Only the link that the chosen source needs is required; an account or tag given with another
  // source is stored as it came.
  if (in.progress_source == GoalProgressSource::linked_account && blank(in.linked_account_id))
    return std::unexpected(core::Status::invalid_input(kLinkedNeedsAccount));
  if (in.progress_source == GoalProgressSource::tagged_transactions && blank(in.contribution_tag))
    return std::unexpected(core::Status::invalid_input(kTaggedNeedsTag));
  if (in.target_date)
    if (auto c = check_goal_date(*in.target_date); !c) return std::unexpected(c.error());

  // One reading of the clock serves created_at and updated_at, so the two are equal on a new goal.
  const std::string now = core::now_rfc3339_millis();
  const std::string id = kIdPrefix + crypto::new_uuid_v4();
  int64_t priority = 0;
  if (in.priority) {
    priority = *in.priority;
  } else {
    // The lookup and the insert are separate statements; the caller's hold of dbHandle keeps
    // another creation from taking the same priority in between. A priority given in the input
    // skips the lookup.
    auto top = conn.query_row(kNextPrioritySql, {user_id}, [](const db::Row& r) { return r.get_i64(0); });
    if (!top) return std::unexpected(db::to_status(top.error()));
    priority = *top + 10;
  }
  auto ins = conn.execute(kInsertSql, {id, user_id, name, in.target_amount_cents, in.target_date, priority,
                                       progress_source_db_text(in.progress_source), in.linked_account_id,
                                       in.contribution_tag, in.template_key, in.template_year, in.notes, now, now});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  return read_back(conn, user_id, id);
}

core::Result<SavingsGoal> update_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id,
                                      const UpdateGoalInput& in) {
  auto stored = get_goal_by_id(conn, user_id, goal_id);
  if (!stored) return std::unexpected(core::Status::other(stored.error().detail));
  if (!*stored) return std::unexpected(core::Status::not_found(std::string(goal_id)));
  const SavingsGoal& g = **stored;

  // A missing name falls back to the stored one, but a given name of spaces trims to empty and is
  // refused below instead of keeping the old one.
  const std::string name = transactions::trim_white_space(in.name.value_or(g.name));
  const int64_t target = in.target_amount_cents.value_or(g.target_amount_cents);
  const auto target_date = in.target_date.merged(g.target_date);
  const int64_t priority = in.priority.value_or(g.priority);
  const GoalProgressSource source = in.progress_source.value_or(g.progress_source);
  const auto account = in.linked_account_id.merged(g.linked_account_id);
  const auto tag = in.contribution_tag.merged(g.contribution_tag);
  const auto notes = in.notes.merged(g.notes);
  const auto template_year = in.template_year.merged(g.template_year);

  // The checks see the merged goal. Switching the source to linked_account passes when the stored
  // goal already has an account, and clearing the tag of a goal that stays tagged_transactions is
  // refused.
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  if (target < 0) return std::unexpected(core::Status::invalid_input(kTargetNegative));
  if (target_date)
    if (auto c = check_goal_date(*target_date); !c) return std::unexpected(c.error());
  if (source == GoalProgressSource::tagged_transactions && blank(tag))
    return std::unexpected(core::Status::invalid_input(kTaggedNeedsTag));
  if (source == GoalProgressSource::linked_account && blank(account))
    return std::unexpected(core::Status::invalid_input(kLinkedNeedsAccount));

  const std::string now = core::now_rfc3339_millis();
  // The number of changed rows is not examined; if the row were gone, read_back would answer not
  // found.
  auto up = conn.execute(kUpdateSql, {name, target, target_date, priority, progress_source_db_text(source), account,
                                      tag, notes, template_year, now, user_id, goal_id});
  if (!up) return std::unexpected(db::to_status(up.error()));
  return read_back(conn, user_id, goal_id);
}

core::Result<bool> archive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id) {
  const std::string now = core::now_rfc3339_millis();
  auto n = conn.execute(kArchiveSql, {now, now, user_id, goal_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<bool> unarchive_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id) {
  auto n = conn.execute(kUnarchiveSql, {core::now_rfc3339_millis(), user_id, goal_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<SavingsGoal> owned_goal(db::Connection& conn, int64_t user_id, std::string_view goal_id) {
  auto g = get_goal_by_id(conn, user_id, goal_id);
  // The store's error is passed on unchanged here, while read_back and update_goal wrap its detail
  // in Status::other.
  if (!g) return std::unexpected(g.error());
  if (!*g) return std::unexpected(core::Status::not_found(std::string(goal_id)));
  return std::move(**g);
}

core::Result<int64_t> add_snapshot(db::Connection& conn, std::string_view goal_id, int64_t balance_cents,
                                   std::string_view as_of_date, const std::optional<std::string>& note) {
  if (auto c = check_goal_date(as_of_date); !c) return std::unexpected(c.error());
  auto ins = conn.execute(kSnapshotInsertSql, {goal_id, balance_cents, as_of_date, note, core::now_rfc3339_millis()});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  // The id belongs to the connection's latest insert, so it must be read before anything else
  // inserts on this connection.
  return conn.last_insert_rowid();
}

core::Result<bool> delete_snapshot(db::Connection& conn, std::string_view goal_id, int64_t snapshot_id) {
  auto n = conn.execute(kSnapshotDeleteSql, {goal_id, snapshot_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<void> assign_transaction(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                      const std::optional<std::string>& goal_id) {
  auto owner = transactions::transaction_owner(conn, transaction_id);
  // A transaction without a known owner and one owned by another user get the same answer, so the
  // caller cannot tell them apart.
  if (!owner || *owner != user_id) return std::unexpected(core::Status::not_found(std::string(transaction_id)));
  auto up = transactions::assign_transaction_goal(conn, transaction_id, goal_id, core::now_rfc3339_millis());
  if (!up) return std::unexpected(up.error());
  return {};
}

core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids) {
  // The text stops at the open parenthesis because run_for_user_ids supplies the list. The
  // progress source is left alone: a linked_account goal then has no account, and update_goal
  // refuses further changes until an account or another source is given.
  auto done = db::run_for_user_ids(conn, "UPDATE savings_goals SET linked_account_id = NULL WHERE user_id = ? AND linked_account_id IN (", user_id, account_ids);
  if (!done) return std::unexpected(db::to_status(done.error()));
  return {};
}

}  // namespace tobrink::services::savings_goals
