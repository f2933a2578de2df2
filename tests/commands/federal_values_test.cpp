// The values a federal user enters in the setup wizard, the TSP profile and the
// retirement page, saved through their own commands, read back by every figure built
// from them: the tax-year TSP figures, the twin's pension, the dashboard's FERS and
// TSP cards, the assistant's profile and the calendar's "Explain" context. One person's
// pension is the same figure on the dashboard, in the retirement page's compute and in
// the twin.
#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/ai/analysis.hpp"
#include "commands/dashboard_fixture.hpp"
#include "core/dates/ymd.hpp"
#include "services/ai/system_prompt.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/calendar/ai/explanation_input.hpp"
#include "services/twin/calculators/pension.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
using tobrink::testing::dashboard::Dashboard;

namespace {

constexpr const char* kBirth = "1968-04-10";
constexpr const char* kRetirement = "2030-04-10";  // age 62

class FederalValues : public Dashboard {
 protected:
  void SetUp() override {
    Dashboard::SetUp();
    ASSERT_TRUE(call("settings_set_gs_profile", R"({"args":{"profile":{"gsGrade":"GS-12","gsStep":5,"localityPay":"RUS"}}})").ok);
    wizard(100000);
  }

  json::Value ok(const std::string& command, const std::string& payload = "{}") {
    auto r = call(command, payload);
    EXPECT_TRUE(r.ok) << command << ": " << r.error();
    return r.value;
  }

  // The wizard's "Your info" save: 20 years of service, a 10 % contribution, the same
  // pay as basic pay and as the manual salary.
  void wizard(double basic_pay, const char* retirement = kRetirement, double emp_pct = 10, const char* birth = kBirth) {
    ok("tsp_profile_upsert",
       fmt::format(R"({{"dto":{{"currentBalanceDollars":250000,"allocationMode":"lfund","selectedLFund":"L2030",)"
                   R"("allocG":0,"allocF":0,"allocC":0,"allocS":0,"allocI":0,"rothPct":0,"priorYearFicaDollars":0,)"
                   R"("forwardReturnAssumption":"historical_long_term","system":"FERS","birthDate":"{}",)"
                   R"("retirementDate":"{}","currentYos":20,"annualBasicPayDollars":{},"empPct":{},)"
                   R"("salarySource":"manual","manualSalaryDollars":{}}}}})",
                   birth, retirement, basic_pay, emp_pct, basic_pay));
  }

  // An input of the twin's Social Security trace, as it shows it.
  std::string twin_social_security(const std::string& name) {
    json::Value s = ok("twin_recompute");
    const json::Value* ss = s.find("outputs")->find("components")->find("socialSecurity");
    EXPECT_TRUE(ss && ss->find("available")->as_bool());
    if (!ss || !ss->find("calcTrace")) return {};
    for (const auto& in : ss->find("calcTrace")->find("inputs")->as_array())
      if (in.find("name")->as_string() == name) return in.find("value")->as_string();
    return {};
  }

  // The retirement page's save of its form.
  void retirement_inputs(const std::string& members) {
    const std::string deposited =
        members.find("militaryDeposited") == std::string::npos ? R"(,"militaryDeposited":false)" : "";
    // The members come after the first one; a given Foreign Service box replaces the default.
    const bool foreign = members.find("foreignService") != std::string::npos;
    ok("retirement_inputs_save",
       R"({"args":{"inputs":{)" + std::string(foreign ? R"("category":"regular")" : R"("foreignService":false)") +
           deposited + members + "}}}");
  }

  std::string fers_start() {
    return with_db([](db::Connection& c) {
      auto v = c.query_row("SELECT fers_start_date FROM user_settings WHERE user_id = 1", {},
                           [](const db::Row& r) { return r.get_text(0); });
      EXPECT_TRUE(v);
      return v ? *v : std::string();
    });
  }

