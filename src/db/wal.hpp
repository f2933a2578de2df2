// Write-ahead-log upkeep of the open database.
#pragma once

#include "db/connection.hpp"

namespace tobrink::db {

// Folds the log into the main file and truncates it; false when the checkpoint failed
// or could not finish (another connection still reading).
bool checkpoint_wal_truncate(Connection& conn);

}  // namespace tobrink::db
