#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/forecast/planned.hpp"
#include "services/transactions/ledger_ipc.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace fc = tobrink::services::forecast;

namespace {

// The local user (1) owns acct-1 and its transactions, user 2 acct-2.
class Forecast : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    at(0);
    open();
    with_db([](db::Connection& c) {
      ledger::add_two_owners(c);
      for (const char* id : {"t1", "t2", "t3"}) ledger::add_txn(c, {.id = id, .account = "acct-1", .user = 1});
      ledger::add_txn(c, {.id = "theirs", .account = "acct-2", .user = 2});
      return 0;
    });
  }
  void TearDown() override { core::set_fixed_now(std::nullopt); }

  // The clock at 2026-03-15T12:00:00Z plus `ms` milliseconds.
  static void at(int ms) {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 15)) +
                        std::chrono::hours(12) + std::chrono::milliseconds(ms));
  }

  tobrink::testing::Reply income_create(const std::string& members) {
    return call("forecast_income_create", R"({"input":{)" + members + "}}");
  }
  std::string income(const std::string& name, const std::string& extra = "", const std::string& cadence = "biweekly") {
    auto r = income_create(R"("name":")" + name + R"(","sourceType":"federal_salary","cadence":")" + cadence +
                           R"(","expectedNetCents":250000,"nextExpectedDate":"2026-03-20")" + extra);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }
  tobrink::testing::Reply income_update(const std::string& id, const std::string& input) {
    return call("forecast_income_update", R"({"id":")" + id + R"(","input":)" + input + "}");
  }
  tobrink::testing::Reply planned_create(const std::string& members) {
    return call("forecast_planned_create", R"({"input":{)" + members + "}}");
  }
  std::string planned(const std::string& name, const std::string& date, const std::string& extra = "") {
    auto r = planned_create(R"("name":")" + name + R"(","kind":"outflow","amountCents":10000,"expectedDate":")" + date +
                            "\"" + extra);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }
  tobrink::testing::Reply realize(const std::string& event, const std::string& txn) {
    return call("forecast_planned_realize", R"({"eventId":")" + event + R"(","transactionId":")" + txn + R"("})");
  }
  int64_t count(const char* sql, db::Params params = {}) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql, params); });
  }
  std::optional<std::string> text(const char* sql, db::Params params = {}) {
    return with_db([&](db::Connection& c) { return ledger::query_text(c, sql, params); });
  }
  void exec(const char* sql, db::Params params = {}) {
    with_db([&](db::Connection& c) { return c.execute(sql, params).value(); });
  }
  static std::vector<std::string> names(const json::Value& list) {
    std::vector<std::string> out;
    for (const auto& v : list.as_array()) out.push_back(v.find("name")->as_string());
    return out;
  }
};

}  // namespace

TEST_F(Forecast, DatabaseCommandsAnswerDbNotOpenFirst) {
  {
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }
  EXPECT_EQ(income_create(R"("name":" ","sourceType":"one_time","cadence":"monthly","expectedNetCents":-1,)"
                          R"("nextExpectedDate":"x")").error(),
            "db_not_open");
  for (const char* c : {"forecast_income_list", "forecast_planned_list", "forecast_settings_get"})
    EXPECT_EQ(call(c).error(), "db_not_open") << c;
}

