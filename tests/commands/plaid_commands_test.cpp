/*
 * Drives the bank-link commands from the outside: a test puts rows in a ledger database, queues
 * replies on a fake bank proxy, calls a command through the IPC harness, then checks the answer,
 * the rows left behind, the requests the proxy received and the events sent. A few tests skip the
 * commands and call the removal, error-recording or session-summary functions directly. The
 * commands and the tests share one database handle and one boot context, so a token the test seals
 * can be opened by the command. The clock and the remembered rate limit belong to the process, not
 * to a test, so the fixture sets them on entry and resets them on exit. Rows of user 1 are the
 * ones the commands act on; rows of user 2 are there to show that they stay out of reach.
 */
#include <sqlite3.h>

#include <chrono>
#include <mutex>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/row_wrap.hpp"
#include "fakes/fake_bank_proxy.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/proxy_credential.hpp"
#include "services/transactions/ledger_db.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"

using namespace tobrink;
namespace plaid = tobrink::services::plaid;
namespace ledger = tobrink::testing::ledger;
using tobrink::testing::FakeBankProxy;

namespace {

// The token in clear form. Tests store it through seal() unless the clear form is the point, and
// expect exactly this text in the request to the proxy.
constexpr const char* kToken = "access-sandbox-secret-1";
// Three accounts with less and less filled in: acc-1 has both balances and a currency, acc-2 lacks
// the available balance and the currency, acc-3 has neither type nor balances. Amounts are in
// currency units and the table holds cents, so 100.5 is stored as 10050 and 120 as 12000.
constexpr const char* kAccountsBody =
    R"({"accounts":[{"account_id":"acc-1","name":"Checking","type":"depository","mask":"1234",)"
    R"("balances":{"available":100.5,"current":120,"iso_currency_code":"USD"}},)"
    R"({"account_id":"acc-2","name":"Card","type":"credit","balances":{"current":40.25}},)"
    R"({"account_id":"acc-3","name":"Bare"}]})";

// Builds a database with two users for each test and hands its handle and the boot context to the
// app under test. Both are shared pointers, so a change made here, such as closing the database,
// is seen by the next command and even by one that is waiting for the proxy.
class PlaidCommands : public ::testing::Test {
 protected:
  PlaidCommands() {
    // A fixed key with 32 different bytes, from 3 for i = 0 up to 220 for i = 31, so no value
    // wraps. It is filled in before the app gets the boot context.
    for (std::size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(7 * i + 3);
    h.app.manage(handle);
    h.app.manage(boot);
    // Name and payload are joined into one string, so a test can compare a whole event at once,
    // for example a name, a space and the dumped JSON object.
    h.app.listen([this](const std::string& name, const json::Value& payload) {
      std::lock_guard l(events_mutex);
      events.push_back(name + " " + json::dump(payload));
    });
    {
      // The inner scope gives the lock back before the constructor goes on. Two stars reach the
      // slot that may hold a connection, three reach the connection itself, which is why the slot
      // is filled before the users are added.
      auto guard = db::lock_db_handle(*handle);
      **guard = ledger::open_ledger_db();
      // The order matters: the tests refer to the first user as id 1 and to the second as id 2.
      ledger::add_user(***guard, "local@example.invalid");
      ledger::add_user(***guard, "other@example.invalid");
    }
    // A 429 remembered from an earlier test in the same process would otherwise make the commands
    // here answer rate_limited without sending a request.
    plaid::reset_rate_limit();
    // 15:00 UTC on 4 March 2026. The snapshot tests compare against this exact time, and one of
    // them moves it forward by 8:59:59 to reach the last second of the same day.
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 3 / 4) + std::chrono::hours(15)));
  }
  // Gives the real clock back and forgets any rate limit, so tests that run later in this process
  // don't inherit either.
  ~PlaidCommands() override {
    core::set_fixed_now(std::nullopt);
    plaid::reset_rate_limit();
  }

  // Holds the database lock for the whole of fn. Work inside fn through the Connection it
  // receives, not through count(), text() or add_item(), which take the lock again. A closed
  // database throws, so the test fails with a reason instead of using an empty slot. The result is
  // returned by value and can be used after the lock is gone.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto guard = db::lock_db_handle(*handle);
    auto& slot = **guard;
    if (!slot) throw std::runtime_error("database not open");
    return fn(*slot);
  }
  // Empties the slot but leaves the handle with the app, which is the state the commands report as
  // db_not_open. It needs the database lock, so when a proxy hook calls it in the middle of a
  // request, the command must not be holding that lock while it waits for the reply.
  void close_db() {
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }
  // Uses the same master key as the app. The sealed text starts with "enc:v1:", which the tests
  // use to tell a sealed value from a clear one.
  std::string seal(std::string_view text) { return *crypto::wrap_enc_v1(boot->master_key, text); }
  std::string open(std::string_view text) { return *crypto::maybe_decrypt(boot->master_key, text); }

  // Writes the token exactly as given, so the caller decides whether it is sealed. An absent
  // linked_at or institution_id is stored as NULL. The return value is the numeric row id, which
  // accounts refer to and which plaid_create_link_token takes as its itemId; the other commands
  // take the text item_id.
  int64_t add_item(int64_t user, const std::string& item_id, const std::string& stored_token,
                   const std::string& status = "active", std::optional<std::string> linked_at = std::nullopt,
                   std::optional<std::string> institution_id = std::nullopt) {
    return with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status, linked_at, "
                              "institution_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              {user, item_id, stored_token, status, linked_at, institution_id}),
                    "item");
      return c.last_insert_rowid();
    });
  }
  // Returns the first integer of whatever query it gets, so it also serves to read a single column
  // such as an id or a balance in cents.
  int64_t count(const std::string& sql) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql.c_str()); });
  }
  // The first column of the first row; a failed read gives its error text, so an assertion
  // on it fails with the cause instead of reading an empty result.
  std::string text(const std::string& sql) {
    return with_db([&](db::Connection& c) {
      auto r = c.query_row(sql, {}, [](const db::Row& r) { return r.get_text(0); });
      return r ? *r : "<" + r.error().message + ">";
    });
  }
  tobrink::testing::Reply call(const std::string& command, const std::string& payload = "{}") { return h.call(command, payload); }
  // Copies the list under the lock, so the caller can look through it while the listener is free
  // to add more.
  std::vector<std::string> seen_events() {
    std::lock_guard l(events_mutex);
    return events;
  }

  FakeBankProxy proxy;
  tobrink::testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  // Guards events, which the listener fills and the tests read and clear.
  std::mutex events_mutex;
  std::vector<std::string> events;
};

}  // namespace

