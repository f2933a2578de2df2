#include "db/bulk_write.hpp"

#include <algorithm>
#include <string>

namespace tobrink::db {

namespace {

constexpr const char* kReadCacheSize = "PRAGMA cache_size";

std::optional<int64_t> cache_size_pages_or_kib(Connection& conn) {
  auto v = conn.query_row(kReadCacheSize, {}, [](const Row& r) { return r.get_i64(0); });
  if (!v) return std::nullopt;
  return *v;
}

// Our own integer only: PRAGMAs take no bound parameters.
void set_cache_size(Connection& conn, int64_t value) {
  (void)conn.execute_batch("PRAGMA cache_size = " + std::to_string(value));
}

}  // namespace

std::size_t BulkWriteCache::bytes_for_rows(std::size_t rows) {
  const std::size_t wanted = rows > kMaxBytes / kBytesPerRow ? kMaxBytes : rows * kBytesPerRow;
  return std::clamp(wanted, kMinBytes, kMaxBytes);
}

BulkWriteCache::BulkWriteCache(Connection& conn, std::size_t bytes) : conn_(conn) {
  previous_ = cache_size_pages_or_kib(conn);
  if (!previous_) return;
  const int64_t kib = static_cast<int64_t>(std::min(bytes, kMaxBytes) / 1024);
  set_cache_size(conn, -kib);
}

BulkWriteCache::~BulkWriteCache() {
  if (previous_) set_cache_size(conn_, *previous_);
}

}  // namespace tobrink::db
