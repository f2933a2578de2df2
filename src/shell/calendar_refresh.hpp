// The decision calendar's refresh hook: what a debounced refresh request runs when
// its wait ends. It locks dbHandle, does nothing while no database is open, and
// otherwise refreshes the user's decisions for today's local date; a failure is
// logged, never retried. Called on a scheduler thread.
#pragma once
#include <cstdint>
#include <memory>

#include "db/db_handle.hpp"

namespace tobrink::shell {

inline constexpr const char* kCalendarRefreshFailed = "calendar/scheduler: refresh_decisions failed";

void calendar_refresh_callback(db::DbHandle& handle, int64_t user_id);

// Stores the callback, bound to the managed dbHandle, in the calendar scheduler's slot.
void install_calendar_refresh_hook(std::shared_ptr<db::DbHandle> handle);

}  // namespace tobrink::shell
