// What the migrations do to existing rows: fixtures built by migrating up to the
// version before the step, inserting rows, then migrating on.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "crypto/row_wrap.hpp"
#include "db/code_migrations.hpp"
#include "db/migrate.hpp"
#include "db/migrations_test_support.hpp"

using namespace tobrink;
using namespace tobrink::testing;

namespace {

void migrate_to(db::Connection& conn, uint32_t version, const db::MigrationContext& ctx = context_without_master()) {
  auto r = db::migrate_up_to(conn, ctx, version);
  ASSERT_TRUE(r) << r.error().message();
}

void insert_item(db::Connection& conn, int64_t id, std::string_view item_id, std::string_view status) {
  exec(conn, "INSERT INTO plaid_items (id, user_id, item_id, access_token, status) VALUES (?1, 1, ?2, 'tok', ?3)",
       {id, item_id, status});
}

void insert_account(db::Connection& conn, std::string_view id, int64_t item) {
  exec(conn, "INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES (?1, 1, ?2, 'Checking', 'depository')",
       {id, item});
}

struct Txn {
  std::string id{};
  std::string account{};
  int64_t amount_cents = 1000;
  std::string date = "2024-03-01";
  std::optional<std::string> posted_date{};
  std::optional<std::string> merchant = "Grocer";
  int pending = 0;
  int removed = 0;
};

void insert_txn(db::Connection& conn, const Txn& t) {
  exec(conn,
       "INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, posted_date, merchant_name, pending, "
       "removed, first_seen_at, last_synced_at) VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'x', 'x')",
       {t.id, t.account, t.amount_cents, t.date, t.posted_date, t.merchant, t.pending, t.removed});
}

void insert_overlay(db::Connection& conn, std::string_view txn) {
  exec(conn, "INSERT INTO transaction_overlays (transaction_id, user_category, updated_at) VALUES (?1, 'Food', 'x')",
       {txn});
}

int64_t rows_in(db::Connection& conn, std::string_view table) {
  return count_of(conn, fmt::format("SELECT count(*) FROM {}", table));
}

TEST(Migration39, PurgesDisconnectedItemsAndEverythingTiedToThem) {
  auto conn = memory_db_at(38);
  insert_user(conn);
  insert_item(conn, 1, "item-gone", "disconnected");
  insert_item(conn, 2, "item-kept", "active");
  insert_account(conn, "acc-gone", 1);
  insert_account(conn, "acc-kept", 2);
  insert_txn(conn, {.id = "t-gone", .account = "acc-gone"});
  insert_txn(conn, {.id = "t-kept", .account = "acc-kept"});
  insert_overlay(conn, "t-gone");
  insert_overlay(conn, "t-kept");
  exec(conn, "INSERT INTO transaction_splits (parent_txn_id, category, amount_cents) VALUES ('t-gone', 'Food', 1000)");
  exec(conn, "INSERT INTO plaid_sync_cursors (item_id, cursor) VALUES ('item-gone', 'c1')");
  exec(conn, "INSERT INTO account_holdings (account_id, security_id, quantity, last_synced_at) VALUES ('acc-gone', 's', 1, 'x')");
  exec(conn, "INSERT INTO savings_goals (id, user_id, name, target_amount_cents, progress_source, linked_account_id, "
             "created_at, updated_at) VALUES ('g-gone', 1, 'Trip', 100, 'linked_account', 'acc-gone', 'x', 'x'), "
             "('g-kept', 1, 'Car', 100, 'linked_account', 'acc-kept', 'x', 'x')");
  exec(conn, "INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, account_id, created_at, "
             "updated_at) VALUES ('b1', 1, 'Power', 'power', 'monthly', 'acc-gone', 'x', 'x')");
  exec(conn, "INSERT INTO income_recurrences (id, user_id, name, source_type, cadence, expected_net_cents, "
             "next_expected_date, account_id, created_at, updated_at) VALUES ('inc_1', 1, 'Pay', 'federal_salary', "
             "'biweekly', 100, '2024-03-01', 'acc-gone', 'x', 'x')");

  migrate_to(conn, 39);

  EXPECT_EQ(text_of(conn, "SELECT group_concat(item_id) FROM plaid_items"), "item-kept");
  EXPECT_EQ(text_of(conn, "SELECT group_concat(id) FROM accounts"), "acc-kept");
  EXPECT_EQ(text_of(conn, "SELECT group_concat(id) FROM transactions_raw"), "t-kept");
  EXPECT_EQ(text_of(conn, "SELECT group_concat(transaction_id) FROM transaction_overlays"), "t-kept");
  EXPECT_EQ(rows_in(conn, "transaction_splits"), 0);
  EXPECT_EQ(rows_in(conn, "plaid_sync_cursors"), 0);
  EXPECT_EQ(rows_in(conn, "account_holdings"), 0);
  // Goals, bills and incomes stay and only lose the account.
  EXPECT_EQ(text_of(conn, "SELECT linked_account_id FROM savings_goals WHERE id = 'g-gone'"), std::nullopt);
  EXPECT_EQ(text_of(conn, "SELECT linked_account_id FROM savings_goals WHERE id = 'g-kept'"), "acc-kept");
  EXPECT_EQ(text_of(conn, "SELECT account_id FROM recurring_bills WHERE id = 'b1'"), std::nullopt);
  EXPECT_EQ(text_of(conn, "SELECT account_id FROM income_recurrences WHERE id = 'inc_1'"), std::nullopt);
}

TEST(Migration41, KeepsChildRowsAndAddsTheAccountForeignKey) {
  auto conn = memory_db_at(40);
  insert_user(conn);
  insert_item(conn, 1, "item-1", "active");
  insert_account(conn, "acc-1", 1);
  insert_txn(conn, {.id = "t1", .account = "acc-1"});
  insert_overlay(conn, "t1");
  exec(conn, "INSERT INTO transaction_splits (parent_txn_id, category, amount_cents) VALUES ('t1', 'Food', 600), "
             "('t1', 'Home', 400)");
  exec(conn, "INSERT INTO transaction_tags (id, user_id, label) VALUES (7, 1, 'trip')");
  exec(conn, "INSERT INTO transaction_tag_links (txn_id, tag_id) VALUES ('t1', 7)");
  // A transaction of an account that no longer exists.
  insert_txn(conn, {.id = "orphan", .account = "acc-missing"});
  insert_overlay(conn, "orphan");

  migrate_to(conn, 41);

  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(text_of(conn, "SELECT group_concat(id) FROM transactions_raw"), "t1");
  EXPECT_EQ(rows_in(conn, "transaction_splits"), 2);
  EXPECT_EQ(rows_in(conn, "transaction_tag_links"), 1);
  // The orphan's own overlay stays behind, pointing at nothing.
  EXPECT_EQ(rows_in(conn, "transaction_overlays"), 2);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM transaction_display"), 1);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM pragma_foreign_key_list('transactions_raw') WHERE \"table\" = 'accounts'"), 1);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM pragma_index_list('transactions_raw') WHERE name LIKE 'idx_%'"), 3);

  // Deleting the account now cascades through the new foreign key.
  exec(conn, "DELETE FROM accounts WHERE id = 'acc-1'");
  EXPECT_EQ(rows_in(conn, "transactions_raw"), 0);
  EXPECT_EQ(rows_in(conn, "transaction_splits"), 0);
  EXPECT_EQ(rows_in(conn, "transaction_tag_links"), 0);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM transaction_overlays WHERE transaction_id = 't1'"), 0);
}

