/*
 * Forwards each recompute request to a replaceable function, or to the twin's scheduler when none
 * is set.
 */
#include "services/settings/twin_recompute.hpp"

#include <mutex>
#include <string>

#include "services/twin/scheduler.hpp"

namespace tobrink::services::settings {

namespace {
std::mutex g_mutex;
TwinRecomputeRequester g_requester;
}  // namespace

void set_twin_recompute_requester(TwinRecomputeRequester requester) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_requester = std::move(requester);
}

void request_twin_recompute(int64_t user_id, std::string_view reason) {
  TwinRecomputeRequester requester;
  {
    // The requester is copied under the lock and called after it is released, so it may replace
    // itself without deadlock.
    std::lock_guard<std::mutex> l(g_mutex);
    requester = g_requester;
  }
  if (requester) requester(user_id, reason);
  else twin::schedule_twin_recompute(user_id, std::string(reason));
}

}  // namespace tobrink::services::settings
