/*
 * Turns a parsed command line into one stage and its exit status. Keys are resolved first, then
 * the listing origin for the stages that need it; discovery runs without a database, while the
 * others share a connection opened here and closed after the stage. Each stage gets its own input
 * struct filled from the command line, and its error text travels back to run_quillmere_main,
 * which prints the single failure line.
 */
#include "bin/quillmere/run.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "bin/quillmere/cli.hpp"
#include "bin/quillmere/discover.hpp"
#include "bin/quillmere/dump_text.hpp"
#include "bin/quillmere/extract.hpp"
#include "bin/quillmere/fetch.hpp"
#include "bin/quillmere/import_extraction.hpp"
#include "bin/quillmere/keys.hpp"
#include "bin/quillmere/pending.hpp"
#include "bin/quillmere/print_prompt.hpp"
#include "bin/quillmere/progress.hpp"
#include "bin/quillmere/tool_db.hpp"

namespace tobrink::quillmere {

namespace {

using Outcome = std::expected<void, std::string>;

// The span points into the key it was given, so that key must outlive the span; the keys held in
// run last until it returns.
std::optional<std::span<const unsigned char>> view(const std::optional<Key32>& key) {
  if (!key) return std::nullopt;
  return key->view();
}

Outcome run_discover(const Cli& cli, const Origin& origin, std::FILE* out, std::FILE* err) {
  DiscoverInput input;
  input.year = cli.year;
  input.request_delay_ms = cli.request_delay_ms;
  // The default paths are relative to the working directory and carry the year: for 2026 this one
  // is data/fehb-brochure-urls-2026.json.
  input.manifest_path = cli.brochures_out ? *cli.brochures_out : fmt::format("data/fehb-brochure-urls-{}.json", cli.year);
  input.enrollment_areas_path =
      cli.enrollment_areas_out ? *cli.enrollment_areas_out : fmt::format("data/fehb_enrollment_areas_{}.json", cli.year);
  input.user_agent = cli.user_agent ? *cli.user_agent : std::string(kDefaultUserAgent);
  input.origin = origin;
  input.progress = progress_stream(err);
  // The text goes into a request header, so it is checked before discovery starts and no request
  // is made with a bad one.
  if (!is_valid_header_value(input.user_agent))
    return std::unexpected(fmt::format("{} fetcher init: the User-Agent text holds a control character", kClientLibrary));
  auto summary = discover_urls(input);
  if (!summary) return std::unexpected("discover failed: " + summary.error());
  fmt::print(out, "[quillmere] discover {}: states_scanned={} unique_brochures={} failed={}\n", summary->year,
             summary->states_scanned, summary->unique_brochures, summary->failures.size());
  fmt::print(out, "[quillmere] wrote {} + {}\n", input.manifest_path.string(), input.enrollment_areas_path.string());
  // Flushed before the warnings so that the summary comes first when both streams reach the same
  // terminal.
  std::fflush(out);
  // States that failed are only warnings: the stage still succeeds and the exit status is 0.
  for (const auto& f : summary->failures) fmt::print(err, "  [warn] {}: {}\n", f.state_code, f.text);
  return {};
}

// Takes cli by non-const reference because the API key is moved out of it below.
Outcome run(Cli& cli, std::FILE* out, std::FILE* err) {
  // This comes before the choice of stage, so a key that can't be resolved stops discovery too,
  // though discovery uses no key.
  auto keys = resolve_keys(cli);
  if (!keys) return std::unexpected(keys.error());
  // Only the stages that reach the site need its address.
  std::optional<Origin> origin;
  // The origin is set for exactly these two stages, and only their code below dereferences it.
  if (cli.subcommand == Subcommand::DiscoverUrls || cli.subcommand == Subcommand::FetchBrochures) {
    auto resolved = resolve_listing_origin(cli.listing_origin);
    if (!resolved) return std::unexpected(resolved.error());
    origin = std::move(*resolved);
  }
  if (cli.subcommand == Subcommand::DiscoverUrls) return run_discover(cli, *origin, out, err);
  // Discovery has already returned, so every stage from here on needs --db.
  if (!cli.db) return std::unexpected("--db is required");

  auto conn = open_tool_database(*cli.db, view(keys->db_key), view(keys->master_key));
  if (!conn) {
    std::string text = conn.error().message();
    // SQLite says the same for a wrong key, a missing one and a file of another kind.
    if (text.ends_with("file is not a database"))
      text += keys->db_key ? " (or not the --sqlcipher-key it was made with)"
                           : " (or it is encrypted: give the --sqlcipher-key it was made with)";
    return std::unexpected(fmt::format("db open failed at {}: {}", *cli.db, text));
  }
  // A stage's error is kept here instead of being returned at once, so the connection is closed on
  // failure as well.
  Outcome result;
  switch (cli.subcommand) {
    case Subcommand::FetchBrochures: {
      FetchInput input;
      input.year = cli.year;
      input.manifest_path = cli.manifest_path;
      input.only = cli.only;
      input.request_delay_ms = cli.request_delay_ms;
      input.user_agent = cli.user_agent;
      // Without a master key the span stays as the input struct initialises it. With one, it is a
      // view into keys, not a copy.
      if (keys->master_key) input.master_key = keys->master_key->view();
      input.origin = *origin;
      // Says whether the user named a site; input.origin alone can't tell a named site from the
      // built-in default.
      input.origin_given = listing_origin_given(cli.listing_origin);
      input.progress = progress_stream(err);
      result = cmd_fetch_brochures(*conn, input, out, err);
      break;
    }
    case Subcommand::ListPending: result = cmd_list_pending(*conn, cli.year, cli.json, out); break;
    case Subcommand::DumpText: {
      DumpTextInput input;
      // The plan code and output path are dereferenced unchecked, so parsing must have made sure
      // that both are present for this stage.
      input.plan_code = *cli.plan_code;
      input.year = cli.year;
      input.out_path = *cli.out;
      input.page_break = cli.page_break;
      if (keys->master_key) input.master_key = keys->master_key->view();
      result = cmd_dump_text(*conn, input, out, err);
      break;
    }
    case Subcommand::PrintPrompt: {
      PrintPromptInput input;
      input.plan_code = *cli.plan_code;
      input.year = cli.year;
      input.plan_name = cli.plan_name;
      input.enrollment_area = cli.enrollment_area;
      input.gaps_to_fill = cli.gaps_to_fill;
      input.out_path = cli.out;
      input.write_brochure_to = cli.write_brochure_to;
      if (keys->master_key) input.master_key = keys->master_key->view();
      result = cmd_print_prompt(*conn, input, out, err);
      break;
    }
    case Subcommand::ExtractBrochures: {
      ExtractInput input;
      input.year = cli.year;
      // Moved rather than copied, so cli must not be read for the key after this point.
      input.api_key = std::move(cli.anthropic_api_key);
      input.model = *cli.model;
      input.force_reextract = cli.force_reextract;
      input.only = cli.only;
      input.manifest_path = cli.manifest_path;
      if (keys->master_key) input.master_key = keys->master_key->view();
      input.progress = progress_stream(err);
      result = cmd_extract_brochures(*conn, input, out, err);
      break;
    }
    case Subcommand::ImportExtraction:
      // The braces fill the input struct by position, so this order must match the order of its
      // fields.
      result = cmd_import_extraction(*conn, {*cli.plan_code, cli.year, *cli.from_file, cli.allow_partial, *cli.model}, out, err);
      break;
    case Subcommand::GenerateConstant: result = cmd_generate_constant(*conn, cli.year, cli.out, out); break;
    // Only a subcommand without a case above lands here, and result keeps its default value, which
    // is success.
    default: break;
  }
  (void)conn->close();
  return result;
}

}  // namespace

int run_quillmere_main(std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ParseOutcome parsed = parse_command_line(args);
  std::fputs(parsed.out.c_str(), out);
  std::fputs(parsed.err.c_str(), err);
  // No cli means there is nothing to run; parsing has already chosen the exit status, and its
  // texts were printed above.
  if (!parsed.cli) return parsed.exit_status;
  auto result = run(*parsed.cli, out, err);
  // Output is flushed before the failure line is printed, so what the stage wrote comes first on a
  // shared terminal.
  std::fflush(out);
  if (!result) {
    fmt::print(err, "[quillmere] FAIL: {}\n", result.error());
    return 1;
  }
  return 0;
}

}  // namespace tobrink::quillmere
