// morrowick: the system-prompt printer. Exit status: 0 printed (or help), 1 a failed
// step ("[morrowick] FAIL: <message>" on standard error), 2 a usage error.
#include <cstdio>

#include "bin/morrowick/run.hpp"
#include "core/log.hpp"

int main(int argc, char** argv) {
  tobrink::log::use_standard_error();
  const auto cli = tobrink::morrowick::parse_cli(argc, argv);
  if (cli.exit_code >= 0) return cli.exit_code;
  auto result = tobrink::morrowick::run_morrowick(cli, stdin, stdout);
  if (!result) {
    std::fprintf(stderr, "[morrowick] FAIL: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
