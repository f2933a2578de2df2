/*
 * Checks the fund mixes of the lifecycle funds twice: directly as fractions, then as the rounded
 * percentages that the IPC command returns. The command tests compare full JSON or error text, so
 * key order, rounding and wording are part of what is fixed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "services/calculations/tsp/lfund.hpp"
#include "support/ipc.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::tsp;

TEST(LFundComposition, EveryMixSumsToOne) {
  // Looping over the name table means a fund added there is checked without a new row here.
  for (const auto& t : kLFundTexts) {
    const LFundComposition c = lfund_composition(t.value);
    EXPECT_NEAR(c.g + c.f + c.c + c.s + c.i, 1.0, 1e-12) << t.text;
  }
  const LFundComposition l2070 = lfund_composition(LFund::l2070), l2075 = lfund_composition(LFund::l2075);
  EXPECT_EQ(std::tie(l2070.g, l2070.f, l2070.c, l2070.s, l2070.i), std::tie(l2075.g, l2075.f, l2075.c, l2075.s, l2075.i));
}

TEST(LFundAllocationCommand, AnswersPercentsWithTwoDecimals) {
  tobrink::testing::IpcHarness h;
  EXPECT_EQ(h.call("tsp_lfund_allocation", R"({"args":{"target":"LIncome"}})").text(),
            R"({"gPct":66.83,"fPct":5.42,"cPct":14.43,"sPct":3.61,"iPct":9.71,"equityPct":27.75,"asOfQuarter":"2026-Q2"})");
  EXPECT_EQ(h.call("tsp_lfund_allocation", R"({"args":{"target":"L2050"}})").value.find("equityPct")->as_double(), 81.75);
  for (const char* fund : {"L2055", "L2060", "L2065", "L2070", "L2075"})
    EXPECT_EQ(h.call("tsp_lfund_allocation", std::string(R"({"args":{"target":")") + fund + "\"}}")
                  .value.find("equityPct")->as_double(),
              99.0)
        << fund;
  EXPECT_EQ(h.call("tsp_lfund_allocation", R"({"args":{"target":"L2070"}})").text(),
            h.call("tsp_lfund_allocation", R"({"args":{"target":"L2075"}})").text());
}

TEST(LFundAllocationCommand, RefusesNamesOutsideTheList) {
  tobrink::testing::IpcHarness h;
  EXPECT_EQ(h.call("tsp_lfund_allocation", R"({"args":{"target":"L2025"}})").error(),
            "invalid args `args` for command `tsp_lfund_allocation`: unknown variant `L2025`, expected one of "
            "`LIncome`, `L2030`, `L2035`, `L2040`, `L2045`, `L2050`, `L2055`, `L2060`, `L2065`, `L2070`, `L2075`");
  // Names are case-sensitive.
  EXPECT_TRUE(h.call("tsp_lfund_allocation", R"({"args":{"target":"l2050"}})").error().starts_with("invalid args `args`"));
  EXPECT_EQ(h.call("tsp_lfund_allocation", R"({"args":{}})").error(),
            "invalid args `args` for command `tsp_lfund_allocation`: missing field `target`");
}
