// The twin's snapshot commands through the dispatcher.
#include <gtest/gtest.h>

#include <set>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/ipc.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

// Each test gets a new harness and a clock pinned to noon UTC on 1 March 2026, so a snapshot taken
// without asOf has a known time.
class TwinCommands : public ::testing::Test {
 protected:
  TwinCommands() {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12)));
  }
  ~TwinCommands() override { core::set_fixed_now(std::nullopt); }

  // A failure is recorded with the command and its error, but the test goes on with whatever value
  // the result holds. Calls that are expected to fail go to the harness directly.
  json::Value ok(const std::string& command, const std::string& payload = "{}") {
    auto r = p.call(command, payload);
    EXPECT_TRUE(r.ok) << command << ": " << r.error();
    return r.value;
  }
  std::size_t listed(const std::string& payload) { return ok("twin_list", payload).size(); }
  // Copies of the one stored snapshot with other ids and times.
  void copies(int n, std::string_view time_sql) {
    // Needs one stored snapshot of the user to clone; with none, the SELECT is empty and nothing
    // is inserted. The time expression is pasted into the SQL and may use ?2, which runs from 100
    // upwards and also makes the ids unique.
    for (int i = 0; i < n; ++i)
      p.exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
             "methodology_versions_json, trigger_kind, computation_duration_ms, partial) SELECT 'twin_copy_' || ?2, "
             "user_id, " + std::string(time_sql) + ", input_hash, inputs_json, outputs_json, methodology_versions_json, "
             "trigger_kind, computation_duration_ms, partial FROM twin_snapshots WHERE user_id = ?1 LIMIT 1",
             {p.user_id, 100 + i});
  }

  PayHarness p;
};

TEST_F(TwinCommands, RecomputeArgumentsAndTriggerKinds) {
  json::Value s = ok("twin_recompute");
  EXPECT_EQ(s.find("triggerKind")->as_string(), "manual");
  // With no arguments the key is left out altogether, unlike the trigger kind, which falls back to
  // manual.
  EXPECT_FALSE(s.find("triggeredBy"));
  EXPECT_EQ(s.find("snapshotAt")->as_string(), "2026-03-01T12:00:00.000Z");

  // Kinds are matched by exact case, and an unknown one is stored as manual instead of being
  // refused.
  struct Case {
    const char* kind;
    const char* stored;
  } cases[] = {{"tick", "tick"}, {"TICK", "manual"}, {"baseline_change", "baseline_change"}, {"whatever", "manual"}};
  // Gives the four cases the days 2 to 5 March. The literal zero in the date prefix limits this to
  // single-digit days.
  int day = 2;
  for (const auto& c : cases) {
    const std::string as_of = "2026-03-0" + std::to_string(day++) + "T08:00:00Z";
    s = ok("twin_recompute", std::string(R"({"args":{"triggerKind":")") + c.kind + R"(","triggeredBy":"page","asOf":")" +
                                 as_of + R"("}})");
    EXPECT_EQ(s.find("triggerKind")->as_string(), c.stored) << c.kind;
    EXPECT_EQ(s.find("triggeredBy")->as_string(), "page");
  }
  EXPECT_EQ(p.call("twin_recompute", R"({"args":{"asOf":"9999"}})").error(),
            "invalid_input:asOf must be an RFC 3339 timestamp");
  // Noon at five hours behind UTC is 17:00 UTC; times are stored in UTC with milliseconds,
  // whatever offset was sent.
  EXPECT_EQ(ok("twin_recompute", R"({"args":{"asOf":"2026-03-10T12:00:00-05:00"}})").find("snapshotAt")->as_string(),
            "2026-03-10T17:00:00.000Z");
}

