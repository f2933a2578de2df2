/*
 * Keeps categorisation rules in the categorization_rules table, with condition and action as JSON
 * text. Reads pass through map_rule_row, which rebuilds a rule from named columns and fails on
 * text it cannot decode. Creating and updating both validate the complete rule before writing,
 * then read the row back, so the caller gets what the database holds. Every statement is bound to
 * a user id, which makes another user's rule look absent. The code opens no transaction of its
 * own, so the lookups and the write in one call are separate statements.
 */
#include "services/rules/rule_store.hpp"


#include <limits>

#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "crypto/random.hpp"
#include "db/named_row.hpp"
#include "services/rules/validate.hpp"

namespace tobrink::services::rules {

namespace {

// One list for the three SELECTs that feed map_rule_row. That function asks for columns by name,
// so their order is free but each name must stay in the list.
#define RULE_COLUMNS "id, user_id, name, priority, enabled, condition_json, action_json, created_at, updated_at, last_applied_at"

// created_at settles equal priorities; the retroactive application relies on this list order when
// rules of equal priority write one after the other.
constexpr const char* kListSql =
    "SELECT " RULE_COLUMNS " FROM categorization_rules WHERE user_id = ?1 ORDER BY priority ASC, created_at ASC";
constexpr const char* kGetSql = "SELECT " RULE_COLUMNS " FROM categorization_rules WHERE user_id = ?1 AND id = ?2";
// Name, priority and enabled play no part in the comparison, so a disabled rule with the same
// condition and action is found too.
constexpr const char* kDuplicateSql =
    "SELECT " RULE_COLUMNS " FROM categorization_rules WHERE user_id = ?1 AND condition_json = ?2 AND "
    "action_json = ?3 ORDER BY priority ASC, created_at ASC LIMIT 1";
// MAX over no rows still yields one row, holding NULL, which is why next_priority reads it as an
// optional.
constexpr const char* kMaxPrioritySql = "SELECT MAX(priority) FROM categorization_rules WHERE user_id = ?1";
constexpr const char* kInsertSql =
    "INSERT INTO categorization_rules (id, user_id, name, priority, enabled, condition_json, action_json, "
    "created_at, updated_at, last_applied_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL)";
// created_at and last_applied_at are left out, so an edit keeps both as they were.
constexpr const char* kUpdateSql =
    "UPDATE categorization_rules SET name = ?1, priority = ?2, enabled = ?3, condition_json = ?4, "
    "action_json = ?5, updated_at = ?6 WHERE user_id = ?7 AND id = ?8";
constexpr const char* kDeleteSql = "DELETE FROM categorization_rules WHERE user_id = ?1 AND id = ?2";

#undef RULE_COLUMNS

constexpr const char* kIdPrefix = "rule_";
constexpr const char* kInvalidPrefix = "invalid rule: ";
constexpr const char* kNotFoundPrefix = "rule ";
constexpr const char* kNotFoundSuffix = " not found for user";
// The user's highest priority leaves no room for "highest + 10".
constexpr const char* kNoPriorityLeft = "priority cannot be assigned after the highest existing priority";

std::string new_rule_id() { return std::string(kIdPrefix) + crypto::new_uuid_v4(); }

core::Status storage(const db::SqlError& e) { return db::to_status(e); }

template <typename T>
core::Result<T> by_name(const db::Row& row, std::string_view name) {
  auto v = db::NamedRow(row).get<T>(name);
  if (!v) return std::unexpected(storage(v.error()));
  return std::move(*v);
}

// Takes the column's Result rather than its text, so a failed read passes straight through. Stored
// JSON that does not parse becomes a database status, since the fault lies in the row and not in
// the caller's input.
template <typename T>
core::Result<T> decode(const core::Result<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  auto v = json::from_text<T>(*text);
  if (!v) return std::unexpected(core::Status::database(v.error().message));
  return std::move(*v);
}

// Tells three outcomes apart: an error, an empty optional when no row came, and the first row as a
// rule. Rows after the first are not looked at.
core::Result<std::optional<CategorizationRule>> query_one(db::Connection& conn, const char* sql, db::Params params) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(storage(st.error()));
  if (auto b = st->bind(params); !b) return std::unexpected(storage(b.error()));
  auto s = st->step();
  if (!s) return std::unexpected(storage(s.error()));
  if (!*s) return std::optional<CategorizationRule>{};
  auto rule = map_rule_row(st->row());
  if (!rule) return std::unexpected(rule.error());
  return std::optional<CategorizationRule>{std::move(*rule)};
}

// The priority of a rule created without one: 10 after the highest, 0 for the first
// (or when the lookup fails).
core::Result<int64_t> next_priority(db::Connection& conn, int64_t user_id) {
  auto max = conn.query_row(kMaxPrioritySql, {user_id}, [](const db::Row& r) { return r.get_opt_i64(0); });
  if (!max || !*max) return 0;
  // Compared before adding, because signed overflow is undefined behaviour in C++.
  if (**max > std::numeric_limits<int64_t>::max() - kPriorityStep) return std::unexpected(core::Status::of(core::Code::invalid_rule, kNoPriorityLeft));
  // A highest priority of 20 gives 30. A highest of -50 gives -40, which is raised to 0, so an
  // assigned priority is never negative.
  return std::max<int64_t>(0, **max + kPriorityStep);
}

// Here a missing row is an error, unlike in get_rule: the caller has just written it, so its
// absence becomes not_found with the bare id as detail.
core::Result<CategorizationRule> read_back(db::Connection& conn, int64_t user_id, const std::string& id) {
  auto rule = get_rule(conn, user_id, id);
  if (!rule) return std::unexpected(rule.error());
  if (!*rule) return std::unexpected(core::Status::not_found(id));
  return std::move(**rule);
}

}  // namespace

