// The CSV import of a bank export (100,000 rows is about 6 MB: date, quoted
// description with a comma, amount, category, running balance) into an encrypted
// database file at the current schema, with the connection settings of the
// database open: the whole service call (read, one transaction of inserts,
// commit) from 10,000 to 400,000 rows, whose cost should be linear in the rows
// (goal: 100,000 rows in 1.5 s median), and the read alone. After each timed
// import its account and rows are deleted, untimed, so every iteration starts
// from the same tables.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "db/bulk_write.hpp"
#include "db/local_user.hpp"
#include "crypto/random.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "../tests/services/transactions/ledger_db.hpp"
#include "bank_export.hpp"

namespace {

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace csv = tobrink::services::csv_import;

constexpr int kRows = 100'000;

struct Fixture {
  std::filesystem::path dir;
  db::Connection conn;
  int64_t user = 0;
  std::string text = bench::bank_export(kRows);
  std::map<int, std::string> texts;

  const std::string& text_of(int rows) {
    auto it = texts.find(rows);
    if (it == texts.end()) it = texts.emplace(rows, bench::bank_export(rows)).first;
    return it->second;
  }

  Fixture() : dir(std::filesystem::temp_directory_path() / fmt::format("tobrink-csv-bench-{}", ::getpid())), conn(open(dir)) {
    auto id = db::get_or_create_user(conn);
    if (!id) throw std::runtime_error(id.error().message);
    user = *id;
  }

  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static db::Connection open(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::array<std::uint8_t, 32> key{};
    crypto::fill_random(key);
    auto conn = db::Connection::open(dir / "bench.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    ledger::check(db::set_cipher_compatibility(*conn), "cipher settings");
    ledger::check(db::apply_key(*conn, key), "key");
    ledger::check(conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
                                             "PRAGMA temp_store = MEMORY;"), "pragmas");
    auto migrated = db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion);
    if (!migrated) throw std::runtime_error(migrated.error().message());
    return std::move(*conn);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ImportCsv(benchmark::State& state) {
  Fixture& f = fixture();
  const int rows = static_cast<int>(state.range(0));
  const std::string& text = f.text_of(rows);
  for (auto _ : state) {
    auto r = csv::import_csv_transactions(f.conn, f.user, text, "Bench");
    if (!r || r->imported != static_cast<uint32_t>(rows)) {
      state.SkipWithError("import failed");
      break;
    }
    state.PauseTiming();
    {
      db::BulkWriteCache cache(f.conn, db::BulkWriteCache::bytes_for_rows(static_cast<std::size_t>(rows)));
      ledger::check(f.conn.execute("DELETE FROM accounts WHERE id = ?1", {r->account_id}), "cleanup");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(rows);
}
BENCHMARK(BM_ImportCsv)
    ->Arg(10'000)->Arg(50'000)->Arg(100'000)->Arg(200'000)->Arg(400'000)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100,000-row import alone, for its median.
void BM_ImportCsv100k(benchmark::State& state) { BM_ImportCsv(state); }
BENCHMARK(BM_ImportCsv100k)->Arg(kRows)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseCsv100k(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto parsed = csv::parse_csv_import(f.text);
    benchmark::DoNotOptimize(parsed.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ParseCsv100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan an import makes before its first write, of the 100,000-row file.
void BM_ScanCsv100k(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto scan = csv::scan_csv_import(f.text);
    benchmark::DoNotOptimize(scan.row_count);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScanCsv100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
