// The refresh on a real database: settings, detection, the upsert and the reminders
// it sends as notifications (at most one per decision per refresh, with the days
// really left), recorded so none is sent twice.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/calendar/orchestrator.hpp"
#include "services/notifications/queue.hpp"
#include "services/tsp_profile/profile.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::services::calendar;
namespace nt = services::notifications;

// Checks the reminder rules at two levels: plain calls on a cadence text or a decision record,
// then whole refreshes through the Refresh fixture, read back with SQL. A fixture test prepares
// rows with exec or add, calls refresh with a date text, and compares the returned counts with the
// notifications and decisions tables. The rows one refresh leaves behind are the starting point of
// the next within a test, so the order of calls matters. The clock stays pinned while the date
// passed in moves on.
TEST(ReminderCadence, Parse) {
  // Blanks around a number and a leading plus are accepted; parts that are empty, not a number,
  // zero or negative are dropped without failing the rest.
  EXPECT_EQ(parse_cadence(" 30 ,x,,-5,0,+7"), (std::vector<int64_t>{30, 7}));
  // The result is sorted from largest to smallest and keeps duplicates, so whoever sends reminders
  // has to cope with a repeated count.
  EXPECT_EQ(parse_cadence("1,90,30,30"), (std::vector<int64_t>{90, 30, 30, 1}));
  // The first part is one above the int64 maximum and is dropped instead of wrapping. Trimming
  // also covers Unicode blanks, here a no-break space and an em space around 12, and a fraction is
  // not rounded.
  EXPECT_EQ(parse_cadence("9223372036854775808,\u00a012\u2003,7.5"), (std::vector<int64_t>{12}));
  EXPECT_TRUE(parse_cadence("").empty());
}

