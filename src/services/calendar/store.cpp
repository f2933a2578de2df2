/*
 * Reads and writes the `decisions` table for the calendar service. Queries that return whole
 * decisions go through select_sql and decision_from_row, so the column list and the row reader
 * must change together. upsert_decisions loads the user's rows, matches findings to them by
 * decision_key, writes the differences, expires what is left over, and reads the list again after
 * the commit. A user's edit takes another path: build_patch_statement composes the SQL and its
 * values, and apply_decision_patch binds and runs them.
 */
#include "services/calendar/store.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "crypto/random.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/calendar/date_utils.hpp"

namespace tobrink::services::calendar {

// Each name that decision_from_row takes must appear here, since select_sql puts this list into
// every query whose rows that reader receives.
const char* const kDecisionColumns = R"(
    id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, expiration_date,
    severity, short_label, body_text, dollar_impact_cents, evidence_refs, state,
    dismissed_at, dismissed_reason, snoozed_until, acted_at, reminder_cadence,
    reminders_dispatched_json, twin_snapshot_id, created_at, updated_at,
    ai_explanation_text, ai_explanation_prompt_version, ai_explanation_generated_at,
    ai_explanation_banned_hits, ai_explanation_token_input, ai_explanation_token_output
)";

namespace {

// state, reminders_dispatched_json and the timestamps are not named, so a new row gets whatever
// the table defines as their defaults.
constexpr const char* kInsert =
    "INSERT INTO decisions (id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, "
    "expiration_date, severity, short_label, body_text, dollar_impact_cents, evidence_refs, reminder_cadence, "
    "twin_snapshot_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// Leaves state, reminder_cadence, reminders_dispatched_json and the dismissal, snooze and acted
// columns alone. A decision the user dismissed therefore stays dismissed when a later run finds it
// again, and reminders already recorded stay recorded.
constexpr const char* kRefresh =
    "UPDATE decisions SET decision_version = ?1, surfacing_date = ?2, expiration_date = ?3, severity = ?4, "
    "short_label = ?5, body_text = ?6, dollar_impact_cents = ?7, evidence_refs = ?8, twin_snapshot_id = ?9, "
    "updated_at = datetime('now') WHERE id = ?10";
// Takes the same ten parameters in the same order as kRefresh, because upsert_decisions picks one
// of the two texts and binds a single value list. The six explanation columns are cleared
// together, so no prompt version or token count outlives the text it belongs to.
constexpr const char* kRefreshClearingExplanation =
    "UPDATE decisions SET decision_version = ?1, surfacing_date = ?2, expiration_date = ?3, severity = ?4, "
    "short_label = ?5, body_text = ?6, dollar_impact_cents = ?7, evidence_refs = ?8, twin_snapshot_id = ?9, "
    "ai_explanation_text = NULL, ai_explanation_prompt_version = NULL, ai_explanation_generated_at = NULL, "
    "ai_explanation_banned_hits = NULL, ai_explanation_token_input = NULL, ai_explanation_token_output = NULL, "
    "updated_at = datetime('now') WHERE id = ?10";
// Matches on id alone; upsert_decisions passes it only ids read from the requesting user's own
// rows.
constexpr const char* kExpire = "UPDATE decisions SET state = 'expired', updated_at = datetime('now') WHERE id = ?1";
constexpr const char* kReadDispatched =
    "SELECT reminders_dispatched_json FROM decisions WHERE id = ?1 AND user_id = ?2";
constexpr const char* kWriteDispatched =
    "UPDATE decisions SET reminders_dispatched_json = ?1, updated_at = datetime('now') WHERE id = ?2 AND user_id = ?3";

// The argument is pasted into the SQL as it stands, so callers pass fixed text with numbered
// placeholders and bind the values separately.
std::string select_sql(std::string_view where_and_order) {
  return std::string("SELECT ") + kDecisionColumns + " FROM decisions " + std::string(where_and_order);
}

// The identity used to match findings with stored rows: the kind's stored text, a bar, then the
// anchor date, as in "<kind>|2025-04-15". A finding whose anchor date moves gets a different key
// and so counts as a new decision.
std::string decision_key(DecisionKind kind, std::string_view anchor) {
  return std::string(kind_stored_text(kind)) + "|" + std::string(anchor);
}

core::Result<std::vector<DecisionRecord>> read_all(db::Connection& conn, const std::string& sql, db::Params params) {
  auto rows = conn.query_all(sql, params, decision_from_row);
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

}  // namespace

// Works in two stages: first all columns are copied out, with the enum and JSON columns held as
// plain text, then those texts are parsed. The check of `failed` sits between the stages so that a
// column that could not be read is reported as such, and not as an unknown kind, severity or
// state.
db::SqlResult<DecisionRecord> decision_from_row(const db::Row& row) {
  db::NamedRow r(row);
  DecisionRecord d;
  std::optional<db::SqlError> failed;
  // All reads share the one `failed` slot, which lets a single check after the last column stand
  // for the whole row.
  auto take = [&](std::string_view name, auto& out) { db::take(r, name, out, failed); };
  std::string kind, severity, state, evidence, dispatched;
  std::optional<std::string> hits;
  take("id", d.id);
  take("user_id", d.user_id);
  take("decision_kind", kind);
  take("decision_version", d.decision_version);
  take("anchor_date", d.anchor_date);
  take("surfacing_date", d.surfacing_date);
  take("expiration_date", d.expiration_date);
  take("severity", severity);
  take("short_label", d.short_label);
  take("body_text", d.body_text);
  take("dollar_impact_cents", d.dollar_impact_cents);
  take("evidence_refs", evidence);
  take("state", state);
  take("dismissed_at", d.dismissed_at);
  take("dismissed_reason", d.dismissed_reason);
  take("snoozed_until", d.snoozed_until);
  take("acted_at", d.acted_at);
  take("reminder_cadence", d.reminder_cadence);
  take("reminders_dispatched_json", dispatched);
  take("twin_snapshot_id", d.twin_snapshot_id);
  take("created_at", d.created_at);
  take("updated_at", d.updated_at);
  take("ai_explanation_text", d.ai_explanation_text);
  take("ai_explanation_prompt_version", d.ai_explanation_prompt_version);
  take("ai_explanation_generated_at", d.ai_explanation_generated_at);
  take("ai_explanation_banned_hits", hits);
  take("ai_explanation_token_input", d.ai_explanation_token_input);
  take("ai_explanation_token_output", d.ai_explanation_token_output);
  if (failed) return std::unexpected(*failed);

  auto k = parse_stored_kind(kind);
  if (!k) return std::unexpected(db::conversion_error("unknown decision_kind: " + kind));
  d.decision_kind = *k;
  auto s = json::enum_from_text(decisions::kAlertSeverityTexts, severity);
  if (!s) return std::unexpected(db::conversion_error("unknown severity: " + severity));
  d.severity = *s;
  auto st = json::enum_from_text(kDecisionStateTexts, state);
  if (!st) return std::unexpected(db::conversion_error("unknown state: " + state));
  d.state = *st;
  d.evidence_refs = parse_evidence_refs(evidence).value_or(std::vector<DecisionEvidenceRef>{});
  d.reminders_dispatched = parse_reminders_dispatched(dispatched).value_or(std::vector<int64_t>{});
  // A NULL column skips the parse and leaves the record's field at its initial value.
  if (hits) d.ai_explanation_banned_hits = parse_banned_hits(*hits);
  return d;
}

core::Result<std::vector<DecisionRecord>> list_decisions(db::Connection& conn, int64_t user_id) {
  return read_all(conn, select_sql("WHERE user_id = ?1 ORDER BY surfacing_date DESC, anchor_date ASC"), {user_id});
}

core::Result<std::vector<DecisionRecord>> list_decisions_by_state(db::Connection& conn, int64_t user_id,
                                                                  DecisionState state) {
  return read_all(conn,
                  select_sql("WHERE user_id = ?1 AND state = ?2 ORDER BY surfacing_date DESC, anchor_date ASC"),
                  {user_id, state_text(state)});
}

// The outer result carries a database failure and the inner optional an absent row. An id that
// belongs to another user looks the same as one that does not exist.
core::Result<std::optional<DecisionRecord>> load_decision(db::Connection& conn, int64_t user_id,
                                                          std::string_view decision_id) {
  auto row = conn.query_optional(select_sql("WHERE id = ?1 AND user_id = ?2"), {decision_id, user_id},
                                 decision_from_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

// Matches against a snapshot taken inside the transaction before any write, so both loops judge
// rows by what was stored at the start. The commit is reached only after every statement has
// succeeded; any failure returns before it.
core::Result<DecisionUpsertResult> upsert_decisions(db::Connection& conn, const DecisionUpsertRequest& request) {
  if (!is_calendar_date(request.today)) return std::unexpected(core::Status::invalid_input(kTodayNotADate));
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));

  auto stored = read_all(conn, select_sql("WHERE user_id = ?1 ORDER BY surfacing_date DESC"), {request.user_id});
  if (!stored) return std::unexpected(stored.error());
  std::unordered_map<std::string, const DecisionRecord*> by_key;
  by_key.reserve(stored->size());
  // The map points into `stored`, which must not be resized or moved from while the map is in use.
  // emplace keeps the first entry for a key, so if two rows shared one, the row with the newest
  // surfacing date would win through the query's order.
  for (const auto& d : *stored) by_key.emplace(decision_key(d.decision_kind, d.anchor_date), &d);

  DecisionUpsertResult result;
  std::unordered_set<std::string> produced;
  produced.reserve(request.findings.size());
  for (const auto& f : request.findings) {
    std::string key = decision_key(f.kind, f.anchor_date);
    produced.insert(key);
    const std::string evidence = write_evidence_refs(f.evidence_refs);
    const db::Param impact = f.dollar_impact_cents ? db::Param(*f.dollar_impact_cents) : db::Param(nullptr);
    const db::Param twin = request.twin_snapshot_id ? db::Param(*request.twin_snapshot_id) : db::Param(nullptr);
    const std::string_view severity = decisions::severity_text(f.severity);
    if (auto it = by_key.find(key); it != by_key.end()) {
      const DecisionRecord& row = *it->second;
      // Decides whether a stored explanation still fits: a change in body text, severity or dollar
      // impact discards it. A new label, version, surfacing or expiration date, or evidence list
      // does not. For example, an impact going from 5000 to 7500 cents clears the explanation,
      // while a reworded short_label keeps it.
      const bool same = row.body_text == f.body_text && row.anchor_date == f.anchor_date && row.severity == f.severity &&
                        row.dollar_impact_cents == f.dollar_impact_cents;
      auto n = conn.execute(same ? kRefresh : kRefreshClearingExplanation,
                            {f.version, f.surfacing_date, f.expiration_date, severity, f.short_label, f.body_text,
                             impact, evidence, twin, row.id});
      if (!n) return std::unexpected(db::to_status(n.error()));
      // Counts every matched finding, including one whose values were all the same as before,
      // since the row is written either way.
      ++result.updated;
    } else {
      const std::string id = crypto::new_uuid_v4();
      auto n = conn.execute(kInsert, {id, request.user_id, kind_stored_text(f.kind), f.version, f.anchor_date,
                                      f.surfacing_date, f.expiration_date, severity, f.short_label, f.body_text,
                                      impact, evidence, request.default_cadence, twin});
      if (!n) return std::unexpected(db::to_status(n.error()));
      ++result.inserted;
    }
  }

  // Expires only rows that are open, that this run did not produce and whose expiration date lies
  // before today. Dismissed, snoozed and acted rows keep their state however old they are, and a
  // finding that is still produced stays open even past its date.
  for (const auto& d : *stored) {
    if (d.state != DecisionState::open) continue;
    if (produced.contains(decision_key(d.decision_kind, d.anchor_date))) continue;
    if (!text_before(d.expiration_date, request.today)) continue;
    auto n = conn.execute(kExpire, {d.id});
    if (!n) return std::unexpected(db::to_status(n.error()));
    ++result.expired;
  }

  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  // Read after the commit, so the returned list shows the refreshed, inserted and expired rows. An
  // error here comes back although the changes are already stored.
  auto list = list_decisions(conn, request.user_id);
  if (!list) return std::unexpected(list.error());
  result.decisions = std::move(*list);
  return result;
}

core::Result<void> mark_reminder_dispatched(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                            int64_t trigger_days) {
  auto stored = conn.query_optional(kReadDispatched, {decision_id, user_id},
                                    [](const db::Row& r) { return r.get_opt_text(0); });
  if (!stored) return std::unexpected(db::to_status(stored.error()));
  // The outer optional is empty when no row matched, the inner one when the column is NULL; both
  // end in success without a write.
  if (!*stored || !**stored) return {};
  // Text that cannot be parsed counts as an empty list, so the write below replaces it with just
  // the new count.
  std::vector<int64_t> days = parse_reminders_dispatched(***stored).value_or(std::vector<int64_t>{});
  if (std::find(days.begin(), days.end(), trigger_days) != days.end()) return {};
  days.push_back(trigger_days);
  // Restores the descending order after the append: 30, 7 with 14 added becomes 30, 14, 7.
  std::stable_sort(days.begin(), days.end(), std::greater<>());
  auto n = conn.execute(kWriteDispatched, {write_day_list_json(days), decision_id, user_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return {};
}

// The placeholders are unnumbered and bind by position, so each fragment with a `?` must push its
// value at the same moment. Dismissing with a reason and a cadence gives placeholders for state,
// reason, cadence, id and user id, matched by four text values plus the user id.
std::optional<PatchStatement> build_patch_statement(const DecisionPatch& patch, std::string_view decision_id,
                                                    int64_t user_id) {
  std::vector<std::string> sets;
  PatchStatement st;
  if (patch.state) {
    sets.push_back("state = ?");
    st.text_values.emplace_back(std::string(state_text(*patch.state)));
    switch (*patch.state) {
      case DecisionState::open:
        sets.push_back("dismissed_at = NULL");
        sets.push_back("dismissed_reason = NULL");
        sets.push_back("snoozed_until = NULL");
        break;
      // The reason is read only here, and snoozed_until only under snoozed; a patch carrying
      // either without its state changes nothing. A missing reason is bound as NULL and overwrites
      // an earlier one.
      case DecisionState::dismissed:
        sets.push_back("dismissed_at = datetime('now')");
        sets.push_back("dismissed_reason = ?");
        st.text_values.push_back(patch.dismissed_reason);
        break;
      case DecisionState::snoozed:
        sets.push_back("snoozed_until = ?");
        st.text_values.push_back(patch.snoozed_until);
        break;
      case DecisionState::expired: break;
      case DecisionState::acted: sets.push_back("acted_at = datetime('now')"); break;
    }
  }
  if (patch.reminder_cadence) {
    sets.push_back("reminder_cadence = ?");
    st.text_values.push_back(patch.reminder_cadence);
  }
  // Must come before updated_at is added, otherwise an empty patch would still yield a statement
  // and touch the row.
  if (sets.empty()) return std::nullopt;
  sets.push_back("updated_at = datetime('now')");
  st.sql = "UPDATE decisions SET ";
  for (std::size_t i = 0; i < sets.size(); ++i) st.sql += (i ? ", " : "") + sets[i];
  st.sql += " WHERE id = ? AND user_id = ?";
  st.text_values.emplace_back(std::string(decision_id));
  st.user_id = user_id;
  return st;
}

core::Result<void> apply_decision_patch(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                        const DecisionPatch& patch) {
  auto st = build_patch_statement(patch, decision_id, user_id);
  if (!st) return {};
  std::vector<db::Param> values;
  values.reserve(st->text_values.size() + 1);
  for (const auto& v : st->text_values) values.emplace_back(v ? db::Param(*v) : db::Param(nullptr));
  // The user id goes last to meet the final placeholder, and as an integer, which is why it is
  // kept apart from the text values.
  values.emplace_back(st->user_id);
  auto prepared = conn.prepare(st->sql);
  if (!prepared) return std::unexpected(db::to_status(prepared.error()));
  // Catches a fragment added without its value, or the reverse, before anything is bound. Counting
  // the marks works because values are never written into the SQL, so a question mark in a user's
  // reason does not count.
  if (std::count(st->sql.begin(), st->sql.end(), '?') != static_cast<std::ptrdiff_t>(values.size())) {
    return std::unexpected(db::to_status(db::other_error("patch statement parameter count differs from its values")));
  }
  if (auto b = prepared->bind(values); !b) return std::unexpected(db::to_status(b.error()));
  // Steps until the statement reports it is finished. The number of changed rows is not looked at,
  // so a decision id that matches nothing also ends in success.
  while (true) {
    auto s = prepared->step();
    if (!s) return std::unexpected(db::to_status(s.error()));
    if (!*s) return {};
  }
}

}  // namespace tobrink::services::calendar
