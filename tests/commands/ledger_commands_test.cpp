#include <gtest/gtest.h>

#include "core/log.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
using Ledger = ledger::LedgerIpc;

namespace {

// One valid payload per ledger command.
struct CommandCall {
  const char* name;
  const char* payload;
};
constexpr CommandCall kLedgerCalls[] = {
    {"accounts_list", "{}"},
    {"accounts_get", R"({"accountId":"a"})"},
    {"accounts_set_included", R"({"accountId":"a","included":false})"},
    {"accounts_set_item_included", R"({"plaidItemId":1,"included":true})"},
    {"accounts_summary", "{}"},
    {"transactions_list", "{}"},
    {"transactions_count", "{}"},
    {"transactions_ytd_tax_totals", R"({"startDate":"2026-01-01","endDate":"2026-12-31"})"},
    {"transactions_splits_list", R"({"parentTxnId":"t"})"},
    {"transactions_tags_list", "{}"},
    {"transactions_tags_for_txn", R"({"txnId":"t"})"},
    {"transactions_set_user_overlay", R"({"transactionId":"t","patch":{}})"},
    {"transactions_bulk_set_tax_category", R"({"transactionIds":["t"]})"},
    {"transactions_bulk_set_user_category", R"({"assignments":[{"id":"t"}]})"},
    {"transactions_splits_replace", R"({"parentTxnId":"t","splits":[]})"},
    {"transactions_splits_delete", R"({"parentTxnId":"t"})"},
    {"transactions_tags_create", R"({"input":{"label":"x"}})"},
    {"transactions_tags_delete", R"({"tagId":1})"},
    {"transactions_tags_set_for_txn", R"({"txnId":"t","tagIds":[]})"},
    {"categories_list", "{}"},
    {"categories_list_merged", "{}"},
    {"categories_create", R"({"input":{"name":"Boat"}})"},
    {"categories_delete", R"({"id":"x"})"},
};

// The local user (1) with an included and a left-out account; user 2 owns "foreign".
class LedgerSeeded : public Ledger {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      ledger::add_item(c, 1, "item-1");
      ledger::add_item(c, 2, "item-2");
      ledger::add_account(c, {.id = "acct-1", .user = 1, .item = 1});
      ledger::add_account(c, {.id = "acct-out", .user = 1, .item = 1, .included = false});
      ledger::add_account(c, {.id = "acct-2", .user = 2, .item = 2});
      ledger::add_txn(c, {.id = "t1", .amount_cents = 5000, .date = "2026-03-01"});
      ledger::add_txn(c, {.id = "t2", .amount_cents = -2000, .date = "2026-03-01"});
      ledger::add_txn(c, {.id = "t3", .amount_cents = 700, .date = "2026-02-01"});
      ledger::add_txn(c, {.id = "foreign", .account = "acct-2", .amount_cents = 5000, .user = 2});
      return 0;
    });
  }

  int64_t count(const char* sql) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql); });
  }
};

}  // namespace

TEST_F(Ledger, EveryCommandAnswersDbNotOpenBeforeTheDatabaseOpens) {
  for (const auto& c : kLedgerCalls) {
    auto r = call(c.name, c.payload);
    ASSERT_TRUE(r.answered) << c.name;
    EXPECT_EQ(r.error(), "db_not_open") << c.name;
  }
}

TEST_F(Ledger, FreshDatabaseAnswersEmptyLedger) {
  open();
  EXPECT_EQ(call("accounts_list").text(), "[]");
  EXPECT_EQ(call("accounts_summary").text(), R"({"accountCount":0,"activeInstitutionCount":0})");
  EXPECT_EQ(call("transactions_list").text(), "[]");
  EXPECT_EQ(call("transactions_count").text(), "0");
  EXPECT_EQ(call("transactions_ytd_tax_totals", R"({"startDate":"2026-01-01","endDate":"2026-12-31"})").text(),
            R"({"byCategory":{},"countByCategory":{},"grandTotalCents":0})");
  EXPECT_EQ(call("transactions_tags_list").text(), "[]");
  // The first command created the local user.
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM users"); }), 1);
}

