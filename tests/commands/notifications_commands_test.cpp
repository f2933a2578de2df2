// The nine notification commands through the dispatcher, on an in-memory database at
// the current schema. No session bus is reachable here, so no toast is shown.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/notifications/queue.hpp"
#include "services/notifications/toasts.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;
using namespace std::chrono;

namespace {

// Runs the notification commands through the harness dispatcher and compares their JSON replies,
// and in places the stored rows, with exact expected values. The fixture pins the time zone, the
// clock and the bus variables, then empties the hold queue, so each test starts from the same
// state. A dispatch writes a row and, while the queue is locked, also holds a copy that only a
// drain hands back; tests therefore check the row and the held copy separately. The last test
// leaves the fixture out to show which commands need an open database.
std::string dispatch_payload(const std::string& user = "0", const std::string& title = "Reminder") {
  return R"({"notification":{"userId":)" + user + R"(,"kind":"phase22_decision","severity":"medium","title":")" +
         title + R"(","body":"Open season ends soon."}})";
}

class NotificationCommands : public ::testing::Test {
 protected:
  // The initialisers run in member order, so the environment is already replaced when the harness
  // is built. tzset() then makes the C library pick up the new TZ.
  NotificationCommands()
      : tz_("TZ", "UTC"), bus_("DBUS_SESSION_BUS_ADDRESS", std::nullopt), runtime_dir_("XDG_RUNTIME_DIR", std::nullopt) {
    ::tzset();
    // Noon lies outside the default quiet hours of 22:00 to 08:00, so a plain dispatch is
    // delivered with a toast wanted. The same instant gives deliveredAt its exact expected text.
    core::set_fixed_now(core::TimePoint(sys_days(year(2026) / 3 / 10) + hours(12)));
    // Unlocking does not release what is held, so the drain is needed as well. The queue works
    // without a database, so a fresh one is not relied on to clear it.
    call("notifications_queue_set_locked", R"({"locked":false})");
    call("notifications_queue_drain");
  }
  ~NotificationCommands() override {
    // Toast tasks get up to ten seconds to finish while the harness still exists; members are
    // destroyed only after this body.
    services::notifications::wait_for_toast_tasks(seconds(10));
    call("notifications_queue_set_locked", R"({"locked":false})");
    call("notifications_queue_drain");
    core::set_fixed_now(std::nullopt);
  }

  // Folds success and failure into one string, so a single comparison covers both: the reply's
  // JSON text, or "ERR " followed by the error.
  std::string call(const char* command, const std::string& payload = "{}") {
    auto r = p.call(command, payload);
    return r.ok ? r.text() : "ERR " + r.error();
  }
  // A failed dispatch is recorded as a test failure but does not stop the test; the caller then
  // goes on with an empty id.
  std::string dispatch_id(const std::string& title = "Reminder") {
    auto r = p.call("notifications_dispatch", dispatch_payload("0", title));
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("notificationId")->as_string() : "";
  }
  // Joins the state and the toast flag, for example "delivered/0", read straight from the table so
  // that no command's own view is trusted.
  std::string state_of(const std::string& id) {
    return p.with_conn([&](db::Connection& c) {
      auto v = c.query_row("SELECT state || '/' || os_toast_shown FROM notifications WHERE id = ?1", {id},
                           [](const db::Row& r) { return r.get_text(0); });
      return v ? *v : std::string("no row");
    });
  }
  // Counts the rows of all users, so a row written for somebody else would show up too.
  int64_t count() {
    return p.with_conn([](db::Connection& c) {
      return *c.query_row("SELECT COUNT(*) FROM notifications", {}, [](const db::Row& r) { return r.get_i64(0); });
    });
  }

  // Must stay declared before the harness: members are destroyed in reverse, so the variables are
  // restored only once the harness is gone.
  tobrink::testing::EnvScope tz_, bus_, runtime_dir_;
  PayHarness p;
};

}  // namespace

