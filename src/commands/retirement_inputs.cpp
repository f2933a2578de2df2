// The retirement form's stored choices, one row per user, kept as the form sends them
// (texts checked against their allowed lists); the row's reader lives in the services.
// Negative counts are refused: no month or hour count below zero means anything.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/retirement_inputs/record.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

using Form = json::ObjectReader::Form;

// Takes the retirement form in, checks it, stores it and gives it back, and serves the household
// facts derived from the stored data. A save is decoded by from_json, passes validate, and only
// then goes on to the user lookup and the write. The handlers do their database work inside
// with_user, which hands them the connection and the user's id. Failures there go through failed,
// which pairs a fixed message with the cause. retirement_inputs_commands at the end ties the
// handlers to their command names.
constexpr const char* kTarget = "tobrink_lib::commands::retirement_inputs";
constexpr UserLookup kGetUser{kTarget, "retirement_inputs_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "retirement_inputs_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "retirement_inputs_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "retirement_inputs_save: upsert failed";
constexpr UserLookup kFactsUser{kTarget, "household_facts_get: user resolve failed"};
constexpr const char* kFactsQueryFailed = "household_facts_get: query failed";

// The array size is written out by hand in these four lists. Raise it with each new entry: too
// small does not compile, while too large leaves an empty text at the end, which allowed would
// then accept as a valid choice.
constexpr std::array<std::string_view, 9> kCategories = {
    "regular", "leo", "firefighter", "atc", "cbpo", "nmc", "capitol_police", "scpd", "fers_special_other"};
constexpr std::array<std::string_view, 8> kRetirementTypes = {
    "voluntary_immediate", "mra_plus_10", "mra_plus_10_postponed", "deferred", "dsr", "vera", "disability", "phased"};
constexpr std::array<std::string_view, 4> kSurvivorElections = {"none", "partial", "full", "insurable_interest"};
constexpr std::array<std::string_view, 10> kSystemOverrides = {
    "CSRS", "CSRS_OFFSET", "FERS", "FERS_RAE", "FERS_FRAE", "FSPS", "FSPS_RAE", "FSPS_FRAE", "FSRDS", "FSRDS_OFFSET"};

using RetirementInputsDto = services::retirement_inputs::RetirementInputs;
struct RetirementInputsSaveArgs {
  RetirementInputsDto inputs;
};
// "inputs" is required, so a call without it fails in decoding and never reaches validate.
constexpr auto retirement_inputs_save_fields = [](auto& a, auto& f) { f.required("inputs", a.inputs); };
json::Status from_json(json::Input in, RetirementInputsSaveArgs& out) {
  return json::read_fields(in, out, "RetirementInputsSaveArgs", retirement_inputs_save_fields, Form::object_or_array);
}

// An unset choice passes, so a half-filled form can be saved. A set one must match an entry
// exactly, case included: "FERS" passes the system list, "fers" and an empty text do not.
template <std::size_t N>
bool allowed(const std::optional<std::string>& v, const std::array<std::string_view, N>& list) {
  if (!v) return true;
  for (auto item : list)
    if (item == *v) return true;
  return false;
}

// The first field at fault as "<field>=<value>", or none.
std::optional<std::string> validate(const RetirementInputsDto& d) {
  auto bad = [](const char* field, const std::string& value) { return std::string(field) + "=" + value; };
  // Reading *d.category here is sound because allowed returns false only when a value is present.
  // The checks stop at the first fault, so a form with two bad fields names just the earlier one.
  if (!allowed(d.category, kCategories)) return bad("category", *d.category);
  if (!allowed(d.retirement_type, kRetirementTypes)) return bad("retirement_type", *d.retirement_type);
  if (!allowed(d.survivor_election, kSurvivorElections)) return bad("survivor_election", *d.survivor_election);
  if (!allowed(d.system_override, kSystemOverrides)) return bad("system_override", *d.system_override);
  // No career is longer than a hundred years: a larger count is a typing slip that
  // would otherwise price a pension in the billions.
  constexpr int64_t kMaxMonths = 1200;
  // Comes to 208700, and the limit itself is still accepted.
  constexpr int64_t kMaxHours = 100 * 2087;
  // Each row points at the optional inside the form instead of copying it, so the table must not
  // outlive d.
  struct Count {
    const char* field;
    const std::optional<int64_t>* value;
    int64_t most;
  };
  // A count field left out of this table is stored with neither the lower nor the upper check, so
  // a new one needs a row here. Row order decides which fault is reported first.
  const Count counts[] = {{"creditable_months", &d.creditable_months, kMaxMonths},
                          {"sick_leave_hours", &d.sick_leave_hours, kMaxHours},
                          {"military_months", &d.military_months, kMaxMonths},
                          {"covered_service_months", &d.covered_service_months, kMaxMonths},
                          {"atc_frontline_months", &d.atc_frontline_months, kMaxMonths},
                          {"non_deduction_months_before_1982", &d.non_deduction_months_before_1982, kMaxMonths},
                          {"non_deduction_months_from_1982", &d.non_deduction_months_from_1982, kMaxMonths},
                          // A deposit is 7 % of pay with interest: ten million dollars is no real one.
                          {"non_deduction_deposit_owed", &d.non_deduction_deposit_owed, 10'000'000}};
  // *value is the optional and **value its number, so unset counts are skipped. Both ends are
  // inclusive: military_months of 0 or 1200 passes, 1201 yields "military_months=1201" and -1
  // yields "military_months=-1".
  for (const auto& [field, value, most] : counts)
    if (*value && (**value < 0 || **value > most)) return bad(field, std::to_string(**value));
  return std::nullopt;
}

CommandResult failed(const char* message, const std::string& cause) { return fail(logged(kTarget, message, cause)); }

CommandResult retirement_inputs_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = services::retirement_inputs::read_retirement_inputs(conn, user);
    if (!row) return failed(kGetQueryFailed, row.error().detail);
    // The result has two layers: a failed query was handled above, and an empty optional means no
    // row yet. A user who never saved gets a default form, not an error.
    return to_json(row->value_or(RetirementInputsDto{}));
  });
}

CommandResult retirement_inputs_save(RetirementInputsSaveArgs args, db::DbHandle& db) {
  const auto& d = args.inputs;
  // Runs before with_user, so a refused form costs no database work and leaves any stored row as
  // it was.
  if (auto bad = validate(d)) return fail(invalid_input(*bad));
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto w = services::retirement_inputs::write_retirement_inputs(conn, user, d);
    if (!w) return failed(kSaveUpsertFailed, w.error().detail);
    return ok();
  });
}

// The household's facts as every page shows them, the derived values counted to today.
CommandResult household_facts_get(db::DbHandle& db) {
  return with_user(db, kFactsUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Today is read once, from the local calendar, and passed down as text, so the values in one
    // reply are all counted to the same day.
    const std::string today = core::dates::format_ymd(core::dates::local_today());
    auto facts = services::retirement_inputs::read_household_facts(conn, user, today);
    if (!facts) return failed(kFactsQueryFailed, facts.error().detail);
    return to_json(*facts);
  });
}

}  // namespace

// The descriptors after each handler follow the order of its parameters. The quoted names are what
// callers use, so renaming one breaks them without a compile error.
ipc_commands retirement_inputs_commands() {
  ipc_commands c;
  c.push_back(make_command("retirement_inputs_get", RunMode::in_place, retirement_inputs_get,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("retirement_inputs_save", RunMode::in_place, retirement_inputs_save,
                           Arg<RetirementInputsSaveArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("household_facts_get", RunMode::in_place, household_facts_get,
                           State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