TEST(Migration42, CentsTwinsRoundHalfAwayFromZero) {
  auto conn = memory_db_at(41);
  insert_user(conn);
  exec(conn, "INSERT INTO user_settings (user_id, annual_salary, military_service_avg_base_pay, ss_pia_estimate_at_62, "
             "tsp_ytd_contribution, monthly_take_home) VALUES (1, 0.29, 0.125, -0.125, NULL, 1234.5)");
  exec(conn, "INSERT INTO manual_transactions (user_id, date, name, amount) VALUES (1, '2024-01-01', 'x', -0.125)");
  exec(conn, "INSERT INTO net_worth_snapshots (user_id, total, assets, liabilities, breakdown) "
             "VALUES (1, 0.29, 0.125, -0.125, '{}')");
  exec(conn, "INSERT INTO pslf_info (user_id, loan_balance, monthly_payment) VALUES (1, 0.29, NULL)");
  exec(conn, "INSERT INTO pslf_payments (user_id, payment_date, amount) VALUES (1, '2024-01-01', 0.125)");
  const std::pair<double, int64_t> limits[] = {{0.29, 29}, {0.125, 13}, {-0.125, -13}, {19.99, 1999}, {0.0, 0}};
  for (const auto& [dollars, _] : limits)
    exec(conn, "INSERT INTO budget_categories (user_id, name, limit_amt) VALUES (1, ?1, ?1)", {dollars});

  migrate_to(conn, 42);

  for (const auto& [dollars, cents] : limits)
    EXPECT_EQ(int_of(conn, "SELECT limit_amt_cents FROM budget_categories WHERE limit_amt = ?1", {dollars}), cents)
        << dollars;
  struct Column {
    const char* sql;
    std::optional<int64_t> cents;
  };
  const Column columns[] = {
      {"SELECT annual_salary_cents FROM user_settings", 29},
      {"SELECT military_service_avg_base_pay_cents FROM user_settings", 13},
      {"SELECT ss_pia_estimate_at_62_cents FROM user_settings", -13},
      {"SELECT tsp_ytd_contribution_cents FROM user_settings", std::nullopt},
      {"SELECT monthly_take_home_cents FROM user_settings", 123450},
      {"SELECT amount_cents FROM manual_transactions", -13},
      {"SELECT total_cents FROM net_worth_snapshots", 29},
      {"SELECT assets_cents FROM net_worth_snapshots", 13},
      {"SELECT liabilities_cents FROM net_worth_snapshots", -13},
      {"SELECT loan_balance_cents FROM pslf_info", 29},
      {"SELECT monthly_payment_cents FROM pslf_info", std::nullopt},
      {"SELECT amount_cents FROM pslf_payments", 13},
  };
  for (const auto& c : columns) EXPECT_EQ(int_of(conn, c.sql), c.cents) << c.sql;
}

