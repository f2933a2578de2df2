/*
 * Keeps one replaceable callback behind a mutex and runs it on the caller's thread.
 */
#include "shell/floor_sync.hpp"

#include <mutex>

namespace tobrink::shell {

namespace {
std::mutex g_mutex;
FloorSyncFn g_fn;
}  // namespace

void set_floor_sync(FloorSyncFn fn) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_fn = std::move(fn);
}

std::expected<FloorSync, std::string> sync_at_db_open(db::Connection& conn, BootContext& boot) {
  FloorSyncFn fn;
  {
    // Copied under the lock but called outside it, so fn may call set_floor_sync without deadlock.
    std::lock_guard<std::mutex> l(g_mutex);
    fn = g_fn;
  }
  if (!fn) return FloorSync{};
  return fn(conn, boot);
}

}  // namespace tobrink::shell
