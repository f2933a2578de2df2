// Recomputing a user's twin: reuse, insert, prune, the as-of time, failures; and the
// snapshot store the recompute writes to.
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/snapshot.hpp"
#include "twin_db.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
using tobrink::testing::TwinDb;

namespace {

// The 250 ms show up in expected texts, so a lost fraction of a second is noticed: at(3, 1) is
// 2026-03-01T12:00:00.250Z.
core::TimePoint at(int month, int day, int hour = 12) {
  using namespace std::chrono;
  return sys_days(year(2026) / month / day) + hours(hour) + milliseconds(250);
}

class TwinRecompute : public TwinDb {
 protected:
  // The clock is fixed before any test body runs, since snapshot times and reuse by day depend on
  // it. The destructor gives it up again, or later tests in the process would keep running on 1
  // March 2026.
  TwinRecompute() {
    core::set_fixed_now(at(3, 1));
    settings("birth_date = '1970-05-01', planned_retirement_age = 62, ss_pia_fra_monthly = 2500");
  }
  ~TwinRecompute() override { core::set_fixed_now(std::nullopt); }

  // Uses EXPECT because ASSERT needs a function returning void. After a failure the caller gets an
  // empty snapshot, so the test goes on to report its own mismatches instead of dereferencing an
  // error.
  TwinSnapshot recompute(TwinRecomputeRequest request = {}) {
    auto s = recompute_twin(conn, user, request);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : TwinSnapshot{};
  }
  TwinRecomputeRequest as_of(std::string text) {
    TwinRecomputeRequest r;
    r.as_of = std::move(text);
    return r;
  }
  int64_t rows() { return count("SELECT COUNT(*) FROM twin_snapshots WHERE user_id = ?1"); }
};

TEST_F(TwinRecompute, InsertsASnapshotRow) {
  TwinRecomputeRequest request;
  request.trigger_kind = TwinTriggerKind::event;
  request.triggered_by = "settings_set_gs_profile";
  const TwinSnapshot s = recompute(request);
  EXPECT_TRUE(s.id.starts_with("twin_"));
  EXPECT_EQ(s.id.size(), 5u + 36u);
  // Without an as-of time, the snapshot, its inputs and its outputs all carry the current time.
  EXPECT_EQ(s.snapshot_at, "2026-03-01T12:00:00.250Z");
  EXPECT_EQ(s.inputs.as_of, s.snapshot_at);
  EXPECT_EQ(s.outputs.computed_at, s.snapshot_at);
  EXPECT_EQ(s.input_hash.size(), 64u);
  // The fixture's settings yield a method version for social security alone, as the stored map
  // below shows, so the snapshot counts as partial.
  EXPECT_TRUE(s.partial);

  auto stored = load_twin_snapshot(conn, user, s.id);
  // Two layers are checked: the outer result fails when the read fails, the inner optional is
  // empty when no such row exists.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, s) << "the row reads back as the snapshot returned";
  // Reads the raw columns past the snapshot reader, so that a writer and a reader wrong in the
  // same way can't hide each other. The four values are joined with | for one comparison.
  auto columns = conn.query_row(
      "SELECT trigger_kind, triggered_by, partial, methodology_versions_json FROM twin_snapshots WHERE id = ?1", {s.id},
      [](const db::Row& r) { return *r.get_text(0) + "|" + *r.get_text(1) + "|" + std::to_string(*r.get_i64(2)) + "|" + *r.get_text(3); });
  ASSERT_TRUE(columns);
  EXPECT_EQ(*columns, R"(event|settings_set_gs_profile|1|{"pension":null,"tsp":null,"fehbInRetirement":null,)"
                      R"("socialSecurity":"social_security_pia_pv@1.3"})");
}

TEST_F(TwinRecompute, ReusesTheNewestSnapshotOfTheSameDayAndInputs) {
  const TwinSnapshot first = recompute();
  // Six hours later and with another trigger kind, yet the first snapshot comes back whole, its
  // old time and trigger included: neither the hour nor the trigger counts for reuse.
  core::set_fixed_now(at(3, 1, 18));
  TwinRecomputeRequest again;
  again.trigger_kind = TwinTriggerKind::tick;
  const TwinSnapshot second = recompute(again);
  EXPECT_EQ(second, first) << "a page load later that day stores nothing new";
  EXPECT_EQ(rows(), 1);

  // The settings are unchanged here; the new day alone changes the input hash.
  core::set_fixed_now(at(3, 2));
  const TwinSnapshot next_day = recompute();
  EXPECT_NE(next_day.id, first.id);
  EXPECT_NE(next_day.input_hash, first.input_hash);

  // Changed and changed back: the older snapshot with these inputs is not the newest.
  settings("ss_pia_fra_monthly = 2600");
  // The clock stands still from next_day on, so next_day, changed and back share one snapshot_at.
  // Time alone therefore can't tell which is the latest; the row stored last has to win. The four
  // rows are first, next_day, changed and back.
  const TwinSnapshot changed = recompute();
  settings("ss_pia_fra_monthly = 2500");
  const TwinSnapshot back = recompute();
  EXPECT_NE(back.id, next_day.id);
  EXPECT_EQ(back.input_hash, next_day.input_hash);
  EXPECT_NE(changed.input_hash, back.input_hash);
  auto latest = load_latest_twin_snapshot(conn, user);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, back.id);
  EXPECT_EQ(rows(), 4);
}

