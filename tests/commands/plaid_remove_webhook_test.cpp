/*
 * Exercises the item removal commands and the webhook poll from the command name down to the
 * stored rows. A test queues replies at the fake proxy, calls a command through the fixture, then
 * compares the answer, the database, the requests the proxy received and the events emitted. The
 * constructor seeds one item with an account and a transaction, which some tests delete and build
 * again. The clock and the remembered rate limit live outside the fixture object, so a test pins
 * the time before it polls, and loops that provoke a 429 clear the limit before each case.
 */
#include <gtest/gtest.h>

#include "commands/plaid_sync_fixture.hpp"
#include "core/log.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/webhook_dispatch.hpp"

using namespace tobrink;
namespace plaid = tobrink::services::plaid;
using tobrink::testing::FakeBankProxy;

namespace {

class RemoveAndWebhooks : public tobrink::testing::PlaidSyncTest {
 protected:
  RemoveAndWebhooks() {
    // Passing no token makes add_item seal kBankToken, so the item starts out usable. The returned
    // row id links the account, while the transaction row refers to the item by its text id.
    item = add_item("item-1", std::nullopt, "active", "First Bank");
    add_account("acc-1", item);
    add_row("t-1", "acc-1", "item-1");
  }
  // Moves the pinned clock within 2026-03-04, the day the fixture also starts on; at(10, 30) makes
  // new timestamps read 2026-03-04T10:30:00.000Z.
  void at(int hour, int minute) {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 3 / 4) + std::chrono::hours(hour) +
                                        std::chrono::minutes(minute)));
  }
  static std::string event(const std::string& id, const char* item_id, const char* type, const char* code,
                           const std::string& received_at, const char* payload = nullptr) {
    nlohmann::json e = {{"id", id}, {"receivedAt", received_at}};
    // itemId is written even when there is none, as an explicit null, whereas a missing type, code
    // or payload is left out of the object.
    e["itemId"] = item_id ? nlohmann::json(item_id) : nlohmann::json();
    if (type) e["webhookType"] = type;
    if (code) e["webhookCode"] = code;
    // The payload goes in as nested JSON rather than as a string, so the argument must itself be
    // valid JSON or parse throws.
    if (payload) e["payload"] = nlohmann::json::parse(payload);
    return e.dump();
  }
  static FakeBankProxy::Reply events_reply(const std::vector<std::string>& events) {
    std::string body = R"({"events":[)";
    for (std::size_t i = 0; i < events.size(); ++i) body += (i ? "," : "") + events[i];
    return {200, body + "]}"};
  }
  int64_t item = 0;
};

}  // namespace

// ---- removal ----

TEST_F(RemoveAndWebhooks, RemovalOutcomes) {
  const struct {
    const char* name;
    std::optional<std::string> stored;  // none: the usable sealed token
    bool proxy;
    std::optional<FakeBankProxy::Reply> reply;
    // Holds the result text of a success or the error text of a failure; the loop picks whichever
    // the call produced.
    const char* answer;
    // The local row survives a missing proxy and a 429, so the removal can be tried again. The
    // table's other failures delete it even though the bank side did not confirm.
    bool item_stays;
  } cases[] = {
      {"no usable token", std::string("enc:v1:broken"), false, std::nullopt, R"({"removedUpstream":false,"deletedLocal":true})", false},
      {"proxy missing", std::nullopt, false, std::nullopt, "not_configured", true},
      {"transport failure", std::nullopt, true, FakeBankProxy::Reply::make(FakeBankProxy::Action::close_connection),
       R"({"removedUpstream":false,"deletedLocal":true})", false},
      {"rate limited", std::nullopt, true, FakeBankProxy::Reply{429, "{}", {{"Retry-After", "12"}}}, "rate_limited:12", true},
      {"2xx", std::nullopt, true, FakeBankProxy::Reply{200, "{}"}, R"({"removedUpstream":true,"deletedLocal":true})", false},
      {"other status", std::nullopt, true, FakeBankProxy::Reply{400, R"({"error_code":"ITEM_NOT_FOUND"})"},
       R"({"removedUpstream":false,"deletedLocal":true})", false},
  };
  for (const auto& c : cases) {
    // Without this the wait remembered from the 429 case could refuse the cases after it before
    // they reach the proxy.
    plaid::reset_rate_limit();
    exec("DELETE FROM plaid_items");
    add_item("item-1", c.stored);
    // Declared inside the loop so that the override ends with the iteration and the next case
    // finds the proxy URL again.
    std::optional<tobrink::testing::EnvScope> no_proxy;
    if (!c.proxy) no_proxy.emplace("TOBRINK_PLAID_PROXY_URL", std::nullopt);
    if (c.reply) proxy.reply("/item/remove", *c.reply);
    // The blanks around the id show that it is trimmed before the lookup.
    auto r = call("plaid_item_remove", R"({"args":{"itemId":" item-1 "}})");
    EXPECT_EQ(r.ok ? r.text() : r.error(), c.answer) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), c.item_stays ? 1 : 0) << c.name;
  }
  const auto sent = proxy.requests_to("/item/remove");
  // Four of the six cases have a proxy and each sends one request. The broken token and the
  // missing proxy are settled without one.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json, nlohmann::json({{"access_token", tobrink::testing::kBankToken}}));

  EXPECT_EQ(call("plaid_item_remove", R"({"args":{"itemId":"  "}})").error(), "invalid_input:item_id is empty");
  // An unknown id is a success with both flags false, not an error, and the request count below
  // stays at four.
  EXPECT_EQ(call("plaid_item_remove", R"({"args":{"itemId":"ghost"}})").text(),
            R"({"removedUpstream":false,"deletedLocal":false})");
  EXPECT_EQ(proxy.requests_to("/item/remove").size(), 4u);
  EXPECT_TRUE(seen_events().empty());
}

