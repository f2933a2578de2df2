#include "shell/twin_hook.hpp"

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "services/calendar/scheduler.hpp"
#include "services/twin/orchestrator.hpp"
#include "shell/boot.hpp"

namespace tobrink::shell {

void twin_recompute_callback(db::DbHandle& db, int64_t user_id, services::twin::TwinTriggerKind kind,
                             std::optional<std::string> triggered_by) {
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
  (void)services::calendar::schedule_decision_refresh(user_id);
}

services::twin::TwinSchedulerHook make_twin_recompute_hook(std::shared_ptr<db::DbHandle> db) {
  if (!db) throw ProgrammingError("twin hook: dbHandle is not managed");
  using Fn = std::function<void(int64_t, services::twin::TwinTriggerKind, std::optional<std::string>)>;
  return std::make_shared<const Fn>(
      [db = std::move(db)](int64_t user_id, services::twin::TwinTriggerKind kind, std::optional<std::string> by) {
        twin_recompute_callback(*db, user_id, kind, std::move(by));
      });
}

}  // namespace tobrink::shell
