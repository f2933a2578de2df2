#include "core/programming_error.hpp"

#include <atomic>
#include <cstdio>

namespace tobrink {

namespace {

void default_hook(std::string_view description) {
  std::fprintf(stderr, "tobrink: programming error: %.*s\n", int(description.size()), description.data());
}

std::atomic<ProgrammingErrorHook> g_hook{&default_hook};

}  // namespace

ProgrammingErrorHook set_programming_error_hook(ProgrammingErrorHook hook) {
  return g_hook.exchange(hook ? hook : &default_hook);
}

void notify_programming_error(std::string_view description) { g_hook.load()(description); }

}  // namespace tobrink
