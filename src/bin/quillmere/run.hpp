// The tool's entry: the command line, the keys, then one stage. Returns the exit
// status (0 success, 1 a failure printed as "[quillmere] FAIL: …", 2 a usage error).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tobrink::quillmere {

// `args` without the program name; secret values in it are wiped.
int run_quillmere_main(std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace tobrink::quillmere
