// The start-up snapshot that db_open leaves to the runtime when the newest regular
// snapshot is stale: the open answers first; the snapshot pins its read under
// dbHandle and writes the copy without it.
#pragma once

namespace tobrink::commands {

// Returns once no start-up snapshot or start-up integrity check is running or
// waiting to run. The check follows every open of an existing database on the
// runtime; a damaged file stops the open connection's writes.
void wait_for_startup_snapshots();

}  // namespace tobrink::commands
