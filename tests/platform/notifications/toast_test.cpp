// Desktop toasts against a fake notification service on a private session bus: the
// toast itself, and every enqueued notification that is delivered (by the dispatch
// command or a calendar reminder) handed to the background toast task, which records
// only toasts the service accepted.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "fakes/notification_server.hpp"
#include "platform/notifications/toast.hpp"
#include "services/notifications/queue.hpp"
#include "services/notifications/toasts.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace toast = platform::notifications;
using tobrink::testing::NotificationServer;
using tobrink::testing::SessionBus;
using namespace std::chrono;

TEST(Toast, NoSessionBusMeansNoToast) {
  tobrink::testing::EnvScope bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  tobrink::testing::EnvScope runtime("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_FALSE(toast::show_toast({"t", "b", toast::ToastUrgency::normal}));
  tobrink::testing::TempDir dir;
  tobrink::testing::EnvScope dead("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  EXPECT_FALSE(toast::show_toast({"t", "b", toast::ToastUrgency::normal}));
}

TEST(Toast, ReachesTheNotificationService) {
  SessionBus bus;
  if (!bus.available()) GTEST_SKIP() << bus.why();
  EXPECT_FALSE(toast::show_toast({"t", "b", toast::ToastUrgency::low})) << "nobody owns the name yet";
  NotificationServer server(bus.address());
  EXPECT_TRUE(toast::show_toast({"Open season", "Ends Monday", toast::ToastUrgency::critical}));
  EXPECT_TRUE(toast::show_toast({"Bad \xff text", "b", toast::ToastUrgency::low}));
  server.set_failing(true);
  EXPECT_FALSE(toast::show_toast({"refused", "b", toast::ToastUrgency::normal}));
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].app_name, toast::kToastAppName);
  EXPECT_EQ(calls[0].summary, "Open season");
  EXPECT_EQ(calls[0].body, "Ends Monday");
  EXPECT_EQ(calls[0].urgency, 2);
  EXPECT_EQ(calls[1].urgency, 0);
  EXPECT_EQ(calls[1].summary, "Bad \xef\xbf\xbd text") << "invalid UTF-8 is replaced, not refused";
  EXPECT_EQ(calls[2].urgency, 1);
  // The desktop ties each toast to the program's entry and icon; without a link there is
  // nothing to click through to.
  EXPECT_EQ(calls[0].desktop_entry, toast::kToastDesktopEntry);
  EXPECT_EQ(calls[0].icon, toast::kToastIcon);
  EXPECT_TRUE(calls[0].actions.empty());
}

// A service that reads bodies as markup gets the body's text escaped, so that stored
// text never turns into formatting; one that shows text gets it as it stands. The
// summary is text by the protocol either way.
TEST(Toast, BodiesAreEscapedForAServiceThatReadsMarkup) {
  SessionBus bus;
  if (!bus.available()) GTEST_SKIP() << bus.why();
  NotificationServer server(bus.address());
  const toast::Toast refund{"Refund from <i>Acme</i>", "Acme & Sons <b>refunded</b> $5 > $4", toast::ToastUrgency::normal};
  struct Case {
    std::vector<std::string> caps;
    const char* body;
  } cases[] = {
      {{"body", "body-markup", "actions"}, "Acme &amp; Sons &lt;b&gt;refunded&lt;/b&gt; $5 &gt; $4"},
      {{"body"}, "Acme & Sons <b>refunded</b> $5 > $4"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server.set_capabilities(cases[i].caps);
    ASSERT_TRUE(toast::show_toast(refund));
    ASSERT_EQ(server.calls().size(), i + 1);
    EXPECT_EQ(server.calls()[i].body, cases[i].body) << i;
    EXPECT_EQ(server.calls()[i].summary, "Refund from <i>Acme</i>") << i;
  }
}

namespace {

class DispatchedToasts : public ::testing::Test {
 protected:
  DispatchedToasts() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(sys_days(year(2026) / 3 / 10) + hours(12)));
    services::notifications::install_toast_delivery(p.h.app.try_state<db::DbHandle>());
  }
  ~DispatchedToasts() override {
    services::notifications::wait_for_toast_tasks(seconds(10));
    services::notifications::clear_toast_delivery();
    core::set_fixed_now(std::nullopt);
  }

  std::string dispatch(const std::string& severity, const std::string& title) {
    auto r = p.call("notifications_dispatch", R"({"notification":{"userId":0,"kind":"phase22_decision","severity":")" +
                                                  severity + R"(","title":")" + title + R"(","body":"Body of )" + title +
                                                  R"("}})");
    EXPECT_TRUE(r.ok) << r.error();
    EXPECT_TRUE(services::notifications::wait_for_toast_tasks(seconds(10)));
    return r.ok ? r.value.find("notificationId")->as_string() : "";
  }
  std::string shown(const std::string& id) {
    return p.with_conn([&](db::Connection& c) {
      auto v = c.query_row("SELECT state || '/' || os_toast_shown FROM notifications WHERE id = ?1", {id},
                           [](const db::Row& r) { return r.get_text(0); });
      return v ? *v : std::string("no row");
    });
  }

  tobrink::testing::EnvScope tz_;
  SessionBus bus_;
  tobrink::testing::PayHarness p;
};

}  // namespace

