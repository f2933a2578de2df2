// A rule's firings: the transactions each rule categorised within a window before now,
// counted by when the rule wrote them (a run today over a row dated last spring is a
// firing today), so the counts agree with each rule's "last fired" stamp.
// Runs on the caller's connection (the caller holds dbHandle); reads only.
#pragma once
#include <cstdint>
#include <vector>

#include "core/clock.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::rules {

inline constexpr int kFiringWindowDays = 30;
inline constexpr int64_t kFiringListMaxRows = 500;

// The firings of the last kFiringWindowDays days before `now`, latest first.
core::Result<std::vector<transactions::RuleFiring>> recent_rule_firings(db::Connection& conn, int64_t user_id,
                                                                         core::TimePoint now);

json::Value to_json(const transactions::RuleFiring& f);

}  // namespace tobrink::services::rules
