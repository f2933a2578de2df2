// The program's entry: one executable, two roles. With --crash-dumper-pid=<pid> the
// process serves crash dumps for that parent; otherwise it starts the application.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tobrink::shell {

struct Role {
  enum class Kind { App, Watcher, Malformed };
  Kind kind = Kind::App;
  uint32_t parent_pid = 0;
};

// Looks at the arguments after the program name; only the first one carrying the
// switch counts.
Role decide_role(const std::vector<std::string>& args);

// Runs the application and returns the process's exit status.
int run_app(const std::vector<std::string>& args);

}  // namespace tobrink::shell
