// The tax area: the category catalogue and the disclaimer (pure), the yearly salary
// and TSP figures and the export payload (under dbHandle), and the export's CSV and
// summary renderings of a payload the page sends back (pure).
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "services/tax/categories.hpp"
#include "services/tax/export.hpp"
#include "services/tax/salt_cap.hpp"
#include "services/tax/yearly.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tax = services::tax;

namespace {

// Serves tax reference data, yearly figures and exports. Commands that take a bare year or export
// inputs pass it through year_refusal first, and those that need the database enter with_user only
// after that. The export runs in two steps: tax_export_payload builds the payload from stored
// data, and the CSV and summary commands render whatever payload they are handed, without reading
// the database again.
constexpr const char* kTarget = "tobrink_lib::commands::tax";
// Shared by the three database commands, so this text does not tell which of them failed to find
// the user.
constexpr UserLookup kUser{kTarget, "tax: get_or_create_user failed"};

struct TaxYearArgs {
  int32_t year = 0;
};
constexpr auto tax_year_fields = [](auto& a, auto& f) { f.required("year", a.year); };
json::Status from_json(json::Input in, TaxYearArgs& out) {
  return json::read_fields(in, out, "TaxYearArgs", tax_year_fields);
}

struct TaxCategoryByIdArgs {
  std::string id;
};
constexpr auto tax_category_by_id_fields = [](auto& a, auto& f) { f.required("id", a.id); };
json::Status from_json(json::Input in, TaxCategoryByIdArgs& out) {
  return json::read_fields(in, out, "TaxCategoryByIdArgs", tax_category_by_id_fields);
}

// Without generatedAt the export is stamped with the current time; with it, the given text is used
// as received.
struct TaxExportInputs {
  int32_t year = 0;
  std::optional<std::string> generated_at;
};
constexpr auto tax_export_inputs_fields = [](auto& a, auto& f) {
  f.required("year", a.year);
  f.optional("generatedAt", a.generated_at);
};
json::Status from_json(json::Input in, TaxExportInputs& out) {
  return json::read_fields(in, out, "TaxExportInputs", tax_export_inputs_fields);
}

// Adds one level of nesting, so a call carries {"inputs": {"year": 2024}} and not the year at the
// top.
struct TaxExportArgs {
  TaxExportInputs inputs;
};
constexpr auto tax_export_fields = [](auto& a, auto& f) { f.required("inputs", a.inputs); };
json::Status from_json(json::Input in, TaxExportArgs& out) {
  return json::read_fields(in, out, "TaxExportArgs", tax_export_fields);
}

// Used by both renderers, so the CSV and the summary accept exactly the same payload.
struct TaxExportCsvArgs {
  tax::TaxExportPayload payload;
};
constexpr auto tax_export_csv_fields = [](auto& a, auto& f) { f.required("payload", a.payload); };
json::Status from_json(json::Input in, TaxExportCsvArgs& out) {
  return json::read_fields(in, out, "TaxExportCsvArgs", tax_export_csv_fields);
}

// The year's own dates and those 50 years on must be writable.
std::optional<Error> year_refusal(int32_t year) {
  // nullopt means the year may be used; callers test for a value and return it as the failure.
  if (tax::is_supported_tax_year(year)) return std::nullopt;
  return invalid_input(tax::kYearOutOfRange);
}

// Copies the table into a vector for the reply. begin and end come from separate calls, so
// tax_category_table must hand out the same table each time.
CommandResult tax_list_categories() { return ok(std::vector(tax::tax_category_table().begin(), tax::tax_category_table().end())); }

// Filters in table order, so the taggable list keeps the order of the full catalogue.
CommandResult tax_list_taggable_categories() {
  std::vector<tax::TaxCategory> out;
  for (const auto& c : tax::tax_category_table())
    if (c.transaction_taggable) out.push_back(c);
  return ok(out);
}

CommandResult tax_get_category(TaxCategoryByIdArgs args) {
  const tax::TaxCategory* c = tax::find_tax_category(args.id);
  // An unknown id is answered as an empty success, so the caller must test for a missing value and
  // not wait for an error.
  if (!c) return ok();
  return ok(*c);
}

CommandResult tax_categories_by_schedule() { return ok(tax::group_tax_categories_by_schedule()); }

CommandResult tax_salt_cap_for_year(TaxYearArgs args) {
  // Two outcomes to keep apart: an unsupported year is an error, while a supported year without a
  // cap gets an empty success below.
  if (auto refused = year_refusal(args.year)) return fail(*refused);
  auto cap = tax::salt_cap_for_year(args.year);
  if (!cap) return ok();
  return ok(*cap);
}

CommandResult tax_disclaimer() { return json::Value(tax::kTaxDisclaimer); }

CommandResult tax_tsp_contributions_for_year(TaxYearArgs args, db::DbHandle& db) {
  // Refused before with_user, so a bad year costs no lock and no user lookup.
  if (auto refused = year_refusal(args.year)) return fail(*refused);
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto totals = tax::tsp_contributions_for_year(conn, user, args.year);
    // The command name is passed along because kTarget is the same for the whole area.
    if (!totals) return fail(to_error(totals.error(), kTarget, "tax_tsp_contributions_for_year"));
    return ok(*totals);
  });
}

