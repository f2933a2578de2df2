// The recompute hook start-up installs into the twin scheduler, driven by a real
// settings save through the command layer.
#include "shell/twin_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/windows.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "services/calendar/scheduler.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "services/twin/orchestrator.hpp"
#include "shell/boot.hpp"
#include "shell/calendar_refresh.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace std::chrono_literals;
using tobrink::testing::PayHarness;

namespace {

// `triggered_by` can be NULL in the table, hence the optional. `trigger_kind` is dereferenced
// unchecked when a row is read, so it has to be set.
struct Stored {
  std::string trigger_kind;
  std::optional<std::string> triggered_by;
};

// A failed query marks the test failed but still returns an empty list, so a polling caller keeps
// going to its own limit instead of dereferencing an error.
std::vector<Stored> snapshots(PayHarness& p) {
  return p.with_conn([&](db::Connection& c) {
    auto rows = c.query_all("SELECT trigger_kind, triggered_by FROM twin_snapshots WHERE user_id = ?1", {p.user_id},
                            [](const db::Row& r) { return Stored{*r.get_text(0), *r.get_opt_text(1)}; });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<Stored>{};
  });
}

TEST(TwinHook, AGsProfileSaveStoresAnEventSnapshot) {
  PayHarness p;
  // The hook has to be in place before the save below, because the save is what asks for the
  // recompute.
  services::twin::register_twin_scheduler_hook(
      shell::make_twin_recompute_hook(p.h.app.try_state<db::DbHandle>(), p.h.app.try_state<shell::Environment>()));
  auto r = p.call("settings_set_gs_profile", R"({"args":{"profile":{"gsGrade":"GS-12","gsStep":3}}})");
  ASSERT_TRUE(r.ok) << r.error();

  std::vector<Stored> rows;
  // The recompute runs apart from the call that caused it, so its row is polled for: 100 tries of
  // 100 ms give the 10 s named in the message.
  for (int i = 0; i < 100; ++i) {
    rows = snapshots(p);
    if (!rows.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  // Taken off before the fatal assertion, which would return early and leave the hook registered
  // for later tests in this process.
  services::twin::register_twin_scheduler_hook(nullptr);
  ASSERT_FALSE(rows.empty()) << "no recompute within 10 s";
  bool found = false;
  // One matching row is enough. An empty `triggered_by` compares unequal to the text, so NULL
  // needs no check of its own.
  for (const auto& s : rows) found |= s.trigger_kind == "event" && s.triggered_by == "settings_set_gs_profile";
  EXPECT_TRUE(found);
}

TEST(TwinHook, ClosedDatabaseDoesNothingAndFailuresAreLogged) {
  log::CaptureSink sink;
  db::DbHandle closed;
  // Calling the callback directly skips the scheduler and its delay, so the log can be read as
  // soon as it returns.
  shell::twin_recompute_callback(closed, shell::Environment{}, 1, services::twin::TwinTriggerKind::event, "x");
  EXPECT_TRUE(sink.find(shell::kTwinRecomputeFailed).empty());

  PayHarness p;
  // The text 'lots' stands where a number of cents is read, so loading the inputs fails before
  // anything is computed.
  p.exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES (?1, "
         "'2010-01-01', 'current', 'lots')",
         {p.user_id});
  shell::twin_recompute_callback(*p.h.app.try_state<db::DbHandle>(), shell::Environment{}, p.user_id,
                                 services::twin::TwinTriggerKind::event, "tsp_profile_upsert");
  const auto logged = sink.find(shell::kTwinRecomputeFailed, shell::kBootTarget);
  // Fatal because `logged[0]` is read next.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].field("user_id"), std::to_string(p.user_id));
  EXPECT_TRUE(logged[0].field("error")->starts_with("load inputs: database error: "));
  EXPECT_TRUE(snapshots(p).empty());
}

}  // namespace

namespace {

TEST(TwinHook, BootSetupInstallsTheHook) {
  tobrink::testing::DataDirScope data;
  tobrink::testing::TempDir config;
  tobrink::testing::EnvScope xdg{"XDG_CONFIG_HOME", config.path().string()};
  tobrink::testing::EnvScope home{"HOME", config.path().string()};
  platform::framework::App app(app::declared_windows());
  platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());
  shell::boot_setup(app);

  auto handle = app.try_state<db::DbHandle>();
  ASSERT_TRUE(handle);
  int64_t user = 0;
  {
    // The block releases the lock before the recompute is scheduled, since the recompute needs
    // this same connection.
    auto guard = handle->conn.lock();
    **guard = tobrink::testing::pay_schema_db();
    user = *db::get_or_create_user(***guard);
  }
  // No hook is registered by the test itself, so a 'boot_test' row can only come through the one
  // `boot_setup` installed.
  services::twin::schedule_twin_recompute(user, "boot_test", 10ms);
  int64_t rows = 0;
  // Waits up to 5 s. Each pass sleeps before locking and drops the guard at its end, leaving the
  // connection free for the recompute in between.
  for (int i = 0; i < 100 && rows == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    auto guard = handle->conn.lock();
    rows = *(***guard).query_row("SELECT COUNT(*) FROM twin_snapshots WHERE triggered_by = 'boot_test'", {},
                                 [](const db::Row& r) { return r.get_i64(0); });
  }
  services::twin::register_twin_scheduler_hook(nullptr);
  EXPECT_EQ(rows, 1);
}

// `sql` must take the user id as ?1. Failure gives -1, which no COUNT can return.
int64_t count(PayHarness& p, std::string_view sql) {
  return p.with_conn([&](db::Connection& c) {
    auto n = c.query_row(sql, {p.user_id}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(n);
    return n ? *n : -1;
  });
}

// Retiring in 55 days, the day the twin values, with FEHB only since 2023: the calendar's
// five-year-rule and survivor-election decisions fall due, and their 90-day reminders reach
// the notifications from the recompute that followed the entry, with no press of "Refresh".
// A failed recompute asks for no refresh.
TEST(TwinHook, AStoredSnapshotRefreshesTheDecisionCalendar) {
  core::set_fixed_now(std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + std::chrono::hours(15));
  shell::Environment soon;
  soon.services.decision_refresh_delay = 50ms;
  PayHarness p;
  shell::install_calendar_refresh_hook(p.h.app.try_state<db::DbHandle>());
  // Born 1968-02-10 and retiring at 59 gives 2027-02-10, 55 days after the fixed 2026-12-17.
  // Coverage from 2023-01-01 is then just over four years, short of five.
  p.exec("INSERT INTO user_settings (user_id, birth_date, planned_retirement_age, fehb_current_plan_code, "
         "fehb_current_enrollment, fehb_enrollment_start) VALUES (?1, '1968-02-10', 59, '10', 'self_and_family', "
         "'2023-01-01')",
         {p.user_id});
  shell::twin_recompute_callback(*p.h.app.try_state<db::DbHandle>(), soon, p.user_id,
                                 services::twin::TwinTriggerKind::event, "settings_set_fehb_current_plan");
  int64_t reminders = 0;
  // Stops at two reminders or after 10 s; the exact comparison afterwards also fails on a surplus.
  for (int i = 0; i < 100 && reminders < 2; ++i) {
    std::this_thread::sleep_for(100ms);
    reminders = count(p, "SELECT COUNT(*) FROM notifications WHERE user_id = ?1 AND kind = 'phase22_decision'");
  }
  EXPECT_EQ(reminders, 2);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM decisions WHERE user_id = ?1 AND state = 'open' AND decision_kind IN "
                     "('fehb_five_year_rule', 'sbp_election') AND anchor_date = '2027-02-10'"),
            2);

  PayHarness broken;
  broken.exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES (?1, "
              "'2010-01-01', 'current', 'lots')",
              {broken.user_id});
  shell::twin_recompute_callback(*broken.h.app.try_state<db::DbHandle>(), soon, broken.user_id,
                                 services::twin::TwinTriggerKind::event, "tsp_profile_upsert");
  // Checked at once, while a wrongly requested refresh would still be waiting out its 50 ms delay.
  EXPECT_FALSE(services::calendar::decision_refresh_pending(broken.user_id));

  std::this_thread::sleep_for(200ms);  // the refresh threads are done
  services::calendar::register_calendar_scheduler_hook({});
  // Back to the real clock, or later tests in this process would still see December 2026.
  core::set_fixed_now(std::nullopt);
}

}  // namespace