TEST_F(RemoveAndWebhooks, DatabaseClosedDuringTheRemovalRequestIsDbNotOpen) {
  proxy.reply("/item/remove", {200, "{}"});
  // The hook closes the database while the request is out, after the token was read and before the
  // row can be deleted. close_db takes the handle's lock, so the command must not hold that lock
  // while it waits for the proxy.
  proxy.before("/item/remove", [this] { close_db(); });
  EXPECT_EQ(call("plaid_item_remove", R"({"args":{"itemId":"item-1"}})").error(), "db_not_open");
}

// Today's net worth drops what a removal took away, down to nothing with the last item.
TEST_F(RemoveAndWebhooks, RemovalsRetakeTodaysSnapshot) {
  for (const char* command : {"plaid_item_remove", "plaid_items_disconnect"}) {
    exec("DELETE FROM plaid_items");
    exec("DELETE FROM net_worth_snapshots");
    const int64_t first = add_item("item-1");
    add_account("acc-1", first);
    add_account("acc-2", add_item("item-2"));
    // The snapshot is first taken at nine and retaken at ten on the same day. The single row
    // counted at the end shows that the later one replaces the earlier one.
    at(9, 0);
    with_db([](db::Connection& c) {
      plaid::refresh_todays_snapshot(c, "test");
      return 0;
    });
    const std::string snapshot = "SELECT total_cents FROM net_worth_snapshots WHERE substr(captured_at, 1, 10) = '2026-03-04'";
    // Two accounts at the 10000 cents add_account gives each; the account seeded by the
    // constructor went with its item and does not count.
    ASSERT_EQ(count(snapshot), 20000) << command;
    at(10, 0);
    proxy.reply("/item/remove", {200, "{}"});
    ASSERT_TRUE(call(command, R"({"args":{"itemId":"item-2"}})").ok) << command;
    EXPECT_EQ(count(snapshot), 10000) << command;
    proxy.reply("/item/remove", {200, "{}"});
    ASSERT_TRUE(call(command, R"({"args":{"itemId":"item-1"}})").ok) << command;
    // With no accounts left the day's row is kept at zero with an empty breakdown instead of being
    // deleted, so the day does not go on showing the old total.
    EXPECT_EQ(count(snapshot), 0) << command;
    EXPECT_EQ(text("SELECT breakdown FROM net_worth_snapshots"), "[]") << command;
    EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 1) << command;
  }
}

// ---- webhook poll ----

