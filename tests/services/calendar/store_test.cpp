// The decision store and the context builder on a real database at the current
// schema: the upsert's matching, refreshing, expiring and rollback, the row reader,
// the reminder list, the patch statement, and what build_decision_context reads.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calendar/context.hpp"
#include "services/calendar/store.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

using namespace tobrink;
using namespace tobrink::services::calendar;

namespace {

// The default expiration lies after the fixture's usual today of 2026-06-01, so a finding stays
// open unless a test passes an earlier date. The dollar impact is left unset, which lets a later
// case add one as a change.
DecisionFinding finding(DecisionKind kind, std::string anchor, std::string expiration = "2026-12-31") {
  DecisionFinding f;
  f.kind = kind;
  f.version = "test@1.0";
  f.anchor_date = std::move(anchor);
  f.surfacing_date = "2026-01-01";
  f.expiration_date = std::move(expiration);
  f.severity = AlertSeverity::medium;
  f.short_label = "Label";
  f.body_text = "Body";
  f.evidence_refs = {{DecisionEvidenceKind::twin_field, "user.dob"}};
  return f;
}

// The tests reach the store through one connection and one user, and read the rows back with plain
// SQL, so a reader and a writer that share a mistake cannot hide it from each other.
class DecisionStore : public ::testing::Test {
 protected:
  // conn_ is built first because the user row goes into its schema. Several tests read the table
  // without a filter, so they rely on it holding no decisions at the start.
  DecisionStore() : conn_(tobrink::testing::pay_schema_db()) { user_ = *db::get_or_create_user(conn_); }

