// A bank-link test bed: an encrypted database in a temporary folder behind dbHandle,
// the boot state with a fixed master key, the fake proxy, the command table and the
// events the commands emit.
#pragma once
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "crypto/row_wrap.hpp"
#include "db/open.hpp"
#include "fakes/fake_bank_proxy.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/transactions/ledger_db.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::testing {

// The plain token that add_item seals by default. Tests look for it in the requests the proxy
// received, which shows that the commands unseal it before sending.
inline constexpr const char* kBankToken = "access-sandbox-secret-1";

// Each test gets its own folder, database, proxy and app. The pinned clock and the rate limit are
// shared by the whole process, so they are set on the way in and put back on the way out.
class PlaidSyncTest : public ::testing::Test {
 protected:
  PlaidSyncTest() {
    // A fixed, non-uniform pattern: 3, 10, 17 and so on up to 220, which still fits in a byte. The
    // database key below is a different pattern.
    for (std::size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(7 * i + 3);
    h.app.manage(handle);
    h.app.manage(boot);
    // Each event is stored as its name, a space and its JSON, the form the tests compare against.
    // The lock pairs with the one in seen_events().
    h.app.listen([this](const std::string& name, const json::Value& payload) {
      std::lock_guard l(events_mutex);
      events.push_back(name + " " + json::dump(payload));
    });
    std::array<unsigned char, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(11 + 5 * i);
    auto conn = db::open(dir.path() / "tobrink.db", key, std::nullopt);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // throws instead.
    if (!conn) throw std::runtime_error("open: " + conn.error().message());
    // The insert helpers write user_id 1, so this has to be the first user added.
    ledger::add_user(*conn, "local@example.invalid");
    {
      auto guard = db::lock_db_handle(*handle);
      **guard = std::move(*conn);
    }
    services::plaid::reset_rate_limit();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 3 / 4) + std::chrono::hours(15)));
  }
  ~PlaidSyncTest() override {
    core::set_fixed_now(std::nullopt);
    services::plaid::reset_rate_limit();
  }

  // Runs fn under the handle's lock and passes its result on; throws once close_db has emptied the
  // slot. The lock is held throughout, so fn must not call another helper that goes through
  // with_db.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto guard = db::lock_db_handle(*handle);
    auto& slot = **guard;
    if (!slot) throw std::runtime_error("database not open");
    return fn(*slot);
  }
  void exec(const std::string& sql) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute_batch(sql), sql.c_str());
      return 0;
    });
  }
  // Empties the slot but leaves the handle in place, as when the database is closed under a
  // running app. It waits for the lock, so a proxy hook can use it only while the command is not
  // holding that lock.
  void close_db() {
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }
  std::string seal(std::string_view text) { return *crypto::wrap_enc_v1(boot->master_key, text); }

  // Returns the row id that add_account needs. A given token is stored exactly as passed, so "" or
  // a broken value makes an item without a usable token, while leaving it out seals kBankToken.
  int64_t add_item(const std::string& item_id, std::optional<std::string> stored_token = std::nullopt,
                   const std::string& status = "active", std::optional<std::string> institution = std::nullopt,
                   std::optional<std::string> linked_at = std::nullopt) {
    const std::string token = stored_token ? *stored_token : seal(kBankToken);
    return with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status, institution, linked_at) "
                              "VALUES (1, ?1, ?2, ?3, ?4, ?5)",
                              {item_id, token, status, institution, linked_at}),
                    "item");
      return c.last_insert_rowid();
    });
  }
  // Every account holds 10000 cents and counts towards the totals, so net worth in the tests is
  // 10000 times the number of accounts.
  void add_account(const std::string& id, int64_t item_pk, const std::string& type = "depository") {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, current_balance_cents, "
                              "included_in_aggregations, created_at) VALUES (?1, 1, ?2, 'Account', ?3, 10000, 1, 'x')",
                              {id, item_pk, type}),
                    "account");
      return 0;
    });
  }
  void add_row(const std::string& id, const std::string& account, const std::string& item_id, int64_t cents = 1000,
               bool pending = false) {
    with_db([&](db::Connection& c) {
      // The word 'first' in both time columns is a marker: a test can see whether a later sync
      // kept or overwrote it.
      ledger::check(c.execute("INSERT INTO transactions_raw (id, user_id, item_id, account_id, amount_cents, date, "
                              "pending, removed, first_seen_at, last_synced_at) VALUES (?1, 1, ?2, ?3, ?4, "
                              "'2026-02-01', ?5, 0, 'first', 'first')",
                              {id, item_id, account, cents, pending ? 1 : 0}),
                    "row");
      return 0;
    });
  }
  int64_t count(const std::string& sql) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql.c_str()); });
  }
  std::string text(const std::string& sql) {
    // A NULL result reads as the text NULL. Joining columns with || gives NULL as soon as one of
    // them is, hence the COALESCE in some queries.
    return with_db([&](db::Connection& c) { return ledger::query_text(c, sql.c_str()).value_or("NULL"); });
  }
  Reply call(const std::string& command, const std::string& payload = "{}") { return h.call(command, payload); }
  std::vector<std::string> seen_events() {
    std::lock_guard l(events_mutex);
    return events;
  }

  // Members are destroyed in reverse order, so the folder goes last, after the app and the handle
  // have let go of the open database file.
  TempDir dir;
  FakeBankProxy proxy;
  IpcHarness h;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::mutex events_mutex;
  std::vector<std::string> events;
};

// One vendor transaction; `extra` members are merged in.
inline nlohmann::json txn(const std::string& id, const std::string& account, double amount,
                          nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json t = {{"transaction_id", id}, {"account_id", account}, {"amount", amount}, {"date", "2026-03-02"}};
  // A member in extra replaces the default of the same name, for example the date.
  t.update(extra);
  return t;
}

inline FakeBankProxy::Reply page(nlohmann::json added, nlohmann::json modified = nlohmann::json::array(),
                                 std::vector<std::string> removed = {}, std::optional<std::string> next_cursor = {},
                                 bool has_more = false) {
  nlohmann::json r = nlohmann::json::array();
  for (const auto& id : removed) r.push_back({{"transaction_id", id}});
  nlohmann::json body = {{"added", added}, {"modified", modified}, {"removed", r}, {"has_more", has_more}};
  // Without a cursor the member is sent as an explicit null, which the sync treats as no new
  // cursor to store.
  body["next_cursor"] = next_cursor ? nlohmann::json(*next_cursor) : nlohmann::json();
  return {200, body.dump()};
}

}  // namespace tobrink::testing