TEST_F(NotificationCommands, DispatchAndList) {
  auto r = p.call("notifications_dispatch", dispatch_payload());
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value.find("notificationId")->as_string();
  EXPECT_EQ(r.text(), R"({"notificationId":")" + id + R"(","state":"delivered","osToastShouldShow":true})");
  // Wait before reading the row, since a toast task still running could leave the flag undecided.
  // osToastShouldShow says a toast is wanted, not that one appeared.
  EXPECT_TRUE(services::notifications::wait_for_toast_tasks(seconds(10)));
  EXPECT_EQ(state_of(id), "delivered/0") << "no bus: the toast was not shown, so nothing is recorded";

  auto listed = p.call("notifications_list");
  ASSERT_TRUE(listed.ok) << listed.error();
  ASSERT_EQ(listed.value.size(), 1u);
  const json::Value& n = listed.value.as_array()[0];
  // The payload sent user 0; the stored row carries the local user's real id.
  EXPECT_EQ(n.find("userId")->as_integer(), p.user_id);
  EXPECT_EQ(n.size(), 16u);
  EXPECT_EQ(json::dump(*n.find("deliveredAt")), R"("2026-03-10T12:00:00.000Z")");
}

TEST_F(NotificationCommands, DispatchWritesOnlyTheLocalUsersRows) {
  const std::string own = std::to_string(p.user_id);
  EXPECT_NE(call("notifications_dispatch", dispatch_payload(own)).find(R"("state":"delivered")"), std::string::npos)
      << "the local user's own id is accepted";
  p.exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')");
  // Relies on the insert above getting the next id. An existing other user and the nonexistent
  // 987654 must be refused with the same words.
  const std::string other = std::to_string(p.user_id + 1);
  EXPECT_EQ(call("notifications_dispatch", dispatch_payload(other)), "ERR invalid_input:userId must be the local user");
  EXPECT_EQ(call("notifications_dispatch", dispatch_payload("987654")), "ERR invalid_input:userId must be the local user");
  EXPECT_EQ(count(), 1);
}

TEST_F(NotificationCommands, MarkOsToastShownIsScopedToTheLocalUser) {
  const std::string id = dispatch_id();
  p.exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')");
  // Inserted with SQL because the dispatch command refuses any user but the local one.
  p.exec("INSERT INTO notifications (id, user_id, kind, severity, title, body, state) VALUES "
         "('theirs', ?1, 'phase21_drift', 'low', 't', 'b', 'delivered')",
         {p.user_id + 1});
  EXPECT_EQ(call("notifications_mark_os_toast_shown", R"({"notificationId":"theirs"})"), "false");
  EXPECT_EQ(call("notifications_mark_os_toast_shown", R"({"notificationId":")" + id + R"("})"), "true");
  EXPECT_EQ(call("notifications_mark_os_toast_shown", R"({"notificationId":")" + id + R"("})"), "true")
      << "marking again still counts";
  EXPECT_EQ(state_of(id), "delivered/1");
  EXPECT_EQ(state_of("theirs"), "delivered/0");
  // With toasts turned off a dispatch still succeeds and returns an id, but that notification
  // cannot be marked as shown.
  call("notifications_preferences_update", R"({"input":{"osToastEnabled":false}})");
  const std::string suppressed = dispatch_id();
  EXPECT_EQ(call("notifications_mark_os_toast_shown", R"({"notificationId":")" + suppressed + R"("})"), "false");
  EXPECT_EQ(call("notifications_mark_os_toast_shown", R"({"notificationId":"nope"})"), "false");
}

TEST_F(NotificationCommands, ListPaging) {
  for (int i = 0; i < 3; ++i) dispatch_id("n" + std::to_string(i));
  // With three rows stored, limits of 0 and -5 both act as 1, and an offset of -3 acts as 0, so
  // limit 2 still gives two rows. Offset 2 skips two of the three and leaves one.
  const struct {
    const char* filter;
    std::size_t rows;
  } cases[] = {
      {"", 3},
      {R"(,"filter":null)", 3},
      {R"(,"filter":{})", 3},
      {R"(,"filter":{"limit":0})", 1},
      {R"(,"filter":{"limit":-5})", 1},
      {R"(,"filter":{"limit":1000})", 3},
      {R"(,"filter":{"limit":2,"offset":-3})", 2},
      {R"(,"filter":{"offset":2})", 1},
      {R"(,"filter":{"state":"delivered"})", 3},
      {R"(,"filter":{"state":"acted_on"})", 0},
  };
  for (const auto& c : cases) {
    // The filter texts start with a comma, so a dummy member goes first: `,"filter":{}` becomes
    // `{"x":0,"filter":{}}`. The unknown "x" must be ignored.
    auto r = p.call("notifications_list", std::string(R"({"x":0)") + c.filter + "}");
    ASSERT_TRUE(r.ok) << c.filter << ": " << r.error();
    EXPECT_EQ(r.value.size(), c.rows) << c.filter;
  }
  // A state outside the known set is an error, unlike acted_on above, which is valid and merely
  // matches no row.
  auto archived = p.call("notifications_list", R"({"filter":{"state":"archived"}})");
  ASSERT_FALSE(archived.ok);
  EXPECT_NE(archived.error().find("unknown variant `archived`"), std::string::npos) << archived.error();
}