TEST_F(TwinCommands, LatestGetAndDelete) {
  // Having no snapshot is a normal answer of null, and so is asking for an unknown id below;
  // leaving the id out is an error.
  EXPECT_TRUE(ok("twin_get_latest").is_null());
  EXPECT_EQ(listed("{}"), 0u);
  const std::string id = ok("twin_recompute").find("id")->as_string();
  EXPECT_EQ(ok("twin_get_latest").find("id")->as_string(), id);
  EXPECT_EQ(ok("twin_get", R"({"args":{"id":")" + id + R"("}})").find("id")->as_string(), id);
  EXPECT_TRUE(ok("twin_get", R"({"args":{"id":"twin_none"}})").is_null());
  EXPECT_EQ(json::dump(ok("twin_snapshot_delete", R"({"args":{"id":")" + id + R"("}})")), R"({"deleted":true})");
  // Deleting again succeeds and reports false, so the caller can tell whether a row went.
  EXPECT_EQ(json::dump(ok("twin_snapshot_delete", R"({"args":{"id":")" + id + R"("}})")), R"({"deleted":false})");
  EXPECT_FALSE(p.call("twin_get", "{}").ok) << "the id is required";
}

TEST_F(TwinCommands, ListLimitsAndCursor) {
  ok("twin_recompute");
  // Makes 60 snapshots with the original. The remainder of 28 keeps each day within February: 100
  // % 28 is 16, which gives day 17.
  copies(59, "'2026-02-' || printf('%02d', 1 + ?2 % 28) || 'T00:00:00.000Z'");
  EXPECT_EQ(listed("{}"), 10u);
  EXPECT_EQ(listed(R"({"args":null})"), 10u);
  // Whole numbers outside the range are moved to its ends, 0 to 1 and 1000 to 50, while the
  // default is 10.
  EXPECT_EQ(listed(R"({"args":{"limit":0}})"), 1u);
  EXPECT_EQ(listed(R"({"args":{"limit":1000}})"), 50u);
  // The arguments may also come as an array, whose first element is the limit.
  EXPECT_EQ(listed(R"({"args":[5]})"), 5u);
  // These fail in decoding and are not clamped: a negative number, 2^32 (one more than 32 unsigned
  // bits hold), a fraction and a string.
  for (const char* bad : {R"({"args":{"limit":-1}})", R"({"args":{"limit":4294967296}})", R"({"args":{"limit":2.5}})",
                          R"({"args":["5"]})"})
    EXPECT_FALSE(p.call("twin_list", bad).ok) << bad;

  // Paging through snapshots that share one time: the pair (time, id) loses none.
  p.exec("UPDATE twin_snapshots SET snapshot_at = '2026-01-01T00:00:00.000Z' WHERE user_id = ?1", {p.user_id});
  std::set<std::string> seen;
  std::string payload = R"({"args":{"limit":7}})";
  // Sixty rows in sevens take eight full pages and one of four, and the tenth request comes back
  // empty. The bound of 20 ends the loop even if the cursor stops moving.
  for (int page = 0; page < 20; ++page) {
    json::Value rows = ok("twin_list", payload);
    if (rows.size() == 0) break;
    for (const auto& r : rows.as_array()) seen.insert(r.find("id")->as_string());
    // The last row of a page is the cursor for the next. Its id is needed because all the times
    // are now equal.
    const json::Value& last = rows.as_array().back();
    payload = R"({"args":{"limit":7,"before":")" + last.find("snapshotAt")->as_string() + R"(","beforeId":")" +
              last.find("id")->as_string() + R"("}})";
  }
  EXPECT_EQ(seen.size(), 60u);
  // The time is compared strictly, so rows at exactly that moment are left out, and here that is
  // all of them.
  EXPECT_EQ(listed(R"({"args":{"before":"2026-01-01T00:00:00.000Z"}})"), 0u)
      << "without the id, the time alone is the cursor";
}

