// The general civilian compute command, which resolves the retirement system and runs
// its engine, and the single-engine commands: FERS and CSRS special provisions, CSRS,
// CSRS Offset, FSPS, the FSRDS notes and the annuity supplement.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "commands/retirement.hpp"
#include "core/json/write.hpp"
#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_special/csrs_special_annuity.hpp"
#include "services/calculations/retirement_systems/dispatch.hpp"
#include "services/calculations/retirement_systems/earliest_eligibility.hpp"
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"
#include "services/calculations/retirement_systems/fers_special/fers_special_annuity.hpp"
#include "services/calculations/retirement_systems/fsps/fsps_annuity.hpp"
#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/supplement/annuity_supplement.hpp"
#include "services/calculations/retirement_systems/system_resolver.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace rs = services::calculations::retirement_systems;
using Form = json::ObjectReader::Form;

namespace {

constexpr const char* kUnknownTier = "unknown FSPS tier ";
constexpr const char* kEarliestEligibleKey = "earliestEligibleDate";

// A month or year count: a whole number up to 4,294,967,295. Negatives are read so the
// command can refuse them as invalid input instead of an argument error.
json::Status read_count(json::Input in, int64_t& out) {
  auto v = json::detail::read_integer(in, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<uint32_t>::max(), "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<int64_t>(*v);
  return {};
}

// The count as u32, or the invalid-input text for a negative one.
std::expected<std::optional<uint32_t>, Error> checked(const char* key, const std::optional<int64_t>& v) {
  if (!v) return std::optional<uint32_t>{};
  if (*v < 0) return std::unexpected(invalid_input(std::string(key) + " must not be negative; got " + std::to_string(*v)));
  return std::optional<uint32_t>(static_cast<uint32_t>(*v));
}

struct ComputeRetirementArgs {
  rs::RetirementInput input;
  std::optional<double> pre_dec2012_creditable_years;
  std::optional<double> pre_dec2013_creditable_years;
  std::vector<rs::BreakInServiceArg> breaks;
  bool foreign_service = false;
  std::optional<rs::RetirementSystem> system_override;
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
  std::optional<int64_t> foreign_service_years;
  bool disability_determined = false;
  std::optional<double> pre1987_creditable_years;
};
json::Status from_json(json::Input in, ComputeRetirementArgs& out) {
  json::ObjectReader r(in, "ComputeRetirementArgs", Form::object_or_array);
  std::optional<std::vector<rs::BreakInServiceArg>> breaks;
  std::optional<bool> foreign, disability;
  r.required("input", out.input);
  r.optional("preDec2012CreditableYears", out.pre_dec2012_creditable_years);
  r.optional("preDec2013CreditableYears", out.pre_dec2013_creditable_years);
  r.optional("breaks", breaks);
  r.optional("foreignService", foreign);
  r.optional("systemOverride", out.system_override);
  r.optional("coveredServiceMonths", out.covered_service_months, read_count);
  r.optional("atcFrontlineMonths", out.atc_frontline_months, read_count);
  r.optional("foreignServiceYears", out.foreign_service_years, read_count);
  r.optional("disabilityDetermined", disability);
  r.optional("pre1987CreditableYears", out.pre1987_creditable_years);
  auto s = r.finish();
  out.breaks = breaks.value_or(std::vector<rs::BreakInServiceArg>{});
  out.foreign_service = foreign.value_or(false);
  out.disability_determined = disability.value_or(false);
  return s;
}

struct InputOnlyArgs {
  rs::RetirementInput input;
};
json::Status read_input_only(json::Input in, InputOnlyArgs& out, const char* name) {
  json::ObjectReader r(in, name, Form::object_or_array);
  r.required("input", out.input);
  return r.finish();
}
struct ComputeCsrsArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeCsrsArgs& out) { return read_input_only(in, out, "ComputeCsrsArgs"); }
struct ComputeCsrsOffsetArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeCsrsOffsetArgs& out) {
  return read_input_only(in, out, "ComputeCsrsOffsetArgs");
}
struct ComputeFsrdsArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeFsrdsArgs& out) { return read_input_only(in, out, "ComputeFsrdsArgs"); }

