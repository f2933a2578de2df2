// The command line of quillmere: three global options (and the key-file, origin
// options), eight subcommands, each with its own options. A small parser of our own,
// because the rules are exact: global options before or after the subcommand,
// "--opt value" or "--opt=value", no short forms, a single-value option or a flag
// given twice is an error, list options repeat and split at commas.
//
// parse_command_line never prints or exits; it returns what to print and with which
// status. No message it makes repeats an argument's value, so a key given in the wrong
// place is never echoed. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"

namespace tobrink::quillmere {

enum class Subcommand {
  DiscoverUrls,
  FetchBrochures,
  DumpText,
  ExtractBrochures,
  PrintPrompt,
  ImportExtraction,
  ListPending,
  GenerateConstant,
};

std::string_view subcommand_name(Subcommand s);

inline constexpr std::int32_t kDefaultYear = 2026;
inline constexpr std::uint64_t kDefaultRequestDelayMs = 2000;

// One flat record: the fields of every subcommand; those the chosen one lacks stay at
// their defaults.
struct Cli {
  std::optional<std::string> db;
  std::optional<core::SecretString> sqlcipher_key;
  std::optional<core::SecretString> master_key;
  std::optional<std::string> sqlcipher_key_file;
  std::optional<std::string> master_key_file;
  std::optional<std::string> listing_origin;

  Subcommand subcommand = Subcommand::DiscoverUrls;
  std::int32_t year = kDefaultYear;
  std::uint64_t request_delay_ms = kDefaultRequestDelayMs;
  std::optional<std::string> brochures_out, enrollment_areas_out, user_agent, manifest_path;
  std::vector<std::string> only;
  std::optional<std::string> plan_code, out, page_break, model, plan_name, enrollment_area,
      write_brochure_to, from_file;
  std::optional<core::SecretString> anthropic_api_key;
  std::vector<std::string> gaps_to_fill;
  bool force_reextract = false, allow_partial = false, json = false;
};

struct ParseOutcome {
  std::optional<Cli> cli;  // set when the run goes on
  int exit_status = 0;     // otherwise: 0 for help, 2 for a usage error
  std::string out;         // text for standard output
  std::string err;         // text for standard error
};

// `args` without the program name. Secret values are moved out of `args` and the
// caller's copies wiped.
ParseOutcome parse_command_line(std::span<std::string> args);

}  // namespace tobrink::quillmere