  // A failure is recorded and an empty result returned, so the caller's checks run on zeros
  // instead of reading an absent value. A test that expects a failure has to call upsert_decisions
  // itself.
  DecisionUpsertResult upsert(std::vector<DecisionFinding> findings, std::string today = "2026-06-01",
                              std::string cadence = "90,30,7,1") {
    DecisionUpsertRequest r{std::move(findings), std::move(today), std::move(cadence), user_, std::nullopt};
    auto out = upsert_decisions(conn_, r);
    EXPECT_TRUE(out) << (out ? "" : out.error().detail);
    return out ? std::move(*out) : DecisionUpsertResult{};
  }
  // Gives the first column as text. An SQL NULL reads as "NULL" and a failed query as "ERR " with
  // the database's message, so either shows up in the comparison that fails.
  std::string text(const std::string& sql, db::Params params = {}) {
    auto v = conn_.query_row(sql, params, [](const db::Row& r) -> db::SqlResult<std::string> {
      if (r.is_null(0)) return std::string("NULL");
      return r.get_text(0);
    });
    return v ? *v : "ERR " + v.error().message;
  }
  // ASSERT_TRUE needs a void function and returns only from this one: after a failed statement the
  // test is marked failed but goes on with its next line.
  void exec(const std::string& sql, db::Params params = {}) {
    auto r = conn_.execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // Looks the row up by kind alone, so it is meant for tests that hold a single decision of that
  // kind.
  std::string id_of(DecisionKind kind) {
    return text("SELECT id FROM decisions WHERE decision_kind = ?1", {kind_stored_text(kind)});
  }
  // The row id is the connection's last insert, so it has to be read before another insert runs.
  int64_t other_user() {
    exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')");
    return conn_.last_insert_rowid();
  }

  db::Connection conn_;
  int64_t user_ = 0;
};

}  // namespace

// The stored text is not the enumerator's name: mra_plus10 is kept as mra_plus_10. RowReader shows
// the other side, where a row holding the enumerator's spelling is refused.
TEST_F(DecisionStore, InsertStoresTheStoredKindTextAndTheDefaults) {
  auto r = upsert({finding(DecisionKind::mra_plus10, "2030-01-01"), finding(DecisionKind::scd_retirement30y, "2031-01-01")},
                  "2026-06-01", "");
  EXPECT_EQ(r.inserted, 2u);
  ASSERT_EQ(r.decisions.size(), 2u);
  EXPECT_EQ(text("SELECT group_concat(decision_kind, ' ') FROM (SELECT decision_kind FROM decisions ORDER BY anchor_date)"),
            "mra_plus_10 scd_retirement_30y");
  // LIMIT 1 without an order is enough, since both rows were written by one request and agree in
  // these columns.
  EXPECT_EQ(text("SELECT reminder_cadence || '|' || state || '|' || reminders_dispatched_json || '|' || "
                 "ifnull(twin_snapshot_id, 'NULL') FROM decisions LIMIT 1"),
            "|open|[]|NULL")
      << "the empty default cadence is taken verbatim";
  EXPECT_EQ(r.decisions[0].id.size(), 36u);
  EXPECT_EQ(r.decisions[0].evidence_refs, finding(DecisionKind::mra_plus10, "").evidence_refs);
}

TEST_F(DecisionStore, EmptyUpsertStillExpires) {
  // Measured against 2026-06-01, the first and third rows are past their expiration and the second
  // ends that very day. The call that brings a finding does not expire it, or the later call would
  // have no open row left to count.
  upsert({finding(DecisionKind::tsp_catch_up, "2026-01-01", "2026-05-31"),
          finding(DecisionKind::open_season, "2026-02-01", "2026-06-01"),
          finding(DecisionKind::sbp_election, "2026-03-01", "2026-04-01")});
  // Has to come between the two upserts: were this row still open, its expiration of 2026-04-01
  // would make the count below 2.
  exec("UPDATE decisions SET state = 'snoozed' WHERE decision_kind = 'sbp_election'");
  auto r = upsert({});
  EXPECT_EQ(r.inserted, 0u);
  EXPECT_EQ(r.updated, 0u);
  EXPECT_EQ(r.expired, 1u);
  EXPECT_EQ(text("SELECT group_concat(decision_kind || '=' || state, ' ') FROM "
                 "(SELECT * FROM decisions ORDER BY anchor_date)"),
            "tsp_catch_up=expired open_season=open sbp_election=snoozed")
      << "an expiry equal to today stays open; other states are never expired";
  // Only open_season is counted, as 2026-06-01 is now before today. The row already expired is not
  // counted again, and the snoozed one is still left alone.
  EXPECT_EQ(upsert({}, "2026-06-02").expired, 1u) << "the next day expires it";
}

// The second finding has the same kind and anchor date, so it lands on the stored row. What the
// user or the reminders set (state, reason, cadence, dispatched list) stays, while label and body
// are replaced. The request's cadence of 90,30,7,1 does not overwrite the stored 5.
TEST_F(DecisionStore, ProducedAgainKeepsStateAndTakesNewContent) {
  upsert({finding(DecisionKind::open_season, "2026-11-09", "2026-01-02")});
  const std::string id = id_of(DecisionKind::open_season);
  exec("UPDATE decisions SET state = 'dismissed', dismissed_reason = 'later', reminder_cadence = '5', "
       "reminders_dispatched_json = '[90]' WHERE id = ?1",
       {id});
  auto again = finding(DecisionKind::open_season, "2026-11-09", "2026-01-02");
  again.short_label = "New label";
  again.body_text = "New body";
  auto r = upsert({again});
  EXPECT_EQ(r.updated, 1u);
  EXPECT_EQ(r.expired, 0u);
  EXPECT_EQ(text("SELECT state || '|' || dismissed_reason || '|' || short_label || '|' || body_text || '|' || "
                 "reminder_cadence || '|' || reminders_dispatched_json FROM decisions WHERE id = ?1",
                 {id}),
            "dismissed|later|New label|New body|5|[90]");
}

TEST_F(DecisionStore, ChangedContentClearsTheExplanationOnlyForBodySeverityOrImpact) {
  auto base = finding(DecisionKind::sbp_election, "2027-03-01");
  upsert({base});
  const std::string id = id_of(DecisionKind::sbp_election);
  // Fills all six explanation columns with placeholder values, so that clearing them can be seen.
  auto explain = [&] {
    exec("UPDATE decisions SET ai_explanation_text = 'why', ai_explanation_prompt_version = 'p', "
         "ai_explanation_generated_at = 'g', ai_explanation_banned_hits = '[\"x\"]', ai_explanation_token_input = 1, "
         "ai_explanation_token_output = 2 WHERE id = ?1",
         {id});
  };
  // coalesce gives the first value that is not NULL, so the answer is "cleared" only when all six
  // columns are NULL; one column left over gives "kept".
  auto cleared = [&] {
    return text("SELECT CASE WHEN coalesce(ai_explanation_text, ai_explanation_prompt_version, "
                "ai_explanation_generated_at, ai_explanation_banned_hits, ai_explanation_token_input, "
                "ai_explanation_token_output) IS NULL THEN 'cleared' ELSE 'kept' END FROM decisions WHERE id = ?1",
                {id});
  };
  struct Case {
    const char* what;
    void (*change)(DecisionFinding&);
    const char* expect;
  };
  const Case cases[] = {
      {"identical", [](DecisionFinding&) {}, "kept"},
      {"label, dates, version, evidence",
       [](DecisionFinding& f) {
         f.short_label = "Other";
         f.surfacing_date = "2026-02-02";
         f.version = "test@2.0";
         f.evidence_refs.clear();
       },
       "kept"},
      {"severity", [](DecisionFinding& f) { f.severity = AlertSeverity::critical; }, "cleared"},
      {"body", [](DecisionFinding& f) { f.body_text = "Other body"; }, "cleared"},
      {"impact added", [](DecisionFinding& f) { f.dollar_impact_cents = 100; }, "cleared"},
  };
  for (const auto& c : cases) {
    // Puts the base content back before each case, because the previous change is still stored.
    // Without it the body case would also turn severity from critical to medium, and could clear
    // for the wrong reason. This upsert may itself clear the explanation, so explain() has to
    // follow it.
    upsert({base});
    explain();
    auto f = base;
    c.change(f);
    // An identical finding counts as updated too: the count tells of rows matched, not of rows
    // whose content differs.
    EXPECT_EQ(upsert({f}).updated, 1u) << c.what;
    EXPECT_EQ(cleared(), c.expect) << c.what;
  }
}

TEST_F(DecisionStore, TwoFindingsWithOneKeyChangeNothing) {
  // This row is past its expiration at the request's today, so a successful upsert would expire
  // it. That makes a partial commit visible even if no new row stays.
  upsert({finding(DecisionKind::tsp_catch_up, "2026-01-01", "2026-01-02")});
  const std::string before = text("SELECT group_concat(id || state || body_text) FROM decisions");
  // Both findings share kind and anchor date, so the batch holds one key twice. The whole request
  // is refused as a database error; the second finding does not overwrite the first.
  DecisionUpsertRequest r{{finding(DecisionKind::open_season, "2026-11-09"), finding(DecisionKind::open_season, "2026-11-09")},
                          "2026-06-01", "90", user_, std::nullopt};
  auto out = upsert_decisions(conn_, r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, core::Code::database);
  EXPECT_EQ(text("SELECT group_concat(id || state || body_text) FROM decisions"), before)
      << "neither the insert nor the expiry of the stale row stays";
  // Autocommit is on again only when no transaction is left open, so the failed call has ended the
  // one it began and the connection can be used further.
  EXPECT_TRUE(conn_.is_autocommit());
}

TEST_F(DecisionStore, TodayThatIsNotADateStoresNothing) {
  upsert({finding(DecisionKind::tsp_catch_up, "2026-01-01", "2026-01-02")});
  // The last text has the layout of a date but no such month or day, so checking the layout is not
  // enough. As text it also sorts after the stored expiration, and an expiry run with it would hit
  // the row.
  for (const char* bad : {"", "tomorrow", "9999-99-99"}) {
    DecisionUpsertRequest r{{finding(DecisionKind::open_season, "2026-11-09")}, bad, "90", user_, std::nullopt};
    auto out = upsert_decisions(conn_, r);
    ASSERT_FALSE(out) << bad;
    EXPECT_EQ(out.error().code, core::Code::invalid_input);
    EXPECT_EQ(out.error().detail, kTodayNotADate);
  }
  // The count and state in one text: a single row, still open although its expiration is past. So
  // neither the insert nor the expiry ran. The bare state column is unambiguous only because there
  // is one row.
  EXPECT_EQ(text("SELECT count(*) || state FROM decisions"), "1open");
}

TEST_F(DecisionStore, RowReader) {
  upsert({finding(DecisionKind::open_season, "2026-11-09")});
  const std::string id = id_of(DecisionKind::open_season);
  // Three kinds of odd content that the reader accepts. "nope" is not JSON and gives no evidence;
  // [1, 2.5] is valid JSON but holds a fraction, and the whole list reads as empty instead of as
  // [1]; a NULL stays absent.
  exec("UPDATE decisions SET evidence_refs = 'nope', reminders_dispatched_json = '[1, 2.5]', "
       "ai_explanation_banned_hits = NULL WHERE id = ?1",
       {id});
  // The outer result tells whether the read worked, the inner optional whether the row exists, so
  // both are checked before the decision is used.
  auto one = load_decision(conn_, user_, id);
  ASSERT_TRUE(one && *one);
  EXPECT_TRUE((*one)->evidence_refs.empty());
  EXPECT_TRUE((*one)->reminders_dispatched.empty());
  EXPECT_FALSE((*one)->ai_explanation_banned_hits);
  EXPECT_FALSE(*load_decision(conn_, other_user(), id)) << "another user's decision is absent";

  // One row with an unknown kind fails the whole list; it is not skipped.
  exec("UPDATE decisions SET decision_kind = 'mra_plus10' WHERE id = ?1", {id});
  auto list = list_decisions(conn_, user_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().detail, "unknown decision_kind: mra_plus10");
  // The kind is made valid again so that the state is the only bad value and the error has to name
  // it.
  exec("UPDATE decisions SET decision_kind = 'open_season', state = 'closed' WHERE id = ?1", {id});
  EXPECT_EQ(load_decision(conn_, user_, id).error().detail, "unknown state: closed");
}

TEST_F(DecisionStore, MarkReminderDispatched) {
  upsert({finding(DecisionKind::open_season, "2026-11-09")});
  const std::string id = id_of(DecisionKind::open_season);
  // "then" is a marker no real timestamp equals, used further down to see whether a call wrote the
  // row.
  exec("UPDATE decisions SET reminders_dispatched_json = '[90,30]', updated_at = 'then' WHERE id = ?1", {id});
  ASSERT_TRUE(mark_reminder_dispatched(conn_, user_, id, 7));
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[90,30,7]");
  // 60 goes between 90 and 30: the list is kept in falling order, not in the order of the calls.
  ASSERT_TRUE(mark_reminder_dispatched(conn_, user_, id, 60));
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[90,60,30,7]");

  // Sets the marker again, since the calls above changed the row. Only then does finding it
  // afterwards prove that repeating 7 wrote nothing.
  exec("UPDATE decisions SET updated_at = 'then' WHERE id = ?1", {id});
  ASSERT_TRUE(mark_reminder_dispatched(conn_, user_, id, 7));
  EXPECT_EQ(text("SELECT updated_at FROM decisions"), "then") << "a recorded count writes nothing";

  // A list that cannot be read counts as empty, so the new count replaces it and the call still
  // succeeds.
  exec("UPDATE decisions SET reminders_dispatched_json = 'garbage' WHERE id = ?1", {id});
  ASSERT_TRUE(mark_reminder_dispatched(conn_, user_, id, 30));
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[30]");

  // Another user's call reaches neither statement's row.
  ASSERT_TRUE(mark_reminder_dispatched(conn_, other_user(), id, 1));
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[30]");
  // An unknown id is no error either; the call simply finds nothing to change.
  ASSERT_TRUE(mark_reminder_dispatched(conn_, user_, "no-such-id", 1));
}

// Compares the statement's text and values without a database. The patch holds state, dismissal
// reason, snooze date and cadence, in that order.
TEST(DecisionPatchStatement, Texts) {
  struct Case {
    DecisionPatch patch;
    const char* sql;
    // In the order of the question marks, with the decision's id last. An empty entry stands for a
    // NULL, as for a dismissal without a reason. The user id is a number and is kept apart in
    // user_id.
    std::vector<std::optional<std::string>> values;
  };
  // A state brings only its own columns: the snoozed case drops the reason "ignored" that came
  // with it. Going back to open clears the dismissal and snooze columns but leaves acted_at.
  // Timestamps are taken by the database and use no bound value.
  const Case cases[] = {
      {{DecisionState::dismissed, std::nullopt, std::nullopt, std::nullopt},
       "UPDATE decisions SET state = ?, dismissed_at = datetime('now'), dismissed_reason = ?, updated_at = "
       "datetime('now') WHERE id = ? AND user_id = ?",
       {"dismissed", std::nullopt, "d1"}},
      {{std::nullopt, std::nullopt, std::nullopt, "30,7"},
       "UPDATE decisions SET reminder_cadence = ?, updated_at = datetime('now') WHERE id = ? AND user_id = ?",
       {"30,7", "d1"}},
      {{DecisionState::snoozed, "ignored", "2026-07-01", "7"},
       "UPDATE decisions SET state = ?, snoozed_until = ?, reminder_cadence = ?, updated_at = datetime('now') WHERE "
       "id = ? AND user_id = ?",
       {"snoozed", "2026-07-01", "7", "d1"}},
      {{DecisionState::open, std::nullopt, std::nullopt, std::nullopt},
       "UPDATE decisions SET state = ?, dismissed_at = NULL, dismissed_reason = NULL, snoozed_until = NULL, "
       "updated_at = datetime('now') WHERE id = ? AND user_id = ?",
       {"open", "d1"}},
      {{DecisionState::acted, std::nullopt, std::nullopt, std::nullopt},
       "UPDATE decisions SET state = ?, acted_at = datetime('now'), updated_at = datetime('now') WHERE id = ? AND "
       "user_id = ?",
       {"acted", "d1"}},
      {{DecisionState::expired, std::nullopt, std::nullopt, std::nullopt},
       "UPDATE decisions SET state = ?, updated_at = datetime('now') WHERE id = ? AND user_id = ?",
       {"expired", "d1"}},
  };
  for (const auto& c : cases) {
    auto st = build_patch_statement(c.patch, "d1", 9);
    ASSERT_TRUE(st) << c.sql;
    EXPECT_EQ(st->sql, c.sql);
    EXPECT_EQ(st->text_values, c.values) << c.sql;
    EXPECT_EQ(st->user_id, 9);
  }
  EXPECT_FALSE(build_patch_statement({std::nullopt, "why", "2026-01-01", std::nullopt}, "d1", 9))
      << "a reason or snooze date without its state changes nothing";
}

// ---- build_decision_context ----

class ContextBuild : public DecisionStore {
 protected:
  DecisionContext build(const std::string& today = "2026-01-12") {
    auto c = build_decision_context(conn_, user_, today);
    EXPECT_TRUE(c) << (c ? "" : c.error().detail);
    return c ? *c : DecisionContext{};
  }
  // Columns and values are pasted into the statement, and ?1 is the user. REPLACE drops an
  // existing row first, so columns not named go back to their defaults.
  void settings(const std::string& columns, const std::string& values) {
    exec("INSERT OR REPLACE INTO user_settings (user_id, " + columns + ") VALUES (?1, " + values + ")", {user_});
  }
  void twin(const std::string& id, const std::string& at, const std::string& inputs) {
    exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
         "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES (?1, ?2, ?3, 'h', ?4, '{}', '{}', "
         "'manual', 1)",
         {id, user_, at, inputs});
  }
};