TEST_F(TwinCommands, DamagedRowsAndClosedDatabase) {
  const std::string id = ok("twin_recompute").find("id")->as_string();
  // An opening brace alone is not valid JSON, so the row is still found but cannot be read.
  p.exec("UPDATE twin_snapshots SET inputs_json = '{' WHERE id = ?1", {id});
  log::CaptureSink sink;
  struct Case {
    const char* command;
    std::string payload;
    const char* message;
  } cases[] = {
      {"twin_get", R"({"args":{"id":")" + id + R"("}})", "twin_get failed"},
      {"twin_get_latest", "{}", "twin_get_latest failed"},
      {"twin_list", "{}", "twin_list failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.call(c.command, c.payload).error(), "internal_error") << c.command;
    const auto logged = sink.find(c.message, "tobrink_lib::commands::twin");
    ASSERT_EQ(logged.size(), 1u) << c.command;
    // The error names the column by number. Counted from zero in the column order used by the
    // copying INSERT above, inputs_json is 4.
    EXPECT_NE(logged[0].field("error")->find("index: 4"), std::string::npos);
  }

  tobrink::testing::IpcHarness closed;
  closed.app.manage(std::make_shared<db::DbHandle>());
  for (const char* command : {"twin_recompute", "twin_get_latest", "twin_list"})
    EXPECT_EQ(closed.call(command).error(), "db_not_open") << command;
  // The id is supplied so that the call gets past argument decoding and the closed database gives
  // the answer.
  EXPECT_EQ(closed.call("twin_get", R"({"args":{"id":"x"}})").error(), "db_not_open");
  EXPECT_EQ(closed.call("twin_snapshot_delete", R"({"args":{"id":"x"}})").error(), "db_not_open");
}

}  // namespace

