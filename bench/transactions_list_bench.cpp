// transactions_list over a page of 25,000 rows, from an encrypted database that
// holds 100,000 transactions of the local user (three accounts over about four
// years, one row in five with an overlay). Views of the same page: the peer, the
// same query in C on its own SQLCipher connection (same file, key and cache
// settings; with and without SQLite's per-call mutex), the same SQL stepped on the
// program's connection (every column read, nothing kept), the service query with
// its row mapping, collected or handed on row by row, the page's text through the
// records and values (how other readers see the rows) and straight from the
// columns (as transactions_list writes it), the whole command through the
// dispatcher (task, lock, query, reply text; goal: at most 1.3x the peer), the
// command and the peer in turn (the goal's ratio pair by pair), and 50
// calls through the browser host, as a page makes them, printing the resident size
// after each (goal: under 400 MB throughout). The program's heap settings are made
// first, as the program makes them at its start.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "db/db_handle.hpp"
#include "core/json/text.hpp"
#include "crypto/random.hpp"
#include "db/settings.hpp"
#include "platform/framework/app.hpp"
#include "platform/framework/browser_host.hpp"
#include "platform/heap.hpp"
#include "services/transactions/display.hpp"
#include "peers/list_query_peer.h"
#include "median.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "../tests/services/transactions/ledger_db.hpp"
#include "../tests/support/browser_client.hpp"

namespace {

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

constexpr int kRows = 100'000;
constexpr const char* kListPayload = R"({"filter":{"limit":25000}})";

struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
  std::unique_ptr<platform::framework::App> app;
  shell::ipc::CommandTable table = app::build_command_table();
  std::array<std::uint8_t, 32> key{};

