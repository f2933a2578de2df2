#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

// Now is 2026-03-15T12:00:00Z; the local user (1) owns acct-1, user 2 acct-2.
class ForecastScenarios : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    at(0);
    open();
    with_db([](db::Connection& c) {
      ledger::add_two_owners(c);
      return 0;
    });
  }
  void TearDown() override { core::set_fixed_now(std::nullopt); }
  static void at(int ms) {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 15)) +
                        std::chrono::hours(12) + std::chrono::milliseconds(ms));
  }
  tobrink::testing::Reply args(const std::string& command, const std::string& a) {
    return call(command, R"({"args":)" + a + "}");
  }
  std::string create(const std::string& input) {
    auto r = args("forecast_scenarios_create", R"({"input":)" + input + "}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }
  std::optional<std::string> text(const char* sql, db::Params params = {}) {
    return with_db([&](db::Connection& c) { return ledger::query_text(c, sql, params); });
  }
  void exec(const char* sql, db::Params params = {}) {
    with_db([&](db::Connection& c) { return c.execute(sql, params).value(); });
  }
  void txn(const char* id, int64_t amount, const char* date, const char* merchant, const char* account = "acct-1",
           int64_t user = 1, std::optional<std::string> category = std::nullopt) {
    with_db([&](db::Connection& c) {
      ledger::add_txn(c, {.id = id, .account = account, .amount_cents = amount, .date = date, .user = user,
                          .plaid_category = std::move(category), .merchant = std::string(merchant)});
      return 0;
    });
  }
};

const char* kShutdown = R"({"type":"shutdown","startDate":"2026-10-01","days":30})";

}  // namespace

TEST_F(ForecastScenarios, DatabaseCommandsAnswerDbNotOpen) {
  {
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }
  EXPECT_EQ(call("forecast_scenarios_list").error(), "db_not_open");
  EXPECT_EQ(call("forecast_list_dismissed_income_signatures").error(), "db_not_open");
  EXPECT_EQ(call("forecast_detect_income_suggestions").error(), "db_not_open");
  // The pure commands need no database.
  EXPECT_EQ(args("forecast_scenarios_shutdown_template", R"({"startDate":"2026-10-01"})").text(),
            R"([{"type":"shutdown","startDate":"2026-10-01","days":30}])");
  EXPECT_EQ(args("forecast_federal_count_biweekly_in_month", R"({"payDates":["2026-01-02"],"monthKey":"2026-01"})").text(),
            "1");
}

