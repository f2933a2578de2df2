// The reconciliation of the lockout floor (its sidecar file and the database's
// LOCKOUT_FLOOR row) that db_open runs after every open. The unlock module
// installs the body; until it does, the two count as in sync.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "db/connection.hpp"

namespace tobrink::shell {

struct BootContext;

struct FloorSync {
  enum class Kind { InSync, DatabaseRaised, SidecarRestored };
  Kind kind = Kind::InSync;
  uint64_t floor = 0;
};

using FloorSyncFn = std::function<std::expected<FloorSync, std::string>(db::Connection&, BootContext&)>;

void set_floor_sync(FloorSyncFn fn);
std::expected<FloorSync, std::string> sync_at_db_open(db::Connection& conn, BootContext& boot);

}  // namespace tobrink::shell
