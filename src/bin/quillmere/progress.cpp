/*
 * Decides whether progress lines are shown and prints them: a null stream stands for silence, so
 * callers can pass on what progress_stream returns without checking it.
 */
#include "bin/quillmere/progress.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace tobrink::quillmere {

std::FILE* progress_stream(std::FILE* err) {
  if (err == nullptr) return nullptr;
  const int fd = ::fileno(err);
  return fd >= 0 && ::isatty(fd) == 1 ? err : nullptr;
}

void print_progress(std::FILE* to, std::string_view stage, std::size_t done, std::size_t total, std::string_view name) {
  if (to == nullptr) return;
  fmt::print(to, "[quillmere] {} {}/{}: {}\n", stage, done, total, name);
  std::fflush(to);
}

}  // namespace tobrink::quillmere