TEST_F(Ledger, ArgumentsThatDoNotDecodeAreRefusedBeforeTheBody) {
  open();
  struct Case {
    const char* name;
    const char* payload;
    const char* error;
  } cases[] = {
      {"transactions_list", R"({"filter":{"taxCategory":"some"}})",
       "invalid args `filter` for command `transactions_list`: unknown variant `some`, expected one of `any`, `none`, "
       "`exact`"},
      {"transactions_ytd_tax_totals", R"({"startDate":"2026-01-01"})",
       "invalid args `endDate` for command `transactions_ytd_tax_totals`: command transactions_ytd_tax_totals missing "
       "required key endDate"},
      {"transactions_tags_delete", R"({"tagId":1.0})",
       "invalid args `tagId` for command `transactions_tags_delete`: invalid type: floating point `1.0`, expected i64"},
      {"transactions_splits_replace", R"({"parentTxnId":"t","splits":[{"category":"A"}]})",
       "invalid args `splits` for command `transactions_splits_replace`: missing field `amountCents`"},
      {"transactions_bulk_set_user_category", R"({"assignments":[{"userCategory":"A"}]})",
       "invalid args `assignments` for command `transactions_bulk_set_user_category`: missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.payload).error(), c.error) << c.name;
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM users"); }), 0);
}

TEST_F(LedgerSeeded, TransactionsListLimitsOrderAndTaxFilters) {
  with_db([](db::Connection& c) {
    for (int i = 0; i < 600; ++i) ledger::add_txn(c, {.id = fmt::format("bulk{:03}", i), .date = "2025-01-01"});
    ledger::add_txn(c, {.id = "left-out", .account = "acct-out", .date = "2026-04-01"});
    c.execute("INSERT INTO transaction_overlays (transaction_id, tax_category, updated_at) VALUES "
              "('t1', 'medical', 'x'), ('t3', 'charitable', 'x')");
    return 0;
  });
  struct Case {
    const char* payload;
    size_t rows;
  } limits[] = {{"{}", 500},
                {R"({"filter":null})", 500},
                {R"({"filter":{"limit":0}})", 500},
                {R"({"filter":{"limit":-5}})", 500},
                {R"({"filter":{"limit":30000}})", 603}};
  for (const auto& c : limits) {
    auto r = call("transactions_list", c.payload);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value.size(), c.rows) << c.payload;
  }

  auto first = call("transactions_list", R"({"filter":{"limit":3}})");
  ASSERT_TRUE(first.ok);
  std::vector<std::string> ids;
  for (const auto& row : first.value.as_array()) ids.push_back(row.find("id")->as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t3"}));

  struct Tax {
    const char* payload;
    size_t rows;
  } taxes[] = {{R"({"filter":{"taxCategory":"any"}})", 2},
               {R"({"filter":{"taxCategory":"none","limit":25000}})", 601},
               {R"({"filter":{"taxCategory":{"exact":"medical"}}})", 1}};
  for (const auto& c : taxes) EXPECT_EQ(call("transactions_list", c.payload).value.size(), c.rows) << c.payload;
}

TEST_F(LedgerSeeded, CountAndTaxTotalsThroughTheDispatcher) {
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO transaction_overlays (transaction_id, tax_category, excluded, updated_at) VALUES "
                     "('t1', 'medical', 1, 'x'), ('t2', 'medical', 0, 'x'), ('t3', 'charitable', 0, 'x')");
  });
  EXPECT_EQ(call("transactions_count").text(), "3");
  EXPECT_EQ(call("transactions_ytd_tax_totals", R"({"startDate":"2026-01-01","endDate":"2026-03-31"})").text(),
            R"({"byCategory":{"charitable":700,"medical":-2000},"countByCategory":{"charitable":1,"medical":1},)"
            R"("grandTotalCents":-1300})");
}

TEST_F(LedgerSeeded, AccountsCommands) {
  auto list = call("accounts_list");
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(call("accounts_get", R"({"accountId":"acct-2"})").error(), "not_found");
  EXPECT_EQ(call("accounts_set_included", R"({"accountId":"missing","included":true})").error(), "not_found");
  auto set = call("accounts_set_included", R"({"accountId":"acct-out","included":true})");
  ASSERT_TRUE(set.ok) << set.error();
  EXPECT_TRUE(set.value.find("includedInAggregations")->as_bool());
  EXPECT_EQ(call("accounts_set_item_included", R"({"plaidItemId":1,"included":false})").text(), "2");
  EXPECT_EQ(call("accounts_set_item_included", R"({"plaidItemId":2,"included":false})").text(), "0");
  EXPECT_FALSE(call("accounts_get", R"({"accountId":"acct-1"})").value.find("includedInAggregations")->as_bool());
  EXPECT_EQ(call("accounts_summary").text(), R"({"accountCount":2,"activeInstitutionCount":1})");
}

