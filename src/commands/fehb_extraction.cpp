// Maintenance commands of the brochure extraction: the prompt for one brochure, the
// brochures of a year still without a successful extraction, the import of a model's
// answer, and the per-year plan-benefits constant. System-wide data: none of them looks
// up the local user. Each holds dbHandle for all of its database work.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "crypto/base64.hpp"
#include "db/db_handle.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "services/health_plans/extraction_store.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace hp = services::health_plans;

namespace {

using Form = json::ObjectReader::Form;

constexpr const char* kTarget = "tobrink_lib::commands::fehb_extraction";

// A database or json cause is logged under the step where it arose.
Error fehb_command_error(const core::Status& e, std::string_view step) {
  // The step goes in front of the logged text, so a failure in fehb_list_pending reads
  // "fehb_list_pending: db error".
  switch (e.code) {
    case ErrorKind::database: return logged(kTarget, std::string(step) + ": db error", e.detail);
    case ErrorKind::json: return logged(kTarget, std::string(step) + ": json read or write failed", e.detail);
    // Other kinds go back to the caller unchanged, and nothing is logged for them here.
    default: return e;
  }
}

struct PrintPromptArgs {
  std::string plan_code;
  // The zero is only an initial value: year is a required field, so a successful read replaces it.
  std::int32_t year = 0;
  std::optional<std::string> plan_name_override;
  std::optional<std::string> enrollment_area_override;
  std::vector<std::string> gaps_to_fill;
};

// Only the plan code and year must be sent. Missing overrides stay nullopt and a missing
// gapsToFill stays an empty list.
constexpr auto print_prompt_fields = [](auto& a, auto& f) {
  f.required("planCode", a.plan_code);
  f.required("year", a.year);
  f.defaulted("planNameOverride", a.plan_name_override);
  f.defaulted("enrollmentAreaOverride", a.enrollment_area_override);
  f.defaulted("gapsToFill", a.gaps_to_fill);
};
json::Status from_json(json::Input in, PrintPromptArgs& out) {
  return json::read_fields(in, out, "PrintPromptArgs", print_prompt_fields, Form::object_or_array);
}

// Shared by fehb_list_pending and fehb_generate_constant, so a field added here changes the
// arguments of both.
struct YearArgs {
  std::int32_t year = 0;
};

constexpr auto year_fields = [](auto& a, auto& f) { f.required("year", a.year); };
json::Status from_json(json::Input in, YearArgs& out) {
  return json::read_fields(in, out, "YearArgs", year_fields, Form::object_or_array);
}

std::string prompt_markdown(const hp::ExtractionPlanMetadata& plan, const std::string& system_prompt,
                            const std::string& user_message) {
  std::string md;
  md += "# FEHB brochure extraction prompt\n\n";
  // The two spaces before the newline are Markdown's hard line break; without them the heading
  // lines would run together into one paragraph.
  md += "Plan: **" + plan.plan_name + "** (" + plan.plan_code + ")  \n";
  md += "Year: **" + std::to_string(plan.year) + "**  \n";
  md += "Enrollment area: **" + plan.enrollment_area_code + "**  \n";
  // The blank line before the dashes is needed: directly under text, Markdown would read them as a
  // heading underline instead of a rule.
  md += "Prompt version: `" + std::string(hp::kFehbExtractionPromptVersion) + "`\n\n---\n\n";
  md += "## System prompt\n\n```text\n" + system_prompt + "\n```\n\n";
  md += "## User message\n\n```text\n" + user_message + "\n```\n";
  return md;
}

CommandResult fehb_print_prompt(PrintPromptArgs args, db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    // Brochures are stored under plan code and year joined by a colon, so plan ABC in 2025 gives
    // "ABC:2025". fehb_list_pending takes the same form apart, so the two must change together.
    const std::string scope_key = args.plan_code + ":" + std::to_string(args.year);
    std::vector<std::uint8_t> pdf;
    bool present = false;
    {
      // The copy of the master key lives only in this inner block and is gone before the prompt is
      // built.
      core::SecretArray<32> key = boot.master_key.clone();
      // A missing or unreadable brochure still gives a complete prompt.
      if (auto bytes = hp::read_brochure_blob_bytes(conn, key.view(), scope_key)) {
        pdf = std::move(*bytes);
        present = true;
      }
    }
    // Runs whether or not a brochure was found; the overrides are passed on as optionals, so the
    // metadata lookup can tell an absent one from an empty text.
    const hp::ExtractionPlanMetadata plan = hp::extraction_plan_metadata(
        conn, args.plan_code, args.year, args.plan_name_override, args.enrollment_area_override);
    const std::string user_message =
        hp::build_extraction_user_message({plan, hp::benefit_category_catalog(), args.gaps_to_fill});
    const std::string system_prompt = hp::build_extraction_system_prompt();
    // Returns the prompt twice, as one Markdown text to paste and as its two separate parts, both
    // built from the same strings so they cannot differ. Without a brochure the Base64 text
    // encodes zero bytes, and brochurePresent is what tells the caller so.
    return json::ObjectWriter{}
        .field("pasteableMarkdown", prompt_markdown(plan, system_prompt, user_message))
        .field("userMessage", user_message)
        .field("systemPrompt", system_prompt)
        .field("promptVersion", hp::kFehbExtractionPromptVersion)
        .field("brochureBytesBase64", crypto::base64_encode(pdf))
        .field("brochurePresent", present)
        .done();
  });
}