TEST_F(DispatchedToasts, ShownToastsAreRecordedRefusedOnesAreNot) {
  if (!bus_.available()) GTEST_SKIP() << bus_.why();
  NotificationServer server(bus_.address());

  const std::string first = dispatch("medium", "First");
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_EQ(server.calls()[0].summary, "First");
  EXPECT_EQ(server.calls()[0].body, "Body of First");
  EXPECT_EQ(server.calls()[0].urgency, 1);
  EXPECT_EQ(shown(first), "delivered/1");

  server.set_failing(true);
  const std::string refused = dispatch("critical", "Refused");
  ASSERT_EQ(server.calls().size(), 2u);
  EXPECT_EQ(server.calls()[1].urgency, 2);
  EXPECT_EQ(shown(refused), "delivered/0");

  server.set_failing(false);
  const std::string third = dispatch("info", "Third");
  ASSERT_EQ(server.calls().size(), 3u) << "a refused toast does not stop the next";
  EXPECT_EQ(server.calls()[2].urgency, 0);
  EXPECT_EQ(shown(third), "delivered/1");

  // The cap of 3 counts the two shown toasts only; a page confirming again still hears true.
  EXPECT_EQ(p.call("notifications_mark_os_toast_shown", R"({"notificationId":")" + third + R"("})").text(), "true");
  const std::string fourth = dispatch("low", "Fourth");
  EXPECT_EQ(shown(fourth), "delivered/1");
  ASSERT_EQ(server.calls().size(), 4u);

  const std::string capped = dispatch("high", "Capped");
  EXPECT_EQ(shown(capped), "suppressed/0");
  EXPECT_EQ(server.calls().size(), 4u) << "a suppressed notification sends nothing";
}

TEST_F(DispatchedToasts, CalendarRemindersReachTheDesktopAsTheyAreEnqueued) {
  if (!bus_.available()) GTEST_SKIP() << bus_.why();
  NotificationServer server(bus_.address());
  const char* refresh = R"({"args":{"today":"2026-11-04"}})";

  // The toast switch off: the reminder is stored, nothing reaches the desktop.
  ASSERT_TRUE(p.call("notifications_preferences_update", R"({"input":{"osToastEnabled":false}})").ok);
  auto r = p.call("calendar_refresh_decisions", refresh);
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.find("remindersDispatched")->as_integer(), 1);
  ASSERT_TRUE(services::notifications::wait_for_toast_tasks(seconds(10)));
  EXPECT_TRUE(server.calls().empty());
  EXPECT_EQ(p.with_conn([](db::Connection& c) {
    return *c.query_row("SELECT state || '/' || os_toast_shown FROM notifications", {},
                        [](const db::Row& row) { return row.get_text(0); });
  }), "suppressed/0");

  // Switched on, the next reminder of the same decision is toasted as it is enqueued.
  p.exec("DELETE FROM notifications");
  p.exec("DELETE FROM decisions");
  ASSERT_TRUE(p.call("notifications_preferences_update", R"({"input":{"osToastEnabled":true}})").ok);
  r = p.call("calendar_refresh_decisions", refresh);
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_TRUE(server.wait_for_calls(1));
  ASSERT_TRUE(services::notifications::wait_for_toast_tasks(seconds(10)));
  ASSERT_EQ(server.calls().size(), 1u);
  EXPECT_EQ(server.calls()[0].summary.rfind("Important dates: ", 0), 0u) << server.calls()[0].summary;
  EXPECT_NE(server.calls()[0].body.find("(T-5 days)"), std::string::npos) << server.calls()[0].body;
  EXPECT_EQ(p.with_conn([](db::Connection& c) {
    return *c.query_row("SELECT state || '/' || os_toast_shown FROM notifications", {},
                        [](const db::Row& row) { return row.get_text(0); });
  }), "delivered/1");
}

// Reminders enqueued in one batch (one hold of dbHandle, as a calendar refresh sends
// them) are not yet marked shown when the next is dispatched; the daily cap of 3 still
// lets only three reach the desktop.
TEST_F(DispatchedToasts, ABatchKeepsToTheDailyCap) {
  if (!bus_.available()) GTEST_SKIP() << bus_.why();
  NotificationServer server(bus_.address());
  std::vector<std::string> states = p.with_conn([&](db::Connection& c) {
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) {
      services::notifications::NewNotification n;
      n.user_id = p.user_id;
      n.kind = services::notifications::NotificationKind::phase22_decision;
      n.title = "Reminder " + std::to_string(i);
      n.body = "Body";
      auto o = services::notifications::enqueue_notification(c, n);
      out.push_back(o ? std::string(o->os_toast_should_show ? "delivered" : "suppressed") : "error");
    }
    return out;
  });
  ASSERT_TRUE(services::notifications::wait_for_toast_tasks(seconds(10)));
  EXPECT_EQ(states, (std::vector<std::string>{"delivered", "delivered", "delivered", "suppressed", "suppressed"}));
  EXPECT_EQ(server.calls().size(), 3u);
  EXPECT_EQ(services::notifications::toasts_being_shown(p.user_id), 0);
}
