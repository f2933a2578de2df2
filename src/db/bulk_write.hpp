// BulkWriteCache: a page cache large enough for one bulk write (an import, a
// retroactive rule pass), held for the life of the object and put back to the
// connection's previous size when it goes. With SQLite's default 2 MiB cache a large
// transaction spills dirty pages to the log before its commit, and every spilled
// page that is touched again (index pages under random keys) is encrypted and
// written again; a cache that holds the transaction writes each page once.
// The cache only grows as pages are used, and shrinks back when the size is put
// back. A PRAGMA that fails leaves the connection as it was: the write still runs,
// only slower. Used on the connection's thread, like the connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "db/connection.hpp"

namespace tobrink::db {

class BulkWriteCache {
 public:
  // Room for every write of a transaction of `rows` rows, within these bounds.
  static constexpr std::size_t kBytesPerRow = 1024;
  static constexpr std::size_t kMinBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxBytes = std::size_t{512} << 20;

  static std::size_t bytes_for_rows(std::size_t rows);

  BulkWriteCache(Connection& conn, std::size_t bytes);
  BulkWriteCache(const BulkWriteCache&) = delete;
  BulkWriteCache& operator=(const BulkWriteCache&) = delete;
  ~BulkWriteCache();

 private:
  Connection& conn_;
  std::optional<int64_t> previous_;  // the PRAGMA's own value (pages, or -KiB)
};

}  // namespace tobrink::db
