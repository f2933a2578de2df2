// A broken invariant: the code is wrong, not the input. Task and background-loop
// boundaries catch it, log it and go on; on the main thread it ends the process
// with status 101.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace tobrink {

struct ProgrammingError : std::logic_error {
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

// The process-wide hook that sees every programming-error stop, on whichever thread
// it happens. The default writes the description to standard error.
using ProgrammingErrorHook = void (*)(std::string_view description);
// Installs `hook` and returns the one it replaces.
ProgrammingErrorHook set_programming_error_hook(ProgrammingErrorHook hook);
// Called by the boundaries that catch a stop, before they log it or end the process.
void notify_programming_error(std::string_view description);

}  // namespace tobrink