TEST_F(Forecast, IncomeCreateValidatesAndStores) {
  EXPECT_EQ(call("forecast_income_list").text(), "[]");
  struct Case {
    const char* members;
    const char* want;
  };
  const Case refusals[] = {
      {R"("name":"   ","sourceType":"one_time","cadence":"monthly","expectedNetCents":-1,"nextExpectedDate":"2026-01-01")",
       "invalid_input:income name required"},
      {R"("name":"Pay","sourceType":"one_time","cadence":"monthly","expectedNetCents":-1,"nextExpectedDate":"2026-01-01")",
       "invalid_input:expected_net_cents must be non-negative (sign convention: net take-home)"},
      {R"("name":"Pay","sourceType":"one_time","cadence":"monthly","expectedNetCents":1,"nextExpectedDate":"2026-2-01")",
       "invalid_input:next_expected_date must be YYYY-MM-DD, got \"2026-2-01\""},
      {R"("name":"Pay","sourceType":"one_time","cadence":"custom","expectedNetCents":1,"nextExpectedDate":"2026-01-01")",
       "invalid_input:cadence=custom requires cadence_custom_days > 0"},
      {R"("name":"Pay","sourceType":"one_time","cadence":"custom","cadenceCustomDays":0,"expectedNetCents":1,"nextExpectedDate":"2026-01-01")",
       "invalid_input:cadence=custom requires cadence_custom_days > 0"},
  };
  for (const auto& c : refusals) EXPECT_EQ(income_create(c.members).error(), c.want) << c.members;
  EXPECT_FALSE(income_create(R"("name":"P","sourceType":"salary","cadence":"monthly","expectedNetCents":1,)"
                             R"("nextExpectedDate":"2026-01-01")").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_recurrences"), 0);

  auto r = income_create(R"("name":"  Pay  ","sourceType":"other_salary","cadence":"monthly","cadenceCustomDays":0,)"
                         R"("expectedNetCents":0,"nextExpectedDate":"2026-13-45","federalMetadata":{},"x":1)");
  ASSERT_TRUE(r.ok) << r.error();
  const auto& v = r.value;
  const std::string id = v.find("id")->as_string();
  EXPECT_EQ(id.substr(0, 4), "inc_");
  EXPECT_EQ(id.size(), 40u);
  EXPECT_EQ(v.find("name")->as_string(), "Pay");
  EXPECT_EQ(v.find("cadenceCustomDays")->as_integer(), 0);
  EXPECT_EQ(v.find("nextExpectedDate")->as_string(), "2026-13-45");
  EXPECT_TRUE(v.find("enabled")->as_bool());
  EXPECT_EQ(json::dump(*v.find("federalMetadata")), "{}");
  EXPECT_EQ(v.find("createdAt")->as_string(), "2026-03-15T12:00:00.000Z");
  EXPECT_EQ(v.find("createdAt")->as_string(), v.find("updatedAt")->as_string());
  EXPECT_EQ(v.as_object().size(), 14u);
  EXPECT_EQ(text("SELECT federal_metadata_json FROM income_recurrences WHERE id = ?1", {id}), "{}");

  auto plain = income("Plain");
  EXPECT_EQ(text("SELECT federal_metadata_json FROM income_recurrences WHERE id = ?1", {plain}), std::nullopt);
  EXPECT_TRUE(call("forecast_income_get", R"({"id":")" + plain + R"("})").value.find("federalMetadata")->is_null());
  EXPECT_EQ(call("forecast_income_get", R"({"id":"inc_none"})").error(), "not_found");
}

TEST_F(Forecast, IncomeListOrdersEnabledFirstThenNameBytes) {
  income("b");
  income("a");
  income("0", R"(,"enabled":false)");
  income("B");
  EXPECT_EQ(names(call("forecast_income_list").value), (std::vector<std::string>{"B", "a", "b", "0"}));
}

TEST_F(Forecast, IncomeStoredMetadataAndCadenceProblems) {
  auto id = income("Pay", R"(,"federalMetadata":{"grade":12})");
  for (const char* stored : {"not json", R"({"grade":1,"grade":2})"}) {
    exec("UPDATE income_recurrences SET federal_metadata_json = ?1", {stored});
    auto list = call("forecast_income_list");
    ASSERT_TRUE(list.ok) << stored;
    EXPECT_TRUE(list.value.as_array().at(0).find("federalMetadata")->is_null()) << stored;
    EXPECT_EQ(list.value.as_array().at(0).find("name")->as_string(), "Pay");
  }
  // An unknown key is dropped from the stored text by the next update.
  exec("UPDATE income_recurrences SET federal_metadata_json = ?1", {R"({"grade":12,"team":"x"})"});
  ASSERT_TRUE(income_update(id, "{}").ok);
  EXPECT_EQ(text("SELECT federal_metadata_json FROM income_recurrences"), R"({"grade":12})");

  // A stored cadence outside the income set fails both reads as a database error.
  exec("UPDATE income_recurrences SET cadence = 'weekly'");
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(call("forecast_income_list").error(), "internal_error");
  const auto* e = logs.find("forecast_income_list: db error");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->field("error"), "unknown income cadence: weekly");
  EXPECT_EQ(call("forecast_income_get", R"({"id":")" + id + R"("})").error(), "internal_error");
  EXPECT_NE(logs.find("forecast_income_get: db error"), nullptr);
}

