#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace sh = rs::shared;
namespace json = tobrink::json;
using sh::SurvivorRuleFamily;

namespace {

rs::SurvivorElection election(rs::SurvivorElectionType id, std::optional<rs::Money> base = std::nullopt,
                              std::optional<std::string> beneficiary = std::nullopt) {
  return {id, base, std::move(beneficiary)};
}

constexpr const char* kRetiree = "1960-06-15";

}  // namespace

TEST(SurvivorReduction, NothingElected) {
  for (const auto& e : {std::optional<rs::SurvivorElection>{}, std::optional(election(rs::SurvivorElectionType::none))}) {
    for (auto family : {SurvivorRuleFamily::csrs, SurvivorRuleFamily::fers}) {
      const auto r = sh::compute_survivor_reduction(e, 3'000'000, kRetiree, family);
      EXPECT_EQ(r.survivor_reduction, 0);
      EXPECT_EQ(r.reduced_annual, 3'000'000);
      EXPECT_FALSE(r.reduction);
      EXPECT_TRUE(r.steps.empty());
      EXPECT_TRUE(r.warnings.empty());
    }
  }
}

TEST(SurvivorReduction, Figures) {
  using T = rs::SurvivorElectionType;
  struct Case {
    std::string name;
    rs::SurvivorElection election;
    SurvivorRuleFamily family;
    rs::Money self_only;
    rs::Money reduction;
    std::string first_notes;
    std::string base_input;  // partialBaseCents of the first step ("" when the step has none)
  };
  const Case cases[] = {
      {"CSRS full at the tier edge", election(T::full), SurvivorRuleFamily::csrs, 360'000, 9'000,
       "Survivor annuity = 55% × self-only = $1980.00/yr", "360000"},
      {"CSRS full above the edge", election(T::full), SurvivorRuleFamily::csrs, 500'000, 23'000,
       "Survivor annuity = 55% × self-only = $2750.00/yr", "500000"},
      {"CSRS full below the edge", election(T::full), SurvivorRuleFamily::csrs, 100'000, 2'500,
       "Survivor annuity = 55% × self-only = $550.00/yr", "100000"},
      {"CSRS partial, default half", election(T::partial), SurvivorRuleFamily::csrs, 500'001, 6'250,
       "Survivor annuity = 55% × partial_base = $1375.00/yr", "250000"},
      {"CSRS partial above self-only", election(T::partial, 900'000), SurvivorRuleFamily::csrs, 500'000, 23'000,
       "Survivor annuity = 55% × partial_base = $2750.00/yr", "500000"},
      {"CSRS partial negative base", election(T::partial, -5), SurvivorRuleFamily::csrs, 500'000, 0,
       "Survivor annuity = 55% × partial_base = $0.00/yr", "0"},
      {"FERS full", election(T::full), SurvivorRuleFamily::fers, 3'000'000, 300'000,
       "Survivor annuity = 50% × self_only = $15000.00/yr", ""},
      {"FERS partial ignores partialBase", election(T::partial, 1), SurvivorRuleFamily::fers, 3'000'000, 150'000,
       "Survivor annuity = 25% × self_only = $7500.00/yr", ""},
      {"FERS full on zero", election(T::full), SurvivorRuleFamily::fers, 0, 0,
       "Survivor annuity = 50% × self_only = $0.00/yr", ""},
      {"CSRS insurable interest on zero", election(T::insurable_interest, std::nullopt, "1960-06-15"),
       SurvivorRuleFamily::csrs, 0, 0, "Beneficiary receives 55% × reduced retiree annuity = $0.00/yr", ""},
  };
  for (const auto& c : cases) {
    const auto r = sh::compute_survivor_reduction(c.election, c.self_only, kRetiree, c.family);
    EXPECT_EQ(r.survivor_reduction, c.reduction) << c.name;
    EXPECT_EQ(r.reduced_annual, c.self_only - c.reduction) << c.name;
    EXPECT_EQ(r.reduction.has_value(), c.reduction != 0) << c.name;
    if (r.reduction) EXPECT_EQ(r.reduction->amount_annual, c.reduction) << c.name;
    ASSERT_EQ(r.steps.size(), 2u) << c.name;
    EXPECT_EQ(r.steps[0].notes, c.first_notes) << c.name;
    EXPECT_EQ(r.steps[0].result_annual, c.reduction) << c.name;
    EXPECT_EQ(r.steps[1].result_annual, c.self_only - c.reduction) << c.name;
    EXPECT_FALSE(r.steps[1].notes) << c.name;
    if (!c.base_input.empty()) EXPECT_EQ(r.steps[0].inputs.at("partialBaseCents"), c.base_input) << c.name;
    EXPECT_TRUE(r.warnings.empty()) << c.name;
  }
}

TEST(SurvivorReduction, FersFullTextsAndCitations) {
  const auto r = sh::compute_survivor_reduction(election(rs::SurvivorElectionType::full), 3'000'000, kRetiree,
                                                SurvivorRuleFamily::fers);
  EXPECT_EQ(json::to_text(rs::to_json(r.steps[0])),
            R"({"kind":"survivor_reduction","label":"FERS survivor election (full (50%)) — retiree reduction",)"
            R"("inputs":{"reductionRateBps":"1000","selfOnlyCents":"3000000"},"formula":"10% × self_only",)"
            R"("resultAnnual":300000,"citation":{"statute":"5 U.S.C. §§ 8419, 8442","url":")" +
                sh::fers_survivor_citation().url + R"(","opmHandbook":"Chapter 52B","opmHandbookUrl":")" +
                *sh::fers_survivor_citation().opm_handbook_url +
                R"("},"notes":"Survivor annuity = 50% × self_only = $15000.00/yr"})");
  EXPECT_EQ(r.steps[1].label, "FERS self-only after full (50%) survivor reduction");
  EXPECT_EQ(r.steps[1].inputs.at("reducedAnnualCents"), "2700000");
  ASSERT_TRUE(r.reduction);
  EXPECT_EQ(r.reduction->id, rs::ReductionKind::survivor_fers);
  EXPECT_EQ(r.reduction->description,
            "FERS full (50%) survivor election: 10% reduction to retiree's self-only annuity. Survivor receives 50%.");

  const auto p = sh::compute_survivor_reduction(election(rs::SurvivorElectionType::partial, 777), 500'001, kRetiree,
                                                SurvivorRuleFamily::csrs);
  EXPECT_EQ(p.steps[0].label, "CSRS survivor election (partial) — retiree reduction");
  EXPECT_EQ(p.steps[1].label, "CSRS self-only after partial-survivor reduction");
  ASSERT_TRUE(p.reduction);
  EXPECT_EQ(p.reduction->id, rs::ReductionKind::survivor_csrs);
  EXPECT_EQ(p.reduction->description,
            "CSRS partial survivor election (base $7.77): tiered formula on partial base. Survivor receives 55% × "
            "partial_base.");
  EXPECT_EQ(p.reduction->citation.statute, "5 U.S.C. §§ 8339(j), 8341");
}

