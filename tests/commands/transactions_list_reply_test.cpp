// transactions_list as a page receives it through the browser host: the reply text
// written row by row is the very text the value tree used to give. (The resident
// size over repeated large pages is checked on the program itself, whose heap
// settings are made at its start: tests/shell/program_test.cpp.)
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "db/db_handle.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/ledger_db.hpp"
#include "support/browser_client.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace tx = tobrink::services::transactions;

namespace {

class TransactionsListReply : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.host) << h.start_error;
    h.app.manage(handle);
    auto guard = db::lock_db_handle(*handle);
    **guard = ledger::open_ledger_db();
    db::Connection& c = ***guard;
    ledger::add_user(c, "local@example.invalid");
    ledger::add_item(c, 1, "item-1");
    ledger::add_account(c, {.id = "acct-1"});
  }

  void seed(int rows) {
    auto guard = db::lock_db_handle(*handle);
    db::Connection& c = ***guard;
    auto tx = c.transaction();
    ASSERT_TRUE(tx);
    for (int i = 0; i < rows; ++i)
      ledger::add_txn(c, {.id = fmt::format("bulk-{:06}", i),
                          .amount_cents = (i % 3 ? 1 : -1) * (100 + i),
                          .date = fmt::format("2025-{:02}-{:02}", 1 + i % 12, 1 + i % 28),
                          .merchant = std::string(40 + i % 60, static_cast<char>('a' + i % 26))});
    ASSERT_TRUE(tx->commit());
  }

  std::string post(const std::string& payload) {
    auto r = h.client("main").call("transactions_list", payload);
    EXPECT_EQ(r.status, 200);
    return r.body;
  }

  // {"ok": <the rows as values>}, dumped the way every other reply is.
  std::string expected_body(const tx::ListTransactionsFilter& filter) {
    auto guard = db::lock_db_handle(*handle);
    auto rows = tx::query_transaction_display(***guard, 1, filter);
    EXPECT_TRUE(rows);
    json::Value::Array page;
    for (const auto& row : *rows) page.push_back(tx::to_json(row));
    return json::dump(json::Value::Object{{"ok", json::Value(std::move(page))}});
  }

  tobrink::testing::BrowserHarness h;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
};

TEST_F(TransactionsListReply, TextIsByteForByteTheValueReply) {
  {
    auto guard = db::lock_db_handle(*handle);
    db::Connection& c = ***guard;
    // Texts that need escaping, a line separator, and an overlay with a note.
    ledger::add_txn(c, {.id = "q", .merchant = std::string("say \"hi\"\\ \t\x01 caf\xC3\xA9 \xE2\x80\xA8 end")});
    ledger::add_txn(c, {.id = "n", .date = "2026-02-01", .plaid_category = "FOOD"});
    ASSERT_TRUE(c.execute("INSERT INTO transaction_overlays (transaction_id, user_category, user_note, excluded, "
                          "updated_at) VALUES ('n', 'Dining', 'line\nnext', 0, '2026-02-02T00:00:00.000Z')"));
  }
  EXPECT_EQ(post("{}"), expected_body({}));
  seed(700);
  tx::ListTransactionsFilter big;
  big.limit = 25'000;
  EXPECT_EQ(post(R"({"filter":{"limit":25000}})"), expected_body(big));
  tx::ListTransactionsFilter none;
  none.account_id = "no-such-account";
  EXPECT_EQ(post(R"({"filter":{"accountId":"no-such-account"}})"), R"({"ok":[]})");
  EXPECT_EQ(post(R"({"filter":{"accountId":"no-such-account"}})"), expected_body(none));
}

}  // namespace
