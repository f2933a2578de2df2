// Connections configured the way the database open leaves them, brought to a chosen
// schema version through the migration test hook, plus small query helpers.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"

namespace tobrink::testing {

inline std::array<unsigned char, 32> test_key(unsigned char seed) {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(seed + 3 * i);
  return k;
}

inline const std::array<unsigned char, 32> kDbKey = test_key(1);
inline const std::array<unsigned char, 32> kMasterKey = test_key(101);

inline db::MigrationContext context_with_master() { return {kDbKey, std::span<const unsigned char>(kMasterKey)}; }
inline db::MigrationContext context_without_master() { return {kDbKey, std::nullopt}; }

// The per-connection settings of the database open; foreign keys on.
inline void configure_like_open(db::Connection& conn) {
  ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; "
                                 "PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"));
}

inline db::Connection open_keyed_file(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(db::set_cipher_compatibility(*conn));
  EXPECT_TRUE(db::apply_key(*conn, kDbKey));
  configure_like_open(*conn);
  return std::move(*conn);
}

// An in-memory database at `version`, for tests where the key does not matter.
inline db::Connection memory_db_at(uint32_t version, const db::MigrationContext& ctx = context_without_master()) {
  auto conn = db::Connection::open_in_memory();
  EXPECT_TRUE(conn);
  configure_like_open(*conn);
  auto r = db::migrate_up_to(*conn, ctx, version);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return std::move(*conn);
}

inline void exec(db::Connection& conn, std::string_view sql, db::Params params = {}) {
  auto r = conn.execute(sql, params);
  ASSERT_TRUE(r) << sql << ": " << r.error().message;
}

inline int64_t count_of(db::Connection& conn, std::string_view sql, db::Params params = {}) {
  auto r = conn.query_row(sql, params, [](const db::Row& row) { return row.get_i64(0); });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : -1;
}

inline std::optional<std::string> text_of(db::Connection& conn, std::string_view sql, db::Params params = {}) {
  auto r = conn.query_row(sql, params, [](const db::Row& row) { return row.get_opt_text(0); });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : std::nullopt;
}

inline std::optional<int64_t> int_of(db::Connection& conn, std::string_view sql, db::Params params = {}) {
  auto r = conn.query_row(sql, params, [](const db::Row& row) { return row.get_opt_i64(0); });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : std::nullopt;
}

inline std::vector<uint32_t> applied_versions(db::Connection& conn) {
  auto r = db::read_applied_versions(conn);
  EXPECT_TRUE(r);
  return r ? *r : std::vector<uint32_t>{};
}

// The one local user, id 1.
inline void insert_user(db::Connection& conn) {
  exec(conn, "INSERT INTO users (id, email, password) VALUES (1, 'local@tobrink', '')");
}

}  // namespace tobrink::testing
