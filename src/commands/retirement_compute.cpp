// The general civilian compute command, which resolves the retirement system and runs
// its engine, and the single-engine commands: FERS and CSRS special provisions, CSRS,
// CSRS Offset, FSPS, the FSRDS notes and the annuity supplement.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "commands/retirement.hpp"
#include "core/json/fields.hpp"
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

// Reads the page's arguments, refuses negative counts, runs an annuity engine and hands its
// outcome to the shared annuity_reply. The general command first resolves which retirement system
// applies, and uses that one resolution both for the computation and for the earliest eligible
// date it adds to the reply. The single-engine commands skip the resolver, because their name or a
// tier argument already fixes the system. Counts pass through two steps: read_count limits them
// from above while parsing, and checked refuses negatives inside the command. The supplement
// command stands apart, with its own input type and reply.
constexpr const char* kUnknownTier = "unknown FSPS tier ";
constexpr const char* kEarliestEligibleKey = "earliestEligibleDate";

// A month or year count: a whole number up to 4,294,967,295. Negatives are read so the
// command can refuse them as invalid input instead of an argument error.
json::Status read_count(json::Input in, int64_t& out) {
  // The upper limit is that of u32 but the lower one that of int64. So 4294967296 fails here as a
  // bad argument, while -3 is read and left for checked to refuse.
  auto v = json::detail::read_integer(in, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<uint32_t>::max(), "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<int64_t>(*v);
  return {};
}

// The count as u32, or the invalid-input text for a negative one.
std::expected<std::optional<uint32_t>, Error> checked(const char* key, const std::optional<int64_t>& v) {
  // Absent stays absent and is not turned into 0, so the engines can tell "not given" from "none".
  if (!v) return std::optional<uint32_t>{};
  // The key is named in the text, for example "coveredServiceMonths must not be negative; got -3".
  if (*v < 0) return std::unexpected(invalid_input(std::string(key) + " must not be negative; got " + std::to_string(*v)));
  // The cast loses nothing only because read_count has already capped the value at the u32
  // maximum; a count read in another way would need its own upper check.
  return std::optional<uint32_t>(static_cast<uint32_t>(*v));
}

// Holds the engine's input together with facts that only the resolver or certain engines use. The
// counts are int64 so that a negative one survives until the command can refuse it.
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
// Absent or null breaks, foreignService and disabilityDetermined keep their defaults.
constexpr auto compute_retirement_fields = [](auto& a, auto& f) {
  f.required("input", a.input);
  f.optional("preDec2012CreditableYears", a.pre_dec2012_creditable_years);
  f.optional("preDec2013CreditableYears", a.pre_dec2013_creditable_years);
  f.defaulted_nullable("breaks", a.breaks);
  f.defaulted_nullable("foreignService", a.foreign_service);
  f.optional("systemOverride", a.system_override);
  // The third argument replaces the default reader with read_count; without it a negative number
  // would not take the route through checked.
  f.optional("coveredServiceMonths", a.covered_service_months, read_count);
  f.optional("atcFrontlineMonths", a.atc_frontline_months, read_count);
  f.optional("foreignServiceYears", a.foreign_service_years, read_count);
  f.defaulted_nullable("disabilityDetermined", a.disability_determined);
  f.optional("pre1987CreditableYears", a.pre1987_creditable_years);
};
json::Status from_json(json::Input in, ComputeRetirementArgs& out) {
  return json::read_fields(in, out, "ComputeRetirementArgs", compute_retirement_fields, Form::object_or_array);
}

// Shared by the commands that need nothing but the input. Each derives its own empty type from it,
// so that each gets its own from_json overload and errors carry that command's argument name,
// while the field table is written once.
struct InputOnlyArgs {
  rs::RetirementInput input;
};
constexpr auto input_only_fields = [](auto& a, auto& f) { f.required("input", a.input); };
struct ComputeCsrsArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeCsrsArgs& out) {
  return json::read_fields(in, out, "ComputeCsrsArgs", input_only_fields, Form::object_or_array);
}
struct ComputeCsrsOffsetArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeCsrsOffsetArgs& out) {
  return json::read_fields(in, out, "ComputeCsrsOffsetArgs", input_only_fields, Form::object_or_array);
}
// Serves both FSRDS commands, whose arguments are identical.
struct ComputeFsrdsArgs : InputOnlyArgs {};
json::Status from_json(json::Input in, ComputeFsrdsArgs& out) {
  return json::read_fields(in, out, "ComputeFsrdsArgs", input_only_fields, Form::object_or_array);
}

