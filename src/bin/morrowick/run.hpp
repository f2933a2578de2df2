// morrowick: prints the assistant's system prompt for the `context` of one fixture, as
// the desktop program renders it (the same builder), for the prompt-evaluation harness.
// It opens no database, reads no keys, settings or environment of its own and writes
// no file.
#pragma once
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

namespace tobrink::morrowick {

// The outcome of the command line alone.
struct ParsedCli {
  int exit_code = -1;  // >= 0: help printed (0) or usage error (2); end with it
  std::string fixture;
  bool has_fixture = false;
  bool stdin_flag = false;
  std::string mode = "detailed";
};
ParsedCli parse_cli(int argc, char** argv);

// The steps after parsing; the error is the message after "[morrowick] FAIL: ".
std::expected<void, std::string> run_morrowick(const ParsedCli& cli, std::FILE* in, std::FILE* out);

// Rust's Debug quoting of a text: "\"x\\\"y\"" and so on.
std::string quoted_literal(const std::string& text);

}  // namespace tobrink::morrowick
