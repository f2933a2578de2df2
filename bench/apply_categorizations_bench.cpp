// transactions_apply_categorizations' service with rule learning: N assignments of
// N transactions with N distinct merchants, on a database that already holds 100
// rules, so each call learns N new merchant rules. The cost should grow with N, not
// with its square (the equal-rule lookup once read every rule per created rule).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "services/categorization/suggestions.hpp"
#include "services/rules/rule_store.hpp"
#include "../tests/services/transactions/ledger_db.hpp"

namespace {

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace cz = services::categorization;
namespace rl = services::rules;

constexpr int kStoredRules = 100;

// A database file with the open's journal settings: an in-memory database keeps
// every page in its cache, and SQLite walks that cache at each commit.
db::Connection seeded(int n) {
  const auto path = std::filesystem::temp_directory_path() / fmt::format("tobrink-apply-bench-{}.db", ::getpid());
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  auto opened = db::Connection::open(path);
  if (!opened) throw std::runtime_error(opened.error().message);
  db::Connection c = std::move(*opened);
  ledger::check(c.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"), "pragmas");
  ledger::create_ledger_schema(c);
  ledger::add_user(c, "local@example.invalid");
  ledger::add_item(c, 1, "item-1");
  ledger::add_account(c, {.id = "acct-1", .user = 1, .item = 1});
  auto tx = c.transaction();
  for (int i = 0; i < n; ++i) ledger::add_txn(c, {.id = fmt::format("t{}", i), .merchant = fmt::format("Merchant {}", i)});
  ledger::check(tx->commit(), "commit");
  for (int i = 0; i < kStoredRules; ++i) {
    rl::CreateRuleInput input;
    input.name = fmt::format("stored {}", i);
    input.condition = {rl::RuleCondition::Kind::all_of,
                       {{rl::RuleField::raw_description, rl::RuleOp::contains_ci, json::Value(fmt::format("shop {}", i))}}};
    input.action.set_user_category = "Shopping";
    if (!rl::create_rule(c, 1, input)) throw std::runtime_error("rule");
  }
  return c;
}

void BM_ApplyCategorizationsLearningRules(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cz::ApplyCategorizationsArgs args;
  args.create_rules = true;
  for (int i = 0; i < n; ++i) args.assignments.push_back({fmt::format("t{}", i), "Food"});
  for (auto _ : state) {
    state.PauseTiming();
    db::Connection c = seeded(n);
    state.ResumeTiming();
    auto reply = cz::apply_categorizations(c, 1, args);
    if (!reply || reply->rules_created != n) state.SkipWithError("apply failed");
  }
  state.SetComplexityN(n);
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(std::filesystem::temp_directory_path().string() +
                            fmt::format("/tobrink-apply-bench-{}.db{}", ::getpid(), suffix));
}
BENCHMARK(BM_ApplyCategorizationsLearningRules)->Arg(4'000)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Complexity();

}  // namespace
