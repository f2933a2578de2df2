// The recompute function start-up installs into the twin's scheduler: it locks
// dbHandle for the whole recompute, does nothing while no database is open (or the
// lock is poisoned), and logs a failed recompute. A stored snapshot asks for a
// decision-calendar refresh (debounced, after the lock is released). It runs on the
// scheduler's thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/db_handle.hpp"
#include "services/twin/scheduler.hpp"
#include "services/twin/trigger_kind.hpp"
#include "shell/environment.hpp"

namespace tobrink::shell {

inline constexpr const char* kTwinRecomputeFailed = "twin/scheduler: recompute_twin failed";

void twin_recompute_callback(db::DbHandle& db, const Environment& env, int64_t user_id,
                             services::twin::TwinTriggerKind kind, std::optional<std::string> triggered_by);

// The callback over this handle and environment, for register_twin_scheduler_hook.
services::twin::TwinSchedulerHook make_twin_recompute_hook(std::shared_ptr<db::DbHandle> db,
                                                           std::shared_ptr<const Environment> env);

}  // namespace tobrink::shell
