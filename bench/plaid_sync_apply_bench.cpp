// Storing one bank item's transactions sync: 64 pages of 500 transactions (a third
// new, a third re-sent as modified, a third posted rows replacing live pending ones)
// applied in one database transaction, with the card-payment rule and the matching of
// new outflows against 20 enabled bills (one row in 64 pays one), on an encrypted database that already holds
// 100,000 transactions. The target is a median under 2 s. The second benchmark is the
// steps after the items (re-categorisation, card-payment backfill, today's snapshot)
// on the same database.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "db/open.hpp"
#include "services/plaid/transactions_sync.hpp"
#include "../tests/services/transactions/ledger_db.hpp"

namespace {

using namespace tobrink;
namespace fs = std::filesystem;
namespace ledger = tobrink::testing::ledger;
namespace plaid = services::plaid;

// The pages cover row numbers 0 to 31,999 (64 x 500), so kStored must not fall below kPages *
// kPerPage: the modified and pending ids the pages name have to exist in the seed.
constexpr int kStored = 100'000;
constexpr int kPages = 64;
constexpr int kPerPage = 500;
constexpr int kBills = 20;

// Byte i is 9 + 7 * i, from 9 to 226 at i = 31, so none wraps. The seed and its copies must be
// opened with the same key.
std::array<unsigned char, 32> key() {
  std::array<unsigned char, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(9 + 7 * i);
  return k;
}

// The process id keeps runs at the same time out of each other's files.
fs::path folder() { return fs::temp_directory_path() / fmt::format("tobrink-sync-bench-{}", ::getpid()); }

db::Connection open_at(const fs::path& path) {
  auto conn = db::open(path, key(), std::nullopt);
  if (!conn) throw std::runtime_error("open: " + conn.error().message());
  return std::move(*conn);
}

// One transaction in 64 pays one of the bills (500 bill payments in the backlog).
std::string merchant(int i) {
  // Row 64 pays Utility 1, and row 1280 is back at Utility 0 (1280 / 64 = 20, 20 % 20 = 0). The
  // seed and the pages both take their names from here.
  return i % 64 == 0 ? fmt::format("Utility {}", (i / 64) % kBills) : fmt::format("Shop {}", i % 997);
}

// The seeded database, made once; each run works on a copy.
const fs::path& seeded_file() {
  // The initialiser runs once per process, so both benchmarks and all their repetitions share one
  // seed file.
  static const fs::path path = [] {
    fs::create_directories(folder());
    const fs::path p = folder() / "seed.db";
    db::Connection c = open_at(p);
    ledger::add_user(c, "local@example.invalid");
    ledger::check(c.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (1, 'item-1', '', 'active')"),
                  "item");
    ledger::check(c.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, current_balance_cents, "
                            "included_in_aggregations, created_at) VALUES ('acc-1', 1, 1, 'Checking', 'depository', "
                            "500000, 1, 'x')"),
                  "account");
    // One transaction around all the rows saves a commit for each of the 100,000 inserts.
    auto tx = c.transaction();
    auto st = c.prepare(
        "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, amount_cents, date, "
        "merchant_name, raw_description, pending, removed, first_seen_at, last_synced_at) VALUES (?1, 1, 'item-1', "
        "'acc-1', ?2, ?3, ?4, ?5, ?6, ?7, 0, 'x', 'x')");
    for (int i = 0; i < kStored; ++i) {
      // These are p2, p5 and so on to p31997, 10,666 rows, and pages() names the same ids as the
      // pending ones its posted rows replace.
      const bool pending = i < kPages * kPerPage && i % 3 == 2;  // the rows the posted ones replace
      const std::string id = pending ? fmt::format("p{}", i) : fmt::format("old{}", i);
      // Days stop at 28, so each date is valid in every month.
      ledger::check(st->execute({id, i % 3 ? "Shops" : "Food", 1000 + i % 9000,
                                 fmt::format("2025-{:02}-{:02}", 1 + i % 12, 1 + i % 28), merchant(i),
                                 i % 40 == 0 ? "CREDIT CARD PAYMENT" : "POS PURCHASE", pending ? 1 : 0}),
                    "row");
      // Both conditions hold for i = 20, 50, 80 and so on: about one pending row in ten carries a
      // user's note when its posted row arrives.
      if (pending && i % 10 == 0)
        ledger::check(c.execute("INSERT INTO transaction_overlays (transaction_id, user_note, updated_at) VALUES (?1, 'n', 'x')",
                                {id}),
                      "overlay");
    }
    // The normalized name is the lower-case form of what merchant() gives, and 5000 cents is the
    // low end of the 50 to 56 dollars in the pages.
    for (int b = 0; b < kBills; ++b)
      ledger::check(c.execute("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, "
                              "expected_amount_cents, amount_class, expected_day_of_month, enabled, source, created_at, "
                              "updated_at) VALUES (?1, 1, ?2, ?3, 'monthly', 5000, 'loose', 2, 1, 'manual', 'x', 'x')",
                              {fmt::format("bill_{}", b), fmt::format("Utility {}", b), fmt::format("utility {}", b)}),
                    "bill");
    ledger::check(tx->commit(), "commit");
    // fresh_copy() copies only the main file, so what is still in the WAL must be moved into it
    // first.
    ledger::check(c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"), "checkpoint");
    return p;
  }();
  return path;
}

db::Connection fresh_copy() {
  const fs::path work = folder() / "work.db";
  // A -wal or -shm file left by the previous run belongs to the old work.db and must not be opened
  // with the new copy. Removing a file that is not there is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work.string() + suffix);
  fs::copy_file(seeded_file(), work);
  return open_at(work);
}

// The row number n runs on across the pages, so no id comes twice: the second page starts at n =
// 500, and as 500 % 3 = 2 its first row is posted500, replacing p500.
std::vector<plaid::TransactionsSyncResponse> pages() {
  std::vector<plaid::TransactionsSyncResponse> out(kPages);
  int n = 0;
  for (int p = 0; p < kPages; ++p) {
    auto& page = out[p];
    page.next_cursor = fmt::format("cursor-{}", p);
    page.has_more = p + 1 < kPages;
    for (int i = 0; i < kPerPage; ++i, ++n) {
      plaid::PlaidTransactionRaw t;
      t.account_id = "acc-1";
      t.amount = 50.0 + (n % 7);
      t.date = "2026-03-02";
      t.merchant_name = merchant(n);
      t.name = n % 40 == 0 ? "CREDIT CARD PAYMENT" : "POS PURCHASE";
      t.category = std::vector<std::string>{"Shops", "Retail"};
      switch (n % 3) {
        case 0:
          t.transaction_id = fmt::format("new{}", n);
          page.added.push_back(std::move(t));
          break;
        // The seed stored every row with remainder 1 as old{n}, so this id is there to be
        // modified.
        case 1:
          t.transaction_id = fmt::format("old{}", n);
          page.modified.push_back(std::move(t));
          break;
        default:
          t.transaction_id = fmt::format("posted{}", n);
          t.pending_transaction_id = fmt::format("p{}", n);
          page.added.push_back(std::move(t));
          break;
      }
    }
  }
  return out;
}

void BM_ApplySyncedItem(benchmark::State& state) {
  const auto item_pages = pages();
  for (auto _ : state) {
    state.PauseTiming();
    db::Connection c = fresh_copy();
    state.ResumeTiming();
    auto counters = plaid::apply_item_pages(c, 1, "item-1", 1, item_pages);
    // 10,667 new and 10,666 posted rows count as added and 10,667 as modified, 32,000 together;
    // any other sum means that rows were lost or counted twice.
    if (!counters || counters->added + counters->modified != kPages * kPerPage) state.SkipWithError("apply failed");
  }
}
BENCHMARK(BM_ApplySyncedItem)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The pages are applied with the clock stopped, so only the later steps are timed, on a database
// that has just taken in a full sync.
void BM_AfterSyncSteps(benchmark::State& state) {
  const auto item_pages = pages();
  for (auto _ : state) {
    state.PauseTiming();
    db::Connection c = fresh_copy();
    if (!plaid::apply_item_pages(c, 1, "item-1", 1, item_pages)) state.SkipWithError("apply failed");
    state.ResumeTiming();
    plaid::run_after_sync_steps(c, 1);
  }
}
BENCHMARK(BM_AfterSyncSteps)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
