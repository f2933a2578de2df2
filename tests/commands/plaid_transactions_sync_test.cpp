/*
 * Runs the transactions sync against scripted proxy pages and checks what reaches the report, the
 * tables, the log and the event list. Replies to one path are queued in order, so a test's list of
 * pages is also the script of requests it expects the sync to make. The tests follow an item
 * through fetching, restarting and waiting, then through applying its pages as one unit, and last
 * through the steps after the items: categories, bill matching, the net worth snapshot and the
 * event. A failing item is normally reported inside a successful answer, while a closed database,
 * a missing proxy or a remembered rate limit fails the whole call.
 */
#include <gtest/gtest.h>

#include "commands/plaid_sync_fixture.hpp"
#include "core/log.hpp"
#include "services/plaid/transactions_sync.hpp"

using namespace tobrink;
namespace plaid = tobrink::services::plaid;
using tobrink::testing::FakeBankProxy;
using tobrink::testing::page;
using tobrink::testing::txn;
using J = nlohmann::json;

namespace {

// Starts with one item and one account. The link date matters once a second item is added, because
// items are taken with the newest link first.
class TransactionsSync : public tobrink::testing::PlaidSyncTest {
 protected:
  TransactionsSync() {
    item = add_item("item-1", std::nullopt, "active", "First Bank", "2026-01-01T00:00:00.000Z");
    add_account("acc-1", item);
  }
  int64_t item = 0;
};

}  // namespace

TEST_F(TransactionsSync, ReportCountsStoredRowsAndCursor) {
  add_item("item-2", "");  // nothing usable stored
  add_row("t-old", "acc-1", "item-1");
  add_row("t-gone", "acc-1", "item-1");
  // Same account but another item's id, so item-1 must not be able to remove this row.
  add_row("t-other-item", "acc-1", "item-9");
  // has_more is true, so a second page must be fetched. Of the three removed ids only t-gone is a
  // row of this item; the unknown id and the other item's row must not be counted.
  proxy.reply("/transactions/sync",
              page(J::array({txn("t-new1", "acc-1", 12.34, {{"authorized_date", "2026-03-01"}, {"name", "Coffee"}}),
                                txn("t-new2", "acc-1", -50, {{"iso_currency_code", ""}, {"category", {"Food", "Cafe", "Tea"}}})}),
                   J::array({txn("t-old", "acc-1", 7)}), {"t-gone", "t-unknown", "t-other-item"}, "c1", true));
  // The last page brings no cursor, so c1 from the page before is the one to be stored.
  proxy.reply("/transactions/sync", page(J::array(), J::array(), {}, std::nullopt, false));
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  // The item without a token counts as processed and skipped, not as errored, and gets its own
  // result entry.
  EXPECT_EQ(r.text(),
            R"({"itemsProcessed":2,"itemsApplied":1,"itemsErrored":0,"itemsNeedsReauth":0,"itemsSkipped":1,)"
            R"("totalTransactionsAdded":2,"totalTransactionsModified":1,"totalTransactionsRemoved":1,)"
            R"("totalTransactionsGenuinelyNew":2,"results":[{"itemIdPk":1,"itemId":"item-1","institution":"First Bank",)"
            R"("outcome":"applied","transactionsAdded":2,"transactionsModified":1,"transactionsRemoved":1,)"
            R"("transactionsGenuinelyNew":2,"errorCode":null,"message":null},{"itemIdPk":2,"itemId":"item-2",)"
            R"("institution":null,"outcome":"no_access_token","transactionsAdded":0,"transactionsModified":0,)"
            R"("transactionsRemoved":0,"transactionsGenuinelyNew":0,"errorCode":"MISSING_ACCESS_TOKEN","message":null}]})");
  auto sent = proxy.requests_to("/transactions/sync");
  ASSERT_EQ(sent.size(), 2u);
  // A first sync sends the cursor as null instead of leaving it out.
  EXPECT_EQ(sent[0].json, J({{"access_token", tobrink::testing::kBankToken}, {"cursor", nullptr}, {"count", 500}}));
  EXPECT_EQ(sent[1].json["cursor"], "c1");
  // The authorized date becomes the row's date and the vendor's date moves to posted_date; 12.34
  // is stored as 1234 cents.
  EXPECT_EQ(text("SELECT date || '/' || posted_date || '/' || amount_cents || '/' || raw_description FROM "
                 "transactions_raw WHERE id = 't-new1'"),
            "2026-03-01/2026-03-02/1234/Coffee");
  // An empty currency falls back to USD. Of the three category levels the first and the last are
  // kept, so Cafe is dropped.
  EXPECT_EQ(text("SELECT amount_cents || '/' || iso_currency_code || '/' || plaid_category || '/' || plaid_subcategory "
                 "FROM transactions_raw WHERE id = 't-new2'"),
            "-5000/USD/Food/Tea");
  // The amount changes from 1000 to 700 cents, but the marker shows that an update leaves the
  // first-seen time alone.
  EXPECT_EQ(text("SELECT amount_cents || '/' || first_seen_at FROM transactions_raw WHERE id = 't-old'"), "700/first");
  // Removal sets a flag and keeps the row.
  EXPECT_EQ(count("SELECT removed FROM transactions_raw WHERE id = 't-gone'"), 1);
  EXPECT_EQ(count("SELECT removed FROM transactions_raw WHERE id = 't-other-item'"), 0);
  EXPECT_EQ(text("SELECT cursor || '/' || COALESCE(last_sync_error, '-') FROM plaid_sync_cursors WHERE item_id = 'item-1'"),
            "c1/-");
  // The skipped item gets no cursor row, so no sync error is recorded for it there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_sync_cursors WHERE item_id = 'item-2'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 1);
  EXPECT_EQ(seen_events(), (std::vector<std::string>{R"(plaid:accounts-changed {"source":"sync_transactions"})"}));
}