TEST_F(RemoveAndWebhooks, EventsAreDispatchedByCode) {
  at(10, 30);
  const std::string t = "2026-03-04T10:00:00.000Z";
  // The events are applied in order to the same item, so its final state depends on the sequence.
  // The lower-case code in e8 and the missing item in e9 are there to be ignored, and the numeric
  // error code in e10 tests the fallback.
  proxy.reply("/webhook/events", events_reply({
      event("e1", "item-1", "ITEM", "ERROR", t, R"({"error":{"error_code":"ITEM_LOGIN_REQUIRED"}})"),
      event("e2", "item-1", "ITEM", "LOGIN_REPAIRED", t),
      event("e3", "item-1", "ITEM", "NEW_ACCOUNTS_AVAILABLE", t),
      event("e4", "item-1", "ITEM", "ACCOUNTS_UPDATED", t),
      event("e5", "item-1", "ITEM", "PENDING_EXPIRATION", t),
      event("e6", "item-1", "ITEM", "WEBHOOK_UPDATE_ACKNOWLEDGED", t),
      event("e7", "item-1", "TRANSACTIONS", "SYNC_UPDATES_AVAILABLE", t),
      event("e8", "item-1", "ITEM", "error", t),
      event("e9", nullptr, "ITEM", "ERROR", t),
      event("e10", "item-1", "ITEM", "ERROR", t, R"({"error":{"error_code":7}})"),
  }), "GET");
  auto r = call("plaid_webhook_poll");
  ASSERT_TRUE(r.ok) << r.error();
  std::string actions;
  for (const auto& i : r.value.find("items")->as_array()) actions += i.find("action")->as_string() + ",";
  EXPECT_EQ(actions,
            "marked_needs_reauth,marked_login_repaired,marked_new_accounts_available,cleared_new_accounts_available,"
            "marked_needs_reauth,acknowledged,ignored,ignored,ignored,marked_needs_reauth,");
  EXPECT_EQ(r.value.find("eventsFetched")->as_integer(), 10);
  // e1 to e5 and e10 change the item, which makes six. The acknowledged e6 counts as ignored
  // together with e7, e8 and e9, which makes four.
  EXPECT_EQ(r.value.find("eventsDispatched")->as_integer(), 6);
  EXPECT_EQ(r.value.find("eventsIgnored")->as_integer(), 4);
  // An event with a null item id, such as e9, is ignored rather than counted as unknown.
  EXPECT_EQ(r.value.find("eventsUnknownItem")->as_integer(), 0);
  EXPECT_EQ(json::dump(r.value.find("items")->as_array()[8]),
            R"({"id":"e9","itemId":null,"webhookType":"ITEM","webhookCode":"ERROR","receivedAt":")" + t +
                R"(","action":"ignored"})");
  // e10 came last and its error code is not a string, so the generic ITEM_ERROR is stored in its
  // place. The dash shows that e4 cleared the time e3 had set.
  EXPECT_EQ(text("SELECT status || '/' || last_error_code || '/' || COALESCE(new_accounts_available_at, '-') "
                 "FROM plaid_items"),
            "pending_reauth/ITEM_ERROR/-");
  // Six dispatched events still give one notification for the whole poll.
  EXPECT_EQ(seen_events(), (std::vector<std::string>{R"(plaid:accounts-changed {"source":"webhook_poll"})"}));
  EXPECT_EQ(proxy.requests_to("/webhook/events")[0].query, "");
}

TEST_F(RemoveAndWebhooks, RevokedPermissionDisconnectsAndKeepsTheData) {
  at(10, 30);
  proxy.reply("/webhook/events",
              events_reply({event("e1", "item-1", "ITEM", "USER_PERMISSION_REVOKED", "2026-03-04T10:00:00.000Z")}), "GET");
  auto r = call("plaid_webhook_poll");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("items")->as_array()[0].find("action")->as_string(), "marked_disconnected");
  EXPECT_EQ(r.value.find("eventsDispatched")->as_integer(), 1);
  // The disconnect time is that of the poll, 10:30, not the 10:00 at which the event was received.
  EXPECT_EQ(text("SELECT status || '/' || disconnected_at FROM plaid_items"), "disconnected/2026-03-04T10:30:00.000Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
  EXPECT_EQ(seen_events().size(), 1u);
  // No longer synced.
  auto sync = call("plaid_sync_transactions");
  EXPECT_EQ(sync.value.find("itemsProcessed")->as_integer(), 0);
}