TEST_F(NotificationCommands, MarkRead) {
  const std::string a = dispatch_id(), b = dispatch_id();
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[]})"), "0");
  // The reply counts rows changed, not ids sent: the repeated id counts once and the unknown one
  // not at all.
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[")" + a + R"(",")" + a + R"(","nope"]})"), "1");
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[")" + a + R"("]})"), "0");
  EXPECT_EQ(state_of(a), "dismissed/0");
  // Marking as read must not overwrite acted_on, so the count is 0 and the row is still listed
  // under that state.
  p.exec("UPDATE notifications SET state = 'acted_on' WHERE id = ?1", {b});
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[")" + b + R"("]})"), "0");
  auto acted = p.call("notifications_list", R"({"filter":{"state":"acted_on"}})");
  ASSERT_EQ(acted.value.size(), 1u);
}

TEST_F(NotificationCommands, Preferences) {
  constexpr const char* kDefaults = R"({"quietHoursStart":"22:00","quietHoursEnd":"08:00","osToastDailyCap":3,"osToastEnabled":true})";
  EXPECT_EQ(call("notifications_preferences_get"), kDefaults);
  EXPECT_EQ(call("notifications_preferences_update", R"({"input":{}})"), kDefaults);
  // The first case pairs a bad time with a valid cap of 5, so a partial write would show in the
  // read after the loop. The second has two bad values and fixes which is reported first. 101 and
  // -1 lie just outside the accepted range.
  const struct {
    const char* input;
    const char* reply;
  } refused[] = {
      {R"({"quietHoursStart":"24:00","osToastDailyCap":5})", "ERR invalid_input:quiet_hours_start must be HH:MM (got '24:00')"},
      {R"({"quietHoursStart":"24:00","osToastDailyCap":101})", "ERR invalid_input:quiet_hours_start must be HH:MM (got '24:00')"},
      {R"({"quietHoursEnd":"0800"})", "ERR invalid_input:quiet_hours_end must be HH:MM (got '0800')"},
      {R"({"osToastDailyCap":101})", "ERR invalid_input:os_toast_daily_cap must be in [0, 100] (got 101)"},
      {R"({"osToastDailyCap":-1})", "ERR invalid_input:os_toast_daily_cap must be in [0, 100] (got -1)"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(call("notifications_preferences_update", std::string(R"({"input":)") + r.input + "}"), r.reply) << r.input;
  EXPECT_EQ(call("notifications_preferences_get"), kDefaults) << "nothing refused is stored";

  // 100 is the inclusive upper bound. "7:5" passes as a time and is stored as typed, without
  // padding to 07:05.
  EXPECT_EQ(call("notifications_preferences_update", R"({"input":{"osToastDailyCap":100,"quietHoursStart":"7:5"}})"),
            R"({"quietHoursStart":"7:5","quietHoursEnd":"08:00","osToastDailyCap":100,"osToastEnabled":true})");
  // A null field means unchanged, like an absent one: quietHoursEnd stays 08:00, and the values
  // from the previous update survive.
  EXPECT_EQ(call("notifications_preferences_update", R"({"input":{"osToastEnabled":false,"quietHoursEnd":null}})"),
            R"({"quietHoursStart":"7:5","quietHoursEnd":"08:00","osToastDailyCap":100,"osToastEnabled":false})");
  EXPECT_EQ(call("notifications_preferences_get"),
            R"({"quietHoursStart":"7:5","quietHoursEnd":"08:00","osToastDailyCap":100,"osToastEnabled":false})");
}

TEST_F(NotificationCommands, HoldQueue) {
  EXPECT_EQ(call("notifications_queue_set_locked", R"({"locked":true})"), "null");
  auto r = p.call("notifications_dispatch", dispatch_payload());
  const std::string id = r.value.find("notificationId")->as_string();
  EXPECT_EQ(r.text(), R"({"notificationId":")" + id +
                          R"(","state":"queued","osToastShouldShow":false,"suppressionReason":"locked"})");
  dispatch_id("second");
  EXPECT_EQ(call("notifications_queue_size"), "2");
  EXPECT_EQ(call("notifications_queue_set_locked", R"({"locked":false})"), "null");
  EXPECT_EQ(call("notifications_queue_size"), "2") << "unlocking releases nothing";
  // Changes the stored row only; the held copy is separate, as the drain below shows.
  EXPECT_EQ(call("notifications_mark_read", R"({"ids":[")" + id + R"("]})"), "1");
  // Held notifications come back in dispatch order, with user 0 already replaced by the real id.
  EXPECT_EQ(call("notifications_queue_drain"),
            R"([{"userId":)" + std::to_string(p.user_id) +
                R"(,"kind":"phase22_decision","severity":"medium","title":"Reminder","body":"Open season ends soon."},)"
                R"({"userId":)" + std::to_string(p.user_id) +
                R"(,"kind":"phase22_decision","severity":"medium","title":"second","body":"Open season ends soon."}])")
      << "marking a held notification read leaves it held";
  EXPECT_EQ(call("notifications_queue_drain"), "[]");
  EXPECT_EQ(call("notifications_queue_size"), "0");
  // Two were queued and the first has since been marked read, so one is left.
  auto queued = p.call("notifications_list", R"({"filter":{"state":"queued"}})");
  EXPECT_EQ(queued.value.size(), 1u) << "drained notifications stay stored as queued";
}

