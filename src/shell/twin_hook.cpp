#include "shell/twin_hook.hpp"

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "services/calendar/scheduler.hpp"
#include "services/twin/orchestrator.hpp"
#include "shell/boot.hpp"

namespace tobrink::shell {

void twin_recompute_callback(db::DbHandle& db, const Environment& env, int64_t user_id,
                             services::twin::TwinTriggerKind kind, std::optional<std::string> triggered_by) {
  {
    auto guard = db::lock_db_handle(db);
    if (!guard || !**guard) return;  // nothing is computed while the database is closed
    services::twin::TwinRecomputeRequest request;
    request.trigger_kind = kind;
    request.triggered_by = std::move(triggered_by);
    auto snapshot = services::twin::recompute_twin(***guard, user_id, request);
    if (!snapshot) {
      log::error(kBootTarget, kTwinRecomputeFailed, {{"user_id", user_id}, {"error", snapshot.error().message()}});
      return;
    }
  }
  // The calendar's retirement-date and FEHB decisions, and their reminders, read the
  // newest snapshot: an entry that changed it reaches them without a press of "Refresh".
  (void)services::calendar::schedule_decision_refresh(user_id, env.services.decision_refresh_delay,
                                                      env.core.start_after);
}

services::twin::TwinSchedulerHook make_twin_recompute_hook(std::shared_ptr<db::DbHandle> db,
                                                           std::shared_ptr<const Environment> env) {
  if (!db) throw ProgrammingError("twin hook: dbHandle is not managed");
  if (!env) throw ProgrammingError("twin hook: the environment is not managed");
  using Fn = std::function<void(int64_t, services::twin::TwinTriggerKind, std::optional<std::string>)>;
  return std::make_shared<const Fn>(
      [db = std::move(db), env = std::move(env)](int64_t user_id, services::twin::TwinTriggerKind kind,
                                                 std::optional<std::string> by) {
        twin_recompute_callback(*db, *env, user_id, kind, std::move(by));
      });
}

}  // namespace tobrink::shell
