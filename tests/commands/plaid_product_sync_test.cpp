/*
 * Drives the plaid_sync_liabilities and plaid_sync_holdings commands end to end against a scripted
 * bank proxy and a database seeded by the fixture. Each test queues a reply for an endpoint, runs
 * the command through call(), then compares the JSON result with the stored rows, the item's
 * status and the emitted events. The reply has to be set before the call that consumes it.
 * Per-item trouble shows up inside a successful result as an outcome and errorCode, so the tests
 * first assert r.ok and then look into results. Only a closed database makes the whole command
 * fail.
 */
#include <gtest/gtest.h>

#include "commands/plaid_sync_fixture.hpp"
#include "core/log.hpp"

using namespace tobrink;
using tobrink::testing::FakeBankProxy;

namespace {

// Seeds one active item with a credit, a loan and an investment account. The liability and holding
// rows in these tests hang off those account ids, and an id that was not added here, such as
// "nowhere", trips the foreign key.
class ProductSync : public tobrink::testing::PlaidSyncTest {
 protected:
  ProductSync() {
    // This is the first item inserted, which is why the expected JSON can spell out itemIdPk 1.
    item = add_item("item-1", std::nullopt, "active", "First Bank", "2026-01-01T00:00:00.000Z");
    add_account("card-1", item, "credit");
    add_account("loan-1", item, "loan");
    add_account("inv-1", item, "investment");
  }
  // Plants a row that a sync must either replace or leave alone. Its details and its 'then'
  // timestamp cannot come from a scripted reply, so a surviving old row is easy to tell from a new
  // one.
  void old_liability() {
    exec("INSERT INTO account_liabilities (account_id, type, details_json, last_synced_at) "
         "VALUES ('card-1', 'credit', '{\"old\":true}', 'then')");
  }
  int64_t item = 0;
};

}  // namespace

// ---- liabilities ----

TEST_F(ProductSync, LiabilitiesReplaceTheItemsRowsWithCompactSortedDetails) {
  old_liability();
  // Of the entries here only loan-1 and card-1 have a string account_id. The object without one,
  // the one with the number 7, the bare string and the non-array "other" are passed over without
  // failing the item, so the expected total is 2.
  proxy.reply("/liabilities/get",
              {200, R"({"item":{},"liabilities":{"student":[{"account_id":"loan-1","z":1,"a":{"y":[{"b":2,"a":1}],"x":1.5}}],)"
                    R"("credit":[{"account_id":"card-1","aprs":[],"b":2,"b":3},{"no_id":1},{"account_id":7},"text"],"other":1}})"});
  auto r = call("plaid_sync_liabilities");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"itemsProcessed":1,"itemsApplied":1,"itemsSkipped":0,"itemsErrored":0,"itemsNeedsReauth":0,)"
            R"("totalLiabilitiesPersisted":2,"results":[{"itemIdPk":1,"itemId":"item-1","institution":"First Bank",)"
            R"("outcome":"applied","liabilitiesPersisted":2,"errorCode":null,"message":null}]})");
  // Keys are sorted at every depth, including objects inside arrays: {"b":2,"a":1} is stored as
  // {"a":1,"b":2}.
  EXPECT_EQ(text("SELECT details_json FROM account_liabilities WHERE account_id = 'loan-1'"),
            R"({"a":{"x":1.5,"y":[{"a":1,"b":2}]},"account_id":"loan-1","z":1})");
  // The reply repeats key "b" with 2 and then 3; the last one wins. The planted {"old":true} is
  // gone as well.
  EXPECT_EQ(text("SELECT type || ' ' || details_json FROM account_liabilities WHERE account_id = 'card-1'"),
            R"(credit {"account_id":"card-1","aprs":[],"b":3})");
  EXPECT_EQ(proxy.requests_to("/liabilities/get")[0].json, nlohmann::json({{"access_token", tobrink::testing::kBankToken}}));
  EXPECT_EQ(seen_events(), (std::vector<std::string>{R"(plaid:accounts-changed {"source":"sync_liabilities"})"}));

  // The list puts card-1 before loan-1 although the reply had them the other way round, and
  // returns details as nested JSON, not as an escaped string.
  auto list = call("plaid_liabilities_list");
  ASSERT_TRUE(list.ok) << list.error();
  EXPECT_EQ(list.text(),
            R"([{"accountId":"card-1","type":"credit","details":{"account_id":"card-1","aprs":[],"b":3},)"
            R"("lastSyncedAt":"2026-03-04T15:00:00.000Z"},{"accountId":"loan-1","type":"student","details":)"
            R"({"a":{"x":1.5,"y":[{"a":1,"b":2}]},"account_id":"loan-1","z":1},"lastSyncedAt":"2026-03-04T15:00:00.000Z"}])");
}