TEST_F(TransactionsSync, PostedRowTakesThePendingRowsOverlayAndIsNotNew) {
  // The pending row carries a category chosen by the user, which must not be lost when the bank
  // replaces the row with a posted one under a new id.
  add_row("p-1", "acc-1", "item-1", 1000, true);
  exec("INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) "
       "VALUES ('p-1', 'Groceries', 'user', 'x')");
  // t-1 names p-1 as its pending predecessor; the id dup comes twice in one page.
  proxy.reply("/transactions/sync",
              page(J::array({txn("t-1", "acc-1", 10, {{"pending_transaction_id", "p-1"}}),
                                txn("dup", "acc-1", 3), txn("dup", "acc-1", 4)})));
  auto first = call("plaid_sync_transactions");
  ASSERT_TRUE(first.ok) << first.error();
  // Only the repeated id is new, and once.
  EXPECT_EQ(first.value.find("totalTransactionsGenuinelyNew")->as_integer(), 1);
  // This total counts entries received, so both copies of dup are in it, whereas the genuinely new
  // count leaves out t-1 as the continuation of p-1.
  EXPECT_EQ(first.value.find("totalTransactionsAdded")->as_integer(), 3);
  // Had the overlay been copied rather than moved, p-1 would show up in this list too.
  EXPECT_EQ(text("SELECT group_concat(transaction_id || '/' || user_category) FROM transaction_overlays WHERE "
                 "categorized_by = 'user'"),
            "t-1/Groceries");
  EXPECT_EQ(count("SELECT removed FROM transactions_raw WHERE id = 'p-1'"), 1);
  EXPECT_EQ(text("SELECT pending_transaction_id FROM transactions_raw WHERE id = 't-1'"), "p-1");

  // Sent again without its pending id, t-1 is just a modification and must not be counted as new.
  proxy.reply("/transactions/sync", page(J::array(), J::array({txn("t-1", "acc-1", 11)})));
  auto resend = call("plaid_sync_transactions");
  ASSERT_TRUE(resend.ok) << resend.error();
  EXPECT_EQ(resend.value.find("totalTransactionsModified")->as_integer(), 1);
  EXPECT_EQ(resend.value.find("totalTransactionsGenuinelyNew")->as_integer(), 0);
}

