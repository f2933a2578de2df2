// The notification records and row reader, the preferences and their HH:MM times,
// and the delivery decision of enqueue_notification (hold queue, toasts off, quiet
// hours, daily cap) on a real database at the current schema.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/notifications/notification.hpp"
#include "services/notifications/preferences.hpp"
#include "services/notifications/queue.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace nt = services::notifications;
using namespace std::chrono;

namespace {

constexpr const char* kStateTriggerMessage =
    "notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed";

core::TimePoint utc(int h, int m, int s = 0) {
  return core::TimePoint(sys_days(year(2026) / 3 / 10) + hours(h) + minutes(m) + seconds(s));
}

nt::NewNotification sample(int64_t user) {
  nt::NewNotification n;
  n.user_id = user;
  n.kind = nt::NotificationKind::phase22_decision;
  n.severity = nt::AlertSeverity::high;
  n.title = "MRA in 90 days";
  n.body = "Your minimum retirement age is near.";
  return n;
}

// A fresh schema with the local user, the clock pinned at 12:00 UTC (the local time
// too: TZ is UTC) and an empty, unlocked queue.
class Notifications : public ::testing::Test {
 protected:
  Notifications() : tz_("TZ", "UTC"), conn_(tobrink::testing::pay_schema_db()) {
    ::tzset();
    core::set_fixed_now(utc(12, 0));
    user_ = *db::get_or_create_user(conn_);
    reset_queue();
  }
  ~Notifications() override {
    core::set_fixed_now(std::nullopt);
    reset_queue();
  }

  static void reset_queue() {
    auto q = nt::lock_notification_queue();
    ASSERT_TRUE(q);
    (*q)->entries.clear();
    (*q)->locked = false;
  }
  static void set_locked(bool locked) { (*nt::lock_notification_queue())->locked = locked; }

