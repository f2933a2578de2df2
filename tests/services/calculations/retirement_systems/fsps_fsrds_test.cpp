#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/fsps/fsps_annuity.hpp"
#include "services/calculations/retirement_systems/fsrds/notes.hpp"
#include "services/calculations/retirement_systems/engine_test_support.hpp"

using namespace tobrink::testing::engines;
namespace json = tobrink::json;

namespace {

rs::AnnuityResult fsps(const rs::RetirementInput& in, std::optional<uint32_t> fs_years = std::nullopt,
                       bool disability = false, rs::RetirementSystem tier = rs::RetirementSystem::fsps) {
  return must(rs::fsps::compute_fsps(in, fs_years, disability, tier));
}

}  // namespace

// Born 1970-01-15: MRA 57.
TEST(FspsEngine, EligibilityRows) {
  struct Case {
    const char* name;
    const char* separation;
    int64_t months;
    int64_t sick_months;
    std::optional<uint32_t> fs_years;
    bool disability;
    bool eligible;
    std::optional<uint32_t> min_age;
    uint32_t min_yos;
    const char* reason;
  } cases[] = {
      {"disability short", "2025-01-15", 48, 0, std::nullopt, true, false, {}, 0,
       "Disability retirement requires 5+ years; have 4."},
      {"disability", "2025-01-15", 60, 0, std::nullopt, true, true, std::nullopt, 5, nullptr},
      {"65+5", "2035-01-15", 60, 0, std::nullopt, false, true, 65u, 5, nullptr},
      {"50+20", "2020-01-15", 240, 0, std::nullopt, false, true, 50u, 20, nullptr},
      {"25 years foreign service", "2015-01-15", 360, 0, std::nullopt, false, true, std::nullopt, 25, nullptr},
      {"too little foreign service", "2015-01-15", 360, 0, 15u, false, true, 62u, 5, nullptr},
      {"mra+10", "2027-01-15", 239, 0, std::nullopt, false, true, std::nullopt, 10, nullptr},
      {"sick leave not for eligibility", "2020-01-15", 235, 5, std::nullopt, false, true, 62u, 5, nullptr},
      {"nothing", "2020-01-15", 48, 0, std::nullopt, false, false, {}, 0,
       "No FSPS eligibility path satisfied at age 50 with 4 yrs: below 50/20, below 25 total years, below MRA+10, and "
       "below 5-year deferred minimum."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fsps(employee("1970-01-15", c.separation, c.months, rs::SpecialCategory::regular, std::nullopt,
                           sick_hours_for(c.sick_months)),
                  c.fs_years, c.disability);
    expect_path(r, c.eligible, c.min_age, c.min_yos);
    if (!c.eligible) {
      EXPECT_EQ(r.eligibility.reason_if_ineligible, c.reason);
      EXPECT_EQ(find_step(r, "FSPS MRA+10"), nullptr);
    }
    EXPECT_EQ(r.warnings.front().code, rs::WarningCode::mandatory_separation);
  }
}

// Born 1970-01-15, retired by law at the end of January 2035: a plan past it is told so.
TEST(FspsEngine, APlanPastTheMandatoryAgeIsNamed) {
  const struct {
    const char* separation;
    bool named;
  } cases[] = {{"2035-01-31", false}, {"2035-02-01", true}, {"2030-06-30", false}};
  for (const auto& c : cases) {
    auto r = fsps(employee("1970-01-15", c.separation, 300, rs::SpecialCategory::regular));
    const std::optional<std::string> past =
        c.named ? std::optional<std::string>("Your planned separation is after 2035-01-31, the end of the month you "
                                             "turn 65: service past it counts only under an exception to mandatory "
                                             "retirement.")
                : std::nullopt;
    EXPECT_EQ(past_mandatory_message(r), past) << c.separation;
    EXPECT_EQ(r.warnings.front().message,
              "Foreign Service mandatory retirement at age 65 (22 U.S.C. § 4052): the end of the month you turn 65, "
              "2035-01-31.");
  }
}

TEST(FspsEngine, FormulaDeferredAndMraPlus10Reduction) {
  // 50+20: one tier.
  auto r240 = fsps(employee("1970-01-15", "2020-01-15", 240));
  EXPECT_EQ(r240.gross_annual_annuity, 3'400'000);
  auto r241 = fsps(employee("1970-01-15", "2020-01-15", 241));
  EXPECT_EQ(find_step(r241, "FSPS service at 1.0%")->inputs.at("tier2Months"), "1");
  // The Foreign Service Pension System's own computation section, not the older system's.
  EXPECT_EQ(find_step(r241, "FSPS service at 1.0%")->citation.statute.value_or("").rfind("22 U.S.C. § 4071d(a)", 0), 0u);

  // Deferred: flat 1.0 % over all months, sick leave included.
  auto deferred = fsps(employee("1970-01-15", "2020-01-15", 235, rs::SpecialCategory::regular, std::nullopt,
                                sick_hours_for(5)));
  EXPECT_EQ(deferred.gross_annual_annuity, 2'000'000);
  EXPECT_NE(find_step(deferred, "FSPS deferred-62"), nullptr);
  // The deferred path is eligible, but nothing is paid until 62.
  EXPECT_TRUE(deferred.eligibility.eligible);
  EXPECT_FALSE(rs::paid_from_separation(deferred.eligibility, "1970-01-15", "2020-01-15"));
  EXPECT_TRUE(rs::paid_from_separation(deferred.eligibility, "1970-01-15", "2032-01-15"));
  EXPECT_TRUE(rs::paid_from_separation(r240.eligibility, "1970-01-15", "2020-01-15"));

  // MRA+10 at 57 under 20 years: the annuity commences 2027-02-01, 59 full months
  // before 62, entered as a reduction.
  auto reduced = fsps(employee("1970-01-15", "2027-01-15", 239));
  const int64_t gross = 3'385'833;
  EXPECT_EQ(reduced.gross_annual_annuity, gross);
  ASSERT_EQ(reduced.reductions.size(), 1u);
  EXPECT_EQ(reduced.reductions[0].amount_annual, tobrink::services::money::money_mul_rate(gross, 245'833));
  EXPECT_EQ(reduced.net_annual_annuity, gross - reduced.reductions[0].amount_annual);
  const auto* step = find_step(reduced, "FSPS MRA+10 age reduction (59 months under 62");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->result_annual, reduced.reductions[0].amount_annual);
  EXPECT_EQ(step->inputs.at("annuityStartDate"), "2027-02-01");
  EXPECT_EQ(step->inputs.at("ageAtCommencement"), "57");

  // 20 years counting sick leave: waived.
  auto waived = fsps(employee("1970-01-15", "2027-01-15", 235, rs::SpecialCategory::regular, std::nullopt,
                              sick_hours_for(5)));
  EXPECT_TRUE(waived.reductions.empty());
  EXPECT_EQ(waived.gross_annual_annuity, 3'400'000);
  EXPECT_EQ(waived.net_annual_annuity, 3'400'000);
  EXPECT_NE(find_step(waived, "MRA+10 reduction waived"), nullptr);
}

// The MRA is reached on its date, and the reduction counts the full months from the
// commencing date (the first of the month after the separation) to 62.
TEST(FspsEngine, MraPlus10FromTheMraDateByFullMonths) {
  struct Case {
    const char* birth;
    const char* separation;
    int64_t months;
    bool mra_plus10;
    int64_t months_under_62;
  } cases[] = {
      {"1970-01-15", "2027-01-15", 239, true, 59},   // commences 2027-02-01
      {"1970-01-15", "2027-07-15", 239, true, 53},   // age 57 and 6 months
      {"1970-01-15", "2027-12-14", 239, true, 48},   // commences 2028-01-01
      {"1970-01-15", "2027-03-14", 239, true, 57},   // the day before the birthday's day
      {"1970-01-15", "2027-03-15", 239, true, 57},   // on it
      {"1970-01-15", "2027-03-16", 239, true, 57},   // the day after
      {"1966-03-10", "2022-03-10", 120, false, 0},   // MRA 56 and 4 months not reached yet
      {"1966-03-10", "2022-07-10", 120, true, 67},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.birth) + " " + c.separation);
    auto r = fsps(employee(c.birth, c.separation, c.months));
    ASSERT_TRUE(r.eligibility.used_combination);
    if (!c.mra_plus10) {
      EXPECT_EQ(r.eligibility.used_combination->min_age, 62u);
      EXPECT_TRUE(r.reductions.empty());
      continue;
    }
    EXPECT_EQ(r.eligibility.used_combination->min_yos, 10u);
    const auto* step = find_step(r, "FSPS MRA+10 age reduction");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->inputs.at("monthsUnder62"), std::to_string(c.months_under_62));
    ASSERT_EQ(r.reductions.size(), 1u);
    const int64_t rate = (c.months_under_62 * 5 * 1'000'000 + 600) / 1200;  // nearest millionth
    EXPECT_EQ(r.reductions[0].amount_annual, tobrink::services::money::money_mul_rate(r.gross_annual_annuity, rate));
  }
}