struct ComputeCsrsSpecialArgs {
  rs::RetirementInput input;
  std::optional<int64_t> covered_service_months;
};
constexpr auto compute_csrs_special_fields = [](auto& a, auto& f) {
  f.required("input", a.input);
  f.optional("coveredServiceMonths", a.covered_service_months, read_count);
};
json::Status from_json(json::Input in, ComputeCsrsSpecialArgs& out) {
  return json::read_fields(in, out, "ComputeCsrsSpecialArgs", compute_csrs_special_fields, Form::object_or_array);
}

// The same as the CSRS special arguments plus the months for air traffic control, which only the
// FERS special engine takes here.
struct ComputeFersSpecialArgs {
  rs::RetirementInput input;
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
};
constexpr auto compute_fers_special_fields = [](auto& a, auto& f) {
  f.required("input", a.input);
  f.optional("coveredServiceMonths", a.covered_service_months, read_count);
  f.optional("atcFrontlineMonths", a.atc_frontline_months, read_count);
};
json::Status from_json(json::Input in, ComputeFersSpecialArgs& out) {
  return json::read_fields(in, out, "ComputeFersSpecialArgs", compute_fers_special_fields, Form::object_or_array);
}

struct ComputeFspsArgs {
  rs::RetirementInput input;
  // Kept as text so that an unknown tier is refused by the command with a message naming it,
  // instead of failing while the arguments are read.
  std::string system_id;
  std::optional<int64_t> foreign_service_years;
  bool disability_determined = false;
};
constexpr auto compute_fsps_fields = [](auto& a, auto& f) {
  f.required("input", a.input);
  f.required("systemId", a.system_id);
  f.optional("foreignServiceYears", a.foreign_service_years, read_count);
  f.defaulted_nullable("disabilityDetermined", a.disability_determined);
};
json::Status from_json(json::Input in, ComputeFspsArgs& out) {
  return json::read_fields(in, out, "ComputeFspsArgs", compute_fsps_fields, Form::object_or_array);
}

// The fields are read straight into the engine's own input struct, so the command has nothing to
// copy over.
struct ComputeAnnuitySupplementArgs {
  rs::supplement::SupplementInput in;
};
// An absent or null category is the regular one.
constexpr auto compute_annuity_supplement_fields = [](auto& a, auto& f) {
  // Ages use read_count too, but this command does not call checked, so a negative age is passed
  // on to compute_annuity_supplement.
  f.required("retirementAge", a.in.retirement_age, read_count);
  f.required("yearsOfService", a.in.years_of_service);
  f.required("mraYears", a.in.mra_years, read_count);
  f.required("retirementType", a.in.retirement_type);
  f.optional("ssPiaAt62Dollars", a.in.ss_pia_at_62_dollars);
  f.defaulted_nullable("category", a.in.category);
  // This field and the next may be left out, but use the plain form and not the nullable one that
  // category has.
  f.defaulted("civilianYearsOfService", a.in.civilian_years_of_service);
  f.defaulted("system", a.in.system);
};
json::Status from_json(json::Input in, ComputeAnnuitySupplementArgs& out) {
  return json::read_fields(in, out, "ComputeAnnuitySupplementArgs", compute_annuity_supplement_fields,
                           Form::object_or_array);
}