TEST_F(Forecast, IncomeUpdateMergesAndValidatesBeforeWriting) {
  auto id = income("Pay", R"(,"accountId":"acct-1","expectedGrossCents":300000)");
  at(5);
  auto u = income_update(id, R"({"name":null,"accountId":null})");
  ASSERT_TRUE(u.ok) << u.error();
  EXPECT_EQ(u.value.find("name")->as_string(), "Pay");
  EXPECT_TRUE(u.value.find("accountId")->is_null());
  EXPECT_EQ(u.value.find("expectedGrossCents")->as_integer(), 300000);
  EXPECT_EQ(u.value.find("updatedAt")->as_string(), "2026-03-15T12:00:00.005Z");
  EXPECT_EQ(u.value.find("createdAt")->as_string(), "2026-03-15T12:00:00.000Z");

  auto custom = income("Side", R"(,"cadenceCustomDays":10)", "custom");
  const auto before = call("forecast_income_get", R"({"id":")" + custom + R"("})").text();
  at(9);
  struct Case {
    const char* input;
    const char* want;
  };
  const Case refusals[] = {
      {R"({"cadenceCustomDays":null})", "invalid_input:cadence=custom requires cadence_custom_days > 0"},
      {R"({"expectedNetCents":-5,"name":" "})", "invalid_input:expected_net_cents must be non-negative"},
      {R"({"name":" "})", "invalid_input:income name required"},
      {R"({"nextExpectedDate":"2026-03-2"})", "invalid_input:next_expected_date must be YYYY-MM-DD, got \"2026-03-2\""},
  };
  for (const auto& c : refusals) EXPECT_EQ(income_update(custom, c.input).error(), c.want) << c.input;
  EXPECT_EQ(call("forecast_income_get", R"({"id":")" + custom + R"("})").text(), before);

  auto monthly = income_update(custom, R"({"cadence":"monthly","cadenceCustomDays":null})");
  ASSERT_TRUE(monthly.ok) << monthly.error();
  EXPECT_TRUE(monthly.value.find("cadenceCustomDays")->is_null());

  EXPECT_EQ(income_update("inc_none", "{}").error(), "not_found");
  EXPECT_EQ(call("forecast_income_delete", R"({"id":"inc_none"})").text(), "false");
  EXPECT_EQ(call("forecast_income_delete", R"({"id":")" + id + R"("})").text(), "true");
  EXPECT_EQ(call("forecast_income_get", R"({"id":")" + id + R"("})").error(), "not_found");
}

