// The assembled briefing over seeded rows: which date each section counts from, the
// empty state, the bank connections and imported accounts, the settings salary, liabilities, goals, the
// upcoming window, the AI brief and the Roth catch-up flag.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "commands/dashboard_fixture.hpp"
#include "crypto/row_wrap.hpp"
#include "services/csv_import/csv_import.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
using tobrink::testing::dashboard::at;
using tobrink::testing::dashboard::Dashboard;
using tobrink::testing::dashboard::member;

namespace {

// The ids of the attention items, in the order shown.
std::vector<std::string> attention_ids(const json::Value& b) {
  std::vector<std::string> ids;
  if (const auto* list = b.find("attention"); list && list->is_array())
    for (const auto& item : list->as_array()) ids.push_back(item.find("id")->as_string());
  return ids;
}

std::string attention_field(const json::Value& b, size_t index, std::string_view key) {
  const auto* list = b.find("attention");
  if (!list || !list->is_array() || list->as_array().size() <= index) return "";
  const auto* v = list->as_array()[index].find(key);
  return v && v->is_string() ? v->as_string() : "";
}

class Briefing : public Dashboard {
 protected:
  // One bank connection for the accounts to hang from.
  void add_item() { sql("INSERT INTO plaid_items (id, user_id, item_id, access_token, status) VALUES (1, 1, 'i1', '', 'active')"); }
  void add_account(const std::string& id, const std::string& name) {
    sql("INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('" + id + "', 1, 1, '" + name +
        "', 'credit')");
  }
  void add_liability(const std::string& account, const std::string& type, const std::string& details) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO account_liabilities (account_id, type, details_json, last_synced_at) "
                              "VALUES (?1, ?2, ?3, 'x')",
                              {account, type, details}),
                    "liability");
      return 0;
    });
  }
  void add_bill(const std::string& id, std::optional<int> day, const char* last_matched = nullptr) {
    with_db([&](db::Connection& c) {
      ledger::check(
          c.execute("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, expected_amount_cents, "
                    "expected_day_of_month, enabled, source, last_matched_date, created_at, updated_at) VALUES "
                    "(?1, 1, ?1, lower(?1), 'monthly', 1000, ?2, 1, 'manual', ?3, 'x', 'x')",
                    {id, day, last_matched}),
          "bill");
      return 0;
    });
  }
  void add_event(const std::string& name, const std::string& date, const char* kind = "outflow",
                 const char* realized = nullptr) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO planned_events (id, user_id, name, kind, amount_cents, expected_date, "
                              "realized_transaction_id, created_at, updated_at) VALUES (?1, 1, ?1, ?2, 500, ?3, ?4, 'x', 'x')",
                              {name, kind, date, realized}),
                    "event");
      return 0;
    });
  }
  void add_income(const std::string& name, const std::string& next, bool enabled = true) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO income_recurrences (id, user_id, name, source_type, cadence, "
                              "expected_net_cents, next_expected_date, enabled, created_at, updated_at) VALUES "
                              "(?1, 1, ?1, 'federal_salary', 'biweekly', 250000, ?2, ?3, 'x', 'x')",
                              {name, next, enabled ? 1 : 0}),
                    "income");
      return 0;
    });
  }
  void fica_wages_cents(std::optional<int64_t> cents) {
    sql("DELETE FROM user_tsp_profile");
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO user_tsp_profile (user_id, prior_year_fica_wages_cents) VALUES (1, ?1)",
                              {cents}),
                    "tsp profile");
      return 0;
    });
  }
};

