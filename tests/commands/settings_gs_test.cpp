// GS profile, salary refresh, locality list, salary lookup and projection commands.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

// The reply when no row exists, when the row cannot be read, and after an empty profile has been
// saved.
constexpr const char* kEmptyProfile = R"({"gsGrade":null,"gsStep":null,"localityPay":null,"gsStepAnchorDate":null})";

// Pins the time zone to UTC and the clock to noon on 1 March 2026, because default anchor dates
// and salary years are taken from today. The recompute hook is replaced by a recorder, so tests
// can tell which saves set off a recompute.
class SettingsGs : public ::testing::Test {
 protected:
  // TZ is set in the initializer, and tzset must follow it so that the C library picks up the new
  // value.
  SettingsGs() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12)));
    shell::Environment env;
    env.services.twin_recompute = [this](int64_t, std::string_view reason) { recompute_reasons.emplace_back(reason); };
    p.h.use(std::move(env));
  }
  // The fixed time is global, so leaving it set would carry over into later tests.
  ~SettingsGs() override { core::set_fixed_now(std::nullopt); }

  // A successful save answers the text null; a refused one gives ERR and the message.
  std::string save(const std::string& profile) {
    auto r = p.call("settings_set_gs_profile", R"({"args":{"profile":)" + profile + "}}");
    return r.ok ? r.text() : "ERR " + r.error();
  }
  std::string profile() { return p.call("settings_get_gs_profile").text(); }

  struct Salary {
    std::optional<double> dollars;
    std::optional<int64_t> cents;
    std::string updated_at;
  };
  // Reads the table directly, since the profile reply does not contain the salary.
  Salary salary() {
    return p.with_conn([&](db::Connection& c) {
      auto row = c.query_row("SELECT annual_salary, annual_salary_cents, updated_at FROM user_settings WHERE user_id = ?1",
                             {p.user_id}, [](const db::Row& r) -> db::SqlResult<Salary> {
                               return Salary{*r.get_opt_f64(0), *r.get_opt_i64(1), *r.get_text(2)};
                             });
      EXPECT_TRUE(row);
      return row ? *row : Salary{};
    });
  }

  tobrink::testing::EnvScope tz_;
  PayHarness p;
  std::vector<std::string> recompute_reasons;
};

}  // namespace

TEST_F(SettingsGs, GetterReadsWhatIsStored) {
  EXPECT_EQ(profile(), kEmptyProfile);
  p.exec("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay, gs_step_anchor_date) "
         "VALUES (?1, 'GS-12', 'three', 'DCB', '2024-05-01')",
         {p.user_id});
  EXPECT_EQ(profile(), kEmptyProfile) << "text in gs_step spoils the whole read";
  // A negative step is still an integer, so it costs only its own field, while the text before it
  // blanked the whole profile.
  p.exec("UPDATE user_settings SET gs_step = -1 WHERE user_id = ?1", {p.user_id});
  EXPECT_EQ(profile(), R"({"gsGrade":"GS-12","gsStep":null,"localityPay":"DCB","gsStepAnchorDate":"2024-05-01"})");
}

TEST_F(SettingsGs, SaveRoundTripReplacesAllFourColumns) {
  EXPECT_EQ(save(R"({"gsGrade":"GS-09","gsStep":3,"localityPay":"XYZ","gsStepAnchorDate":"2025-02-28"})"), "null");
  EXPECT_EQ(profile(), R"({"gsGrade":"GS-09","gsStep":3,"localityPay":"XYZ","gsStepAnchorDate":"2025-02-28"})");
  // Grade and locality are left out and become null: a save replaces the profile and does not
  // merge into it.
  EXPECT_EQ(save(R"({"gsStep":4})"), "null") << "a step without a grade is saved";
  // A new step without its date counts from the day it is saved.
  EXPECT_EQ(profile(), R"({"gsGrade":null,"gsStep":4,"localityPay":null,"gsStepAnchorDate":"2026-03-01"})");
  // The array form lists grade, step, locality and anchor date in that order.
  EXPECT_EQ(save(R"(["GS-5",null,"RUS",null])"), "null") << "the array form";
  EXPECT_EQ(profile(), R"({"gsGrade":"GS-5","gsStep":null,"localityPay":"RUS","gsStepAnchorDate":null})");
  EXPECT_EQ(save("{}"), "null");
  EXPECT_EQ(profile(), kEmptyProfile);
  // Four saves succeeded above, and each asked for one recompute with the command's name as the
  // reason.
  EXPECT_EQ(recompute_reasons, std::vector<std::string>(4, "settings_set_gs_profile"));
}