// A not_found status carries just the id, and the sentence is built here: detail "rule_1" reads
// "rule rule_1 not found for user".
std::string error_text(const core::Status& e) {
  switch (e.code) {
    case core::Code::invalid_rule: return kInvalidPrefix + e.detail;
    case core::Code::not_found: return kNotFoundPrefix + e.detail + kNotFoundSuffix;
    default: return e.detail;
  }
}

core::Result<CategorizationRule> map_rule_row(const db::Row& row) {
  CategorizationRule r;
  // Both JSON columns are decoded before the plain ones are read, so a bad condition or action is
  // the error reported even when another column fails as well.
  auto condition = decode<RuleCondition>(by_name<std::string>(row, "condition_json"));
  if (!condition) return std::unexpected(condition.error());
  auto action = decode<RuleAction>(by_name<std::string>(row, "action_json"));
  if (!action) return std::unexpected(action.error());
  auto enabled = by_name<int64_t>(row, "enabled");
  auto id = by_name<std::string>(row, "id");
  auto user = by_name<int64_t>(row, "user_id");
  auto name = by_name<std::string>(row, "name");
  auto priority = by_name<int64_t>(row, "priority");
  auto created = by_name<std::string>(row, "created_at");
  auto updated = by_name<std::string>(row, "updated_at");
  auto applied = by_name<std::optional<std::string>>(row, "last_applied_at");
  // error() may be called only on a failed result, hence the null for those that succeeded. The
  // first failure in this order is returned, and past the loop every dereference below is valid.
  for (const core::Status* e : {enabled ? nullptr : &enabled.error(), id ? nullptr : &id.error(),
       user ? nullptr : &user.error(), name ? nullptr : &name.error(),
       priority ? nullptr : &priority.error(), created ? nullptr : &created.error(),
       updated ? nullptr : &updated.error(), applied ? nullptr : &applied.error()})
    if (e) return std::unexpected(*e);
  r.id = std::move(*id);
  r.user_id = *user;
  r.name = std::move(*name);
  r.priority = *priority;
  r.enabled = *enabled != 0;
  r.condition = std::move(*condition);
  r.action = std::move(*action);
  r.created_at = std::move(*created);
  r.updated_at = std::move(*updated);
  r.last_applied_at = std::move(*applied);
  return r;
}

core::Result<std::vector<CategorizationRule>> list_rules(db::Connection& conn, int64_t user_id) {
  auto st = conn.prepare(kListSql);
  if (!st) return std::unexpected(storage(st.error()));
  std::vector<CategorizationRule> out;
  // The row callback can return only an SqlError, which would lose the status code, so the real
  // status is kept here while the SqlError just stops the walk.
  std::optional<core::Status> failed;
  auto walked = st->for_each({user_id}, [&](const db::Row& row) -> db::SqlResult<void> {
    auto rule = map_rule_row(row);
    if (!rule) {
      failed = rule.error();
      return std::unexpected(db::SqlError{db::SqlError::Kind::Other, 0, 0, error_text(rule.error())});
    }
    out.push_back(std::move(*rule));
    return {};
  });
  // Tested before walked, which has failed too in this case and would give the less exact error.
  // One unreadable row fails the whole list; no partial list is returned.
  if (failed) return std::unexpected(*failed);
  if (!walked) return std::unexpected(storage(walked.error()));
  return out;
}

