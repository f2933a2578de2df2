/*
 * Reads, lists and updates rows of the notifications table and gives notifications their JSON
 * form. A listing builds its SELECT, binds the parameters and pulls rows one at a time through a
 * single mapper, which finds columns by name and turns stored text into enums. The updates filter
 * on user and state inside the SQL, so the number of changed rows tells the caller what happened.
 * Failures are returned as unexpected values, and one row that cannot be mapped ends the whole
 * listing.
 */
#include "services/notifications/notification.hpp"

#include <array>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "db/db_error.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::notifications {

namespace {

// Owner and state are tested in the same statement that sets the flag, so no separate read is
// needed. The flag's old value is not tested, so marking a delivered row twice counts as a change
// both times.
constexpr const char* kMarkOsToastShownSql =
    "UPDATE notifications SET os_toast_shown = 1 WHERE id = ?1 AND state = 'delivered' AND user_id = ?2";
constexpr const char* kDismissHead =
    "UPDATE notifications SET state = 'dismissed', dismissed_at = datetime('now') WHERE user_id = ?1 AND id IN (";
// A dismissed row is not in this list, so dismissing it again keeps its first dismissed_at and
// adds nothing to the count.
constexpr const char* kDismissTail = ") AND state IN ('delivered', 'queued', 'suppressed')";

// A stored enum text outside its list fails the row with the data layer's
// invalid-state text, carried as an SQL conversion error.
db::SqlError unknown_text(std::string_view what, std::string_view text) {
  return db::other_error(db::DbError::invalid(std::string(what) + std::string(text)).message());
}

// Column positions by name, so the select list may come in any order.
struct Columns {
  // The enumerators index both the position array and kColumnNames, so the two orders must match
  // entry by entry; count stays last because it sizes both arrays.
  enum Name {
    id, user_id, kind, severity, title, body, anomaly, les, sf50, twin, state, delivered, dismissed, acted, shown,
    created, count
  };
  std::array<int, count> at{};
};

constexpr std::array<std::string_view, Columns::count> kColumnNames = {
    "id",           "user_id",        "kind",       "severity",    "title",          "body",
    "linked_anomaly_id", "linked_les_record_id", "linked_sf50_record_id", "linked_twin_snapshot_id", "state",
    "delivered_at", "dismissed_at",   "acted_on_at", "os_toast_shown", "created_at"};

// Maps each expected column to its position in the result. Extra columns are ignored, and when a
// name occurs twice the later position wins, since the search overwrites earlier matches.
db::SqlResult<Columns> find_columns(const db::Row& row) {
  Columns c;
  // -1 marks a column not seen yet. The second loop turns any that remain into an error, so
  // callers can use every position without checking.
  c.at.fill(-1);
  for (int i = 0; i < row.column_count(); ++i) {
    const std::string name = row.column_name(i);
    for (std::size_t k = 0; k < kColumnNames.size(); ++k)
      if (kColumnNames[k] == name) c.at[k] = i;
  }
  for (std::size_t k = 0; k < kColumnNames.size(); ++k) {
    if (c.at[k] < 0)
      return std::unexpected(db::other_error("Invalid column name: " + std::string(kColumnNames[k])));
  }
  return c;
}

}  // namespace

std::string_view state_text(NotificationState s) { return json::enum_text(kNotificationStateTexts, s); }
std::string_view kind_text(NotificationKind k) { return json::enum_text(kNotificationKindTexts, k); }

// Unrecognised text reads as queued instead of failing, unlike kind and severity, whose unknown
// texts reject the row.
NotificationState parse_notification_state(std::string_view text) {
  for (const auto& t : kNotificationStateTexts)
    if (t.text == text) return t.value;
  return NotificationState::queued;
}

// One list drives both from_json and to_json, so a key added here is read and written alike.
constexpr auto new_notification_fields = [](auto& n, auto& f) {
  f.required("userId", n.user_id);
  f.required("kind", n.kind);
  f.required("severity", n.severity);
  f.required("title", n.title);
  f.required("body", n.body);
  f.sparse("linkedAnomalyId", n.linked_anomaly_id);
  f.sparse("linkedLesRecordId", n.linked_les_record_id);
  f.sparse("linkedSf50RecordId", n.linked_sf50_record_id);
  f.sparse("linkedTwinSnapshotId", n.linked_twin_snapshot_id);
};

json::Status from_json(json::Input in, NewNotification& out) {
  return json::read_fields(in, out, "NewNotification", new_notification_fields);
}

json::Value to_json(const NewNotification& n) { return json::write_fields(n, new_notification_fields); }

constexpr auto notification_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  f.required("kind", x.kind);
  f.required("severity", x.severity);
  f.required("title", x.title);
  f.required("body", x.body);
  f.required("linkedAnomalyId", x.linked_anomaly_id);
  f.required("linkedLesRecordId", x.linked_les_record_id);
  f.required("linkedSf50RecordId", x.linked_sf50_record_id);
  f.required("linkedTwinSnapshotId", x.linked_twin_snapshot_id);
  f.required("state", x.state);
  f.optional("deliveredAt", x.delivered_at);
  f.optional("dismissedAt", x.dismissed_at);
  f.optional("actedOnAt", x.acted_on_at);
  f.required("osToastShown", x.os_toast_shown);
  f.required("createdAt", x.created_at);
};

json::Value to_json(const Notification& n) { return json::write_fields(n, notification_fields); }