TEST_F(TransactionsSync, FailingStatementOnPageThreeKeepsNothingOfTheItem) {
  // The trigger refuses one particular id, which makes a single insert fail in the middle of an
  // otherwise good run. The stored c0 shows later whether the cursor moved.
  exec("INSERT INTO plaid_sync_cursors (item_id, cursor) VALUES ('item-1', 'c0');"
       "CREATE TRIGGER boom BEFORE INSERT ON transactions_raw WHEN NEW.id = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused on purpose'); END;");
  for (int p = 1; p <= 5; ++p) {
    J added = J::array({txn("t" + std::to_string(p), "acc-1", p)});
    // On page three the refused row follows a good one, so rows of the same page and of the pages
    // before it have to be undone.
    if (p == 3) added.push_back(txn("bad", "acc-1", 1));
    proxy.reply("/transactions/sync", page(added, J::array(), {}, "c" + std::to_string(p), p < 5));
  }
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  const auto& result = r.value.find("results")->as_array()[0];
  EXPECT_EQ(result.find("outcome")->as_string(), "errored");
  EXPECT_EQ(result.find("errorCode")->as_string(), "APPLY_ERROR");
  EXPECT_EQ(result.find("message")->as_string(), "refused on purpose");
  // The counts are zero as well, although rows had been inserted before the failure.
  EXPECT_EQ(result.find("transactionsAdded")->as_integer(), 0);
  EXPECT_EQ(proxy.requests_to("/transactions/sync")[0].json["cursor"], "c0");
  // The pages of an item are applied as one unit, so t1, t2 and t3 are gone too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 0);
  // The error is recorded next to the old cursor. Keeping c0 is what makes the next run read the
  // undone pages again; a moved cursor would skip them for good.
  EXPECT_EQ(text("SELECT cursor || '/' || last_sync_error FROM plaid_sync_cursors"), "c0/APPLY_ERROR");
  // A local failure leaves the item active, since signing in to the bank again would not help.
  EXPECT_EQ(text("SELECT status || '/' || last_error_code FROM plaid_items WHERE id = 1"), "active/APPLY_ERROR");
  // Every item failing still ends with the snapshot and the event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 1);
  EXPECT_EQ(seen_events().size(), 1u);
}

TEST_F(TransactionsSync, CardPaymentRuleThatEndsTheTransactionFailsTheItem) {
  // RAISE(ROLLBACK) ends the whole transaction, unlike the ABORT used above, which undoes just the
  // failing statement. Statements run after it would commit one by one.
  exec("CREATE TRIGGER rollback_flag BEFORE INSERT ON transaction_overlays WHEN NEW.user_category = "
       "'Credit Card Payment' BEGIN SELECT RAISE(ROLLBACK, 'flag refused'); END;");
  proxy.reply("/transactions/sync",
              page(J::array({txn("t-card", "acc-1", 300, {{"name", "CREDIT CARD PAYMENT THANK YOU"}})}), J::array(),
                   {}, "c1", true));
  // t-after is the probe: if the sync went on after the rollback, this row and c2 would be stored
  // outside any transaction.
  proxy.reply("/transactions/sync", page(J::array({txn("t-after", "acc-1", 5)}), J::array(), {}, "c2"));
  log::CaptureSink sink;
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("results")->as_array()[0].find("errorCode")->as_string(), "APPLY_ERROR");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_sync_cursors WHERE cursor IS NOT NULL"), 0);
  // A failure of the card payment rule is logged as one the sync can survive, yet here the item
  // must still fail because its transaction is gone.
  EXPECT_EQ(sink.find("auto_classify: credit-card payment rule failed; continuing sync").size(), 1u);
}

