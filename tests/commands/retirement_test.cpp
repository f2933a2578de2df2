/*
 * Runs the retirement commands through the IPC harness and compares their replies, error texts and
 * log entries. The FERS and first High-3 tests send the pay history in the payload, while the
 * from-history tests read it from user_salary_history in an in-memory database. That database is
 * put into a DbHandle which the test must manage first. Where a payload leaves the as-of date out,
 * the result depends on a process-wide clock, which FixedClock pins for one block. Log checks
 * create a new CaptureSink for each case, so the counts do not add up across cases.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "commands/retirement.hpp"
#include "core/clock.hpp"
#include "db/db_handle.hpp"
#include "core/log.hpp"
#include "support/ipc.hpp"

using tobrink::testing::IpcHarness;
namespace core = tobrink::core;
namespace db = tobrink::db;
namespace tlog = tobrink::log;
namespace rs = tobrink::services::calculations::retirement_systems;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::retirement";
constexpr const char* kBridgeFailed = "retirement_compute_high3_from_history: bridge failed";

// Months is pasted in unquoted, so a test can also send values of the wrong kind, such as -5 or
// 1.5. The single pay record spans exactly three years, which makes its 10000000 cents the High-3
// average.
std::string fers_args(const std::string& months) {
  return R"({"args":{"input":{"employee":{"birthDate":"1970-01-15","hireDate":"1995-01-01",)"
         R"("separationDate":"2027-01-15","category":"regular"},)"
         R"("payHistory":[{"from":"2024-01-01","to":"2027-01-01","annualBasicPay":10000000}],)"
         R"("serviceCredit":{"creditableCivilianMonths":)" +
         months + R"(,"unusedSickLeaveHours":0},"retirementType":"mra_plus_10","asOfDate":"2026-01-01"}}})";
}

// The tables the High-3 bridge reads, as the schema creates them.
void open_database(IpcHarness& h) {
  // The caller must have managed a DbHandle already, since its state is dereferenced below. A
  // failed ASSERT leaves only this function, not the calling test.
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, password TEXT NOT NULL,"
      " created_at TEXT NOT NULL DEFAULT (datetime('now')));"
      "CREATE TABLE user_salary_history (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES "
      "users(id) ON DELETE CASCADE, start_date TEXT NOT NULL, end_date TEXT NOT NULL, annual_salary_cents INTEGER NOT "
      "NULL, source TEXT DEFAULT 'user_entered', notes TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));"));
  auto handle = h.app.try_state<db::DbHandle>();
  auto guard = handle->conn.lock();
  **guard = std::move(*conn);
}

void exec(IpcHarness& h, const std::string& sql) {
  auto handle = h.app.try_state<db::DbHandle>();
  auto guard = handle->conn.lock();
  ASSERT_TRUE((**guard)->execute_batch(sql));
}

// Pins the shared clock to 23:00 on the given day, one hour before the date changes. The
// destructor clears it again even when a failed ASSERT leaves the block early, so later tests do
// not inherit the date.
struct FixedClock {
  explicit FixedClock(std::chrono::sys_days day) { core::set_fixed_now(day + std::chrono::hours(23)); }
  ~FixedClock() { core::set_fixed_now(std::nullopt); }
};

}  // namespace

TEST(RetirementFersCommand, AnswersTheAnnuityResult) {
  IpcHarness h;
  auto r = h.call("retirement_compute_fers", fers_args("144"));
  ASSERT_TRUE(r.ok) << r.error();
  // The request spells the type "mra_plus_10", while the reply has "mra_plus10". Only the head of
  // the reply is compared as text; the amounts are looked up by key below.
  const std::string head =
      R"({"system":"FERS","retirementType":"mra_plus10","eligibility":{"eligible":true,"usedCombination":)"
      R"({"minAge":null,"minYos":10}},"high3":10000000,"creditableServiceMonths":144,)";
  EXPECT_EQ(r.text().substr(0, head.size()), head);
  // 144 months are 12 years, and 12 times 1 % of 10000000 is 1200000 cents. Age 62 is reached on
  // 2032-01-15, so the reduction is 59 times 5/12 %, about 24.58 %, which leaves 905000.
  EXPECT_EQ(*r.value.find("netAnnualAnnuity"), tobrink::json::Value(905000));  // 59 months from 2027-02-01
  // 905000 / 12 is 75416.67 cents, rounded down to whole dollars: 75400.
  EXPECT_EQ(*r.value.find("netMonthlyAnnuity"), tobrink::json::Value(75400));
}

TEST(RetirementFersCommand, ErrorTexts) {
  IpcHarness h;
  struct Case {
    std::string payload;
    std::string error;
  };
  // A negative whole number gets past decoding and is refused by name as invalid input, but a
  // fraction already fails as an argument. The last two cases tell a missing inner field from a
  // missing "args" key.
  const Case cases[] = {
      {fers_args("-5"), "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -5"},
      {fers_args("1.5"),
       "invalid args `args` for command `retirement_compute_fers`: invalid type: floating point `1.5`, expected u32"},
      {R"({"args":{}})", "invalid args `args` for command `retirement_compute_fers`: missing field `input`"},
      {"{}", "invalid args `args` for command `retirement_compute_fers`: command retirement_compute_fers missing "
             "required key args"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.call("retirement_compute_fers", c.payload).error(), c.error) << c.payload;
  std::string empty = fers_args("144");
  // The length is taken from a copy of the array text in fers_args. The two must stay identical,
  // or the replacement cuts at the wrong place and leaves broken JSON.
  empty.replace(empty.find(R"([{"from")"), std::string(R"([{"from":"2024-01-01","to":"2027-01-01","annualBasicPay":10000000}])").size(), "[]");
  EXPECT_EQ(h.call("retirement_compute_fers", empty).error(), "invalid_input:payHistory is empty");
}

// Every civilian compute command answers through annuity_reply; a missing rule is
// ours to fix, so the page sees only "internal_error" and the log the detail.
TEST(RetirementAnnuityReply, ResultOrWireTextAndMissingRuleLogged) {
  struct Case {
    core::Status error;
    const char* wire;
  };
  // Three codes go out as "code:message". The missing rule alone loses its message on the way to
  // the caller.
  const Case cases[] = {
      {core::Status::invalid_input("bad"), "invalid_input:bad"},
      {core::Status::of(core::Code::ineligible, "M"), "ineligible:M"},
      {core::Status::of(core::Code::insufficient_history, "few"), "insufficient_history:few"},
      {core::Status::of(core::Code::missing_rule, "table"), "internal_error"},
  };
  for (const auto& c : cases) {
    tlog::CaptureSink sink;
    auto r = tobrink::commands::annuity_reply(std::unexpected(c.error));
    ASSERT_FALSE(r) << c.wire;
    EXPECT_EQ(r.error(), c.wire);
    const auto logged = sink.find(tobrink::commands::kRuleMissingLogMessage, kTarget);
    // The other codes must log nothing, so an ineligible employee or a bad input does not show up
    // as an error in the log.
    if (c.error.code == core::Code::missing_rule) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].level, tlog::Level::Error);
      // Fatal, because the next line dereferences the field.
      ASSERT_NE(logged[0].field("error"), nullptr);
      EXPECT_EQ(*logged[0].field("error"), "table");
    } else {
      EXPECT_TRUE(logged.empty()) << c.wire;
    }
  }
  // Success has to pass the result through rs::to_json unchanged; the odd high3 value tells it
  // from a default result.
  rs::AnnuityResult result;
  result.high3 = 123456;
  auto ok = tobrink::commands::annuity_reply(result);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, rs::to_json(result));
}

TEST(RetirementHigh3Command, GivenHistory) {
  IpcHarness h;
  // The record covers exactly the three years up to the first as-of date, so it fills the whole
  // window and insufficientHistory is false.
  const std::string pay = R"("payHistory":[{"from":"2020-01-01","to":"2023-01-01","annualBasicPay":9000000}])";
  auto r = h.call("retirement_compute_high3", R"({"args":{)" + pay + R"(,"asOfDate":"2023-01-01"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"high3":9000000,"windowStart":"2020-01-01","windowEnd":"2023-01-01","contributingRecords":)"
                      R"([{"from":"2020-01-01","to":"2023-01-01","annualBasicPay":9000000}],"insufficientHistory":false})");
  {
    using namespace std::chrono;
    // With asOfDate null the window must end on the clock's day. 2022-12-30 lies inside the pay
    // record, so it cannot be confused with the record's own end, 2023-01-01.
    FixedClock clock(sys_days(year(2022) / December / 30));
    auto today = h.call("retirement_compute_high3", R"({"args":{)" + pay + R"(,"asOfDate":null}})");
    ASSERT_TRUE(today.ok) << today.error();
    EXPECT_EQ(*today.value.find("windowEnd"), tobrink::json::Value("2022-12-30"));
  }
  // The as-of date lies before the first paid day, which is an error when the history comes from
  // the caller. The from-history command answers null in the same situation.
  EXPECT_EQ(h.call("retirement_compute_high3", R"({"args":{)" + pay + R"(,"asOfDate":"2019-01-01"}})").error(),
            "insufficient_history:No paid days fall on or before asOfDate.");
  // An empty list and an absent one are refused differently: the first is invalid input, the
  // second fails decoding. Leaving out asOfDate is accepted by the decoder.
  EXPECT_EQ(h.call("retirement_compute_high3", R"({"args":{"payHistory":[]}})").error(), "invalid_input:payHistory is empty");
  EXPECT_EQ(h.call("retirement_compute_high3", R"({"args":{"asOfDate":"2020-01-01"}})").error(),
            "invalid args `args` for command `retirement_compute_high3`: missing field `payHistory`");
}

TEST(RetirementHigh3FromHistory, StoredRows) {
  IpcHarness h;
  h.app.manage(std::make_shared<db::DbHandle>());
  // The handle is managed but holds no connection yet.
  EXPECT_EQ(h.call("retirement_compute_high3_from_history", R"({"args":{}})").error(), "db_not_open");
  open_database(h);

  // No stored rows is an ordinary state for this command, so it answers null, not "payHistory is
  // empty".
  EXPECT_EQ(h.call("retirement_compute_high3_from_history", R"({"args":{"asOfDate":"2026-01-01"}})").text(), "null");

  // The end date 'current' marks an open row, which the command closes at the as-of date. From
  // 2023-01-01 to 2026-01-01 is exactly three years, so the older, lower-paid row drops out of the
  // window and is not among the contributing records.
  exec(h, "INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
          "(1, '2020-01-01', '2023-01-01', 9000000), (1, '2023-01-01', 'current', 12000000)");
  auto r = h.call("retirement_compute_high3_from_history", R"({"args":{"asOfDate":"2026-01-01"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"high3":12000000,"windowStart":"2023-01-01","windowEnd":"2026-01-01","contributingRecords":)"
                      R"([{"from":"2023-01-01","to":"2026-01-01","annualBasicPay":12000000}],"insufficientHistory":false})");
  {
    using namespace std::chrono;
    // Same day as the explicit asOfDate above, so leaving the date out must give the identical
    // reply.
    FixedClock clock(sys_days(year(2026) / January / 1));
    auto today = h.call("retirement_compute_high3_from_history", R"({"args":{}})");
    EXPECT_EQ(today.text(), r.text());
  }
  // Before every closed row: nothing paid yet.
  exec(h, "DELETE FROM user_salary_history WHERE end_date = 'current'");
  EXPECT_EQ(h.call("retirement_compute_high3_from_history", R"({"args":{"asOfDate":"2019-01-01"}})").text(), "null");
}

TEST(RetirementHigh3FromHistory, ErrorsAreLogged) {
  IpcHarness h;
  h.app.manage(std::make_shared<db::DbHandle>());
  open_database(h);
  // The open row starts after the as-of dates used below. Closed at 2026-06-01, it would run from
  // 2027-01-01 back to 2026-06-01, which is the second case's error.
  exec(h, "INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
          "(1, '2027-01-01', 'current', 12000000)");
  struct Case {
    std::string payload;
    std::string error;
  };
  // Unlike the planned-promotion commands, this one does not pad "2026-1-5" but refuses it.
  const Case cases[] = {
      {R"({"args":{"asOfDate":"2026-1-5"}})", "invalid_input:2026-1-5 is not YYYY-MM-DD"},
      {R"({"args":{"asOfDate":"2026-06-01"}})",
       "invalid_input:salary history is invalid for High-3: payHistory record has from >= to: 2027-01-01 → 2026-06-01"},
  };
  for (const auto& c : cases) {
    tlog::CaptureSink sink;
    EXPECT_EQ(h.call("retirement_compute_high3_from_history", c.payload).error(), c.error);
    const auto logged = sink.find(kBridgeFailed, kTarget);
    // Bad input is logged here too, unlike in annuity_reply, where only a missing rule is.
    ASSERT_EQ(logged.size(), 1u) << c.payload;
    EXPECT_EQ(logged[0].level, tlog::Level::Error);
  }
  // With the table gone the failure comes from the database, so the caller gets no detail and the
  // log gets one entry.
  exec(h, "DROP TABLE user_salary_history");
  tlog::CaptureSink sink;
  EXPECT_EQ(h.call("retirement_compute_high3_from_history", R"({"args":{"asOfDate":"2026-06-01"}})").error(), "internal_error");
  EXPECT_EQ(sink.find(kBridgeFailed, kTarget).size(), 1u);
}