  // The pension's net annual step of a fresh twin snapshot; none when unavailable.
  std::optional<int64_t> twin_net_annual() {
    json::Value s = ok("twin_recompute");
    const json::Value* pension = s.find("outputs")->find("components")->find("pension");
    if (!pension || !pension->find("available")->as_bool()) return std::nullopt;
    for (const auto& step : pension->find("calcTrace")->find("steps")->as_array())
      if (step.find("description")->as_string() == services::twin::kPensionNetAnnualStep)
        return step.find("resultCents")->as_integer();
    return std::nullopt;
  }

  // What the retirement page sends for these inputs: the stored dates, recorded pay and
  // the form's service counts.
  json::Value page_compute(const std::string& category, int64_t sick_hours, int64_t military_months,
                           const char* retirement = kRetirement, const std::string& system = "",
                           const char* birth = kBirth) {
    const std::string start = fers_start();
    const auto s = core::dates::parse_ymd_shape(start.substr(0, 10));
    const auto e = core::dates::parse_ymd_shape(retirement);
    int64_t months = (int64_t{e->year} - s->year) * 12 + (int64_t{e->month} - int64_t{s->month});
    if (e->day < s->day) --months;
    return ok("retirement_compute",
              fmt::format(R"({{"args":{{"input":{{"employee":{{"birthDate":"{}","hireDate":"{}","separationDate":"{}",)"
                          R"("category":"{}"}},"payHistory":[{{"from":"{}","to":"{}","annualBasicPay":10000000}}],)"
                          R"("serviceCredit":{{"creditableCivilianMonths":{},"unusedSickLeaveHours":{},)"
                          R"("depositedMilitaryMonths":{}}},"retirementType":"voluntary_immediate","asOfDate":"{}"}}{}}}}})",
                          birth, start, retirement, category, start, retirement, months, sick_hours,
                          military_months, retirement,
                          system.empty() ? std::string() : R"(,"systemOverride":")" + system + "\""));
  }

  json::Value fers_card() { return *ok("dashboard_assemble_briefing").find("federal")->find("fers"); }
};

TEST_F(FederalValues, TaxYearTspFiguresReadTheProfile) {
  // An older settings rate is only the fallback behind the profile's 10 %.
  sql("UPDATE user_settings SET tsp_contribution = 3 WHERE user_id = 1");
  const int64_t gs_cents = int64_t{*services::calculations::federal_pay::gs_annual_salary("GS-12", 5, "RUS")} * 100;
  struct Case {
    const char* name;
    double basic_pay;
    const char* salary_row;  // a salary-history row (start, annual dollars) or none
    int year;
    int64_t salary_cents;
  };
  const Case cases[] = {
      {"profile basic pay for the whole year", 100000, nullptr, 2026, 10'000'000},
      {"no basic pay: the GS profile's salary", 0, nullptr, 2026, gs_cents},
      // Jan 1 .. Jun 30 at the profile's pay, the rest under the row.
      {"a row from July covers the rest", 100000, "2026-07-01", 2026, (181 * 10'000'000LL + 184 * 12'000'000LL) / 365},
      {"before the FERS start date nothing", 100000, nullptr, 2005, 0},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM user_salary_history");
    wizard(c.basic_pay);
    if (c.salary_row)
      ok("tsp_profile_salary_insert",
         fmt::format(R"({{"input":{{"startDate":"{}","endDate":"current","annualSalaryCents":12000000,)"
                     R"("source":"user_entered"}}}})",
                     c.salary_row));
    json::Value t = ok("tax_tsp_contributions_for_year", fmt::format(R"({{"args":{{"year":{}}}}})", c.year));
    EXPECT_EQ(t.find("contributionRate")->as_double(), 0.1) << c.name;
    EXPECT_EQ(t.find("salaryCents")->as_integer(), c.salary_cents) << c.name;
    EXPECT_EQ(t.find("salaryAvailable")->as_bool(), c.salary_cents > 0) << c.name;
    EXPECT_EQ(t.find("totalCents")->as_integer(), (c.salary_cents + 5) / 10) << c.name;
  }
  json::Value tsp = *ok("dashboard_assemble_briefing").find("federal")->find("tsp");
  EXPECT_EQ(tsp.find("contributionPct")->as_double(), 0.1);
}