TEST(Migration51, DropsThePayrollTablesAndKeepsNotifications) {
  auto conn = memory_db_at(50);
  insert_user(conn);
  exec(conn, "INSERT INTO les_records (id, user_id) VALUES ('les-1', 1)");
  exec(conn, "INSERT INTO sf50_records (id, user_id) VALUES ('sf-1', 1)");
  exec(conn, "INSERT INTO anomalies (id, user_id, les_record_id, rule_id, severity, summary) "
             "VALUES ('an-1', 1, 'les-1', 'r', 'high', 's')");
  exec(conn, "INSERT INTO notifications (id, user_id, kind, severity, title, body, linked_anomaly_id, "
             "linked_les_record_id, linked_sf50_record_id, linked_twin_snapshot_id, state, os_toast_shown) "
             "VALUES ('n-1', 1, 'anomaly', 'high', 'T', 'B', 'an-1', 'les-1', 'sf-1', 'snap-1', 'delivered', 1)");

  migrate_to(conn, 51);

  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  for (const char* gone : {"remediation_drafts", "anomalies", "remediation_channels", "les_records", "sf50_records",
                           "parse_attempts", "encrypted_pdf_blobs", "notifications_v51"})
    EXPECT_EQ(count_of(conn, "SELECT count(*) FROM sqlite_master WHERE name = ?1", {gone}), 0) << gone;
  EXPECT_EQ(text_of(conn, "SELECT linked_anomaly_id || ',' || linked_les_record_id || ',' || linked_sf50_record_id || "
                          "',' || linked_twin_snapshot_id || ',' || state || ',' || os_toast_shown FROM notifications"),
            "an-1,les-1,sf-1,snap-1,delivered,1");
  EXPECT_EQ(text_of(conn, "SELECT group_concat(\"table\") FROM pragma_foreign_key_list('notifications')"), "users");
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'notifications'"), 2);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_notifications_user_state_created'"), 1);
}

struct PendingDataCase {
  const char* what;
  Txn posted;  // the candidate match of the pending row "p-<account>" dated 2024-01-28
  bool superseded;
};

