// Commands of the military retired-pay calculators: resolving the system from the
// DIEMS and elections, the combined resolve-and-compute, each engine on its own, and
// the reserve points and reduced-age calculators. All are pure computations on `args`.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "services/calculations/military/active_duty.hpp"
#include "services/calculations/military/records.hpp"
#include "services/calculations/military/reserve.hpp"
#include "services/calculations/military/resolver.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace mil = services::calculations::military;

namespace {

// A record name as a template argument, so each argument record names itself in messages.
template <std::size_t N>
struct RecordName {
  // Implicit on purpose: a string literal given as a template argument converts through this
  // constructor. N is deduced with the terminating null and copy_n copies all N characters, so
  // text can be used as a C string. "ComputeBrsArgs" has 14 letters, hence N is 15.
  constexpr RecordName(const char (&s)[N]) { std::copy_n(s, N, text); }
  // Has to stay public: a class type can be a template parameter only if its members are public.
  // The characters become part of the InputArgs type, so two records with the same T but different
  // names are distinct types.
  char text[N];
};

// The `{"input": …}` argument records of the single-input commands.
template <typename T, RecordName Name>
struct InputArgs {
  T input;
};
// Serves all the InputArgs aliases below. T and Name are deduced from the record being filled, so
// a new single-input command needs an alias and no reader of its own.
template <typename T, RecordName Name>
json::Status from_json(json::Input in, InputArgs<T, Name>& out) {
  constexpr auto fields = [](auto& a, auto& f) { f.required("input", a.input); };
  return json::read_fields(in, out, Name.text, fields);
}

using ResolveSystemArgs = InputArgs<mil::DiemsResolverInput, "ResolveSystemArgs">;
using ComputeFinalPayArgs = InputArgs<mil::FinalPayInput, "ComputeFinalPayArgs">;
using ComputeHigh36Args = InputArgs<mil::High36Input, "ComputeHigh36Args">;
using ComputeReduxArgs = InputArgs<mil::ReduxInput, "ComputeReduxArgs">;
using ComputeBrsArgs = InputArgs<mil::BrsInput, "ComputeBrsArgs">;
using ComputeReserveArgs = InputArgs<mil::ReserveInput, "ComputeReserveArgs">;
using ComputeAnnualPointsArgs = InputArgs<mil::AnnualPointsInput, "ComputeAnnualPointsArgs">;
using ComputeReducedAgeArgs = InputArgs<mil::ReducedAgeInput, "ComputeReducedAgeArgs">;

// Only the DIEMS input is mandatory at decoding. Which of the optional records is needed depends
// on the branch military_retirement_compute takes, so a missing one is reported there and not by
// the reader.
struct DispatchArgs {
  mil::DiemsResolverInput diems_input;
  std::optional<mil::FinalPayInput> final_pay_input;
  std::optional<mil::High36Input> high36_input;
  std::optional<mil::ReduxInput> redux_input;
  std::optional<mil::BrsInput> brs_input;
  std::optional<mil::ReserveInput> reserve_input;
};
constexpr auto dispatch_fields = [](auto& a, auto& f) {
  f.required("diemsInput", a.diems_input);
  f.optional("finalPayInput", a.final_pay_input);
  f.optional("high36Input", a.high36_input);
  f.optional("reduxInput", a.redux_input);
  f.optional("brsInput", a.brs_input);
  f.optional("reserveInput", a.reserve_input);
};
json::Status from_json(json::Input in, DispatchArgs& out) {
  return json::read_fields(in, out, "DispatchArgs", dispatch_fields);
}

// These texts have the form field:reason, with the field spelled as in dispatch_fields. Renaming a
// key there means changing its text here too.
constexpr const char* kFinalPayRequired = "finalPayInput:required for MILITARY_FINAL_PAY";
constexpr const char* kHigh36Required = "high36Input:required for MILITARY_HIGH_36";
constexpr const char* kReduxRequired = "reduxInput:required for MILITARY_REDUX";
constexpr const char* kBrsRequired = "brsInput:required for MILITARY_BRS";

// Turns a calculator's refusal into the command's error with its status unchanged. Nothing is
// logged on this path, unlike the database failures of other areas.
CommandResult calc_failed(const core::Status& e) { return fail(e); }

// Answers with the bare result, for commands that run one known engine. The outcome is
// dereferenced only after the check, because a failed one holds an error in place of a value.
template <typename T>
CommandResult reply(const mil::MilitaryOutcome<T>& outcome) {
  if (!outcome) return calc_failed(outcome.error());
  return ok(*outcome);
}

// Used where the caller can't know beforehand which engine ran: the tag says which shape the
// result has, as in {"tag":"brs","result":{…}}. A failure carries no tag.
template <typename T>
CommandResult tagged(const char* tag, const mil::MilitaryOutcome<T>& outcome) {
  if (!outcome) return calc_failed(outcome.error());
  return json::ObjectWriter{}.field("tag", tag).field("result", *outcome).done();
}

// A reservist short of 20 qualifying years has no retired pay yet, but one under BRS may
// be inside the 8-to-12-year continuation-pay window all the same: the refusal stands for
// the retired pay, with the offer the BRS engine gives beside it.
CommandResult reserve_short_of_retirement(const DispatchArgs& args, const core::Status& refused) {
  // All three conditions must hold for the softer answer: the refusal is one of eligibility, a BRS
  // input was sent, and the DIEMS resolves to BRS. Otherwise the caller gets the refusal itself.
  // The test on brs_input also guards the dereferences below.
  if (refused.code != core::Code::ineligible || !args.brs_input ||
      mil::resolve_military_system(args.diems_input).system_id != mil::MilitarySystem::brs)
    return calc_failed(refused);
  auto brs = mil::compute_brs(*args.brs_input);
  // If the BRS engine fails as well, its error is dropped and the reserve refusal is reported,
  // since that is the calculation the caller asked for.
  if (!brs) return calc_failed(refused);
  // Valid without a check because the one caller gets here only after computing from
  // reserve_input.
  const auto& reserve = *args.reserve_input;
  std::vector<mil::MilitaryWarning> warnings;
  // The warning is optional. Without one the vector stays empty, and the field is still written
  // below as an empty list.
  if (auto w = mil::continuation_pay_warning(brs->continuation_pay_offer, args.brs_input->years_of_service))
    warnings.push_back(std::move(*w));
  auto result = json::ObjectWriter{}
                    .field("systemId", mil::MilitarySystem::reserve)
                    .field("diems", reserve.diems)
                    .field("grade", reserve.grade)
                    .field("qualifyingYears", reserve.qualifying_years)
                    .field("retiredPayIneligible", refused.detail)
                    .field_if_present("continuationPayAvailableAt12Yos", brs->continuation_pay_available_at_12_yos)
                    .field("continuationPayOffer", brs->continuation_pay_offer)
                    .field("warnings", warnings)
                    .done();
  // This goes out as a successful answer, not an error. The refusal text travels inside the result
  // as retiredPayIneligible, so a caller must look at the tag before it expects retired-pay
  // figures.
  return json::ObjectWriter{}.field("tag", "reserveIneligible").field("result", result).done();
}

// A reserve input takes precedence over what the DIEMS resolves to. With both reserveInput and
// brsInput sent, the reserve engine runs first and the BRS input matters only if that engine
// refuses. Without a reserve input, the resolver picks the engine.
CommandResult military_retirement_compute(DispatchArgs args) {
  if (args.reserve_input) {
    auto reserve = mil::compute_reserve_non_regular(*args.reserve_input);
    if (!reserve) return reserve_short_of_retirement(args, reserve.error());
    return tagged("reserve", reserve);
  }
  // Just the record of the resolved system is looked at, and others sent along are ignored. If the
  // DIEMS resolves to high_36 and only brsInput was sent, the answer is the kHigh36Required error,
  // not a BRS result.
  switch (mil::resolve_military_system(args.diems_input).system_id) {
    case mil::MilitarySystem::final_pay:
      if (!args.final_pay_input) return fail(invalid_input(kFinalPayRequired));
      return tagged("finalPay", mil::compute_final_pay(*args.final_pay_input));
    case mil::MilitarySystem::high_36:
      if (!args.high36_input) return fail(invalid_input(kHigh36Required));
      return tagged("high36", mil::compute_high_36(*args.high36_input));
    case mil::MilitarySystem::redux:
      if (!args.redux_input) return fail(invalid_input(kReduxRequired));
      return tagged("redux", mil::compute_redux(*args.redux_input));
    case mil::MilitarySystem::brs:
    // Reached when the resolver names the reserve system but no reserve input came, as that case
    // has returned above. It is then handled like BRS and asks for brsInput.
    case mil::MilitarySystem::reserve:
      if (!args.brs_input) return fail(invalid_input(kBrsRequired));
      return tagged("brs", mil::compute_brs(*args.brs_input));
  }
  // The switch has no default, so a system value outside its cases ends here with an error instead
  // of running off the end of the function.
  return fail(invalid_input(kBrsRequired));
}

CommandResult military_retirement_reduced_age(ComputeReducedAgeArgs args) {
  const int64_t days = args.input.active_duty_days_post_2008;
  // The check comes first because reduced_eligibility_age gives a plain value and has no way to
  // report a bad day count. A value in e means the count is refused.
  if (auto e = mil::check_active_duty_days(days)) return calc_failed(*e);
  return ok(mil::reduced_eligibility_age(days));
}

}  // namespace

