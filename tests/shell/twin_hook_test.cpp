// The recompute hook start-up installs into the twin scheduler, driven by a real
// settings save through the command layer.
#include "shell/twin_hook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "services/settings/twin_recompute.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "services/twin/orchestrator.hpp"
#include "shell/boot.hpp"

using namespace tobrink;
using namespace std::chrono_literals;
using tobrink::testing::PayHarness;

namespace {

struct Stored {
  std::string trigger_kind;
  std::optional<std::string> triggered_by;
};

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
  services::settings::set_twin_recompute_requester({});  // the real scheduler
  services::twin::register_twin_scheduler_hook(shell::make_twin_recompute_hook(p.h.app.try_state<db::DbHandle>()));
  auto r = p.call("settings_set_gs_profile", R"({"args":{"profile":{"gsGrade":"GS-12","gsStep":3}}})");
  ASSERT_TRUE(r.ok) << r.error();

  std::vector<Stored> rows;
  for (int i = 0; i < 100; ++i) {
    rows = snapshots(p);
    if (!rows.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  services::twin::register_twin_scheduler_hook(nullptr);
  ASSERT_FALSE(rows.empty()) << "no recompute within 10 s";
  bool found = false;
  for (const auto& s : rows) found |= s.trigger_kind == "event" && s.triggered_by == "settings_set_gs_profile";
  EXPECT_TRUE(found);
}

TEST(TwinHook, ClosedDatabaseDoesNothingAndFailuresAreLogged) {
  log::CaptureSink sink;
  db::DbHandle closed;
  shell::twin_recompute_callback(closed, 1, services::twin::TwinTriggerKind::event, "x");
  EXPECT_TRUE(sink.find(shell::kTwinRecomputeFailed).empty());

  PayHarness p;
  p.exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES (?1, "
         "'2010-01-01', 'current', 'lots')",
         {p.user_id});
  shell::twin_recompute_callback(*p.h.app.try_state<db::DbHandle>(), p.user_id, services::twin::TwinTriggerKind::event,
                                 "tsp_profile_upsert");
  const auto logged = sink.find(shell::kTwinRecomputeFailed, shell::kBootTarget);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(*logged[0].field("user_id"), std::to_string(p.user_id));
  EXPECT_TRUE(logged[0].field("error")->starts_with("load inputs: database error: "));
  EXPECT_TRUE(snapshots(p).empty());
}

}  // namespace
