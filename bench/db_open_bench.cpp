// db_open through the dispatcher on a data folder whose database holds 100,000
// imported transactions: once with a fresh regular snapshot (no start-up snapshot
// due) and once with none (the daily snapshot is due). The open answers before the
// snapshot is written, so both should take the same order of time; the snapshot
// itself is waited for outside the timing. Each run ends with db_close.
// Then the first command after such an open (db_status): with no snapshot due, while
// the due snapshot is being written, and, for comparison, while a snapshot holds
// dbHandle for its whole copy. Last, what the user waits for, from the open to the
// first db_status answered, with a snapshot due and with none, as alternating pairs
// (goal: the pair ratio within 1.2x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>
#include <thread>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "commands/db_session.hpp"
#include "core/json/text.hpp"
#include "db/backup.hpp"
#include "db/db_handle.hpp"
#include "median.hpp"
#include "program_fixture.hpp"

namespace {

using namespace tobrink;

constexpr int kRows = 100'000;

struct Fixture : bench::ProgramFixture {

  Fixture() {
    bench::must(h.call("db_open").ok, "first open");
    std::string csv = "Date,Description,Amount\n";
    for (int i = 0; i < kRows; ++i)
      csv += fmt::format("{:02}/{:02}/2025,\"MERCHANT {}, STORE #{}\",{}.{:02}\n", 1 + i % 12, 1 + i % 28, i % 500,
                         i % 97, 5 + (i * 37) % 2000, i % 100);
    json::Value args = json::Value::object();
    args.set("csvText", csv);
    args.set("label", "Bench");
    bench::must(h.call("accounts_import_csv", json::dump(args)).ok, "import");
    bench::must(h.call("db_close").ok, "close");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// No backups, then with `due` false one taken now: the next open has a snapshot to
// take exactly when `due`.
void make_snapshot_due(Fixture& f, bool due) {
  std::error_code ec;
  std::filesystem::remove_all(db::backup_dir(), ec);
  if (due) return;
  bench::must(f.h.call("db_open").ok, "open");
  bench::must(f.h.call("backup_run_now").ok, "snapshot");
  bench::must(f.h.call("db_close").ok, "close");
}

void run_opens(benchmark::State& state, bool snapshot_due) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    make_snapshot_due(f, snapshot_due);
    state.ResumeTiming();
    if (!f.h.call("db_open").ok) state.SkipWithError("db_open failed");
    state.PauseTiming();
    commands::wait_for_startup_snapshots();
    f.h.call("db_close");
    state.ResumeTiming();
  }
}

void BM_DbOpenNoSnapshotDue100k(benchmark::State& state) { run_opens(state, false); }
BENCHMARK(BM_DbOpenNoSnapshotDue100k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DbOpenSnapshotDue100k(benchmark::State& state) { run_opens(state, true); }
BENCHMARK(BM_DbOpenSnapshotDue100k)->Unit(benchmark::kMillisecond)->Iterations(10);

enum class During { nothing, snapshot, snapshot_under_lock };

void run_first_command(benchmark::State& state, During during) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    make_snapshot_due(f, during == During::snapshot);
    std::promise<void> started;
    auto copying = started.get_future();
    std::thread holder;
    if (during == During::snapshot) {
      shell::Environment signalling;
      signalling.startup_snapshot_pause = [&started] { started.set_value(); };
      f.h.use(std::move(signalling));
    }
    bench::must(f.h.call("db_open").ok, "open");
    if (during == During::snapshot_under_lock) {
      holder = std::thread([&] {
        auto guard = db::lock_db_handle(*f.db);
        auto key = f.keys->key.lock().value()->value().clone();
        started.set_value();
        (void)db::run_backup(***guard, std::span<const unsigned char>(key.view()));
      });
    }
    if (during != During::nothing) copying.wait();
    state.ResumeTiming();
    if (!f.h.call("db_status").ok) state.SkipWithError("db_status failed");
    state.PauseTiming();
    if (holder.joinable()) holder.join();
    commands::wait_for_startup_snapshots();
    f.h.use(shell::Environment{});
    f.h.call("db_close");
    state.ResumeTiming();
  }
}

void BM_FirstCommandNoSnapshotDue100k(benchmark::State& state) { run_first_command(state, During::nothing); }
BENCHMARK(BM_FirstCommandNoSnapshotDue100k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstCommandWhileSnapshotWritten100k(benchmark::State& state) { run_first_command(state, During::snapshot); }
BENCHMARK(BM_FirstCommandWhileSnapshotWritten100k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstCommandWhileSnapshotHoldsLock100k(benchmark::State& state) {
  run_first_command(state, During::snapshot_under_lock);
}
BENCHMARK(BM_FirstCommandWhileSnapshotHoldsLock100k)->Unit(benchmark::kMillisecond)->Iterations(10);

// Milliseconds from db_open to the answer of the first db_status after it; the
// snapshot the open started is waited for and the database closed, untimed.
double open_to_first_status(Fixture& f, bool snapshot_due) {
  make_snapshot_due(f, snapshot_due);
  const auto t0 = std::chrono::steady_clock::now();
  bench::must(f.h.call("db_open").ok, "open");
  bench::must(f.h.call("db_status").ok, "db_status");
  const auto t1 = std::chrono::steady_clock::now();
  commands::wait_for_startup_snapshots();
  bench::must(f.h.call("db_close").ok, "close");
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_OpenToFirstStatusSnapshotDueBesideNone100k(benchmark::State& state) {
  Fixture& f = fixture();
  tobrink::bench::Pairs pairs;
  for (auto _ : state) {
    const double n = open_to_first_status(f, false);
    pairs.add(n, open_to_first_status(f, true));
  }
  pairs.report(state, "none_due_ms", "due_ms");
}
BENCHMARK(BM_OpenToFirstStatusSnapshotDueBesideNone100k)->Unit(benchmark::kMillisecond)->Iterations(21)->UseRealTime();

}  // namespace
