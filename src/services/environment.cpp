/*
 * Passes a recompute request to the twin's scheduler, giving it its own copy of the reason.
 */
#include "services/environment.hpp"

#include <string>

#include "services/twin/scheduler.hpp"

namespace tobrink::services {

void schedule_twin_recompute_debounced(int64_t user_id, std::string_view reason) {
  twin::schedule_twin_recompute(user_id, std::string(reason));
}

}  // namespace tobrink::services