// The step entered is the step today: without a step date the next increase counts from
// the day the step was saved; saving the same grade and step later keeps that day, a
// new step starts a new wait, and a date given stands.
TEST_F(SettingsGs, AStepWithoutItsDateCountsFromTheDayItWasSaved) {
  const std::string kc3 = R"({"gsGrade":"GS-9","gsStep":3,"localityPay":"KC","gsStepAnchorDate":null})";
  const auto on = [](unsigned m, unsigned d) {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / m / d) + std::chrono::hours(12)));
  };
  // The rows build on each other, since each save is compared with what the previous one stored.
  // Step 3 saved on 1 March keeps that day when saved again in June, and step 4 starts on 1
  // September. In the fifth row the date sent equals the stored one while the step differs, so the
  // date is taken as left over and replaced by 20 December.
  struct Step {
    unsigned month, day;
    std::string sent;
    const char* anchor;
  } steps[] = {
      {3, 1, kc3, "2026-03-01"},
      {6, 1, kc3, "2026-03-01"},  // saved again unchanged
      {9, 1, R"({"gsGrade":"GS-9","gsStep":4,"localityPay":"KC","gsStepAnchorDate":null})", "2026-09-01"},
      {10, 1, R"({"gsGrade":"GS-9","gsStep":4,"localityPay":"KC","gsStepAnchorDate":"2025-11-02"})", "2025-11-02"},
      // Step 5 sent back with step 4's own date, as the form shows it: step 5 begins today.
      {12, 20, R"({"gsGrade":"GS-9","gsStep":5,"localityPay":"KC","gsStepAnchorDate":"2025-11-02"})", "2026-12-20"},
      {12, 21, R"({"gsGrade":"GS-9","gsStep":5,"localityPay":"KC","gsStepAnchorDate":"2026-12-20"})", "2026-12-20"},
  };
  for (const auto& s : steps) {
    on(s.month, s.day);
    EXPECT_EQ(save(s.sent), "null");
    EXPECT_EQ(json::parse(profile())->find("gsStepAnchorDate")->as_string(), s.anchor) << s.sent;
  }
}

TEST_F(SettingsGs, ValidationRefusesAndWritesNothing) {
  // Stores a valid profile to compare against later. That save triggers a recompute of its own, so
  // the recorded reasons are cleared before the refused ones.
  ASSERT_EQ(save(R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})"), "null");
  recompute_reasons.clear();
  // With a bad grade and a bad step together the grade is reported. The anchor date must exist in
  // the calendar, so 2025-02-30 is refused although its shape is right.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"gsGrade":"GS-16"})", "invalid_input:gs_grade 'GS-16' is not a valid grade (expected GS-1..GS-15)"},
      {R"({"gsGrade":"gs-12"})", "invalid_input:gs_grade 'gs-12' is not a valid grade (expected GS-1..GS-15)"},
      {R"({"gsGrade":""})", "invalid_input:gs_grade '' is not a valid grade (expected GS-1..GS-15)"},
      {R"({"gsGrade":"GS-16","gsStep":11})", "invalid_input:gs_grade 'GS-16' is not a valid grade (expected GS-1..GS-15)"},
      {R"({"gsStep":11})", "invalid_input:gs_step must be 1..=10; got 11"},
      {R"({"gsStep":0})", "invalid_input:gs_step must be 1..=10; got 0"},
      {R"({"gsStepAnchorDate":"2025-02-30"})", "invalid_input:gs_step_anchor_date '2025-02-30' is not YYYY-MM-DD"},
      {R"({"gsStepAnchorDate":"2025/02/01"})", "invalid_input:gs_step_anchor_date '2025/02/01' is not YYYY-MM-DD"},
      {R"({"gsStepAnchorDate":""})", "invalid_input:gs_step_anchor_date '' is not YYYY-MM-DD"},
  };
  for (const auto& [body, reply] : cases) EXPECT_EQ(save(body), std::string("ERR ") + reply) << body;
  // Even the anchor date from the first save is unchanged.
  EXPECT_EQ(profile(), R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS","gsStepAnchorDate":"2026-03-01"})");
  EXPECT_TRUE(recompute_reasons.empty());
}

TEST_F(SettingsGs, StepsThatFailDecoding) {
  // These fail while the arguments are decoded, unlike 0 and 11, which decode and are then refused
  // by range. 1e1 equals 10 but is not written as an integer, and 4294967296 is one more than an
  // unsigned 32-bit value can hold.
  for (const char* step : {"2.5", "-1", "1e1", "\"3\"", "4294967296"}) {
    auto r = p.call("settings_set_gs_profile", std::string(R"({"args":{"profile":{"gsStep":)") + step + "}}}");
    EXPECT_FALSE(r.ok) << step;
    EXPECT_EQ(r.error().rfind("invalid args `args` for command `settings_set_gs_profile`", 0), 0u) << r.error();
  }
}

