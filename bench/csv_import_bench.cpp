// The CSV import of a 100,000-row bank export (about 6 MB: date, quoted
// description with a comma, amount, category, running balance) into an encrypted
// database file at the current schema, with the connection settings of the
// database open: the whole service call (read, one transaction of inserts,
// commit), and the read alone. After each timed import its account and rows are
// deleted, untimed, so every iteration starts from the same tables.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "db/local_user.hpp"
#include "crypto/random.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "../tests/services/transactions/ledger_db.hpp"

namespace {

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace csv = tobrink::services::csv_import;

constexpr int kRows = 100'000;

std::string bank_export() {
  static const std::array<const char*, 5> categories = {"Groceries", "Dining", "Utilities", "Travel", "Income"};
  std::string text = "Date,Description,Amount,Category,Balance\n";
  text.reserve(static_cast<std::size_t>(kRows) * 64);
  for (int i = 0; i < kRows; ++i) {
    const int day = i % 1460;
    fmt::format_to(std::back_inserter(text), "{:02}/{:02}/{},\"MERCHANT {}, STORE #{}\",{}{}.{:02},{},\"{},{:03}.{:02}\"\n",
                   1 + (day / 28) % 12, 1 + day % 28, 2022 + day / 365, i % 500, i % 97, i % 7 == 0 ? "-" : "",
                   5 + (i * 37) % 2000, i % 100, categories[i % 5], 1 + i % 9, i % 1000, i % 100);
  }
  return text;
}

struct Fixture {
  std::filesystem::path dir;
  db::Connection conn;
  int64_t user = 0;
  std::string text = bank_export();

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

void BM_ImportCsv100k(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto r = csv::import_csv_transactions(f.conn, f.user, f.text, "Bench");
    if (!r || r->imported != kRows) {
      state.SkipWithError("import failed");
      break;
    }
    state.PauseTiming();
    ledger::check(f.conn.execute("DELETE FROM accounts WHERE id = ?1", {r->account_id}), "cleanup");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_ImportCsv100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseCsv100k(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto parsed = csv::parse_csv_import(f.text);
    benchmark::DoNotOptimize(parsed.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ParseCsv100k)->Unit(benchmark::kMillisecond);

}  // namespace
