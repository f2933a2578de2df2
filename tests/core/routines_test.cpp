#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/data_dir.hpp"
#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "core/programming_error.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::EnvScope;
using tobrink::testing::TempDir;

namespace {
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(Timestamp, MillisecondsAreCutNotRounded) {
  using namespace std::chrono;
  const auto whole = sys_days{2026y / 3 / 4} + 5h + 6min + 7s;
  EXPECT_EQ(core::format_rfc3339_millis(time_point_cast<system_clock::duration>(whole)), "2026-03-04T05:06:07.000Z");
  const auto later = whole + microseconds(1999) + nanoseconds(900);
  EXPECT_EQ(core::format_rfc3339_millis(time_point_cast<system_clock::duration>(later)), "2026-03-04T05:06:07.001Z");
  EXPECT_EQ(core::now_rfc3339_millis().size(), 24u);
}

TEST(Timestamp, OffsetFormShowsTheShortestExactFraction) {
  using namespace std::chrono;
  const auto base = time_point_cast<system_clock::duration>(sys_days{2026y / 12 / 14} + 6h + 5min + 12s);
  EXPECT_EQ(core::format_rfc3339_offset(base), "2026-12-14T06:05:12+00:00");
  EXPECT_EQ(core::format_rfc3339_offset(base + milliseconds(123)), "2026-12-14T06:05:12.123+00:00");
  EXPECT_EQ(core::format_rfc3339_offset(base + microseconds(123456)), "2026-12-14T06:05:12.123456+00:00");
  EXPECT_EQ(core::format_rfc3339_offset(base + nanoseconds(123456700)), "2026-12-14T06:05:12.123456700+00:00");
}

TEST(DataDir, ChoosesFromEnvironment) {
  struct Case {
    std::optional<std::string> data_dir, appdata, xdg, home;
    std::string want;
  };
  const Case cases[] = {
      {"/x/y", "/app", std::nullopt, "/h", "/x/y"},
      {"rel/dir", std::nullopt, std::nullopt, "/h", "rel/dir"},
      {"", "/app", std::nullopt, "/h", "/app/Tobrink"},
      {std::nullopt, "/app", "/xdg", "/h", "/app/Tobrink"},
      {std::nullopt, std::nullopt, "/xdg", "/h", "/xdg/Tobrink"},
      {std::nullopt, std::nullopt, std::nullopt, "/h", "/h/.local/share/Tobrink"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Tobrink"},
      {"\xff\xfe", "/app", std::nullopt, "/h", "/app/Tobrink"},
  };
  for (const auto& c : cases) {
    EnvScope a("TOBRINK_DATA_DIR", c.data_dir), b("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(core::data_dir().string(), c.want);
    EXPECT_EQ(core::data_file_path("tobrink.db").string(), c.want + "/tobrink.db");
  }
}

TEST(WriteFileAtomic, ReplacesTargetAndClearsStaleTemp) {
  TempDir tmp;
  EnvScope env("TOBRINK_DATA_DIR", (tmp.path() / "nested" / "data").string());
  const auto target = core::data_file_path("sqlcipher-salt.bin");
  // The data folder does not exist yet: it is created.
  ASSERT_TRUE(core::write_file_atomic(target, std::string_view("first")));
  EXPECT_EQ(read_all(target), "first");
  {
    std::ofstream stale(target.string() + ".tmp");
    stale << "torn";
  }
  ASSERT_TRUE(core::write_file_atomic(target, std::string_view("second")));
  EXPECT_EQ(read_all(target), "second");
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

TEST(WriteFileAtomic, FailureKeepsOldContent) {
  TempDir tmp;
  EnvScope env("TOBRINK_DATA_DIR", tmp.path().string());
  const auto target = tmp.path() / "key";
  ASSERT_TRUE(core::write_file_atomic(target, std::string_view("old")));
  // A folder in place of the temporary sibling makes the exclusive create fail.
  std::filesystem::create_directory(target.string() + ".tmp");
  std::filesystem::create_directory(target.string() + ".tmp/x");
  EXPECT_FALSE(core::write_file_atomic(target, std::string_view("new")));
  EXPECT_EQ(read_all(target), "old");
}

TEST(Guarded, PoisonedAfterStopWhileHeld) {
  db::DbHandle handle;
  {
    auto guard = db::lock_db_handle(handle);
    ASSERT_TRUE(guard);
    EXPECT_FALSE((*guard)->has_value());
  }
  try {
    auto guard = db::lock_db_handle(handle);
    throw ProgrammingError("boom");
  } catch (const ProgrammingError&) {
  }
  auto again = db::lock_db_handle(handle);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), core::Status::internal());
}

TEST(Guarded, ExceptionOutsideHoldDoesNotPoison) {
  Guarded<int> g(1);
  try {
    throw std::runtime_error("x");
  } catch (...) {
    auto l = g.lock();  // taken and released during handling, not during unwinding
    ASSERT_TRUE(l);
  }
  EXPECT_FALSE(g.is_poisoned());
}

TEST(LocalUser, CreatedOnceThenReused) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, password TEXT NOT NULL)"));
  auto first = db::get_or_create_user(*conn);
  ASSERT_TRUE(first);
  auto second = db::get_or_create_user(*conn);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  auto count = conn->query_row("SELECT COUNT(*) FROM users", {}, [](const db::Row& r) { return r.get_i64(0); });
  EXPECT_EQ(*count, 1);
}

TEST(LocalUser, InsertErrorIsReturned) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  auto id = db::get_or_create_user(*conn);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "no such table: users");
}
