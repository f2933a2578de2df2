// The reconciliation of the lockout floor (its sidecar file and the database's
// LOCKOUT_FLOOR row) that db_open runs after every open: its outcome and its shape.
// The body is the unlock module's (unlock::sync_floor_at_db_open), reached through
// the environment; an empty one counts the two as in sync.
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

}  // namespace tobrink::shell