core::Result<std::optional<CategorizationRule>> get_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id) {
  return query_one(conn, kGetSql, {user_id, rule_id});
}

namespace {

// The texts are built once and serve both the lookup and the insert, so the comparison is against
// exactly what would be stored. When an equal rule exists it is returned as it stands: the name,
// priority and enabled flag of the input are dropped and nothing is written.
core::Result<CategorizationRule> store_rule(db::Connection& conn, int64_t user_id, const CreateRuleInput& input,
                                            bool look_for_equal) {
  // Runs before the lookup, so invalid input is refused even if an equal rule is already stored.
  const auto problems = validate_rule({input.name, input.priority, input.condition, input.action});
  if (!problems.empty()) return std::unexpected(core::Status::of(core::Code::invalid_rule, join_messages(problems)));

  const std::string condition = condition_to_text(input.condition);
  const std::string action = action_to_text(input.action);

  // A failed lookup counts as no equal rule.
  if (look_for_equal)
    if (auto same = query_one(conn, kDuplicateSql, {user_id, condition, action}); same && *same) return std::move(**same);

  int64_t priority = 0;
  if (input.priority) {
    priority = *input.priority;
  } else {
    auto next = next_priority(conn, user_id);
    if (!next) return std::unexpected(next.error());
    priority = *next;
  }

  // One reading of the clock fills created_at and updated_at, so the two are equal in a new rule.
  const std::string now = core::now_rfc3339_millis();
  const std::string id = new_rule_id();
  const int64_t enabled = input.enabled.value_or(true) ? 1 : 0;
  if (auto ins = conn.execute(kInsertSql, {id, user_id, input.name, priority, enabled, condition, action, now, now}); !ins)
    return std::unexpected(storage(ins.error()));
  return read_back(conn, user_id, id);
}

}  // namespace

core::Result<CategorizationRule> create_rule(db::Connection& conn, int64_t user_id, const CreateRuleInput& input) {
  return store_rule(conn, user_id, input, true);
}

// Skips the search for an equal rule. The caller must already know there is none, as nothing in
// this path checks for it.
core::Result<CategorizationRule> create_rule_known_new(db::Connection& conn, int64_t user_id, const CreateRuleInput& input) {
  return store_rule(conn, user_id, input, false);
}

core::Result<CategorizationRule> update_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id,
                                             const UpdateRuleInput& input) {
  auto stored = get_rule(conn, user_id, rule_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(core::Status::not_found(std::string(rule_id)));
  // The input is laid over the stored rule, so fields that were not given are written back with
  // their old values.
  CategorizationRule merged = std::move(**stored);
  if (input.name) merged.name = *input.name;
  if (input.priority) merged.priority = *input.priority;
  if (input.enabled) merged.enabled = *input.enabled;
  if (input.condition) merged.condition = *input.condition;
  if (input.action) merged.action = *input.action;

  // Checks the merged rule and not just the change: a rename alone is refused if the stored
  // condition or action does not pass validation.
  const auto problems = validate_rule({merged.name, merged.priority, merged.condition, merged.action});
  if (!problems.empty()) return std::unexpected(core::Status::of(core::Code::invalid_rule, join_messages(problems)));

  const std::string now = core::now_rfc3339_millis();
  auto up = conn.execute(kUpdateSql, {merged.name, merged.priority, merged.enabled ? 1 : 0,
                                      condition_to_text(merged.condition), action_to_text(merged.action), now,
                                      user_id, rule_id});
  if (!up) return std::unexpected(storage(up.error()));
  return read_back(conn, user_id, std::string(rule_id));
}

// There is no read first, so an unknown id is not turned into not_found here, as update_rule does.
core::Result<int64_t> delete_rule(db::Connection& conn, int64_t user_id, std::string_view rule_id) {
  return conn.execute(kDeleteSql, {user_id, rule_id});
}

}  // namespace tobrink::services::rules