TEST_F(SettingsGs, SalaryRefreshFollowsTheTspProfile) {
  // tsp_json has three states: no value means no row, a null pointer means a row with NULL in the
  // column, and text is stored as it stands.
  struct Case {
    const char* label;
    std::optional<const char*> tsp_json;  // none: no user_tsp_profile row
    const char* profile;
    bool refreshed;
  } cases[] = {
      {"no TSP profile", std::nullopt, R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", true},
      {"NULL json", nullptr, R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", true},
      {"gs_derived", R"({"salarySource":"gs_derived"})", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", true},
      {"manual", R"({"salarySource":"manual","annualBasicPayDollars":5})", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", false},
      {"explicit pay null", R"({"annualBasicPayDollars":null})", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", false},
      {"empty object", "{}", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", true},
      {"source not text", R"({"salarySource":7})", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", true},
      {"not JSON", "{oops", R"({"gsGrade":"GS-12","gsStep":1,"localityPay":"RUS"})", false},
      {"no locality", std::nullopt, R"({"gsGrade":"GS-12","gsStep":1})", false},
  };
  // The refresh is held back by a manual source, by an annualBasicPayDollars key without a source
  // even if its value is null, by text that does not parse, and by a missing locality. A source
  // that is not text does not hold it back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    p.exec("DELETE FROM user_tsp_profile");
    p.exec("DELETE FROM user_settings");
    // The salary of 1 dollar and the old timestamp are markers: whichever of them is still there
    // after the save was not written.
    p.exec("INSERT INTO user_settings (user_id, annual_salary, annual_salary_cents, updated_at) "
           "VALUES (?1, 1.0, 100, '2000-01-01 00:00:00')",
           {p.user_id});
    if (c.tsp_json)
      p.exec("INSERT INTO user_tsp_profile (user_id, user_specified_return_json) VALUES (?1, ?2)",
             {p.user_id, *c.tsp_json ? db::Param(*c.tsp_json) : db::Param(nullptr)});
    ASSERT_EQ(save(c.profile), "null");
    const Salary s = salary();
    if (c.refreshed) {
      // Dollars and cents are two columns for one salary and must be refreshed together: 89508
      // dollars are 8950800 cents.
      EXPECT_EQ(s.dollars, 89508.0);
      EXPECT_EQ(s.cents, 8950800);
      EXPECT_NE(s.updated_at, "2000-01-01 00:00:00");
    } else {
      EXPECT_EQ(s.dollars, 1.0);
      EXPECT_EQ(s.cents, 100);
      // The save itself succeeded, so this also shows that storing a profile without a salary
      // refresh leaves updated_at alone.
      EXPECT_EQ(s.updated_at, "2000-01-01 00:00:00");
    }
  }
}

TEST_F(SettingsGs, FailedUpsertIsLogged) {
  // No settings row exists yet, so the save has to insert one and runs into the trigger.
  p.exec("CREATE TRIGGER refuse BEFORE INSERT ON user_settings BEGIN SELECT RAISE(ABORT, 'nope'); END");
  log::CaptureSink logs;
  EXPECT_EQ(save(R"({"gsGrade":"GS-12"})"), "ERR internal_error");
  EXPECT_EQ(logs.find("settings command failed", "tobrink_lib::commands::settings").size(), 1u);
  // A recompute may be asked for only after the profile has been stored.
  EXPECT_TRUE(recompute_reasons.empty());
}

TEST_F(SettingsGs, LocalityList) {
  auto r = p.call("settings_list_localities");
  ASSERT_TRUE(r.ok);
  const auto& list = r.value.as_array();
  ASSERT_EQ(list.size(), 58u);
  EXPECT_EQ(list.front().find("code")->as_string(), "AK");
  EXPECT_EQ(list.back().find("code")->as_string(), "VB");
  std::string previous;
  for (const auto& e : list) {
    // The strict comparison proves both the sort order and that no code occurs twice. Starting
    // from an empty string also rules out an empty first code.
    EXPECT_GT(e.find("code")->as_string(), previous);
    previous = e.find("code")->as_string();
    EXPECT_FALSE(e.find("label")->as_string().empty()) << previous;
  }
  // An absent code gives a question mark, so the comparison fails with a readable value.
  auto label_of = [&](const char* code) {
    for (const auto& e : list)
      if (e.find("code")->as_string() == code) return e.find("label")->as_string();
    return std::string("?");
  };
  EXPECT_EQ(label_of("AK"), "State of Alaska");
  EXPECT_EQ(label_of("DCB"), "Washington-Baltimore-Arlington, DC-MD-VA-WV-PA");
  EXPECT_EQ(label_of("HI"), "State of Hawaii");
  EXPECT_EQ(label_of("RUS"), "Rest of U.S.");
}

TEST_F(SettingsGs, SalaryLookup) {
  // Years up to 2026 give the table's salary unchanged. The later replies fit growth of 2.2
  // percent a year, rounded only at the end: 89508 becomes 91477.18 and then 93489.67, hence 91477
  // and 93490. An unknown grade or step gives 0 and not an error, and a far year stops at the
  // largest unsigned 32-bit value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"grade":"GS-12","step":1,"locality":"RUS","year":2026})", "89508"},
      {R"({"grade":"GS-12","step":1,"locality":"RUS","year":1999})", "89508"},
      {R"({"grade":"GS-12","step":1,"locality":"RUS"})", "89508"},  // the clock says 2026
      {R"({"grade":"GS-12","step":1,"locality":"RUS","year":2027})", "91477"},
      {R"({"grade":"GS-12","step":1,"locality":"RUS","year":2028})", "93490"},
      {R"(["GS-12",1,"RUS",null])", "89508"},
      {R"({"grade":"GS-12","step":11,"locality":"RUS","year":2027})", "0"},
      {R"({"grade":"GS-16","step":1,"locality":"RUS"})", "0"},
      {R"({"grade":"GS-12","step":1,"locality":"RUS","year":2147483647})", "4294967295"},
  };
  for (const auto& [args, reply] : cases) {
    auto r = p.call("settings_gs_salary_lookup", std::string(R"({"args":)") + args + "}");
    EXPECT_TRUE(r.ok) << args << r.error();
    EXPECT_EQ(r.text(), reply) << args;
  }
  // Moves the clock to 2027 to show that a missing year follows today's date.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2027) / 6 / 1)));
  EXPECT_EQ(p.call("settings_gs_salary_lookup", R"({"args":{"grade":"GS-12","step":1,"locality":"RUS"}})").text(),
            "91477");
}

TEST_F(SettingsGs, ProjectionReplies) {
  auto project = [&](const char* as_of, const char* target) {
    auto r = p.call("gs_project_salary_schedule",
                    std::string(R"({"args":{"asOfDate":")") + as_of + R"(","targetDate":")" + target + R"("}})");
    return r.ok ? r.text() : "ERR " + r.error();
  };
  EXPECT_EQ(project("2026-01-01", "2028-01-01"), "null") << "no profile";
  // No profile is stored at this point, so the error shows that dates are checked before the
  // profile is looked up.
  EXPECT_EQ(project("2025-13-01", "2028-01-01"), "ERR invalid_input:bad date '2025-13-01'");
  ASSERT_EQ(save(R"({"gsGrade":"GS-12","gsStep":10,"localityPay":"RUS","gsStepAnchorDate":"2020-01-01"})"), "null");
  EXPECT_EQ(project("2025-13-01", "2028-01-01"), "ERR invalid_input:bad date '2025-13-01'");
  // A target before the start is an empty range and not an error.
  EXPECT_EQ(project("2026-01-01", "2025-01-01"), "[]");
  auto r = p.call("gs_project_salary_schedule", R"({"args":{"asOfDate":"2026-01-01","targetDate":"2028-06-30"}})");
  ASSERT_TRUE(r.ok) << r.error();
  // One salary for each of the years 2026, 2027 and 2028, the last counted although the target
  // falls in June. The remainder check below shows that they are whole dollars.
  ASSERT_EQ(r.value.size(), 3u);
  for (const auto& cents : r.value.as_array()) EXPECT_EQ(static_cast<int64_t>(cents.as_integer()) % 100, 0);
  // The dated form: step 10 is the top, so one rate a year, each from its first day.
  auto dated = p.call("gs_project_salary_periods", R"({"args":{"asOfDate":"2026-03-15","targetDate":"2027-06-30"}})");
  ASSERT_TRUE(dated.ok) << dated.error();
  // The first period starts on the as-of date and not on 1 January. The amounts are taken from the
  // undated reply, so the two commands must agree year by year.
  EXPECT_EQ(dated.text(), R"([{"from":"2026-03-15","annualSalaryCents":)" + std::to_string(static_cast<int64_t>(r.value.as_array()[0].as_integer())) +
                              R"(},{"from":"2027-01-01","annualSalaryCents":)" +
                              std::to_string(static_cast<int64_t>(r.value.as_array()[1].as_integer())) + "}]");

  // Comes last because the table stays missing for the rest of the test. The profile is still
  // stored, so the projection gets as far as reading the promotions and fails there.
  p.exec("DROP TABLE user_planned_promotions");
  log::CaptureSink logs;
  EXPECT_EQ(project("2026-01-01", "2028-01-01"), "ERR internal_error");
  EXPECT_EQ(logs.find("gs_project_salary_schedule failed", "tobrink_lib::commands::settings").size(), 1u);
}