TEST(Migration55, MarksSupersededPendingRowsOnce) {
  const PendingDataCase cases[] = {
      {"same day", {.date = "2024-01-28"}, true},
      {"seven days later, across a month", {.date = "2024-02-04"}, true},
      {"eight days later", {.date = "2024-02-05"}, false},
      {"the day before", {.date = "2024-01-27"}, false},
      {"other amount", {.amount_cents = 999, .date = "2024-01-30"}, false},
      {"other merchant", {.date = "2024-01-30", .merchant = "Other"}, false},
      {"posted row removed", {.date = "2024-01-30", .removed = 1}, false},
      {"posted row still pending", {.date = "2024-01-30", .pending = 1}, false},
  };
  auto conn = memory_db_at(54);
  insert_user(conn);
  insert_item(conn, 1, "item-1", "active");
  int n = 0;
  for (const auto& c : cases) {
    std::string account = fmt::format("acc-{}", n++);
    insert_account(conn, account, 1);
    insert_txn(conn, {.id = "p-" + account, .account = account, .date = "2024-01-28", .pending = 1});
    Txn posted = c.posted;
    posted.id = "posted-" + account;
    posted.account = account;
    insert_txn(conn, posted);
  }
  // Two NULL merchants count as equal; a pending row alone matches nothing.
  insert_account(conn, "acc-null", 1);
  insert_txn(conn, {.id = "p-acc-null", .account = "acc-null", .date = "2024-01-28", .merchant = std::nullopt, .pending = 1});
  insert_txn(conn, {.id = "posted-acc-null", .account = "acc-null", .date = "2024-01-29", .merchant = std::nullopt});
  insert_account(conn, "acc-alone", 1);
  insert_txn(conn, {.id = "p-acc-alone", .account = "acc-alone", .date = "2024-01-28", .pending = 1});

  migrate_to(conn, 55);

  n = 0;
  for (const auto& c : cases) {
    std::string account = fmt::format("acc-{}", n++);
    EXPECT_EQ(int_of(conn, "SELECT removed FROM transactions_raw WHERE id = ?1", {"p-" + account}), c.superseded ? 1 : 0)
        << c.what;
    EXPECT_EQ(int_of(conn, "SELECT removed FROM transactions_raw WHERE id = ?1", {"posted-" + account}), c.posted.removed)
        << c.what;
  }
  EXPECT_EQ(int_of(conn, "SELECT removed FROM transactions_raw WHERE id = 'p-acc-null'"), 1);
  EXPECT_EQ(int_of(conn, "SELECT removed FROM transactions_raw WHERE id = 'p-acc-alone'"), 0);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM transactions_raw WHERE pending_transaction_id IS NOT NULL"), 0);
}

TEST(Migration57, CopiesMonthSkipsAsWholeMonthOccurrenceSkips) {
  auto conn = memory_db_at(56);
  insert_user(conn);
  exec(conn, "INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, created_at, updated_at) "
             "VALUES ('b1', 1, 'Power', 'power', 'monthly', 'x', 'x')");
  exec(conn, "INSERT INTO recurring_bill_skips (bill_id, year_month, user_id, created_at) VALUES "
             "('b1', '2024-03', 1, 'c1'), ('b1', '2024-04', 1, 'c2')");

  migrate_to(conn, 57);

  EXPECT_EQ(text_of(conn, "SELECT group_concat(bill_id || '/' || year_month || '/' || day_of_month || '/' || user_id || "
                          "'/' || created_at, ' ') FROM (SELECT * FROM recurring_bill_occurrence_skips ORDER BY year_month)"),
            "b1/2024-03/0/1/c1 b1/2024-04/0/1/c2");
  // A month skip and a skip of one occurrence of that month live side by side.
  exec(conn, "INSERT INTO recurring_bill_occurrence_skips (bill_id, year_month, day_of_month, user_id, created_at) "
             "VALUES ('b1', '2024-03', 15, 1, 'c3')");
  exec(conn, "DELETE FROM recurring_bills WHERE id = 'b1'");
  EXPECT_EQ(rows_in(conn, "recurring_bill_occurrence_skips"), 0);
  EXPECT_EQ(rows_in(conn, "recurring_bill_skips"), 0);
}

TEST(Migration58, PutsTheAuthorisedDateFirst) {
  auto conn = memory_db_at(57);
  insert_user(conn);
  insert_item(conn, 1, "item-1", "active");
  insert_account(conn, "acc-1", 1);
  insert_txn(conn, {.id = "differs", .account = "acc-1", .date = "2024-03-05", .posted_date = "2024-03-03"});
  insert_txn(conn, {.id = "same", .account = "acc-1", .date = "2024-03-05", .posted_date = "2024-03-05"});
  insert_txn(conn, {.id = "imported", .account = "acc-1", .date = "2024-03-05"});

  migrate_to(conn, 58);

  auto dates = [&](std::string_view id) {
    return text_of(conn, "SELECT date || '|' || COALESCE(posted_date, 'NULL') FROM transactions_raw WHERE id = ?1", {id});
  };
  EXPECT_EQ(dates("differs"), "2024-03-03|2024-03-05");
  EXPECT_EQ(dates("same"), "2024-03-05|2024-03-05");
  EXPECT_EQ(dates("imported"), "2024-03-05|NULL");
}