// A profile saved without a rate (an older wizard) reads the same rate on the tax page,
// in the twin and on the dashboard: its own rate, else the older settings column, else
// the one default of 5 %.
TEST_F(FederalValues, OneContributionRateForEveryFigure) {
  struct Case {
    const char* name;
    const char* emp_pct;  // the profile's saved key, or none
    const char* column;   // user_settings.tsp_contribution
    double pct;
  } cases[] = {
      {"no rate anywhere: the default", nullptr, "NULL", 5},
      {"the older column behind a profile without a rate", nullptr, "3", 3},
      {"the profile's own rate first", "8", "3", 8},
  };
  for (const auto& c : cases) {
    sql(fmt::format(R"(UPDATE user_tsp_profile SET user_specified_return_json = '{{"system":"FERS","currentYos":20,)"
                    R"("annualBasicPayDollars":100000,"salarySource":"manual","manualSalaryDollars":100000{}}}')",
                    c.emp_pct ? std::string(R"(,"empPct":)") + c.emp_pct : std::string()));
    sql(fmt::format("UPDATE user_settings SET tsp_contribution = {} WHERE user_id = 1", c.column));
    json::Value t = ok("tax_tsp_contributions_for_year", R"({"args":{"year":2026}})");
    EXPECT_DOUBLE_EQ(t.find("contributionRate")->as_double(), c.pct / 100) << c.name;
    // $100,000 a year at the rate.
    EXPECT_EQ(t.find("totalCents")->as_integer(), static_cast<int64_t>(c.pct * 100'000)) << c.name;
    json::Value tsp = *ok("dashboard_assemble_briefing").find("federal")->find("tsp");
    EXPECT_DOUBLE_EQ(tsp.find("contributionPct")->as_double(), c.pct / 100) << c.name;
    json::Value twin = ok("twin_recompute");
    EXPECT_DOUBLE_EQ(twin.find("inputs")->find("tsp")->find("profile")->find("empPct")->as_double(), c.pct) << c.name;
  }
}

// A rate changed in the year counts from the day it changed: the days before were paid
// at the old rate. $100,000 a year; 10 % until 30 June (181 of 365 days: $49,589.04 of
// pay, $4,958.90), 4 % from 1 July (184 days: $50,410.96, $2,016.44).
TEST_F(FederalValues, EachContributionRateCountsForItsOwnDays) {
  core::set_fixed_now(at(2026, 7, 1, 9));
  wizard(100000, kRetirement, 6);
  wizard(100000, kRetirement, 4);  // changed again the same day: one change, to 4 %
  struct Case {
    int year;
    int64_t total_cents;
  } cases[] = {
      {2025, 1'000'000},          // every day before the change at 10 %
      {2026, 495'890 + 201'644},  // each part at its own rate
      {2027, 400'000},
  };
  for (const auto& c : cases) {
    json::Value t = ok("tax_tsp_contributions_for_year", fmt::format(R"({{"args":{{"year":{}}}}})", c.year));
    EXPECT_EQ(t.find("totalCents")->as_integer(), c.total_cents) << c.year;
    EXPECT_EQ(t.find("salaryCents")->as_integer(), 10'000'000) << c.year;
    EXPECT_DOUBLE_EQ(t.find("contributionRate")->as_double(), 0.04) << c.year;
  }
  // Saved again unchanged, nothing moves.
  core::set_fixed_now(at(2026, 9, 1, 9));
  wizard(100000, kRetirement, 4);
  EXPECT_EQ(ok("tax_tsp_contributions_for_year", R"({"args":{"year":2026}})").find("totalCents")->as_integer(),
            495'890 + 201'644);
}

TEST_F(FederalValues, OnePensionAcrossTwinDashboardAndRetirementPage) {
  struct Case {
    const char* name;
    const char* members;  // the retirement page's form
    const char* category;
    int64_t sick_hours;
    int64_t credited_military_months;
  };
  const Case cases[] = {
      {"regular", R"(,"category":"regular")", "regular", 0, 0},
      {"sick leave and deposited military service",
       R"(,"category":"regular","sickLeaveHours":1040,"militaryMonths":48,"militaryDeposited":true)", "regular", 1040, 48},
      {"military service not deposited", R"(,"category":"regular","militaryMonths":48)", "regular", 0, 0},
      {"law enforcement", R"(,"category":"leo")", "leo", 0, 0},
      {"law enforcement with sick leave and military",
       R"(,"category":"leo","sickLeaveHours":1040,"militaryMonths":48,"militaryDeposited":true)", "leo", 1040, 48},
  };
  std::optional<int64_t> regular, regular_credited, leo;
  for (const auto& c : cases) {
    retirement_inputs(c.members);
    const auto twin = twin_net_annual();
    ASSERT_TRUE(twin) << c.name;
    json::Value page = page_compute(c.category, c.sick_hours, c.credited_military_months);
    EXPECT_EQ(page.find("netAnnualAnnuity")->as_integer(), *twin) << c.name;
    json::Value card = fers_card();
    EXPECT_EQ(card.find("annualProjectionCents")->as_integer(), *twin) << c.name;
    EXPECT_EQ(card.find("basis")->as_string(), "planned_retirement") << c.name;
    EXPECT_EQ(card.find("annuityStartIso")->as_string(), kRetirement) << c.name;

    if (std::string(c.name) == "regular") regular = twin;
    if (std::string(c.name) == "sick leave and deposited military service") regular_credited = twin;
    if (std::string(c.name) == "military service not deposited") {
      EXPECT_EQ(twin, regular);
    }
    if (std::string(c.name) == "law enforcement") {
      leo = twin;
      // 1.7 % of the High-3 for the first 20 years, 1 % after.
      const double high3 = static_cast<double>(page.find("high3")->as_integer());
      const double years = static_cast<double>(page.find("totalServiceMonths")->as_integer()) / 12.0;
      EXPECT_NEAR(static_cast<double>(page.find("grossAnnualAnnuity")->as_integer()),
                  high3 * (0.017 * 20 + 0.01 * (years - 20)), 100.0);
    }
    if (std::string(c.name) == "law enforcement with sick leave and military") {
      EXPECT_GT(*twin, *leo);
    }
  }
  EXPECT_GT(*regular_credited, *regular);
  EXPECT_GT(*leo, *regular);
}

// The card values the pension with the user's own system, as the retirement page does,
// and says when that system pays no immediate annuity at the planned date rather than
// falling back to a FERS estimate.
TEST_F(FederalValues, FersCardFollowsTheUsersRetirementSystem) {
  struct Case {
    const char* name;
    const char* system;
    const char* retirement;
    bool eligible;
    const char* birth = kBirth;
  };
  const Case cases[] = {
      {"CSRS at 62 with 24 years", "CSRS", kRetirement, true},
      // CSRS asks 55 with 30 years or 60 with 20; 59 with 21 years is neither.
      {"CSRS at 59 with 21 years", "CSRS", "2027-04-10", false},
      // 62 in December 2029: paid from January 2030, three years on too.
      {"CSRS at 59 with 21 years, born in December", "CSRS", "2027-04-10", false, "1967-12-10"},
      {"FERS at 59 with 21 years", "FERS", "2027-04-10", true},
  };
  for (const auto& c : cases) {
    wizard(100000, c.retirement, 10, c.birth);
    retirement_inputs(fmt::format(R"(,"category":"regular","systemOverride":"{}")", c.system));
    json::Value page = page_compute("regular", 0, 0, c.retirement, c.system, c.birth);
    ASSERT_EQ(page.find("system")->as_string(), c.system) << c.name;
    ASSERT_EQ(page.find("eligibility")->find("eligible")->as_bool(), c.eligible) << c.name;
    json::Value card = fers_card();
    auto text = [&](const char* key) -> std::optional<std::string> {
      const json::Value* v = card.find(key);
      if (!v || !v->is_string()) return std::nullopt;
      return v->as_string();
    };
    const json::Value* eligible = card.find("eligibleAtRetirement");
    const json::Value* cents = card.find("annualProjectionCents");
    EXPECT_EQ(text("system"), c.system) << c.name;
    EXPECT_EQ(text("basis"), "planned_retirement") << c.name;
    EXPECT_EQ(text("annuityStartIso"), c.retirement) << c.name;
    ASSERT_TRUE(cents && cents->is_integer()) << c.name;
    // Deferred to 62, from May 2030 (born in April), three years on, and not raised
    // before: in today's dollars it buys what its amount buys then, as the retirement page
    // shows it.
    const auto net = static_cast<double>(page.find("netAnnualAnnuity")->as_integer());
    EXPECT_EQ(cents->as_integer(), c.eligible ? std::llround(net) : std::llround(net / std::pow(1.03, 3))) << c.name;
    if (!c.eligible) EXPECT_EQ(text("ineligibleReason"), "The annuity is deferred: it is paid from age 62.");
    ASSERT_TRUE(eligible && eligible->is_bool()) << c.name;
    EXPECT_EQ(eligible->as_bool(), c.eligible) << c.name;
    EXPECT_EQ(text("status"), c.eligible ? "on-pace" : "attention") << c.name;
    EXPECT_EQ(text("ineligibleReason").has_value(), !c.eligible) << c.name;
  }
}

// The card's earliest retirement is the retirement page's: the user's own engine on the
// service entered, bought-back military time included. Hired in 2020 and born in 1968
// (MRA 56 and 8 months, December 2024): six deposited years make MRA+10 due at the MRA;
// without the deposit ten civilian years come only in 2030.
TEST_F(FederalValues, FersCardEarliestRetirementCountsBoughtBackMilitaryService) {
  sql("UPDATE user_settings SET fers_start_date = '2020-01-01' WHERE user_id = 1");
  struct Case {
    const char* name;
    const char* members;
    int64_t credited_military_months;
    const char* earliest;
  };
  const Case cases[] = {
      {"no military service", R"(,"category":"regular")", 0, "2030-01-01"},
      {"six years deposited", R"(,"category":"regular","militaryMonths":72,"militaryDeposited":true)", 72, "2024-12-10"},
      {"six years not deposited", R"(,"category":"regular","militaryMonths":72)", 0, "2030-01-01"},
  };
  for (const auto& c : cases) {
    retirement_inputs(c.members);
    json::Value page = page_compute("regular", 0, c.credited_military_months);
    ASSERT_EQ(page.find("earliestEligibleDate")->as_string(), c.earliest) << c.name;
    json::Value card = fers_card();
    const json::Value* earliest = card.find("earliestEligibleIso");
    ASSERT_TRUE(earliest && earliest->is_string()) << c.name;
    EXPECT_EQ(earliest->as_string(), c.earliest) << c.name;
  }
}

// Without a planned retirement age the twin cannot value the pension. The FERS estimate
// then stays only for a regular FERS employee; any other system's card names it and
// says what is missing instead of a FERS figure.
TEST_F(FederalValues, FersCardWithMissingInputsKeepsToTheUsersSystem) {
  struct Case {
    const char* name;
    const char* members;
    const char* system;  // the card's system, or none: the FERS estimate
  };
  const Case cases[] = {
      {"regular FERS", R"(,"category":"regular")", nullptr},
      {"CSRS", R"(,"category":"regular","systemOverride":"CSRS")", "CSRS"},
      {"Foreign Service", R"(,"foreignService":true)", "FSPS"},
      {"FERS law enforcement", R"(,"category":"leo")", "FERS"},
  };
  for (const auto& c : cases) {
    wizard(100000);
    retirement_inputs(c.members);
    sql("UPDATE user_settings SET planned_retirement_age = NULL WHERE user_id = 1");
    json::Value card = fers_card();
    const json::Value* system = card.find("system");
    const json::Value* cents = card.find("annualProjectionCents");
    const json::Value* missing = card.find("missingInputs");
    if (!c.system) {
      EXPECT_TRUE(!system || system->is_null()) << c.name;
      ASSERT_TRUE(cents && cents->is_integer()) << c.name;
      EXPECT_EQ(card.find("basis")->as_string(), "mra_estimate") << c.name;
      EXPECT_EQ(missing, nullptr) << c.name;
      continue;
    }
    ASSERT_TRUE(system && system->is_string()) << c.name;
    EXPECT_EQ(system->as_string().rfind(c.system, 0), 0u) << c.name << ": " << system->as_string();
    EXPECT_TRUE(!cents || cents->is_null()) << c.name;
    EXPECT_EQ(card.find("status")->as_string(), "data-missing") << c.name;
    ASSERT_TRUE(missing && missing->is_array()) << c.name;
    ASSERT_EQ(missing->as_array().size(), 1u) << c.name;
    EXPECT_EQ(missing->as_array()[0].as_string(), "user.plannedRetirementAge") << c.name;
  }
}

// The assistant has always read the category from the retirement page only; the sick
// leave and military columns stay its fallback.
TEST_F(FederalValues, AssistantAndCalendarReadTheRetirementPage) {
  sql("UPDATE user_settings SET sick_leave_hours = 8, military_service_years = 1, msb_completed = 0, "
      "fers_category = 'regular', retirement_system = 'CSRS' WHERE user_id = 1");
  struct Case {
    const char* name;
    const char* members;  // the retirement page's form, or none
    std::optional<double> sick;
    std::optional<double> military_years;
    std::optional<std::string> category;
    std::string system;
    const char* prompt_line;
  };
  const Case cases[] = {
      {"no form: columns, the profile's system", nullptr, 8.0, 1.0, std::nullopt, "FERS", "Unused sick leave: 8 hours"},
      {"form values first",
       R"(,"category":"leo","sickLeaveHours":1040,"militaryMonths":48,"militaryDeposited":true)", 1040.0, 4.0, "leo",
       "FERS", "Military service: 4 years"},
      // Service still to be bought back is what a deposit question is about.
      {"military not deposited is told as not bought back", R"(,"militaryMonths":48)", 8.0, 4.0, std::nullopt, "FERS",
       "Military service: 4 years \u2014 not bought back"},
      {"the override names the system", R"(,"systemOverride":"FERS_FRAE")", 8.0, 1.0, std::nullopt, "FERS_FRAE",
       "FERS-FRAE"},
      // No choice on the page: the system the page resolves, not the profile's "FERS".
      {"the Foreign Service box", R"(,"foreignService":true)", 8.0, 1.0, "regular", "FSPS",
       "FOREIGN SERVICE RETIREMENT SYSTEM: FSPS"},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM retirement_inputs");
    if (c.members) retirement_inputs(c.members);
    auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
    EXPECT_EQ(ctx.tsp_contribution, 10.0) << c.name;
    EXPECT_EQ(ctx.sick_leave_hours, c.sick) << c.name;
    EXPECT_EQ(ctx.military_service_years, c.military_years) << c.name;
    EXPECT_EQ(ctx.fers_category, c.category) << c.name;
    EXPECT_EQ(ctx.retirement_system, c.system) << c.name;
    const std::string prompt = ai::render_system_prompt(ctx, ai::AiMode::chat);
    EXPECT_NE(prompt.find(c.prompt_line), std::string::npos) << c.name << "\n" << prompt;

    auto explain = with_db([](db::Connection& conn) { return services::calendar::load_explain_settings(conn, 1); });
    ASSERT_TRUE(explain && *explain) << c.name;
    EXPECT_EQ((*explain)->retirement_system, c.system) << c.name;
  }
  // Hired in 1982, nothing chosen: CSRS.
  sql("DELETE FROM retirement_inputs");
  sql("UPDATE user_settings SET fers_start_date = '1982-03-01' WHERE user_id = 1");
  auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
  EXPECT_EQ(ctx.retirement_system, "CSRS");
  auto explain = with_db([](db::Connection& conn) { return services::calendar::load_explain_settings(conn, 1); });
  ASSERT_TRUE(explain && *explain);
  EXPECT_EQ((*explain)->retirement_system, "CSRS");
}

}  // namespace

namespace {

// The loan forgiveness, Social Security and health plan pages' entries reach the
// assistant's profile through their own commands; a visit that saved an empty loan
// record says nothing about loans.
TEST_F(FederalValues, AssistantReadsTheBenefitPages) {
  auto prompt = [&] {
    auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
    return ai::render_system_prompt(ctx, ai::AiMode::chat);
  };
  ok("pslf_info_save", R"({"args":{"info":{"slrpYears":[]}}})");
  EXPECT_EQ(prompt().find("STUDENT LOANS"), std::string::npos);

  ok("pslf_info_save", R"({"args":{"info":{"qualifyingPayments":84,"monthlyPayment":310,"loanBalance":52000,)"
                       R"("idrPlan":"IBR","slrpYears":[2025]}}})");
  ok("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":22800,"estimateAsOfDate":"2026-10-01"}}})");
  ok("settings_set_fehb_current_plan",
     R"({"args":{"plan":{"planCode":"10","enrollment":"self_and_family","enrollmentStart":"2015-01-01"}}})");
  std::string text = prompt();
  for (const char* line : {"STUDENT LOANS:", "  Balance: $52,000", "  IDR plan: IBR", "  Monthly IDR payment: $310",
                           "  PSLF tracked: YES", "  Qualifying payments to date: 84 / 120", "  SLRP years received: 2025",
                           "SS PIA estimate at age 62 (user-provided): $22,800/yr", "FEHB enrollment start: 2015-01-01"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  // The loan page and the assistant count the qualifying employment from the household's
  // hire date, the one every figure reads (stored here with a time of day), ahead of a
  // date typed on the loan page; without a hire date the typed one stands.
  struct Start {
    const char* stored_hire;  // nullptr: none
    const char* typed;
    const char* want;
  } starts[] = {{"2011-04-04T08:00:00", "2018-09-01", "2011-04-04"}, {nullptr, "2018-09-01", "2018-09-01"}};
  for (const auto& c : starts) {
    if (c.stored_hire) sql(std::string("UPDATE user_settings SET fers_start_date = '") + c.stored_hire + "' WHERE user_id = 1");
    else sql("UPDATE user_settings SET fers_start_date = NULL WHERE user_id = 1");
    ok("pslf_info_save", std::string(R"({"args":{"info":{"qualifyingPayments":84,"monthlyPayment":310,"loanBalance":52000,)") +
                             R"("employmentStart":")" + c.typed + R"("}}})");
    const json::Value page = ok("pslf_info_get");
    const json::Value* fers = page.find("fersStartDate");
    EXPECT_EQ(fers && fers->is_string() ? std::optional<std::string>(fers->as_string()) : std::nullopt,
              c.stored_hire ? std::optional<std::string>(c.want) : std::nullopt) << c.want;
    auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
    ASSERT_TRUE(ctx.pslf) << c.want;
    EXPECT_EQ(ctx.pslf->employment_start, c.want);
    EXPECT_EQ(ctx.fers_start_date, c.stored_hire ? std::optional<std::string>(c.want) : std::nullopt);
  }

  // A changed entry is what the next question reads.
  ok("pslf_info_save", R"({"args":{"info":{"qualifyingPayments":100,"monthlyPayment":310,"loanBalance":52000}}})");
  ok("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":24000}}})");
  text = prompt();
  EXPECT_NE(text.find("Qualifying payments to date: 100 / 120"), std::string::npos) << text;
  EXPECT_NE(text.find("$24,000/yr"), std::string::npos) << text;
}