  void exec(std::string_view sql, db::Params params = {}) {
    auto r = conn_.execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  }
  void prefs(const char* start, const char* end, int64_t cap, int64_t enabled = 1) {
    exec("INSERT INTO user_settings (user_id, notification_quiet_hours_start, notification_quiet_hours_end, "
         "notification_os_toast_daily_cap, notification_os_toast_enabled) VALUES (?1, ?2, ?3, ?4, ?5) "
         "ON CONFLICT(user_id) DO UPDATE SET notification_quiet_hours_start = excluded.notification_quiet_hours_start, "
         "notification_quiet_hours_end = excluded.notification_quiet_hours_end, notification_os_toast_daily_cap = "
         "excluded.notification_os_toast_daily_cap, notification_os_toast_enabled = excluded.notification_os_toast_enabled",
         {user_, start, end, cap, enabled});
  }
  nt::DispatchOutcome enqueue() {
    auto o = nt::enqueue_notification(conn_, sample(user_));
    EXPECT_TRUE(o) << (o ? "" : o.error().message());
    return o ? *o : nt::DispatchOutcome{};
  }
  std::string reason(const nt::DispatchOutcome& o) {
    return o.suppression_reason ? std::string(json::enum_text(nt::kSuppressionReasonTexts, *o.suppression_reason))
                                : "delivered";
  }
  std::string column(const std::string& id, const char* col) {
    auto v = conn_.query_row(std::string("SELECT coalesce(CAST(") + col + " AS TEXT), 'NULL') FROM notifications WHERE id = ?1",
                             {id}, [](const db::Row& r) { return r.get_text(0); });
    return v ? *v : "no row";
  }
  // A delivered notification whose toast was confirmed at `at`.
  void confirmed_toast(core::TimePoint at, int64_t shown = 1) {
    static int n = 0;
    exec("INSERT INTO notifications (id, user_id, kind, severity, title, body, state, delivered_at, os_toast_shown) "
         "VALUES (?1, ?2, 'phase22_decision', 'low', 't', 'b', 'delivered', ?3, ?4)",
         {"old-" + std::to_string(++n), user_, core::format_rfc3339_millis(at), shown});
  }
  core::Result<std::vector<nt::Notification>> list() {
    auto st = conn_.prepare(std::string("SELECT ") + nt::kNotificationColumns +
                            " FROM notifications WHERE user_id = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind({user_}); !b) return std::unexpected(b.error());
    return nt::collect_notification_rows(*st);
  }

  tobrink::testing::EnvScope tz_;
  db::Connection conn_;
  int64_t user_ = 0;
};

}  // namespace

TEST(NotificationTimes, ParseHhMm) {
  const struct {
    const char* text;
    std::optional<int> minutes;
  } cases[] = {
      {"8:05", 485}, {"08:5", 485}, {"+8:05", 485}, {"00:00", 0},      {"23:59", 1439},  {"-0:00", 0},
      {"24:00", {}}, {"25:00", {}}, {"08:60", {}},  {"0800", {}},      {" 08:00", {}},   {"08:00 ", {}},
      {"ab", {}},    {":30", {}},   {"08:", {}},    {"08:00:00", {}},  {"+-8:00", {}},   {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(nt::parse_hh_mm(c.text), c.minutes) << "'" << c.text << "'";
}

TEST(NotificationTimes, QuietHours) {
  const struct {
    const char* start;
    const char* end;
    const char* now;
    bool quiet;
  } cases[] = {
      {"22:00", "08:00", "23:30", true},  {"22:00", "08:00", "07:59", true},  {"22:00", "08:00", "08:00", false},
      {"22:00", "08:00", "22:00", true},  {"22:00", "08:00", "21:59", false}, {"13:00", "14:00", "13:00", true},
      {"13:00", "14:00", "13:59", true},  {"13:00", "14:00", "14:00", false}, {"13:00", "14:00", "12:59", false},
      {"00:00", "00:00", "00:00", false}, {"8:00", "08:00", "08:00", false},  {"25:00", "08:00", "03:00", false},
      {"0800", "09:00", "08:30", false},  {" 08:00", "09:00", "08:30", false},
  };
  for (const auto& c : cases) {
    const nt::NotificationPreferences p{c.start, c.end, 3, true};
    EXPECT_EQ(nt::in_quiet_hours(p, *nt::parse_hh_mm(c.now)), c.quiet) << c.start << "-" << c.end << " at " << c.now;
  }
}

TEST_F(Notifications, LocalWallClockFollowsTheTimeZone) {
  tobrink::testing::EnvScope tz("TZ", "America/New_York");
  ::tzset();
  core::set_fixed_now(utc(12, 0));  // 8:00 EDT: daylight saving began on 8 March 2026
  EXPECT_EQ(nt::local_minute_of_day(), 8 * 60);
  core::set_fixed_now(core::TimePoint(sys_days(year(2026) / 1 / 10) + hours(12)));
  EXPECT_EQ(nt::local_minute_of_day(), 7 * 60);
}

TEST_F(Notifications, PreferencesFallBackToDefaults) {
  EXPECT_EQ(nt::load_notification_preferences(conn_, user_), nt::default_notification_preferences());
  exec("INSERT INTO user_settings (user_id, notification_quiet_hours_start, notification_quiet_hours_end, "
       "notification_os_toast_enabled) VALUES (?1, NULL, '06:00', 7)",
       {user_});
  EXPECT_EQ(nt::load_notification_preferences(conn_, user_), (nt::NotificationPreferences{"22:00", "06:00", 3, true}));
  exec("UPDATE user_settings SET notification_os_toast_daily_cap = 2.5 WHERE user_id = ?1", {user_});
  EXPECT_EQ(nt::load_notification_preferences(conn_, user_), nt::default_notification_preferences())
      << "an unreadable column gives the defaults for all four";
}

TEST_F(Notifications, DeliveryDecisions) {
  const struct {
    const char* start;
    const char* end;
    int64_t cap;
    int64_t enabled;
    int hour, minute;
    const char* reason;
  } cases[] = {
      {"22:00", "08:00", 3, 1, 23, 30, "quiet_hours"},   {"22:00", "08:00", 3, 1, 7, 59, "quiet_hours"},
      {"22:00", "08:00", 3, 1, 8, 0, "delivered"},       {"22:00", "08:00", 3, 1, 22, 0, "quiet_hours"},
      {"22:00", "08:00", 3, 0, 12, 0, "os_toast_disabled"}, {"22:00", "08:00", 3, 0, 23, 0, "os_toast_disabled"},
      {"22:00", "08:00", 3, 7, 12, 0, "delivered"},      {"25:00", "08:00", 0, 1, 3, 0, "frequency_cap"},
      {"13:00", "13:00", 0, 1, 13, 0, "frequency_cap"},
  };
  for (const auto& c : cases) {
    prefs(c.start, c.end, c.cap, c.enabled);
    core::set_fixed_now(utc(c.hour, c.minute, 30));
    const auto o = enqueue();
    EXPECT_EQ(reason(o), c.reason) << c.start << "-" << c.end << " cap " << c.cap << " at " << c.hour << ":" << c.minute;
    const bool delivered = std::string(c.reason) == "delivered";
    EXPECT_EQ(o.os_toast_should_show, delivered);
    EXPECT_EQ(column(o.notification_id, "state"), delivered ? "delivered" : "suppressed");
    EXPECT_EQ(column(o.notification_id, "os_toast_shown"), "0");
  }
}

TEST_F(Notifications, DeliveredRowAndReply) {
  core::set_fixed_now(utc(12, 0, 5) + milliseconds(123));
  const auto o = enqueue();
  EXPECT_EQ(o.notification_id.size(), 36u);
  EXPECT_EQ(json::to_text(o), R"({"notificationId":")" + o.notification_id +
                                  R"(","state":"delivered","osToastShouldShow":true})");
  EXPECT_EQ(column(o.notification_id, "delivered_at"), "2026-03-10T12:00:05.123Z");
}

TEST_F(Notifications, DailyCapCountsConfirmedToastsOfTheLast24Hours) {
  prefs("22:00", "08:00", 3);
  const auto now = utc(12, 0);
  confirmed_toast(now - hours(24) - milliseconds(1));  // just outside the window
  confirmed_toast(now - hours(1), 0);                  // delivered, never confirmed
  confirmed_toast(now - hours(23));
  confirmed_toast(now - hours(2));
  EXPECT_EQ(reason(enqueue()), "delivered") << "two confirmed in the window";
  confirmed_toast(now - hours(24));  // exactly 24 h ago still counts
  EXPECT_EQ(reason(enqueue()), "frequency_cap");
  EXPECT_EQ(reason(enqueue()), "frequency_cap") << "unconfirmed deliveries never count towards the cap";
}

TEST_F(Notifications, LockedQueueHoldsCopies) {
  set_locked(true);
  auto first = sample(user_);
  first.linked_twin_snapshot_id = "snap-1";
  auto o = nt::enqueue_notification(conn_, first);
  ASSERT_TRUE(o);
  EXPECT_EQ(json::to_text(*o), R"({"notificationId":")" + o->notification_id +
                                   R"(","state":"queued","osToastShouldShow":false,"suppressionReason":"locked"})");
  EXPECT_EQ(column(o->notification_id, "state"), "queued");
  enqueue();
  auto q = nt::lock_notification_queue();
  ASSERT_EQ((*q)->entries.size(), 2u);
  EXPECT_EQ(json::to_text((*q)->entries[0]),
            R"({"userId":)" + std::to_string(user_) +
                R"(,"kind":"phase22_decision","severity":"high","title":"MRA in 90 days",)"
                R"("body":"Your minimum retirement age is near.","linkedTwinSnapshotId":"snap-1"})");
}

