#include "services/twin/orchestrator.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/timestamp.hpp"
#include "crypto/random.hpp"
#include "services/twin/calculators/fehb_in_retirement.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/calculators/social_security.hpp"
#include "services/twin/calculators/tsp.hpp"
#include "services/twin/canonical_json.hpp"
#include "services/twin/inputs.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

constexpr std::string_view kNewestOfDateSql =
    "SELECT id, input_hash FROM twin_snapshots WHERE user_id = ?1 AND substr(snapshot_at, 1, 10) = ?2 "
    "ORDER BY snapshot_at DESC, rowid DESC LIMIT 1";
constexpr std::string_view kInsertSql =
    "INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
    "methodology_versions_json, trigger_kind, triggered_by, computation_duration_ms, partial, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kPruneSql =
    "DELETE FROM twin_snapshots WHERE user_id = ?1 AND id NOT IN ( SELECT id FROM twin_snapshots WHERE user_id = ?1 "
    "ORDER BY snapshot_at DESC LIMIT ?2 )";
constexpr std::string_view kPruneKeepingSql =
    "DELETE FROM twin_snapshots WHERE user_id = ?1 AND id <> ?3 AND id NOT IN ( SELECT id FROM twin_snapshots "
    "WHERE user_id = ?1 AND id <> ?3 ORDER BY snapshot_at DESC LIMIT ?2 )";
constexpr const char* kSnapshotIdPrefix = "twin_";

core::Status persist(const std::string& text) { return core::Status::other("persist: " + text); }

struct NewestRow {
  std::string id;
  std::string input_hash;
};

}  // namespace

ComponentMap compute_twin_components(const TwinInputs& inputs) {
  ComponentMap map;
  map[TwinComponentKind::pension] = compute_pension_component(inputs);
  map[TwinComponentKind::tsp] = compute_tsp_component(inputs);
  map[TwinComponentKind::fehb_in_retirement] = compute_fehb_component(inputs);
  map[TwinComponentKind::social_security] = compute_social_security_component(inputs);
  return map;
}

TwinOutputs assemble_twin_outputs(ComponentMap components, std::string_view computed_at) {
  TwinOutputs out;
  for (const auto& [kind, result] : components) {
    if (result.available) out.total_pv_cents = saturating_add(out.total_pv_cents, result.value_cents);
    else out.partial = true;
  }
  out.components = std::move(components);
  out.computed_at = std::string(computed_at);
  return out;
}

core::Result<void> prune_to_latest_n(db::Connection& conn, int64_t user_id, int64_t n,
                                                 std::optional<std::string_view> keep_id) {
  n = std::max<int64_t>(n, 0);
  // LIMIT never sees a negative count, which SQLite reads as no limit at all.
  auto done = keep_id ? conn.execute(kPruneKeepingSql, {user_id, std::max<int64_t>(n - 1, 0), *keep_id})
                      : conn.execute(kPruneSql, {user_id, n});
  if (!done) return std::unexpected(db::to_status(done.error()));
  return {};
}

core::Result<TwinSnapshot> recompute_twin(db::Connection& conn, int64_t user_id, const TwinRecomputeRequest& request) {
  const auto started = std::chrono::steady_clock::now();

  std::string snapshot_time;
  if (request.as_of) {
    // Stored times must sort as times: an offset or a free text would not.
    auto normalised = core::normalize_rfc3339_millis(*request.as_of);
    if (!normalised) return std::unexpected(core::Status::invalid_input(kAsOfNotRfc3339));
    snapshot_time = std::move(*normalised);
  } else {
    snapshot_time = core::now_rfc3339_millis();
  }

  auto inputs = load_twin_inputs(conn, user_id, snapshot_time);
  if (!inputs) return std::unexpected(core::Status::other("load inputs: " + describe(inputs.error())));

  TwinOutputs outputs = assemble_twin_outputs(compute_twin_components(*inputs), snapshot_time);

  // The calculators read only the date of "asOf"; hashing the time of day would make
  // every recompute a new snapshot.
  json::Value hashed = twin_inputs_value(*inputs);
  hashed.set("asOf", snapshot_time.substr(0, 10));
  const std::string input_hash = canonical_json_digest(hashed);
  const int64_t duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

  std::optional<TwinSnapshot> result;
  auto newest = conn.query_optional(kNewestOfDateSql, {user_id, snapshot_time.substr(0, 10)},
                                    [](const db::Row& r) -> db::SqlResult<NewestRow> {
    auto id = r.get_text(0);
    if (!id) return std::unexpected(id.error());
    auto hash = r.get_text(1);
    if (!hash) return std::unexpected(hash.error());
    return NewestRow{std::move(*id), std::move(*hash)};
  });
  if (!newest) return std::unexpected(persist(describe(db::to_status(newest.error()))));
  // The hash carries the as-of date, so only snapshots of that date can match. Of those
  // only the newest is reused: an older one with the same inputs would leave the date's
  // newest snapshot showing inputs that are no longer current. Snapshots of other dates
  // (a past as-of next to today's) do not stand in the way. Of equal times the one
  // inserted last is the newest.
  if (*newest && (*newest)->input_hash == input_hash) {
    auto stored = load_twin_snapshot(conn, user_id, (*newest)->id);
    if (!stored) return std::unexpected(persist(describe(stored.error())));
    // One valued by an older method is not this computation's result.
    if (*stored && (*stored)->methodology_versions == methodology_versions_of(outputs.components))
      result = std::move(*stored);
  }

  if (!result) {
    TwinSnapshot s;
    s.id = kSnapshotIdPrefix + crypto::new_uuid_v4();
    s.user_id = user_id;
    s.snapshot_at = snapshot_time;
    s.input_hash = input_hash;
    s.methodology_versions = methodology_versions_of(outputs.components);
    s.trigger_kind = request.trigger_kind;
    s.triggered_by = request.triggered_by;
    s.computation_duration_ms = duration_ms;
    s.partial = outputs.partial;
    const std::string inputs_json = write_twin_inputs_json(*inputs);
    const std::string outputs_json = write_twin_outputs_json(outputs);
    const std::string versions_json = write_methodology_versions(s.methodology_versions);
    s.created_at = core::now_rfc3339_millis();
    auto inserted = conn.execute(kInsertSql, {s.id, user_id, s.snapshot_at, s.input_hash, inputs_json, outputs_json,
                                              versions_json, twin_trigger_kind_text(s.trigger_kind), s.triggered_by,
                                              s.computation_duration_ms, s.partial ? 1 : 0, s.created_at});
    if (!inserted) return std::unexpected(persist(describe(db::to_status(inserted.error()))));
    s.inputs = std::move(*inputs);
    s.outputs = std::move(outputs);
    result = std::move(s);
  }

  // The snapshot being returned is never pruned, even when its time sorts below the
  // newest ten.
  if (auto pruned = prune_to_latest_n(conn, user_id, kSnapshotsKept, result->id); !pruned)
    log::warn(kOrchestratorTarget, kPruneFailed, {{"error", describe(pruned.error())}, {"user_id", user_id}});
  return std::move(*result);
}

}  // namespace tobrink::services::twin
