// Reads while imports run, as twenty pages on the browser host make them: two clients
// import a 20,000-row bank export over and over, two save a setting, and sixteen list
// accounts and transactions. One iteration is the whole run; the counters are the
// reads' and the writes' latencies (p50, p99, max) in milliseconds. Goal: a read does
// not wait for an import (its p99 is far below one import's time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "commands/db_session.hpp"
#include "core/json/json.hpp"
#include "shell/state.hpp"
#include "bank_export.hpp"
#include "../tests/support/browser_client.hpp"
#include "../tests/support/temp_dir.hpp"

namespace {

using namespace tobrink;
using Clock = std::chrono::steady_clock;

constexpr int kImportRows = 20'000;
constexpr int kImporters = 2;
constexpr int kUpdaters = 2;
constexpr int kReaders = 16;
constexpr int kReadsEach = 30;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Picks the value at index q * size of the sorted copy, held to the last one. For the 480 reads of
// a run, p50 is index 240, p99 index 475, and q = 1.0 gives 480, held to 479, the maximum.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The mutex covers both vectors, so add() must be given one of this object's own. Once the threads
// are joined, the vectors are read without it.
struct Latencies {
  std::mutex mutex;
  std::vector<double> reads, writes;
  std::atomic<int> failures{0};
  void add(std::vector<double>& into, double ms) {
    std::lock_guard l(mutex);
    into.push_back(ms);
  }
};

// n only sets the label, so imports by different clients can be told apart while their rows are
// the same.
std::string import_payload(int n) {
  json::Value args = json::Value::object();
  args.set("csvText", bench::bank_export(kImportRows));
  args.set("label", "Bench " + std::to_string(n));
  // Every import writes its rows: none are skipped as already imported.
  args.set("duplicates", "import");
  return json::dump(args);
}

void BM_ReadsBesideImports(benchmark::State& state) {
  testing::DataDirScope dir;
  testing::BrowserHarness h;
  // The harness reports a failed start by an empty host, with the reason in start_error.
  if (!h.host) throw std::runtime_error(h.start_error);
  auto boot = std::make_shared<shell::BootContext>();
  for (std::size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(i + 1);
  h.app.manage(std::make_shared<db::DbHandle>());
  h.app.manage(std::make_shared<shell::KeyHandle>());
  h.app.manage(boot);
  h.app.manage(std::make_shared<shell::UnlockSession>());
  auto setup = h.client("main");
  if (!setup.call("db_open").ok) throw std::runtime_error("open failed");
  // Work that start-up left running would otherwise compete with the timed calls.
  commands::wait_for_startup_snapshots();
  const std::string first = import_payload(0);
  // The seed import gives the readers rows to list before the first timed import has finished.
  if (auto r = setup.call("accounts_import_csv", first); !r.ok) throw std::runtime_error("seed import: " + r.body);

  for (auto _ : state) {
    Latencies lat;
    // The readers set the length of the run: the writers go on until this count reaches zero, so
    // how many writes are made depends on the machine's speed.
    std::atomic<int> readers_left{kReaders};
    std::vector<std::thread> clients;
    for (int i = 0; i < kImporters; ++i)
      clients.emplace_back([&, i] {
        auto c = h.client("main");
        // Built before the loop, so the latencies hold the call alone and not the making of the
        // export.
        const std::string payload = import_payload(i + 1);
        while (readers_left.load() > 0) {
          auto t = Clock::now();
          // A failed call is counted and its time still kept; the run's figures are dropped after
          // the join.
          if (!c.call("accounts_import_csv", payload).ok) ++lat.failures;
          lat.add(lat.writes, ms_since(t));
        }
      });
    for (int i = 0; i < kUpdaters; ++i)
      clients.emplace_back([&, i] {
        auto c = h.client("main");
        for (int n = 0; readers_left.load() > 0; ++n) {
          auto t = Clock::now();
          const std::string name = "Reader " + std::to_string(i) + "-" + std::to_string(n);
          // The name holds only letters, digits, a space and a hyphen, so it can go into the JSON
          // unescaped. It changes with every call, as in Reader 0-0, then Reader 0-1.
          if (!c.call("settings_set_display_name", R"({"args":{"value":")" + name + R"("}})").ok) ++lat.failures;
          lat.add(lat.writes, ms_since(t));
        }
      });
    for (int i = 0; i < kReaders; ++i)
      clients.emplace_back([&, i] {
        auto c = h.client("main");
        for (int n = 0; n < kReadsEach; ++n) {
          auto t = Clock::now();
          // Even readers start with the accounts and odd ones with the transactions, then each
          // alternates: 15 calls of each kind per reader, with both kinds under way at once.
          const bool ok = (n + i) % 2 == 0 ? c.call("accounts_list").ok
                                           : c.call("transactions_list", R"({"filter":{"limit":100}})").ok;
          if (!ok) ++lat.failures;
          lat.add(lat.reads, ms_since(t));
        }
        // Each reader counts down once, after its last read. A write already begun at that moment
        // still runs to its end and is recorded.
        --readers_left;
      });
    for (auto& t : clients) t.join();
    if (lat.failures.load() > 0) {
      state.SkipWithError("a call failed");
      break;
    }
    state.counters["read_p50_ms"] = quantile(lat.reads, 0.50);
    state.counters["read_p99_ms"] = quantile(lat.reads, 0.99);
    state.counters["read_max_ms"] = quantile(lat.reads, 1.0);
    // The write figures mix whole imports with small setting saves, so the median can fall among
    // either kind.
    state.counters["write_p50_ms"] = quantile(lat.writes, 0.50);
    state.counters["write_p99_ms"] = quantile(lat.writes, 0.99);
    state.counters["writes"] = static_cast<double>(lat.writes.size());
  }
}
BENCHMARK(BM_ReadsBesideImports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
