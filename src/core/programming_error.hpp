// A broken invariant: the code is wrong, not the input. Task and background-loop
// boundaries catch it, log it and go on; on the main thread it ends the process
// with status 101.
#pragma once
#include <stdexcept>
#include <string>

namespace tobrink {

struct ProgrammingError : std::logic_error {
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace tobrink
