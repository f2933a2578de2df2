// The CSV import as the user waits for it: the whole accounts_import_csv command
// through the dispatcher (payload read, import, every categorisation pass, commit)
// into the program's own database at the current schema, 100,000 rows of a bank
// export, and 400,000 to show it stays linear. After each timed import the imported
// account and its rows are deleted, untimed, so every iteration starts from the
// same tables. Beside it, its peer: the same rows, already read, inserted in C on
// SQLCipher (bench/peers/) into a database of the same schema, key settings, pragmas
// and page cache, the two in turn in every iteration (goal: at most 1.3x the peer).
// It also gives the most the process's resident memory grew during one command
// (goal at 400,000 rows, a 30 MB file: at most 200 MiB), with the program's heap
// settings.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/text.hpp"
#include "crypto/random.hpp"
#include "db/bulk_write.hpp"
#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "platform/heap.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "services/money/dollars.hpp"
#include "bank_export.hpp"
#include "median.hpp"
#include "peers/import_insert_peer.h"
#include "program_fixture.hpp"

namespace {

using namespace tobrink;
namespace csv = tobrink::services::csv_import;

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_mib(const char* field) {
  double kib = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
    std::fclose(f);
  }
  return kib / 1024;
}

// The resident peak starts again from the resident size now.
void reset_resident_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

struct Fixture : bench::ProgramFixture {
  std::map<int, std::string> payloads;

  // The program's heap settings decide how much of a freed import stays resident.
  Fixture() {
    platform::tune_heap();
    bench::must(h.call("db_open").ok, "open");
  }

  const std::string& payload(int rows) {
    auto it = payloads.find(rows);
    if (it != payloads.end()) return it->second;
    json::Value args = json::Value::object();
    args.set("csvText", bench::bank_export(rows));
    args.set("label", "Bench");
    return payloads.emplace(rows, json::dump(args)).first->second;
  }

  void delete_imported() {
    auto guard = db::lock_open_db(*db);
    bench::must(guard.has_value(), "lock");
    bench::must((***guard).execute("DELETE FROM accounts").has_value(), "cleanup");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ImportCsvCommand(benchmark::State& state) {
  Fixture& f = fixture();
  const int rows = static_cast<int>(state.range(0));
  const std::string& payload = f.payload(rows);
  for (auto _ : state) {
    auto reply = f.h.call("accounts_import_csv", payload);
    state.PauseTiming();
    f.delete_imported();
    state.ResumeTiming();
    if (!reply.ok) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportCsvCommand)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer's database: the current schema under a random key, with one imported
// account its rows go into.
struct PeerFixture {
  testing::TempDir dir;
  std::array<std::uint8_t, 32> key{};
  std::string account_id, item_id;
  int64_t user = 0;
  sqlite3* peer = nullptr;
  std::map<int, std::vector<csv::CsvImportRow>> parsed;
  std::map<int, std::vector<import_peer_row>> rows;
  int64_t next_id = 0;

  PeerFixture() {
    crypto::fill_random(key);
    const auto path = dir.path() / "peer.db";
    {
      auto conn = db::Connection::open(path);
      bench::must(conn.has_value(), "peer db");
      bench::must(db::set_cipher_compatibility(*conn).has_value() && db::apply_key(*conn, key).has_value(), "peer key");
      bench::must(conn->execute_batch("PRAGMA journal_mode = WAL;").has_value(), "peer wal");
      bench::must(db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion).has_value(),
                  "peer schema");
      auto id = db::get_or_create_user(*conn);
      bench::must(id.has_value(), "peer user");
      user = *id;
      auto made = csv::import_csv_transactions(*conn, user, bench::bank_export(1), "Peer");
      bench::must(made.has_value(), "peer account");
      account_id = made->account_id;
      item_id = "manual:csv:" + std::to_string(user);
    }
    peer = import_peer_open(path.c_str(), key.data(), static_cast<long>(db::BulkWriteCache::kMinBytes >> 10));
    bench::must(peer != nullptr, "peer open");
    bench::must(import_peer_delete(peer, account_id.c_str()) == 0, "peer empty");
  }
  ~PeerFixture() { import_peer_close(peer); }

  const std::vector<import_peer_row>& rows_of(int count) {
    auto it = rows.find(count);
    if (it != rows.end()) return it->second;
    auto& lines = parsed[count] = csv::parse_csv_import(bench::bank_export(count)).rows;
    std::vector<import_peer_row> out;
    out.reserve(lines.size());
    for (const auto& l : lines)
      out.push_back({l.date.c_str(), l.description.c_str(), l.category ? l.category->c_str() : nullptr,
                     services::money::dollars_to_cents(l.amount)});
    return rows.emplace(count, std::move(out)).first->second;
  }

  // Milliseconds of one insert of the rows; the rows are deleted again, untimed.
  double insert(int count) {
    const auto& r = rows_of(count);
    const auto t0 = std::chrono::steady_clock::now();
    const long n = import_peer_insert(peer, user, item_id.c_str(), account_id.c_str(), r.data(), r.size(), next_id,
                                      "2026-01-01T00:00:00.000Z");
    const auto t1 = std::chrono::steady_clock::now();
    next_id += static_cast<int64_t>(r.size());
    bench::must(n == static_cast<long>(r.size()), "peer insert");
    bench::must(import_peer_delete(peer, account_id.c_str()) == 0, "peer cleanup");
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
  }
};

// The peer's insert then the command, kept as one pair in every iteration: on a
// shared machine whose speed drifts, the ratio of each pair holds where blocks of runs
// apart do not.
void BM_ImportCsvCommandBesidePeer(benchmark::State& state) {
  Fixture& f = fixture();
  static PeerFixture peer;
  const int rows = static_cast<int>(state.range(0));
  const std::string& payload = f.payload(rows);
  bench::Pairs pairs;
  double grew = 0, peak = 0;
  for (auto _ : state) {
    const double p = peer.insert(rows);
    reset_resident_peak();
    const double before = status_mib("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    auto reply = f.h.call("accounts_import_csv", payload);
    const auto t1 = std::chrono::steady_clock::now();
    const double high = status_mib("VmHWM");
    grew = std::max(grew, high - before);
    peak = std::max(peak, high);
    f.delete_imported();
    if (!reply.ok) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    pairs.add(p, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  pairs.report(state, "peer_ms", "command_ms");
  // The payload text the call was given is held by the fixture, as a request's body
  // is by the server: the growth is the command's own.
  state.counters["resident_mib_grew"] = grew;
  state.counters["resident_mib_peak"] = peak;
}
BENCHMARK(BM_ImportCsvCommandBesidePeer)->Arg(100'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportCsvCommandBesidePeer)->Arg(400'000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