// ---- item list and local removal ----

TEST_F(PlaidCommands, ItemsListOrdersByStatusThenLinkTimeAndListsDisconnectedByDefault) {
  // The rows go in out of order, so insertion order can't pass for the expected one. Active items
  // come first, newest link time first and a missing link time last; then pending_reauth; then
  // disconnected, although "gone" has the latest link time of all. The item of user 2 must not
  // show up.
  add_item(1, "a-old", "", "active", "2026-01-01T00:00:00.000Z");
  add_item(1, "gone", "", "disconnected", "2026-03-01T00:00:00.000Z");
  add_item(1, "reauth", "", "pending_reauth");
  add_item(1, "a-new", "", "active", "2026-02-01T00:00:00.000Z");
  add_item(1, "a-unlinked", "", "active");
  add_item(2, "foreign", "");
  const std::string all = "a-new,a-old,a-unlinked,reauth,gone,";
  // No args, null args, an empty object and a null flag all mean the default, which includes
  // disconnected items. Only an explicit false hides them.
  for (const char* payload : {"{}", R"({"args":null})", R"({"args":{}})", R"({"args":{"includeDisconnected":null}})"}) {
    auto r = call("plaid_items_list", payload);
    ASSERT_TRUE(r.ok) << payload << r.error();
    std::string ids;
    for (const auto& v : r.value.as_array()) ids += v.find("itemId")->as_string() + ",";
    EXPECT_EQ(ids, all) << payload;
  }
  auto hidden = call("plaid_items_list", R"({"args":{"includeDisconnected":false}})");
  // User 1 has five items and one of them is disconnected, which leaves four.
  EXPECT_EQ(hidden.value.size(), 4u);
  const auto& first = hidden.value.as_array()[0];
  EXPECT_EQ(json::dump(first).find("accessToken"), std::string::npos);
  EXPECT_EQ(first.find("status")->as_string(), "active");
  EXPECT_TRUE(first.find("lastErrorCode")->is_null());
}

