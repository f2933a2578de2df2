#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
using namespace tobrink::services::transactions;
namespace ledger = tobrink::testing::ledger;

namespace {

// User 1 (the local user) with an included and a left-out account; user 2 with one account.
class DisplayQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger::add_user(conn, "local@example.invalid");
    ledger::add_user(conn, "other@example.invalid");
    const int64_t item = ledger::add_item(conn, 1, "item-1");
    const int64_t other_item = ledger::add_item(conn, 2, "item-2");
    ledger::add_account(conn, {.id = "acct-1", .user = 1, .item = item});
    ledger::add_account(conn, {.id = "acct-out", .user = 1, .item = item, .included = false});
    ledger::add_account(conn, {.id = "acct-2", .user = 2, .item = other_item});
  }

  void overlay(const std::string& id, const std::string& columns, const std::string& values) {
    const std::string sql = "INSERT INTO transaction_overlays (transaction_id, updated_at, " + columns +
                            ") VALUES (?1, '2026-02-01T00:00:00.000Z', " + values + ")";
    ASSERT_TRUE(conn.execute(sql, {id}));
  }

  std::vector<std::string> ids(const ListTransactionsFilter& f = {}) {
    auto rows = query_transaction_display(conn, 1, f);
    EXPECT_TRUE(rows) << rows.error().detail;
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.id);
    return out;
  }

  db::Connection conn = ledger::open_ledger_db();
};

ListTransactionsFilter filter_from(const std::string& text) {
  auto f = json::from_text<ListTransactionsFilter>(text);
  EXPECT_TRUE(f) << text << ": " << f.error().message;
  return f ? *f : ListTransactionsFilter{};
}

}  // namespace

TEST_F(DisplayQuery, DefaultFilterKeepsOnlyLiveSpendingRowsOfIncludedAccounts) {
  ledger::add_txn(conn, {.id = "live"});
  ledger::add_txn(conn, {.id = "removed", .removed = true});
  ledger::add_txn(conn, {.id = "excluded"});
  ledger::add_txn(conn, {.id = "transfer"});
  ledger::add_txn(conn, {.id = "left-out", .account = "acct-out"});
  ledger::add_txn(conn, {.id = "foreign", .account = "acct-2", .user = 2});
  overlay("excluded", "excluded", "1");
  overlay("transfer", "is_transfer", "1");

  EXPECT_EQ(ids(), std::vector<std::string>{"live"});
  EXPECT_EQ(ids(filter_from(R"({"includeRemoved":true,"includeExcluded":true,"includeTransfers":true})")),
            (std::vector<std::string>{"excluded", "live", "removed", "transfer"}));
  EXPECT_EQ(ids(filter_from(R"({"respectAccountInclusion":false})")), (std::vector<std::string>{"left-out", "live"}));
  EXPECT_EQ(ids(filter_from(R"({"respectAccountInclusion":null})")), std::vector<std::string>{"live"});
  // An account left out of aggregations shows only when inclusion is not respected.
  EXPECT_TRUE(ids(filter_from(R"({"accountId":"acct-out"})")).empty());
  EXPECT_EQ(ids(filter_from(R"({"accountId":"acct-out","respectAccountInclusion":false})")),
            std::vector<std::string>{"left-out"});
}