// Estimates saved before the full-age figure existed keep every value and read as
// "none entered"; the new column takes a figure beside them.
TEST(Migration61, EstimatesKeepTheirFiguresAndGainAnEmptyFullAgeOne) {
  auto conn = memory_db_at(60);
  for (int id = 1; id <= 3; ++id)
    exec(conn, "INSERT INTO users (id, email, password) VALUES (?1, ?2, '')", {id, fmt::format("u{}@x", id)});
  exec(conn, "INSERT INTO social_security_estimates (user_id, pia_at_62_dollars, estimate_as_of_date, updated_at) "
             "VALUES (1, 18120.0, '2026-05-01', 'u1'), (2, NULL, '2025-01-01', 'u2'), (3, 0.0, NULL, 'u3')");

  migrate_to(conn, 61);

  EXPECT_EQ(text_of(conn, "SELECT group_concat(user_id || '/' || quote(pia_at_62_dollars) || '/' || "
                          "quote(estimate_as_of_date) || '/' || quote(pia_at_fra_dollars) || '/' || updated_at, ' ') "
                          "FROM (SELECT * FROM social_security_estimates ORDER BY user_id)"),
            "1/18120.0/'2026-05-01'/NULL/u1 2/NULL/'2025-01-01'/NULL/u2 3/0.0/NULL/NULL/u3");
  exec(conn, "UPDATE social_security_estimates SET pia_at_fra_dollars = 25680.0 WHERE user_id = 1");
  EXPECT_EQ(text_of(conn, "SELECT quote(pia_at_fra_dollars) FROM social_security_estimates WHERE user_id = 1"),
            "25680.0");
  exec(conn, "DELETE FROM users WHERE id = 1");
  EXPECT_EQ(rows_in(conn, "social_security_estimates"), 2);
}

// A row a rule wrote before the firing time was kept takes its last write as that time;
// a row the user wrote, or whose rule mark is gone, has none.
TEST(Migration62, RuleWrittenRowsKeepTheirLastWriteAsTheirFiring) {
  auto conn = memory_db_at(61);
  insert_user(conn);
  insert_item(conn, 1, "item-1", "active");
  insert_account(conn, "acc-1", 1);
  for (const char* id : {"by-rule", "by-user", "no-rule-id"}) insert_txn(conn, {.id = id, .account = "acc-1"});
  exec(conn, "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, categorized_by_rule_id, "
             "updated_at) VALUES ('by-rule', 'Food', 'rule', 'r1', '2026-12-17T10:00:00.000Z'), "
             "('by-user', 'Food', 'user', NULL, '2026-12-16T10:00:00.000Z'), "
             "('no-rule-id', 'Food', 'rule', NULL, '2026-12-15T10:00:00.000Z')");

  migrate_to(conn, 62);

  EXPECT_EQ(text_of(conn, "SELECT group_concat(transaction_id || '/' || quote(rule_applied_at) || '/' || user_category, "
                          "' ') FROM (SELECT * FROM transaction_overlays ORDER BY transaction_id)"),
            "by-rule/'2026-12-17T10:00:00.000Z'/Food by-user/NULL/Food no-rule-id/NULL/Food");
}