// Another user's item and an unknown id get the same answer, so the reply does not reveal that the
// item exists. The id is trimmed before the lookup, which is why " mine " matches.
TEST_F(PlaidCommands, DisconnectIsLocalAndScopedToTheUser) {
  add_item(1, "mine", seal(kToken));
  add_item(2, "theirs", seal(kToken));
  EXPECT_EQ(call("plaid_items_disconnect", R"({"args":{"itemId":"  "}})").error(), "invalid_input:item_id is empty");
  EXPECT_EQ(call("plaid_items_disconnect", R"({"args":{"itemId":"theirs"}})").text(), R"({"updated":false})");
  EXPECT_EQ(call("plaid_items_disconnect", R"({"args":{"itemId":"nothing"}})").text(), R"({"updated":false})");
  EXPECT_EQ(call("plaid_items_disconnect", R"({"args":{"itemId":" mine "}})").text(), R"({"updated":true})");
  // Disconnecting deletes the row instead of marking it: of the two items only the one of user 2
  // is left. The proxy hears nothing about it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 1);
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(PlaidCommands, EachItemCommandNamesItsOwnRecordWhenTheArgumentsAreNoObject) {
  const struct {
    const char* command;
    const char* record;
  } cases[] = {
      {"plaid_items_disconnect", "expected struct PlaidItemsDisconnectArgs"},
      {"plaid_refresh_accounts", "expected struct PlaidRefreshAccountsArgs"},
      {"plaid_item_remove", "expected struct PlaidItemRemoveArgs"},
  };
  for (const auto& c : cases) {
    // A bare number is no argument object. The error has to name the record of the command that
    // was called, so a command wired to another command's argument type would fail here.
    const std::string error = call(c.command, R"({"args":5})").error();
    EXPECT_NE(error.find(c.record), std::string::npos) << c.command << ": " << error;
  }
  EXPECT_TRUE(proxy.requests().empty());
}

namespace {
// Traced when each statement finishes: once per chunk, whatever cascades it runs.
struct ChunkTrace {
  // One entry for each finished DELETE that matched, in the order they ran; the value is the
  // number of ids bound to it.
  std::vector<int> sizes;
};
// SQLite's trace callback; for the profile event the third argument is the statement that has just
// finished. sqlite3_sql gives the text with its placeholders still in it, so the prefix matches
// whatever the ids are, and the number of bound parameters is the size of the chunk. Changing the
// wording of that DELETE in the service makes the prefix miss and leaves sizes empty.
int count_chunk_deletes(unsigned, void* ctx, void* stmt, void*) {
  auto* trace = static_cast<ChunkTrace*>(ctx);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::string_view(sql).starts_with("DELETE FROM transactions_raw WHERE account_id IN ("))
    trace->sizes.push_back(sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}
}  // namespace

// Removal deletes an item's accounts in chunks of at most 500 ids, so 1200 accounts take 500 + 500
// + 200. The transaction, the goal and the sync cursor are there to show that rows in other tables
// are dealt with as well.
TEST_F(PlaidCommands, RemovingAnItemWith1200AccountsRunsThreeChunksAndLeavesNothing) {
  const int64_t pk = add_item(1, "big", seal(kToken));
  add_item(1, "keep", seal(kToken));
  with_db([&](db::Connection& c) {
    ledger::check(c.execute("INSERT INTO plaid_sync_cursors (item_id, cursor) VALUES ('big', 'c1')"), "cursor");
    for (int i = 0; i < 1200; ++i) ledger::add_account(c, {.id = "a" + std::to_string(i), .item = pk});
    ledger::add_txn(c, {.id = "t1", .account = "a1199"});
    ledger::check(c.execute("INSERT INTO savings_goals (id, user_id, name, target_amount_cents, progress_source, "
                            "linked_account_id, created_at, updated_at) VALUES ('g', 1, 'Trip', 100, 'account', "
                            "'a700', 'x', 'x')"),
                  "goal");
    return 0;
  });
  ChunkTrace chunks;
  auto removed = with_db([&](db::Connection& c) {
    // The trace covers the removal alone. It must be switched off before the lambda returns,
    // because it keeps a pointer to chunks, a local of this test, while the connection lives on in
    // the fixture.
    sqlite3_trace_v2(c.raw(), SQLITE_TRACE_PROFILE, count_chunk_deletes, &chunks);
    auto n = plaid::delete_for_remove(c, 1, "big");
    sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
    return n;
  });
  ASSERT_TRUE(removed);
  // The result counts items, not accounts: one item was removed along with its 1200 accounts.
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(chunks.sizes, (std::vector<int>{500, 500, 200}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_sync_cursors"), 0);
  // The goal survives with its link cleared, while the transaction and the cursor are deleted
  // outright.
  EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals WHERE linked_account_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 1);
}

// A removed item's accounts are gone: every record of the user that pointed at one of
// them loses the link and stays; a link to a kept account, or another user's, stays.
TEST_F(PlaidCommands, RemovingAnItemClearsOnlyTheLinksToItsAccounts) {
  const int64_t gone = add_item(1, "gone", seal(kToken));
  const int64_t kept = add_item(1, "kept", seal(kToken));
  const int64_t other = add_item(2, "other", seal(kToken));
  with_db([&](db::Connection& c) {
    ledger::add_account(c, {.id = "a-gone", .item = gone});
    ledger::add_account(c, {.id = "a-kept", .item = kept});
    ledger::add_account(c, {.id = "a-other", .user = 2, .item = other});
    struct Link {
      const char* id;
      int64_t user;
      const char* account;
    };
    // The same three records go into each of three tables. x-other belongs to user 2 but points at
    // an account of user 1, so it tells clearing by owner apart from clearing by account id alone:
    // it has to keep its link even though a-gone is deleted.
    for (const Link& l : {Link{"x-gone", 1, "a-gone"}, Link{"x-kept", 1, "a-kept"}, Link{"x-other", 2, "a-gone"}}) {
      ledger::check(c.execute("INSERT INTO savings_goals (id, user_id, name, target_amount_cents, progress_source, "
                              "linked_account_id, created_at, updated_at) VALUES (?1, ?2, 'Goal', 100, 'account', ?3, "
                              "'x', 'x')",
                              {l.id, l.user, l.account}),
                    "goal");
      ledger::check(c.execute("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, account_id, "
                              "created_at, updated_at) VALUES (?1, ?2, 'Power', 'power', 'monthly', ?3, 'x', 'x')",
                              {l.id, l.user, l.account}),
                    "bill");
      ledger::check(c.execute("INSERT INTO income_recurrences (id, user_id, name, source_type, cadence, "
                              "expected_net_cents, next_expected_date, account_id, enabled, created_at, updated_at) "
                              "VALUES (?1, ?2, 'Pay', 'other_salary', 'biweekly', 100, '2026-05-01', ?3, 1, 'x', 'x')",
                              {l.id, l.user, l.account}),
                    "income");
    }
    return 0;
  });
  auto removed = with_db([&](db::Connection& c) { return plaid::delete_for_remove(c, 1, "gone"); });
  ASSERT_TRUE(removed) << removed.error().detail;
  for (const std::string table_and_column :
       {"savings_goals, linked_account_id", "recurring_bills, account_id", "income_recurrences, account_id"}) {
    // Splits "table, column" at the comma; the + 2 skips the comma and the space after it.
    // "savings_goals, linked_account_id" has its comma at 13, so the column name starts at 15.
    const auto comma = table_and_column.find(',');
    const std::string table = table_and_column.substr(0, comma), column = table_and_column.substr(comma + 2);
    // The COALESCE is needed to see a cleared link: joining text with NULL gives NULL, and
    // group_concat would then drop the record without a trace. The inner query sorts by id so that
    // the joined string has a fixed order.
    EXPECT_EQ(text("SELECT group_concat(id || '=' || COALESCE(" + column + ", '-'), ' ') FROM (SELECT * FROM " + table +
                   " ORDER BY id)"),
              "x-gone=- x-kept=a-kept x-other=a-gone")
        << table;
  }
}

TEST_F(PlaidCommands, RecordItemErrorMovesOnlySignInErrorsToReauth) {
  add_item(1, "i", seal(kToken));
  // The code is stored either way, but only a sign-in condition changes the status. The second
  // call shows that the condition is found inside a longer text, and that the text is stored
  // whole, "x " included.
  with_db([](db::Connection& c) { return *plaid::record_item_error(c, "i", "PRODUCT_NOT_READY"); });
  EXPECT_EQ(text("SELECT status || '/' || last_error_code FROM plaid_items"), "active/PRODUCT_NOT_READY");
  with_db([](db::Connection& c) { return *plaid::record_item_error(c, "i", "x PENDING_EXPIRATION"); });
  EXPECT_EQ(text("SELECT status || '/' || last_error_code FROM plaid_items"), "pending_reauth/x PENDING_EXPIRATION");
  // last_synced_at is filled although both calls recorded an error.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE last_synced_at IS NOT NULL"), 1);
}

// ---- account refresh ----

TEST_F(PlaidCommands, RefreshOutcomes) {
  // The answer and the recorded state are decided separately. With the code OTHER and
  // PENDING_EXPIRATION in the message, the caller is told needs_reauth, but the item stays active
  // with OTHER recorded, because a code that is present is what gets stored. A body that isn't
  // JSON is searched as text. A 500, or an account without an id, answers internal_error and
  // leaves the item as it was. Success with no accounts still sends one event.
  const struct {
    int status;
    const char* body;
    const char* answer;      // "" for success
    const char* item_state;  // status/last_error_code afterwards
    int64_t snapshots;
    std::size_t events;
  } cases[] = {
      {200, "{}", "", "active/", 0, 1},
      {401, R"({"error_code":"ITEM_LOGIN_REQUIRED"})", "needs_reauth", "pending_reauth/ITEM_LOGIN_REQUIRED", 0, 0},
      {400, R"({"error_code":"OTHER","error_message":"PENDING_EXPIRATION soon"})", "needs_reauth", "active/OTHER", 0, 0},
      {400, "ITEM_LOGIN_REQUIRED (not json)", "needs_reauth", "pending_reauth/ITEM_LOGIN_REQUIRED", 0, 0},
      // An empty code names no condition: the sign-in the text asks for is recorded, as the syncs do.
      {401, R"({"error_code":"","error_message":"ITEM_LOGIN_REQUIRED"})", "needs_reauth",
       "pending_reauth/ITEM_LOGIN_REQUIRED", 0, 0},
      {500, R"({"error_code":"INTERNAL"})", "internal_error", "active/", 0, 0},
      {200, R"({"accounts":[{"name":"no id"}]})", "internal_error", "active/", 0, 0},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, so the item and the events are renewed each time. The proxy's
    // requests are left to pile up, since the checks after the loop count them.
    with_db([](db::Connection& conn) { return *conn.execute("DELETE FROM plaid_items"); });
    {
      std::lock_guard l(events_mutex);
      events.clear();
    }
    add_item(1, "item-1", seal(kToken));
    proxy.reply("/accounts/get", {c.status, c.body});
    auto r = call("plaid_refresh_accounts", R"({"args":{"itemId":" item-1 "}})");
    if (*c.answer) {
      EXPECT_EQ(r.error(), c.answer) << c.body;
    } else {
      ASSERT_TRUE(r.ok) << r.error();
      EXPECT_EQ(r.value.find("accountsPersisted")->as_integer(), 0);
      EXPECT_EQ(r.value.find("itemId")->as_string(), "item-1");
    }
    EXPECT_EQ(text("SELECT status || '/' || COALESCE(last_error_code, '') FROM plaid_items"), c.item_state) << c.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0) << c.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), c.snapshots) << c.body;
    auto got = seen_events();
    ASSERT_EQ(got.size(), c.events) << c.body;
    if (c.events) EXPECT_EQ(got[0], R"(plaid:accounts-changed {"source":"refresh_accounts"})");
  }
  auto sent = proxy.requests_to("/accounts/get");
  // One request for each case: no failure was retried, and none was refused before it was sent.
  ASSERT_EQ(sent.size(), std::size(cases));
  // The row holds the sealed token, while the proxy receives it opened.
  EXPECT_EQ(sent[0].json, nlohmann::json({{"access_token", kToken}}));
  EXPECT_EQ(sent[0].headers["user-agent"], "Tobrink/1.0.1");
  EXPECT_EQ(sent[0].headers["content-type"], "application/json");
  // One credential for the installation, kept sealed.
  EXPECT_EQ(sent[0].headers["authorization"], sent[1].headers["authorization"]);
  const std::string stored = text("SELECT value FROM app_config WHERE key = 'PLAID_PROXY_INSTALLATION_SECRET'");
  EXPECT_TRUE(stored.starts_with("enc:v1:"));
  EXPECT_EQ("Bearer " + open(stored), sent[0].headers["authorization"]);
  EXPECT_EQ(open(stored).size(), 64u);
}