// Every command takes its record under the key "args", so a single-input call sends
// {"args":{"input":{…}}}. None of them asks for shared state, which is why no State entry appears
// here.
ipc_commands military_commands() {
  ipc_commands c;
  // The resolver returns a plain value, not an outcome, so it goes straight to ok instead of
  // through reply. The return type is spelled out to make the lambda yield a CommandResult.
  c.push_back(make_command(
      "military_retirement_resolve_system", RunMode::in_place,
      [](ResolveSystemArgs a) -> CommandResult { return ok(mil::resolve_military_system(a.input)); },
      Arg<ResolveSystemArgs>{"args"}));
  c.push_back(make_command("military_retirement_compute", RunMode::in_place, military_retirement_compute,
                           Arg<DispatchArgs>{"args"}));
  c.push_back(make_command(
      "military_retirement_compute_final_pay", RunMode::in_place,
      [](ComputeFinalPayArgs a) { return reply(mil::compute_final_pay(a.input)); },
      Arg<ComputeFinalPayArgs>{"args"}));
  c.push_back(make_command(
      "military_retirement_compute_high_36", RunMode::in_place,
      [](ComputeHigh36Args a) { return reply(mil::compute_high_36(a.input)); },
      Arg<ComputeHigh36Args>{"args"}));
  c.push_back(make_command(
      "military_retirement_compute_redux", RunMode::in_place,
      [](ComputeReduxArgs a) { return reply(mil::compute_redux(a.input)); },
      Arg<ComputeReduxArgs>{"args"}));
  c.push_back(make_command(
      "military_retirement_compute_brs", RunMode::in_place,
      [](ComputeBrsArgs a) { return reply(mil::compute_brs(a.input)); },
      Arg<ComputeBrsArgs>{"args"}));
  c.push_back(make_command(
      "military_retirement_compute_reserve", RunMode::in_place,
      [](ComputeReserveArgs a) { return reply(mil::compute_reserve_non_regular(a.input)); },
      Arg<ComputeReserveArgs>{"args"}));
  c.push_back(make_command(
      "military_retirement_annual_points", RunMode::in_place,
      [](ComputeAnnualPointsArgs a) { return reply(mil::compute_annual_points(a.input)); },
      Arg<ComputeAnnualPointsArgs>{"args"}));
  c.push_back(make_command("military_retirement_reduced_age", RunMode::in_place, military_retirement_reduced_age,
                           Arg<ComputeReducedAgeArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
