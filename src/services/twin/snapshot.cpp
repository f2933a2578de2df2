/*
 * Moves twin snapshots between their table rows, the TwinSnapshot record and its JSON form. The
 * full-record queries share one column list through select_where and one row reader, so the list
 * and the reader's column indexes must change together. The two queries for stored texts select
 * their own columns and leave the JSON unparsed. Queries that find or delete a snapshot filter on
 * the user id, and database errors return to the caller as a result. No state is kept between
 * calls.
 */
#include "services/twin/snapshot.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"

namespace tobrink::services::twin {

db::SqlError conversion_failure(int column, const json::Error& error) {
  db::SqlError e;
  e.kind = db::SqlError::Kind::Other;
  // The index counts from 0 in select order, so unreadable inputs are reported at index 4.
  e.message = fmt::format("Conversion error from type Text at index: {}, {}", column, error.message);
  return e;
}

namespace {

// The clause becomes part of the SQL text, so it must hold placeholders for values; the callers
// pass literals and bind the values separately.
std::string select_where(std::string_view where) {
  std::string sql(kTwinSnapshotSelect);
  sql += ' ';
  sql += where;
  return sql;
}

}  // namespace

TwinTriggerKind parse_twin_trigger_kind(std::string_view text) {
  if (text == "tick") return TwinTriggerKind::tick;
  if (text == "event") return TwinTriggerKind::event;
  if (text == "baseline_change") return TwinTriggerKind::baseline_change;
  // Unknown text is not an error here, so a row with an unfamiliar trigger still loads, but
  // writing its record out again gives "manual".
  return TwinTriggerKind::manual;
}

std::string_view twin_trigger_kind_text(TwinTriggerKind kind) { return json::enum_text(kTwinTriggerKindTexts, kind); }

json::Value to_json(const TwinSnapshot& s) {
  return json::ObjectWriter{}
      .field("id", s.id)
      .field("userId", s.user_id)
      .field("snapshotAt", s.snapshot_at)
      .field("inputHash", s.input_hash)
      .field("inputs", twin_inputs_value(s.inputs))
      .field("outputs", s.outputs)
      .field("methodologyVersions", methodology_versions_value(s.methodology_versions))
      .field("triggerKind", s.trigger_kind)
      .field_if_present("triggeredBy", s.triggered_by)
      .field("computationDurationMs", s.computation_duration_ms)
      .field("partial", s.partial)
      .field("createdAt", s.created_at)
      .done();
}

std::string write_twin_snapshot_json(const TwinSnapshot& snapshot) { return dump_twin_json(to_json(snapshot)); }

// The order of reading decides which error is reported when several columns are bad: first the
// texts of columns 4 to 7, then the parsing of the three JSON columns, then the remaining columns.
// A row with a NULL id and broken inputs therefore reports the inputs.
db::SqlResult<TwinSnapshot> read_twin_snapshot_row(const db::Row& row) {
  auto inputs_json = row.get_text(4);
  if (!inputs_json) return std::unexpected(inputs_json.error());
  auto outputs_json = row.get_text(5);
  if (!outputs_json) return std::unexpected(outputs_json.error());
  auto versions_json = row.get_text(6);
  if (!versions_json) return std::unexpected(versions_json.error());
  auto trigger = row.get_text(7);
  if (!trigger) return std::unexpected(trigger.error());

  // Filled step by step, but returned only when every column has been read; an early return hands
  // out no half-filled record.
  TwinSnapshot s;
  auto inputs = read_twin_inputs(*inputs_json);
  if (!inputs) return std::unexpected(conversion_failure(4, inputs.error()));
  s.inputs = std::move(*inputs);
  auto outputs = read_twin_outputs(*outputs_json);
  if (!outputs) return std::unexpected(conversion_failure(5, outputs.error()));
  s.outputs = std::move(*outputs);
  auto versions = read_methodology_versions_text(*versions_json);
  if (!versions) return std::unexpected(conversion_failure(6, versions.error()));
  s.methodology_versions = std::move(*versions);

  auto id = row.get_text(0);
  if (!id) return std::unexpected(id.error());
  auto user = row.get_i64(1);
  if (!user) return std::unexpected(user.error());
  auto at = row.get_text(2);
  if (!at) return std::unexpected(at.error());
  auto hash = row.get_text(3);
  if (!hash) return std::unexpected(hash.error());
  s.id = std::move(*id);
  s.user_id = *user;
  s.snapshot_at = std::move(*at);
  s.input_hash = std::move(*hash);
  s.trigger_kind = parse_twin_trigger_kind(*trigger);

  // Column 8 is the one column here that may be NULL, hence the optional getter.
  auto by = row.get_opt_text(8);
  if (!by) return std::unexpected(by.error());
  auto duration = row.get_i64(9);
  if (!duration) return std::unexpected(duration.error());
  auto partial = row.get_i64(10);
  if (!partial) return std::unexpected(partial.error());
  auto created = row.get_text(11);
  if (!created) return std::unexpected(created.error());
  s.triggered_by = std::move(*by);
  s.computation_duration_ms = *duration;
  // Stored as an integer; any value other than 0 reads as true.
  s.partial = *partial != 0;
  s.created_at = std::move(*created);
  return s;
}

TwinResult<std::optional<TwinSnapshot>> load_twin_snapshot(db::Connection& conn, int64_t user_id, std::string_view id) {
  // Matching on the user as well as the id means another user's snapshot gives an empty optional,
  // just like an unknown id.
  auto row = conn.query_optional(select_where("WHERE id = ?1 AND user_id = ?2"), {id, user_id}, read_twin_snapshot_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

TwinResult<std::optional<TwinSnapshot>> load_latest_twin_snapshot(db::Connection& conn, int64_t user_id) {
  // Equal times are settled by rowid here but by id in list_twin_snapshots, so the first entry of
  // a page need not be this snapshot when times are equal.
  auto row = conn.query_optional(select_where("WHERE user_id = ?1 ORDER BY snapshot_at DESC, rowid DESC LIMIT 1"), {user_id},
                                 read_twin_snapshot_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

// The cursor picks one of three queries. With before "2024-05-02" and before_id "m", the page
// holds rows of earlier times plus rows of exactly that time whose id sorts below "m"; without
// before_id, the remaining rows of that time are left out. Values are bound by number, so ?2
// serves twice from one value and ?4 may stand before ?3 in the text.
TwinResult<std::vector<TwinSnapshot>> list_twin_snapshots(db::Connection& conn, int64_t user_id, int64_t limit,
                                                          const std::optional<SnapshotCursor>& cursor) {
  // Ties on the time are broken by id, so a page boundary inside a run of equal times
  // loses nothing when the caller passes the id too.
  core::Result<std::vector<TwinSnapshot>> rows =
      !cursor ? conn.query_all(select_where("WHERE user_id = ?1 ORDER BY snapshot_at DESC, id DESC LIMIT ?2"),
                               {user_id, limit}, read_twin_snapshot_row)
      : !cursor->before_id
          ? conn.query_all(select_where("WHERE user_id = ?1 AND snapshot_at < ?2 ORDER BY snapshot_at DESC, id DESC "
                                        "LIMIT ?3"),
                           {user_id, cursor->before, limit}, read_twin_snapshot_row)
          : conn.query_all(select_where("WHERE user_id = ?1 AND (snapshot_at < ?2 OR (snapshot_at = ?2 AND id < ?4)) "
                                        "ORDER BY snapshot_at DESC, id DESC LIMIT ?3"),
                           {user_id, cursor->before, limit, *cursor->before_id}, read_twin_snapshot_row);
  // The error of query_all is already in the result's own form, so it needs no db::to_status as
  // the single-row queries do.
  if (!rows) return std::unexpected(rows.error());
  return std::move(*rows);
}

TwinResult<std::optional<std::string>> latest_twin_outputs_json(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional("SELECT outputs_json FROM twin_snapshots WHERE user_id = ?1 ORDER BY snapshot_at DESC LIMIT 1",
                                 {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!row) return std::unexpected(db::to_status(row.error()));
  // Two layers of optional: the outer one is empty when there is no row, the inner one when the
  // column is NULL. Both reach the caller as an empty optional.
  if (!*row) return std::optional<std::string>{};
  return std::move(**row);
}

TwinResult<std::optional<StoredTwinInputs>> latest_twin_inputs_json(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(
      "SELECT id, inputs_json FROM twin_snapshots WHERE user_id = ?1 ORDER BY snapshot_at DESC, rowid DESC LIMIT 1",
      {user_id}, [](const db::Row& r) -> db::SqlResult<StoredTwinInputs> {
        // Both columns are read as required texts, so a NULL in either is an error, unlike the
        // outputs query above.
        auto id = r.get_text(0);
        if (!id) return std::unexpected(id.error());
        auto inputs = r.get_text(1);
        if (!inputs) return std::unexpected(inputs.error());
        return StoredTwinInputs{std::move(*id), std::move(*inputs)};
      });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

TwinResult<int64_t> delete_twin_snapshot(db::Connection& conn, int64_t user_id, std::string_view id) {
  // Zero rows is a success: the id is unknown or belongs to another user, and the caller tells
  // this from the count.
  auto n = conn.execute("DELETE FROM twin_snapshots WHERE id = ?1 AND user_id = ?2", {id, user_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

}  // namespace tobrink::services::twin