TEST(SurvivorReduction, InsurableInterestBandsBothFamilies) {
  struct Case {
    std::string beneficiary;
    int64_t delta;
    int64_t bps;
  };
  const Case cases[] = {
      {"1960-06-15", 0, 1000},  {"1965-06-14", 4, 1000},  {"1965-06-15", 5, 1500},   {"1970-06-14", 9, 1500},
      {"1990-06-15", 30, 4000}, {"2000-01-01", 39, 4000}, {"1950-01-01", -11, 1000},
  };
  for (auto family : {SurvivorRuleFamily::csrs, SurvivorRuleFamily::fers}) {
    for (const auto& c : cases) {
      const auto r = sh::compute_survivor_reduction(election(rs::SurvivorElectionType::insurable_interest, std::nullopt,
                                                             c.beneficiary),
                                                    3'000'000, kRetiree, family);
      ASSERT_EQ(r.steps.size(), 2u) << c.beneficiary;
      EXPECT_EQ(r.steps[0].inputs.at("ageDeltaYears"), std::to_string(c.delta)) << c.beneficiary;
      EXPECT_EQ(r.steps[0].inputs.at("reductionRateBps"), std::to_string(c.bps)) << c.beneficiary;
      EXPECT_EQ(r.survivor_reduction, 3'000'000 * c.bps / 10'000) << c.beneficiary;
      ASSERT_TRUE(r.reduction);
      EXPECT_EQ(r.reduction->id, rs::ReductionKind::insurable_interest);
      EXPECT_TRUE(r.warnings.empty());
    }
  }
  // The worked example: delta 9, 15 %, survivor 55 % of the reduced annuity.
  const auto fers = sh::compute_survivor_reduction(
      election(rs::SurvivorElectionType::insurable_interest, std::nullopt, "1970-06-14"), 3'000'000, kRetiree,
      SurvivorRuleFamily::fers);
  EXPECT_EQ(fers.steps[0].label, "FERS insurable-interest survivor election — age-banded reduction");
  EXPECT_EQ(fers.steps[0].formula, "min(10% + 5% × floor(max(0, ageDelta) / 5), 40%) — 5 USC § 8420");
  EXPECT_EQ(fers.steps[0].notes, "Beneficiary receives 55% × reduced retiree annuity = $14025.00/yr");
  EXPECT_EQ(fers.steps[1].label, "FERS self-only after insurable-interest reduction");
  EXPECT_EQ(fers.steps[1].formula, "self_only − insurable_interest_reduction");
  EXPECT_EQ(fers.reduction->description, "Insurable-interest election: age delta 9 years → 15% retiree reduction.");
  EXPECT_EQ(fers.reduction->citation.statute, "5 U.S.C. § 8420");
  const auto csrs = sh::compute_survivor_reduction(
      election(rs::SurvivorElectionType::insurable_interest, std::nullopt, "1970-06-14"), 3'000'000, kRetiree,
      SurvivorRuleFamily::csrs);
  EXPECT_EQ(csrs.steps[0].label, "CSRS insurable-interest survivor election — age-banded reduction");
  EXPECT_EQ(csrs.steps[0].formula, "min(10% + 5% × floor(max(0, ageDelta) / 5), 40%) — 5 USC § 8339(k)(2)");
  EXPECT_EQ(csrs.reduction->citation.statute, "5 U.S.C. § 8339(k)");
  EXPECT_EQ(csrs.reduction->citation.opm_handbook, "Chapter 52A");
  EXPECT_FALSE(csrs.reduction->citation.opm_handbook_url);
}

TEST(SurvivorReduction, InsurableInterestWithoutOrWithUnreadableDates) {
  for (auto family : {SurvivorRuleFamily::csrs, SurvivorRuleFamily::fers}) {
    const auto r = sh::compute_survivor_reduction(election(rs::SurvivorElectionType::insurable_interest), 3'000'000,
                                                  kRetiree, family);
    EXPECT_EQ(r.reduced_annual, 3'000'000);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_FALSE(r.reduction);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, rs::WarningCode::deposit_recommended);
    EXPECT_EQ(r.warnings[0].message, sh::kInsurableInterestNeedsBirthDate);
    ASSERT_TRUE(r.warnings[0].citation);
    EXPECT_EQ(*r.warnings[0].citation, sh::insurable_interest_citation(family));
  }
  const auto unreadable = sh::compute_survivor_reduction(
      election(rs::SurvivorElectionType::insurable_interest, std::nullopt, "1990-01-01"), 3'000'000, "June 1960",
      SurvivorRuleFamily::csrs);
  EXPECT_EQ(unreadable.steps[0].inputs.at("ageDeltaYears"), "0");
  EXPECT_EQ(unreadable.survivor_reduction, 300'000);
}

TEST(SurvivorReduction, CsrsTiers) {
  EXPECT_EQ(sh::csrs_tiered_reduction(0), 0);
  EXPECT_EQ(sh::csrs_tiered_reduction(-100), 0);
  EXPECT_EQ(sh::csrs_tiered_reduction(359'999), 9'000);  // 8,999.975 → 9,000
  EXPECT_EQ(sh::csrs_tiered_reduction(360'000), 9'000);
  EXPECT_EQ(sh::csrs_tiered_reduction(360'005), 9'000);  // 10 % of 5 cents, half to even
  EXPECT_EQ(sh::csrs_tiered_reduction(360'015), 9'002);
}