TEST_F(NotificationCommands, ArgumentErrorsComeFirst) {
  // An unknown kind is refused while the arguments are read, before any row is written; the final
  // count confirms it.
  auto r = p.call("notifications_dispatch", R"({"notification":{"userId":0,"kind":"nope","severity":"low","title":"t","body":"b"}})");
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error().find("unknown variant `nope`"), std::string::npos) << r.error();
  EXPECT_FALSE(p.call("notifications_mark_read", R"({})").ok);
  EXPECT_EQ(count(), 0);
}

TEST(NotificationCommandsClosed, NoDatabaseButTheQueueWorks) {
  tobrink::testing::IpcHarness h;
  // Registers a handle with no open connection, so commands find the state but no database.
  h.app.manage(std::make_shared<db::DbHandle>());
  // The payloads are all well formed, because argument errors would come first. The cap of 500 is
  // out of range, yet db_not_open must win: the database is checked before the value.
  const char* db_commands[][2] = {
      {"notifications_dispatch", R"({"notification":{"userId":0,"kind":"phase21_drift","severity":"low","title":"t","body":"b"}})"},
      {"notifications_mark_os_toast_shown", R"({"notificationId":"x"})"},
      {"notifications_list", "{}"},
      {"notifications_mark_read", R"({"ids":["x"]})"},
      {"notifications_preferences_get", "{}"},
      {"notifications_preferences_update", R"({"input":{"osToastDailyCap":500}})"},
  };
  for (const auto& c : db_commands) {
    auto r = h.call(c[0], c[1]);
    EXPECT_EQ(r.error(), "db_not_open") << c[0];
  }
  EXPECT_EQ(h.call("notifications_queue_set_locked", R"({"locked":true})").text(), "null");
  // The refused dispatch above must have held nothing.
  EXPECT_EQ(h.call("notifications_queue_size").text(), "0");
  EXPECT_EQ(h.call("notifications_queue_drain").text(), "[]");
  // There is no fixture teardown here, so the lock is undone by hand to keep it from reaching
  // later tests.
  h.call("notifications_queue_set_locked", R"({"locked":false})");
}