TEST_F(RemoveAndWebhooks, UnknownItemsHoldTheWatermarkBackForAnHour) {
  at(10, 11);
  proxy.reply("/webhook/events",
              events_reply({event("a", "item-1", "ITEM", "LOGIN_REPAIRED", "2026-03-04T10:00:00.000Z"),
                            event("b", "ghost", "ITEM", "ERROR", "2026-03-04T10:05:00.000Z"),
                            event("c", "item-1", "ITEM", "WEBHOOK_UPDATE_ACKNOWLEDGED", "2026-03-04T10:10:00.000Z")}),
              "GET");
  auto first = call("plaid_webhook_poll");
  ASSERT_TRUE(first.ok) << first.error();
  // At 10:11 the unknown event b is six minutes old, so the watermark stops at a, just before it,
  // although c at 10:10 was handled. The next poll can then fetch b again, in case its item has
  // been added by then.
  EXPECT_EQ(first.value.find("lastEventAt")->as_string(), "2026-03-04T10:00:00.000Z");
  EXPECT_EQ(first.value.find("eventsUnknownItem")->as_integer(), 1);
  EXPECT_EQ(text("SELECT last_event_at || ' ' || last_polled_at FROM plaid_webhook_state"),
            "2026-03-04T10:00:00.000Z 2026-03-04T10:11:00.000Z");

  // Only the unknown event: no watermark, the stored one stays; the request carries it.
  at(10, 20);
  proxy.reply("/webhook/events", events_reply({event("b", "ghost", "ITEM", "ERROR", "2026-03-04T10:05:00.000Z")}), "GET");
  auto second = call("plaid_webhook_poll");
  EXPECT_TRUE(second.value.find("lastEventAt")->is_null());
  // The proxy keeps the requests of both polls, so the last one is looked at; the colons of the
  // time are percent-encoded.
  EXPECT_EQ(proxy.requests_to("/webhook/events").back().query, "since=2026-03-04T10%3A00%3A00.000Z");
  EXPECT_EQ(text("SELECT last_event_at FROM plaid_webhook_state"), "2026-03-04T10:00:00.000Z");

  // An hour later it no longer holds back, nor does one whose time cannot be read.
  at(11, 6);
  // At 11:06 event b is 61 minutes old and past the hour. Event d has no zone suffix and cannot be
  // read as a time, so neither stops the watermark from reaching c at 10:10, though both still
  // count as unknown.
  proxy.reply("/webhook/events",
              events_reply({event("b", "ghost", "ITEM", "ERROR", "2026-03-04T10:05:00.000Z"),
                            event("d", "ghost", "ITEM", "ERROR", "2026-03-04T10:07:00"),
                            event("c", "item-1", "ITEM", "WEBHOOK_UPDATE_ACKNOWLEDGED", "2026-03-04T10:10:00.000Z")}),
              "GET");
  auto third = call("plaid_webhook_poll");
  EXPECT_EQ(third.value.find("lastEventAt")->as_string(), "2026-03-04T10:10:00.000Z");
  EXPECT_EQ(third.value.find("eventsUnknownItem")->as_integer(), 2);
}

TEST_F(RemoveAndWebhooks, PollFailuresWriteNothing) {
  // An UPDATE is enough because a new database already has the state row. The blanks stand for a
  // watermark that is present but unusable.
  exec("UPDATE plaid_webhook_state SET last_event_at = '   '");
  const struct {
    FakeBankProxy::Reply reply;
    const char* answer;
  } cases[] = {
      {{200, R"({"events":[{"id":"x"}]})"}, "internal_error"},
      {{500, "{}"}, "internal_error"},
      {{429, "{}"}, "rate_limited:60"},
      {FakeBankProxy::Reply::make(FakeBankProxy::Action::close_connection), "internal_error"},
  };
  for (const auto& c : cases) {
    plaid::reset_rate_limit();
    proxy.reply("/webhook/events", c.reply, "GET");
    EXPECT_EQ(call("plaid_webhook_poll").error(), c.answer) << c.reply.body;
    // last_polled_at must stay NULL after each failure, even when the proxy answered 200 with an
    // event that lacks required members.
    EXPECT_EQ(text("SELECT COALESCE(last_polled_at, 'none') FROM plaid_webhook_state"), "none");
  }
  // A blank watermark sends no since pair.
  EXPECT_EQ(proxy.requests_to("/webhook/events")[0].query, "");
  // A body without an events member counts as an empty list, and a poll without events leaves the
  // stored watermark as it was.
  proxy.reply("/webhook/events", {200, "{}"}, "GET");
  auto empty = call("plaid_webhook_poll");
  EXPECT_EQ(empty.text(),
            R"({"eventsFetched":0,"eventsDispatched":0,"eventsIgnored":0,"eventsUnknownItem":0,"lastEventAt":null,"items":[]})");
  EXPECT_EQ(text("SELECT last_event_at FROM plaid_webhook_state"), "   ");
  EXPECT_TRUE(seen_events().empty());
  ::unsetenv("TOBRINK_PLAID_PROXY_URL");
  EXPECT_EQ(call("plaid_webhook_poll").error(), "not_configured");
  close_db();
  // The proxy URL is still unset here, so this answer also shows that the closed database is
  // reported ahead of the missing configuration.
  EXPECT_EQ(call("plaid_webhook_poll").error(), "db_not_open");
}

TEST(WebhookFormEncoding, EncodesAsAFormValue) {
  EXPECT_EQ(plaid::form_encode("2026-03-04T10:00:00.000Z"), "2026-03-04T10%3A00%3A00.000Z");
  // A space becomes a plus sign, so a literal plus has to become %2B to stay distinct; é is
  // encoded as its two UTF-8 bytes.
  EXPECT_EQ(plaid::form_encode("a b+c&d=é"), "a+b%2Bc%26d%3D%C3%A9");
}
