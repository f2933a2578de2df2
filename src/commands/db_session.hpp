// The start-up snapshot that db_open leaves to the runtime when the newest regular
// snapshot is stale: the open answers first, the snapshot follows under dbHandle.
#pragma once

namespace tobrink::commands {

// Returns once no start-up snapshot is running or waiting to run.
void wait_for_startup_snapshots();

}  // namespace tobrink::commands