TEST_F(TransactionsSync, VendorAndLocalFailuresAreClassified) {
  const struct {
    FakeBankProxy::Reply reply;
    const char* outcome;
    const char* code;
    // None means the report must hold null. Otherwise only the beginning is compared, so the parse
    // error can be matched by its first word and an empty text just asks for a string.
    std::optional<std::string> message;
    // Codes that call for a new sign-in, even one that merely ends in PENDING_EXPIRATION, move the
    // item to pending_reauth. The others leave it active. Without a code in the body the HTTP
    // status is used, as in HTTP_500, and a redirect is reported as HTTP_302 rather than followed.
    const char* item_state;
  } cases[] = {
      {{401, "ITEM_LOGIN_REQUIRED"}, "needs_reauth", "ITEM_LOGIN_REQUIRED", std::nullopt, "pending_reauth"},
      {{400, R"({"error_code":"X_PENDING_EXPIRATION","error_message":"soon"})"}, "needs_reauth", "X_PENDING_EXPIRATION",
       "soon", "pending_reauth"},
      {{500, ""}, "errored", "HTTP_500", std::nullopt, "active"},
      {{400, R"({"error_code":"INVALID_INPUT","error_message":""})"}, "errored", "INVALID_INPUT", "", "active"},
      {{200, "not json"}, "errored", "PARSE_ERROR", "expected ", "active"},
      {FakeBankProxy::Reply::make(FakeBankProxy::Action::redirect), "errored", "HTTP_302", std::nullopt, "active"},
  };
  for (const auto& c : cases) {
    // A case may leave the item in pending_reauth, so each one starts again from an active item
    // without an error.
    exec("UPDATE plaid_items SET status = 'active', last_error_code = NULL");
    proxy.reply("/transactions/sync", c.reply);
    auto r = call("plaid_sync_transactions");
    ASSERT_TRUE(r.ok) << r.error();
    const auto& result = r.value.find("results")->as_array()[0];
    EXPECT_EQ(result.find("outcome")->as_string(), c.outcome) << c.reply.body;
    EXPECT_EQ(result.find("errorCode")->as_string(), c.code) << c.reply.body;
    if (c.message) {
      EXPECT_EQ(result.find("message")->as_string().substr(0, c.message->size()), *c.message) << c.reply.body;
    } else {
      EXPECT_TRUE(result.find("message")->is_null()) << c.reply.body;
    }
    // The code has to be on the item as well as on the cursor row checked next; the item's copy
    // can be cleared by other syncs.
    EXPECT_EQ(text("SELECT status || '/' || last_error_code FROM plaid_items WHERE id = 1"),
              std::string(c.item_state) + "/" + c.code);
    EXPECT_EQ(text("SELECT last_sync_error FROM plaid_sync_cursors WHERE item_id = 'item-1'"), c.code);
  }
  proxy.reply("/transactions/sync", FakeBankProxy::Reply::make(FakeBankProxy::Action::close_connection));
  auto r = call("plaid_sync_transactions");
  const auto& result = r.value.find("results")->as_array()[0];
  EXPECT_EQ(result.find("errorCode")->as_string(), "NETWORK_ERROR");
  // Only the fixed beginning is compared, because the rest comes from the transport layer.
  EXPECT_TRUE(result.find("message")->as_string().starts_with("plaid transactions-sync internal: body read: "))
      << result.find("message")->as_string();
}

TEST_F(TransactionsSync, MutationDuringPaginationRestartsTwice) {
  exec("INSERT INTO plaid_sync_cursors (item_id, cursor) VALUES ('item-1', 'c0')");
  const std::string mutation = R"({"error_code":"TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION"})";
  // First run: page, mutation, restart from c0, mutation (bare text), restart, two pages.
  proxy.reply("/transactions/sync", page(J::array({txn("a", "acc-1", 1)}), J::array(), {}, "c1", true));
  proxy.reply("/transactions/sync", {400, mutation});
  // The code is also recognised when the body is the bare text instead of a JSON object.
  proxy.reply("/transactions/sync", {400, "TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION"});
  proxy.reply("/transactions/sync", page(J::array({txn("a", "acc-1", 1)}), J::array(), {}, "c1", true));
  proxy.reply("/transactions/sync", page(J::array({txn("b", "acc-1", 1)}), J::array(), {}, "c2"));
  auto applied = call("plaid_sync_transactions");
  ASSERT_TRUE(applied.ok) << applied.error();
  // Transaction a was fetched twice, but the pages of the abandoned attempt are thrown away, so
  // the total is a and b once each.
  EXPECT_EQ(applied.value.find("totalTransactionsAdded")->as_integer(), 2);
  std::vector<std::string> cursors;
  for (const auto& s : proxy.requests_to("/transactions/sync"))
    cursors.push_back(s.json["cursor"].is_null() ? "null" : s.json["cursor"].get<std::string>());
  // Each mutation goes back to the stored c0, not to the cursor of the failing page: c0 and c1 for
  // the first attempt, c0 for the second, c0 and c1 for the third, which succeeds.
  EXPECT_EQ(cursors, (std::vector<std::string>{"c0", "c1", "c0", "c0", "c1"}));

  // Three refusals use up the first attempt and both restarts, so the item fails and keeps the c2
  // of the previous run.
  for (int i = 0; i < 3; ++i) proxy.reply("/transactions/sync", {400, mutation});
  auto errored = call("plaid_sync_transactions");
  const auto& result = errored.value.find("results")->as_array()[0];
  EXPECT_EQ(result.find("outcome")->as_string(), "errored");
  EXPECT_EQ(result.find("errorCode")->as_string(), "TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION");
  EXPECT_EQ(text("SELECT cursor FROM plaid_sync_cursors"), "c2");
}

