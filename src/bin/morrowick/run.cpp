/*
 * Turns a JSON fixture into a system prompt on the output stream. parse_cli only reads the
 * arguments; its caller goes on to run_morrowick while exit_code is negative. run_morrowick then
 * checks the mode and the source, reads and parses the text, takes the user context from it and
 * renders the prompt. The first step that fails ends the run with a message for the caller to
 * print, and nothing is written to the output before rendering is done.
 */
#include "bin/morrowick/run.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/json/json.hpp"
#include "core/utf8.hpp"
#include "services/ai/system_prompt.hpp"
#include "services/ai/user_context.hpp"

namespace tobrink::morrowick {

namespace {

constexpr const char* kAbout = "Render the Tobrink system prompt for a fixture (eval-prompts harness companion)";

// On Linux, error 2 reads "No such file or directory (os error 2)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// The plain space is let through first because its category, U_SPACE_SEPARATOR, is refused below
// along with such characters as the no-break space U+00A0.
bool printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// Invalid bytes become U+FFFD, as a lossy conversion shows them.
std::string lossy(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  // The loop has no step of its own: U8_NEXT moves i past each sequence and sets c negative for a
  // malformed one. The bytes 61 FF 62 become "a", U+FFFD, "b".
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return out;
}

// Reads to the end of the stream and leaves closing it to the caller. The error value is an errno
// number.
std::expected<std::string, int> read_stream(std::FILE* f) {
  std::string text;
  char buf[65536];
  while (true) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    text.append(buf, n);
    // A short count means either the end or a failure, and ferror tells which. Input of exactly
    // 65536 bytes takes a second read that returns 0.
    if (n < sizeof buf) {
      // EIO stands in when errno is 0, so a failed read is not reported as error 0.
      if (std::ferror(f)) return std::unexpected(errno ? errno : EIO);
      break;
    }
  }
  return text;
}

// run_morrowick has already made sure that exactly one source was chosen, so no fixture means
// standard input.
std::expected<std::string, std::string> read_input(const ParsedCli& cli, std::FILE* in) {
  constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
  if (cli.has_fixture) {
    const std::string shown = "read fixture " + lossy(cli.fixture) + ": ";
    std::FILE* f = std::fopen(cli.fixture.c_str(), "rb");
    if (!f) return std::unexpected(shown + os_error(errno));
    auto text = read_stream(f);
    std::fclose(f);
    if (!text) return std::unexpected(shown + os_error(text.error()));
    if (!core::is_valid_utf8(*text)) return std::unexpected(shown + kNotUtf8);
    return std::move(*text);
  }
  auto text = read_stream(in);
  if (!text) return std::unexpected("read stdin: " + os_error(text.error()));
  if (!core::is_valid_utf8(*text)) return std::unexpected(std::string("read stdin: ") + kNotUtf8);
  return std::move(*text);
}

}  // namespace

// The text goes through lossy first, so the loop below meets only valid sequences and c is not
// negative.
std::string quoted_literal(const std::string& raw) {
  const std::string text = lossy(raw);
  std::string out = "\"";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // Each continue goes on with the for loop, so an escaped character skips the append at the end
    // of the body.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !printable(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out + "\"";
}

// Help gives exit code 0 and a parse error 2. An unknown mode or a wrong choice of source passes
// here and is refused by run_morrowick, so main ends with 1 for those.
ParsedCli parse_cli(int argc, char** argv) {
  ParsedCli cli;
  CLI::App app(kAbout, "morrowick");
  app.set_help_flag("-h,--help", "Print help");
  app.add_option("--fixture", cli.fixture,
                 "Path to a fixture JSON file. Loads `<file>.context` as the UserContext. Mutually exclusive with --stdin")
      ->type_name("FIXTURE")
      ->check([](const std::string& v) { return v.empty() ? std::string("a value is required for '--fixture <FIXTURE>'") : std::string(); });
  app.add_flag("--stdin", cli.stdin_flag,
               "Read the fixture-shaped JSON object (with a top-level `context` key) from stdin. Mutually exclusive with "
               "--fixture");
  app.add_option("--mode", cli.mode,
                 "Insights mode driving the response-format block at the end of the prompt. Defaults to detailed (matches "
                 "eval-prompts)")
      ->type_name("MODE")
      ->capture_default_str();
  // "--mode=" names the empty word, which the mode test then refuses; this parser
  // would take it for a missing value.
  std::vector<std::string> args;
  // CLI11 takes a vector of arguments last one first, hence the backward walk, which also leaves
  // out the program name. "--stdin --mode=" becomes "", "--mode", "--stdin".
  for (int i = argc - 1; i >= 1; --i) {
    if (std::strcmp(argv[i], "--mode=") == 0) {
      args.emplace_back("");
      args.emplace_back("--mode");
    } else {
      args.emplace_back(argv[i]);
    }
  }
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    std::cout.flush();
    cli.exit_code = 0;
    return cli;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n\n" << app.help();
    cli.exit_code = 2;
    return cli;
  }
  cli.has_fixture = app.count("--fixture") > 0;
  return cli;
}

std::expected<void, std::string> run_morrowick(const ParsedCli& cli, std::FILE* in, std::FILE* out) {
  std::optional<ai::AiMode> mode;
  for (const auto& t : ai::kAiModeTexts)
    if (cli.mode == t.text) mode = t.value;
  if (!mode) return std::unexpected("invalid --mode=" + quoted_literal(cli.mode) + "; expected one of brief|detailed|chat");
  if (cli.has_fixture && cli.stdin_flag) return std::unexpected(std::string("--fixture and --stdin are mutually exclusive"));
  if (!cli.has_fixture && !cli.stdin_flag) return std::unexpected(std::string("one of --fixture=PATH or --stdin is required"));

  auto text = read_input(cli, in);
  if (!text) return std::unexpected(text.error());
  // The last of repeated keys counts, as the harness's reader has it.
  auto doc = json::parse(*text, json::ParseOptions{json::Duplicates::last_wins});
  if (!doc) return std::unexpected("parse JSON: " + doc.error().message);
  // Input that is not an object, such as [], ends with the same message as an object lacking the
  // key.
  const json::Value* context = doc->is_object() ? doc->find("context") : nullptr;
  if (!context) return std::unexpected(std::string("input JSON missing required `context` field"));
  ai::UserContext user;
  if (auto s = json::read(json::Input(*context), user); !s) return std::unexpected("parse UserContext: " + s.error().message);

  const std::string prompt = ai::render_system_prompt(user, *mode);
  if (std::fwrite(prompt.data(), 1, prompt.size(), out) != prompt.size())
    return std::unexpected("write stdout: " + os_error(errno));
  // Buffered output may fail only when flushed, for example on a full disk; without this test a
  // cut-off prompt would count as success.
  if (std::fflush(out) != 0) return std::unexpected("flush stdout: " + os_error(errno));
  return {};
}

}  // namespace tobrink::morrowick
