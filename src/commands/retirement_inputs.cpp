// The retirement form's stored choices, one row per user, kept as the form sends them
// (texts checked against their allowed lists; the calculators never read the row).
// Negative counts are refused: no month or hour count below zero means anything.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::retirement_inputs";
constexpr UserLookup kGetUser{kTarget, "retirement_inputs_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "retirement_inputs_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "retirement_inputs_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "retirement_inputs_save: upsert failed";

constexpr const char* kReadSql =
    "SELECT category, retirement_type, foreign_service, creditable_months, sick_leave_hours, military_months, "
    "military_deposited, covered_service_months, atc_frontline_months, survivor_election, system_override FROM "
    "retirement_inputs WHERE user_id = ?1";
constexpr const char* kWriteSql =
    "INSERT INTO retirement_inputs (user_id, category, retirement_type, foreign_service, creditable_months, "
    "sick_leave_hours, military_months, military_deposited, covered_service_months, atc_frontline_months, "
    "survivor_election, system_override, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "datetime('now')) ON CONFLICT(user_id) DO UPDATE SET category = excluded.category, retirement_type = "
    "excluded.retirement_type, foreign_service = excluded.foreign_service, creditable_months = "
    "excluded.creditable_months, sick_leave_hours = excluded.sick_leave_hours, military_months = "
    "excluded.military_months, military_deposited = excluded.military_deposited, covered_service_months = "
    "excluded.covered_service_months, atc_frontline_months = excluded.atc_frontline_months, survivor_election = "
    "excluded.survivor_election, system_override = excluded.system_override, updated_at = datetime('now')";

constexpr std::array<std::string_view, 9> kCategories = {
    "regular", "leo", "firefighter", "atc", "cbpo", "nmc", "capitol_police", "scpd", "fers_special_other"};
constexpr std::array<std::string_view, 8> kRetirementTypes = {
    "voluntary_immediate", "mra_plus_10", "mra_plus_10_postponed", "deferred", "dsr", "vera", "disability", "phased"};
constexpr std::array<std::string_view, 4> kSurvivorElections = {"none", "partial", "full", "insurable_interest"};
constexpr std::array<std::string_view, 10> kSystemOverrides = {
    "CSRS", "CSRS_OFFSET", "FERS", "FERS_RAE", "FERS_FRAE", "FSPS", "FSPS_RAE", "FSPS_FRAE", "FSRDS", "FSRDS_OFFSET"};

struct RetirementInputsDto {
  std::optional<std::string> category;
  std::optional<std::string> retirement_type;
  bool foreign_service = false;
  std::optional<int64_t> creditable_months;
  std::optional<int64_t> sick_leave_hours;
  std::optional<int64_t> military_months;
  bool military_deposited = false;
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
  std::optional<std::string> survivor_election;
  std::optional<std::string> system_override;
};
json::Status from_json(json::Input in, RetirementInputsDto& out) {
  json::ObjectReader r(in, "RetirementInputsDto", json::ObjectReader::Form::object_or_array);
  r.optional("category", out.category);
  r.optional("retirementType", out.retirement_type);
  r.required("foreignService", out.foreign_service);
  r.optional("creditableMonths", out.creditable_months);
  r.optional("sickLeaveHours", out.sick_leave_hours);
  r.optional("militaryMonths", out.military_months);
  r.required("militaryDeposited", out.military_deposited);
  r.optional("coveredServiceMonths", out.covered_service_months);
  r.optional("atcFrontlineMonths", out.atc_frontline_months);
  r.optional("survivorElection", out.survivor_election);
  r.optional("systemOverride", out.system_override);
  return r.finish();
}
json::Value to_json(const RetirementInputsDto& v) {
  return json::ObjectWriter()
      .field("category", v.category)
      .field("retirementType", v.retirement_type)
      .field("foreignService", v.foreign_service)
      .field("creditableMonths", v.creditable_months)
      .field("sickLeaveHours", v.sick_leave_hours)
      .field("militaryMonths", v.military_months)
      .field("militaryDeposited", v.military_deposited)
      .field("coveredServiceMonths", v.covered_service_months)
      .field("atcFrontlineMonths", v.atc_frontline_months)
      .field("survivorElection", v.survivor_election)
      .field("systemOverride", v.system_override)
      .done();
}