TEST_F(Forecast, PlannedCreateUpdateAndList) {
  struct Case {
    const char* members;
    const char* want;
  };
  const Case refusals[] = {
      {R"("name":"  ","kind":"inflow","amountCents":-1,"expectedDate":"2026-1-05")",
       "invalid_input:planned-event name required"},
      {R"("name":"Bonus","kind":"inflow","amountCents":-1,"expectedDate":"2026-1-05")",
       "invalid_input:amount_cents must be non-negative; kind determines direction"},
      {R"("name":"Bonus","kind":"inflow","amountCents":0,"expectedDate":"2026-1-05")",
       "invalid_input:expected_date must be YYYY-MM-DD, got \"2026-1-05\""},
  };
  for (const auto& c : refusals) EXPECT_EQ(planned_create(c.members).error(), c.want) << c.members;
  EXPECT_FALSE(planned_create(R"("name":"B","kind":"sideways","amountCents":1,"expectedDate":"2026-01-05")").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM planned_events"), 0);

  auto r = planned_create(R"("name":"  Bonus ","kind":"inflow","amountCents":0,"expectedDate":"2026-02-30",)"
                          R"("category":"","notes":"n")");
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value.find("id")->as_string();
  EXPECT_EQ(id.substr(0, 3), "pe_");
  EXPECT_EQ(id.size(), 39u);
  EXPECT_EQ(r.value.find("name")->as_string(), "Bonus");
  EXPECT_EQ(r.value.find("category")->as_string(), "");
  EXPECT_TRUE(r.value.find("realizedTransactionId")->is_null());
  EXPECT_EQ(r.value.find("createdAt")->as_string(), r.value.find("updatedAt")->as_string());

  at(7);
  auto update = [&](const std::string& target, const char* input) {
    return call("forecast_planned_update", R"({"id":")" + target + R"(","input":)" + input + "}");
  };
  auto u = update(id, R"({"name":null,"category":null})");
  ASSERT_TRUE(u.ok) << u.error();
  EXPECT_EQ(u.value.find("name")->as_string(), "Bonus");
  EXPECT_TRUE(u.value.find("category")->is_null());
  EXPECT_EQ(u.value.find("notes")->as_string(), "n");
  EXPECT_EQ(u.value.find("updatedAt")->as_string(), "2026-03-15T12:00:00.007Z");
  EXPECT_EQ(update(id, R"({"amountCents":-3})").error(),
            "invalid_input:amount_cents must be non-negative; kind determines direction");
  EXPECT_EQ(update("pe_none", "{}").error(), "not_found");
  EXPECT_EQ(call("forecast_planned_get", R"({"id":"pe_none"})").error(), "not_found");

  const auto later = planned("Later", "2026-06-01");
  const auto sooner = planned("Sooner", "2026-01-01");
  ASSERT_TRUE(realize(later, "t1").ok);
  EXPECT_EQ(names(call("forecast_planned_list").value), (std::vector<std::string>{"Sooner", "Bonus"}));
  EXPECT_EQ(names(call("forecast_planned_list", R"({"includeRealized":true})").value),
            (std::vector<std::string>{"Sooner", "Bonus", "Later"}));
  EXPECT_EQ(call("forecast_planned_get", R"({"id":")" + later + R"("})").value.find("realizedTransactionId")->as_string(),
            "t1");

  exec("UPDATE planned_events SET kind = 'sideways' WHERE id = ?1", {sooner});
  EXPECT_EQ(call("forecast_planned_list").error(), "internal_error");
  EXPECT_EQ(call("forecast_planned_get", R"({"id":")" + sooner + R"("})").error(), "internal_error");
  EXPECT_EQ(call("forecast_planned_delete", R"({"id":")" + sooner + R"("})").error(), "internal_error");
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(call("forecast_planned_find_realizations", R"({"args":{"transactions":[]}})").error(), "internal_error");
  const auto* e = logs.find("forecast_planned_find_realizations: list events: db error");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->field("error"), "invalid state: unknown planned event kind: sideways");
}