// Covers three kinds of account at once: new ones, acc-2, which the user had excluded, and
// "stale", which the bank no longer lists.
TEST_F(PlaidCommands, RefreshWritesAccountsSnapshotAndKeepsInclusion) {
  const int64_t pk = add_item(1, "item-1", seal(kToken));
  with_db([&](db::Connection& c) {
    // Excluded before the refresh. Writing the bank's data over this row must not switch it back
    // to included.
    ledger::add_account(c, {.id = "acc-2", .item = pk, .included = false});
    ledger::add_account(c, {.id = "stale", .item = pk});
    // Closed at the bank after its money moved to acc-1: the reply no longer lists it.
    ledger::check(c.execute("UPDATE accounts SET current_balance_cents = 200000, available_balance_cents = 200000 WHERE "
                            "id = 'stale'"),
                  "stale balance");
    return 0;
  });
  proxy.reply("/accounts/get", {200, kAccountsBody});
  auto r = call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"itemId":"item-1","plaidItemPk":)" + std::to_string(pk) + R"(,"accountsPersisted":3})");
  EXPECT_EQ(text("SELECT type || '/' || current_balance_cents || '/' || available_balance_cents || '/' || "
                 "iso_currency_code FROM accounts WHERE id = 'acc-1'"),
            "depository/12000/10050/USD");
  // What acc-3 left out is filled with defaults: type "other", currency USD and included. Its
  // balance stays NULL, so an unknown amount isn't stored as zero.
  EXPECT_EQ(text("SELECT type || '/' || COALESCE(current_balance_cents, 'null') || '/' || iso_currency_code || '/' || "
                 "included_in_aggregations FROM accounts WHERE id = 'acc-3'"),
            "other/null/USD/1");
  EXPECT_EQ(count("SELECT included_in_aggregations FROM accounts WHERE id = 'acc-2'"), 0);
  // The row stays but both balances are cleared. Had the 2000.00 been kept, money that moved to
  // acc-1 would count twice in net worth.
  EXPECT_EQ(text("SELECT COALESCE(current_balance_cents, 'null') || '/' || COALESCE(available_balance_cents, 'null') "
                 "FROM accounts WHERE id = 'stale'"),
            "null/null");
  // The time comes from the fixture's fixed clock. The total below takes acc-1 at its available
  // 100.50, not at its current 120.
  EXPECT_EQ(text("SELECT captured_at FROM net_worth_snapshots"), "2026-03-04T15:00:00Z");
  // acc-1 100.50 asset, stale 0 asset, acc-3 "other" 0 liability; acc-2 excluded.
  EXPECT_EQ(text("SELECT total || '/' || total_cents FROM net_worth_snapshots"), "100.5/10050");
  // A reply that lists nothing is no word on any account.
  proxy.reply("/accounts/get", {200, R"({"accounts":[]})"});
  ASSERT_TRUE(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").ok);
  EXPECT_EQ(count("SELECT current_balance_cents FROM accounts WHERE id = 'acc-1'"), 12000);
}