TEST_F(DisplayQuery, OrderIsDateDescendingThenIdAscendingWithInclusiveDateBounds) {
  ledger::add_txn(conn, {.id = "b", .date = "2026-01-31"});
  ledger::add_txn(conn, {.id = "a", .date = "2026-01-31"});
  ledger::add_txn(conn, {.id = "c", .date = "2026-02-01"});
  ledger::add_txn(conn, {.id = "d", .date = "2026-01-01"});
  EXPECT_EQ(ids(), (std::vector<std::string>{"c", "a", "b", "d"}));
  EXPECT_EQ(ids(filter_from(R"({"startDate":"2026-01-01","endDate":"2026-01-31"})")),
            (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(ids(filter_from(R"({"limit":2,"offset":1})")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(filter_from(R"({"limit":2,"offset":-3})")), (std::vector<std::string>{"c", "a"}));
}

TEST_F(DisplayQuery, PageLimitDefaultsTo500AndIsCappedAt25000) {
  auto tx = conn.transaction();
  ASSERT_TRUE(tx);
  auto insert = conn.prepare(
      "INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, first_seen_at, last_synced_at) "
      "VALUES (?1, 1, 'acct-1', 100, '2026-01-01', 'x', 'x')");
  ASSERT_TRUE(insert);
  for (int i = 0; i < 25'010; ++i) ASSERT_TRUE(insert->execute({fmt::format("t{:05}", i)}));
  ASSERT_TRUE(tx->commit());

  struct Case {
    const char* filter;
    size_t rows;
  } cases[] = {{"{}", 500},
               {R"({"limit":null})", 500},
               {R"({"limit":0})", 500},
               {R"({"limit":-5})", 500},
               {R"({"limit":7})", 7},
               {R"({"limit":30000})", 25'000}};
  for (const auto& c : cases) {
    auto rows = query_transaction_display(conn, 1, filter_from(c.filter));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), c.rows) << c.filter;
  }
}

TEST_F(DisplayQuery, TaxCategoryFilterForms) {
  ledger::add_txn(conn, {.id = "untagged"});
  ledger::add_txn(conn, {.id = "charity"});
  ledger::add_txn(conn, {.id = "medical"});
  ledger::add_txn(conn, {.id = "note-only"});
  overlay("charity", "tax_category", "'charitable'");
  overlay("medical", "tax_category", "'medical'");
  overlay("note-only", "user_note", "'n'");

  struct Case {
    const char* filter;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"taxCategory":"any"})", {"charity", "medical"}},
      {R"({"taxCategory":"none"})", {"note-only", "untagged"}},
      {R"({"taxCategory":{"exact":"medical"}})", {"medical"}},
      {R"({"taxCategory":{"exact":"nothing"}})", {}},
      {R"({"taxCategory":null})", {"charity", "medical", "note-only", "untagged"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(filter_from(c.filter)), c.want) << c.filter;
}

TEST(DisplayFilterJson, RefusesMalformedFilters) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"taxCategory":"some"})", "unknown variant `some`, expected one of `any`, `none`, `exact`"},
      {R"({"taxCategory":{"exact":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"taxCategory":"exact"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"taxCategory":7})", "invalid type: integer `7`, expected string or map"},
      {R"({"limit":"10"})", "invalid type: string \"10\", expected i64"},
      {R"({"includeRemoved":null})", "invalid type: null, expected a boolean"},
      {"[]", "invalid type: sequence, expected struct ListTransactionsFilter"},
  };
  for (const auto& c : cases) {
    auto f = json::from_text<ListTransactionsFilter>(c.text);
    ASSERT_FALSE(f) << c.text;
    EXPECT_EQ(f.error().message, c.message) << c.text;
  }
  auto any = json::from_text<ListTransactionsFilter>(R"({"taxCategory":{"any":null},"unknown":1})");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->tax_category->kind, TaxCategoryFilter::Kind::any);
}

