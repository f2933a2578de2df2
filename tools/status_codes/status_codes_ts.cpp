// Prints ui/src/ipc/status_codes.ts, the pages' copy of the status code list; the test
// status_codes_ts fails when the file in the tree differs from this output.
#include <cstdio>
#include <set>
#include <string_view>

#include "core/status.hpp"

int main() {
  std::puts("// Written by tools/status_codes from the status code list of src/core/status.hpp;");
  std::puts("// a test fails when this file is stale. The codes a failed command's text begins with.");
  std::puts("export const STATUS_CODES = [");
  std::set<std::string_view> seen;
  for (const auto& info : tobrink::core::kCodes) {
    if (info.text.empty() || !seen.insert(info.text).second) continue;
    std::printf("  \"%.*s\",\n", static_cast<int>(info.text.size()), info.text.data());
  }
  std::puts("] as const;");
  std::puts("");
  std::puts("export type StatusCode = (typeof STATUS_CODES)[number];");
  return 0;
}