// A snapshot stored by an older method, with today's inputs, is not today's valuation.
TEST_F(TwinRecompute, ASnapshotOfAnOlderMethodIsNotReused) {
  const TwinSnapshot first = recompute();
  // Rewrites the stored version text only and leaves input_hash as it was, so the method version
  // is the sole reason to refuse reuse below.
  exec("UPDATE twin_snapshots SET methodology_versions_json = replace(methodology_versions_json, "
       "'social_security_pia_pv@1.3', 'social_security_pia_pv@1.2') WHERE id = ?1",
       {first.id});
  core::set_fixed_now(at(3, 1, 18));
  const TwinSnapshot second = recompute();
  EXPECT_NE(second.id, first.id);
  // Equal hashes with different ids show that the hash doesn't cover the method version: reuse has
  // to compare the versions as well.
  EXPECT_EQ(second.input_hash, first.input_hash);
  EXPECT_EQ(second.methodology_versions, first.methodology_versions);
  core::set_fixed_now(at(3, 1, 20));
  EXPECT_EQ(recompute().id, second.id) << "the newer one is reused";
  EXPECT_EQ(rows(), 2);
}

TEST_F(TwinRecompute, APastAsOfWithUnchangedInputsReusesItsSnapshot) {
  const TwinSnapshot today = recompute();
  const TwinSnapshot past = recompute(as_of("2026-01-15T09:00:00.000Z"));
  EXPECT_NE(past.id, today.id);
  // Both times fall on 15 January, the day of the past snapshot, so 21:30 finds the one computed
  // for 09:00.
  for (const char* again : {"2026-01-15T09:00:00.000Z", "2026-01-15T21:30:00.000Z"})
    EXPECT_EQ(recompute(as_of(again)).id, past.id) << again;
  // The past snapshot was stored last, yet a call for the current time still finds today's row and
  // adds none.
  EXPECT_EQ(recompute().id, today.id);
  EXPECT_EQ(rows(), 2);
  auto latest = load_latest_twin_snapshot(conn, user);
  ASSERT_TRUE(latest && *latest);
  // The latest snapshot goes by snapshot_at, not by the order of storing: the January row was
  // written after today's.
  EXPECT_EQ((*latest)->id, today.id);
}

TEST_F(TwinRecompute, AsOfMustBeAnRfc3339Time) {
  // The offset is converted to UTC and the fraction padded to milliseconds: 10:00:00.5 at -05:00
  // becomes 15:00:00.500Z.
  const TwinSnapshot s = recompute(as_of("2026-02-10T10:00:00.5-05:00"));
  EXPECT_EQ(s.snapshot_at, "2026-02-10T15:00:00.500Z");
  EXPECT_EQ(s.created_at, "2026-03-01T12:00:00.250Z") << "created_at is the real time";
  // Refused are impossible dates, a date without a time, a space in place of the T, and plain
  // words. The empty text is an error too, not a missing as-of time.
  for (const char* bad : {"9999-99-99", "2026-03-01", "2026-03-01 10:00:00Z", "2026-02-30T00:00:00Z", "tomorrow", ""}) {
    auto r = recompute_twin(conn, user, as_of(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), core::Status::invalid_input(kAsOfNotRfc3339));
  }
  // The one row is from the first, valid call; the refused ones stored nothing.
  EXPECT_EQ(rows(), 1);
}

TEST_F(TwinRecompute, ElevenRecomputesLeaveTen) {
  std::vector<std::string> ids;
  for (int day = 1; day <= 11; ++day) {
    // A day of its own for each call keeps any snapshot from being reused, so eleven rows are
    // inserted and the eleventh insert pushes out 1 January.
    core::set_fixed_now(at(1, day));
    ids.push_back(recompute().id);
  }
  EXPECT_EQ(rows(), 10);
  EXPECT_FALSE(*load_twin_snapshot(conn, user, ids.front())) << "the oldest goes";
  EXPECT_TRUE(*load_twin_snapshot(conn, user, ids.back()));

  // An as-of time older than all ten: the call keeps what it returns.
  const TwinSnapshot old = recompute(as_of("2025-06-01T00:00:00Z"));
  EXPECT_TRUE(*load_twin_snapshot(conn, user, old.id));
  // Pruning strictly by age would delete the row just inserted for June 2025. It is spared, and 2
  // January, by now the oldest of the others, goes instead.
  EXPECT_FALSE(*load_twin_snapshot(conn, user, ids[1]));
  EXPECT_EQ(rows(), 10);
}