TEST_F(ContextBuild, WithoutSettings) {
  const auto c = build();
  // With no settings row the life expectancy is 87, the supplement is off, and the dates and ages
  // are absent.
  EXPECT_EQ(c.user, (UserStateForDecisions{user_, std::nullopt, std::nullopt, 87, false}));
  EXPECT_FALSE(c.latest_sf50);
  EXPECT_FALSE(c.latest_les);
  EXPECT_TRUE(c.recent_les.empty());
  EXPECT_FALSE(c.twin_snapshot);
  EXPECT_EQ(c.federal_events, all_known_federal_events());
  EXPECT_EQ(c.today, "2026-01-12");
}

TEST_F(ContextBuild, ServiceDateComesOnlyFromTheFersStartDate) {
  struct Case {
    const char* birth;
    const char* fers;
    std::optional<std::string> scd;
  };
  // A time of day is cut off, while 2004-6-1 is kept as written, without zeros added. A date with
  // slashes gives nothing, and neither does 2030-01-01, which lies after the build's today of
  // 2026-01-12.
  const Case cases[] = {
      {nullptr, "2004-06-01T00:00:00Z", "2004-06-01"},
      {"1980-02-29", "2004-6-1", "2004-6-1"},
      // A birth date says nothing about when service began.
      {"1970-03-01", nullptr, std::nullopt},
      {"1980-02-29", "06/01/2004", std::nullopt},
      {"1960-01-01", "2030-01-01", std::nullopt},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM user_settings");
    // Only ?1 is bound here. SQLite reads an unbound parameter as NULL, and the UPDATE below puts
    // in the case's values.
    settings("birth_date, fers_start_date", "?2, ?3");
    exec("UPDATE user_settings SET birth_date = ?1, fers_start_date = ?2",
         {c.birth ? db::Param(c.birth) : db::Param(nullptr), c.fers ? db::Param(c.fers) : db::Param(nullptr)});
    const auto ctx = build();
    // A missing sf50 and one without a service date are treated alike.
    EXPECT_EQ(ctx.latest_sf50 ? ctx.latest_sf50->service_comp_date_retirement : std::nullopt, c.scd)
        << (c.fers ? c.fers : "no FERS start");
  }
}

