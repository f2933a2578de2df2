/*
 * Parses quillmere's arguments against two static tables, one of global options and one of
 * subcommands, from which the help texts are also built. Parser::run walks the arguments left to
 * right, remembers the subcommand once seen and hands each long option to take_option, which
 * stores its value by field name in values_ or secrets_. When all arguments are read and no
 * required option is missing, build moves the stored values into a Cli; otherwise the outcome
 * carries help or an error text. A new option therefore needs a table row and a line in build
 * using the same field string.
 */
#include "bin/quillmere/cli.hpp"

#include <charconv>
#include <map>

#include <fmt/format.h>

namespace tobrink::quillmere {

namespace {

// The kind decides how take_option checks and stores a value: Path refuses an empty one, Text
// takes it as is, Secret goes to secrets_ and has its argument wiped, Year and Millis must parse
// as int32 and uint64, List may repeat, and Flag takes no value.
enum class Type { Path, Text, Secret, Year, Millis, List, Flag };

// `field` is the key for the stored value, and its spelling also yields the option name, so
// plan_code is typed as --plan-code. It must match the literal that build looks up, or the value
// would be parsed and then dropped.
struct OptionDef {
  std::string_view field;
  Type type;
  // Checked only against values_.single, so it suits Path, Text, Year and Millis; a required
  // Secret, List or Flag would be reported missing even when given.
  bool required = false;
  std::string_view help;
};

struct SubcommandDef {
  Subcommand id;
  std::string_view name;
  std::string_view about;
  std::vector<OptionDef> options;
};

constexpr std::string_view kAbout =
    "FEHB brochure-extraction operator CLI (a port of the pipeline tool to the desktop program's application framework)";

// Built on the first call and kept for the rest of the run, so pointers from find_option and the
// string_view keys in Values stay valid. take_option searches this table before a subcommand's
// own, so a name used here hides the same name there.
const std::vector<OptionDef>& global_options() {
  static const std::vector<OptionDef> defs{
      {"db", Type::Path, false, "Path to tobrink.db"},
      {"sqlcipher_key", Type::Secret, false,
       "Hex-encoded SQLCipher key (64 chars). Omit for dev/unencrypted. For a database of the tool's own, any 64 hex "
       "digits you keep (`openssl rand -hex 32`): the first run encrypts the new file with them, later runs must give "
       "the same. Prefer --sqlcipher-key-file or QUILLMERE_SQLCIPHER_KEY: other users can read this option in the "
       "process list"},
      {"master_key", Type::Secret, false,
       "Hex-encoded master key (64 chars) for `enc:v1:` row-wrap of brochure PDF bytes. Omit when blobs were written "
       "with row-wrap disabled (dev mode). Prefer --master-key-file or QUILLMERE_MASTER_KEY"},
      {"sqlcipher_key_file", Type::Path, false,
       "Read the SQLCipher key (64 hex chars) from this file, `-` for standard input"},
      {"master_key_file", Type::Path, false,
       "Read the master key (64 hex chars) from this file, `-` for standard input"},
      {"listing_origin", Type::Text, false,
       "Scheme and host of the plan listing site. Also: QUILLMERE_LISTING_ORIGIN. Default: https://www.opm.gov; "
       "fetch-brochures defaults to the site recorded in the manifest by discover-urls"},
  };
  return defs;
}

const std::vector<SubcommandDef>& subcommands() {
  // Copied into the list of each of the eight subcommands. It has no help words, so option_lines
  // prints just the default for it.
  static const OptionDef year{"year", Type::Year, false, {}};
  static const std::vector<SubcommandDef> defs{
      {Subcommand::DiscoverUrls,
       "discover-urls",
       "Scrape OPM per-state listing pages → manifest + enrollment-area map",
       {year,
        {"brochures_out", Type::Path, false,
         "Output path for the brochure manifest. Default: `data/fehb-brochure-urls-<year>.json`"},
        {"enrollment_areas_out", Type::Path, false,
         "Output path for the enrollment-area map. Default: `data/fehb_enrollment_areas_<year>.json`"},
        {"request_delay_ms", Type::Millis, false,
         "Polite pause between requests to the OPM pages, in milliseconds (the earlier pipeline script used 2000)"},
        {"user_agent", Type::Text, false,
         "Override of the User-Agent header. Default: a desktop Chrome browser's text"}}},
      {Subcommand::FetchBrochures,
       "fetch-brochures",
       "Download every brochure URL in the manifest into system_pdf_blobs",
       {year,
        {"manifest_path", Type::Path, false,
         "Path to fehb-brochure-urls-<year>.json. Default: `data/fehb-brochure-urls-<year>.json`"},
        {"request_delay_ms", Type::Millis, false, "Polite rate-limit between fetches in milliseconds"},
        {"user_agent", Type::Text, false, {}},
        {"only", Type::List, false,
         "Optional subset of brochure codes (comma-separated). Default: every entry in the manifest"}}},
      {Subcommand::DumpText,
       "dump-text",
       "Decrypt one brochure → flat page-ordered text dump",
       {{"plan_code", Type::Text, true, {}},
        year,
        {"out", Type::Path, true, "Destination path for the text dump"},
        {"page_break", Type::Text, false, "Custom page-break separator. Default is two newlines"}}},
      {Subcommand::ExtractBrochures,
       "extract-brochures",
       "BYOK Anthropic API loop — pending brochures → structured JSON",
       {year,
        {"anthropic_api_key", Type::Secret, false,
         "BYOK Anthropic API key. If omitted, reads `ANTHROPIC_API_KEY` from the environment"},
        {"model", Type::Text, true, "Canonical vision model identifier (the wrapper script fills it in)"},
        {"force_reextract", Type::Flag, false, "Re-extract plans that already have a successful row"},
        {"only", Type::List, false, "Optional subset of plan codes (comma-separated). Default: every pending brochure"},
        {"manifest_path", Type::Path, false,
         "Manifest used to populate plan_name + enrollment_area_code when a brochure has no prior "
         "`brochure_extractions` row. Default: `data/fehb-brochure-urls-<year>.json`"}}},
      {Subcommand::PrintPrompt,
       "print-prompt",
       "Render the system + user prompt for a single plan brochure",
       {{"plan_code", Type::Text, true, {}},
        year,
        {"plan_name", Type::Text, false,
         "Optional plan-name override (defaults to the latest prior row in brochure_extractions, or \"Unknown\")"},
        {"enrollment_area", Type::Text, false,
         "Optional enrollment-area override (defaults to \"nationwide\" or the latest prior row's value)"},
        {"gaps_to_fill", Type::List, false, "Comma-separated gap list for pass-2 prompts"},
        {"out", Type::Path, false, "Write the assembled markdown to this path. If omitted, the prompt prints to stdout"},
        {"write_brochure_to", Type::Path, false,
         "Write the decrypted brochure PDF to this path (to hand it to an interactive AI assistant)"}}},
      {Subcommand::ImportExtraction,
       "import-extraction",
       "Validate + persist an operator-supplied JSON extraction",
       {{"plan_code", Type::Text, true, {}},
        year,
        {"from_file", Type::Path, true,
         "JSON answer saved from an interactive AI assistant; Markdown code fences are stripped"},
        {"allow_partial", Type::Flag, false,
         "Persist as 'partial' if validation finds gaps. Default is to fail hard (the operator should re-prompt "
         "with the gap list)"},
        {"model", Type::Text, true, "Model identifier stamped on the stored row for audit"}}},
      {Subcommand::ListPending,
       "list-pending",
       "List brochures without a successful extraction yet",
       {year, {"json", Type::Flag, false, "Emit JSON instead of the default human table"}}},
      {Subcommand::GenerateConstant,
       "generate-constant",
       "Emit the per-year plan-benefits constant file",
       {year,
        {"out", Type::Path, false,
         "Output path. Default: `data/fehb_plan_benefits_<year>.json` relative to the current working directory"}}},
  };
  return defs;
}

// Maps sqlcipher_key_file to --sqlcipher-key-file. find_option compares with this result, so an
// option typed with underscores does not match.
std::string long_name(std::string_view field) {
  std::string out = "--";
  for (char c : field) out.push_back(c == '_' ? '-' : c);
  return out;
}

std::string value_name(std::string_view field) {
  std::string out;
  for (char c : field) out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  return out;
}

std::string option_usage(const OptionDef& o) {
  if (o.type == Type::Flag) return long_name(o.field);
  return long_name(o.field) + " <" + value_name(o.field) + ">";
}

// `with_help` governs just the closing -h, --help entry, not the options' help words; sub_help
// turns it off for the global list so that the entry appears once.
std::string option_lines(const std::vector<OptionDef>& options, bool with_help = true) {
  std::string out;
  for (const auto& o : options) {
    out += "      " + option_usage(o);
    std::string help(o.help);
    if (o.type == Type::Year) help += (help.empty() ? "" : " ") + fmt::format("[default: {}]", kDefaultYear);
    if (o.type == Type::Millis) help += (help.empty() ? "" : " ") + fmt::format("[default: {}]", kDefaultRequestDelayMs);
    if (!help.empty()) out += "\n          " + help;
    out += "\n";
  }
  if (with_help) out += "  -h, --help\n          Print help\n";
  return out;
}

constexpr std::string_view kAfterHelp =
    "\nThe stages run in order: discover-urls, fetch-brochures, extract-brochures (or print-prompt and\n"
    "import-extraction), generate-constant. The health-plan comparator's pages read\n"
    "data/fehb_plan_benefits_<year>.json and data/fehb-brochure-urls-<year>.json under ui/ when they\n"
    "are built: run the tool in ui/ (or copy the two files to ui/data/), then build the program again.\n";

std::string top_help() {
  std::string out = std::string(kAbout) + "\n\nUsage: quillmere [OPTIONS] <COMMAND>\n\nCommands:\n";
  for (const auto& s : subcommands()) out += fmt::format("  {:<18} {}\n", s.name, s.about);
  out += fmt::format("  {:<18} {}\n", "help", "Print this message or the help of the given subcommand");
  out += "\nOptions:\n" + option_lines(global_options());
  out += kAfterHelp;
  return out;
}

// Required options are repeated in the usage line, so dump-text names --plan-code and --out after
// [OPTIONS].
std::string sub_help(const SubcommandDef& s) {
  std::string out = std::string(s.about) + "\n\nUsage: quillmere " + std::string(s.name) + " [OPTIONS]";
  for (const auto& o : s.options)
    if (o.required) out += " " + option_usage(o);
  out += "\n\nOptions:\n" + option_lines(s.options) + "\nGlobal options:\n" + option_lines(global_options(), false);
  return out;
}

const SubcommandDef* find_subcommand(std::string_view name) {
  for (const auto& s : subcommands())
    if (s.name == name) return &s;
  return nullptr;
}

const OptionDef* find_option(const std::vector<OptionDef>& options, std::string_view name) {
  for (const auto& o : options)
    if (long_name(o.field) == name) return &o;
  return nullptr;
}

// Parsed values by field name. A Year or Millis value sits in two maps: the number in its own and
// the text in `single`, which is where the repeat and required checks look.
struct Values {
  std::map<std::string_view, std::string> single;
  std::map<std::string_view, std::vector<std::string>> lists;
  std::map<std::string_view, bool> flags;
  std::map<std::string_view, std::int64_t> signed_numbers;
  std::map<std::string_view, std::uint64_t> unsigned_numbers;
};

// Decimal digits with an optional sign; `allow_minus` for signed fields.
template <typename T>
std::optional<T> parse_number(std::string_view text, bool allow_minus) {
  // from_chars does not accept a plus sign, so one is taken off here: "+2025" gives 2025, while
  // "++5" fails below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  else if (!allow_minus && !text.empty() && text.front() == '-') return std::nullopt;
  if (text.empty() || text.front() == '+') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "20x" fails although from_chars reads 20 from it; a number
  // too large for T fails through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// For one use per object: run returns at the first error, and build moves the stored values out.
// It works on the caller's strings through a span, so they must outlive it, and Secret arguments
// are changed in place.
class Parser {
 public:
  explicit Parser(std::span<std::string> args) : args_(args) {}

  ParseOutcome run() {
    ParseOutcome outcome;
    // An empty command line counts as a usage error: the help goes to err with status 2, whereas
    // help that was asked for goes to out with status 0.
    if (args_.empty()) {
      outcome.exit_status = 2;
      outcome.err = top_help();
      return outcome;
    }
    for (std::size_t i = 0; i < args_.size(); ++i) {
      std::string& arg = args_[i];
      // Help ends the walk at once, so missing required options don't matter, but an error in an
      // earlier argument is returned first.
      if (arg == "--help" || arg == "-h") {
        outcome.out = sub_ ? sub_help(*sub_) : top_help();
        return outcome;
      }
      if (arg.starts_with("--") && arg.size() > 2) {
        if (!take_option(i)) return failure();
        continue;
      }
      // A bare "--" also lands here, while a lone "-" goes on as a positional word. Just the first
      // two bytes are echoed, so a longer value pasted here is not shown in full.
      if (arg.starts_with("-") && arg != "-") {
        error_ = "unexpected argument '" + arg.substr(0, 2) + "…' found (there are no one-letter options)";
        return failure();
      }
      if (!sub_) {
        if (arg == "help") {
          if (i + 1 < args_.size()) {
            const auto* s = find_subcommand(args_[i + 1]);
            if (!s) {
              error_ = "the subcommand after 'help' wasn't recognized";
              return failure();
            }
            outcome.out = sub_help(*s);
          } else {
            outcome.out = top_help();
          }
          return outcome;
        }
        sub_ = find_subcommand(arg);
        if (!sub_) {
          // Not repeated: a misplaced key would land here.
          error_ = "unrecognized subcommand at argument " + std::to_string(i + 1);
          return failure();
        }
        continue;
      }
      error_ = "unexpected argument at position " + std::to_string(i + 1) + " (" + std::string(sub_->name) +
               " takes no positional arguments)";
      return failure();
    }
    if (!sub_) {
      error_ = "a subcommand is required but one was not provided";
      return failure();
    }
    // Missing options are gathered into one message, so a bare dump-text reports both --plan-code
    // and --out.
    std::string missing;
    for (const auto& o : sub_->options)
      if (o.required && !values_.single.contains(o.field)) missing += "\n  " + option_usage(o);
    if (!missing.empty()) {
      error_ = "the following required arguments were not provided:" + missing;
      return failure();
    }
    outcome.cli = build();
    return outcome;
  }

 private:
  // Handles the option at `i` and moves `i` onto a separate value when it takes one, so that run's
  // own increment steps past both. On false, error_ holds the message for failure().
  bool take_option(std::size_t& i) {
    std::string& arg = args_[i];
    // Split at the first equals sign, so "--page-break=a=b" gives the value "a=b". `name` is a
    // copy because a Secret argument may be wiped below before an error still prints its name.
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionDef* def = find_option(global_options(), name);
    // Until the subcommand is seen only global options are known: "--year 2025 list-pending" fails
    // at --year, "list-pending --year 2025" works.
    if (!def && sub_) def = find_option(sub_->options, name);
    if (!def) {
      // A long name is more likely a pasted value than a misspelt option.
      error_ = name.size() <= 32 ? "unexpected argument '" + name + "' found" : "unexpected argument found (an unknown option)";
      return false;
    }
    if (def->type == Type::Flag) {
      if (eq != std::string::npos) {
        error_ = "unexpected value for '" + name + "': it is a flag and takes none";
        return false;
      }
      if (values_.flags.contains(def->field)) return repeated(name);
      values_.flags[def->field] = true;
      return true;
    }
    std::string* source = nullptr;
    std::string value;
    // A separate value may not begin with two dashes; such text needs the equals form. One dash is
    // accepted, so "--year -5" and "-" for a key file work, and "-h" in that place is a value, not
    // a request for help.
    if (eq != std::string::npos) {
      source = &arg;
      value = arg.substr(eq + 1);
    } else if (i + 1 < args_.size() && !args_[i + 1].starts_with("--")) {
      source = &args_[++i];
      value = *source;
    } else {
      error_ = "a value is required for '" + name + " <" + value_name(def->field) + ">' but none was supplied";
      return false;
    }
    if (def->type == Type::Secret) {
      // Moved into a wiping holder; the argument's own text is wiped in place.
      core::secure_wipe(source->data(), source->size());
      // The argument is wiped before this check, so a refused repeat is covered too; its copy is
      // wiped here and the first secret stays in secrets_.
      if (secrets_.contains(def->field)) {
        core::secure_wipe(value);
        return repeated(name);
      }
      secrets_.emplace(def->field, core::SecretString(std::move(value)));
      return true;
    }
    if (def->type == Type::List) {
      // For "a,b" the first pass stores "a" and sets start to 2; the second finds no comma, and
      // the huge count makes substr take the rest, "b". Empty pieces are kept, and a repeated
      // option adds to the same list.
      auto& list = values_.lists[def->field];
      std::size_t start = 0;
      while (true) {
        const auto comma = value.find(',', start);
        list.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      return true;
    }
    if (values_.single.contains(def->field)) return repeated(name);
    const std::string shown = name + " <" + value_name(def->field) + ">";
    switch (def->type) {
      case Type::Path:
        if (value.empty()) {
          error_ = "a value is required for '" + shown + "' but none was supplied";
          return false;
        }
        break;
      case Type::Year: {
        auto n = parse_number<std::int32_t>(value, true);
        if (!n) {
          error_ = "invalid value for '" + shown + "': not a whole number from -2147483648 to 2147483647";
          return false;
        }
        values_.signed_numbers[def->field] = *n;
        break;
      }
      case Type::Millis: {
        auto n = parse_number<std::uint64_t>(value, false);
        if (!n) {
          error_ = "invalid value for '" + shown + "': not a whole number from 0 to 18446744073709551615";
          return false;
        }
        values_.unsigned_numbers[def->field] = *n;
        break;
      }
      // Text passes unchecked, even when empty; Flag, Secret and List have returned above.
      default: break;
    }
    values_.single[def->field] = std::move(value);
    return true;
  }

  bool repeated(const std::string& name) {
    error_ = "the argument '" + name + "' cannot be used multiple times";
    return false;
  }

  // The usage line and the hint name the subcommand only if the walk reached it before the error.
  ParseOutcome failure() {
    ParseOutcome outcome;
    outcome.exit_status = 2;
    const std::string usage = sub_ ? "quillmere " + std::string(sub_->name) + " [OPTIONS]" : "quillmere [OPTIONS] <COMMAND>";
    const std::string more = sub_ ? "quillmere " + std::string(sub_->name) + " --help" : "--help";
    outcome.err = "error: " + error_ + "\n\nUsage: " + usage + "\n\nFor more information, try '" + more + "'.\n";
    return outcome;
  }

  // Moves the text out but leaves the entry in the map, so a field may be asked for once. No value
  // means the option wasn't given.
  std::optional<std::string> single(std::string_view field) {
    auto it = values_.single.find(field);
    if (it == values_.single.end()) return std::nullopt;
    return std::move(it->second);
  }

  std::optional<core::SecretString> secret(std::string_view field) {
    auto it = secrets_.find(field);
    if (it == secrets_.end()) return std::nullopt;
    return std::move(it->second);
  }

  // Runs once, after the required options are checked, since the lookups move values out. Fields
  // the chosen subcommand lacks find nothing and keep their defaults, so one list of lookups
  // serves all eight.
  Cli build() {
    Cli cli;
    cli.subcommand = sub_->id;
    cli.db = single("db");
    cli.sqlcipher_key = secret("sqlcipher_key");
    cli.master_key = secret("master_key");
    cli.anthropic_api_key = secret("anthropic_api_key");
    cli.sqlcipher_key_file = single("sqlcipher_key_file");
    cli.master_key_file = single("master_key_file");
    cli.listing_origin = single("listing_origin");
    // The cast loses nothing: the value was parsed as an int32 before being widened for the map.
    if (auto it = values_.signed_numbers.find("year"); it != values_.signed_numbers.end()) cli.year = std::int32_t(it->second);
    if (auto it = values_.unsigned_numbers.find("request_delay_ms"); it != values_.unsigned_numbers.end())
      cli.request_delay_ms = it->second;
    cli.brochures_out = single("brochures_out");
    cli.enrollment_areas_out = single("enrollment_areas_out");
    cli.user_agent = single("user_agent");
    cli.manifest_path = single("manifest_path");
    // Indexing creates an empty list when the option is absent, so no separate test is needed.
    cli.only = std::move(values_.lists["only"]);
    cli.gaps_to_fill = std::move(values_.lists["gaps_to_fill"]);
    cli.plan_code = single("plan_code");
    cli.out = single("out");
    cli.page_break = single("page_break");
    cli.model = single("model");
    cli.plan_name = single("plan_name");
    cli.enrollment_area = single("enrollment_area");
    cli.write_brochure_to = single("write_brochure_to");
    cli.from_file = single("from_file");
    cli.force_reextract = values_.flags.contains("force_reextract");
    cli.allow_partial = values_.flags.contains("allow_partial");
    cli.json = values_.flags.contains("json");
    return cli;
  }

  std::span<std::string> args_;
  const SubcommandDef* sub_ = nullptr;
  Values values_;
  std::map<std::string_view, core::SecretString> secrets_;
  std::string error_;
};

}  // namespace

std::string_view subcommand_name(Subcommand s) {
  for (const auto& d : subcommands())
    if (d.id == s) return d.name;
  return {};
}

ParseOutcome parse_command_line(std::span<std::string> args) { return Parser(args).run(); }

}  // namespace tobrink::quillmere