TEST_F(Notifications, QueueOverflowDropsTheOldest) {
  {
    auto q = nt::lock_notification_queue();
    for (std::size_t i = 0; i < nt::kQueueCap; ++i) {
      auto n = sample(user_);
      n.title = "held " + std::to_string(i);
      (*q)->entries.push_back(n);
    }
    (*q)->locked = true;
  }
  log::CaptureSink sink;
  enqueue();
  auto q = nt::lock_notification_queue();
  EXPECT_EQ((*q)->entries.size(), nt::kQueueCap);
  EXPECT_EQ((*q)->entries.front().title, "held 1");
  EXPECT_EQ((*q)->entries.back().title, "MRA in 90 days");
  auto warned = sink.find(nt::kQueueOverflow, nt::kQueueTarget);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(*warned[0].field("dropped"), "1");
  EXPECT_EQ(*warned[0].field("cap"), "10000");
}

TEST_F(Notifications, InsertRefusedLeavesNoRow) {
  auto n = sample(user_ + 99);  // no such user
  auto o = nt::enqueue_notification(conn_, n);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().code, core::Code::database);
  EXPECT_EQ(conn_.query_row("SELECT COUNT(*) FROM notifications", {}, [](const db::Row& r) { return r.get_i64(0); }),
            0);
}