TEST(Migration65, OverlaysKeepEveryColumnAndStillCascade) {
  auto conn = memory_db_at(64);
  insert_user(conn);
  insert_item(conn, 1, "item-1", "active");
  insert_account(conn, "acc-1", 1);
  for (const char* id : {"t1", "t2"}) insert_txn(conn, {.id = id, .account = "acc-1"});
  exec(conn, "INSERT INTO transaction_overlays (transaction_id, user_category, tax_category, user_note, excluded, "
             "categorized_by, categorized_by_rule_id, updated_at, recurring_bill_id, savings_goal_id, planned_event_id, "
             "is_transfer, transfer_partner_id, bill_link_cleared, rule_applied_at) VALUES "
             "('t1', 'Food', 'medical', 'note', 1, 'rule', 'r1', 'u1', 'b1', 'g1', 'p1', 1, 't2', 1, 'a1'), "
             "('t2', NULL, NULL, NULL, 0, NULL, NULL, 'u2', NULL, NULL, NULL, 0, NULL, 0, NULL)");
  // The old key let a NULL in: that row overlays nothing and is not carried over.
  exec(conn, "INSERT INTO transaction_overlays (transaction_id, updated_at) VALUES (NULL, 'u3')");
  const std::string all =
      "SELECT group_concat(transaction_id || '/' || quote(user_category) || '/' || quote(tax_category) || '/' || "
      "quote(user_note) || '/' || excluded || '/' || quote(categorized_by) || '/' || quote(categorized_by_rule_id) || "
      "'/' || updated_at || '/' || quote(recurring_bill_id) || '/' || quote(savings_goal_id) || '/' || "
      "quote(planned_event_id) || '/' || is_transfer || '/' || quote(transfer_partner_id) || '/' || bill_link_cleared "
      "|| '/' || quote(rule_applied_at), ' ') FROM (SELECT * FROM transaction_overlays ORDER BY transaction_id)";
  const auto before = text_of(conn, all);

  migrate_to(conn, 65);

  EXPECT_EQ(text_of(conn, all), before);
  EXPECT_EQ(rows_in(conn, "transaction_overlays"), 2);
  EXPECT_EQ(text_of(conn, "SELECT group_concat(effective_category, ',') FROM (SELECT * FROM transaction_display "
                          "ORDER BY id)"),
            "Food");
  // Each index keeps only the rows that carry its link; the flagged transfer is found by it.
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM pragma_index_list('transaction_overlays') WHERE partial = 1"), 7);
  EXPECT_EQ(text_of(conn, "SELECT transaction_id FROM transaction_overlays INDEXED BY idx_overlays_is_transfer "
                          "WHERE is_transfer = 1"),
            "t1");
  exec(conn, "DELETE FROM transactions_raw WHERE id = 't1'");
  EXPECT_EQ(text_of(conn, "SELECT group_concat(transaction_id) FROM transaction_overlays"), "t2");
}

TEST(Migration56, FillsRetirementProjectionsWhereEmpty) {
  auto conn = memory_db_at(55);
  for (int id = 1; id <= 6; ++id)
    exec(conn, "INSERT INTO users (id, email, password) VALUES (?1, ?2, '')", {id, fmt::format("u{}@x", id)});
  for (int id : {1, 3, 4, 6}) exec(conn, "INSERT INTO user_settings (user_id) VALUES (?1)", {id});
  exec(conn, "INSERT INTO user_settings (user_id, planned_retirement_age) VALUES (2, 60)");
  exec(conn, "UPDATE user_settings SET ss_pia_as_of = '2020-01-01' WHERE user_id = 6");
  const std::pair<int, const char*> profiles[] = {
      {1, R"({"birthDate":"1970-06-15","retirementDate":"2035-06-14","other":[1]})"},
      {2, R"({"birthDate":"1970-06-15","retirementDate":"2035-06-14"})"},  // age already set
      {3, "{not json"},
      {4, R"({"birthDate":null,"retirementDate":"2035-06-14"})"},
      {5, R"({"birthDate":"1970-06-15","retirementDate":"2035-06-15"})"},  // no settings row
      {6, R"({"birthDate":"1972-02-29","retirementDate":"2033-02-28"})"},
  };
  for (const auto& [id, json] : profiles)
    exec(conn, "INSERT INTO user_tsp_profile (user_id, user_specified_return_json) VALUES (?1, ?2)", {id, json});
  const std::tuple<int, std::optional<double>, std::optional<std::string>> estimates[] = {
      {1, 1680.0, "2024-01-01"}, {2, 0.0, "2024-01-01"}, {3, -5.0, std::nullopt},
      {4, std::nullopt, "2024-01-01"}, {5, 1680.0, "2024-01-01"}, {6, 1680.0, "2024-01-01"}};
  for (const auto& [id, amount, as_of] : estimates)
    exec(conn, "INSERT INTO social_security_estimates (user_id, pia_at_62_dollars, estimate_as_of_date) VALUES (?1, ?2, ?3)",
         {id, amount, as_of});

  log::CaptureSink sink;
  migrate_to(conn, 56);

  struct Want {
    int user;
    std::optional<int64_t> age;
    std::optional<std::string> pia;
    std::optional<std::string> as_of;
  };
  const Want wants[] = {
      {1, 64, "200.0", "2024-01-01"}, {2, 60, std::nullopt, std::nullopt}, {3, std::nullopt, std::nullopt, std::nullopt},
      {4, std::nullopt, std::nullopt, std::nullopt}, {6, 61, "200.0", "2020-01-01"}};
  for (const auto& w : wants) {
    EXPECT_EQ(int_of(conn, "SELECT planned_retirement_age FROM user_settings WHERE user_id = ?1", {w.user}), w.age) << w.user;
    EXPECT_EQ(text_of(conn, "SELECT CAST(ss_pia_fra_monthly AS TEXT) FROM user_settings WHERE user_id = ?1", {w.user}), w.pia)
        << w.user;
    EXPECT_EQ(text_of(conn, "SELECT ss_pia_as_of FROM user_settings WHERE user_id = ?1", {w.user}), w.as_of) << w.user;
  }
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM user_settings WHERE user_id = 5"), 0);
  auto summary = sink.find("v56 backfill: synced retirement-input projections into user_settings",
                           "tobrink_lib::db::migrations");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(*summary[0].field("planned_retirement_age"), "2");
  EXPECT_EQ(*summary[0].field("ss_pia_fra_monthly"), "2");
}