// The entered benefit at 62 is the figure the supplement and the assistant read as it
// stands; the twin's benefit at 67 comes from it with the factors of the birth year, the
// figure the retirement page shows from 67 (the yearly 22,200 at 62 is 31,968 from 67
// for someone whose full retirement age is 66).
TEST_F(FederalValues, SocialSecurityFrom67FollowsTheBirthYear) {
  auto benefit_at_67 = [&] { return twin_social_security("Estimated monthly benefit at your claim age"); };
  struct Case {
    const char* birth;
    const char* monthly_at_67;
  } cases[] = {{kBirth, "$2,642.86"}, {"1954-05-01", "$2,664.00"}};
  for (const auto& c : cases) {
    sql(std::string("UPDATE user_settings SET birth_date = '") + c.birth + "' WHERE user_id = 1");
    ok("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":22200}}})");
    EXPECT_EQ(benefit_at_67(), c.monthly_at_67) << c.birth;
  }
  auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
  EXPECT_EQ(ctx.ss_pia_estimate_at_62, 22200.0);

  // A birth date corrected on "Your info" after the estimate was typed gives the figure
  // of the new birth year, without typing the estimate again.
  sql(std::string("UPDATE user_settings SET birth_date = '") + kBirth + "' WHERE user_id = 1");
  ok("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":22200}}})");
  ASSERT_EQ(benefit_at_67(), "$2,642.86");
  ok("tsp_profile_upsert",
     R"({"dto":{"currentBalanceDollars":250000,"allocationMode":"lfund","selectedLFund":"L2030","allocG":0,"allocF":0,)"
     R"("allocC":0,"allocS":0,"allocI":0,"rothPct":0,"priorYearFicaDollars":0,"forwardReturnAssumption":"historical_long_term",)"
     R"("system":"FERS","birthDate":"1954-05-01","retirementDate":"2030-04-10","currentYos":20,"annualBasicPayDollars":100000,)"
     R"("empPct":10,"salarySource":"manual","manualSalaryDollars":100000}})");
  EXPECT_EQ(benefit_at_67(), "$2,664.00");
}