TEST_F(TransactionsSync, ProductNotReadyWaitsThreeThenFiveSecondsThenFails) {
  for (int i = 0; i < 3; ++i)
    proxy.reply("/transactions/sync", {400, R"({"error_code":"PRODUCT_NOT_READY","error_message":"not yet"})"});
  std::vector<int64_t> waits;
  plaid::TransactionsSyncOptions options;
  // Records the waits instead of sleeping, so the test takes no real time. The service is called
  // directly because the command offers no way to pass this option.
  options.sleeper = [&](std::chrono::milliseconds d) { waits.push_back(d.count()); };
  auto r = plaid::sync_transactions(*handle, boot->master_key, h.app, options);
  ASSERT_TRUE(r) << r.error();
  // Three attempts have two waits between them; after the third refusal the sync gives up without
  // waiting again.
  EXPECT_EQ(waits, (std::vector<int64_t>{3000, 5000}));
  const auto& result = r->find("results")->as_array()[0];
  EXPECT_EQ(result.find("errorCode")->as_string(), "PRODUCT_NOT_READY");
  EXPECT_EQ(result.find("message")->as_string(), "not yet");
  EXPECT_EQ(proxy.requests_to("/transactions/sync").size(), 3u);
}

TEST_F(TransactionsSync, DatabaseClosedWhileFetchingStoresNothing) {
  // The close happens during the request, after the item list was read, so the loss is noticed
  // only when the page is to be stored. It fails the whole call instead of becoming an item error.
  proxy.before("/transactions/sync", [this] { close_db(); });
  proxy.reply("/transactions/sync", page(J::array({txn("a", "acc-1", 1)})));
  EXPECT_EQ(call("plaid_sync_transactions").error(), "db_not_open");
  EXPECT_TRUE(seen_events().empty());
}

TEST_F(TransactionsSync, NoItemsAnswersZerosWithoutAnyRequest) {
  // A disconnected item is not picked up, so there is nothing to sync.
  exec("UPDATE plaid_items SET status = 'disconnected'");
  ::unsetenv("TOBRINK_PLAID_PROXY_URL");
  // The proxy URL is unset, yet this succeeds, because with no items the configuration is never
  // needed. Once the item is active again, the same setup answers not_configured.
  auto r = call("plaid_sync_transactions", R"({"args":{"resetCursor":true}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"itemsProcessed":0,"itemsApplied":0,"itemsErrored":0,"itemsNeedsReauth":0,"itemsSkipped":0,)"
            R"("totalTransactionsAdded":0,"totalTransactionsModified":0,"totalTransactionsRemoved":0,)"
            R"("totalTransactionsGenuinelyNew":0,"results":[]})");
  EXPECT_TRUE(proxy.requests().empty());
  // A run without items takes no snapshot and sends no event, unlike a run in which every item
  // failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 0);
  EXPECT_TRUE(seen_events().empty());
  exec("UPDATE plaid_items SET status = 'active'");
  EXPECT_EQ(call("plaid_sync_transactions").error(), "not_configured");
}