// A count is due once the anchor date minus that many days is today or earlier and the count is
// not yet in reminders_dispatched. With the anchor on 2026-11-09, count 7 falls due on 2026-11-02
// and count 1 on 2026-11-08.
TEST(ReminderCadence, DueReminders) {
  DecisionRecord d;
  d.anchor_date = "2026-11-09";
  d.reminder_cadence = "90,30,7,1";
  struct Case {
    const char* what;
    std::string today;
    std::vector<int64_t> dispatched;
    std::vector<int64_t> due;
    // notify names the smallest due count and left the real distance to the anchor. On 2026-11-04
    // the counts 90, 30 and 7 are due, so the notice belongs to 7 but says 5 days. Both are empty
    // when nothing is to be sent.
    std::optional<int64_t> notify, left;
  };
  const Case cases[] = {
      {"late: three due, one notice", "2026-11-04", {}, {90, 30, 7}, 7, 5},
      {"on time", "2026-10-10", {90}, {30}, 30, 30},
      {"trigger date equal to today", "2026-11-08", {90, 30, 7}, {1}, 1, 1},
      {"not yet due", "2026-11-07", {90, 30, 7}, {}, std::nullopt, std::nullopt},
      {"anchor passed: recorded only", "2026-11-10", {90}, {30, 7, 1}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The same record serves all cases, so the dispatched list is replaced each time; anchor and
    // cadence stay as set above.
    d.reminders_dispatched = c.dispatched;
    auto r = due_reminders(d, c.today);
    EXPECT_EQ(r.due, c.due) << c.what;
    EXPECT_EQ(r.notify_days, c.notify) << c.what;
    EXPECT_EQ(r.days_left, c.left) << c.what;
  }

  d.reminders_dispatched.clear();
  // The date alone holds reminders back here, as the state has not been set to snoozed.
  d.snoozed_until = "2026-11-05";
  EXPECT_TRUE(due_reminders(d, "2026-11-04").due.empty()) << "snoozed until tomorrow";
  EXPECT_EQ(due_reminders(d, "2026-11-05").due.size(), 3u) << "a snooze ending today holds nothing back";
  d.snoozed_until.reset();
  // The reverse case: the snoozed state without an end date also holds back the three counts that
  // would be due.
  d.state = DecisionState::snoozed;
  EXPECT_TRUE(due_reminders(d, "2026-11-04").due.empty());
  d.state = DecisionState::open;

  // Subtracting the int64 maximum in days leaves the range of dates, so that count has no trigger
  // date; the 7 beside it is still handled.
  d.reminder_cadence = "9223372036854775807,7";
  EXPECT_EQ(due_reminders(d, "2026-11-04").due, (std::vector<int64_t>{7})) << "a trigger date out of range is skipped";

  // Without a readable anchor no trigger date is worked out at all, so even the huge count skipped
  // above comes back as due.
  d.anchor_date = "sometime";
  auto unreadable = due_reminders(d, "2026-11-04");
  EXPECT_EQ(unreadable.due, (std::vector<int64_t>{9223372036854775807, 7}));
  EXPECT_FALSE(unreadable.notify_days) << "an unreadable anchor records without a notice";
}

namespace {

using namespace std::chrono;

// Gives a test its own connection, one user and an emptied notification queue. The queue and the
// fixed clock live outside the fixture, so both are reset on the way in or out to keep tests
// independent.
class Refresh : public ::testing::Test {
 protected:
  Refresh() : tz_("TZ", "UTC"), conn_(tobrink::testing::pay_schema_db()) {
    ::tzset();
    // Noon on 2026-11-04, the date most tests pass to refresh. Later dates reach the code through
    // the argument only; this clock does not follow them.
    core::set_fixed_now(core::TimePoint(sys_days(year(2026) / 11 / 4) + hours(12)));
    user_ = *db::get_or_create_user(conn_);
    reset_queue();
  }
  // Passing nullopt removes the fixed time, so tests that run afterwards in the same process see
  // the real clock again.
  ~Refresh() override {
    core::set_fixed_now(std::nullopt);
    reset_queue();
  }
  // Returns void because ASSERT_TRUE needs that, which is also why this work is not written
  // straight into the constructor. The lock is held until q goes out of scope.
  static void reset_queue() {
    auto q = nt::lock_notification_queue();
    ASSERT_TRUE(q);
    (*q)->entries.clear();
    (*q)->locked = false;
  }

  // Reports a failed refresh as a test failure and hands back an empty outcome, so the calling
  // test can carry on reading counts without touching a missing value.
  RefreshDecisionsOutcome refresh(const std::string& today) {
    auto r = refresh_decisions(conn_, user_, today);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? std::move(*r) : RefreshDecisionsOutcome{};
  }
  // Joins title and body per notice. Ordering by rowid gives the order of insertion, which the
  // tests on sending order rely on.
  std::vector<std::string> bodies() {
    auto rows = conn_.query_all("SELECT title || ' / ' || body FROM notifications ORDER BY rowid", {},
                                [](const db::Row& r) { return r.get_text(0); });
    return rows ? *rows : std::vector<std::string>{};
  }
  // Turns a failed query into a text starting with ERR, so the comparison in the test prints the
  // database's message instead of crashing.
  std::string text(const std::string& sql) {
    auto v = conn_.query_row(sql, {}, [](const db::Row& r) { return r.get_text(0); });
    return v ? *v : "ERR " + v.error().message;
  }
  // ASSERT_TRUE leaves only this helper: the test is marked as failed but its next lines still
  // run.
  void exec(const std::string& sql, db::Params params = {}) {
    auto r = conn_.execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // Stores a decision through the real upsert without any detection. The kind must be a stored
  // text, since the parse result is used unchecked. The window from 2026-01-01 to 2030-01-01
  // covers the dates on which these decisions are refreshed.
  void add(const std::string& kind, const std::string& anchor, const std::string& cadence = "90,30,7,1") {
    DecisionFinding f;
    f.kind = *parse_stored_kind(kind);
    f.version = "t@1.0";
    f.anchor_date = anchor;
    f.surfacing_date = "2026-01-01";
    f.expiration_date = "2030-01-01";
    f.short_label = kind;
    f.body_text = "About " + kind + ".";
    auto r = upsert_decisions(conn_, {{f}, "2026-01-01", cadence, user_, std::nullopt});
    ASSERT_TRUE(r) << r.error().detail;
  }

  // Declared before conn_ because members are built in this order and destroyed in reverse: UTC is
  // in force before the database is opened and until after it is closed.
  tobrink::testing::EnvScope tz_;
  db::Connection conn_;
  int64_t user_ = 0;
};

// Names 5 days, so it fits a refresh on 2026-11-04 only; the countdown at the end of a notice is
// left out and added by the tests.
constexpr const char* kOpenSeasonBody =
    "Important dates: Open Season / Open Season opens 2026-11-09 (5 days). Open the FEHB Plan Filter to compare "
    "plans by service.";

}  // namespace

TEST_F(Refresh, LateRemindersSendOneNoticeWithTheDaysLeft) {
  // Counts 90, 30 and 7 are all overdue for the anchor 2026-11-09, yet one notice goes out and all
  // three are recorded.
  auto r = refresh("2026-11-04");
  EXPECT_EQ(r.findings, 1u) << "only the open season: no settings row";
  EXPECT_EQ(r.inserted, 1u);
  EXPECT_EQ(r.reminders_dispatched, 1u);
  EXPECT_EQ(bodies(), (std::vector<std::string>{std::string(kOpenSeasonBody) + " (T-5 days)"}));
  ASSERT_EQ(r.decisions.size(), 1u);
  EXPECT_EQ(r.decisions[0].reminders_dispatched, (std::vector<int64_t>{90, 30, 7}))
      << "the reply already shows the recorded counts";
  EXPECT_EQ(r.decisions[0].reminder_cadence, kDefaultCadence);

  // Count 1 falls due on 2026-11-08, so two days earlier there is nothing new and the recorded
  // counts are not sent again.
  EXPECT_EQ(refresh("2026-11-06").reminders_dispatched, 0u);
  r = refresh("2026-11-08");
  EXPECT_EQ(r.reminders_dispatched, 1u);
  ASSERT_EQ(bodies().size(), 2u);
  // The suffix is ten characters long and uses the singular day. Just the end is compared, because
  // the text before it depends on the date.
  EXPECT_EQ(bodies()[1].substr(bodies()[1].size() - 10), " (T-1 day)") << bodies()[1];
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[90,30,7,1]");
  EXPECT_EQ(text("SELECT kind || severity FROM notifications LIMIT 1"), "phase22_decisionmedium");
}

TEST_F(Refresh, OnTimeRemindersGoOutLargestFirst) {
  add("tsp_catch_up", "2026-12-04");    // 30 days on
  add("sbp_election", "2027-02-02");    // 90 days on
  add("mra_approaching", "2026-11-11"); // 7 days on
  // Marks the larger counts as sent, so that exactly one count is due per added decision; the next
  // statement then overrides mra_approaching, where 30 would be overdue as well.
  exec("UPDATE decisions SET reminders_dispatched_json = '[90]' WHERE decision_kind IN ('tsp_catch_up', 'mra_approaching')");
  exec("UPDATE decisions SET reminders_dispatched_json = '[90,30]' WHERE decision_kind = 'mra_approaching'");
  auto r = refresh("2026-11-04");
  EXPECT_EQ(r.reminders_dispatched, 4u) << "the open season too";
  // Notices from different decisions are ordered by the count they answer: 90, 30, then the two
  // for count 7. The open season comes last although its text says 5, since it answers count 7
  // late.
  const auto b = bodies();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], "Important dates: sbp_election / About sbp_election. (T-90 days)");
  EXPECT_EQ(b[1], "Important dates: tsp_catch_up / About tsp_catch_up. (T-30 days)");
  EXPECT_EQ(b[2], "Important dates: mra_approaching / About mra_approaching. (T-7 days)");
  EXPECT_EQ(b[3], std::string(kOpenSeasonBody) + " (T-5 days)");
}