// Household 4, CSRS Offset, born 1962-10-30 (full retirement age 67), retiring
// 2026-12-31: the statement gives $1,510 a month at 62 and $2,140 at 67. Entered, $2,140
// is the twin's benefit at 67 and stays so through a later save of "Your info"; without
// it the figure at 62 gives 1,510 / 0.7 = $2,157.14.
TEST_F(FederalValues, StatementFigureAtFullRetirementAgeIsTheTwinsBenefitAt67) {
  // The assistant hears both figures, the derived one named so: 18,120 / 0.7 = 25,885.71.
  constexpr const char* kAt62 = "SS PIA estimate at age 62 (user-provided): $18,120/yr";
  constexpr const char* kEntered = "SS benefit estimate at full retirement age (user-provided): $25,680/yr";
  constexpr const char* kDerived = "SS benefit estimate at full retirement age (derived from the estimate at 62): $25,886/yr";
  struct Case {
    const char* estimates;
    const char* monthly_at_67;
    std::vector<const char*> prompt_has;
    std::vector<const char*> prompt_lacks;
  } cases[] = {
      {R"({"piaAt62Dollars":18120,"piaAtFraDollars":25680})", "$2,140.00", {kAt62, kEntered}, {kDerived}},
      {R"({"piaAt62Dollars":18120})", "$2,157.14", {kAt62, kDerived}, {kEntered}},
      {R"({"piaAtFraDollars":25680})", "$2,140.00", {kEntered}, {kAt62, kDerived}},
  };
  for (const auto& c : cases) {
    wizard(100000, "2026-12-31", 10, "1962-10-30");
    ok("social_security_estimates_save", std::string(R"({"args":{"estimates":)") + c.estimates + "}}");
    EXPECT_EQ(twin_social_security("Monthly benefit at full retirement age"), c.monthly_at_67) << c.estimates;
    EXPECT_EQ(twin_social_security("Estimated monthly benefit at your claim age"), c.monthly_at_67) << c.estimates;
    wizard(100000, "2026-12-31", 7, "1962-10-30");
    EXPECT_EQ(twin_social_security("Estimated monthly benefit at your claim age"), c.monthly_at_67) << c.estimates;
    auto ctx = with_db([](db::Connection& conn) { return ai::analysis::user_context_from_db(conn, 1); });
    const std::string prompt = ai::render_system_prompt(ctx, ai::AiMode::chat);
    for (const char* line : c.prompt_has) EXPECT_NE(prompt.find(line), std::string::npos) << c.estimates << ": " << line;
    for (const char* line : c.prompt_lacks) EXPECT_EQ(prompt.find(line), std::string::npos) << c.estimates << ": " << line;
  }
}

}  // namespace