namespace {

// Compared as text, so the key order counts, and so does the decimal point that marks the
// percentages as floating-point values.
constexpr const char* kDefaults =
    R"({"thresholds":{"totalPvPct":5.0,"fersAnnuityDropCents":20000,"tspGlidePathPct":10.0,"fehbFiveYearRuleRiskMonths":6},"alertsEnabled":true})";

TEST_F(TwinCommands, DriftThresholds) {
  EXPECT_EQ(json::dump(ok("twin_drift_thresholds_get")), kDefaults);
  // Counts the rows directly, because the defaults returned above would look the same whether or
  // not they had been saved.
  EXPECT_EQ(p.with_conn([&](db::Connection& c) {
    return *c.query_row("SELECT COUNT(*) FROM user_settings WHERE user_id = ?1", {p.user_id},
                        [](const db::Row& r) { return r.get_i64(0); });
  }), 0) << "reading creates no row";

  // One negative value refuses the whole update; the defaults read afterwards show that the valid
  // fields beside it were not saved either.
  EXPECT_EQ(p.call("twin_drift_thresholds_update",
                   R"({"args":{"thresholds":{"totalPvPct":1,"fersAnnuityDropCents":-1,"tspGlidePathPct":1,"fehbFiveYearRuleRiskMonths":1}}})")
                .error(),
            "invalid_input:threshold_negative");
  EXPECT_EQ(json::dump(ok("twin_drift_thresholds_get")), kDefaults);

  // Zero is allowed. The extra scdMovementDays is accepted but does not come back in the answer.
  EXPECT_EQ(json::dump(ok("twin_drift_thresholds_update",
                          R"({"args":{"thresholds":{"totalPvPct":0,"fersAnnuityDropCents":0,"tspGlidePathPct":0,)"
                          R"("fehbFiveYearRuleRiskMonths":0,"scdMovementDays":30},"alertsEnabled":false}})")),
            R"({"thresholds":{"totalPvPct":0.0,"fersAnnuityDropCents":0,"tspGlidePathPct":0.0,"fehbFiveYearRuleRiskMonths":0},"alertsEnabled":false})");
  // The array form fills the thresholds by position, and the null leaves the switch at the false
  // stored just before.
  EXPECT_EQ(json::dump(*ok("twin_drift_thresholds_update", R"({"args":[[7.5,1,2,3],null]})").find("alertsEnabled")), "false")
      << "without alertsEnabled the stored switch stays";
  // A NULL column falls back to its own default of 5.0, while the other three keep the 1, 2 and 3
  // from the array.
  p.exec("UPDATE user_settings SET drift_total_pv_pct_threshold = NULL WHERE user_id = ?1", {p.user_id});
  EXPECT_EQ(json::dump(*ok("twin_drift_thresholds_get").find("thresholds")),
            R"({"totalPvPct":5.0,"fersAnnuityDropCents":1,"tspGlidePathPct":2.0,"fehbFiveYearRuleRiskMonths":3})");
  // A surplus field is ignored, but a missing one is an error and is not filled from the stored
  // values.
  EXPECT_FALSE(p.call("twin_drift_thresholds_update", R"({"args":{"thresholds":{"totalPvPct":1,"fersAnnuityDropCents":1,"tspGlidePathPct":1}}})").ok);
}

TEST_F(TwinCommands, DriftDetect) {
  p.exec("INSERT INTO user_settings (user_id, birth_date, planned_retirement_age, ss_pia_fra_monthly) VALUES (?1, "
         "'1970-05-01', 62, 2500)",
         {p.user_id});
  // Both snapshots are taken at the same pinned time, so the only input changed between them is
  // the monthly amount, raised from 2500 to 3500.
  const std::string prior = ok("twin_recompute").find("id")->as_string();
  p.exec("UPDATE user_settings SET ss_pia_fra_monthly = 3500 WHERE user_id = ?1", {p.user_id});
  const std::string current = ok("twin_recompute").find("id")->as_string();
  json::Value findings =
      ok("twin_drift_detect", R"({"args":{"priorId":")" + prior + R"(","currentId":")" + current + R"("}})");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings.as_array()[0].find("detectorId")->as_string(), "total_pv_movement");
  EXPECT_EQ(findings.as_array()[0].find("severity")->as_string(), "high");
  EXPECT_EQ(json::dump(ok("twin_drift_detect", R"({"args":{"priorId":")" + prior + R"(","currentId":")" + prior + R"("}})")), "[]");
  // Both ids are unknown here, and the prior one is reported first.
  EXPECT_EQ(p.call("twin_drift_detect", R"({"args":{"priorId":"x","currentId":"y"}})").error(),
            "invalid_input:snapshot_not_found:prior");
  EXPECT_EQ(p.call("twin_drift_detect", R"({"args":{"priorId":")" + prior + R"(","currentId":"y"}})").error(),
            "invalid_input:snapshot_not_found:current");
}

}  // namespace

