// tsp_lfund_allocation: the G/F/C/S/I mix of one lifecycle fund, in percent with two
// decimals, and its equity share.
#include <cmath>

#include "commands/registry.hpp"
#include "core/json/json.hpp"
#include "services/calculations/tsp/lfund.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tsp = services::calculations::tsp;

namespace {

struct TspLFundAllocationArgs {
  tsp::LFund target = tsp::LFund::l_income;
};

constexpr auto tsp_l_fund_allocation_fields = [](auto& a, auto& f) { f.required("target", a.target); };
json::Status from_json(json::Input in, TspLFundAllocationArgs& out) {
  return json::read_fields(in, out, "TspLFundAllocationArgs", tsp_l_fund_allocation_fields);
}

// A fraction as a percent with two decimals (half away from zero).
double percent_2dp(double fraction) { return std::round(fraction * 10000.0) / 100.0; }

CommandResult tsp_lfund_allocation(TspLFundAllocationArgs args) {
  const tsp::LFundComposition mix = tsp::lfund_composition(args.target);
  return json::ObjectWriter{}
      .field("gPct", percent_2dp(mix.g))
      .field("fPct", percent_2dp(mix.f))
      .field("cPct", percent_2dp(mix.c))
      .field("sPct", percent_2dp(mix.s))
      .field("iPct", percent_2dp(mix.i))
      .field("equityPct", percent_2dp(mix.c + mix.s + mix.i))
      .field("asOfQuarter", tsp::kLFundAsOfQuarter)
      .done();
}

}  // namespace

ipc_commands tsp_lfund_commands() {
  ipc_commands c;
  c.push_back(make_command("tsp_lfund_allocation", RunMode::in_place, tsp_lfund_allocation,
                           Arg<TspLFundAllocationArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
