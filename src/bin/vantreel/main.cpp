// vantreel: an end-to-end self-test of the encryption chain against a data folder.
// Arguments are ignored. Exit status: 0 passed, 1 a returned error, other a failed check.
#include <cstdio>
#include <cstdlib>

#include "bin/vantreel/self_test.hpp"
#include "core/log.hpp"

int main() {
  tobrink::log::use_standard_error();
  // The migrations' progress is the desktop program's log; here a passing run's
  // standard error stays empty. TOBRINK_LOG still chooses when set.
  if (!std::getenv("TOBRINK_LOG")) tobrink::log::set_filter("warn");
  auto result = tobrink::vantreel::run_self_test(stdout);
  std::fflush(stdout);
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().debug.c_str());
    return 1;
  }
  return 0;
}