// ---- the sealing steps ----

std::string opened(const std::string& value) {
  auto r = crypto::maybe_decrypt(kMasterKey, value);
  EXPECT_TRUE(r) << value;
  return r ? *r : std::string{};
}

std::map<std::string, std::optional<std::string>> sealed_columns(db::Connection& conn) {
  std::map<std::string, std::optional<std::string>> out;
  auto add = [&](std::string_view sql) {
    auto rows = conn.query_all(sql, {}, [](const db::Row& row) -> db::SqlResult<std::pair<std::string, std::optional<std::string>>> {
      return std::pair{*row.get_text(0), *row.get_opt_text(1)};
    });
    ASSERT_TRUE(rows);
    for (auto& [k, v] : *rows) out[k] = v;
  };
  add("SELECT 'token:' || id, access_token FROM plaid_items");
  add("SELECT 'config:' || key, value FROM app_config");
  add("SELECT 'question:' || id, user_question FROM ai_interactions");
  add("SELECT 'input:' || id, structured_input FROM ai_interactions");
  add("SELECT 'response:' || id, ai_response FROM ai_interactions");
  return out;
}

void insert_secrets_v3(db::Connection& conn) {
  insert_user(conn);
  exec(conn, "INSERT INTO plaid_items (id, user_id, item_id, access_token) VALUES "
             "(1, 1, 'i1', 'access-plain'), (2, 1, 'i2', ''), (3, 1, 'i3', 'enc:v1:anything')");
  exec(conn, "INSERT INTO app_config (key, value) VALUES ('PLAID_CLIENT_ID', 'client-plain'), ('PLAID_SECRET', ''), "
             "('ANTHROPIC_API_KEY', 'enc:v1:kept'), ('OTHER_KEY', 'not-sensitive')");
}

TEST(SealingMigrations, EncryptionBackfillSealsTokensAndSensitiveConfig) {
  auto conn = memory_db_at(2, context_with_master());
  insert_secrets_v3(conn);
  log::CaptureSink sink;
  migrate_to(conn, 3, context_with_master());

  auto values = sealed_columns(conn);
  ASSERT_TRUE(values["token:1"]->starts_with("enc:v1:"));
  EXPECT_EQ(opened(*values["token:1"]), "access-plain");
  EXPECT_EQ(values["token:2"], "");
  EXPECT_EQ(values["token:3"], "enc:v1:anything");
  ASSERT_TRUE(values["config:PLAID_CLIENT_ID"]->starts_with("enc:v1:"));
  EXPECT_EQ(opened(*values["config:PLAID_CLIENT_ID"]), "client-plain");
  EXPECT_EQ(values["config:PLAID_SECRET"], "");
  EXPECT_EQ(values["config:ANTHROPIC_API_KEY"], "enc:v1:kept");
  EXPECT_EQ(values["config:OTHER_KEY"], "not-sensitive");
  auto summary = sink.find("v3 encryption_backfill: migrated plaintext rows to enc:v1:", "tobrink_lib::db::migrations");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(*summary[0].field("tokens"), "1");
  EXPECT_EQ(*summary[0].field("config_values"), "1");
}

