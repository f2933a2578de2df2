// One twin computation from stored data to a stored snapshot. compute_twin_components
// runs the four calculators over the inputs and assemble_twin_outputs adds them up
// (pure; the scenario runs use the same pair). recompute_twin loads the user's inputs,
// computes, and either returns the user's newest snapshot when it was computed from the
// same inputs on the same day by the same methodology versions or stores a new one; then
// it keeps the newest 10.
//
// The snapshot time is the caller's RFC 3339 as-of time, normalised to UTC with
// milliseconds and "Z", or else now; anything else is refused before any work. The
// input hash covers the inputs with "asOf" cut to its date (the calculators read only
// the date), so repeated recomputes of one day over unchanged data store nothing new.
//
// recompute_twin runs on the caller's locked connection and opens no transaction: the
// reuse query, the insert and the prune each commit on their own.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/twin/component.hpp"
#include "services/twin/error.hpp"
#include "services/twin/records.hpp"
#include "services/twin/snapshot.hpp"
#include "services/twin/trigger_kind.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kOrchestratorTarget = "tobrink_lib::services::twin::orchestrator";
inline constexpr const char* kPruneFailed = "twin: prune_to_latest_n failed";
inline constexpr const char* kAsOfNotRfc3339 = "asOf must be an RFC 3339 timestamp";
inline constexpr int64_t kSnapshotsKept = 10;

ComponentMap compute_twin_components(const TwinInputs& inputs);
TwinOutputs assemble_twin_outputs(ComponentMap components, std::string_view computed_at);

struct TwinRecomputeRequest {
  std::optional<std::string> triggered_by;
  std::optional<std::string> as_of;
  TwinTriggerKind trigger_kind = TwinTriggerKind::manual;
};

// Fails with invalid_input for an as-of time that is not RFC 3339; any other failure
// is an other status whose detail names the step: "load inputs: …" or "persist: …".
core::Result<TwinSnapshot> recompute_twin(db::Connection& conn, int64_t user_id, const TwinRecomputeRequest& request);

// Deletes all but the user's newest n snapshots by snapshot_at. With keep_id, that
// snapshot stays whatever its time, and n counts it.
core::Result<void> prune_to_latest_n(db::Connection& conn, int64_t user_id, int64_t n,
                                                 std::optional<std::string_view> keep_id = std::nullopt);

}  // namespace tobrink::services::twin
