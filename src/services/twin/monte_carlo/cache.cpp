#include "services/twin/monte_carlo/cache.hpp"

#include <cmath>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/random.hpp"
#include "services/twin/canonical_json.hpp"

namespace tobrink::services::twin::monte_carlo {

namespace {

constexpr std::string_view kLookupSql =
    "SELECT id, distribution_json FROM monte_carlo_runs WHERE user_id = ?1 AND tsp_input_hash = ?2 AND "
    "n_simulations = ?3 AND methodology_version = ?4 ORDER BY computed_at DESC, rowid DESC LIMIT 1";
constexpr std::string_view kInsertSql =
    "INSERT INTO monte_carlo_runs (id, user_id, tsp_input_hash, n_simulations, distribution_json, methodology_version, "
    "computation_duration_ms, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kPruneSql =
    "DELETE FROM monte_carlo_runs WHERE user_id = ?1 AND id NOT IN ( SELECT id FROM monte_carlo_runs WHERE user_id = ?2 "
    "ORDER BY computed_at DESC, rowid DESC LIMIT ?3 )";

json::Value finite_or_null(double x) { return std::isfinite(x) ? json::Value(x) : json::Value(); }

struct CachedRow {
  std::string id;
  std::string json;
};

}  // namespace

std::string monte_carlo_input_hash(const MonteCarloInput& in, std::optional<uint64_t> seed) {
  const FundAllocation& a = in.fund_allocation;
  json::Value key = json::ObjectWriter{}
                        .field("currentBalanceCents", in.current_balance_cents)
                        .field("yearsToRetirement", in.years_to_retirement)
                        .field("fundAllocation", json::ObjectWriter{}
                                                     .field("g", finite_or_null(a.g))
                                                     .field("f", finite_or_null(a.f))
                                                     .field("c", finite_or_null(a.c))
                                                     .field("s", finite_or_null(a.s))
                                                     .field("i", finite_or_null(a.i))
                                                     .done())
                        .field("contributionAnnualCents", in.contribution_annual_cents)
                        .field("glidePathTargetPctEquity",
                               in.glide_path_target_pct_equity ? finite_or_null(*in.glide_path_target_pct_equity)
                                                               : json::Value())
                        .done();
  // Only when given, so the key of an input without them is as it was.
  if (!in.contributions_by_year_cents.empty()) {
    json::Value list = json::Value::array();
    for (int64_t c : in.contributions_by_year_cents) list.push_back(c);
    key.set("contributionsByYearCents", std::move(list));
  }
  if (in.first_year_fraction) key.set("firstYearFraction", finite_or_null(*in.first_year_fraction));
  if (in.last_year_fraction) key.set("lastYearFraction", finite_or_null(*in.last_year_fraction));
  if (in.mean_return) key.set("meanReturn", finite_or_null(*in.mean_return));
  if (seed) key.set("seed", *seed);
  return canonical_json_digest(key);
}

TwinResult<std::optional<MonteCarloDistribution>> get_cached(db::Connection& conn, int64_t user_id,
                                                             const MonteCarloInput& input, int64_t simulations,
                                                             std::string_view methodology_version,
                                                             std::optional<uint64_t> seed) {
  auto row = conn.query_optional(kLookupSql, {user_id, monte_carlo_input_hash(input, seed), simulations, methodology_version},
                                 [](const db::Row& r) -> db::SqlResult<CachedRow> {
                                   auto id = r.get_text(0);
                                   if (!id) return std::unexpected(id.error());
                                   auto text = r.get_text(1);
                                   if (!text) return std::unexpected(text.error());
                                   return CachedRow{std::move(*id), std::move(*text)};
                                 });
  if (!row) return std::unexpected(db::to_status(row.error()));
  if (!*row) return std::optional<MonteCarloDistribution>{};
  auto distribution = json::from_text<MonteCarloDistribution>((*row)->json);
  if (!distribution) {
    // A damaged row would otherwise fail this input until the cache is cleared.
    log::warn(kCacheTarget, kUnreadableCachedRun, {{"id", (*row)->id}, {"error", distribution.error().message}});
    return std::optional<MonteCarloDistribution>{};
  }
  return std::optional<MonteCarloDistribution>(std::move(*distribution));
}

TwinResult<std::string> persist_monte_carlo_run(db::Connection& conn, int64_t user_id, const MonteCarloInput& input,
                                                const MonteCarloDistribution& distribution, int64_t duration_ms,
                                                std::optional<std::string> computed_at, std::optional<uint64_t> seed) {
  const std::string id = "mc_" + crypto::new_uuid_v4();
  const std::string at = computed_at ? std::move(*computed_at) : core::now_rfc3339_millis();
  const std::string text = dump_twin_json(to_json(distribution));
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto ins = conn.execute(kInsertSql, {id, user_id, monte_carlo_input_hash(input, seed), distribution.n_simulations, text,
                                           distribution.methodology_version, duration_ms, at});
      !ins)
    return std::unexpected(db::to_status(ins.error()));
  if (auto pruned = conn.execute(kPruneSql, {user_id, user_id, kMonteCarloRunsKept}); !pruned)
    return std::unexpected(db::to_status(pruned.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(db::to_status(done.error()));
  return id;
}

TwinResult<int64_t> clear_monte_carlo_cache(db::Connection& conn, int64_t user_id) {
  auto n = conn.execute("DELETE FROM monte_carlo_runs WHERE user_id = ?1", {user_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

}  // namespace tobrink::services::twin::monte_carlo