TEST_F(ForecastScenarios, CreateGetUpdateListDelete) {
  EXPECT_EQ(args("forecast_scenarios_create", R"({"input":{"name":"   "}})").error(),
            "invalid_input:scenario name is required");
  EXPECT_FALSE(args("forecast_scenarios_create", R"({"input":{"name":"x","modifications":null}})").ok);
  EXPECT_EQ(text("SELECT COUNT(*) || '' FROM forecast_scenarios"), "0");

  const auto plain = create(R"({"name":"  Lean year  ","description":""})");
  EXPECT_EQ(plain.substr(0, 4), "scn_");
  EXPECT_EQ(plain.size(), 40u);
  EXPECT_EQ(text("SELECT modifications_json FROM forecast_scenarios WHERE id = ?1", {plain}), "[]");
  auto got = args("forecast_scenarios_get", R"({"id":")" + plain + R"("})");
  EXPECT_EQ(got.value.find("name")->as_string(), "Lean year");
  EXPECT_EQ(got.value.find("description")->as_string(), "");
  EXPECT_EQ(args("forecast_scenarios_get", R"({"id":"scn_none"})").text(), "null");
  EXPECT_EQ(args("forecast_scenarios_update", R"({"id":"scn_none","patch":{}})").error(), "not_found");

  at(10);
  const auto shut = create(std::string(R"({"name":"Shutdown","description":"d","modifications":[)") + kShutdown + "]}");
  at(20);
  auto u = args("forecast_scenarios_update", R"({"id":")" + plain + R"(","patch":{"description":"now"}})");
  ASSERT_TRUE(u.ok) << u.error();
  EXPECT_EQ(u.value.find("name")->as_string(), "Lean year");
  EXPECT_EQ(u.value.find("createdAt")->as_string(), "2026-03-15T12:00:00.000Z");
  EXPECT_EQ(u.value.find("updatedAt")->as_string(), "2026-03-15T12:00:00.020Z");
  auto list = call("forecast_scenarios_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.value.as_array().at(0).find("id")->as_string(), plain);  // updated last, listed first
  EXPECT_EQ(json::dump(*list.value.as_array().at(1).find("modifications")), std::string("[") + kShutdown + "]");

  auto cleared = args("forecast_scenarios_update", R"({"id":")" + shut + R"(","patch":{"description":null,"name":null}})");
  EXPECT_TRUE(cleared.value.find("description")->is_null());
  EXPECT_EQ(cleared.value.find("name")->as_string(), "Shutdown");
  EXPECT_EQ(json::dump(*cleared.value.find("modifications")), std::string("[") + kShutdown + "]");

  EXPECT_EQ(args("forecast_scenarios_delete", R"({"id":")" + plain + R"("})").text(), "true");
  EXPECT_EQ(args("forecast_scenarios_delete", R"({"id":")" + plain + R"("})").text(), "false");
}

TEST_F(ForecastScenarios, AStoredListThatNoLongerParsesIsKeptByAnUpdate) {
  const auto id = create(std::string(R"({"name":"S","modifications":[)") + kShutdown + "]}");
  const std::string damaged = R"([{"type":"shutdown","startDate":"2026-10-01","days":"30"}])";
  exec("UPDATE forecast_scenarios SET modifications_json = ?1", {damaged});
  auto list = call("forecast_scenarios_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(json::dump(*list.value.as_array().at(0).find("modifications")), "[]");

  auto renamed = args("forecast_scenarios_update", R"({"id":")" + id + R"(","patch":{"name":"Renamed"}})");
  ASSERT_TRUE(renamed.ok) << renamed.error();
  EXPECT_EQ(text("SELECT modifications_json FROM forecast_scenarios"), damaged);
  EXPECT_EQ(text("SELECT name FROM forecast_scenarios"), "Renamed");
  // A new list replaces it.
  ASSERT_TRUE(args("forecast_scenarios_update", R"({"id":")" + id + R"(","patch":{"modifications":[]}})").ok);
  EXPECT_EQ(text("SELECT modifications_json FROM forecast_scenarios"), "[]");
}

TEST_F(ForecastScenarios, PromoteWritesTheLastingKinds) {
  auto income = call("forecast_income_create",
                     R"({"input":{"name":"Salary","sourceType":"federal_salary","cadence":"biweekly",)"
                     R"("expectedNetCents":250000,"nextExpectedDate":"2026-03-20"}})");
  ASSERT_TRUE(income.ok) << income.error();
  const std::string inc = income.value.find("id")->as_string();
  auto bill = call("recurring_bills_create",
                   R"({"input":{"name":"Rent","normalizedMerchant":"rent","cadence":"monthly","amountClass":"fixed"}})");
  ASSERT_TRUE(bill.ok) << bill.error();
  const std::string bill_id = bill.value.find("id")->as_string();

  auto r = args("forecast_scenarios_promote",
                std::string(R"({"modifications":[{"type":"disable_income","incomeId":"inc_none"},)") +
                    R"({"type":"add_planned_event","kind":"outflow","amountCents":5000,"expectedDate":"2026-05-01","name":"Car"},)" +
                    kShutdown + R"(,{"type":"remove_planned_event","eventId":"pe_none"},)" +
                    R"({"type":"adjust_recurring_bill","billId":")" + bill_id + R"(","newAmountCents":180000},)" +
                    R"({"type":"disable_recurring_bill","billId":"bill_none"},)" +
                    R"({"type":"adjust_income","incomeId":")" + inc + R"(","newNetCents":-1},)" +
                    R"({"type":"override_variable_spend","category":"Food","newP50Cents":1}]})");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> applied, reasons;
  for (const auto& m : r.value.find("applied")->as_array()) applied.push_back(m.find("type")->as_string());
  for (const auto& s : r.value.find("skipped")->as_array()) reasons.push_back(s.find("reason")->as_string());
  EXPECT_EQ(applied, (std::vector<std::string>{"add_planned_event", "adjust_recurring_bill"}));
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "income inc_none not found for user", "shutdown is scenario-only and not promotable to baseline",
                         "planned event pe_none not found", "bill bill_none not found for user",
                         "invalid input: expected_net_cents must be non-negative",
                         "override_variable_spend is scenario-only and not promotable to baseline"}));
  EXPECT_EQ(json::dump(*r.value.find("skipped")->as_array().at(1).find("modification")), kShutdown);
  EXPECT_EQ(text("SELECT name FROM planned_events"), "Car");
  EXPECT_EQ(text("SELECT expected_amount_cents || '' FROM recurring_bills"), "180000");

  // adjust_income moves the next date only forward.
  auto adjust = [&](const char* date) {
    return args("forecast_scenarios_promote", R"({"modifications":[{"type":"adjust_income","incomeId":")" + inc +
                                                  R"(","newNetCents":240000,"effectiveDate":")" + date + R"("}]})");
  };
  ASSERT_TRUE(adjust("2026-03-01").ok);
  EXPECT_EQ(text("SELECT next_expected_date || ' ' || expected_net_cents FROM income_recurrences"), "2026-03-20 240000");
  ASSERT_TRUE(adjust("2026-04-03").ok);
  EXPECT_EQ(text("SELECT next_expected_date FROM income_recurrences"), "2026-04-03");
  EXPECT_EQ(args("forecast_scenarios_promote", R"({"modifications":[]})").text(), R"({"applied":[],"skipped":[]})");
}

