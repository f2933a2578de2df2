// What stopped writes leave behind in the data folder: the temporary files of the
// atomic writer and of snapshots, a plaintext conversion's or a restore's copy beside
// a database that is still whole, and safety snapshots past a bound. Swept once at
// start-up, under the data folder's lock and before the database is opened, so
// nothing swept can be a write in progress. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tobrink::db {

// Safety snapshots (taken before each restore) kept, newest first.
inline constexpr std::size_t kKeepSafetySnapshots = 3;

struct SweptLeftovers {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

SweptLeftovers sweep_leftovers();

}  // namespace tobrink::db
