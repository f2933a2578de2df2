// A database at the current schema (through the migration runner's test hook) for
// the CSV import tests, and a harness whose dbHandle starts closed, with the boot
// state the import command takes.
#pragma once
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "core/json/json.hpp"
#include "db/migrate.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"

namespace tobrink::testing::csv {

// Each call builds a new in-memory database, so two connections from here share no rows. Failures
// throw because gtest's fatal assertions need a function returning void.
inline db::Connection schema_db() {
  auto conn = db::Connection::open_in_memory();
  if (!conn) throw std::runtime_error(conn.error().message);
  // SQLite keeps this setting per connection and ignores it inside a transaction, so it is set
  // here, before the migrations run.
  if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON;"); !r) throw std::runtime_error(r.error().message);
  static const std::array<unsigned char, 32> key{};
  if (auto r = db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion); !r)
    throw std::runtime_error(r.error().message());
  return std::move(*conn);
}

inline std::string read_fixture(const std::string& name) {
  // Binary mode keeps a fixture's CRLF line ends as they are on Windows too.
  std::ifstream in(std::string(TOBRINK_TEST_DATA_DIR) + "/csv_import/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("fixture " + name + " missing");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Going through the JSON writer escapes the quotes and line breaks of the CSV text.
inline std::string import_payload(const std::string& csv_text, const std::string& label) {
  json::Value v = json::Value::object();
  v.set("csvText", csv_text);
  v.set("label", label);
  return json::dump(v);
}

class ImportIpc : public ::testing::Test {
 protected:
  ImportIpc() {
    h.app.manage(handle);
    h.app.manage(boot);
  }

  // Replaces whatever the slot held, so a second call starts from an empty schema. A failed
  // assertion returns from here only; the calling test runs on.
  void open() {
    auto guard = db::lock_db_handle(*handle);
    ASSERT_TRUE(guard);
    **guard = schema_db();
  }

  // The lock is held until fn returns. Plain auto returns by value, so no reference into the
  // database gets out.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto guard = db::lock_db_handle(*handle);
    if (!guard) throw std::runtime_error("dbHandle poisoned");
    // The first star unwraps the lock result, the second reaches the slot, which is empty until
    // open().
    auto& slot = **guard;
    if (!slot) throw std::runtime_error("database not open");
    return fn(*slot);
  }

  int64_t count(const char* sql) {
    return with_db([&](db::Connection& c) {
      auto v = c.query_row(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
      if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().message);
      return *v;
    });
  }

  // Does not open the database: without open() first, the command meets a closed handle.
  Reply import(const std::string& csv_text, const std::string& label = "Checking") {
    return h.call("accounts_import_csv", import_payload(csv_text, label));
  }

  IpcHarness h;
  // Shared with the app, so with_db and the commands see the same database.
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
};

}  // namespace tobrink::testing::csv