// A snapshot is replaced while the UTC day lasts. Both refreshes here fall on 4 March, so they
// rewrite one row instead of adding two.
TEST_F(PlaidCommands, TodaysSnapshotIsOneRowPerUtcDay) {
  const int64_t pk = add_item(1, "item-1", seal(kToken));
  with_db([&](db::Connection& c) {
    // Row 1 is from today but written with a space and no zone, so the search for today's row has
    // to accept that form too. Row 2 is from the last second of the day before and must be left
    // alone.
    ledger::check(c.execute("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, breakdown) "
                            "VALUES (1, '2026-03-04 10:00:00', 1, 1, 0, '[]'), (1, '2026-03-03T23:59:59Z', 2, 2, 0, '[]')"),
                  "legacy");
    return 0;
  });
  // Two replies queued for one path are served in order, one to each refresh below.
  proxy.reply("/accounts/get", {200, kAccountsBody});
  proxy.reply("/accounts/get", {200, R"({"accounts":[{"account_id":"acc-1","name":"Checking","type":"depository",)"
                                     R"("balances":{"available":7}},{"account_id":"acc-2","name":"Card",)"
                                     R"("type":"credit","balances":{"current":40.25}}]})"});
  ASSERT_TRUE(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").ok);
  // 15:00:00 plus 8:59:59 is 23:59:59, still the same UTC day; one second more would start a new
  // row.
  core::set_fixed_now(core::now() + std::chrono::hours(8) + std::chrono::minutes(59) + std::chrono::seconds(59));
  ASSERT_TRUE(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 2);
  EXPECT_EQ(text("SELECT captured_at || '/' || total_cents FROM net_worth_snapshots WHERE id = 1"),
            "2026-03-04T23:59:59Z/-3325");  // 7.00 + 0 (acc-3... ) minus the card's 40.25
  EXPECT_EQ(text("SELECT captured_at FROM net_worth_snapshots WHERE id = 2"), "2026-03-03T23:59:59Z");
  (void)pk;
}

TEST_F(PlaidCommands, NoIncludedAccountWritesNoSnapshotButStillSignals) {
  add_item(1, "item-1", seal(kToken));
  // With nothing persisted there is no account to add up, and no row with a total of zero is
  // written. The event goes out all the same, so a listener can't take it as proof of a new
  // snapshot.
  proxy.reply("/accounts/get", {200, R"({"accounts":[]})"});
  ASSERT_TRUE(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 0);
  EXPECT_EQ(seen_events(), (std::vector<std::string>{R"(plaid:accounts-changed {"source":"refresh_accounts"})"}));
}

// Each refusal is decided from the arguments and the stored row, so no reply is queued and the
// proxy must see no request. Another user's item is reported as not found.
TEST_F(PlaidCommands, RefreshRefusesBeforeSending) {
  add_item(1, "csv", "");
  add_item(1, "gone", seal(kToken), "disconnected");
  add_item(2, "theirs", seal(kToken));
  add_item(1, "empty", seal(""));
  const struct {
    const char* payload;
    const char* answer;
  } cases[] = {
      {R"({"args":{"itemId":" "}})", "invalid_input:item_id is empty"},
      {R"({"args":{"itemId":"theirs"}})", "invalid_input:item not found"},
      {R"({"args":{"itemId":"gone"}})", "invalid_input:item is disconnected"},
      {R"({"args":{"itemId":"csv"}})", "invalid_input:item has no access_token"},
      {R"({"args":{"itemId":"empty"}})", "invalid_input:item has no access_token"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plaid_refresh_accounts", c.payload).error(), c.answer) << c.payload;
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(PlaidCommands, RefreshWithoutAProxyIsNotConfigured) {
  add_item(1, "item-1", seal(kToken));
  ::unsetenv("TOBRINK_PLAID_PROXY_URL");
  // The variable was removed after the fixture had been built, so the commands look the address up
  // when they run and don't rely on a value read at start-up.
  EXPECT_EQ(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").error(), "not_configured");
  EXPECT_EQ(call("plaid_create_link_token").error(), "not_configured");
}

TEST_F(PlaidCommands, RateLimitIsRememberedAcrossCommands) {
  add_item(1, "item-1", seal(kToken));
  proxy.reply("/accounts/get", {429, "{}", {{"Retry-After", "30"}}});
  // The first call reaches the proxy and passes on its 30 seconds. The second gets the same answer
  // from memory, which the single recorded request confirms.
  EXPECT_EQ(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").error(), "rate_limited:30");
  EXPECT_EQ(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").error(), "rate_limited:30");
  EXPECT_EQ(proxy.requests().size(), 1u);
  // Drops the remembered wait so that the next command really goes out and meets its own 429.
  plaid::reset_rate_limit();
  // "soon" isn't a number of seconds, so the wait falls back to 60.
  proxy.reply("/link/token/create", {429, "{}", {{"Retry-After", "soon"}}});
  EXPECT_EQ(call("plaid_create_link_token").error(), "rate_limited:60");
}

TEST_F(PlaidCommands, TransportFailuresAreInternalErrorsAndWriteNothing) {
  add_item(1, "item-1", seal(kToken));
  // A redirect, two kinds of oversized body and a dropped connection all end the same way. They
  // run on one fixture, so the checks after the loop cover all four: no account row and no event.
  for (auto action : {FakeBankProxy::Action::redirect, FakeBankProxy::Action::body_over_cap,
                      FakeBankProxy::Action::oversized_length, FakeBankProxy::Action::close_connection}) {
    proxy.reply("/accounts/get", FakeBankProxy::Reply::make(action));
    EXPECT_EQ(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").error(), "internal_error")
        << static_cast<int>(action);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_TRUE(seen_events().empty());
}

TEST_F(PlaidCommands, DatabaseClosedDuringTheRequestIsDbNotOpen) {
  add_item(1, "item-1", seal(kToken));
  // The hook runs once the request has arrived, after the command has read the item and its token.
  // The reply itself is good, so the error can only come from the command looking at the database
  // again before it writes.
  proxy.before("/accounts/get", [this] { close_db(); });
  proxy.reply("/accounts/get", {200, kAccountsBody});
  EXPECT_EQ(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").error(), "db_not_open");
  EXPECT_TRUE(seen_events().empty());
}

// A token found in clear form still works for the request at hand, but its row is rewritten
// sealed, so the next read finds the sealed form. The log warns once and names the item, not the
// token.
TEST_F(PlaidCommands, ClearTokenIsUsedOnceAndSealedInPlace) {
  add_item(1, "item-1", kToken);
  // Has to exist before the call, or the warning would be missed.
  log::CaptureSink sink;
  proxy.reply("/accounts/get", {200, "{}"});
  ASSERT_TRUE(call("plaid_refresh_accounts", R"({"args":{"itemId":"item-1"}})").ok);
  EXPECT_EQ(proxy.requests()[0].json["access_token"], kToken);
  const std::string stored = text("SELECT access_token FROM plaid_items");
  EXPECT_TRUE(stored.starts_with("enc:v1:"));
  EXPECT_EQ(open(stored), kToken);
  auto warned = sink.find("plaid: access token was stored in the clear; sealed in place");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(*warned[0].field("item"), "item-1");
}

// ---- link token ----

TEST_F(PlaidCommands, LinkTokenRequestBodies) {
  // Here the commands take the numeric row id as itemId. With an item the request carries its
  // access_token in place of the product lists; without one, accountSelectionEnabled has no
  // effect. A blank redirectUri is left out, and one with spaces around it is trimmed.
  const int64_t pk = add_item(1, "item-1", seal(kToken));
  const std::string base = proxy.base();
  const std::string common = R"("user":{"client_user_id":"tobrink_1"},"client_name":"Tobrink","language":"en",)"
                             R"("country_codes":["US"],)";
  const std::string products = R"("products":["transactions"],"optional_products":["liabilities","investments"],)";
  const std::string webhook = R"("webhook":")" + base + R"(/webhook")";
  const std::string upd = R"("access_token":")" + std::string(kToken) + R"(",)";
  const struct {
    std::string payload;
    std::string body;
  } cases[] = {
      {"{}", "{" + common + products + webhook + "}"},
      {R"({"args":{"accountSelectionEnabled":true,"redirectUri":"   "}})", "{" + common + products + webhook + "}"},
      {R"({"args":{"redirectUri":" https://app.example/cb ","hosted":true}})",
       "{" + common + products + webhook + R"(,"redirect_uri":"https://app.example/cb","hosted_link":{"is_mobile_app":false}})"},
      {R"({"args":{"itemId":)" + std::to_string(pk) + "}}", "{" + common + upd + webhook + "}"},
      {R"({"args":{"itemId":)" + std::to_string(pk) + R"(,"accountSelectionEnabled":true}})",
       "{" + common + upd + webhook + R"(,"update":{"account_selection_enabled":true}})"},
  };
  for (const auto& c : cases) {
    proxy.reply("/link/token/create",
                {200, R"({"link_token":"link-1","expiration":"2026-03-05T00:00:00Z","hosted_link_url":" https://secure.plaid.com/hl/x "})"});
    auto r = call("plaid_create_link_token", c.payload);
    ASSERT_TRUE(r.ok) << c.payload << r.error();
    EXPECT_EQ(r.text(), R"({"linkToken":"link-1","expiration":"2026-03-05T00:00:00Z","hostedLinkUrl":"https://secure.plaid.com/hl/x"})");
    // Compared as parsed JSON, so the order of keys doesn't matter. back() is the request of this
    // case, as those of earlier cases are still in the list.
    EXPECT_EQ(proxy.requests().back().json, nlohmann::json::parse(c.body)) << c.payload;
  }
}

TEST_F(PlaidCommands, LinkTokenFailures) {
  add_item(2, "theirs", seal(kToken));
  // User 2's item, the first row and so id 1, gives the same answer as id 99, which doesn't exist,
  // and neither reaches the proxy.
  EXPECT_EQ(call("plaid_create_link_token", R"({"args":{"itemId":1}})").error(), "invalid_input:item has no access_token");
  EXPECT_EQ(call("plaid_create_link_token", R"({"args":{"itemId":99}})").error(), "invalid_input:item has no access_token");
  EXPECT_TRUE(proxy.requests().empty());
  // A missing expiration is tolerated and becomes an empty string, but a missing or blank link
  // token is an error. So is a blank hosted URL when hosted was asked for. A hosted URL on a
  // foreign host is refused even when hosted wasn't asked for.
  const struct {
    const char* payload;
    int status;
    const char* body;
    const char* answer;
  } cases[] = {
      {"{}", 200, R"({"link_token":"t"})", R"({"linkToken":"t","expiration":""})"},
      {R"({"args":{"hosted":true}})", 200, R"({"link_token":"t","hosted_link_url":"  "})", "internal_error"},
      {"{}", 200, R"({"link_token":"t","hosted_link_url":"https://evil.example/phish"})", "internal_error"},
      {"{}", 200, R"({"link_token":"  "})", "internal_error"},
      {"{}", 200, R"({"expiration":"x"})", "internal_error"},
      {"{}", 500, R"({"error_code":"X"})", "internal_error"},
  };
  for (const auto& c : cases) {
    proxy.reply("/link/token/create", {c.status, c.body});
    auto r = call("plaid_create_link_token", c.payload);
    EXPECT_EQ(r.ok ? r.text() : r.error(), c.answer) << c.body;
  }
}

// ---- link session status ----

TEST(PlaidLinkSessions, Classification) {
  // The order of the checks shows in the mixed cases. Linked items win over on_exit and don't need
  // finished_at; a finished session without items is exited if it has on_exit and completed
  // otherwise. The status text is matched exactly, so "EXITED" doesn't count. A blank public token
  // is no item, and a finished second session doesn't complete an open first one.
  const struct {
    const char* body;
    const char* status;
    std::size_t items;
  } cases[] = {
      {"{}", "not_started", 0},
      {R"({"link_sessions":[]})", "not_started", 0},
      {R"({"link_sessions":[{"finished_at":"t","on_exit":{},"results":{"item_add_results":[{"public_token":"p1"},{"public_token":"p2"}]}}]})",
       "completed", 2},
      {R"({"link_sessions":[{"finished_at":"t","on_exit":{}}]})", "exited", 0},
      {R"({"link_sessions":[{"finished_at":"t","error":null}]})", "completed", 0},
      {R"({"link_sessions":[{"results":{"item_add_results":[{"public_token":" p "}]}}]})", "completed", 1},
      {R"({"link_sessions":[{"status":"exited"}]})", "exited", 0},
      {R"({"link_sessions":[{"status":"EXITED"}]})", "in_progress", 0},
      {R"({"link_sessions":[{}]})", "in_progress", 0},
      {R"({"link_sessions":[{"results":{"item_add_results":[{"public_token":"  "}]}},{"finished_at":"t"}]})", "in_progress", 0},
  };
  for (const auto& c : cases) {
    auto s = plaid::summarize_link_sessions(c.body);
    ASSERT_TRUE(s) << c.body;
    EXPECT_EQ(s->status, c.status) << c.body;
    EXPECT_EQ(s->linked_items.size(), c.items) << c.body;
  }
  // A null list is malformed and fails, unlike a missing or empty one, which means not_started.
  EXPECT_FALSE(plaid::summarize_link_sessions(R"({"link_sessions":null})"));
}

TEST_F(PlaidCommands, LinkTokenGetListsItemsWithTheirInstitution) {
  EXPECT_EQ(call("plaid_link_token_get", R"({"args":{"linkToken":" "}})").error(), "invalid_input:link_token is empty");
  // Shows what is trimmed and what isn't: the public token is, the institution name keeps its
  // spaces, and a blank institution id is left out of the answer.
  proxy.reply("/link/token/get",
              {200, R"({"link_sessions":[{"finished_at":"t","results":{"item_add_results":[)"
                    R"({"public_token":" public-1 ","institution":{"name":" First Bank ","institution_id":"  "}}]}}]})"});
  auto r = call("plaid_link_token_get", R"({"args":{"linkToken":" link-1 "}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"status":"completed","linkedItems":[{"publicToken":"public-1","institutionName":" First Bank "}]})");
  EXPECT_EQ(proxy.requests()[0].json, nlohmann::json({{"link_token", "link-1"}}));
  proxy.reply("/link/token/get", {503, "{}"});
  EXPECT_EQ(call("plaid_link_token_get", R"({"args":{"linkToken":"l"}})").error(), "internal_error");
}

// ---- exchange and finalisation ----

TEST_F(PlaidCommands, ExchangeStoresTheSealedTokenResetsTheCursorAndClearsSiblings) {
  // Linking again reuses the row with the same item_id, so accounts that point at its numeric id
  // stay attached. Disconnected items of the same institution are cleared away: item-stale shares
  // ins_1 and goes, item-other-bank has ins_2 and stays.
  const int64_t existing = add_item(1, "item-new", seal("old-token"), "disconnected", std::nullopt, "ins_1");
  add_item(1, "item-stale", seal("t"), "disconnected", std::nullopt, "ins_1");
  add_item(1, "item-other-bank", seal("t"), "disconnected", std::nullopt, "ins_2");
  with_db([](db::Connection& c) {
    // Leftovers of the earlier link. The error and the disconnect time must be cleared, while the
    // name must survive, because the request brings only an institution id.
    ledger::check(c.execute("UPDATE plaid_items SET institution = 'Kept Name', last_error_code = 'X', "
                            "disconnected_at = 'then' WHERE item_id = 'item-new'"),
                  "item");
    return *c.execute("INSERT INTO plaid_sync_cursors (item_id, cursor, last_sync_error) VALUES ('item-new', 'c', 'e')");
  });
  proxy.reply("/item/public_token/exchange", {200, R"({"access_token":"access-new","item_id":"item-new"})"});
  // Fetching the accounts fails on purpose: the exchange must still succeed, since the token is
  // already stored or about to be. No accounts-changed event follows.
  proxy.reply("/accounts/get", {500, R"({"error_code":"INTERNAL"})"});
  log::CaptureSink sink;
  auto r = call("plaid_exchange_public_token",
                R"({"args":{"publicToken":" public-1 ","institutionId":"ins_1","metadata":[1,2]}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"plaidItemId":"item-new","status":"active"})");
  EXPECT_EQ(proxy.requests_to("/item/public_token/exchange")[0].json, nlohmann::json({{"public_token", "public-1"}}));
  EXPECT_EQ(proxy.requests_to("/accounts/get")[0].json, nlohmann::json({{"access_token", "access-new"}}));
  EXPECT_EQ(count("SELECT id FROM plaid_items WHERE item_id = 'item-new'"), existing);
  const std::string stored = text("SELECT access_token FROM plaid_items WHERE item_id = 'item-new'");
  EXPECT_TRUE(stored.starts_with("enc:v1:"));
  EXPECT_EQ(open(stored), "access-new");
  EXPECT_EQ(text("SELECT status || '/' || institution || '/' || COALESCE(last_error_code, '-') || '/' || "
                 "COALESCE(disconnected_at, '-') FROM plaid_items WHERE item_id = 'item-new'"),
            "active/Kept Name/-/-");
  // The cursor row is kept but emptied, so the next sync does not go on from the old link's
  // position or show its error.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_sync_cursors WHERE item_id = 'item-new' AND cursor IS NULL AND "
                  "last_sync_error IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE item_id = 'item-stale'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE item_id = 'item-other-bank'"), 1);
  EXPECT_TRUE(seen_events().empty());
  // Looks through the message and the field values of each captured log event; neither the new
  // access token nor the public token may appear there.
  for (const auto& e : sink.events()) {
    std::string all = e.message;
    for (const auto& f : e.fields) all += " " + f.value;
    EXPECT_EQ(all.find("access-new"), std::string::npos) << all;
    EXPECT_EQ(all.find("public-1"), std::string::npos) << all;
  }
}

TEST_F(PlaidCommands, ExchangeThatCannotStoreRemovesTheItemAtTheVendor) {
  proxy.reply("/item/public_token/exchange", {200, R"({"access_token":"access-orphan","item_id":"item-x"})"});
  proxy.reply("/accounts/get", {200, "{}"});
  proxy.reply("/item/remove", {200, "{}"});
  // Closes the database after the exchange has succeeded but before the item is stored. The token
  // would then be known to nobody while the item lived on at the bank service, so the command has
  // to remove it there, using the token it still holds in memory.
  proxy.before("/accounts/get", [this] { close_db(); });
  EXPECT_EQ(call("plaid_exchange_public_token", R"({"args":{"publicToken":"p"}})").error(), "db_not_open");
  auto removes = proxy.requests_to("/item/remove");
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_EQ(removes[0].json, nlohmann::json({{"access_token", "access-orphan"}}));
}

TEST_F(PlaidCommands, ExchangeFailures) {
  EXPECT_EQ(call("plaid_exchange_public_token", R"({"args":{"publicToken":"  "}})").error(),
            "invalid_input:public_token is empty");
  // No token, a blank token and a body that isn't JSON. Each must stop the command before it asks
  // for accounts or writes an item.
  for (const char* body : {R"({"item_id":"i"})", R"({"access_token":" ","item_id":"i"})", "not json"}) {
    proxy.reply("/item/public_token/exchange", {200, body});
    EXPECT_EQ(call("plaid_exchange_public_token", R"({"args":{"publicToken":"p"}})").error(), "internal_error") << body;
  }
  EXPECT_TRUE(proxy.requests_to("/accounts/get").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 0);
}

TEST_F(PlaidCommands, FinaliseUpdateModeIsScopedToTheUser) {
  add_item(1, "mine", seal(kToken), "pending_reauth");
  add_item(2, "theirs", seal(kToken), "pending_reauth");
  // Has no WHERE, so the mark is set on both users' items and the counts below start from 2.
  with_db([](db::Connection& c) { return *c.execute("UPDATE plaid_items SET new_accounts_available_at = 'now'"); });
  EXPECT_EQ(call("plaid_finalize_update_mode", R"({"args":{"itemId":" "}})").error(), "invalid_input:item_id is empty");
  EXPECT_EQ(call("plaid_finalize_update_mode", R"({"args":{"itemId":"theirs","accountsAdded":true}})").text(),
            R"({"updated":false})");
  // Without accountsAdded only the sign-in state is settled: one pending_reauth is left, that of
  // user 2, and both new-accounts marks stay.
  EXPECT_EQ(call("plaid_finalize_update_mode", R"({"args":{"itemId":"mine"}})").text(), R"({"updated":true})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE status = 'pending_reauth'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE new_accounts_available_at IS NOT NULL"), 2);
  // With accountsAdded the mark is cleared as well, on this user's item only, so the count drops
  // from 2 to 1. The answer is true again although the item had already been finalised.
  EXPECT_EQ(call("plaid_finalize_update_mode", R"({"args":{"itemId":"mine","accountsAdded":true}})").text(),
            R"({"updated":true})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items WHERE new_accounts_available_at IS NOT NULL"), 1);
}

TEST_F(PlaidCommands, EveryCommandAnswersDbNotOpenWhenClosed) {
  close_db();
  // The payloads are valid, so an argument error can't answer first. The check has to come before
  // any request: an exchange sent now would use up the public token with nowhere to store the
  // result.
  for (const auto& [name, payload] : std::vector<std::pair<const char*, const char*>>{
           {"plaid_items_list", "{}"},
           {"plaid_items_disconnect", R"({"args":{"itemId":"i"}})"},
           {"plaid_refresh_accounts", R"({"args":{"itemId":"i"}})"},
           {"plaid_create_link_token", "{}"},
           {"plaid_link_token_get", R"({"args":{"linkToken":"l"}})"},
           {"plaid_exchange_public_token", R"({"args":{"publicToken":"p"}})"},
           {"plaid_finalize_update_mode", R"({"args":{"itemId":"i"}})"}}) {
    EXPECT_EQ(call(name, payload).error(), "db_not_open") << name;
  }
  EXPECT_TRUE(proxy.requests().empty());
}