TEST_F(Refresh, PastAnchorsRecordWithoutNotice) {
  add("tsp_catch_up", "2026-11-01");
  // Ten days before 2026-11-20 is 2026-11-10, so the first refresh finds nothing due and the
  // second finds the doubled count.
  add("sbp_election", "2026-11-20", "10, 10");
  auto r = refresh("2026-11-04");
  // The anchor is three days past. Recording all four counts settles them, so later refreshes do
  // not consider them again.
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions WHERE decision_kind = 'tsp_catch_up'"), "[90,30,7,1]");
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions WHERE decision_kind = 'sbp_election'"), "[]");
  EXPECT_EQ(r.reminders_dispatched, 1u) << "only the open season is sent";
  EXPECT_EQ(bodies().size(), 1u);
  // The open season's anchor passed the day before, so its remaining count is recorded silently
  // and the last notice is the sbp_election one.
  refresh("2026-11-10");
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions WHERE decision_kind = 'sbp_election'"), "[10]");
  EXPECT_EQ(bodies().back(), "Important dates: sbp_election / About sbp_election. (T-10 days)")
      << "a repeated count sends once";
}

TEST_F(Refresh, SettingsDecideAlertsAndTheNewDecisionsCadence) {
  // Cadence 5 makes the open season due on exactly 2026-11-04, so the missing notice can be put
  // down to the alerts setting and not to the date.
  exec("INSERT INTO user_settings (user_id, decision_alerts_enabled, decision_calendar_default_cadence) VALUES (?1, 0, '5')",
       {user_});
  auto r = refresh("2026-11-04");
  EXPECT_EQ(r.reminders_dispatched, 0u);
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(text("SELECT reminder_cadence || reminders_dispatched_json FROM decisions"), "5[]")
      << "nothing recorded while alerts are off";
  // A value other than 1 also counts as on. The reminder held back before is still unrecorded, so
  // the same day's refresh sends it.
  exec("UPDATE user_settings SET decision_alerts_enabled = 5");
  EXPECT_EQ(refresh("2026-11-04").reminders_dispatched, 1u);
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[5]");
}