// Replacing an item's liabilities is all or nothing. The second case stores card-1 under credit
// and then hits it again under student, so both the removal of the old row and the first insert
// must be undone.
TEST_F(ProductSync, LiabilitiesThatCannotBeStoredKeepTheOldRows) {
  const struct {
    const char* body;
    const char* message_start;
  } cases[] = {
      {R"({"liabilities":{"credit":null}})", "plaid liabilities sync internal: liabilities parse failed: invalid type: null"},
      {R"({"liabilities":{"credit":[{"account_id":"card-1"}],"student":[{"account_id":"card-1"}]}})", "UNIQUE constraint"},
      {R"({"liabilities":{"mortgage":[{"account_id":"nowhere"}]}})", "FOREIGN KEY constraint"},
  };
  // Planted once, outside the loop: each case relies on the one before having left this row
  // intact.
  old_liability();
  for (const auto& c : cases) {
    proxy.reply("/liabilities/get", {200, c.body});
    auto r = call("plaid_sync_liabilities");
    ASSERT_TRUE(r.ok) << r.error();
    const auto& result = r.value.find("results")->as_array()[0];
    EXPECT_EQ(result.find("outcome")->as_string(), "errored") << c.body;
    EXPECT_EQ(result.find("errorCode")->as_string(), "LIABILITIES_PARSE_ERROR") << c.body;
    EXPECT_TRUE(result.find("message")->as_string().starts_with(c.message_start)) << result.find("message")->as_string();
    // group_concat folds the whole table into one string, so this catches extra rows as well as a
    // changed one.
    EXPECT_EQ(text("SELECT group_concat(account_id || '=' || details_json) FROM account_liabilities"),
              R"(card-1={"old":true})") << c.body;
    EXPECT_EQ(text("SELECT last_error_code FROM plaid_items"), "LIABILITIES_PARSE_ERROR");
  }
}

