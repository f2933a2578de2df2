/*
 * Runs milestones_compute against a ledger database with the clock held at 2026-01-15 23:30 UTC,
 * so due dates and month counts come out the same on each run. The fixture seeds one user, each
 * test adds rows through exec, and ids reduces the reply to its milestone ids in reply order. The
 * tests cover an empty store, which of two stored birth dates wins, and the errors for a mistyped
 * value and an absent database.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

class MilestonesCommand : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    // 23:30 UTC: the UTC date is the 15th wherever the machine is.
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 1 / 15)) + std::chrono::minutes(1410));
    open();
    // The tests' rows refer to this user as user_id 1.
    exec("INSERT INTO users (email, password) VALUES ('local@example.invalid', '')");
  }
  void TearDown() override { core::set_fixed_now(std::nullopt); }
  void exec(const char* sql) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute(sql), sql);
      return 0;
    });
  }
  // A failed call is recorded as a test failure and gives an empty list, so the reply value is
  // read only after success.
  std::vector<std::string> ids() {
    auto r = call("milestones_compute");
    EXPECT_TRUE(r.ok) << r.error();
    std::vector<std::string> out;
    if (r.ok)
      for (const auto& m : r.value.as_array()) out.push_back(m.find("id")->as_string());
    return out;
  }
};

}  // namespace

TEST_F(MilestonesCommand, NothingStoredGivesAnEmptyList) { EXPECT_EQ(call("milestones_compute").text(), "[]"); }

TEST_F(MilestonesCommand, ReadsSettingsProfileAndPslf) {
  // The profile's birth date stands in when the settings have none; its balance and
  // FICA wages feed the thresholds and the mandate.
  exec("INSERT INTO user_tsp_profile (user_id, balance_g_cents, prior_year_fica_wages_cents, "
       "user_specified_return_json) VALUES (1, 10000000, 15000001, '{\"birthDate\":\"1976-01-10\"}')");
  // 72 payments are past 60 and short of 100, which gives one reached and one future PSLF
  // milestone.
  exec("INSERT INTO pslf_info (user_id, qualifying_payments) VALUES (1, 72)");
  EXPECT_EQ(ids(), (std::vector<std::string>{"tsp_balance_100000", "pslf_60_reached", "secure_603_active",
                                             "tsp_catchup_start", "tsp_balance_next_250000", "pslf_100_future"}));

  // The settings' birth date wins: born 1986, no catch-up window, no mandate.
  exec("INSERT INTO user_settings (user_id, birth_date, fers_start_date) VALUES (1, '1986-02-01', '2023-02-01')");
  // A negative payment count yields no PSLF milestone at all.
  exec("UPDATE pslf_info SET qualifying_payments = -3");
  EXPECT_EQ(ids(), (std::vector<std::string>{"tsp_balance_100000", "tsp_vesting_3yr", "tsp_balance_next_250000",
                                             "fers_vesting_5yr"}));
  auto r = call("milestones_compute");
  // Three years from 2023-02-01 is 2026-02-01, 17 days after the frozen date, hence 0.6 months.
  EXPECT_EQ(json::dump(r.value.as_array()[1]),
            R"j({"id":"tsp_vesting_3yr","category":"vesting","status":"approaching","title":"TSP automatic 1% vests (FERS)",)j"
            R"("description":"After 3 years of federal service, the agency's automatic 1% TSP contributions vest. )"
            R"(Matching contributions on your own deferrals are immediately vested.","targetDateIso":"2026-02-01",)"
            R"j("monthsUntil":0.6,"citation":"5 USC § 8432(g)"})j");
}

TEST_F(MilestonesCommand, StoredValuesOfTheWrongTypeAreDbErrors) {
  exec("INSERT INTO pslf_info (user_id, qualifying_payments) VALUES (1, 'many')");
  EXPECT_EQ(call("milestones_compute").error(), "internal_error");
  { **db::lock_db_handle(*handle) = std::nullopt; }
  EXPECT_EQ(call("milestones_compute").error(), "db_not_open");
}