TEST_F(DisplayQuery, RowsMapWithOverlayDefaultsAndEffectiveCategory) {
  ledger::add_txn(conn, {.id = "plain", .date = "2026-01-03", .plaid_category = "FOOD_AND_DRINK", .merchant = "Cafe"});
  ledger::add_txn(conn, {.id = "ruled", .date = "2026-01-02", .plaid_category = "GENERAL"});
  ledger::add_txn(conn, {.id = "user", .date = "2026-01-01", .plaid_category = "GENERAL"});
  overlay("ruled", "user_category, categorized_by, categorized_by_rule_id", "'Groceries', 'rule', 'rule-1'");
  overlay("user", "user_category, categorized_by", "'Travel', 'user'");

  auto rows = query_transaction_display(conn, 1, {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(json::to_text((*rows)[0]),
            R"({"id":"plain","userId":1,"itemId":null,"accountId":"acct-1","plaidCategory":"FOOD_AND_DRINK",)"
            R"("plaidSubcategory":null,"amountCents":1000,"isoCurrencyCode":"USD","date":"2026-01-03",)"
            R"("postedDate":null,"merchantName":"Cafe","rawDescription":null,"pending":false,"removed":false,)"
            R"("firstSeenAt":"2026-01-01T00:00:00.000Z","lastSyncedAt":"2026-01-01T00:00:00.000Z",)"
            R"("userCategory":null,"taxCategory":null,"userNote":null,"excluded":false,"categorizedBy":null,)"
            R"("categorizedByRuleId":null,"recurringBillId":null,"isTransfer":false,"transferPartnerId":null,)"
            R"("overlayUpdatedAt":null,"effectiveCategory":"FOOD_AND_DRINK","effectiveSource":"plaid"})");
  EXPECT_EQ((*rows)[1].effective_category, "Groceries");
  EXPECT_EQ((*rows)[1].effective_source, "rule");
  EXPECT_EQ((*rows)[1].categorized_by_rule_id, "rule-1");
  EXPECT_EQ((*rows)[2].effective_category, "Travel");
  EXPECT_EQ((*rows)[2].effective_source, "user");
}

TEST_F(DisplayQuery, MappingReadsByColumnNameAndRefusesWrongTypes) {
  ledger::add_txn(conn, {.id = "x"});
  // Columns in another order still map by name.
  auto reordered = conn.query_row("SELECT effective_source, amount_cents, * FROM transaction_display", {},
                                  [](const db::Row& r) { return map_transaction_display_row(r); });
  ASSERT_TRUE(reordered) << reordered.error().message;
  EXPECT_EQ(reordered->id, "x");
  EXPECT_EQ(reordered->amount_cents, 1000);

  ASSERT_TRUE(conn.execute("UPDATE transactions_raw SET amount_cents = 'ten' WHERE id = 'x'"));
  EXPECT_FALSE(query_transaction_display(conn, 1, {}));
}

// The list's page text is written from the columns directly: it must be the text
// the records' values give, for every kind of member, texts that need escaping,
// an empty page and a paged filter, and it refuses what the mapping refuses.
TEST_F(DisplayQuery, PageTextIsTheDumpOfTheRecords) {
  ledger::add_txn(conn, {.id = "q\"uote", .amount_cents = -250, .date = "2026-01-05", .merchant = "Caf\xc3\xa9 \\ \"A\"\n\t\x01"});
  ledger::add_txn(conn, {.id = "plain", .date = "2026-01-04", .plaid_category = "FOOD_AND_DRINK"});
  ledger::add_txn(conn, {.id = "ruled", .date = "2026-01-03"});
  ledger::add_txn(conn, {.id = "moved", .date = "2026-01-02"});
  overlay("ruled", "user_category, tax_category, user_note, excluded, categorized_by, categorized_by_rule_id",
          "'Groceries', 'medical', '</script>', 0, 'rule', 'rule-1'");
  overlay("moved", "is_transfer, transfer_partner_id, categorized_by", "1, 'plain', 'user'");
  ASSERT_TRUE(conn.execute("UPDATE transactions_raw SET pending = 1, posted_date = '2026-01-06', "
                           "iso_currency_code = 'CAD' WHERE id = 'plain'"));
  const ListTransactionsFilter filters[] = {
      {}, filter_from(R"({"includeTransfers":true})"), filter_from(R"({"includeTransfers":true,"limit":2,"offset":1})"),
      filter_from(R"({"startDate":"2030-01-01"})")};
  for (const auto& f : filters) {
    auto rows = query_transaction_display(conn, 1, f);
    ASSERT_TRUE(rows) << rows.error().detail;
    json::Value expected = json::Value::array();
    for (const auto& r : *rows) expected.push_back(to_json(r));
    std::string text = "head:";
    ASSERT_TRUE(append_transaction_display_json(conn, 1, f, text));
    EXPECT_EQ(text, "head:" + json::dump(expected));
  }
  ASSERT_TRUE(conn.execute("UPDATE transactions_raw SET amount_cents = 'ten' WHERE id = 'plain'"));
  std::string text;
  EXPECT_FALSE(append_transaction_display_json(conn, 1, {}, text));
}

TEST_F(DisplayQuery, CountKeepsExcludedAndTransfersButNotRemovedOrLeftOutAccounts) {
  ledger::add_txn(conn, {.id = "live"});
  ledger::add_txn(conn, {.id = "excluded"});
  ledger::add_txn(conn, {.id = "transfer"});
  ledger::add_txn(conn, {.id = "removed", .removed = true});
  ledger::add_txn(conn, {.id = "left-out", .account = "acct-out"});
  ledger::add_txn(conn, {.id = "foreign", .account = "acct-2", .user = 2});
  overlay("excluded", "excluded", "1");
  overlay("transfer", "is_transfer", "1");
  auto n = count_transactions(conn, 1);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3);
}

TEST_F(DisplayQuery, TaxTotalsSumSignedAmountsPerCategoryInKeyOrder) {
  ledger::add_txn(conn, {.id = "m1", .amount_cents = 5000, .date = "2026-01-10"});
  ledger::add_txn(conn, {.id = "m2", .amount_cents = -1200, .date = "2026-01-31"});  // a refund
  ledger::add_txn(conn, {.id = "c1", .amount_cents = 700, .date = "2026-01-01"});
  ledger::add_txn(conn, {.id = "late", .amount_cents = 900, .date = "2026-02-01"});
  ledger::add_txn(conn, {.id = "excl", .amount_cents = 900, .date = "2026-01-05"});
  ledger::add_txn(conn, {.id = "out", .account = "acct-out", .amount_cents = 900, .date = "2026-01-05"});
  overlay("m1", "tax_category", "'medical'");
  overlay("m2", "tax_category", "'medical'");
  overlay("c1", "tax_category", "'charitable'");
  overlay("late", "tax_category", "'medical'");
  overlay("excl", "tax_category, excluded", "'medical', 1");
  overlay("out", "tax_category", "'medical'");

  auto totals = tax_category_totals(conn, 1, "2026-01-01", "2026-01-31");
  ASSERT_TRUE(totals);
  EXPECT_EQ(json::to_text(*totals),
            R"({"byCategory":{"charitable":700,"medical":3800},"countByCategory":{"charitable":1,"medical":2},)"
            R"("grandTotalCents":4500})");

  auto empty = tax_category_totals(conn, 1, "2025-01-01", "2025-12-31");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::to_text(*empty), R"({"byCategory":{},"countByCategory":{},"grandTotalCents":0})");
}