TEST_F(TransactionsSync, ResetCursorReadsFromTheStart) {
  exec("INSERT INTO plaid_sync_cursors (item_id, cursor) VALUES ('item-1', 'c9')");
  proxy.reply("/transactions/sync", page(J::array(), J::array(), {}, std::nullopt));
  ASSERT_TRUE(call("plaid_sync_transactions", R"({"args":{"resetCursor":true}})").ok);
  // The stored c9 is left out of the request, so the vendor starts from the beginning of the
  // history.
  EXPECT_TRUE(proxy.requests_to("/transactions/sync")[0].json["cursor"].is_null());
  // A run whose pages carry no cursor keeps the stored one.
  EXPECT_EQ(text("SELECT cursor FROM plaid_sync_cursors"), "c9");
}

TEST_F(TransactionsSync, LongBacklogAppliesSixtyFourPagesAndGoesOnNextRun) {
  // One page more than a single run takes. has_more is false only on page 65, so the first run has
  // to stop by its own limit.
  for (int p = 1; p <= 65; ++p)
    proxy.reply("/transactions/sync",
                page(J::array({txn("t" + std::to_string(p), "acc-1", 1)}), J::array(), {}, "c" + std::to_string(p),
                     p < 65));
  log::CaptureSink sink;
  auto first = call("plaid_sync_transactions");
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_EQ(first.value.find("results")->as_array()[0].find("outcome")->as_string(), "applied");
  EXPECT_EQ(first.value.find("totalTransactionsAdded")->as_integer(), 64);
  EXPECT_EQ(proxy.requests_to("/transactions/sync").size(), 64u);
  // Reaching the limit is a success: the 64 pages are applied and c64 is stored, which is what
  // lets the next run fetch the one page left.
  EXPECT_EQ(text("SELECT cursor FROM plaid_sync_cursors"), "c64");
  EXPECT_EQ(sink.find("transactions_sync: page limit reached; the next run goes on from the stored cursor").size(), 1u);
  auto second = call("plaid_sync_transactions");
  ASSERT_TRUE(second.ok) << second.error();
  EXPECT_EQ(proxy.requests_to("/transactions/sync").back().json["cursor"], "c64");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 65);
}