TEST(SealingMigrations, WithoutAMasterKeyTheyLogTheirSkipAndStillCount) {
  auto conn = memory_db_at(2);
  insert_secrets_v3(conn);
  auto before = sealed_columns(conn);
  log::CaptureSink sink;
  migrate_to(conn, 40);
  auto after = sealed_columns(conn);
  for (const auto& [column, value] : before) EXPECT_EQ(after[column], value) << column;
  EXPECT_EQ(applied_versions(conn).size(), 40u);
  for (const char* skip : {"v3 encryption_backfill: no master key — skipping (rows remain plaintext)",
                           "v11 ai_structured_input_encryption: no master key — skipping",
                           "v40 ai_question_response_encryption: no master key — skipping"})
    EXPECT_EQ(sink.find(skip, "tobrink_lib::db::migrations").size(), 1u) << skip;
}

TEST(SealingMigrations, AiInteractionColumnsAreSealedByTheirSteps) {
  auto conn = memory_db_at(10, context_with_master());
  insert_user(conn);
  exec(conn, "INSERT INTO ai_interactions (id, user_id, prompt_version, model_used, user_question, structured_input, "
             "ai_response) VALUES (1, 1, 'p', 'm', 'q-plain', 'input-plain', 'answer-plain'), "
             "(2, 1, 'p', 'm', NULL, '', 'enc:v1:done')");
  migrate_to(conn, 11, context_with_master());
  auto at11 = sealed_columns(conn);
  EXPECT_EQ(opened(*at11["input:1"]), "input-plain");
  EXPECT_TRUE(at11["input:1"]->starts_with("enc:v1:"));
  EXPECT_EQ(at11["input:2"], "");
  EXPECT_EQ(at11["question:1"], "q-plain");  // not yet: migration 40 seals questions and answers

  log::CaptureSink sink;
  migrate_to(conn, 40, context_with_master());
  auto at40 = sealed_columns(conn);
  EXPECT_TRUE(at40["question:1"]->starts_with("enc:v1:"));
  EXPECT_EQ(opened(*at40["question:1"]), "q-plain");
  EXPECT_EQ(opened(*at40["response:1"]), "answer-plain");
  EXPECT_EQ(at40["question:2"], std::nullopt);
  EXPECT_EQ(at40["response:2"], "enc:v1:done");
  EXPECT_EQ(at40["input:1"], at11["input:1"]);
  auto summary = sink.find("v40 ai_question_response_encryption: wrapped existing rows", "tobrink_lib::db::migrations");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(*summary[0].field("questions"), "1");
  EXPECT_EQ(*summary[0].field("responses"), "1");
}

TEST(SealingMigrations, RunningTheStepsAgainChangesNothing) {
  // As the re-seal after an open does: the three steps in one transaction, twice.
  auto conn = memory_db_at(59);
  insert_secrets_v3(conn);
  exec(conn, "INSERT INTO ai_interactions (user_id, prompt_version, model_used, user_question, structured_input, "
             "ai_response) VALUES (1, 'p', 'm', 'q', 'in', 'out')");
  auto reseal = [&] {
    auto tx = conn.transaction();
    ASSERT_TRUE(tx);
    const auto ctx = context_with_master();
    ASSERT_TRUE(db::migrations::encryption_backfill(*tx, ctx));
    ASSERT_TRUE(db::migrations::ai_interactions_structured_input_encryption(*tx, ctx));
    ASSERT_TRUE(db::migrations::ai_interactions_question_response_encryption(*tx, ctx));
    ASSERT_TRUE(tx->commit());
  };
  reseal();
  auto first = sealed_columns(conn);
  EXPECT_TRUE(first["input:1"]->starts_with("enc:v1:"));
  log::CaptureSink sink;
  reseal();
  EXPECT_EQ(sealed_columns(conn), first);
  EXPECT_TRUE(sink.find("v3 encryption_backfill: migrated plaintext rows to enc:v1:").empty());
  EXPECT_TRUE(sink.find("v11 ai_structured_input_encryption: wrapped existing rows").empty());
  EXPECT_TRUE(sink.find("v40 ai_question_response_encryption: wrapped existing rows").empty());
}

}  // namespace