TEST_F(ForecastScenarios, DismissedSignatures) {
  EXPECT_EQ(call("forecast_list_dismissed_income_signatures").text(), "[]");
  EXPECT_EQ(call("forecast_dismiss_income_signature", R"({"normalizedMerchant":"acme"})").text(), "null");
  at(5);
  ASSERT_TRUE(call("forecast_dismiss_income_signature", R"({"normalizedMerchant":"ACME "})").ok);
  at(9);
  ASSERT_TRUE(call("forecast_dismiss_income_signature", R"({"normalizedMerchant":"acme"})").ok);
  EXPECT_EQ(call("forecast_list_dismissed_income_signatures").text(),
            R"([{"normalizedMerchant":"acme","dismissedAt":"2026-03-15T12:00:00.009Z"},)"
            R"({"normalizedMerchant":"ACME ","dismissedAt":"2026-03-15T12:00:00.005Z"}])");
  EXPECT_EQ(call("forecast_undismiss_income_signature", R"({"normalizedMerchant":"nope"})").text(), "false");
  EXPECT_EQ(call("forecast_undismiss_income_signature", R"({"normalizedMerchant":"ACME "})").text(), "true");
  EXPECT_FALSE(call("forecast_dismiss_income_signature", R"({"normalizedMerchant":5})").ok);
}