TEST_F(Refresh, FailedNoticeIsNeitherRecordedNorCounted) {
  // Makes storing a notice fail while the decisions table stays usable; the refresh as a whole
  // must still succeed, as the helper checks.
  exec("DROP TABLE notifications");
  // Has to exist before the refresh to catch what it logs.
  tobrink::log::CaptureSink sink;
  auto r = refresh("2026-11-04");
  EXPECT_EQ(r.reminders_dispatched, 0u);
  EXPECT_EQ(text("SELECT reminders_dispatched_json FROM decisions"), "[]") << "the next refresh tries again";
  auto events = sink.find(kDispatchFailed, kOrchestratorTarget);
  ASSERT_EQ(events.size(), 1u);
  // The logged number is the count being answered, 7, not the 5 days left.
  EXPECT_EQ(*events[0].field("trigger_days"), "7");
  EXPECT_NE(events[0].field("decision_id"), nullptr);
}

TEST_F(Refresh, TodayThatIsNotADateStoresNothing) {
  add("tsp_catch_up", "2026-11-01");
  // Called directly because the refresh helper would report the expected error as a failure.
  auto r = refresh_decisions(conn_, user_, "garbage");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), core::Status::invalid_input(std::string(kTodayNotADate))) << "the store refuses it";
  // A valid date would have recorded 90, 30, 7 and 1 for this past anchor. The empty list and the
  // single row show that neither reminders nor detection left a trace.
  EXPECT_EQ(text("SELECT state || reminders_dispatched_json FROM decisions"), "open[]");
  EXPECT_TRUE(bodies().empty());
}