TEST_F(LedgerSeeded, OverlayCommands) {
  EXPECT_EQ(call("transactions_set_user_overlay", R"({"transactionId":"t1","patch":{"userCategory":"Travel"}})").text(),
            "null");
  EXPECT_EQ(call("transactions_set_user_overlay", R"({"transactionId":"foreign","patch":{}})").error(), "not_found");
  EXPECT_EQ(call("transactions_bulk_set_user_category",
                 R"({"assignments":[{"id":"t2","userCategory":"Home"},{"id":"missing"}]})")
                .error(),
            "not_found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE transaction_id = 't2'"), 0);
  EXPECT_EQ(call("transactions_bulk_set_user_category", R"({"assignments":[{"id":"t2","userCategory":"Home"}]})").text(),
            "1");

  EXPECT_EQ(call("transactions_bulk_set_tax_category", R"({"transactionIds":[]})").text(), "0");
  // The third id fails: nothing of the batch lands.
  EXPECT_EQ(call("transactions_bulk_set_tax_category",
                 R"({"transactionIds":["t1","t2","foreign"],"taxCategory":"medical"})")
                .error(),
            "not_found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE tax_category IS NOT NULL"), 0);
  EXPECT_EQ(call("transactions_bulk_set_tax_category", R"({"transactionIds":["t1","t2"],"taxCategory":"medical"})").text(),
            "2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE tax_category = 'medical' AND categorized_by = 'user'"),
            2);
  EXPECT_EQ(call("transactions_bulk_set_tax_category", R"({"transactionIds":["t1"],"taxCategory":null})").text(), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE tax_category IS NULL"), 1);
}

