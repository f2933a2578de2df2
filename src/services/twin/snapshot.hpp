// The stored twin snapshots (table twin_snapshots): the TwinSnapshot record with its
// JSON form for the pages, the row reader, and the store's queries (one by id, the
// newest, a page of the newest, delete). A row whose JSON columns no longer read, or
// with NULL where a value belongs, is unreadable: every query that meets it fails with
// the database layer's message (a conversion failure names the column), nothing is
// skipped or repaired. An unknown trigger_kind text reads as manual.
//
// Every operation runs on the caller's locked connection and opens no transaction.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "services/twin/component.hpp"
#include "services/twin/error.hpp"
#include "services/twin/records.hpp"
#include "services/twin/trigger_kind.hpp"

namespace tobrink::services::twin {

inline constexpr std::string_view kTwinSnapshotSelect =
    "SELECT id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, methodology_versions_json, trigger_kind, "
    "triggered_by, computation_duration_ms, partial, created_at FROM twin_snapshots";

// The error of a stored JSON text in column `column` that does not read as its record.
db::SqlError conversion_failure(int column, const json::Error& error);

struct TwinSnapshot {
  std::string id;
  int64_t user_id = 0;
  std::string snapshot_at;
  std::string input_hash;
  TwinInputs inputs;
  TwinOutputs outputs;
  MethodologyVersions methodology_versions;
  TwinTriggerKind trigger_kind = TwinTriggerKind::manual;
  std::optional<std::string> triggered_by;
  int64_t computation_duration_ms = 0;
  bool partial = false;
  std::string created_at;
  friend bool operator==(const TwinSnapshot&, const TwinSnapshot&) = default;
};

template <typename T>
using TwinResult = core::Result<T>;

json::Value to_json(const TwinSnapshot& snapshot);
std::string write_twin_snapshot_json(const TwinSnapshot& snapshot);

// One row in kTwinSnapshotSelect column order.
db::SqlResult<TwinSnapshot> read_twin_snapshot_row(const db::Row& row);

TwinResult<std::optional<TwinSnapshot>> load_twin_snapshot(db::Connection& conn, int64_t user_id, std::string_view id);
// Of snapshots with equal times, the one inserted last.
TwinResult<std::optional<TwinSnapshot>> load_latest_twin_snapshot(db::Connection& conn, int64_t user_id);
// Where the previous page ended: its last snapshot's time and, to tell apart
// snapshots of one time, its id.
struct SnapshotCursor {
  std::string before;
  std::optional<std::string> before_id;
};

// Newest first by snapshot_at, then id, both descending. With a cursor, only those
// whose time sorts strictly before it (as text); with its id as well, also those of
// the same time whose id sorts before that id.
TwinResult<std::vector<TwinSnapshot>> list_twin_snapshots(db::Connection& conn, int64_t user_id, int64_t limit,
                                                          const std::optional<SnapshotCursor>& cursor);
// The newest snapshot's stored texts, unread, for readers that take only a part of
// them: its outputs (none without a snapshot or with NULL outputs), and its id with
// its inputs (the newest by time, then the one inserted last).
TwinResult<std::optional<std::string>> latest_twin_outputs_json(db::Connection& conn, int64_t user_id);
struct StoredTwinInputs {
  std::string id;
  std::string inputs_json;
};
TwinResult<std::optional<StoredTwinInputs>> latest_twin_inputs_json(db::Connection& conn, int64_t user_id);

// Rows removed: 0 or 1.
TwinResult<int64_t> delete_twin_snapshot(db::Connection& conn, int64_t user_id, std::string_view id);

}  // namespace tobrink::services::twin