// A decision follows the user's entries: gone from them inside its window, it expires;
// given again, it opens; a snooze that has run out opens it; what the user dismissed
// or acted on stays so.
TEST_F(Refresh, DecisionsFollowTheEntries) {
  // Turning 50 in 2027 dates the decision 2027-01-01; the birth year 1978 used below moves that to
  // 2028-01-01.
  exec("INSERT INTO user_settings (user_id, birth_date) VALUES (?1, '1977-05-05')", {user_});
  auto state = [&] { return text("SELECT state FROM decisions WHERE decision_kind = 'tsp_catch_up'"); };
  struct Step {
    const char* what;
    const char* sql;  // run before the refresh
    const char* today;
    const char* state;
    uint64_t expired;
  };
  // The steps build on each other in one database. The birth date from one step stays in force
  // until another changes it, so the snooze runs out while there is none.
  const Step steps[] = {
      {"turning 50 next year", "", "2026-11-04", "open", 0},
      {"a corrected birth date no longer gives it", "UPDATE user_settings SET birth_date = '1978-05-05'", "2026-11-05",
       "expired", 1},
      {"given again, it opens", "UPDATE user_settings SET birth_date = '1977-05-05'", "2026-11-06", "open", 0},
      {"without a birth date the entries say nothing", "UPDATE user_settings SET birth_date = NULL", "2026-11-07",
       "open", 0},
      {"snoozed", "UPDATE decisions SET state = 'snoozed', snoozed_until = '2026-11-10'", "2026-11-09", "snoozed", 0},
      {"the snooze has run out", "", "2026-11-10", "open", 0},
      {"acted on", "UPDATE decisions SET state = 'acted'; UPDATE user_settings SET birth_date = '1978-05-05'",
       "2026-11-11", "acted", 0},
      {"dismissed", "UPDATE decisions SET state = 'dismissed'", "2026-11-12", "dismissed", 0},
  };
  for (const auto& s : steps) {
    // Uses execute_batch because a step may hold two statements.
    if (*s.sql) ASSERT_TRUE(conn_.execute_batch(s.sql)) << s.what;
    auto r = refresh(s.today);
    EXPECT_EQ(state(), s.state) << s.what;
    EXPECT_EQ(r.expired, s.expired) << s.what;
  }
  // Joining the anchors of all matching rows would reveal a second decision as a second date.
  EXPECT_EQ(text("SELECT group_concat(anchor_date) FROM decisions WHERE decision_kind = 'tsp_catch_up'"), "2027-01-01")
      << "one decision through every change";

  // A snooze that runs out after the window closes expires the decision.
  exec("UPDATE decisions SET state = 'snoozed', snoozed_until = '2028-02-01' WHERE anchor_date = '2027-01-01'");
  // The snooze ends that very day, but the decision goes to expired instead of back to open.
  EXPECT_EQ(refresh("2028-02-01").expired, 1u);
  // The birth date is still 1978-05-05 from the acted step, so the same refresh also opens a new
  // decision for the user's turning 50 in 2028.
  EXPECT_EQ(text("SELECT group_concat(anchor_date || ' ' || state, ', ') FROM decisions WHERE decision_kind = "
                 "'tsp_catch_up' ORDER BY anchor_date"),
            "2027-01-01 expired, 2028-01-01 open");
}