TEST_F(LedgerSeeded, SplitCommandsUseTheValidationTexts) {
  struct Case {
    const char* splits;
    const char* error;
  } cases[] = {
      {R"([{"category":"A","amountCents":0}])", "invalid_input:split amount must be a positive integer (cents); got 0"},
      {R"([{"category":"   ","amountCents":-1}])", "invalid_input:split category required"},
      {R"([{"category":"A","amountCents":1000},{"category":"B","amountCents":3999}])",
       "invalid_input:sum of splits (4999) must equal parent amount (5000)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("transactions_splits_replace", fmt::format(R"({{"parentTxnId":"t1","splits":{}}})", c.splits)).error(),
              c.error);

  // An inflow splits into positive parts of its magnitude.
  auto stored = call("transactions_splits_replace",
                     R"({"parentTxnId":"t2","splits":[{"category":" Food ","amountCents":1500,"note":null},)"
                     R"({"category":"Home","amountCents":500,"note":" n "}]})");
  ASSERT_TRUE(stored.ok) << stored.error();
  ASSERT_EQ(stored.value.size(), 2u);
  EXPECT_EQ(stored.value.as_array()[0].find("category")->as_string(), "Food");
  EXPECT_EQ(stored.value.as_array()[1].find("note")->as_string(), " n ");
  EXPECT_EQ(call("transactions_splits_list", R"({"parentTxnId":"t2"})").value, stored.value);
  EXPECT_EQ(call("transactions_splits_delete", R"({"parentTxnId":"t2"})").text(), "2");
  EXPECT_EQ(call("transactions_splits_delete", R"({"parentTxnId":"t2"})").text(), "0");
  EXPECT_EQ(call("transactions_splits_replace", R"({"parentTxnId":"missing","splits":[]})").error(), "not_found");
}

TEST_F(LedgerSeeded, SplitAndTagLinkCommandsRefuseAnotherUsersIds) {
  with_db([](db::Connection& c) {
    c.execute("INSERT INTO transaction_splits (parent_txn_id, category, amount_cents) VALUES ('foreign', 'A', 5000)");
    c.execute("INSERT INTO transaction_tags (id, user_id, label) VALUES (50, 2, 'theirs')");
    return c.execute("INSERT INTO transaction_tag_links (txn_id, tag_id) VALUES ('foreign', 50)");
  });
  const CommandCall foreign[] = {
      {"transactions_splits_list", R"({"parentTxnId":"foreign"})"},
      {"transactions_splits_replace", R"({"parentTxnId":"foreign","splits":[]})"},
      {"transactions_splits_delete", R"({"parentTxnId":"foreign"})"},
      {"transactions_tags_for_txn", R"({"txnId":"foreign"})"},
      {"transactions_tags_set_for_txn", R"({"txnId":"foreign","tagIds":[]})"},
      {"transactions_tags_set_for_txn", R"({"txnId":"t1","tagIds":[50]})"},
  };
  for (const auto& c : foreign) EXPECT_EQ(call(c.name, c.payload).error(), "not_found") << c.name << c.payload;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tag_links"), 1);
}

TEST_F(LedgerSeeded, TagCommands) {
  auto travel = call("transactions_tags_create", R"({"input":{"label":" Travel ","color":"#0a0"}})");
  ASSERT_TRUE(travel.ok) << travel.error();
  EXPECT_EQ(travel.value.find("label")->as_string(), "Travel");
  EXPECT_EQ(travel.value.find("userId")->as_integer(), 1);
  EXPECT_EQ(call("transactions_tags_create", R"({"input":{"label":"Travel"}})").error(),
            "invalid_input:tag label 'Travel' already exists for this user");
  EXPECT_EQ(call("transactions_tags_create", R"({"input":{"label":"  "}})").error(), "invalid_input:tag label required");
  auto lower = call("transactions_tags_create", R"({"input":{"label":"alpha"}})");
  ASSERT_TRUE(lower.ok);
  const auto travel_id = static_cast<int64_t>(travel.value.find("id")->as_integer());
  const auto alpha_id = static_cast<int64_t>(lower.value.find("id")->as_integer());

  EXPECT_EQ(call("transactions_tags_set_for_txn", fmt::format(R"({{"txnId":"t1","tagIds":[{},{}]}})", travel_id, alpha_id))
                .text(),
            "null");
  // A repeated id fails the whole replacement and keeps the links.
  EXPECT_EQ(call("transactions_tags_set_for_txn", fmt::format(R"({{"txnId":"t1","tagIds":[{0},{0}]}})", alpha_id)).error(),
            fmt::format("invalid_input:tag id {} is listed more than once", alpha_id));
  auto linked = call("transactions_tags_for_txn", R"({"txnId":"t1"})");
  ASSERT_EQ(linked.value.size(), 2u);
  EXPECT_EQ(linked.value.as_array()[0].find("label")->as_string(), "alpha");
  EXPECT_EQ(call("transactions_tags_list").value, linked.value);

  EXPECT_EQ(call("transactions_tags_delete", fmt::format(R"({{"tagId":{}}})", alpha_id)).text(), "true");
  EXPECT_EQ(call("transactions_tags_delete", fmt::format(R"({{"tagId":{}}})", alpha_id)).text(), "false");
  EXPECT_EQ(call("transactions_tags_for_txn", R"({"txnId":"t1"})").value.size(), 1u);
}

TEST_F(LedgerSeeded, DatabaseFailuresAreLoggedAndAnsweredInternalError) {
  with_db([](db::Connection& c) { return c.execute_batch("DROP TABLE transaction_tag_links; DROP TABLE transaction_tags;"); });
  log::CaptureSink sink;
  struct Case {
    const char* name;
    const char* payload;
    const char* message;
  } cases[] = {
      {"transactions_tags_list", "{}", "transactions_tags_list: query failed"},
      {"transactions_tags_for_txn", R"({"txnId":"t1"})", "transactions_tags_for_txn: query failed"},
      {"transactions_tags_create", R"({"input":{"label":"x"}})", "transactions_tags_create: db error"},
      {"transactions_tags_set_for_txn", R"({"txnId":"t1","tagIds":[]})", "transactions_tags_set_for_txn: db error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.payload).error(), "internal_error") << c.name;
    auto events = sink.find(c.message, "tobrink_lib::commands::transactions");
    ASSERT_EQ(events.size(), 1u) << c.message;
    ASSERT_NE(events[0].field("error"), nullptr);
    EXPECT_NE(events[0].field("error")->find("no such table"), std::string::npos);
  }
}