// Covers how a non-2xx reply is classified. A product marker such as NO_LIABILITY_ACCOUNTS
// anywhere in the body wins over the error code, so the first case is skipped even though it
// carries ITEM_LOGIN_REQUIRED. Without a JSON error code the result falls back to
// PRODUCT_NOT_ENABLED for a skip and to HTTP_ plus the status otherwise, as with "oops" and 500.
// The numeric error_type in the 401 case does not stop its error_code from being read.
TEST_F(ProductSync, NonSuccessRepliesAreSkippedReauthenticatedOrErrored) {
  const struct {
    int status;
    const char* body;
    const char* outcome;
    const char* code;
    const char* message;  // nullptr: null
    // Status and last_error_code joined by a slash, with "-" for NULL. Skipped cases expect
    // "active/-" because a skip records no error on the item.
    const char* item_state;
  } cases[] = {
      {400, R"({"error_code":"ITEM_LOGIN_REQUIRED","error_message":"NO_LIABILITY_ACCOUNTS"})", "skipped",
       "ITEM_LOGIN_REQUIRED", nullptr, "active/-"},
      {400, "NO_LIABILITY_ACCOUNTS", "skipped", "PRODUCT_NOT_ENABLED", nullptr, "active/-"},
      {400, R"({"error_code":"OTHER","error_message":"PRODUCT_NOT_READY yet"})", "skipped", "OTHER", nullptr, "active/-"},
      {401, R"({"error_type":7,"error_code":"ITEM_LOGIN_REQUIRED"})", "needs_reauth", "ITEM_LOGIN_REQUIRED", nullptr,
       "pending_reauth/ITEM_LOGIN_REQUIRED"},
      {500, "oops", "errored", "HTTP_500", nullptr, "active/HTTP_500"},
      {400, R"({"error_code":"BAD","error_message":"bad request"})", "errored", "BAD", "bad request", "active/BAD"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, such as pending_reauth, so item_state reflects this call
    // alone.
    exec("UPDATE plaid_items SET status = 'active', last_error_code = NULL");
    proxy.reply("/liabilities/get", {c.status, c.body});
    auto r = call("plaid_sync_liabilities");
    ASSERT_TRUE(r.ok) << r.error();
    const auto& result = r.value.find("results")->as_array()[0];
    EXPECT_EQ(result.find("outcome")->as_string(), c.outcome) << c.body;
    EXPECT_EQ(result.find("errorCode")->as_string(), c.code) << c.body;
    // Comparing dumped JSON lets one line cover both a null message and a string one.
    EXPECT_EQ(json::dump(*result.find("message")), c.message ? json::dump(json::Value(c.message)) : "null") << c.body;
    EXPECT_EQ(text("SELECT status || '/' || COALESCE(last_error_code, '-') FROM plaid_items"), c.item_state) << c.body;
  }
  // A body that breaks the size cap fails while being read, so it is reported as NETWORK_ERROR and
  // not under an HTTP status.
  proxy.reply("/liabilities/get", FakeBankProxy::Reply::make(FakeBankProxy::Action::body_over_cap));
  auto r = call("plaid_sync_liabilities");
  const auto& result = r.value.find("results")->as_array()[0];
  EXPECT_EQ(result.find("errorCode")->as_string(), "NETWORK_ERROR");
  EXPECT_TRUE(result.find("message")->as_string().starts_with("plaid liabilities sync internal: body read: "));
}

TEST_F(ProductSync, FailingItemMarkAfterTheCommitStillApplies) {
  // Rejects any update that sets status to 'active', which makes marking the item fail while the
  // product rows can still be written.
  exec("CREATE TRIGGER no_mark BEFORE UPDATE OF status ON plaid_items WHEN NEW.status = 'active' "
       "BEGIN SELECT RAISE(ABORT, 'mark refused'); END;");
  proxy.reply("/liabilities/get", {200, R"({"liabilities":{"credit":[{"account_id":"card-1"}]}})"});
  proxy.reply("/investments/holdings/get", {200, R"({"holdings":[{"account_id":"inv-1","security_id":"s","quantity":1}]})"});
  log::CaptureSink sink;
  for (const char* command : {"plaid_sync_liabilities", "plaid_sync_holdings"}) {
    auto r = call(command);
    ASSERT_TRUE(r.ok) << r.error();
    // The rows are already committed when the mark fails, so the item counts as applied and the
    // failure appears only as one log line per command.
    EXPECT_EQ(r.value.find("itemsApplied")->as_integer(), 1) << command;
    EXPECT_EQ(sink.find(std::string(command) + ": mark_item_synced_active failed after commit").size(), 1u);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_liabilities"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_holdings"), 1);
}

// ---- holdings ----