TEST_F(Forecast, RealizeLinksOnlyTheUsersOwnTransaction) {
  const auto event = planned("Car", "2026-03-10");
  // Neither an unknown id nor another user's transaction is linked.
  for (const char* txn : {"nope", "theirs"}) {
    EXPECT_EQ(realize(event, txn).error(), "not_found") << txn;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays"), 0) << txn;
  }
  EXPECT_EQ(realize("pe_none", "t1").error(), "not_found");
  EXPECT_TRUE(call("forecast_planned_get", R"({"id":")" + event + R"("})").value.find("realizedTransactionId")->is_null());

  auto r = realize(event, "t1");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), "null");
  EXPECT_EQ(count("SELECT excluded FROM transaction_overlays WHERE transaction_id = 't1'"), 0);
  EXPECT_EQ(text("SELECT planned_event_id FROM transaction_overlays WHERE transaction_id = 't1'"), event);

  // Realising again moves the link: the first transaction's overlay lets go.
  exec("UPDATE transaction_overlays SET user_note = 'kept' WHERE transaction_id = 't1'");
  ASSERT_TRUE(realize(event, "t2").ok);
  EXPECT_EQ(text("SELECT planned_event_id FROM transaction_overlays WHERE transaction_id = 't1'"), std::nullopt);
  EXPECT_EQ(text("SELECT user_note FROM transaction_overlays WHERE transaction_id = 't1'"), "kept");
  EXPECT_EQ(text("SELECT planned_event_id FROM transaction_overlays WHERE transaction_id = 't2'"), event);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE planned_event_id = ?1", {event}), 1);
}

TEST_F(Forecast, DeleteClearsOnlyTheUsersLinks) {
  const auto event = planned("Car", "2026-03-10");
  ASSERT_TRUE(realize(event, "t1").ok);
  // Another user's overlay that happens to carry the same text keeps it.
  exec("INSERT INTO transaction_overlays (transaction_id, planned_event_id, excluded, updated_at) VALUES "
       "('theirs', ?1, 0, 'then')",
       {event});
  EXPECT_EQ(call("forecast_planned_delete", R"({"id":"pe_none"})").text(), "false");
  at(3);
  EXPECT_EQ(call("forecast_planned_delete", R"({"id":")" + event + R"("})").text(), "true");
  EXPECT_EQ(text("SELECT planned_event_id FROM transaction_overlays WHERE transaction_id = 't1'"), std::nullopt);
  EXPECT_EQ(text("SELECT updated_at FROM transaction_overlays WHERE transaction_id = 't1'"), "2026-03-15T12:00:00.003Z");
  EXPECT_EQ(text("SELECT planned_event_id FROM transaction_overlays WHERE transaction_id = 'theirs'"), event);
  EXPECT_EQ(text("SELECT updated_at FROM transaction_overlays WHERE transaction_id = 'theirs'"), "then");
  EXPECT_EQ(count("SELECT COUNT(*) FROM planned_events"), 0);
}

TEST_F(Forecast, FindRealizationsOverTheCommand) {
  const auto car = planned("Car", "2026-03-10");
  const auto realized = planned("Done", "2026-03-10");
  ASSERT_TRUE(realize(realized, "t1").ok);
  auto r = call("forecast_planned_find_realizations",
                R"({"args":{"includeRealized":true,"transactions":[)"
                R"({"id":"a","date":"2026-03-06","amountCents":10000},)"
                R"(["b","2026-03-13",9500,null]]}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"matches":[{"eventId":")" + car + R"(","transactionId":"b"}]})");
  EXPECT_NE(call("forecast_planned_find_realizations", R"({"args":{}})").error().find("missing field `transactions`"),
            std::string::npos);
}