TEST_F(TwinRecompute, APruneFailureStillReturnsTheSnapshot) {
  // The trigger aborts deletes but not inserts, so the snapshot is stored and only the pruning
  // after it fails.
  exec("CREATE TRIGGER no_delete BEFORE DELETE ON twin_snapshots BEGIN SELECT RAISE(ABORT, 'busy'); END");
  for (int day = 1; day <= 11; ++day) {
    core::set_fixed_now(at(1, day));
    recompute();
  }
  // The sink starts after the loop because the eleventh day's pruning has already failed and
  // warned; only the twelfth day's warning may be counted.
  log::CaptureSink sink;
  core::set_fixed_now(at(1, 12));
  const TwinSnapshot s = recompute();
  EXPECT_TRUE(*load_twin_snapshot(conn, user, s.id));
  const auto warned = sink.find(kPruneFailed, kOrchestratorTarget);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  ASSERT_TRUE(warned[0].field("user_id"));
  EXPECT_EQ(*warned[0].field("user_id"), std::to_string(user));
  EXPECT_NE(warned[0].field("error")->find("busy"), std::string::npos);
}

TEST_F(TwinRecompute, ASalaryHistoryFailureStoresNothing) {
  // The text 'lots' stands where a number of cents is expected, so loading the salary history
  // fails before a snapshot exists.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES (?1, '2010-01-01', "
       "'current', 'lots')",
       {user});
  auto r = recompute_twin(conn, user, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::Code::other);
  EXPECT_TRUE(r.error().message().starts_with("load inputs: database error: ")) << r.error().message();
  EXPECT_EQ(rows(), 0);
}

TEST_F(TwinRecompute, DeletingASnapshotTakesItsScenarioRunsAndClearsDecisions) {
  const TwinSnapshot s = recompute();
  exec("INSERT INTO twin_scenario_runs (id, user_id, baseline_snapshot_id, input_overrides_json, baseline_outputs_json, "
       "scenario_outputs_json, delta_json, run_at) VALUES ('scn_1', ?1, ?2, '{}', '{}', '{}', '{}', 't')",
       {user, s.id});
  exec("INSERT INTO decisions (id, user_id, decision_kind, decision_version, anchor_date, surfacing_date, "
       "expiration_date, severity, short_label, body_text, evidence_refs, twin_snapshot_id) VALUES ('d1', ?1, 'k', "
       "'1', 'a', 's', 'e', 'info', 'l', 'b', '[]', ?2)",
       {user, s.id});
  // A wrong user is no error: the read succeeds with an empty result and the delete reports 0
  // rows. Both checks have to come before the real delete, while the row still exists.
  auto other = load_twin_snapshot(conn, user + 1, s.id);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other) << "another user's id is not found";
  EXPECT_EQ(*delete_twin_snapshot(conn, user + 1, s.id), 0);
  EXPECT_EQ(*delete_twin_snapshot(conn, user, s.id), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM twin_scenario_runs WHERE user_id = ?1"), 0);
  // The decision outlives its snapshot and only loses the reference, whereas the scenario run is
  // removed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM decisions WHERE user_id = ?1 AND twin_snapshot_id IS NULL"), 1);
}

TEST_F(TwinRecompute, StoredRowsReadStrictly) {
  const TwinSnapshot s = recompute();
  // A partial of 2 reads as true, an upper-case trigger kind is still recognised, and a NULL
  // triggered_by leaves its key out of the JSON.
  exec("UPDATE twin_snapshots SET partial = 2, trigger_kind = 'MANUAL', triggered_by = NULL WHERE id = ?1", {s.id});
  auto read = load_twin_snapshot(conn, user, s.id);
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->partial);
  EXPECT_EQ((*read)->trigger_kind, TwinTriggerKind::manual);
  EXPECT_EQ(write_twin_snapshot_json(**read).find("triggeredBy"), std::string::npos);

  core::set_fixed_now(at(3, 2));
  recompute();
  auto page = list_twin_snapshots(conn, user, 10, std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 2u);
  // Pages run from newest to oldest, so the snapshot of 1 March comes second.
  EXPECT_EQ((*page)[1].id, s.id);
  auto before = list_twin_snapshots(conn, user, 10, SnapshotCursor{(*page)[0].snapshot_at, std::nullopt});
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u) << "the cursor is exclusive";

  exec("UPDATE twin_snapshots SET inputs_json = 'not json' WHERE id = ?1", {s.id});
  auto broken = load_twin_snapshot(conn, user, s.id);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, core::Code::database);
  // The index in the message is the column's position in the query, counted from 0: 4 for the
  // inputs here, 6 for the method versions below.
  EXPECT_TRUE(describe(broken.error()).starts_with("database error: Conversion error from type Text at index: 4"))
      << describe(broken.error());
  EXPECT_FALSE(list_twin_snapshots(conn, user, 10, std::nullopt)) << "no partial page";
  // Puts valid inputs back first, so the next failure can come only from the unknown key pensions.
  exec("UPDATE twin_snapshots SET inputs_json = ?2, methodology_versions_json = '{\"pensions\":null}' WHERE id = ?1",
       {s.id, write_twin_inputs_json(s.inputs)});
  auto versions = load_twin_snapshot(conn, user, s.id);
  ASSERT_FALSE(versions);
  EXPECT_NE(describe(versions.error()).find("index: 6"), std::string::npos);
}

}  // namespace
