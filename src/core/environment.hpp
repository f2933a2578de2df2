// What the core lends every layer that a test may want in another form: how a delayed
// task is started. One value, part of the environment start-up builds and hands down;
// a default-built one is the real behaviour. Immutable once handed down.
#pragma once
#include <chrono>
#include <functional>

#include "core/runtime.hpp"

namespace tobrink::core {

// Runs body after the delay on another thread; throws std::system_error when the
// system refuses the thread.
using StartAfter = std::function<void(std::chrono::milliseconds delay, std::function<void()> body)>;

struct Environment {
  StartAfter start_after = &runtime::spawn_after;
};

}  // namespace tobrink::core
