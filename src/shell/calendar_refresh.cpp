#include "shell/calendar_refresh.hpp"

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "services/calendar/orchestrator.hpp"
#include "services/calendar/scheduler.hpp"
#include "shell/boot.hpp"

namespace tobrink::shell {

void calendar_refresh_callback(db::DbHandle& handle, int64_t user_id) {
  auto guard = db::lock_db_handle(handle);
  if (!guard) return;
  auto& slot = **guard;
  if (!slot.has_value()) return;
  const std::string today = core::dates::format_ymd(core::dates::local_today());
  auto r = services::calendar::refresh_decisions(*slot, user_id, today);
  if (!r) log::error(kBootTarget, kCalendarRefreshFailed, {{"user_id", user_id}, {"error", r.error().detail}});
}

void install_calendar_refresh_hook(std::shared_ptr<db::DbHandle> handle) {
  if (!handle) throw ProgrammingError("calendar refresh hook: dbHandle is not managed");
  services::calendar::register_calendar_scheduler_hook(
      [handle = std::move(handle)](int64_t user_id) { calendar_refresh_callback(*handle, user_id); });
}

}  // namespace tobrink::shell