TEST_F(TransactionsSync, AccountsTheItemLacksAreAddedFirst) {
  // acc-new is not in the accounts table, which is what makes the sync ask for the item's accounts
  // before storing the rows.
  proxy.reply("/transactions/sync", page(J::array({txn("t-1", "acc-new", 5), txn("t-2", "acc-1", 6)})));
  proxy.reply("/accounts/get", {200, R"({"accounts":[{"account_id":"acc-new","name":"Savings","type":"depository"},)"
                                     R"({"account_id":"acc-1","name":"Renamed"}]})"});
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("itemsApplied")->as_integer(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE id = 'acc-new' AND plaid_item_id = 1"), 1);
  // The vendor's answer also carries a new name for acc-1, but this step only adds missing
  // accounts and does not touch existing ones.
  EXPECT_EQ(text("SELECT name FROM accounts WHERE id = 'acc-1'"), "Account");
  EXPECT_EQ(proxy.requests_to("/accounts/get")[0].json, J({{"access_token", tobrink::testing::kBankToken}}));

  // Without the accounts the rows cannot be stored.
  proxy.reply("/transactions/sync", page(J::array({txn("t-3", "acc-unknown", 5)})));
  // When the accounts cannot be fetched, t-3 has no account to belong to, so the item fails as a
  // whole and the row is not stored.
  proxy.reply("/accounts/get", {500, "{}"});
  auto failed = call("plaid_sync_transactions");
  EXPECT_EQ(failed.value.find("results")->as_array()[0].find("errorCode")->as_string(), "APPLY_ERROR");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw WHERE id = 't-3'"), 0);
}

TEST_F(TransactionsSync, AfterTheItemsRulesCategoriesSurviveAndCardPaymentsAreFlagged) {
  add_row("t-rule", "acc-1", "item-1");
  // This row belongs to no synced item, so finding it flagged shows that the card payment pass
  // looks beyond the rows the sync just brought.
  add_row("t-card", "acc-1", "manual");
  exec("UPDATE transactions_raw SET raw_description = 'AUTOPAY CREDIT CARD' WHERE id = 't-card';"
       "INSERT INTO categorization_rules (id, user_id, name, priority, condition_json, action_json, created_at, "
       "updated_at) VALUES ('r1', 1, 'Mine', 1, '{}', '{}', 'x', 'x');"
       "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, categorized_by_rule_id, "
       "updated_at) VALUES ('t-rule', 'Hobbies', 'rule', 'r1', 'x');");
  // The vendor's category arrives on a row already categorised by a rule, and the rule's choice
  // has to win.
  proxy.reply("/transactions/sync", page(J::array(), J::array({txn("t-rule", "acc-1", 9, {{"category", {"Shops"}}})})));
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(text("SELECT user_category FROM transaction_overlays WHERE transaction_id = 't-rule'"), "Hobbies");
  // A card payment is both excluded and marked as a transfer, so moving money between own accounts
  // does not count as spending.
  EXPECT_EQ(text("SELECT excluded || '/' || is_transfer || '/' || categorized_by FROM transaction_overlays "
                 "WHERE transaction_id = 't-card'"),
            "1/1/rule");
}

TEST_F(TransactionsSync, NewOutflowsAreLinkedToEnabledBills) {
  // The two bills differ mainly in the enabled flag; 8000 and 3000 cents are the 80 and 30 of the
  // transactions below.
  exec("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, expected_amount_cents, "
       "amount_class, expected_day_of_month, enabled, source, created_at, updated_at) VALUES "
       "('bill_1', 1, 'Power', 'city power', 'monthly', 8000, 'tight', 2, 1, 'manual', 'x', 'x'),"
       "('bill_off', 1, 'Water', 'city water', 'monthly', 3000, 'tight', 2, 0, 'manual', 'x', 'x')");
  // t-water fits only the disabled bill. t-refund has the right merchant but a negative amount,
  // which is money coming in, so neither may be linked.
  proxy.reply("/transactions/sync",
              page(J::array({txn("t-power", "acc-1", 80, {{"merchant_name", "City Power"}}),
                                txn("t-water", "acc-1", 30, {{"merchant_name", "City Water"}}),
                                txn("t-refund", "acc-1", -80, {{"merchant_name", "City Power"}})})));
  ASSERT_TRUE(call("plaid_sync_transactions").ok);
  EXPECT_EQ(text("SELECT group_concat(transaction_id || '=' || recurring_bill_id) FROM transaction_overlays "
                 "WHERE recurring_bill_id IS NOT NULL"),
            "t-power=bill_1");
  // The bill takes the transaction's own date, 2 March, not the day of the run, 4 March.
  EXPECT_EQ(text("SELECT last_matched_date FROM recurring_bills WHERE id = 'bill_1'"), "2026-03-02");
}

TEST_F(TransactionsSync, FailedBillMatchingIsAWarningAndTheItemStaysApplied) {
  // Bill matching reads through this view, so dropping it breaks that step alone while the
  // transactions can still be stored.
  exec("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, enabled, source, created_at, "
       "updated_at) VALUES ('bill_1', 1, 'Power', 'city power', 'monthly', 1, 'manual', 'x', 'x');"
       "DROP VIEW transaction_display;");
  proxy.reply("/transactions/sync", page(J::array({txn("t-power", "acc-1", 80, {{"merchant_name", "City Power"}})})));
  log::CaptureSink sink;
  auto r = call("plaid_sync_transactions");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("itemsApplied")->as_integer(), 1);
  // The row outlives the failed matching, so matching must not undo what the item has already
  // applied.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 1);
  auto warned = sink.find("transactions_sync: bill matching failed (non-fatal)", plaid::kTransactionsSyncTarget);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

TEST_F(TransactionsSync, ARateLimitRefusalIsRememberedForTheNextRun) {
  proxy.reply("/transactions/sync", {429, "{}", {{"Retry-After", "30"}}});
  auto first = call("plaid_sync_transactions");
  ASSERT_TRUE(first.ok) << first.error();
  // The run that meets the 429 still succeeds and reports it on the item. Later runs are refused
  // as a whole, with the wait the proxy asked for.
  EXPECT_EQ(first.value.find("results")->as_array()[0].find("errorCode")->as_string(), "HTTP_429");
  EXPECT_EQ(call("plaid_sync_transactions").error(), "rate_limited:30");
  // The limit is shared between the syncs: holdings never asked the proxy and is refused too, so
  // the request count stays at one.
  EXPECT_EQ(call("plaid_sync_holdings").error(), "rate_limited:30");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// The holdings and liabilities syncs that run after a failed transactions sync clear the
// item's error code; the item must still say its transactions are behind, in the list and
// in the dashboard's count, until a transactions sync succeeds.
TEST_F(TransactionsSync, AFailedSyncStaysOnTheItemUntilATransactionsSyncSucceeds) {
  // Linked one day after item-1, so it comes first both in the list and in the order of syncing;
  // the queued replies below depend on that.
  add_item("item-2", std::nullopt, "active", "Second Bank", "2026-01-02T00:00:00.000Z");
  auto listed = [&] {
    auto r = call("plaid_items_list");
    EXPECT_TRUE(r.ok) << r.error();
    std::string out;
    // Values are dumped as JSON so that null and text stay distinguishable. The checks inside the
    // lambda use EXPECT because ASSERT cannot return from a function that has a result.
    for (const auto& i : r.value.as_array())
      out += i.find("itemId")->as_string() + ":" + json::dump(*i.find("status")) + "/" + json::dump(*i.find("lastErrorCode")) +
             "/" + json::dump(*i.find("transactionsSyncErrorCode")) + "/" + json::dump(*i.find("transactionsSyncFailedAt")) +
             " ";
    return out;
  };
  // Gives active items and failing items as one text, so "2/1" means two active with one of them
  // behind.
  auto failing_count = [&] {
    auto b = call("dashboard_assemble_briefing");
    EXPECT_TRUE(b.ok) << b.error();
    const auto* s = b.value.find("syncStatus");
    return json::dump(*s->find("activeItems")) + "/" + json::dump(*s->find("syncFailedItems"));
  };
  EXPECT_EQ(listed(), R"(item-2:"active"/null/null/null item-1:"active"/null/null/null )");

  // item-2 is synced first (newest link), then item-1 fails.
  proxy.reply("/transactions/sync", page(J::array()));
  // Replies are taken in order, so this second one goes to item-1.
  proxy.reply("/transactions/sync", {500, R"({"error_code":"INTERNAL_SERVER_ERROR","error_message":"boom"})"});
  ASSERT_TRUE(call("plaid_sync_transactions").ok);
  proxy.reply("/investments/holdings/get", {200, R"({"accounts":[],"holdings":[],"securities":[]})"});
  proxy.reply("/investments/holdings/get", {200, R"({"accounts":[],"holdings":[],"securities":[]})"});
  auto holdings = call("plaid_sync_holdings");
  ASSERT_TRUE(holdings.ok) << holdings.error();
  EXPECT_EQ(holdings.value.find("itemsApplied")->as_integer(), 2);
  // The successful holdings sync has cleared lastErrorCode, but the transactions error is still
  // shown, with the pinned 15:00 as its time. A list that relied on the item's code alone would
  // show item-1 as healthy.
  EXPECT_EQ(listed(), R"(item-2:"active"/null/null/null )"
                      R"(item-1:"active"/null/"INTERNAL_SERVER_ERROR"/"2026-03-04T15:00:00.000Z" )");
  EXPECT_EQ(failing_count(), "2/1");

  // Another user's failure is not listed here.
  exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '');"
       "INSERT INTO plaid_items (user_id, item_id, access_token) VALUES (2, 'item-x', '');"
       "INSERT INTO plaid_sync_cursors (item_id, last_sync_error) VALUES ('item-x', 'HTTP_500')");
  // The other user's failing cursor row must be filtered by its owner, or a foreign item would
  // appear in this list.
  EXPECT_EQ(listed().find("item-x"), std::string::npos);

  proxy.reply("/transactions/sync", page(J::array()));
  proxy.reply("/transactions/sync", page(J::array({txn("t-1", "acc-1", 5)})));
  ASSERT_TRUE(call("plaid_sync_transactions").ok);
  // One successful transactions sync clears both the code and the failure time, and the dashboard
  // count falls back to zero with it.
  EXPECT_EQ(listed(), R"(item-2:"active"/null/null/null item-1:"active"/null/null/null )");
  EXPECT_EQ(failing_count(), "2/0");
}