CommandResult retirement_compute(ComputeRetirementArgs args) {
  // The counts are checked one after the other before any work is done, so with several negative
  // ones the page hears only of the first.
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
  // The names on the two sides differ by a year but mean the same limit: service up to the end of
  // 2012 is service before 2013. The next line pairs 2013 with 2014 in the same way, so matching
  // them by equal digits would be wrong.
  resolver.years_before_2013 = args.pre_dec2012_creditable_years;
  resolver.years_before_2014 = args.pre_dec2013_creditable_years;
  resolver.years_before_1987 = args.pre1987_creditable_years;
  resolver.foreign_service = args.foreign_service;
  // Passed to the resolver and not applied here, so the system choice has a single place.
  resolver.system_override = args.system_override;
  const rs::ResolvedSystem resolved = rs::resolve_retirement_system(resolver);

  // Filled by position, and the first three members are all optional counts, so swapping two of
  // them would compile and give wrong results. Dereferencing is sound because each was checked
  // above.
  const rs::EngineExtras extras{*covered, *frontline, *fs_years, args.disability_determined};
  auto outcome = rs::compute_for_system(args.input, resolved, extras);
  // The resolver's remarks must join the warnings before annuity_reply turns the result into JSON.
  // When the engine failed there is no result to carry them, and they are dropped.
  if (outcome) {
    for (const auto& w : resolved.warnings)
      outcome->warnings.push_back({rs::WarningCode::system_resolver_note, w.message, w.citation});
    // The note uses the same warning code as the resolver's warnings but has no citation. With two
    // warnings and a note, three entries follow the engine's own.
    if (resolved.note) outcome->warnings.push_back({rs::WarningCode::system_resolver_note, *resolved.note, std::nullopt});
  }
  // The outcome is moved away here, so it must not be used further down.
  auto replied = annuity_reply(std::move(outcome));
  // The page's "earliest retirement" is the engine's own rule for this system, not the
  // FERS minimum retirement age.
  if (replied && replied->is_object()) {
    // Given the same resolved system and extras as the computation, so the date and the annuity
    // always follow the same rules.
    auto earliest = rs::earliest_eligible_date(args.input, resolved, extras);
    // The key is present in each successful object reply, with null when there is no date, so the
    // page need not tell a missing key from an unknown date.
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
  // An absent count is passed on as absent, leaving the engine to handle it.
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
  // The comparison is exact, so "fsps" in lower case or with a space added is refused like any
  // other unknown text.
  if (args.system_id == "FSPS") tier = rs::RetirementSystem::fsps;
  else if (args.system_id == "FSPS_RAE") tier = rs::RetirementSystem::fsps_rae;
  else if (args.system_id == "FSPS_FRAE") tier = rs::RetirementSystem::fsps_frae;
  // Comes before the check of the years, so when both are wrong the page hears about the tier.
  if (!tier) return fail(invalid_input(kUnknownTier + args.system_id));
  auto fs_years = checked("foreignServiceYears", args.foreign_service_years);
  if (!fs_years) return fail(fs_years.error());
  // The tier is passed last and chooses among the three FSPS variants that one engine serves.
  return annuity_reply(rs::fsps::compute_fsps(args.input, *fs_years, args.disability_determined, *tier));
}

CommandResult retirement_compute_fsrds(ComputeFsrdsArgs args) {
  // The flag is all that separates this command from the offset one below, which passes true.
  return annuity_reply(rs::fsrds_outcome(args.input, false));
}

CommandResult retirement_compute_fsrds_offset(ComputeFsrdsArgs args) {
  return annuity_reply(rs::fsrds_outcome(args.input, true));
}

// The handle is part of the command's registered shape; the supplement reads nothing stored.
CommandResult retirement_compute_annuity_supplement(ComputeAnnuitySupplementArgs args, db::DbHandle&) {
  auto result = rs::supplement::compute_annuity_supplement(args.in);
  // The supplement has its own result type, so it cannot go through annuity_reply; its errors
  // reach the page directly and are not logged here.
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace

ipc_commands retirement_compute_commands() {
  ipc_commands c;
  c.push_back(make_command("retirement_compute", RunMode::in_place, retirement_compute,
                           Arg<ComputeRetirementArgs>{"args"}));
  // The handle has to be listed although the handler ignores it, because the descriptors must
  // match the handler's parameters one for one.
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
  // Uses the same argument type as the command above; only the handler differs.
  c.push_back(make_command("retirement_compute_fsrds_offset", RunMode::in_place, retirement_compute_fsrds_offset,
                           Arg<ComputeFsrdsArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