TEST(ForecastRealizationMatching, ScoresFiltersAndGreedyPairs) {
  auto event = [](const char* id, int64_t amount, const char* date, fc::PlannedEventKind kind = fc::PlannedEventKind::outflow,
                  std::optional<std::string> category = std::nullopt) {
    fc::PlannedEvent e;
    e.id = id;
    e.amount_cents = amount;
    e.expected_date = date;
    e.kind = kind;
    e.category = std::move(category);
    return e;
  };
  using M = std::vector<fc::RealizationMatch>;
  struct Case {
    const char* what;
    std::vector<fc::PlannedEvent> events;
    std::vector<fc::RealizationTxn> txns;
    M want;
  };
  const Case cases[] = {
      // 9,500 three days off scores 3 + 10 × 0.05 = 3.5 and beats 4 days at the exact amount.
      {"score", {event("e", 10000, "2026-03-10")},
       {{"four", "2026-03-14", 10000, {}}, {"gap", "2026-03-13", 9500, {}}}, M{{"e", "gap"}}},
      {"dropped", {event("e", 10000, "2026-03-10")},
       {{"wide", "2026-03-10", 8900, {}}, {"far", "2026-03-18", 10000, {}}, {"in", "2026-03-10", -10000, {}},
        {"zero", "2026-03-10", 0, {}}},
       M{}},
      {"a gap of exactly a tenth passes", {event("e", 10000, "2026-03-10")}, {{"t", "2026-03-17", 9000, {}}},
       M{{"e", "t"}}},
      {"inflow needs money in", {event("e", 100, "2026-03-10", fc::PlannedEventKind::inflow)},
       {{"out", "2026-03-10", 100, {}}, {"in", "2026-03-11", -100, {}}}, M{{"e", "in"}}},
      {"zero amount matches any amount by days", {event("e", 0, "2026-03-10")},
       {{"big", "2026-03-12", 999999, {}}, {"near", "2026-03-11", 1, {}}}, M{{"e", "near"}}},
      {"two events, one transaction", {event("x", 10000, "2026-03-01"), event("y", 10000, "2026-03-05")},
       {{"t", "2026-03-05", 10000, {}}, {"u", "2026-03-02", 10000, {}}}, M{{"y", "t"}, {"x", "u"}}},
      {"equal scores keep candidate order", {event("e", 100, "2026-03-10")},
       {{"first", "2026-03-11", 100, {}}, {"second", "2026-03-09", 100, {}}}, M{{"e", "first"}}},
      {"equal scores keep event order", {event("x", 100, "2026-03-10"), event("y", 100, "2026-03-10")},
       {{"t", "2026-03-10", 100, {}}}, M{{"x", "t"}}},
      {"dates that are no calendar day", {event("e", 100, "2026-02-31")}, {{"t", "2026-02-28", 100, {}}}, M{}},
      {"categories compare exactly", {event("e", 100, "2026-03-10", fc::PlannedEventKind::outflow, "Auto")},
       {{"case", "2026-03-10", 100, "auto"}, {"none", "2026-03-11", 100, {}}}, M{{"e", "none"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fc::find_realizations(c.events, c.txns), c.want) << c.what;
}

TEST_F(Forecast, SettingsDefaultsAndUpdate) {
  auto g = call("forecast_settings_get");
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.text(), R"({"userId":1,"includedAccountIds":[],"horizonMonths":12,"threshold":null,"factorInGoals":false,)"
                      R"("excludedCategories":["Transfer","TRANSFER_IN","TRANSFER_OUT"],"colaPercent":2.5,)"
                      R"("updatedAt":"2026-03-15T12:00:00.000Z"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM forecast_user_settings"), 0);

  auto update = [&](const std::string& input) { return call("forecast_settings_update", R"({"input":)" + input + "}"); };
  for (const char* bad : {"0", "61"})
    EXPECT_EQ(update(std::string(R"({"horizonMonths":)") + bad + "}").error(),
              std::string("invalid_input:horizonMonths must be in [1, 60], got ") + bad);
  EXPECT_EQ(update(R"({"threshold":{"kind":"emergency_fund_floor","absoluteCents":5}})").error(),
            "invalid_input:threshold emergency_fund_floor requires emergencyGoalId");
  EXPECT_EQ(update(R"({"threshold":{"kind":"months_expenses"}})").error(),
            "invalid_input:threshold months_expenses requires monthsExpenses");
  EXPECT_EQ(update(R"({"threshold":{"kind":"absolute"}})").error(),
            "invalid_input:threshold absolute requires absoluteCents");
  EXPECT_FALSE(update(R"({"threshold":{"absoluteCents":5}})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM forecast_user_settings"), 0);

  at(4);
  auto first = update("{}");
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_EQ(first.value.find("updatedAt")->as_string(), "2026-03-15T12:00:00.004Z");
  EXPECT_EQ(text("SELECT excluded_categories_json FROM forecast_user_settings"), R"(["Transfer","TRANSFER_IN","TRANSFER_OUT"])");

  auto abs = update(R"({"threshold":{"kind":"absolute","absoluteCents":50000,"monthsExpenses":3},"horizonMonths":60,)"
                    R"("excludedCategories":[],"includedAccountIds":["acct-1"]})");
  ASSERT_TRUE(abs.ok) << abs.error();
  EXPECT_EQ(json::dump(*abs.value.find("threshold")), R"({"kind":"absolute","absoluteCents":50000})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM forecast_user_settings WHERE threshold_months_expenses IS NULL"), 1);
  EXPECT_EQ(text("SELECT excluded_categories_json FROM forecast_user_settings"), "[]");
  EXPECT_EQ(json::dump(*abs.value.find("excludedCategories")), "[]");

  auto kept = update(R"({"horizonMonths":1,"colaPercent":null})");
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(json::dump(*kept.value.find("threshold")), R"({"kind":"absolute","absoluteCents":50000})");
  EXPECT_EQ(kept.value.find("colaPercent")->as_number(), 2.5);
  auto cleared = update(R"({"threshold":null})");
  ASSERT_TRUE(cleared.ok);
  EXPECT_TRUE(cleared.value.find("threshold")->is_null());
  auto months = update(R"({"threshold":["months_expenses",null,null,3]})");
  ASSERT_TRUE(months.ok) << months.error();
  EXPECT_EQ(json::dump(*months.value.find("threshold")), R"({"kind":"months_expenses","monthsExpenses":3.0})");
}

