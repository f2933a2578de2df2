// rules_apply_all_retroactive through the dispatcher over an encrypted database at
// the current schema holding 100,000 live transactions of the local user and 50
// enabled rules (text, regex, amount and date predicates over a spread of
// priorities). Each run scans every transaction once per rule and rewrites the
// overlays the rules win, one database transaction per rule.
#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "db/db_handle.hpp"
#include "core/json/text.hpp"
#include "db/local_user.hpp"
#include "crypto/random.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "platform/framework/app.hpp"
#include "services/rules/rule_store.hpp"
#include "shell/ipc/dispatcher.hpp"

namespace {

using namespace tobrink;
namespace rl = services::rules;

constexpr int kRows = 100'000;
constexpr int kRules = 50;

// Turns a failed step into an exception that leaves through the constructor, so no benchmark runs
// on a half-seeded database.
void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
  std::unique_ptr<platform::framework::App> app;
  shell::ipc::CommandTable table = app::build_command_table();

  // Order matters: the key goes on before the first statement that reads the file, and the schema
  // exists before seeding. Seeding uses the local connection directly; only afterwards is it moved
  // into the shared handle that commands lock.
  Fixture() {
    dir = std::filesystem::temp_directory_path() / fmt::format("tobrink-rules-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    std::array<std::uint8_t, 32> key{};
    crypto::fill_random(key);
    auto conn = db::Connection::open(dir / "bench.db");
    must(conn.has_value(), "open");
    must(db::set_cipher_compatibility(*conn).has_value(), "cipher settings");
    must(db::apply_key(*conn, key).has_value(), "key");
    must(conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;")
             .has_value(),
         "pragmas");
    must(db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion).has_value(),
         "migrations");
    seed(*conn);
    {
      // The inner scope drops the guard here, so the lock is free before any command asks for the
      // handle.
      auto guard = db::lock_db_handle(*handle);
      **guard = std::move(*conn);
    }
    platform::framework::WindowConfig main_window;
    main_window.label = "main";
    app = std::make_unique<platform::framework::App>(std::vector{main_window});
    app->manage(handle);
    // The handler captures this, so the fixture must stay at one address.
    app->set_invoke_handler(
        [this](platform::framework::InvokeCall call) { return shell::ipc::dispatch_command(table, std::move(call)); });
  }

