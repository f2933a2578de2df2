// TEMPORARY measurement, not committed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include "crypto/random.hpp"
#include "db/local_user.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/plaid/transactions_sync.hpp"
#include "services/categorization/bank_category_rerun.hpp"
#include "services/categorization/card_payments.hpp"
#include "../tests/services/transactions/ledger_db.hpp"
namespace {
using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
// Every field is worked out from the row number alone, so a given row count yields the same text
// in each run. Row 400, for instance, has day 400 and gives 03/09/2023, amount 805.00 and
// Groceries.
std::string gen(int rows) {
  static const std::array<const char*, 5> categories = {"Groceries", "Dining", "Utilities", "Travel", "Income"};
  std::string text = "Date,Description,Amount,Category,Balance\n";
  for (int i = 0; i < rows; ++i) {
    // Days run through 1460 values, four years of 365. Months are cut to 28 days, so no date is
    // invalid, even in February.
    const int day = i % 1460;
    // The description and the balance hold commas inside quotes, so the importer has to parse
    // quoted fields. Rows divisible by seven get a negative amount.
    fmt::format_to(std::back_inserter(text), "{:02}/{:02}/{},\"MERCHANT {}, STORE #{}\",{}{}.{:02},{},\"{},{:03}.{:02}\"\n",
                   1 + (day / 28) % 12, 1 + day % 28, 2022 + day / 365, i % 500, i % 97, i % 7 == 0 ? "-" : "",
                   5 + (i * 37) % 2000, i % 100, categories[i % 5], 1 + i % 9, i % 1000, i % 100);
  }
  return text;
}
void BM_TmpWhole(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // The process id keeps parallel runs apart; remove_all clears what an earlier process with the
    // same id left behind.
    auto dir = std::filesystem::temp_directory_path() / fmt::format("tmp-whole-{}", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::array<std::uint8_t, 32> key{};
    crypto::fill_random(key);
    auto conn = db::Connection::open(dir / "b.db");
    ledger::check(db::set_cipher_compatibility(*conn), "c");
    ledger::check(db::apply_key(*conn, key), "k");
    // Runs after the key is applied, because switching to WAL touches the database file.
    ledger::check(conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"), "p");
    (void)db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion);
    int64_t user = *db::get_or_create_user(*conn);
    std::string text = gen(rows);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto r = services::csv_import::import_csv_transactions(*conn, user, text, "Bench");
    auto t1 = std::chrono::steady_clock::now();
    // Both passes share one transaction. Its commit counts in passes_ms but not in rerun_ms, which
    // ends at t15.
    auto tx = conn->transaction();
    (void)services::categorization::rerun_plaid_categorization(*conn, user);
    auto t15 = std::chrono::steady_clock::now();
    (void)services::categorization::backfill_credit_card_payment_flags(*conn, user);
    (void)tx->commit();
    auto t2 = std::chrono::steady_clock::now();
    state.counters["rerun_ms"] = std::chrono::duration<double, std::milli>(t15 - t1).count();
    state.PauseTiming();
    if (!r || r->imported != (uint32_t)rows) state.SkipWithError("failed");
    state.counters["import_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["passes_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    struct rusage ru; getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB. It is the peak of the whole process, so the second size can
    // carry over memory from the first, and setup counts too.
    state.counters["maxrss_MiB"] = ru.ru_maxrss / 1024.0;
    // Replacing the connection lets go of the file database before its directory is deleted.
    conn = db::Connection::open_in_memory();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TmpWhole)->Arg(100000)->Arg(400000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
