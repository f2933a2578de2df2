// An in-memory database at the current schema (through the migration runner's test
// hook) with the local user in place, and an IPC harness whose dbHandle holds it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "db/migrate.hpp"
#include "support/ipc.hpp"

namespace tobrink::testing {

inline db::Connection pay_schema_db() {
  auto conn = db::Connection::open_in_memory();
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->execute_batch("PRAGMA foreign_keys = ON;"));
  static const std::array<unsigned char, 32> key{};
  auto migrated = db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion);
  EXPECT_TRUE(migrated) << (migrated ? "" : migrated.error().message());
  return std::move(*conn);
}

// The harness with an open database; `conn()` reaches it between calls.
class PayHarness {
 public:
  PayHarness() {
    handle_ = std::make_shared<db::DbHandle>();
    h.app.manage(handle_);
    auto guard = handle_->conn.lock();
    **guard = pay_schema_db();
    auto id = db::get_or_create_user(***guard);
    EXPECT_TRUE(id);
    user_id = id ? *id : 0;
  }

  // Runs fn on the open connection under the handle's lock.
  template <typename Fn>
  auto with_conn(Fn&& fn) {
    auto guard = handle_->conn.lock();
    return fn(***guard);
  }

  void exec(std::string_view sql, db::Params params = {}) {
    with_conn([&](db::Connection& c) {
      auto r = c.execute(sql, params);
      EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
    });
  }

  Reply call(const std::string& command, const std::string& payload = "{}") { return h.call(command, payload); }

  IpcHarness h;
  int64_t user_id = 0;

 private:
  std::shared_ptr<db::DbHandle> handle_;
};

}  // namespace tobrink::testing
