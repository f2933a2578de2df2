#include "services/savings_goals/store.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::savings_goals {

namespace {

constexpr const char* kGoalColumns =
    "id, user_id, name, target_amount_cents, target_date, priority, progress_source, linked_account_id, "
    "contribution_tag, template_key, template_year, notes, created_at, updated_at, archived_at";
constexpr const char* kOrder = " ORDER BY priority ASC, created_at ASC";
constexpr const char* kAllFilter = "WHERE user_id = ?1";
constexpr const char* kActiveFilter = "WHERE user_id = ?1 AND archived_at IS NULL";
constexpr const char* kGetFilter = "WHERE user_id = ?1 AND id = ?2";

constexpr const char* kSnapshotsSql =
    "SELECT id, goal_id, balance_cents, as_of_date, note, created_at FROM savings_goal_manual_snapshots "
    "WHERE goal_id = ?1 ORDER BY as_of_date ASC, id ASC";
constexpr const char* kUnknownSourcePrefix = "unknown progress_source: ";

// Stored texts, in enum order.
constexpr std::string_view kDbTexts[] = {"manual", "linked_account", "tagged_transactions", "phase_10_tsp_ytd"};

std::string goal_select(const char* filter) {
  return std::string("SELECT ") + kGoalColumns + " FROM savings_goals " + filter + kOrder;
}

}  // namespace

core::Result<GoalProgressSource> progress_source_from_db(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kDbTexts); ++i)
    if (kDbTexts[i] == text) return static_cast<GoalProgressSource>(i);
  return std::unexpected(core::Status::other(kUnknownSourcePrefix + std::string(text)));
}

std::string_view progress_source_db_text(GoalProgressSource source) {
  return kDbTexts[static_cast<std::size_t>(source)];
}

db::SqlResult<SavingsGoal> map_savings_goal_row(const db::Row& row) {
  const db::NamedRow r(row);
  SavingsGoal g;
  std::optional<db::SqlError> err;
  std::string source;
  // The order of the reads decides which failure is reported.
  take(r.get<std::string>("progress_source"), source, err);
  take(r.get<std::string>("id"), g.id, err);
  take(r.get<int64_t>("user_id"), g.user_id, err);
  take(r.get<std::string>("name"), g.name, err);
  take(r.get<int64_t>("target_amount_cents"), g.target_amount_cents, err);
  take(r.get<std::optional<std::string>>("target_date"), g.target_date, err);
  take(r.get<int64_t>("priority"), g.priority, err);
  if (err) return std::unexpected(*err);
  auto parsed = progress_source_from_db(source);
  if (!parsed) return std::unexpected(db::other_error(std::move(parsed.error().detail)));
  g.progress_source = *parsed;
  take(r.get<std::optional<std::string>>("linked_account_id"), g.linked_account_id, err);
  take(r.get<std::optional<std::string>>("contribution_tag"), g.contribution_tag, err);
  take(r.get<std::optional<std::string>>("template_key"), g.template_key, err);
  take(r.get<std::optional<int64_t>>("template_year"), g.template_year, err);
  take(r.get<std::optional<std::string>>("notes"), g.notes, err);
  take(r.get<std::string>("created_at"), g.created_at, err);
  take(r.get<std::string>("updated_at"), g.updated_at, err);
  take(r.get<std::optional<std::string>>("archived_at"), g.archived_at, err);
  if (err) return std::unexpected(*err);
  return g;
}

core::Result<std::vector<SavingsGoal>> list_savings_goals(db::Connection& conn, int64_t user_id,
                                                           bool include_archived) {
  return conn.query_all(goal_select(include_archived ? kAllFilter : kActiveFilter), {user_id}, map_savings_goal_row);
}

core::Result<std::optional<SavingsGoal>> get_goal_by_id(db::Connection& conn, int64_t user_id,
                                                         std::string_view goal_id) {
  return conn.query_optional(std::string("SELECT ") + kGoalColumns + " FROM savings_goals " + kGetFilter,
                             {user_id, goal_id}, map_savings_goal_row);
}

core::Result<std::vector<GoalManualSnapshot>> list_goal_snapshots(db::Connection& conn, std::string_view goal_id) {
  return conn.query_all(kSnapshotsSql, {goal_id}, [](const db::Row& r) -> db::SqlResult<GoalManualSnapshot> {
    GoalManualSnapshot s;
    std::optional<db::SqlError> err;
    take(r.get_i64(0), s.id, err);
    take(r.get_text(1), s.goal_id, err);
    take(r.get_i64(2), s.balance_cents, err);
    take(r.get_text(3), s.as_of_date, err);
    take(r.get_opt_text(4), s.note, err);
    take(r.get_text(5), s.created_at, err);
    if (err) return std::unexpected(*err);
    return s;
  });
}

core::Result<std::vector<GoalContributionEntry>> list_goal_contributions(db::Connection& conn, int64_t user_id,
                                                                          std::string_view goal_id) {
  auto rows = transactions::list_goal_contribution_amounts(conn, user_id, goal_id);
  if (!rows) return std::unexpected(rows.error());
  std::vector<GoalContributionEntry> out;
  out.reserve(rows->size());
  for (auto& r : *rows) out.push_back({std::move(r.date), r.amount_cents});
  return out;
}

json::Value to_json(const SavingsGoal& g) {
  return json::ObjectWriter{}
      .field("id", g.id)
      .field("userId", g.user_id)
      .field("name", g.name)
      .field("targetAmountCents", g.target_amount_cents)
      .field("targetDate", g.target_date)
      .field("priority", g.priority)
      .field("progressSource", g.progress_source)
      .field("linkedAccountId", g.linked_account_id)
      .field("contributionTag", g.contribution_tag)
      .field("templateKey", g.template_key)
      .field("templateYear", g.template_year)
      .field("notes", g.notes)
      .field("createdAt", g.created_at)
      .field("updatedAt", g.updated_at)
      .field("archivedAt", g.archived_at)
      .done();
}

constexpr auto goal_manual_snapshot_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("goalId", x.goal_id);
  f.required("balanceCents", x.balance_cents);
  f.required("asOfDate", x.as_of_date);
  f.optional("note", x.note);
  f.required("createdAt", x.created_at);
};

json::Value to_json(const GoalManualSnapshot& s) { return json::write_fields(s, goal_manual_snapshot_fields); }

json::Value to_json(const GoalContributionEntry& c) {
  return json::ObjectWriter{}.field("date", c.date).field("amountCents", c.amount_cents).done();
}

}  // namespace tobrink::services::savings_goals