TEST(FspsEngine, NetIsGrossLessReductionsWithSurvivor) {
  auto in = employee("1970-01-15", "2027-01-15", 239);
  in.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::full, {}, {}};
  auto r = fsps(in, std::nullopt, false, rs::RetirementSystem::fsps_rae);
  EXPECT_EQ(r.system, rs::RetirementSystem::fsps_rae);
  ASSERT_EQ(r.reductions.size(), 2u);
  EXPECT_EQ(r.net_annual_annuity,
            r.gross_annual_annuity - r.reductions[0].amount_annual - r.reductions[1].amount_annual);
}

TEST(FspsEngine, RefusesOtherSystems) {
  auto r = rs::fsps::compute_fsps(employee("1970-01-15", "2020-01-15", 240), {}, false, rs::RetirementSystem::fers);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input("FSPS engine called with non-FSPS system_id Fers"));
}

TEST(FsrdsNotes, ZeroAmountNotesWithRoutingWarnings) {
  auto note = rs::fsrds::fsrds_note(300, std::nullopt);
  EXPECT_EQ(note.retirement_type, rs::SeparationType::voluntary_immediate);
  EXPECT_EQ(note.total_service_months, 300u);
  EXPECT_EQ(note.sick_leave_service_months, 0u);
  ASSERT_EQ(note.breakdown.size(), 1u);
  EXPECT_EQ(note.breakdown[0].inputs.at("system"), "Fsrds");
  EXPECT_EQ(codes(note), std::vector<rs::WarningCode>{rs::WarningCode::fsrds_legacy_routes_to_state_gtm});
  const std::string text = json::dump(to_json(note));
  EXPECT_EQ(text.find("usedCombination"), std::string::npos);
  EXPECT_NE(text.find(R"("reasonIfIneligible":"FSRDS computations are deferred)"), std::string::npos);

  auto offset = rs::fsrds::fsrds_offset_note(12, rs::SeparationType::deferred);
  EXPECT_EQ(offset.system, rs::RetirementSystem::fsrds_offset);
  EXPECT_EQ(offset.retirement_type, rs::SeparationType::deferred);
  EXPECT_EQ(offset.breakdown[0].inputs.at("system"), "FsrdsOffset");
  EXPECT_EQ(codes(offset), (std::vector<rs::WarningCode>{rs::WarningCode::fsrds_legacy_routes_to_state_gtm,
                                                         rs::WarningCode::fsrds_offset_shell_only}));
  EXPECT_EQ(offset.warnings[1].citation->opm_handbook, "3 FAM 6186");
}