TEST_F(Forecast, SettingsRowsThatReadPartlyOrNotAtAll) {
  exec("INSERT INTO forecast_user_settings (user_id, included_account_ids_json, horizon_months, threshold_kind, "
       "threshold_absolute_cents, factor_in_goals, excluded_categories_json, cola_percent, updated_at) VALUES "
       "(1, 'not json', 99, 'absolute', NULL, 2, NULL, NULL, 'then')");
  auto g = call("forecast_settings_get");
  EXPECT_EQ(g.text(), R"({"userId":1,"includedAccountIds":[],"horizonMonths":99,"threshold":null,"factorInGoals":true,)"
                      R"("excludedCategories":[],"colaPercent":2.5,"updatedAt":"then"})");

  // A row that does not read: the get answers the defaults, the update writes nothing.
  exec("UPDATE forecast_user_settings SET horizon_months = 'x'");
  auto d = call("forecast_settings_get");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.value.find("horizonMonths")->as_integer(), 12);
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(call("forecast_settings_update", R"({"input":{"colaPercent":3}})").error(), "internal_error");
  EXPECT_NE(logs.find("forecast_settings_update: db error"), nullptr);
  EXPECT_EQ(text("SELECT horizon_months FROM forecast_user_settings"), "x");
  EXPECT_EQ(text("SELECT updated_at FROM forecast_user_settings"), "then");
}