namespace {

constexpr const char* kInput =
    R"({"currentBalanceCents":5000000,"yearsToRetirement":20,"fundAllocation":{"g":0.2,"f":0,"c":0.8,"s":0,"i":0},"contributionAnnualCents":900000})";

// The extra text lands inside args just after the input, so it must be empty or begin with a
// comma.
std::string mc_args(const std::string& extra, const std::string& input = kInput) {
  return R"({"args":{"input":)" + input + extra + "}}";
}

TEST_F(TwinCommands, MonteCarloCacheAnswersOnlyWhatItStandsFor) {
  json::Value first = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200)"));
  EXPECT_EQ(first.find("cacheHit")->as_bool(), false);
  EXPECT_EQ(first.find("distribution")->find("nSimulations")->as_integer(), 200);
  json::Value again = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200)"));
  EXPECT_TRUE(again.find("cacheHit")->as_bool());
  EXPECT_EQ(*again.find("distribution"), *first.find("distribution"));

  json::Value more = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":300)"));
  EXPECT_FALSE(more.find("cacheHit")->as_bool()) << "another count is another result";
  EXPECT_EQ(more.find("distribution")->find("nSimulations")->as_integer(), 300);

  // The seed is part of what identifies a run: no seed, 7 and 8 are kept apart even with the same
  // input and count.
  json::Value seeded = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200,"seed":7)"));
  EXPECT_FALSE(seeded.find("cacheHit")->as_bool()) << "an unseeded run does not stand for a seeded one";
  json::Value seeded_again = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200,"seed":7)"));
  EXPECT_TRUE(seeded_again.find("cacheHit")->as_bool());
  EXPECT_EQ(*seeded_again.find("distribution"), *seeded.find("distribution"));
  EXPECT_FALSE(ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200,"seed":8)")).find("cacheHit")->as_bool());
  EXPECT_EQ(*ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200)")).find("distribution"), *first.find("distribution"))
      << "an unseeded request still finds the unseeded run";
  // Hits add no rows, so the seven requests so far have left four.
  EXPECT_EQ(p.with_conn([&](db::Connection& c) {
    return *c.query_row("SELECT COUNT(*) FROM monte_carlo_runs WHERE user_id = ?1", {p.user_id},
                        [](const db::Row& r) { return r.get_i64(0); });
  }), 4) << "runs of 200 and 300 unseeded, of seeds 7 and 8";

  // The count is capped, so asking for 50000 runs 10000 simulations.
  EXPECT_EQ(ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":50000,"seed":1)")).find("distribution")->find("nSimulations")->as_integer(),
            10000);
  // With no simulations the histogram still has one placeholder bin, from 0 to 1 with a count of
  // 0, and the result is cached like the others.
  json::Value empty = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":0)"));
  EXPECT_EQ(json::dump(*empty.find("distribution")->find("histogram")), R"([{"binStartCents":0,"binEndCents":1,"count":0}])");
  EXPECT_TRUE(ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":0)")).find("cacheHit")->as_bool());

  // Relabels every stored run of the user. The request for 200 was a hit before, so the miss comes
  // from the method version alone.
  p.exec("UPDATE monte_carlo_runs SET methodology_version = 'tsp_monte_carlo_gbm@0.9' WHERE user_id = ?1", {p.user_id});
  EXPECT_FALSE(ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":200)")).find("cacheHit")->as_bool())
      << "a result of another method is not reused";
}

TEST_F(TwinCommands, MonteCarloDamagedRowIsAMissAndTheCacheKeepsTen) {
  ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":20)"));
  // The replacement is valid JSON but lacks the rest of the distribution, so it fails when it is
  // turned back into a result and not when it is parsed.
  p.exec("UPDATE monte_carlo_runs SET distribution_json = '{\"p10\":1}' WHERE user_id = ?1", {p.user_id});
  log::CaptureSink sink;
  json::Value r = ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":20)"));
  EXPECT_FALSE(r.find("cacheHit")->as_bool());
  EXPECT_EQ(sink.find("monte_carlo: cached run does not read; computing again").size(), 1u);
  // The recomputed run was stored in a readable form, so the same request is a hit again.
  EXPECT_TRUE(ok("twin_monte_carlo_tsp_run", mc_args(R"(,"n":20)")).find("cacheHit")->as_bool());

  // Eleven different balances make eleven distinct inputs, which with the earlier run is more than
  // the cache keeps. The allocation is given as an array here.
  for (int balance = 1; balance <= 11; ++balance)
    ok("twin_monte_carlo_tsp_run",
       mc_args(R"(,"n":5)", R"({"currentBalanceCents":)" + std::to_string(balance) +
                                R"(,"yearsToRetirement":1,"fundAllocation":[1,0,0,0,0],"contributionAnnualCents":0})"));
  // Clearing reports how many runs it removed: ten remain of the twelve distinct requests.
  EXPECT_EQ(ok("twin_monte_carlo_clear_cache").find("deleted")->as_integer(), 10);
  EXPECT_EQ(json::dump(ok("twin_monte_carlo_clear_cache")), R"({"deleted":0})");
  EXPECT_FALSE(p.call("twin_monte_carlo_tsp_run", R"({"args":{"input":{"yearsToRetirement":1}}})").ok);
}

}  // namespace