struct RetirementInputsSaveArgs {
  RetirementInputsDto inputs;
};
json::Status from_json(json::Input in, RetirementInputsSaveArgs& out) {
  json::ObjectReader r(in, "RetirementInputsSaveArgs", json::ObjectReader::Form::object_or_array);
  r.required("inputs", out.inputs);
  return r.finish();
}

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
  if (!allowed(d.category, kCategories)) return bad("category", *d.category);
  if (!allowed(d.retirement_type, kRetirementTypes)) return bad("retirement_type", *d.retirement_type);
  if (!allowed(d.survivor_election, kSurvivorElections)) return bad("survivor_election", *d.survivor_election);
  if (!allowed(d.system_override, kSystemOverrides)) return bad("system_override", *d.system_override);
  const std::pair<const char*, const std::optional<int64_t>*> counts[] = {
      {"creditable_months", &d.creditable_months},
      {"sick_leave_hours", &d.sick_leave_hours},
      {"military_months", &d.military_months},
      {"covered_service_months", &d.covered_service_months},
      {"atc_frontline_months", &d.atc_frontline_months}};
  for (const auto& [field, value] : counts)
    if (*value && **value < 0) return bad(field, std::to_string(**value));
  return std::nullopt;
}

CommandResult failed(const char* message, const std::string& cause) { return fail(logged(kTarget, message, cause)); }

db::SqlResult<RetirementInputsDto> map_row(const db::Row& r) {
  RetirementInputsDto d;
  auto text = [&](int i, std::optional<std::string>& out) -> db::SqlResult<void> {
    auto v = r.get_opt_text(i);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  auto count = [&](int i, std::optional<int64_t>& out) -> db::SqlResult<void> {
    auto v = r.get_opt_i64(i);
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
  };
  auto flag = [&](int i, bool& out) -> db::SqlResult<void> {
    auto v = r.get_i64(i);
    if (!v) return std::unexpected(v.error());
    out = *v != 0;
    return {};
  };
  db::SqlResult<void> steps[] = {text(0, d.category),  text(1, d.retirement_type), flag(2, d.foreign_service),
                                 count(3, d.creditable_months), count(4, d.sick_leave_hours),
                                 count(5, d.military_months),   flag(6, d.military_deposited),
                                 count(7, d.covered_service_months), count(8, d.atc_frontline_months),
                                 text(9, d.survivor_election), text(10, d.system_override)};
  for (auto& s : steps)
    if (!s) return std::unexpected(s.error());
  return d;
}

CommandResult retirement_inputs_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = conn.query_optional(kReadSql, {user}, map_row);
    if (!row) return failed(kGetQueryFailed, row.error().message);
    return to_json(row->value_or(RetirementInputsDto{}));
  });
}

CommandResult retirement_inputs_save(RetirementInputsSaveArgs args, db::DbHandle& db) {
  const auto& d = args.inputs;
  if (auto bad = validate(d)) return fail(invalid_input(*bad));
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto w = conn.execute(kWriteSql, {user, d.category, d.retirement_type, d.foreign_service, d.creditable_months,
                                      d.sick_leave_hours, d.military_months, d.military_deposited,
                                      d.covered_service_months, d.atc_frontline_months, d.survivor_election,
                                      d.system_override});
    if (!w) return failed(kSaveUpsertFailed, w.error().message);
    return ok();
  });
}

}  // namespace

ipc_commands retirement_inputs_commands() {
  ipc_commands c;
  c.push_back(make_command("retirement_inputs_get", RunMode::in_place, retirement_inputs_get,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("retirement_inputs_save", RunMode::in_place, retirement_inputs_save,
                           Arg<RetirementInputsSaveArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