struct ComputeCsrsSpecialArgs {
  rs::RetirementInput input;
  std::optional<int64_t> covered_service_months;
};
json::Status from_json(json::Input in, ComputeCsrsSpecialArgs& out) {
  json::ObjectReader r(in, "ComputeCsrsSpecialArgs", Form::object_or_array);
  r.required("input", out.input);
  r.optional("coveredServiceMonths", out.covered_service_months, read_count);
  return r.finish();
}

struct ComputeFersSpecialArgs {
  rs::RetirementInput input;
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
};
json::Status from_json(json::Input in, ComputeFersSpecialArgs& out) {
  json::ObjectReader r(in, "ComputeFersSpecialArgs", Form::object_or_array);
  r.required("input", out.input);
  r.optional("coveredServiceMonths", out.covered_service_months, read_count);
  r.optional("atcFrontlineMonths", out.atc_frontline_months, read_count);
  return r.finish();
}

struct ComputeFspsArgs {
  rs::RetirementInput input;
  std::string system_id;
  std::optional<int64_t> foreign_service_years;
  bool disability_determined = false;
};
json::Status from_json(json::Input in, ComputeFspsArgs& out) {
  json::ObjectReader r(in, "ComputeFspsArgs", Form::object_or_array);
  std::optional<bool> disability;
  r.required("input", out.input);
  r.required("systemId", out.system_id);
  r.optional("foreignServiceYears", out.foreign_service_years, read_count);
  r.optional("disabilityDetermined", disability);
  auto s = r.finish();
  out.disability_determined = disability.value_or(false);
  return s;
}

struct ComputeAnnuitySupplementArgs {
  rs::supplement::SupplementInput in;
};
json::Status from_json(json::Input in, ComputeAnnuitySupplementArgs& out) {
  json::ObjectReader r(in, "ComputeAnnuitySupplementArgs", Form::object_or_array);
  std::optional<rs::SpecialCategory> category;
  r.required("retirementAge", out.in.retirement_age, read_count);
  r.required("yearsOfService", out.in.years_of_service);
  r.required("mraYears", out.in.mra_years, read_count);
  r.required("retirementType", out.in.retirement_type);
  r.optional("ssPiaAt62Dollars", out.in.ss_pia_at_62_dollars);
  r.optional("category", category);
  r.defaulted("civilianYearsOfService", out.in.civilian_years_of_service);
  auto s = r.finish();
  out.in.category = category.value_or(rs::SpecialCategory::regular);
  return s;
}

CommandResult retirement_compute(ComputeRetirementArgs args) {
  auto covered = checked("coveredServiceMonths", args.covered_service_months);
  if (!covered) return fail(covered.error());
  auto frontline = checked("atcFrontlineMonths", args.atc_frontline_months);
  if (!frontline) return fail(frontline.error());
  auto fs_years = checked("foreignServiceYears", args.foreign_service_years);
  if (!fs_years) return fail(fs_years.error());

  rs::ResolverInput resolver;
  resolver.hire_date = args.input.employee.hire_date;
  resolver.category = args.input.employee.category;
  resolver.breaks = args.breaks;
  resolver.years_before_2013 = args.pre_dec2012_creditable_years;
  resolver.years_before_2014 = args.pre_dec2013_creditable_years;
  resolver.years_before_1987 = args.pre1987_creditable_years;
  resolver.foreign_service = args.foreign_service;
  resolver.system_override = args.system_override;
  const rs::ResolvedSystem resolved = rs::resolve_retirement_system(resolver);

  const rs::EngineExtras extras{*covered, *frontline, *fs_years, args.disability_determined};
  auto outcome = rs::compute_for_system(args.input, resolved, extras);
  if (outcome) {
    for (const auto& w : resolved.warnings)
      outcome->warnings.push_back({rs::WarningCode::system_resolver_note, w.message, w.citation});
    if (resolved.note) outcome->warnings.push_back({rs::WarningCode::system_resolver_note, *resolved.note, std::nullopt});
  }
  auto replied = annuity_reply(std::move(outcome));
  // The page's "earliest retirement" is the engine's own rule for this system, not the
  // FERS minimum retirement age.
  if (replied && replied->is_object()) {
    auto earliest = rs::earliest_eligible_date(args.input, resolved, extras);
    replied->set(kEarliestEligibleKey, earliest ? json::Value(*earliest) : json::Value(nullptr));
  }
  return replied;
}