TEST_F(Forecast, FederalSalaryIsProjectedFromTheGsProfile) {
  income("Pay", R"(,"federalMetadata":{"grade":9,"step":1,"nextStepIncreaseDate":"2026-04-01",)"
                R"("nextStepIncreaseDeltaCents":7,"colaExpectedJanuary":false})");
  income("Side", "");
  exec("UPDATE income_recurrences SET source_type = 'other_salary' WHERE name = 'Side'");
  auto stored = [&] { return json::dump(*call("forecast_income_list").value.as_array().at(0).find("federalMetadata")); };
  const std::string kept = R"({"grade":9,"step":1,"nextStepIncreaseDate":"2026-04-01","nextStepIncreaseDeltaCents":7,)"
                           R"("colaExpectedJanuary":false})";

  // An incomplete profile leaves the stored pay data in force.
  EXPECT_EQ(stored(), kept);
  exec("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay, fers_start_date) "
       "VALUES (1, 'GS-12', 5, NULL, '2018-03-01') ON CONFLICT(user_id) DO UPDATE SET gs_grade = excluded.gs_grade, "
       "gs_step = excluded.gs_step, locality_pay = NULL, fers_start_date = excluded.fers_start_date");
  EXPECT_EQ(stored(), kept);

  // Step 5 began with the FERS start date: steps 6 to 8 are behind, 9 is due in 2028.
  exec("UPDATE user_settings SET locality_pay = 'DCB'");
  json::Value listed = call("forecast_income_list").value;
  const json::Value* meta = listed.as_array().at(0).find("federalMetadata");
  EXPECT_EQ(meta->find("step")->as_integer(), 8);
  EXPECT_EQ(meta->find("nextStepIncreaseDate")->as_string(), "2028-02-17");  // waits of 104 and 156 weeks
  EXPECT_EQ(call("forecast_income_list").value.as_array().at(1).find("federalMetadata")->is_null(), true)
      << "another salary takes nothing from the profile";

  // The date the step began, when given, times the increase.
  exec("UPDATE user_settings SET gs_step_anchor_date = '2024-08-01'");
  auto incomes = call("forecast_income_list").value;
  meta = incomes.as_array().at(0).find("federalMetadata");
  EXPECT_EQ(json::dump(*meta), R"({"payPlan":"GS","grade":12,"step":5,"locality":"DCB","nextStepIncreaseDate":"2026-07-30",)"
                               R"("nextStepIncreaseDeltaCents":)" +
                                   std::to_string(static_cast<int64_t>(meta->find("nextStepIncreaseDeltaCents")->as_integer())) +
                                   R"(,"colaExpectedJanuary":true})");
  const int64_t delta = meta->find("nextStepIncreaseDeltaCents")->as_integer();
  EXPECT_GT(delta, 250000 / 50) << "a step is worth about 3 % of pay";
  EXPECT_LT(delta, 250000 / 25);

  // The inflows of each month ("YYYY-MM") a forecast of the federal salary projects.
  incomes.as_array().erase(incomes.as_array().begin() + 1);
  auto monthly_inflows = [&](double raise) {
    json::Value inputs = *json::parse(
        R"({"asOf":"2026-03-15","horizonMonths":12,"startingBalanceCents":0,"bills":[],"plannedEvents":[],)"
        R"("variableSpending":[],"goalContributions":[]})");
    inputs.set("incomes", incomes);
    inputs.set("colaPercent", raise);
    auto months = call("forecast_compute", R"({"inputs":)" + json::dump(inputs) + "}");
    EXPECT_TRUE(months.ok) << months.error();
    std::map<std::string, int64_t> out;
    if (months.ok)
      for (const auto& m : months.value.as_array()) out[m.find("month")->as_string()] = m.find("inflowsCents")->as_integer();
    return out;
  };
  // Paydays 2026-03-20 + 14 n: two in July, the first after the step date on 7 August.
  const auto flat = monthly_inflows(0);
  const auto raised = monthly_inflows(3);
  EXPECT_EQ(flat.at("2026-07"), 2 * 250000);
  EXPECT_EQ(flat.at("2026-08"), 2 * (250000 + delta));
  EXPECT_EQ(raised.at("2026-12"), flat.at("2026-12")) << "the raise comes in January";
  EXPECT_EQ(flat.at("2027-01"), 2 * (250000 + delta));
  EXPECT_GT(raised.at("2027-01"), flat.at("2027-01") + 2 * 7000);
}
