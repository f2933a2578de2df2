// Framework commands as the pages send them through the browser host.
#include <gtest/gtest.h>

#include "platform/plugins/capabilities.hpp"
#include "platform/plugins/plugins.hpp"
#include "support/browser_client.hpp"

using namespace tobrink;
using tobrink::testing::BrowserHarness;
using tobrink::testing::EventStream;

TEST(PluginsOverBrowserHost, EventsFollowTheWindowsCapabilitiesAndGrantsHold) {
  BrowserHarness h(shell::ipc::CommandTable{},
                   {{.label = "main", .page = "index.html"}, {.label = "unlock", .page = "unlock.html"}});
  ASSERT_TRUE(h.host) << h.start_error;
  platform::plugins::install_plugins(h.app, {});
  EventStream main_events(h.host->port(), *h.host->token("main"));

  // The page encodes the name as a URL component (bridge.ts). The unlock page may not
  // forge a change of accounts; the main page may announce one.
  auto forged = h.client("unlock").call("plugin%3Aevent%7Cemit", R"({"event":"plaid:accounts-changed","payload":{"n":1}})");
  EXPECT_FALSE(forged.ok);
  EXPECT_EQ(forged.error(), platform::plugins::event_not_allowed_message("plaid:accounts-changed", "unlock"));
  auto emitted = h.client("main").call("plugin%3Aevent%7Cemit", R"({"event":"plaid:accounts-changed","payload":{"n":2}})");
  ASSERT_TRUE(emitted.ok) << emitted.body;
  auto event = main_events.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "plaid:accounts-changed");
  EXPECT_EQ(event->data, R"({"n":2})");

  auto refused = h.client("unlock").call("plugin%3Aopener%7Copen_url", R"({"url":"https://example.com"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error(), platform::plugins::not_allowed_message("plugin:opener|open_url", "unlock"));
  EXPECT_EQ(h.dispatched.load(), 0);
}
