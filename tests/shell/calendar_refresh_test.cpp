// The calendar's refresh hook: nothing while no database is open, a refresh for the
// local date otherwise, and one logged event when the refresh fails.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "shell/boot.hpp"
#include "shell/calendar_refresh.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;

TEST(CalendarRefreshHook, RunsOnlyWithAnOpenDatabase) {
  // The refresh goes by the local date, so the zone is fixed along with the clock; tzset makes the
  // C library read the new value.
  tobrink::testing::EnvScope tz("TZ", "UTC");
  ::tzset();
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 10 / 1)));
  db::DbHandle handle;
  log::CaptureSink sink;
  shell::calendar_refresh_callback(handle, 1);
  EXPECT_TRUE(sink.events().empty()) << "no database: nothing runs, nothing is logged";

  {
    auto guard = handle.conn.lock();
    **guard = tobrink::testing::pay_schema_db();
  }
  const int64_t user = [&] {
    auto guard = handle.conn.lock();
    return *db::get_or_create_user(***guard);
  }();
  shell::calendar_refresh_callback(handle, user);
  {
    auto guard = handle.conn.lock();
    auto n = (***guard).query_row("SELECT anchor_date FROM decisions", {}, [](const db::Row& r) { return r.get_text(0); });
    ASSERT_TRUE(n) << n.error().message;
    // With the clock at 1 October 2026 the stored anchor is 9 November 2026.
    EXPECT_EQ(*n, "2026-11-09") << "the open season of the local date";
    // Without its table the next refresh must fail, and the error text is expected to name it.
    ASSERT_TRUE((***guard).execute("DROP TABLE decisions"));
  }
  shell::calendar_refresh_callback(handle, user);
  auto failed = sink.find(shell::kCalendarRefreshFailed, shell::kBootTarget);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].field("user_id"), std::to_string(user));
  EXPECT_NE(failed[0].field("error")->find("decisions"), std::string::npos);
  // The fixed time is shared by the whole process, so it is removed for later tests.
  core::set_fixed_now(std::nullopt);
}