TEST_F(Refresh, TheFiveYearRuleMetClosesItsWarning) {
  // Takes eligible as raw JSON, so the field can be false, null or true. Later times make the
  // newer snapshot the one the refresh reads.
  auto snapshot = [&](const char* id, const char* at, const char* eligible) {
    exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
         "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES (?1, ?2, ?3, 'h', ?4, '{}', '{}', "
         "'manual', 1)",
         {std::string(id), user_, std::string(at),
          std::string(R"({"user":{"dob":"1965-06-01","plannedRetirementAge":62},"fehb":{"fiveYearRuleEligibleAtRetirement":)") +
              eligible + "}}"});
  };
  snapshot("s1", "2026-11-01T00:00:00Z", "false");
  refresh("2026-11-04");
  auto state = [&] { return text("SELECT state FROM decisions WHERE decision_kind = 'fehb_five_year_rule'"); };
  EXPECT_EQ(state(), "open");
  // Null means unknown, which must not be taken for a met rule: the warning raised by the earlier
  // false stays open.
  snapshot("s2", "2026-11-02T00:00:00Z", "null");
  refresh("2026-11-05");
  EXPECT_EQ(state(), "open") << "a twin that does not know says nothing";
  // An explicit true is what closes the warning, and the outcome counts it as one expired
  // decision.
  snapshot("s3", "2026-11-03T00:00:00Z", "true");
  EXPECT_EQ(refresh("2026-11-06").expired, 1u);
  EXPECT_EQ(state(), "expired");
}

// A profile save is followed by a refresh at once and another after the twin has
// recomputed. Both date the retirement decisions by the same planned date, so each is
// created once, keeps its id and the state the user gave it in between.
TEST_F(Refresh, AProfileSaveCreatesEachRetirementDecisionOnce) {
  auto snapshot = [&](const char* id, const char* at, int age, const char* entered) {
    exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
         "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES (?1, ?2, ?3, 'h', ?4, '{}', '{}', "
         "'event', 1)",
         {std::string(id), user_, std::string(at),
          std::string(R"({"user":{"dob":"1965-06-01","plannedRetirementAge":)") + std::to_string(age) +
              R"(},"tsp":{"profile":{"retirementDate":")" + entered +
              R"("}},"fehb":{"fiveYearRuleEligibleAtRetirement":false}})"});
  };
  // Deliberately stale: it plans age 61 and 2026-12-31, while the profile saved next says
  // 2027-06-30.
  snapshot("before", "2026-11-01T00:00:00Z", 61, "2026-12-31");  // the twin before the save

  auto dto = services::tsp_profile::default_tsp_profile();
  dto.birth_date = "1965-06-01";
  dto.retirement_date = "2027-06-30";  // age 62, a month after the birthday
  auto saved = services::tsp_profile::upsert_tsp_profile(conn_, user_, dto);
  ASSERT_TRUE(saved) << saved.error().message();

  // Lists all rows of both kinds with date and state, so a duplicate created under another date
  // would lengthen the text.
  const char* kRows =
      "SELECT group_concat(decision_kind || ' ' || anchor_date || ' ' || state, ', ') FROM (SELECT * FROM decisions "
      "WHERE decision_kind IN ('sbp_election', 'fehb_five_year_rule') ORDER BY decision_kind, rowid)";
  // The saved profile wins over the older snapshot: both decisions carry 2027-06-30 and none
  // carries 2026-12-31.
  refresh("2026-11-04");
  EXPECT_EQ(text(kRows), "fehb_five_year_rule 2027-06-30 open, sbp_election 2027-06-30 open");
  const std::string id = text("SELECT id FROM decisions WHERE decision_kind = 'sbp_election'");
  // Stands for the user acting between the two refreshes; the second one must not put the state
  // back to open.
  exec("UPDATE decisions SET state = 'acted' WHERE id = ?1", {id});

  snapshot("after", "2026-11-04T00:00:01Z", 62, "2027-06-30");  // the recompute
  // The new snapshot leads to the same date, so the refresh finds the existing rows and neither
  // inserts nor expires.
  const auto again = refresh("2026-11-04");
  EXPECT_EQ(again.inserted, 0u);
  EXPECT_EQ(again.expired, 0u);
  EXPECT_EQ(text(kRows), "fehb_five_year_rule 2027-06-30 open, sbp_election 2027-06-30 acted");
  EXPECT_EQ(text("SELECT id FROM decisions WHERE decision_kind = 'sbp_election'"), id);
}