CommandResult retirement_compute_csrs(ComputeCsrsArgs args) {
  return annuity_reply(rs::csrs::compute_csrs(args.input));
}

CommandResult retirement_compute_csrs_offset(ComputeCsrsOffsetArgs args) {
  return annuity_reply(rs::csrs_offset::compute_csrs_offset(args.input));
}

CommandResult retirement_compute_csrs_special(ComputeCsrsSpecialArgs args) {
  auto covered = checked("coveredServiceMonths", args.covered_service_months);
  if (!covered) return fail(covered.error());
  return annuity_reply(rs::csrs_special::compute_csrs_special(args.input, *covered));
}

CommandResult retirement_compute_fers_special(ComputeFersSpecialArgs args) {
  auto covered = checked("coveredServiceMonths", args.covered_service_months);
  if (!covered) return fail(covered.error());
  auto frontline = checked("atcFrontlineMonths", args.atc_frontline_months);
  if (!frontline) return fail(frontline.error());
  return annuity_reply(rs::fers_special::compute_fers_special(args.input, *covered, *frontline));
}

CommandResult retirement_compute_fsps(ComputeFspsArgs args) {
  std::optional<rs::RetirementSystem> tier;
  if (args.system_id == "FSPS") tier = rs::RetirementSystem::fsps;
  else if (args.system_id == "FSPS_RAE") tier = rs::RetirementSystem::fsps_rae;
  else if (args.system_id == "FSPS_FRAE") tier = rs::RetirementSystem::fsps_frae;
  if (!tier) return fail(invalid_input(kUnknownTier + args.system_id));
  auto fs_years = checked("foreignServiceYears", args.foreign_service_years);
  if (!fs_years) return fail(fs_years.error());
  return annuity_reply(rs::fsps::compute_fsps(args.input, *fs_years, args.disability_determined, *tier));
}

CommandResult retirement_compute_fsrds(ComputeFsrdsArgs args) {
  return annuity_reply(rs::fsrds_outcome(args.input, false));
}

CommandResult retirement_compute_fsrds_offset(ComputeFsrdsArgs args) {
  return annuity_reply(rs::fsrds_outcome(args.input, true));
}

// The handle is part of the command's registered shape; the supplement reads nothing stored.
CommandResult retirement_compute_annuity_supplement(ComputeAnnuitySupplementArgs args, db::DbHandle&) {
  auto result = rs::supplement::compute_annuity_supplement(args.in);
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace

ipc_commands retirement_compute_commands() {
  ipc_commands c;
  c.push_back(make_command("retirement_compute", RunMode::in_place, retirement_compute,
                           Arg<ComputeRetirementArgs>{"args"}));
  c.push_back(make_command("retirement_compute_annuity_supplement", RunMode::in_place,
                           retirement_compute_annuity_supplement, Arg<ComputeAnnuitySupplementArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("retirement_compute_csrs", RunMode::in_place, retirement_compute_csrs,
                           Arg<ComputeCsrsArgs>{"args"}));
  c.push_back(make_command("retirement_compute_csrs_offset", RunMode::in_place, retirement_compute_csrs_offset,
                           Arg<ComputeCsrsOffsetArgs>{"args"}));
  c.push_back(make_command("retirement_compute_csrs_special", RunMode::in_place, retirement_compute_csrs_special,
                           Arg<ComputeCsrsSpecialArgs>{"args"}));
  c.push_back(make_command("retirement_compute_fers_special", RunMode::in_place, retirement_compute_fers_special,
                           Arg<ComputeFersSpecialArgs>{"args"}));
  c.push_back(make_command("retirement_compute_fsps", RunMode::in_place, retirement_compute_fsps,
                           Arg<ComputeFspsArgs>{"args"}));
  c.push_back(make_command("retirement_compute_fsrds", RunMode::in_place, retirement_compute_fsrds,
                           Arg<ComputeFsrdsArgs>{"args"}));
  c.push_back(make_command("retirement_compute_fsrds_offset", RunMode::in_place, retirement_compute_fsrds_offset,
                           Arg<ComputeFsrdsArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
