// quillmere: the FEHB brochure pipeline's operator tool. One subcommand per run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bin/quillmere/run.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"

namespace {

// 0 when `arg` is not a secret option; else the length of its name.
std::size_t secret_option(const char* arg) {
  for (const char* name : {"--sqlcipher-key", "--master-key", "--anthropic-api-key"}) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=')) return n;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tobrink::log::use_standard_error();
  // Its output is its result: the library's progress events only when asked for.
  if (std::getenv("TOBRINK_LOG") == nullptr) tobrink::log::set_filter("error");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
    // The process list shows these bytes: keep none of a key there.
    const std::size_t n = secret_option(argv[i]);
    if (n == 0) continue;
    if (argv[i][n] == '=') {
      tobrink::core::secure_wipe(argv[i] + n + 1, std::strlen(argv[i] + n + 1));
    } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
      args.emplace_back(argv[++i]);
      tobrink::core::secure_wipe(argv[i], std::strlen(argv[i]));
    }
  }
  const int status = tobrink::quillmere::run_quillmere_main(args, stdout, stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