// Advances the statement by one row and maps it. An empty optional means the rows have run out; an
// error means the step or the mapping failed. Parameters must be bound before the first call.
core::Result<std::optional<Notification>> map_notification_row(db::Statement& query) {
  auto more = query.step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<Notification>{};
  const db::Row row = query.row();
  // Positions are looked up again for each row, so the mapper keeps no state between calls and
  // works with any statement that selects the expected names.
  auto cols = find_columns(row);
  if (!cols) return std::unexpected(cols.error());
  const auto& at = cols->at;
  Notification n;

  // The order of the reads decides which error is reported when several columns are bad: an
  // unreadable id, for example, is reported ahead of an unknown kind, because the enum texts are
  // checked only after these five reads.
  auto kind = row.get_text(at[Columns::kind]);
  if (!kind) return std::unexpected(kind.error());
  auto severity = row.get_text(at[Columns::severity]);
  if (!severity) return std::unexpected(severity.error());
  auto state = row.get_text(at[Columns::state]);
  if (!state) return std::unexpected(state.error());
  auto id = row.get_text(at[Columns::id]);
  if (!id) return std::unexpected(id.error());
  auto user = row.get_i64(at[Columns::user_id]);
  if (!user) return std::unexpected(user.error());
  n.id = std::move(*id);
  n.user_id = *user;

  auto k = json::enum_from_text(kNotificationKindTexts, *kind);
  if (!k) return std::unexpected(unknown_text("unknown notification kind: ", *kind));
  n.kind = *k;
  auto s = json::enum_from_text(decisions::kAlertSeverityTexts, *severity);
  if (!s) return std::unexpected(unknown_text("unknown notification severity: ", *severity));
  n.severity = *s;

  auto title = row.get_text(at[Columns::title]);
  if (!title) return std::unexpected(title.error());
  auto body = row.get_text(at[Columns::body]);
  if (!body) return std::unexpected(body.error());
  n.title = std::move(*title);
  n.body = std::move(*body);
  // Pairs each nullable link column with the member it fills, so the four share one loop and one
  // error path. The pointers refer to n and are used only while it is in scope.
  const std::pair<int, std::optional<std::string>*> optional_texts[] = {
      {at[Columns::anomaly], &n.linked_anomaly_id}, {at[Columns::les], &n.linked_les_record_id},
      {at[Columns::sf50], &n.linked_sf50_record_id}, {at[Columns::twin], &n.linked_twin_snapshot_id}};
  for (auto [idx, slot] : optional_texts) {
    auto v = row.get_opt_text(idx);
    if (!v) return std::unexpected(v.error());
    *slot = std::move(*v);
  }

  n.state = parse_notification_state(*state);

  const std::pair<int, std::optional<std::string>*> times[] = {{at[Columns::delivered], &n.delivered_at},
                                                               {at[Columns::dismissed], &n.dismissed_at},
                                                               {at[Columns::acted], &n.acted_on_at}};
  for (auto [idx, slot] : times) {
    auto v = row.get_opt_text(idx);
    if (!v) return std::unexpected(v.error());
    *slot = std::move(*v);
  }
  auto shown = row.get_i64(at[Columns::shown]);
  if (!shown) return std::unexpected(shown.error());
  // The flag is stored as an integer, and any nonzero value counts as shown.
  n.os_toast_shown = *shown != 0;
  auto created = row.get_text(at[Columns::created]);
  if (!created) return std::unexpected(created.error());
  n.created_at = std::move(*created);
  return std::optional<Notification>{std::move(n)};
}

// Running out of rows is the normal end, so a query without matches gives an empty vector. An
// error discards the rows gathered so far rather than returning part of the list.
core::Result<std::vector<Notification>> collect_notification_rows(db::Statement& query) {
  std::vector<Notification> out;
  while (true) {
    auto n = map_notification_row(query);
    if (!n) return std::unexpected(n.error());
    if (!*n) return out;
    out.push_back(std::move(**n));
  }
}

core::Result<bool> mark_os_toast_shown(db::Connection& conn, std::string_view notification_id, int64_t user_id) {
  auto changed = conn.execute(kMarkOsToastShownSql, {notification_id, user_id});
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

core::Result<std::vector<Notification>> list_notifications(db::Connection& conn, int64_t user_id, int64_t limit,
                                                            int64_t offset, std::optional<NotificationState> state) {
  // Only fixed text is joined here; the values are bound. The bare placeholders take the next free
  // numbers, so limit and offset are parameters 3 and 4 with a state filter, and 2 and 3 without
  // one.
  std::string sql = std::string("SELECT ") + kNotificationColumns + " FROM notifications " +
                    (state ? "WHERE user_id = ?1 AND state = ?2" : "WHERE user_id = ?1") +
                    " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  // The vector has to follow the placeholder order: user, the state if given, limit, offset.
  std::vector<db::Param> params{user_id};
  if (state) params.emplace_back(state_text(*state));
  params.emplace_back(limit);
  params.emplace_back(offset);
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  return collect_notification_rows(*st);
}

// Returns how many rows changed, which can be fewer than the ids given: unknown ids, another
// user's ids and rows in other states do not count, and a repeated id counts once.
core::Result<int64_t> dismiss_notifications(db::Connection& conn, int64_t user_id, const std::vector<std::string>& ids) {
  if (ids.empty()) return 0;
  // One placeholder per id; the ids themselves travel only as bound values.
  std::string sql = kDismissHead;
  // Each bare placeholder is numbered after the highest one before it, so with ?1 taken by the
  // user, three ids give "?,?,?" as parameters 2, 3 and 4, matching the order in params.
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += kDismissTail;
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  std::vector<db::Param> params{user_id};
  params.reserve(ids.size() + 1);
  for (const auto& id : ids) params.emplace_back(id);
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  // An UPDATE that returns no rows does all its work in the first step, so there is no loop.
  if (auto done = st->step(); !done) return std::unexpected(done.error());
  // The count belongs to the connection's latest completed change, so no other write may run
  // between the step and this call.
  return conn.changes();
}

}  // namespace tobrink::services::notifications
