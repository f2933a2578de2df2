// The dashboard briefing: everything the dashboard page shows, gathered under one
// dbHandle lock from the user's rows, with the attention rules run over a snapshot
// filled from them. Only reads (apart from the local user row, created by the
// caller). `now` (UTC) and `today` (local) are fixed once per call by the caller.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::dashboard {

// The Briefing as its JSON record, or an `other` status with the cause of the failed
// step.
core::Result<json::Value> assemble_briefing(db::Connection& conn, int64_t user_id, std::span<const uint8_t> master_key,
                                            core::TimePoint now, core::dates::Day today);

}  // namespace tobrink::services::dashboard
