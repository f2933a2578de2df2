// Commands of the civilian retirement calculators: the FERS annuity and the High-3
// average, from a pay history sent by the page or from the stored salary history.
#include "commands/retirement.hpp"

#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/calculations/iso_date.hpp"
#include "core/dates/calendar.hpp"
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"
#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/tsp_profile/salary_history.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace rs = services::calculations::retirement_systems;

namespace {

using Form = json::ObjectReader::Form;

// Computes a FERS annuity or a High-3 average and turns the outcome into a reply. Two commands
// work purely on what the page sends, while the third loads the user's stored salary rows, turns
// them into pay records and feeds them to the same High-3 function. Too little stored history is
// an empty reply there and not an error. The annuity reply function stands outside the unnamed
// namespace because the other retirement commands end in it too.
constexpr const char* kFromHistory = "retirement_compute_high3_from_history";
constexpr UserLookup kFromHistoryUser{kRetirementTarget, "retirement_compute_high3_from_history: user resolve failed"};
constexpr const char* kFromHistoryBridgeFailed = "retirement_compute_high3_from_history: bridge failed";
// Put before the calculator's detail, so the page can tell that the stored rows are at fault and
// not its own arguments.
constexpr const char* kInvalidHistoryPrefix = "salary history is invalid for High-3: ";

struct ComputeFersArgs {
  rs::RetirementInput input;
};
constexpr auto compute_fers_fields = [](auto& a, auto& f) { f.required("input", a.input); };
json::Status from_json(json::Input in, ComputeFersArgs& out) {
  // Accepts the arguments as a JSON object or as an array, a form the recurring-bill commands do
  // not ask for.
  return json::read_fields(in, out, "ComputeFersArgs", compute_fers_fields, Form::object_or_array);
}

struct ComputeHigh3Args {
  std::vector<rs::PayRecord> pay_history;
  std::optional<std::string> as_of_date;
};
constexpr auto compute_high3_fields = [](auto& a, auto& f) {
  f.required("payHistory", a.pay_history);
  f.optional("asOfDate", a.as_of_date);
};
json::Status from_json(json::Input in, ComputeHigh3Args& out) {
  return json::read_fields(in, out, "ComputeHigh3Args", compute_high3_fields, Form::object_or_array);
}

struct ComputeHigh3FromHistoryArgs {
  std::optional<std::string> as_of_date;
};
constexpr auto compute_high3_from_history_fields = [](auto& a, auto& f) { f.optional("asOfDate", a.as_of_date); };
json::Status from_json(json::Input in, ComputeHigh3FromHistoryArgs& out) {
  return json::read_fields(in, out, "ComputeHigh3FromHistoryArgs", compute_high3_from_history_fields,
                           Form::object_or_array);
}

CommandResult retirement_compute_fers(ComputeFersArgs args) {
  // The engine is told its system explicitly, and plain FERS is the only one this command asks
  // for.
  return annuity_reply(rs::fers::compute_fers(args.input, rs::RetirementSystem::fers));
}

CommandResult retirement_compute_high3(ComputeHigh3Args args) {
  // The default is today in UTC, not the local date, so late in the evening west of Greenwich it
  // can already be tomorrow's date.
  const std::string as_of = args.as_of_date.value_or(core::dates::utc_today_text());
  auto result = rs::shared::compute_high3(args.pay_history, as_of);
  // Every calculator error reaches the page here, too short a history included, since the page
  // itself supplied the records.
  if (!result) return fail(result.error());
  return to_json(*result);
}

// Logged with its wire text, as the page receives it.
CommandResult bridge_failed(const Error& e) {
  const std::string text = to_ipc(e);
  log::error(kRetirementTarget, kFromHistoryBridgeFailed, {{"error", text}});
  // Returns the text already logged instead of going through fail, so log and reply cannot differ.
  return std::unexpected(text);
}

CommandResult retirement_compute_high3_from_history(ComputeHigh3FromHistoryArgs args, db::DbHandle& db) {
  return with_user(db, kFromHistoryUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const std::string as_of = args.as_of_date.value_or(core::dates::utc_today_text());
    // Checked before the rows are read, because the date is about to become the end date of open
    // rows and a malformed one would spoil the records.
    if (auto shape = services::calculations::validate_iso_date(as_of); !shape)
      return bridge_failed(invalid_input(shape.error().detail));
    auto rows = services::tsp_profile::load_salary_history(conn, user);
    if (!rows) return fail(logged(kRetirementTarget, kFromHistoryBridgeFailed, rows.error().message()));
    // No stored salary is a normal state for a new user, so the reply is empty rather than an
    // error.
    if (rows->empty()) return ok();
    std::vector<rs::PayRecord> records;
    records.reserve(rows->size());
    for (const auto& row : *rows) {
      // An open row carries a marker instead of a real end date, so it is closed at the as-of
      // date. A row open since 2023-01-01 with an as-of date of 2025-06-30 becomes a record from
      // 2023-01-01 to 2025-06-30; closed rows keep their own end.
      const bool open = row.end_date == services::tsp_profile::kOpenEndDate;
      records.push_back({row.start_date, open ? as_of : row.end_date, row.annual_salary_cents});
    }
    auto result = rs::shared::compute_high3(records, as_of);
    if (result) return to_json(*result);
    // Treated like having no rows at all. Any other error means the stored rows do not form a
    // usable history, and it is logged and reported with the prefix.
    if (result.error().code == ErrorKind::insufficient_history) return ok();
    return bridge_failed(invalid_input(kInvalidHistoryPrefix + result.error().detail));
  });
}

}  // namespace

CommandResult annuity_reply(rs::CalcResult<rs::AnnuityResult> outcome) {
  if (outcome) return to_json(*outcome);
  if (outcome.error().code == ErrorKind::missing_rule)
    return fail(logged(kRetirementTarget, kRuleMissingLogMessage, outcome.error().detail));
  // Other errors keep their own kind and text and are not logged here.
  return fail(outcome.error());
}

ipc_commands retirement_commands() {
  ipc_commands c;
  c.push_back(make_command("retirement_compute_fers", RunMode::in_place, retirement_compute_fers,
                           Arg<ComputeFersArgs>{"args"}));
  c.push_back(make_command("retirement_compute_high3", RunMode::in_place, retirement_compute_high3,
                           Arg<ComputeHigh3Args>{"args"}));
  // Only this command reads stored data, so only it is given the database handle.
  c.push_back(make_command(kFromHistory, RunMode::in_place, retirement_compute_high3_from_history,
                           Arg<ComputeHigh3FromHistoryArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