  ~Fixture() {
    // Members are destroyed after this body, so the files are unlinked while the database may
    // still be open, which POSIX allows. The error code overload keeps a failed removal from
    // throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static void seed(db::Connection& conn) {
    auto user = db::get_or_create_user(conn);
    must(user.has_value(), "user");
    must(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token) VALUES (?1, 'item-1', 'tok')", {*user})
             .has_value(),
         "item");
    // Read before the next insert changes it; the accounts refer to this row through
    // plaid_item_id.
    const int64_t item = conn.last_insert_rowid();
    const std::array<const char*, 3> accounts = {"acct-checking", "acct-card", "acct-savings"};
    for (const char* id : accounts)
      must(conn.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES (?1, ?2, ?3, 'A', 'depository')",
                        {id, *user, item})
               .has_value(),
           "account");
    {
      // One transaction around all the inserts, as a commit per row would make seeding far slower.
      auto tx = conn.transaction();
      must(tx.has_value(), "begin");
      auto raw = conn.prepare(
          "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, amount_cents, date, "
          "merchant_name, raw_description, first_seen_at, last_synced_at) VALUES (?1, ?2, 'item-1', ?3, ?4, ?5, ?6, "
          "?7, ?8, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
      auto overlay = conn.prepare(
          "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) "
          "VALUES (?1, 'Groceries', 'user', '2026-01-02T00:00:00.000Z')");
      must(raw.has_value() && overlay.has_value(), "prepare");
      const std::array<const char*, 4> categories = {"FOOD_AND_DRINK", "TRANSPORTATION", "GENERAL_MERCHANDISE", "INCOME"};
      for (int i = 0; i < kRows; ++i) {
        const std::string id = fmt::format("txn-{:06}", i);
        const int day = i % 1460;
        // The result is a valid date for any row: years 2023 to 2026, months 1 to 12, days 1 to
        // 28. For i = 400 the year is 2026 - 1, the month 12 - 1 and the day 28 - 8, giving
        // 2025-11-20.
        const std::string date = fmt::format("{:04}-{:02}-{:02}", 2026 - day / 365, 12 - (day / 30) % 12, 28 - day % 28);
        // Magnitudes run from 500 to 20,499 cents, and every seventh row is negative: i = 7 gives
        // -(500 + 259) = -759.
        const int64_t amount = (i % 7 == 0 ? -1 : 1) * (500 + (i * 37) % 20'000);
        must(raw->execute({id, *user, accounts[i % 3], categories[i % 4], amount, date,
                           fmt::format("Merchant {}", i % 500), fmt::format("POS PURCHASE {}", i)})
                 .has_value(),
             "raw row");
        if (i % 10 == 0) must(overlay->execute({id}).has_value(), "overlay");
      }
      must(tx->commit().has_value(), "commit");
    }
    for (int r = 0; r < kRules; ++r) {
      std::string condition;
      // With priority r % 10, each kind of predicate falls on two priorities, for example 0 and 5
      // for the first.
      switch (r % 5) {
        // Doubled braces are literal braces to fmt. For r = 5 the value "merchant 35" is found in
        // Merchant 35 and in 350 to 359, so 11 names of 200 rows each.
        case 0: condition = fmt::format(R"({{"all_of":[{{"field":"merchant_name","op":"contains_ci","value":"merchant {}"}}]}})", r * 7); break;
        // The JSON text needs both backslashes to yield \d. For r = 1 the pattern fits purchases
        // 10 to 19.
        case 1: condition = fmt::format(R"({{"all_of":[{{"field":"raw_description","op":"regex","value":"PURCHASE {}\\d$"}}]}})", r); break;
        // Windows start 1,500 cents apart and span 250, so these rules never overlap; r = 2 gives
        // 600 to 850.
        case 2: condition = fmt::format(R"({{"any_of":[{{"field":"amount_cents","op":"between","value":[{},{}]}}]}})", r * 300, r * 300 + 250); break;
        // The last digit of the year runs from 3 to 6, matching the seeded years.
        case 3: condition = fmt::format(R"({{"all_of":[{{"field":"plaid_category","op":"equals","value":"TRANSPORTATION"}},{{"field":"date","op":">=","value":"202{}-06-01"}}]}})", 3 + r % 4); break;
        case 4: condition = fmt::format(R"({{"all_of":[{{"field":"merchant_name","op":"equals_ci","value":"MERCHANT {}"}}]}})", r); break;
      }
      rl::CreateRuleInput in;
      in.name = fmt::format("rule {}", r);
      in.priority = r % 10;
      in.condition = *json::from_text<rl::RuleCondition>(condition);
      in.action = *json::from_text<rl::RuleAction>(fmt::format(R"({{"set_user_category":"Category {}"}})", r));
      must(rl::create_rule(conn, *user, in).has_value(), "rule");
    }
  }
};

// Lets the benchmark thread block until the command answers. The flag is set under the mutex, so
// an answer that arrives before wait() is not lost. It is never cleared, so each call needs a new
// responder.
class WaitingResponder : public platform::framework::Responder {
 public:
  bool wait() {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return done_; });
    return ok_;
  }

 protected:
  void deliver(bool ok, json::Value) override {
    std::lock_guard<std::mutex> l(mutex_);
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
};

// Built on the first call and shared by all repetitions, so overlays written by one run are still
// there for the next.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RulesApplyAllRetroactive100k50(benchmark::State& state) {
  // Fetched ahead of the timed loop, which keeps seeding out of the measurements.
  Fixture& f = fixture();
  const json::Value payload = json::Value::object();
  for (auto _ : state) {
    auto responder = std::make_shared<WaitingResponder>();
    f.app->invoke({"rules_apply_all_retroactive", payload, "main", f.app.get(), responder});
    // Waiting inside the loop makes the timing cover the whole command, not just its dispatch.
    if (!responder->wait()) state.SkipWithError("rules_apply_all_retroactive failed");
  }
}
BENCHMARK(BM_RulesApplyAllRetroactive100k50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