CommandResult tax_day_weighted_salary_for_year(TaxYearArgs args, db::DbHandle& db) {
  if (auto refused = year_refusal(args.year)) return fail(*refused);
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto salary = tax::day_weighted_salary_for_year(conn, user, args.year);
    if (!salary) return fail(to_error(salary.error(), kTarget, "tax_day_weighted_salary_for_year"));
    return json::Value(*salary);
  });
}

CommandResult tax_export_payload(TaxExportArgs args, db::DbHandle& db) {
  constexpr const char* kCommand = "tax_export_payload";
  if (auto refused = year_refusal(args.inputs.year)) return fail(*refused);
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The clock is read only when no time was given. Passing a fixed generatedAt keeps the stamp
    // equal between two exports of the same year.
    std::string generated_at = args.inputs.generated_at ? *args.inputs.generated_at : core::now_rfc3339_millis();
    auto payload = tax::build_tax_export_payload(conn, user, args.inputs.year, std::move(generated_at));
    if (!payload) return fail(to_error(payload.error(), kTarget, kCommand));
    return ok(*payload);
  });
}

// Renders the payload as sent, with no year check and no comparison with stored data; edits made
// by the caller show up in the output.
CommandResult tax_export_csv(TaxExportCsvArgs args) { return json::Value(tax::render_tax_export_csv(args.payload)); }

CommandResult tax_export_summary_lines(TaxExportCsvArgs args) {
  return ok(tax::render_tax_export_summary(args.payload));
}

}  // namespace

ipc_commands tax_commands() {
  // One descriptor serves the three commands that read stored data; the rest are registered
  // without it and so have no access to the handle.
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("tax_tsp_contributions_for_year", RunMode::in_place, tax_tsp_contributions_for_year,
                           Arg<TaxYearArgs>{"args"}, db));
  c.push_back(make_command("tax_day_weighted_salary_for_year", RunMode::in_place, tax_day_weighted_salary_for_year,
                           Arg<TaxYearArgs>{"args"}, db));
  c.push_back(make_command("tax_list_categories", RunMode::in_place, tax_list_categories));
  c.push_back(make_command("tax_list_taggable_categories", RunMode::in_place, tax_list_taggable_categories));
  c.push_back(make_command("tax_get_category", RunMode::in_place, tax_get_category, Arg<TaxCategoryByIdArgs>{"args"}));
  c.push_back(make_command("tax_categories_by_schedule", RunMode::in_place, tax_categories_by_schedule));
  c.push_back(make_command("tax_salt_cap_for_year", RunMode::in_place, tax_salt_cap_for_year, Arg<TaxYearArgs>{"args"}));
  c.push_back(make_command("tax_disclaimer", RunMode::in_place, tax_disclaimer));
  c.push_back(make_command("tax_export_payload", RunMode::in_place, tax_export_payload, Arg<TaxExportArgs>{"args"}, db));
  c.push_back(make_command("tax_export_csv", RunMode::in_place, tax_export_csv, Arg<TaxExportCsvArgs>{"args"}));
  c.push_back(make_command("tax_export_summary_lines", RunMode::in_place, tax_export_summary_lines,
                           Arg<TaxExportCsvArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
