// tobrink: the desktop program and, with --crash-dumper-pid=<pid>, its own crash watcher.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/programming_error.hpp"
#include "shell/entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto role = tobrink::shell::decide_role(args);
  if (role.kind == tobrink::shell::Role::Kind::Malformed) return 0;
  if (role.kind == tobrink::shell::Role::Kind::Watcher) return 0;  // the watcher comes with crash capture
  try {
    return tobrink::shell::run_app(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tobrink: %s\n", e.what());
    return 101;
  }
}
