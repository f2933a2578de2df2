// The Monte-Carlo run cache (table monte_carlo_runs): each user's stored
// distributions keyed by monte_carlo_input_hash of the input, the number of
// simulations and the methodology version, the newest 10 kept. A stored row that no
// longer reads is a miss (logged), never a lasting failure. Runs on the caller's
// locked connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "services/twin/error.hpp"
#include "services/twin/monte_carlo/simulator.hpp"
#include "services/twin/snapshot.hpp"

namespace tobrink::services::twin::monte_carlo {

inline constexpr const char* kCacheTarget = "tobrink_lib::services::twin::monte_carlo::cache";
inline constexpr const char* kUnreadableCachedRun = "monte_carlo: cached run does not read; computing again";
inline constexpr int64_t kMonteCarloRunsKept = 10;

// canonical_json_digest of {currentBalanceCents, yearsToRetirement, fundAllocation
// {g,f,c,s,i}, contributionAnnualCents, glidePathTargetPctEquity}, and "seed" last when
// a seed is given; a weight or target that is not finite, or an absent target, is null.
// An unseeded key is the same digest stored runs were written under.
std::string monte_carlo_input_hash(const MonteCarloInput& input, std::optional<uint64_t> seed = std::nullopt);

// The newest stored distribution of this input and seed (or of an unseeded run) run
// with this many simulations under this methodology, or none.
TwinResult<std::optional<MonteCarloDistribution>> get_cached(db::Connection& conn, int64_t user_id,
                                                             const MonteCarloInput& input, int64_t simulations,
                                                             std::string_view methodology_version,
                                                             std::optional<uint64_t> seed = std::nullopt);

// Stores the run under its input and seed and prunes to the newest 10 in one
// transaction; the new row's id.
TwinResult<std::string> persist_monte_carlo_run(db::Connection& conn, int64_t user_id, const MonteCarloInput& input,
                                                const MonteCarloDistribution& distribution, int64_t duration_ms,
                                                std::optional<std::string> computed_at = std::nullopt,
                                                std::optional<uint64_t> seed = std::nullopt);

TwinResult<int64_t> clear_monte_carlo_cache(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::twin::monte_carlo