TEST_F(Notifications, RowsReadBack) {
  // The triggers guard writes only; older rows may hold any text.
  exec("DROP TRIGGER notifications_state_insert_check");
  exec("INSERT INTO notifications (id, user_id, kind, severity, title, body, state, os_toast_shown) VALUES "
       "('a', ?1, 'manual_required', 'info', 't', 'b', 'QUEUED', 2)",
       {user_});
  exec("INSERT INTO notifications (id, user_id, kind, severity, title, body, state) VALUES "
       "('b', ?1, 'phase21_drift', 'critical', 't', 'b', 'archived'), ('c', ?1, 'phase21_drift', 'low', 't', 'b', '')",
       {user_});
  auto rows = list();
  ASSERT_TRUE(rows) << rows.error().detail;
  ASSERT_EQ(rows->size(), 3u);
  for (const auto& n : *rows) EXPECT_EQ(n.state, nt::NotificationState::queued) << n.id;
  EXPECT_TRUE((*rows)[0].os_toast_shown);
  const std::string text = json::to_text((*rows)[0]);
  EXPECT_EQ(text.substr(text.find("\"linkedAnomalyId\"")),
            R"("linkedAnomalyId":null,"linkedLesRecordId":null,"linkedSf50RecordId":null,)"
            R"("linkedTwinSnapshotId":null,"state":"queued","deliveredAt":null,"dismissedAt":null,"actedOnAt":null,)"
            R"("osToastShown":true,"createdAt":")" + (*rows)[0].created_at + R"("})");

  const struct {
    const char* column;
    const char* value;
    const char* message;
    const char* good;
  } bad[] = {
      {"kind", "Manual_Required", "invalid state: unknown notification kind: Manual_Required", "phase21_drift"},
      {"severity", "severe", "invalid state: unknown notification severity: severe", "low"},
  };
  for (const auto& b : bad) {
    exec(std::string("UPDATE notifications SET ") + b.column + " = ?1 WHERE id = 'b'", {b.value});
    auto failed = list();
    ASSERT_FALSE(failed) << b.column;
    EXPECT_EQ(failed.error().detail, b.message);
    exec(std::string("UPDATE notifications SET ") + b.column + " = ?1 WHERE id = 'b'", {b.good});
    ASSERT_TRUE(list());
  }
}

TEST_F(Notifications, StateTriggers) {
  auto bad_insert = conn_.execute(
      "INSERT INTO notifications (id, user_id, kind, severity, title, body, state) VALUES ('x', ?1, 'phase21_drift', "
      "'low', 't', 'b', 'archived')",
      {user_});
  ASSERT_FALSE(bad_insert);
  EXPECT_NE(bad_insert.error().message.find(kStateTriggerMessage), std::string::npos) << bad_insert.error().message;
  const auto o = enqueue();
  auto bad_update = conn_.execute("UPDATE notifications SET state = 'read' WHERE id = ?1", {o.notification_id});
  ASSERT_FALSE(bad_update);
  EXPECT_NE(bad_update.error().message.find(kStateTriggerMessage), std::string::npos);
  exec("UPDATE notifications SET state = 'acted_on' WHERE id = ?1", {o.notification_id});
  exec("DELETE FROM users WHERE id = ?1", {user_});
  EXPECT_EQ(column(o.notification_id, "id"), "no row") << "a user's notifications go with the user";
}

TEST(NotificationJson, NewNotificationReader) {
  auto n = json::from_text<nt::NewNotification>(
      R"({"userId":0,"kind":"phase23_session","severity":{"medium":null},"title":"t","body":"b","extra":1,)"
      R"("linkedAnomalyId":null})");
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(n->severity, nt::AlertSeverity::medium);
  EXPECT_FALSE(n->linked_anomaly_id);
  EXPECT_EQ(json::to_text(*n), R"({"userId":0,"kind":"phase23_session","severity":"medium","title":"t","body":"b"})");

  auto no_title = json::from_text<nt::NewNotification>(R"({"userId":0,"kind":"phase23_session","severity":"low","body":"b"})");
  ASSERT_FALSE(no_title);
  EXPECT_EQ(no_title.error().message.substr(0, 21), "missing field `title`");
  auto bad_severity = json::from_text<nt::NewNotification>(
      R"({"userId":0,"kind":"phase23_session","severity":"Low","title":"t","body":"b"})");
  ASSERT_FALSE(bad_severity);
  EXPECT_EQ(bad_severity.error().message.substr(0, 23), "unknown variant `Low`, ");
}