  Fixture() {
    platform::tune_heap();
    dir = std::filesystem::temp_directory_path() / fmt::format("tobrink-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    crypto::fill_random(key);
    auto conn = db::Connection::open(dir / "bench.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    ledger::check(db::set_cipher_compatibility(*conn), "cipher settings");
    ledger::check(db::apply_key(*conn, key), "key");
    ledger::create_ledger_schema(*conn);
    seed(*conn);
    {
      auto guard = db::lock_db_handle(*handle);
      **guard = std::move(*conn);
    }
    platform::framework::WindowConfig main_window;
    main_window.label = "main";
    app = std::make_unique<platform::framework::App>(std::vector{main_window});
    app->manage(handle);
    app->set_invoke_handler(
        [this](platform::framework::InvokeCall call) { return shell::ipc::dispatch_command(table, std::move(call)); });
  }

  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static void seed(db::Connection& conn) {
    const int64_t user = ledger::add_user(conn, "local@example.invalid");
    const int64_t item = ledger::add_item(conn, user, "item-1");
    for (const char* id : {"acct-checking", "acct-card", "acct-savings"})
      ledger::add_account(conn, {.id = id, .user = user, .item = item});
    auto tx = conn.transaction();
    if (!tx) throw std::runtime_error(tx.error().message);
    auto raw = conn.prepare(
        "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, amount_cents, date, "
        "merchant_name, raw_description, first_seen_at, last_synced_at) VALUES (?1, ?2, 'item-1', ?3, ?4, ?5, ?6, ?7, "
        "?8, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    auto overlay = conn.prepare(
        "INSERT INTO transaction_overlays (transaction_id, user_category, tax_category, categorized_by, updated_at) "
        "VALUES (?1, 'Groceries', ?2, 'user', '2026-01-02T00:00:00.000Z')");
    if (!raw || !overlay) throw std::runtime_error("prepare");
    const std::array<const char*, 3> accounts = {"acct-checking", "acct-card", "acct-savings"};
    const std::array<const char*, 4> categories = {"FOOD_AND_DRINK", "TRANSPORTATION", "GENERAL_MERCHANDISE", "INCOME"};
    for (int i = 0; i < kRows; ++i) {
      const std::string id = fmt::format("txn-{:06}", i);
      const int day = i % 1460;  // about four years, newest first
      const std::string date = fmt::format("{:04}-{:02}-{:02}", 2026 - day / 365, 12 - (day / 30) % 12, 28 - day % 28);
      const int64_t amount = (i % 7 == 0 ? -1 : 1) * (500 + (i * 37) % 20'000);
      ledger::check(raw->execute({id, user, accounts[i % 3], categories[i % 4], amount, date,
                                  fmt::format("Merchant {}", i % 500), fmt::format("POS PURCHASE {}", i)}),
                    "raw row");
      if (i % 5 == 0)
        ledger::check(overlay->execute({id, i % 10 == 0 ? db::Param("medical") : db::Param(nullptr)}), "overlay");
    }
    ledger::check(tx->commit(), "commit");
  }
};

// Takes the answer as a host does: a text reply stays text (the test responder
// would read it back into values, which would be timed as well).
class MovingResponder : public platform::framework::Responder {
 public:
  // The answer's row count, or -1 for a rejection.
  std::ptrdiff_t wait() {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return done_; });
    return ok_ ? rows_ : -1;
  }

 protected:
  void deliver(bool ok, json::Value value) override {
    finish(ok, static_cast<std::ptrdiff_t>(value.size()));
  }
  void deliver_json_text(std::string text) override {
    // Each row object of the page starts with its "id".
    std::ptrdiff_t rows = 0;
    for (std::size_t at = text.find(R"({"id":)"); at != std::string::npos; at = text.find(R"({"id":)", at + 1)) ++rows;
    finish(true, rows);
  }

 private:
  void finish(bool ok, std::ptrdiff_t rows) {
    std::lock_guard<std::mutex> l(mutex_);
    ok_ = ok;
    rows_ = rows;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool ok_ = false;
  std::ptrdiff_t rows_ = 0;
};

long resident_mb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The statement transactions_list runs for this filter, on the bare library.
constexpr const char* kBareSql =
    "SELECT * FROM transaction_display WHERE user_id = ? AND removed = 0 AND (excluded IS NULL OR excluded = 0) AND "
    "(is_transfer IS NULL OR is_transfer = 0) AND account_id NOT IN (SELECT id FROM accounts WHERE user_id = ? AND "
    "included_in_aggregations = 0) ORDER BY date DESC, id ASC LIMIT ? OFFSET ?";

// The peer: its own connection, opened as the C program opens it.
void BM_PeerListQueryInC25k(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* peer = list_peer_open((f.dir / "bench.db").c_str(), f.key.data(), static_cast<int>(state.range(0)));
  if (!peer) {
    state.SkipWithError("peer open");
    return;
  }
  for (auto _ : state) {
    std::size_t bytes = 0;
    if (list_peer_query(peer, 1, 25'000, &bytes) != 25'000) state.SkipWithError("peer query");
    benchmark::DoNotOptimize(bytes);
  }
  list_peer_close(peer);
}
BENCHMARK(BM_PeerListQueryInC25k)
    ->ArgName("full_mutex")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BareSqlcipherQuery25k(benchmark::State& state) {
  Fixture& f = fixture();
  auto guard = db::lock_db_handle(*f.handle);
  sqlite3* raw = (**guard)->raw();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(raw, kBareSql, -1, &st, nullptr) != SQLITE_OK) {
    state.SkipWithError("prepare");
    return;
  }
  for (auto _ : state) {
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, 1);
    sqlite3_bind_int64(st, 2, 1);
    sqlite3_bind_int64(st, 3, 25'000);
    sqlite3_bind_int64(st, 4, 0);
    int rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_INTEGER) bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c) & 1);
        else if (sqlite3_column_text(st, c)) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
    }
    if (rows != 25'000) state.SkipWithError("bare query");
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(st);
}
BENCHMARK(BM_BareSqlcipherQuery25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QueryTransactionDisplay25k(benchmark::State& state) {
  Fixture& f = fixture();
  services::transactions::ListTransactionsFilter filter;
  filter.limit = 25'000;
  auto guard = db::lock_db_handle(*f.handle);
  db::Connection& conn = **(*guard);
  for (auto _ : state) {
    auto rows = services::transactions::query_transaction_display(conn, 1, filter);
    if (!rows || rows->size() != 25'000) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_QueryTransactionDisplay25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The rows as transactions_list reads them: each mapped, handed on and dropped.
void BM_ListQueryRows25k(benchmark::State& state) {
  Fixture& f = fixture();
  services::transactions::ListTransactionsFilter filter;
  filter.limit = 25'000;
  auto guard = db::lock_db_handle(*f.handle);
  db::Connection& conn = **(*guard);
  for (auto _ : state) {
    std::size_t rows = 0;
    auto run = services::transactions::for_each_transaction_display(
        conn, 1, filter, [&](services::transactions::TransactionDisplay&& t) { rows += t.id.size() > 0; });
    if (!run || rows != 25'000) state.SkipWithError("query failed");
  }
}
BENCHMARK(BM_ListQueryRows25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The page's text through records and values, one row at a time.
void BM_ListPageTextThroughRecords25k(benchmark::State& state) {
  Fixture& f = fixture();
  services::transactions::ListTransactionsFilter filter;
  filter.limit = 25'000;
  auto guard = db::lock_db_handle(*f.handle);
  db::Connection& conn = **(*guard);
  for (auto _ : state) {
    std::string text = "[";
    bool first = true;
    auto run = services::transactions::for_each_transaction_display(
        conn, 1, filter, [&](services::transactions::TransactionDisplay&& t) {
          if (!std::exchange(first, false)) text += ',';
          json::append_dump(text, services::transactions::into_json(std::move(t)));
        });
    text += ']';
    if (!run) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ListPageTextThroughRecords25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The page's text as transactions_list writes it, straight from the columns.
void BM_ListPageText25k(benchmark::State& state) {
  Fixture& f = fixture();
  services::transactions::ListTransactionsFilter filter;
  filter.limit = 25'000;
  auto guard = db::lock_db_handle(*f.handle);
  db::Connection& conn = **(*guard);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    if (!services::transactions::append_transaction_display_json(conn, 1, filter, text)) state.SkipWithError("query failed");
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ListPageText25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TransactionsListCommand25k(benchmark::State& state) {
  Fixture& f = fixture();
  auto payload = json::parse(kListPayload);
  for (auto _ : state) {
    auto responder = std::make_shared<MovingResponder>();
    f.app->invoke({"transactions_list", *payload, "main", f.app.get(), responder});
    if (responder->wait() != 25'000) state.SkipWithError("transactions_list failed");
  }
}
BENCHMARK(BM_TransactionsListCommand25k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The goal's two sides in turn, peer then command, in every iteration: on a shared
// machine whose speed drifts, the ratio of each pair holds where separate runs do not.
// The counters give the medians of each side and of the pair ratios.
void BM_TransactionsListCommandBesidePeer25k(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* peer = list_peer_open((f.dir / "bench.db").c_str(), f.key.data(), 0);
  if (!peer) {
    state.SkipWithError("peer open");
    return;
  }
  auto payload = json::parse(kListPayload);
  std::vector<double> peer_ms, command_ms, ratios;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    const auto t0 = now();
    std::size_t bytes = 0;
    if (list_peer_query(peer, 1, 25'000, &bytes) != 25'000) state.SkipWithError("peer query");
    const auto t1 = now();
    auto responder = std::make_shared<MovingResponder>();
    f.app->invoke({"transactions_list", *payload, "main", f.app.get(), responder});
    if (responder->wait() != 25'000) state.SkipWithError("transactions_list failed");
    const auto t2 = now();
    peer_ms.push_back(ms(t1 - t0));
    command_ms.push_back(ms(t2 - t1));
    ratios.push_back(command_ms.back() / peer_ms.back());
  }
  list_peer_close(peer);
  using tobrink::bench::median;
  state.counters["peer_ms"] = median(peer_ms);
  state.counters["command_ms"] = median(command_ms);
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_TransactionsListCommandBesidePeer25k)->Iterations(21)->Unit(benchmark::kMillisecond);

// Through the browser host's server threads, 50 calls in a row; the resident size
// after each goes to stderr, the largest into the counters.
void BM_TransactionsListResident50(benchmark::State& state) {
  Fixture& f = fixture();
  auto host = platform::framework::BrowserHost::start(*f.app, {.port = 0, .out = nullptr});
  if (!host) {
    state.SkipWithError("browser host");
    return;
  }
  testing::BrowserClient client((*host)->port(), *(*host)->token("main"));
  long peak = 0, last = 0;
  int call = 0;
  for (auto _ : state) {
    {
      auto r = client.http().Post("/ipc/transactions_list", {{"Authorization", "Bearer " + *(*host)->token("main")}},
                                  kListPayload, "application/json");
      if (!r || r->status != 200 || !r->body.starts_with(R"({"ok":[)")) state.SkipWithError("transactions_list failed");
    }
    state.PauseTiming();
    last = resident_mb();
    peak = std::max(peak, last);
    std::fprintf(stderr, "transactions_list call %d: resident %ld MB\n", ++call, last);
    state.ResumeTiming();
  }
  state.counters["resident_mb_peak"] = static_cast<double>(peak);
  state.counters["resident_mb_last"] = static_cast<double>(last);
}
BENCHMARK(BM_TransactionsListResident50)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