// Service bought back by a military deposit moves the service date back by its months;
// service whose deposit is not paid counts for nothing.
TEST_F(ContextBuild, DepositedMilitaryServiceMovesTheServiceDateBack) {
  struct Case {
    const char* name;
    std::optional<int64_t> months;
    bool deposited;
    const char* scd;
  };
  // 72 months before 2010-03-31 is 2004-03-31. 13 months back would be 2009-02-31, a day that does
  // not exist, so the month's last day is taken: the 28th, or the 29th for 25 months back into
  // 2008. Counts out of range leave the date as it was instead of failing.
  const Case cases[] = {
      {"no retirement inputs", std::nullopt, false, "2010-03-31"},
      {"six years deposited", 72, true, "2004-03-31"},
      {"six years not deposited", 72, false, "2010-03-31"},
      {"into a shorter month", 13, true, "2009-02-28"},
      {"into a leap February", 25, true, "2008-02-29"},
      {"a negative count moves nothing", -12, true, "2010-03-31"},
      {"nor does a count past a century", 1'000'000'000, true, "2010-03-31"},
  };
  settings("fers_start_date", "'2010-03-31'");
  for (const auto& c : cases) {
    // Removes the previous case's row, so that the case without months runs with no row at all.
    exec("DELETE FROM retirement_inputs");
    if (c.months)
      exec("INSERT INTO retirement_inputs (user_id, foreign_service, military_months, military_deposited) "
           "VALUES (?1, 0, ?2, ?3)",
           {user_, *c.months, int64_t{c.deposited}});
    const auto ctx = build("2026-01-12");
    ASSERT_TRUE(ctx.latest_sf50) << c.name;
    EXPECT_EQ(ctx.latest_sf50->service_comp_date_retirement, c.scd) << c.name;
  }
}

TEST_F(ContextBuild, UserColumns) {
  // The NULL life expectancy falls back to 87, and a supplement flag of 2 counts as true. The last
  // expected value is the birth date plus the planned age: 1965-07-04 and 62 years give
  // 2027-07-04.
  settings("birth_date, planned_retirement_age, life_expectancy_age, is_drawing_fers_supplement",
           "'1965-07-04', 62, NULL, 2");
  auto c = build();
  EXPECT_EQ(c.user, (UserStateForDecisions{user_, "1965-07-04", 62, 87, true, "2027-07-04"}));
  // SQLite can store a fraction where whole numbers are expected. The build fails on it and does
  // not round to 62.
  exec("UPDATE user_settings SET planned_retirement_age = 62.5");
  auto failed = build_decision_context(conn_, user_, "2026-01-12");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, core::Code::database);
  // 4294967296 is 2 to the power of 32; cut to 32 bits it would turn into 0, so it has to be
  // refused, not narrowed.
  exec("UPDATE user_settings SET planned_retirement_age = 4294967296");
  EXPECT_FALSE(build_decision_context(conn_, user_, "2026-01-12"));
}

TEST_F(ContextBuild, NewestTwinSnapshot) {
  // The newer snapshot has unreadable inputs on purpose. It is still the one chosen, with default
  // inputs; the build does not fall back to the older, readable one.
  twin("twin_old", "2026-01-01T00:00:00.000Z", R"({"user":{"dob":"1970-01-01"},"fehb":{}})");
  twin("twin_new", "2026-01-05T00:00:00.000Z", "not json");
  auto c = build();
  ASSERT_TRUE(c.twin_snapshot);
  EXPECT_EQ(c.twin_snapshot->id, "twin_new");
  EXPECT_EQ(c.twin_snapshot->inputs, TwinInputsSnapshot{});
  exec("DELETE FROM twin_snapshots WHERE id = 'twin_new'");
  c = build();
  ASSERT_TRUE(c.twin_snapshot);
  EXPECT_EQ(c.twin_snapshot->inputs.user.dob, "1970-01-01");
}
