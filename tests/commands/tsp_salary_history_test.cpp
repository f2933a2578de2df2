/*
 * Runs the salary-history commands by name with JSON payloads and compares their answers as text,
 * so key order, number format and error wording are all part of what is checked. Rows are set up
 * through the insert command, or through direct SQL when a state is needed that the helper cannot
 * produce. They are then read back with the list command to prove what a call stored or left
 * alone. The projection tests also depend on the pinned clock, and the failure tests on a log sink
 * opened just before the failing call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

// Local time is UTC and today is 2026-03-01 for every test here.
class SalaryHistory : public ::testing::Test {
 protected:
  // The environment scope is a member, so TZ is already set when the body runs; tzset then makes
  // the C library read it.
  SalaryHistory() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12)));
  }
  // The body runs before the members are destroyed. Without the reset, later tests in the same
  // process would still see the pinned day.
  ~SalaryHistory() override {
    core::set_fixed_now(std::nullopt);
  }

  // Folds success and failure into one string, so a test can compare either with a single literal.
  // A command that returns nothing reads as "null".
  std::string answer(const std::string& command, const std::string& payload = "{}") {
    auto r = p.call(command, payload);
    return r.ok ? r.text() : "error: " + r.error();
  }

  // The JSON is joined without escaping, so the arguments must not hold quotes or backslashes. A
  // failure is recorded with EXPECT, because ASSERT cannot be used in a function that returns a
  // value; the caller then gets 0 as the id.
  int64_t insert(const std::string& start, const std::string& end, int64_t cents, const std::string& source = "user_entered") {
    auto r = p.call("tsp_profile_salary_insert", R"({"input":{"startDate":")" + start + R"(","endDate":")" + end +
                                                     R"(","annualSalaryCents":)" + std::to_string(cents) +
                                                     R"(,"source":")" + source + R"("}})");
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? static_cast<int64_t>(r.value.as_integer()) : 0;
  }

  // Keeps the order in which the command lists the rows, so comparing the result checks sorting as
  // well as content. A row reads like "2024-01-07..current=9000000".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto r = p.call("tsp_profile_salary_list");
    EXPECT_TRUE(r.ok) << r.error();
    for (const auto& e : r.value.as_array())
      out.push_back(e.find("startDate")->as_string() + ".." + e.find("endDate")->as_string() + "=" +
                    json::format_integer(e.find("annualSalaryCents")->as_integer()));
    return out;
  }

  // Declared before the harness, so it is built first and destroyed last: the harness lives wholly
  // inside the TZ setting.
  tobrink::testing::EnvScope tz_;
  PayHarness p;
};

}  // namespace

TEST_F(SalaryHistory, InsertListUpdateDelete) {
  // The later period goes in first, so finding the 2020 row at index 0 below shows that the list
  // follows the start date and not the order of insertion.
  const int64_t open = insert("2024-01-07", "current", 9'000'000);
  const int64_t closed = insert("2020-01-01", "2023-12-31", 8'000'000, "sf50_imported");
  // The insert helper has no notes argument and sends its source as given, so the note and the
  // upper-case source are written straight into the table.
  p.exec("UPDATE user_salary_history SET notes = 'n', source = 'SF50_IMPORTED' WHERE id = ?1", {closed});

  auto list = p.call("tsp_profile_salary_list");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 2u);
  const json::Value& first = list.value.as_array()[0];
  EXPECT_EQ(first.find("id")->as_integer(), closed);
  EXPECT_EQ(first.find("source")->as_string(), "user_entered");  // another case counts as user_entered
  EXPECT_EQ(first.find("notes")->as_string(), "n");
  // The creation time is read back and spliced into the expected text, which leaves the other
  // fields and their order to be compared exactly.
  const std::string created = list.value.as_array()[1].find("createdAt")->as_string();
  EXPECT_EQ(json::dump(list.value.as_array()[1]),
            R"({"id":)" + std::to_string(open) +
                R"(,"startDate":"2024-01-07","endDate":"current","annualSalaryCents":9000000,"source":"user_entered","notes":null,"createdAt":")" +
                created + R"("})");

  EXPECT_EQ(answer("tsp_profile_salary_update",
                   R"({"id":)" + std::to_string(closed) +
                       R"(,"input":{"startDate":"2019-06-01","endDate":"2023-12-31","annualSalaryCents":7000000,"source":"les_estimated","notes":"x"}})"),
            "null");
  // No row has id 999. The update still answers null, and the row list that follows shows that it
  // did not create one.
  EXPECT_EQ(answer("tsp_profile_salary_update",
                   R"({"id":999,"input":{"startDate":"2019-06-01","endDate":"current","annualSalaryCents":1,"source":"migrated"}})"),
            "null");
  EXPECT_EQ(rows(), (std::vector<std::string>{"2019-06-01..2023-12-31=7000000", "2024-01-07..current=9000000"}));

  EXPECT_EQ(answer("tsp_profile_salary_delete", R"({"id":)" + std::to_string(closed) + "}"), "true");
  // The answer tells whether a row was removed, so repeating a delete gives false and not an
  // error.
  EXPECT_EQ(answer("tsp_profile_salary_delete", R"({"id":)" + std::to_string(closed) + "}"), "false");
  EXPECT_EQ(rows(), (std::vector<std::string>{"2024-01-07..current=9000000"}));
}

TEST_F(SalaryHistory, RowChecks) {
  struct Case {
    const char* input;
    const char* want;
  };
  // Shape is checked apart from the calendar: 2025-1-5 lacks padding, while 2025-13-45 has the
  // right shape but names no day. The unpadded end date also sorts after 2025-01-05 as text, so an
  // order check alone would accept it. The last two cases fail while the arguments are decoded,
  // hence the different wording.
  const Case cases[] = {
      {R"({"startDate":"2025-1-5","endDate":"current","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:2025-1-5 is not YYYY-MM-DD"},
      {R"({"startDate":"2025-01-05","endDate":"curent","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:curent is not YYYY-MM-DD"},
      {R"({"startDate":"2025-01-05","endDate":"2025-1-5","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:2025-1-5 is not YYYY-MM-DD"},
      {R"({"startDate":"2025-01-05","endDate":"2025-13-45","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:2025-13-45 is not a calendar date"},
      {R"({"startDate":"2026-02-30","endDate":"current","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:2026-02-30 is not a calendar date"},
      {R"({"startDate":"2025-01-05","endDate":"current","annualSalaryCents":-1,"source":"migrated"})",
       "error: invalid_input:annual_salary_cents must be non-negative"},
      {R"({"startDate":"2025-01-05","endDate":"2025-01-04","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid_input:endDate must not be before startDate"},
      {R"({"startDate":"2025-01-05","endDate":"current","annualSalaryCents":1,"source":"payroll"})",
       "error: invalid args `input` for command `tsp_profile_salary_insert`: unknown variant `payroll`, expected one "
       "of `user_entered`, `sf50_imported`, `les_estimated`, `migrated`"},
      {R"({"endDate":"current","annualSalaryCents":1,"source":"migrated"})",
       "error: invalid args `input` for command `tsp_profile_salary_insert`: missing field `startDate`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer("tsp_profile_salary_insert", std::string(R"({"input":)") + c.input + "}"), c.want) << c.input;
  // A one-day period and a second open row are stored as given.
  insert("2025-01-05", "2025-01-05", 1);
  insert("2025-01-06", "current", 2);
  insert("2025-02-01", "current", 3);
  // Three rows also means that none of the refused inputs above was stored.
  EXPECT_EQ(rows().size(), 3u);

  const int64_t id = insert("2020-01-01", "2020-12-31", 5);
  // An update applies the same order rule as an insert; here the end falls one day before the
  // start.
  EXPECT_EQ(answer("tsp_profile_salary_update",
                   R"({"id":)" + std::to_string(id) +
                       R"(,"input":{"startDate":"2020-01-01","endDate":"2019-12-31","annualSalaryCents":5,"source":"migrated"}})"),
            "error: invalid_input:endDate must not be before startDate");
}

TEST_F(SalaryHistory, UpsertCurrentClosesTheOpenRow) {
  const int64_t open = insert("2024-01-07", "current", 9'000'000);
  auto r = p.call("tsp_profile_salary_upsert_current", R"({"input":{"startDate":"2026-03-01","annualSalaryCents":9500000}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("closedId")->as_integer(), open);
  const int64_t newer = static_cast<int64_t>(r.value.find("newId")->as_integer());
  // The open row is closed on the day before the new start. One day before 2026-03-01 is
  // 2026-02-28, as 2026 is not a leap year.
  EXPECT_EQ(rows(), (std::vector<std::string>{"2024-01-07..2026-02-28=9000000", "2026-03-01..current=9500000"}));

  // Starting on or before the open row's start would leave the closed row ending before it starts.
  for (const char* start : {"2026-03-01", "2025-12-31"}) {
    // An equal date is refused too: a new start of 2026-03-01 would close the current row on
    // 2026-02-28, before its own start.
    EXPECT_EQ(answer("tsp_profile_salary_upsert_current",
                     std::string(R"({"input":{"startDate":")") + start + R"(","annualSalaryCents":1}})"),
              std::string("error: invalid_input:startDate ") + start +
                  " must be after the start date 2026-03-01 of the current row");
  }
  EXPECT_EQ(answer("tsp_profile_salary_upsert_current", R"({"input":{"startDate":"2026-02-30","annualSalaryCents":1}})"),
            "error: invalid_input:2026-02-30 is not a calendar date");
  EXPECT_EQ(answer("tsp_profile_salary_upsert_current", R"({"input":{"startDate":"2026-04-01","annualSalaryCents":-5}})"),
            "error: invalid_input:annual_salary_cents must be non-negative");
  EXPECT_EQ(rows(), (std::vector<std::string>{"2024-01-07..2026-02-28=9000000", "2026-03-01..current=9500000"}));

  // A failing insert rolls the close back.
  p.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON user_salary_history BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The trigger lets the closing UPDATE through and aborts only the INSERT. RAISE(ABORT) undoes
  // just its own statement, so the command must roll back the earlier update itself.
  log::CaptureSink sink;
  EXPECT_EQ(answer("tsp_profile_salary_upsert_current", R"({"input":{"startDate":"2026-06-01","annualSalaryCents":1}})"),
            "error: internal_error");
  EXPECT_EQ(sink.find("tsp_profile_salary_upsert_current: db error").size(), 1u);
  // Had the close survived, the second row would end on 2026-05-31, the day before the requested
  // start.
  EXPECT_EQ(rows(), (std::vector<std::string>{"2024-01-07..2026-02-28=9000000", "2026-03-01..current=9500000"}));
  p.exec("DROP TRIGGER refuse_insert");

  // With the open row gone there is nothing to close, so the next upsert must report a null
  // closedId and still insert.
  p.exec("DELETE FROM user_salary_history WHERE id = ?1", {newer});
  EXPECT_TRUE(answer("tsp_profile_salary_upsert_current",
                     R"({"input":{"startDate":"2026-05-01","annualSalaryCents":1,"source":"les_estimated","notes":"est"}})")
                  .starts_with(R"({"closedId":null,"newId":)"));
  auto list = p.call("tsp_profile_salary_list");
  // Index 1 is the new row, because the closed 2024 row sorts before it.
  EXPECT_EQ(list.value.as_array()[1].find("source")->as_string(), "les_estimated");
  EXPECT_EQ(list.value.as_array()[1].find("notes")->as_string(), "est");
}

TEST_F(SalaryHistory, SalaryForDateAndPriorYearEstimate) {
  insert("2020-01-01", "2021-12-31", 100);
  // Overlaps the first row from June to December 2021 on purpose, to show which row answers when
  // two cover a date.
  insert("2021-06-01", "current", 200);
  insert("0000-01-01", "0000-12-31", 7);
  struct Case {
    const char* date;
    const char* want;
  };
  // On 2021-06-01 both rows apply and the later start wins, giving 200. The text 2021-13-01 sorts
  // after 2021-12-31, so only the open row covers it.
  const Case cases[] = {
      {"2020-01-01", "100"}, {"2021-05-31", "100"}, {"2021-06-01", "200"}, {"2030-01-01", "200"},
      {"2019-12-31", "null"}, {"2021-13-01", "200"},  // shape only: compared as text
      {"2021-1-01", "error: invalid_input:2021-1-01 is not YYYY-MM-DD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer("tsp_profile_salary_for_date", std::string(R"({"isoDate":")") + c.date + "\"}"), c.want) << c.date;

  // The lookup date is 1 January of the year before: 2021 asks for 2020-01-01 and finds 100, and
  // 2026 asks for 2025-01-01 and finds 200.
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":2021})"), "100");
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":2026})"), "200");
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":1})"), "7");  // 0000-01-01
  // Year -1 is padded to four characters with its sign, so the text has the right length but fails
  // on the minus sign.
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":0})"),
            "error: invalid_input:-001-01-01 is not YYYY-MM-DD");
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":10001})"),
            "error: invalid_input:10000-01-01 is not YYYY-MM-DD");
  // Subtracting one from the smallest 32-bit value wraps round to 2147483647, whose ten digits
  // then fail the shape check.
  EXPECT_EQ(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":-2147483648})"),
            "error: invalid_input:2147483647-01-01 is not YYYY-MM-DD");
  EXPECT_TRUE(answer("tsp_profile_estimate_prior_year_fica", R"({"referenceYear":"2026"})")
                  .starts_with("error: invalid args `referenceYear` for command `tsp_profile_estimate_prior_year_fica`"));
}

TEST_F(SalaryHistory, Gaps) {
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"), "[]");
  insert("2020-01-01", "2021-12-31", 1);
  insert("2022-01-01", "current", 1);
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"), "[]");
  // Ending one day earlier leaves only 2021-12-31 uncovered, so a single missing day is enough for
  // a gap.
  p.exec("UPDATE user_salary_history SET end_date = '2021-12-30' WHERE start_date = '2020-01-01'");
  // The gap is given by its neighbours, the last covered day and the next start, and not by the
  // first and last missing days.
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"), R"([{"from":"2021-12-30","to":"2022-01-01"}])");
  // Only neighbours are compared; a pair after an open row is skipped.
  insert("2015-01-01", "current", 1);
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"), R"([{"from":"2021-12-30","to":"2022-01-01"}])");
  insert("2010-01-01", "2012-06-30", 1);
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"),
            R"([{"from":"2012-06-30","to":"2015-01-01"},{"from":"2021-12-30","to":"2022-01-01"}])");
  // Falls inside the first gap and splits it in two, since each row is now compared with a nearer
  // neighbour.
  insert("2013-01-01", "2014-01-01", 1);
  EXPECT_EQ(answer("tsp_profile_salary_detect_gaps"),
            R"([{"from":"2012-06-30","to":"2013-01-01"},{"from":"2014-01-01","to":"2015-01-01"},{"from":"2021-12-30","to":"2022-01-01"}])");
}

TEST_F(SalaryHistory, ProjectionFallsBackToCompoundGrowth) {
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2030-01-01"})"), "null");
  insert("2020-01-01", "2023-12-31", 5'000'000);
  insert("2024-01-01", "current", 10'000'000);
  // Growth is compounded over years of 365.25 days from the start of the open row. From 2024-01-01
  // to 2026-01-01 is 366 + 365 = 731 days, about 2.0014 years, so 3 percent turns 10,000,000 into
  // roughly 10.61 million.
  const auto grown = [](double factor, double days) {
    return std::to_string(static_cast<int64_t>(std::round(std::pow(factor, days / 365.25) * 10'000'000)));
  };
  // A missing rate and an explicit null both mean 3 percent; a negative rate is accepted and
  // shrinks the salary.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-01-01"})"), grown(1.03, 731));
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-01-01","growthRate":null})"), grown(1.03, 731));
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-01-01","growthRate":-0.1})"), grown(0.9, 731));
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2024-01-01"})"), "10000000");
  // A target before the open row's start is not discounted backwards, nor is the closed 2023 row
  // used.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2023-06-01"})"), "10000000");
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-02-30"})"),
            "error: invalid_input:invalid date in projection");
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"soon"})"), "error: invalid_input:soon is not YYYY-MM-DD");
  // The power overflows to infinity, and the result is held at the largest 64-bit integer.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-01-01","growthRate":1e308})"),
            "9223372036854775807");
}

TEST_F(SalaryHistory, ProjectionUsesTheGsScheduleWhenTheProfileIsComplete) {
  insert("2024-01-01", "current", 10'000'000);
  p.exec("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay) VALUES (?1, 'GS-13', 5, 'DCB')",
         {p.user_id});
  // The rate of 0.5 has no effect while the schedule answers; compounding it over these 1095 days
  // would give about 33.7 million.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2026-12-31","growthRate":0.5})"), "13802400");
  // A target before today gives an empty schedule: compound growth answers.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2024-01-01"})"), "10000000");

  p.exec("UPDATE user_settings SET gs_step_anchor_date = 'last May' WHERE user_id = ?1", {p.user_id});
  log::CaptureSink sink;
  // The amount equals the one from the empty schedule above, so only the warning shows that the
  // schedule failed this time.
  EXPECT_EQ(answer("tsp_profile_salary_project", R"({"targetDate":"2024-01-01"})"), "10000000");
  auto warned = sink.find("GS salary schedule failed; falling back to compound growth");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(*warned[0].field("error"), R"(InvalidDate("last May"))");
}

TEST_F(SalaryHistory, DatabaseFailuresAndClosedDatabase) {
  p.exec("DROP TABLE user_salary_history");
  log::CaptureSink sink;
  // The caller gets a bare internal_error, while the database's own message goes to the log under
  // the command's name.
  EXPECT_EQ(answer("tsp_profile_salary_list"), "error: internal_error");
  auto logged = sink.find("tsp_profile_salary_list: db error", "tobrink_lib::commands::tsp_profile");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_NE(logged[0].field("error")->find("no such table"), std::string::npos);
  // The lookup swallows its failure.
  EXPECT_EQ(answer("tsp_profile_salary_for_date", R"({"isoDate":"2026-01-01"})"), "null");

  // This second harness is given a handle on which no database has been opened, a state that must
  // be told apart from a failing query.
  tobrink::testing::IpcHarness closed;
  closed.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(closed.call("tsp_profile_salary_list").error(), "db_not_open");
  EXPECT_EQ(closed.call("tsp_profile_get").error(), "db_not_open");
}
