// A migrated in-memory database with the local user, for the twin's stored parts.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "db/local_user.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

namespace tobrink::testing {

class TwinDb : public ::testing::Test {
 protected:
  // The connection is built before the body runs, so the user can be created in it. On failure the
  // user is 0.
  TwinDb() : conn(pay_schema_db()) {
    auto id = db::get_or_create_user(conn);
    EXPECT_TRUE(id);
    user = id ? *id : 0;
  }

  void exec(std::string_view sql, db::Params params = {}) {
    auto r = conn.execute(sql, params);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  }
  // The insert makes sure a row exists, since the update alone would change nothing; assignments
  // is pasted into the SQL as written.
  void settings(std::string_view assignments) {
    exec("INSERT OR IGNORE INTO user_settings (user_id) VALUES (?1)", {user});
    exec("UPDATE user_settings SET " + std::string(assignments) + " WHERE user_id = ?1", {user});
  }
  // Binds the user as ?1; -1 marks a failed query.
  int64_t count(std::string_view sql) {
    auto n = conn.query_row(sql, {user}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }

  db::Connection conn;
  int64_t user = 0;
};

}  // namespace tobrink::testing
