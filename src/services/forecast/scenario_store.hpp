// Saved what-if scenarios (forecast_scenarios rows) and the promotion of a list of
// modifications into the stored baseline: recurring bills, income streams and
// planned events. A stored list that no longer parses reads as empty, and an update
// that does not replace the list keeps the stored text as it is, so such a list is
// never overwritten by accident.
//
// Every function runs on the caller's connection while the caller holds dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/forecast/scenario.hpp"
#include "core/status.hpp"

namespace tobrink::services::forecast {

struct ForecastScenario {
  std::string id;
  int64_t user_id = 0;
  std::string name;
  std::optional<std::string> description;
  std::vector<ScenarioModification> modifications;
  std::string created_at;
  std::string updated_at;
  std::string stored_modifications_json;  // the column as read
};

// id, userId, name, description, modifications, createdAt, updatedAt.
json::Value to_json(const ForecastScenario& s);

db::SqlResult<ForecastScenario> read_scenario_row(const db::Row& row);

// Most recently updated first; the first bad row fails the list.
core::Result<std::vector<ForecastScenario>> list_scenarios(db::Connection& conn, int64_t user_id);
core::Result<std::optional<ForecastScenario>> get_scenario(db::Connection& conn, int64_t user_id, std::string_view id);
core::Result<ForecastScenario> create_scenario(db::Connection& conn, int64_t user_id, const CreateScenarioInput& in);
core::Result<ForecastScenario> update_scenario(db::Connection& conn, int64_t user_id, std::string_view id,
                                               const UpdateScenarioInput& patch);
core::Result<bool> delete_scenario(db::Connection& conn, int64_t user_id, std::string_view id);

struct SkippedModification {
  ScenarioModification modification;
  std::string reason;
};
struct PromoteScenarioResult {
  std::vector<ScenarioModification> applied;
  std::vector<SkippedModification> skipped;
};
json::Value to_json(const PromoteScenarioResult& r);

// Each modification written on its own, in order; one that cannot be written is
// skipped with the reason and the others go on.
PromoteScenarioResult promote_modifications(db::Connection& conn, int64_t user_id,
                                            std::span<const ScenarioModification> modifications);

}  // namespace tobrink::services::forecast