TEST_F(ProductSync, HoldingsStoreTheReplyAndListByValue) {
  // A holding absent from the reply; the later count of 3 shows that the sync removed it.
  exec("INSERT INTO account_holdings (account_id, security_id, quantity, last_synced_at) VALUES ('inv-1', 'gone', 1, 'x')");
  // Status 299 still counts as success, while 300 below does not. Security s1 appears twice and
  // the later entry supplies the name, and s2 has no entry at all, which leaves its name null.
  proxy.reply("/investments/holdings/get",
              {299, R"({"holdings":[)"
                    R"({"account_id":"inv-1","security_id":"s1","quantity":0.125,"institution_value":12,"cost_basis":0},)"
                    R"({"account_id":"inv-1","security_id":"s2","quantity":3,"institution_price":null},)"
                    R"({"account_id":"inv-1","security_id":"s3","quantity":2,"institution_value":5,"iso_currency_code":"CAD"}],)"
                    R"("securities":[{"security_id":"s1","name":"Old"},{"security_id":"s1","name":"Fund A","ticker_symbol":"FA",)"
                    R"("type":"etf"},{"security_id":"s3","name":"Bond"}]})"});
  auto r = call("plaid_sync_holdings");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"itemsProcessed":1,"itemsApplied":1,"itemsSkipped":0,"itemsErrored":0,"itemsNeedsReauth":0,)"
            R"("totalHoldingsPersisted":3,"results":[{"itemIdPk":1,"itemId":"item-1","institution":"First Bank",)"
            R"("outcome":"applied","holdingsPersisted":3,"errorCode":null,"message":null}]})");
  auto list = call("plaid_holdings_list");
  ASSERT_TRUE(list.ok) << list.error();
  const auto& rows = list.value.as_array();
  ASSERT_EQ(rows.size(), 3u);
  // Amounts become cents, so 12 is stored as 1200. A cost basis of 0 stays 0 while the missing
  // price is null, and a missing currency reads as USD.
  EXPECT_EQ(json::dump(rows[0]),
            R"({"accountId":"inv-1","plaidItemId":1,"securityId":"s1","securityName":"Fund A","tickerSymbol":"FA",)"
            R"("securityType":"etf","quantity":0.125,"institutionPriceCents":null,"institutionValueCents":1200,)"
            R"("costBasisCents":0,"isoCurrencyCode":"USD","lastSyncedAt":"2026-03-04T15:00:00.000Z"})");
  // Rows come by descending value: s1 with 1200 cents, s3 with 500, then s2, whose value is null.
  EXPECT_EQ(rows[1].find("securityId")->as_string(), "s3");
  EXPECT_EQ(rows[1].find("isoCurrencyCode")->as_string(), "CAD");
  EXPECT_EQ(rows[2].find("securityId")->as_string(), "s2");
  EXPECT_TRUE(rows[2].find("securityName")->is_null());
  EXPECT_TRUE(rows[2].find("institutionValueCents")->is_null());
  EXPECT_EQ(seen_events(), (std::vector<std::string>{R"(plaid:accounts-changed {"source":"sync_holdings"})"}));

  // None of these may touch the three stored rows. A repeated top-level "holdings" key is a parse
  // error here, unlike the repeated key inside a liability entry, where the last value wins.
  const struct {
    int status;
    const char* body;
    const char* code;
  } failures[] = {
      {300, "{}", "HTTP_300"},
      {200, R"({"holdings":[{"account_id":"inv-1","security_id":"s"}]})", "HOLDINGS_PARSE_ERROR"},
      {200, R"({"holdings":[],"holdings":[]})", "HOLDINGS_PARSE_ERROR"},
      {400, R"({"error_code":"X","error_message":"NO_INVESTMENT_ACCOUNTS and ITEM_LOGIN_REQUIRED"})", "X"},
  };
  for (const auto& f : failures) {
    proxy.reply("/investments/holdings/get", {f.status, f.body});
    auto again = call("plaid_sync_holdings");
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(again.value.find("results")->as_array()[0].find("errorCode")->as_string(), f.code) << f.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM account_holdings"), 3) << f.body;
  }
  // The skip (first) and the parse failure message.
  proxy.reply("/investments/holdings/get", {200, R"({"holdings":[{"account_id":"inv-1","security_id":"s"}]})"});
  auto bad = call("plaid_sync_holdings");
  EXPECT_TRUE(bad.value.find("results")->as_array()[0].find("message")->as_string().starts_with(
      "plaid sync internal: holdings parse failed: missing field `quantity`"));
}

TEST_F(ProductSync, EmptyReplyDeletesTheItemsRowsAndNoItemsAnswersZeros) {
  old_liability();
  // A successful reply with no liabilities key means the item has none, so its old rows are
  // deleted and the item still counts as applied.
  proxy.reply("/liabilities/get", {200, "{}"});
  auto r = call("plaid_sync_liabilities");
  EXPECT_EQ(r.value.find("itemsApplied")->as_integer(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_liabilities"), 0);

  exec("DELETE FROM plaid_items");
  ::unsetenv("TOBRINK_PLAID_PROXY_URL");
  // Succeeds with the proxy address unset, so with no items to sync that setting is not required.
  auto none = call("plaid_sync_holdings");
  ASSERT_TRUE(none.ok) << none.error();
  EXPECT_EQ(none.text(),
            R"({"itemsProcessed":0,"itemsApplied":0,"itemsSkipped":0,"itemsErrored":0,"itemsNeedsReauth":0,)"
            R"("totalHoldingsPersisted":0,"results":[]})");
  // Two syncs ran but only one event was sent: emptying an item's rows counts as a change, a run
  // over no items does not.
  EXPECT_EQ(seen_events().size(), 1u);
}

TEST_F(ProductSync, NoTokenIsSkippedAndAClosedDatabaseStoresNothing) {
  add_item("csv", "");
  proxy.reply("/liabilities/get", {200, R"({"liabilities":{"credit":[{"account_id":"card-1"}]}})"});
  // Closes the database while the request is in flight, so the command has a good reply in hand
  // but nowhere to store it.
  proxy.before("/liabilities/get", [this] { close_db(); });
  EXPECT_EQ(call("plaid_sync_liabilities").error(), "db_not_open");
  // Two items exist but one request was made: the item added above is passed over without
  // contacting the proxy.
  EXPECT_EQ(proxy.requests_to("/liabilities/get").size(), 1u);
  EXPECT_TRUE(seen_events().empty());
}