CommandResult fehb_list_pending(YearArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    // A failed query ends the command; a year with nothing pending gives an empty array instead.
    auto rows = hp::list_pending_brochures(conn, args.year);
    if (!rows) return fail(fehb_command_error(rows.error(), "fehb_list_pending"));
    json::Value list = json::Value::array();
    for (const auto& [key, size, fetched_at] : *rows) {
      const auto colon = key.find(':');
      // A key without a colon has no plan code to report and is skipped, so the list can be
      // shorter than the rows.
      if (colon == std::string::npos) continue;
      // The plan code is the part before the first colon, "ABC" for "ABC:2025". The year comes
      // from the arguments and is not parsed from the key.
      list.push_back(json::ObjectWriter{}
                         .field("planCode", key.substr(0, colon))
                         .field("year", args.year)
                         .field("byteSize", size)
                         .field("fetchedAt", fetched_at)
                         .done());
    }
    return list;
  });
}

CommandResult fehb_import_extraction(hp::ImportExtractionArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto done = hp::import_brochure_extraction(conn, args);
    if (done) return ok(*done);
    const auto& f = done.error();
    // The kind decides what the caller sees. An answer failure carries its own text back; a
    // command failure goes through fehb_command_error, under the command's name if it has no
    // message; a serialize failure is only logged in detail and answered with a general internal
    // error.
    switch (f.kind) {
      case hp::ImportFailure::Kind::answer: return err(f.answer);
      case hp::ImportFailure::Kind::command: return fail(fehb_command_error(f.error, f.message.empty() ? "fehb_import_extraction" : f.message));
      case hp::ImportFailure::Kind::serialize:
        log::error(kTarget, f.message, {{"error", f.answer}});
        return fail(internal());
    }
    // Reached only if kind holds none of the listed values; it gives the lambda a result on that
    // path too.
    return fail(internal());
  });
}

CommandResult fehb_generate_constant(YearArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto doc = hp::generate_plan_benefits_constant(conn, args.year);
    if (!doc) return fail(fehb_command_error(doc.error(), "fehb_generate_constant"));
    // Unknown counts treatments and low counts benefits. A benefit unknown both in and out of
    // network adds two to the first, so that total can exceed the number of benefits.
    std::uint64_t unknown = 0, low = 0;
    for (const auto& plan : doc->plans) {
      for (const auto& b : plan.service_benefits) {
        if (hp::is_unknown(b.in_network)) ++unknown;
        // A benefit without an out-of-network side is not counted as unknown; the test also guards
        // the dereference.
        if (b.out_of_network && hp::is_unknown(*b.out_of_network)) ++unknown;
        if (b.extraction_confidence == hp::ConfidenceLevel::low) ++low;
      }
    }
    // The document goes out as indented JSON text, ready to be stored, and its plans once more as
    // structured data. planCount is taken from the header and not counted here.
    return json::ObjectWriter{}
        .field("payloadJson", hp::write_indented_json(json::to_value(*doc)))
        .field("planCount", doc->header.plan_count)
        .field("unknownTreatments", unknown)
        .field("lowConfidenceCount", low)
        .field("plans", doc->plans)
        .done();
  });
}

}  // namespace

// Each command runs in place, with its descriptors in the order of the handler's parameters; only
// fehb_print_prompt also needs the boot state, for the master key.
ipc_commands fehb_extraction_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("fehb_print_prompt", RunMode::in_place, fehb_print_prompt, Arg<PrintPromptArgs>{"args"}, db,
                           State<shell::BootContext>{"boot"}));
  c.push_back(make_command("fehb_list_pending", RunMode::in_place, fehb_list_pending, Arg<YearArgs>{"args"}, db));
  c.push_back(make_command("fehb_import_extraction", RunMode::in_place, fehb_import_extraction,
                           Arg<hp::ImportExtractionArgs>{"args"}, db));
  c.push_back(make_command("fehb_generate_constant", RunMode::in_place, fehb_generate_constant, Arg<YearArgs>{"args"}, db));
  return c;
}

}  // namespace tobrink::commands
