// The dashboard briefing assembly, which holds the database lock for its whole run,
// over a user with 100,000 transactions, 2,000 net-worth snapshots, 200 bills, 50
// holdings and 20 savings goals (goal: median under 150 ms).
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/clock.hpp"
#include "core/dates/calendar.hpp"
#include "services/dashboard/briefing.hpp"
#include "../tests/services/transactions/ledger_db.hpp"

namespace {

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

void seed(db::Connection& c) {
  ledger::add_user(c, "local@example.invalid");
  auto run = [&](const char* sql) { ledger::check(c.execute_batch(sql), sql); };
  run("INSERT INTO plaid_items (user_id, item_id, access_token, status, institution, last_synced_at) VALUES "
      "(1, 'i1', '', 'active', 'Bank', '2026-03-01T00:00:00Z');"
      "INSERT INTO accounts (id, user_id, plaid_item_id, name, type, current_balance_cents) VALUES "
      "('a1', 1, 1, 'Checking', 'depository', 500000), ('a2', 1, 1, 'Brokerage', 'investment', 9000000);");
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
      "INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, plaid_category, raw_description, "
      "first_seen_at, last_synced_at) SELECT 't' || i, 1, 'a1', date('2026-03-10', '-' || (i % 1460) || ' days'), "
      "(i % 9000) + 100, 'CAT_' || (i % 25), 'x', 'x', 'x' FROM n;");
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
      "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, breakdown) "
      "SELECT 1, strftime('%Y-%m-%dT00:00:00Z', '2026-03-10', '-' || (1999 - i) || ' days'), 100000 + i, 0, 0, "
      "'[{\"type\":\"depository\",\"balance\":' || (1000 + i) || '},{\"type\":\"credit\",\"balance\":300,\"isAsset\":false}]' FROM n;");
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
      "INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, expected_amount_cents, "
      "expected_day_of_month, enabled, source, last_matched_date, created_at, updated_at) "
      "SELECT 'b' || i, 1, 'Bill ' || i, 'bill' || i, 'monthly', 1000 + i, (i % 31) + 1, 1, 'manual', "
      "date('2026-03-10', '-' || (i % 90) || ' days'), 'x', 'x' FROM n;");
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49) "
      "INSERT INTO account_holdings (account_id, security_id, quantity, last_synced_at, ticker_symbol, security_name, "
      "institution_value_cents) SELECT 'a2', 's' || i, 1, 'x', 'T' || i, 'Fund ' || i, 10000 * (i + 1) FROM n;");
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
      "INSERT INTO savings_goals (id, user_id, name, target_amount_cents, progress_source, priority, created_at, "
      "updated_at) SELECT 'g' || i, 1, 'Goal ' || i, 100000 * (i + 1), 'manual', i, 'x', 'x' FROM n;");
}

void BM_AssembleBriefing(benchmark::State& state) {
  auto conn = ledger::open_ledger_db();
  seed(conn);
  const std::array<uint8_t, 32> key{};
  const auto now = core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10)) + std::chrono::hours(12);
  const auto today = core::dates::local_today();
  for (auto _ : state) {
    auto b = services::dashboard::assemble_briefing(conn, 1, key, now, today);
    if (!b) state.SkipWithError(b.error().message().c_str());
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_AssembleBriefing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