// `today` is the local date and feeds only the upcoming window; the liability rule's
// day and the year of the Roth catch-up rule come from the UTC `now`.
TEST_F(Briefing, UpcomingCountsFromTheLocalDateEverythingElseFromUtc) {
  add_item();
  add_account("visa", "Visa");
  add_account("amex", "Amex");
  add_liability("visa", "credit", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-10"})");
  add_liability("amex", "credit", R"({"minimum_payment_amount":40,"next_payment_due_date":"2025-12-31"})");
  add_bill("Rent", 10);
  add_bill("Storage", 31);
  for (const char* d : {"2026-03-10", "2026-03-17", "2025-12-31", "2026-01-07"}) add_event(std::string("Event ") + d, d);
  fica_wages_cents(20'000'000);
  // New York's rules as a POSIX zone text, so no zone database is needed.
  const char* new_york = "EST5EDT,M3.2.0,M11.1.0";

  struct Case {
    core::TimePoint now;
    const char* zone;
    const char* next7;
    std::vector<std::string> attention;
    const char* liability_title;
  } cases[] = {
      // 22:30 on 10 March in New York: the local date is a day behind the UTC one.
      {at(2026, 3, 11, 2, 30), new_york,
       R"([{"dateIso":"2026-03-10","kind":"bill","description":"Rent","amountCents":1000,"direction":"out"},)"
       R"({"dateIso":"2026-03-10","kind":"planned-event","description":"Event 2026-03-10","amountCents":500,"direction":"out"}])",
       {"liability_due_visa_2026-03-10", "secure603_active_2026"}, "Visa payment due yesterday"},
      // 21:30 on New Year's Eve in New York, already 2026 in UTC.
      {at(2026, 1, 1, 2, 30), new_york,
       R"([{"dateIso":"2025-12-31","kind":"bill","description":"Storage","amountCents":1000,"direction":"out"},)"
       R"({"dateIso":"2025-12-31","kind":"planned-event","description":"Event 2025-12-31","amountCents":500,"direction":"out"}])",
       {"liability_due_amex_2025-12-31", "secure603_active_2026"}, "Amex payment due yesterday"},
      // The same instant as the first case seen from UTC: both dates are 11 March.
      {at(2026, 3, 11, 2, 30), "UTC0",
       R"([{"dateIso":"2026-03-17","kind":"planned-event","description":"Event 2026-03-17","amountCents":500,"direction":"out"}])",
       {"liability_due_visa_2026-03-10", "secure603_active_2026"}, "Visa payment due yesterday"},
      // 05:00 on 11 March in Tokyo, still 10 March in UTC: the local date is a day ahead.
      {at(2026, 3, 10, 20), "JST-9",
       R"([{"dateIso":"2026-03-17","kind":"planned-event","description":"Event 2026-03-17","amountCents":500,"direction":"out"}])",
       {"liability_due_visa_2026-03-10", "secure603_active_2026"}, "Visa payment due today"},
      // Mid-morning in New York: one date for both.
      {at(2026, 3, 10, 15), new_york,
       R"([{"dateIso":"2026-03-10","kind":"bill","description":"Rent","amountCents":1000,"direction":"out"},)"
       R"({"dateIso":"2026-03-10","kind":"planned-event","description":"Event 2026-03-10","amountCents":500,"direction":"out"}])",
       {"liability_due_visa_2026-03-10", "secure603_active_2026"}, "Visa payment due today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::format_rfc3339_millis(c.now) + " " + c.zone);
    local_zone(c.zone);
    core::set_fixed_now(c.now);
    auto b = briefing();
    EXPECT_EQ(member(b, {"next7Days"}), c.next7);
    EXPECT_EQ(attention_ids(b), c.attention);
    EXPECT_EQ(attention_field(b, 0, "title"), c.liability_title);
  }
}

TEST_F(Briefing, EmptyStateFromConnectionsAndSnapshots) {
  struct Case {
    std::vector<const char*> statuses;
    int snapshots;
    const char* empty_state;
    const char* counts;  // total, active, needs attention, disconnected
  } cases[] = {
      {{}, 0, R"("zero-data")", "0,0,0,0"},
      {{}, 1, R"("insufficient-history")", "0,0,0,0"},
      {{}, 2, "null", "0,0,0,0"},
      {{"active"}, 0, "null", "1,1,0,0"},
      {{"active"}, 1, R"("insufficient-history")", "1,1,0,0"},
      {{"disconnected", "disconnected"}, 0, R"("disconnected-all")", "2,0,0,2"},
      {{"disconnected", "disconnected"}, 1, R"("disconnected-all")", "2,0,0,2"},
      {{"disconnected", "pending_reauth"}, 1, R"("insufficient-history")", "2,0,1,1"},
      {{"disconnected", "pending_reauth"}, 2, "null", "2,0,1,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.statuses.size()) + " items, " + std::to_string(c.snapshots) + " snapshots");
    sql("DELETE FROM plaid_items");
    sql("DELETE FROM net_worth_snapshots");
    int n = 0;
    for (const char* s : c.statuses)
      sql("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (1, 'i" + std::to_string(++n) +
          "', '', '" + s + "')");
    for (int i = 0; i < c.snapshots; ++i)
      sql("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, breakdown) "
          "VALUES (1, '2026-03-0" + std::to_string(i + 1) + "T00:00:00.000Z', 0, 0, 0, 100000, '[]')");
    auto b = briefing();
    EXPECT_EQ(member(b, {"emptyState"}), c.empty_state);
    auto s = [&](const char* k) { return member(b, {"syncStatus", k}); };
    EXPECT_EQ(s("totalItems") + "," + s("activeItems") + "," + s("needsAttentionItems") + "," + s("disconnectedItems"),
              c.counts);
  }
}

TEST_F(Briefing, BankConnectionsInGreetingHealthAndSync) {
  sql("INSERT INTO user_settings (user_id, display_name) VALUES (1, 'Pat')");
  // Inserted out of id order; every list follows the ids.
  sql("INSERT INTO plaid_items (id, user_id, item_id, access_token, institution, status, last_synced_at, "
      "last_error_code, new_accounts_available_at) VALUES "
      "(7, 1, 'i7', '', 'Zeta Bank', 'pending_reauth', '2026-03-01T10:00:00Z', 'ITEM_LOGIN_REQUIRED', '2026-03-02T00:00:00Z'), "
      "(3, 1, 'i3', '', NULL, 'disconnected', '2026-02-28T23:59:59Z', NULL, NULL), "
      "(1, 1, 'i1', '', 'Acme', 'active', '2026-03-01 11:00:00', NULL, NULL), "
      "(9, 1, 'i9', '', 'Odd', 'pending_reauth', NULL, 'X', NULL)");
  auto b = briefing();
  // The stored texts compare byte-wise: the T of the 10:00 time sorts after the blank
  // of the 11:00 one.
  EXPECT_EQ(member(b, {"greeting"}),
            R"({"displayName":"Pat","email":"local@example.invalid","lastSyncedAt":"2026-03-01T10:00:00Z",)"
            R"("anyNeedsAttention":true,"degradedInstitutionName":"Unknown institution"})");
  EXPECT_EQ(member(b, {"accountHealth"}),
            R"({"degradedInstitutions":[{"institutionName":"Unknown institution","status":"disconnected","lastErrorCode":null},)"
            R"({"institutionName":"Zeta Bank","status":"pending_reauth","lastErrorCode":"ITEM_LOGIN_REQUIRED"},)"
            R"({"institutionName":"Odd","status":"pending_reauth","lastErrorCode":"X"}]})");
  EXPECT_EQ(member(b, {"syncStatus"}),
            R"({"totalItems":4,"activeItems":1,"needsAttentionItems":2,"disconnectedItems":1,"lastSyncedAt":"2026-03-01T10:00:00Z","importedAccounts":0,"syncFailedItems":0})");
  // The first connection needing the user is the disconnected one without a name.
  EXPECT_EQ(attention_ids(b), (std::vector<std::string>{"plaid_item_3", "plaid_new_accounts_7"}));
  EXPECT_EQ(attention_field(b, 0, "body"), "Unknown institution is disconnected from Plaid.");
  EXPECT_EQ(member(b, {"emptyState"}), "null");
}

// Accounts imported from files hang from a pseudo-item that is never synced: it is no
// bank link to count, to call healthy or to reconnect, and its accounts are data.
TEST_F(Briefing, ImportedAccountsAreNoBankLinks) {
  struct Case {
    const char* link_status;  // of one bank link beside the imports, or none
    int imports;
    const char* sync_status;
    const char* empty_state;
  } cases[] = {
      {nullptr, 2, R"({"totalItems":0,"activeItems":0,"needsAttentionItems":0,"disconnectedItems":0,"lastSyncedAt":null,"importedAccounts":2,"syncFailedItems":0})", "null"},
      {"active", 1, R"({"totalItems":1,"activeItems":1,"needsAttentionItems":0,"disconnectedItems":0,"lastSyncedAt":"2026-03-09T08:00:00Z","importedAccounts":1,"syncFailedItems":0})", "null"},
      {"disconnected", 1, R"({"totalItems":1,"activeItems":0,"needsAttentionItems":0,"disconnectedItems":1,"lastSyncedAt":"2026-03-09T08:00:00Z","importedAccounts":1,"syncFailedItems":0})", "null"},
      {"disconnected", 0, R"({"totalItems":1,"activeItems":0,"needsAttentionItems":0,"disconnectedItems":1,"lastSyncedAt":"2026-03-09T08:00:00Z","importedAccounts":0,"syncFailedItems":0})", R"("disconnected-all")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link_status ? c.link_status : "no") + " link, " + std::to_string(c.imports) + " imports");
    sql("DELETE FROM transactions_raw");
    sql("DELETE FROM accounts");
    sql("DELETE FROM plaid_items");
    sql("DELETE FROM user_settings");
    // The last visit was before anything was linked or imported.
    sql("INSERT INTO user_settings (user_id, last_dashboard_view_at) VALUES (1, '2026-03-01T00:00:00.000Z')");
    if (c.link_status)
      sql(std::string("INSERT INTO plaid_items (user_id, item_id, access_token, institution, status, last_synced_at, linked_at) "
                      "VALUES (1, 'bank-1', '', 'Acme', '") +
          c.link_status + "', '2026-03-09T08:00:00Z', '2026-03-09T08:00:00Z')");
    for (int i = 0; i < c.imports; ++i)
      with_db([&](db::Connection& conn) {
        auto r = services::csv_import::import_csv_transactions(conn, 1, "Date,Description,Amount\n2026-03-02,Coffee " + std::to_string(i) + ",-4.50\n",
                                                               "Statement " + std::to_string(i));
        EXPECT_TRUE(r) << r.error().message();
        return 0;
      });
    auto b = briefing();
    EXPECT_EQ(member(b, {"syncStatus"}), c.sync_status);
    EXPECT_EQ(member(b, {"emptyState"}), c.empty_state);
    EXPECT_EQ(member(b, {"accountHealth"}),
              std::string(c.link_status && std::string_view(c.link_status) == "disconnected"
                              ? R"({"degradedInstitutions":[{"institutionName":"Acme","status":"disconnected","lastErrorCode":null}]})"
                              : R"({"degradedInstitutions":[]})"));
    // Only the bank link counts as linked since the last visit.
    EXPECT_EQ(member(b, {"whatChanged", "institutionsReconnectedCount"}), c.link_status ? "1" : "0");
    EXPECT_EQ(member(b, {"greeting", "lastSyncedAt"}), c.link_status ? R"("2026-03-09T08:00:00Z")" : "null");
  }
}

TEST_F(Briefing, AnnualSalaryFromCentsOrRoundedDollars) {
  // 370 years of military service stretch the projection until half a cent of salary
  // moves the whole-dollar amount: 4,704 months at 1 % a year.
  struct Case {
    const char* salary;
    const char* salary_cents;
    const char* projection;
  } cases[] = {
      {"60000.125", "NULL", "23520100"},  // 60,000.13: 235,200.51 dollars (60,000.125 would give 235,200.49)
      {"60000.125", "5000000", "19600000"},  // the cents column wins
      {"NULL", "6000013", "23520100"},
      {"1e999", "NULL", "null"},  // infinite: no salary
      {"1e300", "NULL", "null"},  // beyond the cents range: no salary
      {"NULL", "NULL", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.salary) + " / " + c.salary_cents);
    sql("DELETE FROM user_settings");
    sql(std::string("INSERT INTO user_settings (user_id, birth_date, fers_start_date, military_service_years, "
                    "annual_salary, annual_salary_cents) VALUES (1, '1970-06-15', '2005-06-15', 370, ") +
        c.salary + ", " + c.salary_cents + ")");
    auto b = briefing();
    EXPECT_EQ(member(b, {"federal", "fers", "annualProjectionCents"}), c.projection);
    EXPECT_EQ(member(b, {"federal", "fers", "status"}), std::string(c.projection) == "null" ? R"("data-missing")"
                                                                                           : R"("on-pace")");
  }
}

TEST_F(Briefing, LiabilityDetailsFeedThePaymentRule) {
  add_item();
  add_account("a1", "Zeta Card");
  add_account("a2", "Alpha Card");
  struct Row {
    const char* account;
    const char* type;
    const char* details;
  };
  struct Case {
    std::vector<Row> rows;
    const char* title;  // "" when no item
    const char* body;
  } cases[] = {
      {{{"a1", "credit", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"})"}},
       "Zeta Card payment due in 2 days", "Zeta Card minimum payment of $25.00 is due in 2 days."},
      // A payment given as text is no number: the next monthly payment stands in.
      {{{"a1", "credit", R"({"minimum_payment_amount":"30","next_monthly_payment":40.5,"next_payment_due_date":"2026-03-11"})"}},
       "Zeta Card payment due tomorrow", "Zeta Card minimum payment of $40.50 is due tomorrow."},
      {{{"a1", "student", R"({"next_monthly_payment":12,"next_payment_due_date":"2026-03-10","aprs":[{"apr_percentage":"x"}]})"}},
       "Zeta Card payment due today", "Zeta Card minimum payment of $12.00 is due today."},
      {{{"a1", "other", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"})"}}, "", ""},
      {{{"a1", "Credit", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"})"}}, "", ""},
      {{{"a1", "credit", "not json"}}, "", ""},
      {{{"a1", "credit", R"({"minimum_payment_amount":25,"next_payment_due_date":20260312})"}}, "", ""},
      {{{"a1", "credit", R"([{"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"}])"}}, "", ""},
      // Equal days: the account first by name wins, whatever the insertion order.
      {{{"a1", "credit", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"})"},
        {"a2", "credit", R"({"minimum_payment_amount":35,"next_payment_due_date":"2026-03-12"})"}},
       "Alpha Card payment due in 2 days", "Alpha Card minimum payment of $35.00 is due in 2 days."},
      // An unreadable row of the first name does not hide the second.
      {{{"a2", "credit", "{"}, {"a1", "credit", R"({"minimum_payment_amount":25,"next_payment_due_date":"2026-03-12"})"}},
       "Zeta Card payment due in 2 days", "Zeta Card minimum payment of $25.00 is due in 2 days."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rows.front().type) + " " + c.rows.front().details);
    sql("DELETE FROM account_liabilities");
    for (const auto& r : c.rows) add_liability(r.account, r.type, r.details);
    auto b = briefing();
    EXPECT_EQ(attention_field(b, 0, "title"), c.title);
    EXPECT_EQ(attention_field(b, 0, "body"), c.body);
  }
}

TEST_F(Briefing, FirstThreeGoalsWithTheirPace) {
  // now is 2026-03-10T09:00Z: a target on 20 March leaves 10 days, so 1,000 cents to go
  // need 100 a day; 1,500 saved over the 30 days since 8 February is 50 a day.
  sql("INSERT INTO savings_goals (id, user_id, name, target_amount_cents, target_date, priority, progress_source, "
      "created_at, updated_at, archived_at) VALUES "
      "('extra', 1, 'Extra', 1000, NULL, 3, 'manual', '2026-01-01', 'x', NULL), "
      "('fast', 1, 'Fast', 8500, '2026-03-20', 1, 'manual', '2026-01-02', 'x', NULL), "
      "('undated', 1, 'Undated', 5000, NULL, 1, 'manual', '2026-01-01', 'x', NULL), "
      "('gone', 1, 'Gone', 1000, '2026-03-20', 0, 'manual', '2026-01-01', 'x', '2026-02-01'), "
      "('half', 1, 'Half', 2500, '2026-03-20', 0, 'manual', '2026-01-05', 'x', NULL)");
  sql("INSERT INTO savings_goal_manual_snapshots (goal_id, balance_cents, as_of_date, created_at) VALUES "
      "('half', 0, '2026-02-08', 'x'), ('half', 1500, '2026-03-10', 'x'), "
      "('fast', 0, '2026-02-08', 'x'), ('fast', 7500, '2026-03-10', 'x'), "
      "('undated', 0, '2026-02-08', 'x'), ('undated', 3000, '2026-03-10', 'x'), "
      "('gone', 0, '2026-02-08', 'x')");
  auto b = briefing();
  const auto* items = b.find("goals") ? b.find("goals")->find("items") : nullptr;
  ASSERT_TRUE(items && items->is_array());
  struct Expect {
    const char* id;
    double pace;  // limited to 1 when ahead; 1 without a required pace
    int64_t current, target;
  } expected[] = {{"half", 0.5, 1500, 2500}, {"undated", 1.0, 3000, 5000}, {"fast", 1.0, 7500, 8500}};
  ASSERT_EQ(items->as_array().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& item = items->as_array()[i];
    EXPECT_EQ(item.find("id")->as_string(), expected[i].id);
    EXPECT_DOUBLE_EQ(item.find("observedPaceRatio")->as_number(), expected[i].pace) << expected[i].id;
    EXPECT_EQ(item.find("currentCents")->as_integer(), expected[i].current) << expected[i].id;
    EXPECT_EQ(item.find("targetCents")->as_integer(), expected[i].target) << expected[i].id;
  }
  EXPECT_DOUBLE_EQ(items->as_array()[0].find("progressRatio")->as_number(), 0.6);
  EXPECT_EQ(attention_ids(b), std::vector<std::string>{"goal_behind_half"});
  EXPECT_EQ(attention_field(b, 0, "body"), "Half is 50% behind required pace year-to-date.");
}

TEST_F(Briefing, LinkedAccountGoalTakesTheAccountBalance) {
  add_item();
  sql("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, included_in_aggregations, current_balance_cents) "
      "VALUES ('chk', 1, 1, 'Checking', 'depository', 0, 4000), ('nobal', 1, 1, 'New', 'depository', 1, NULL)");
  sql("INSERT INTO savings_goals (id, user_id, name, target_amount_cents, priority, progress_source, linked_account_id, "
      "created_at, updated_at) VALUES "
      "('g1', 1, 'Linked', 10000, 0, 'linked_account', 'chk', 'x', 'x'), "
      "('g2', 1, 'Missing', 10000, 1, 'linked_account', 'gone', 'x', 'x'), "
      "('g3', 1, 'No balance', 10000, 2, 'linked_account', 'nobal', 'x', 'x')");
  auto b = briefing();
  const auto* items = b.find("goals")->find("items");
  ASSERT_EQ(items->size(), 3u);
  // An account left out of the totals still feeds its goal.
  EXPECT_EQ(items->as_array()[0].find("currentCents")->as_integer(), 4000);
  EXPECT_DOUBLE_EQ(items->as_array()[0].find("progressRatio")->as_number(), 0.4);
  EXPECT_EQ(items->as_array()[1].find("currentCents")->as_integer(), 0);
  EXPECT_EQ(items->as_array()[2].find("currentCents")->as_integer(), 0);
}

TEST_F(Briefing, UpcomingWindowAndOrder) {
  // today 2026-03-10: the window runs to 2026-03-16 inclusive.
  add_event("Refund", "2026-03-13", "inflow");
  add_event("Trip", "2026-03-10");
  add_event("Done", "2026-03-12", "outflow", "t-1");  // realized
  add_event("Next week", "2026-03-17");
  add_bill("Water", 16);
  add_bill("Power", 13);
  add_bill("Gym", 13, "2025-10-01");  // stopped
  add_bill("Phone", 9);               // next on 9 April
  add_bill("No day", std::nullopt);
  add_income("Salary", "2026-03-13");
  add_income("Side job", "2026-03-13", false);
  add_income("Stamped", "2026-03-11T00:00:00Z");
  add_income("Later", "2026-03-17");
  add_income("Earlier", "2026-03-09");
  auto b = briefing();
  EXPECT_EQ(member(b, {"next7Days"}),
            R"([{"dateIso":"2026-03-10","kind":"planned-event","description":"Trip","amountCents":500,"direction":"out"},)"
            R"({"dateIso":"2026-03-13","kind":"payday","description":"Salary","amountCents":250000,"direction":"in"},)"
            R"({"dateIso":"2026-03-13","kind":"bill","description":"Power","amountCents":1000,"direction":"out"},)"
            R"({"dateIso":"2026-03-13","kind":"planned-event","description":"Refund","amountCents":500,"direction":"in"},)"
            R"({"dateIso":"2026-03-16","kind":"bill","description":"Water","amountCents":1000,"direction":"out"}])");
}

TEST_F(Briefing, LatestAiBrief) {
  std::array<uint8_t, 32> other_key{};
  other_key.fill(0x5a);
  boot->master_key.span()[0] = 0x11;
  auto seal = [](std::span<const uint8_t> key, const char* text) { return *crypto::wrap_enc_v1(key, text); };
  struct Row {
    const char* created_at;
    const char* mode;
    std::string response;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    const char* ai;
  } cases[] = {
      {"sealed under another key", {{"2026-03-09 10:00:00", "brief", seal(other_key, "secret")}},
       R"({"lastRunIso":null,"body":null})"},
      {"sealed under the master key", {{"2026-03-09 10:00:00", "brief", seal(boot->master_key.view(), "Spend less.")}},
       R"({"lastRunIso":"2026-03-09 10:00:00","body":"Spend less."})"},
      {"clear text", {{"2026-03-09 10:00:00", "brief", "As stored."}},
       R"({"lastRunIso":"2026-03-09 10:00:00","body":"As stored."})"},
      {"empty", {{"2026-03-09 10:00:00", "brief", ""}}, R"({"lastRunIso":null,"body":null})"},
      {"newest by parsed time, not by text",
       {{"2026-03-09 10:00:00", "brief", "ten"}, {"2026-03-09T09:30:00", "brief", "half nine"}},
       R"({"lastRunIso":"2026-03-09 10:00:00","body":"ten"})"},
      {"other modes are not briefs", {{"2026-03-09 10:00:00", "brief", "brief"}, {"2026-03-10 08:00:00", "chat", "chat"}},
       R"({"lastRunIso":"2026-03-09 10:00:00","body":"brief"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM ai_interactions");
    for (const auto& r : c.rows)
      with_db([&](db::Connection& conn) {
        ledger::check(conn.execute("INSERT INTO ai_interactions (user_id, created_at, prompt_version, model_used, "
                                   "structured_input, ai_response, mode) VALUES (1, ?1, 'v1', 'm', '{}', ?2, ?3)",
                                   {r.created_at, r.response, r.mode}),
                      "brief");
        return 0;
      });
    EXPECT_EQ(member(briefing(), {"ai"}), c.ai);
  }
}

TEST_F(Briefing, RothCatchUpMandateAboveTheWageThreshold) {
  struct Case {
    std::optional<int64_t> wages_cents;
    std::vector<std::string> attention;
  } cases[] = {
      {std::nullopt, {}},
      {15'000'000, {}},  // exactly 150,000 dollars is not above
      {15'000'001, {"secure603_active_2026"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wages_cents ? std::to_string(*c.wages_cents) : "none");
    fica_wages_cents(c.wages_cents);
    auto b = briefing();
    EXPECT_EQ(attention_ids(b), c.attention);
  }
  EXPECT_EQ(attention_field(briefing(), 0, "title"), "Roth catch-up mandate active this year");
}

// Each member of the attention snapshot filled from its rows, seen through the item
// its rule makes (now 2026-03-10T09:00Z).
TEST_F(Briefing, AttentionSnapshotFilledFromTheRows) {
  const std::string item = "INSERT INTO plaid_items (id, user_id, item_id, access_token, status) VALUES (1, 1, 'i1', '', 'active')";
  const std::string account =
      "INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('a', 1, 1, 'Brokerage', 'investment')";
  const std::string tsp_3 = "INSERT INTO user_settings (user_id, tsp_contribution) VALUES (1, 3)";
  const std::string stopped_bill =
      "INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, expected_amount_cents, enabled, "
      "source, last_matched_date, created_at, updated_at) VALUES ('gym', 1, 'Gym', 'gym', 'monthly', 1000, 1, 'manual', "
      "'2025-10-01', 'x', 'x')";
  const std::string holdings =
      "INSERT INTO account_holdings (account_id, security_id, quantity, last_synced_at, ticker_symbol, "
      "institution_value_cents) VALUES ('a', 's1', 1, 'x', 'VTI', 6000), ('a', 's2', 1, 'x', 'BND', 4000)";
  const std::string pslf_95 = "INSERT INTO pslf_info (user_id, qualifying_payments) VALUES (1, 95)";
  auto snapshots = [](std::vector<std::pair<const char*, int64_t>> rows) {
    std::string q = "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, "
                    "breakdown) VALUES ";
    for (size_t i = 0; i < rows.size(); ++i)
      q += (i ? ", " : "") + std::string("(1, '") + rows[i].first + "', 0, 0, 0, " + std::to_string(rows[i].second) +
           ", '[]')";
    return q;
  };
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> ids;
    const char* first_body;
  } cases[] = {
      {"settings contribution in per cent", {tsp_3}, {"tsp_match_gap"},
       "TSP contribution rate is 3%. Full match engages at 5%."},
      {"profile default of 5 %", {}, {}, ""},
      {"a CSRS member has no agency match to miss",
       {"INSERT INTO user_settings (user_id, tsp_contribution, birth_date, fers_start_date) VALUES (1, 3, '1958-02-11', "
        "'1979-08-06')"},
       {}, ""},
      {"a dismissed item stays away", {tsp_3, "UPDATE user_settings SET dismissed_attention_ids_json = '[\"tsp_match_gap\"]'"},
       {}, ""},
      {"stopped bill", {stopped_bill}, {"bill_stopped_gym"}, "Gym has no matching charge within 2× its typical cadence."},
      {"a disabled bill is not summarised", {stopped_bill, "UPDATE recurring_bills SET enabled = 0"}, {}, ""},
      {"holdings", {item, account, holdings}, {"holdings_concentration_VTI"},
       "VTI accounts for 60% of your linked non-TSP investment value."},
      {"PSLF payments", {pslf_95}, {"pslf_milestone_100"}, "95 of 120 qualifying payments; 5 from the 100 milestone."},
      {"no PSLF payments", {"INSERT INTO pslf_info (user_id, qualifying_payments) VALUES (1, 0)"}, {}, ""},
      {"category spending",
       {item, account,
        "INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, plaid_category, raw_description, "
        "first_seen_at, last_synced_at) VALUES ('t1', 1, 'a', '2026-03-02', 3000, 'FOOD_AND_DRINK', 'x', 'x', 'x'), "
        "('t2', 1, 'a', '2025-10-15', 6000, 'FOOD_AND_DRINK', 'x', 'x', 'x')"},
       {"category_spike_food_and_drink_2026-03"},
       "Food and Drink is 150% above the trailing 5-month average month-to-date."},
      // The prior month is the newest snapshot at least 30 days before the newest one,
      // whatever number of rows lie between.
      {"net worth a month back by date",
       {snapshots({{"2026-01-01T00:00:00.000Z", 10'000'000}, {"2026-02-05T00:00:00.000Z", 10'000'000},
                   {"2026-03-09T00:00:00.000Z", 9'500'000}})},
       {"net_worth_drop_2026-03"}, "Net worth $95,000 is down 5% from $100,000 a month ago."},
      {"the day itself counts as a month back",
       {snapshots({{"2026-02-07T23:00:00.000Z", 10'000'000}, {"2026-03-09T01:00:00.000Z", 9'500'000}})},
       {"net_worth_drop_2026-03"}, "Net worth $95,000 is down 5% from $100,000 a month ago."},
      {"no snapshot a month older",
       {snapshots({{"2026-02-08T00:00:00.000Z", 10'000'000}, {"2026-03-09T00:00:00.000Z", 5'000'000}})}, {}, ""},
      // Two attention items before two info items, cut to three.
      {"at most three, by severity", {item, account, holdings, pslf_95, tsp_3, stopped_bill},
       {"tsp_match_gap", "bill_stopped_gym", "holdings_concentration_VTI"},
       "TSP contribution rate is 3%. Full match engages at 5%."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    with_db([](db::Connection& conn) { return ledger::add_user(conn, "local@example.invalid"); });
    for (const auto& r : c.rows) sql(r);
    auto b = briefing();
    EXPECT_EQ(attention_ids(b), c.ids);
    EXPECT_EQ(attention_field(b, 0, "body"), c.first_body);
  }
}

// A failed read anywhere ends the whole briefing; the log names the read, and the
// lock is free for the next command.
TEST_F(Briefing, AFailedStepEndsTheBriefing) {
  struct Case {
    const char* drop;
    const char* cause_starts;
  } cases[] = {
      {"plaid_items", "no such table"},
      {"account_liabilities", "no such table"},
      {"account_holdings", "no such table"},
      {"net_worth_snapshots", "no such table"},
      {"recurring_bills", "no such table"},
      {"pslf_info", "no such table"},
      {"savings_goals", "savings goals: "},
      {"income_recurrences", "forecast income: "},
      {"planned_events", "planned events: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    open();
    with_db([](db::Connection& conn) { return ledger::add_user(conn, "local@example.invalid"); });
    sql("PRAGMA foreign_keys = OFF");
    sql(std::string("DROP TABLE ") + c.drop);
    tobrink::testing::LogCapture logs;
    auto b = call("dashboard_assemble_briefing");
    EXPECT_EQ(b.error(), "internal_error");
    const auto* e = logs.find("dashboard_assemble_briefing: assembler failed");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->field("error"), nullptr);
    EXPECT_TRUE(e->field("error")->starts_with(c.cause_starts)) << *e->field("error");
    EXPECT_TRUE(call("dashboard_briefing_state_get").ok);
  }
}

TEST_F(Briefing, NetWorthFromIncludedBalancesWithoutSnapshots) {
  add_item();
  sql("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, included_in_aggregations, current_balance_cents) "
      "VALUES ('in', 1, 1, 'Checking', 'depository', 1, 500000), ('out', 1, 1, 'Other', 'depository', 0, 100000), "
      "('none', 1, 1, 'Empty', 'depository', 1, NULL)");
  auto b = briefing();
  EXPECT_EQ(member(b, {"netWorth"}),
            R"({"currentCents":500000,"deltaWeekCents":0,"deltaMonthCents":0,"deltaYtdCents":0,"sparkline":[],)"
            R"("primaryAttributionName":null,"primaryAttributionShare":null})");
  // Only a current value of exactly 0 leaves the section out.
  sql("UPDATE accounts SET current_balance_cents = -5 WHERE id = 'in'");
  EXPECT_EQ(member(briefing(), {"netWorth", "currentCents"}), "-5");
  sql("UPDATE accounts SET current_balance_cents = 0 WHERE id = 'in'");
  EXPECT_EQ(member(briefing(), {"netWorth"}), "null");
  // A sum past the 64-bit range stays at its end instead of wrapping to a negative.
  sql("UPDATE accounts SET current_balance_cents = 6000000000000000000, included_in_aggregations = 1");
  EXPECT_EQ(member(briefing(), {"netWorth", "currentCents"}), "9223372036854775807");
}

// Without a snapshot the current figure is what the accounts hold less what they owe:
// purchases on a card, imported or bank-linked, lower it.
TEST_F(Briefing, NetWorthWithoutSnapshotsCountsCardBalancesAsDebt) {
  struct Case {
    const char* name;
    const char* card_csv;      // imported card statement, or none
    const char* linked_cards;  // rows beside a linked checking account of $1,200, or none
    const char* current_cents;
  } cases[] = {
      {"imported card, two purchases", "Transaction Date,Description,Type,Amount\n2026-03-02,Grocer,Sale,-40.00\n2026-03-03,Pharmacy,Sale,-12.50\n",
       nullptr, "-5250"},
      {"imported card, a purchase and a payment",
       "Transaction Date,Description,Type,Amount\n2026-03-02,Grocer,Sale,-40.00\n2026-03-04,Thank you,Payment,25.00\n", nullptr, "-1500"},
      {"linked checking and a card owing $500", nullptr, "('card', 1, 1, 'Card', 'credit', 1, 50000)", "70000"},
      {"linked loan and an overpaid card", nullptr, "('loan', 1, 1, 'Loan', 'loan', 1, 200000), ('card', 1, 1, 'Card', 'credit', 1, -3000)", "-77000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM transactions_raw");
    sql("DELETE FROM accounts");
    sql("DELETE FROM plaid_items");
    if (c.linked_cards) {
      add_item();
      sql(std::string("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, included_in_aggregations, current_balance_cents) "
                      "VALUES ('chk', 1, 1, 'Checking', 'depository', 1, 120000), ") +
          c.linked_cards);
    }
    if (c.card_csv)
      with_db([&](db::Connection& conn) {
        auto r = services::csv_import::import_csv_transactions(conn, 1, c.card_csv, "Visa");
        EXPECT_TRUE(r) << r.error().message();
        return 0;
      });
    EXPECT_EQ(member(briefing(), {"netWorth", "currentCents"}), c.current_cents);
  }
}

TEST_F(Briefing, NonFiniteContributionIsWrittenAsNull) {
  sql("INSERT INTO user_settings (user_id, tsp_contribution) VALUES (1, 1e999)");
  auto b = briefing();
  EXPECT_EQ(member(b, {"federal", "tsp"}),
            R"({"status":"data-missing","balanceCents":null,"contributionPct":null,"projectionAt62Cents":null,"matchFullAt":0.05})");
  EXPECT_EQ(member(b, {"attention"}), "[]");
}

}  // namespace
