// Where a settings save asks the retirement twin to recompute: by default the twin's
// debounced scheduler (schedule_twin_recompute); tests may put a spy in its place.
// Callers release dbHandle before requesting. Thread-safe.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace tobrink::services::settings {

using TwinRecomputeRequester = std::function<void(int64_t user_id, std::string_view reason)>;

// Replaces the requester; an empty function restores the scheduler.
void set_twin_recompute_requester(TwinRecomputeRequester requester);
void request_twin_recompute(int64_t user_id, std::string_view reason);

}  // namespace tobrink::services::settings