TEST_F(ForecastScenarios, SuggestionsFromTheLedger) {
  // Biweekly pay from two payers and one of the other user; today is 2026-03-15.
  const char* dates[] = {"2026-01-23", "2026-02-06", "2026-02-20", "2026-03-06"};
  int n = 0;
  for (const char* d : dates) {
    txn(("a" + std::to_string(n)).c_str(), -250'000, d, "ACME PAYROLL");
    txn(("b" + std::to_string(n)).c_str(), -10'000, d, "SIDE GIG");
    txn(("o" + std::to_string(n)).c_str(), -99'000, d, "THEIR JOB", "acct-2", 2);
    ++n;
  }
  auto all = call("forecast_detect_income_suggestions");
  ASSERT_TRUE(all.ok) << all.error();
  EXPECT_EQ(all.value.find("totalDetected")->as_integer(), 2);
  ASSERT_EQ(all.value.find("suggestions")->as_array().size(), 2u);
  // A dismissed key and a configured income's key are left out, still counted.
  std::string acme, gig;
  for (const auto& s : all.value.find("suggestions")->as_array()) {
    const auto key = s.find("normalizedMerchant")->as_string();
    (s.find("meanNetCents")->as_integer() == 250'000 ? acme : gig) = key;
  }
  ASSERT_TRUE(call("forecast_dismiss_income_signature", R"({"normalizedMerchant":")" + acme + R"("})").ok);
  auto income = call("forecast_income_create",
                     R"({"input":{"name":"Side gig","sourceType":"recurring_other","cadence":"biweekly",)"
                     R"("expectedNetCents":10000,"nextExpectedDate":"2026-03-20","enabled":false}})");
  ASSERT_TRUE(income.ok);
  auto filtered = args("forecast_detect_income_suggestions", "null");
  ASSERT_TRUE(filtered.ok) << filtered.error();
  EXPECT_EQ(filtered.value.find("totalDetected")->as_integer(), 2);
  EXPECT_EQ(filtered.value.find("suggestions")->as_array().size(), 0u) << gig;

  // Above the minimum confidence nothing passes; a look-back of 0 reads from
  // yesterday but the detector's cut-off is today.
  ASSERT_TRUE(call("forecast_undismiss_income_signature", R"({"normalizedMerchant":")" + acme + R"("})").ok);
  EXPECT_EQ(args("forecast_detect_income_suggestions", R"({"minConfidence":1.0})").value.find("suggestions")->as_array().size(),
            0u);
  EXPECT_EQ(args("forecast_detect_income_suggestions", R"({"lookBackDays":0})").value.find("totalDetected")->as_integer(),
            0);
  EXPECT_FALSE(args("forecast_detect_income_suggestions", R"({"minOccurrences":-1})").ok);
}

TEST_F(ForecastScenarios, AFederalPayerIsSuggestedAsAFederalSalary) {
  const struct {
    const char* payer;
    const char* source_type;
  } payers[] = {{"DFAS-IN CIV PAY", "federal_salary"},
                {"US TREASURY 220 FED SAL", "federal_salary"},
                {"Treas 449 Payroll", "federal_salary"},
                {"SSA TREAS 310 XXSOC SEC", "other_salary"},
                {"IRS TREAS 310 TAX REF", "other_salary"},
                {"ACME PAYROLL", "other_salary"}};
  const char* dates[] = {"2026-01-23", "2026-02-06", "2026-02-20", "2026-03-06"};
  int n = 0;
  for (const auto& p : payers)
    for (const char* d : dates) {
      const std::string id = "p" + std::to_string(++n);
      txn(id.c_str(), -100'000 - n, d, p.payer);
    }
  auto r = call("forecast_detect_income_suggestions");
  ASSERT_TRUE(r.ok) << r.error();
  std::map<std::string, std::string> found;
  for (const auto& s : r.value.find("suggestions")->as_array())
    found[s.find("displayName")->as_string()] = s.find("sourceType")->as_string();
  for (const auto& p : payers) EXPECT_EQ(found[p.payer], p.source_type) << p.payer;
}

TEST_F(ForecastScenarios, VariableSpendingForAWindow) {
  const char* months[] = {"2025-09-10", "2025-10-10", "2025-11-10", "2025-12-10", "2026-01-10", "2026-02-10"};
  int n = 0;
  for (const char* d : months) {
    txn(("g" + std::to_string(n)).c_str(), 10'000, d, "GROCER", "acct-1", 1, "Groceries");
    txn(("x" + std::to_string(n)).c_str(), 90'000, d, "GROCER", "acct-1", 1, "Groceries");
    txn(("t" + std::to_string(n)).c_str(), 5'000, d, "THEM", "acct-2", 2, "Groceries");
    ++n;
  }
  // Excluded rows of the user are kept out of the measurement.
  exec("INSERT INTO transaction_overlays (transaction_id, excluded, updated_at) SELECT id, 1, 'now' FROM "
       "transactions_raw WHERE id LIKE 'x%'");
  auto r = args("forecast_variable_spending_for_window",
                R"({"startDate":"2025-09-01","endDate":"2026-02-28","options":{"asOfYear":2026,"asOfMonthZero":2}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"([{"category":"Groceries","p25Cents":10000,"p50Cents":10000,"p75Cents":10000,)"
                      R"("monthsOfHistory":6,"lowConfidence":false}])");
}

TEST_F(ForecastScenarios, ComputeAndApplyOverIpc) {
  const std::string inputs =
      R"({"asOf":"2026-03-15","horizonMonths":%H,"startingBalanceCents":0,"incomes":[],"bills":[],"plannedEvents":[],)"
      R"("variableSpending":[],"goalContributions":[],"colaPercent":0})";
  auto with_horizon = [&](const std::string& h) {
    std::string t = inputs;
    return t.replace(t.find("%H"), 2, h);
  };
  EXPECT_EQ(call("forecast_compute", R"({"inputs":)" + with_horizon("1201") + "}").error(),
            "invalid_input:horizon_months must be at most 1200");
  auto one = call("forecast_compute", R"({"inputs":)" + with_horizon("1") + "}");
  ASSERT_TRUE(one.ok) << one.error();
  EXPECT_EQ(one.value.as_array().size(), 1u);
  EXPECT_EQ(call("forecast_compute", R"({"inputs":)" + with_horizon("0") + "}").text(), "[]");
  EXPECT_NE(call("forecast_compute", R"({"inputs":{}})").error().find("missing field `asOf`"), std::string::npos);

  auto applied = args("forecast_scenario_apply", "[" + with_horizon("2") + R"(,[{"type":"override_variable_spend",)"
                                                 R"("category":"Food","newP50Cents":100}]])");
  ASSERT_TRUE(applied.ok) << applied.error();
  EXPECT_EQ(json::dump(*applied.value.find("variableSpending")),
            R"([{"category":"Food","p25Cents":100,"p50Cents":100,"p75Cents":100,"monthsOfHistory":0,"lowConfidence":true}])");
  EXPECT_TRUE(applied.value.find("currentMonthActuals")->is_null());
  EXPECT_EQ(args("forecast_federal_next_step_after", R"({"currentStep":3,"currentStepStartDate":"2025-06-15"})").text(),
            R"({"nextStep":4,"nextStepDate":"2026-06-14"})");
  EXPECT_EQ(args("forecast_federal_advance_step_increase", R"({"meta":{"step":9,"nextStepIncreaseDate":"2026-06-15"}})").text(),
            R"({"step":10})");
  EXPECT_EQ(args("forecast_federal_check_biweekly_drift", R"({"anchorIso":"2026-01-02","projectedDates":["2026-01-20"]})").text(),
            R"([{"date":"2026-01-20","driftDays":4}])");
  EXPECT_EQ(args("forecast_variable_spending", R"({"transactions":[],"options":{"asOfYear":2026,"asOfMonthZero":0}})").text(),
            "[]");
  EXPECT_EQ(args("forecast_detect_income_streams", R"({"transactions":[],"options":{}})").text(), "[]");
}
