#include "services/plaid/webhook_dispatch.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/dates/ymd.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
namespace plaid = tobrink::services::plaid;
namespace ledger = tobrink::testing::ledger;

namespace {

plaid::WebhookEvent event(std::string id, std::optional<std::string> type, std::string received_at) {
  plaid::WebhookEvent e;
  e.id = std::move(id);
  e.item_id = "item-not-stored";
  e.webhook_type = std::move(type);
  e.webhook_code = "ERROR";
  e.received_at = std::move(received_at);
  return e;
}

}  // namespace

// An event for an item not stored holds the watermark back only while it is under an
// hour old (a time ahead of now counts as recent), whatever year it names.
TEST(WebhookDispatch, UnknownItemHoldsTheWatermarkByItsAge) {
  auto conn = ledger::open_ledger_db();
  const core::TimePoint now = core::dates::Day(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12);
  struct Case {
    const char* unknown_at;
    const char* watermark;
  } cases[] = {
      {"2026-03-01T11:30:00Z", "2026-03-01T11:00:00Z"},  // half an hour old: holds
      {"2026-03-01T11:00:01Z", "2026-03-01T11:00:00Z"},  // a second under the hour: holds
      {"2026-03-01T11:00:00Z", "2026-03-01T11:45:00Z"},  // the full hour: no longer holds
      {"2026-03-01T10:00:00Z", "2026-03-01T11:45:00Z"},
      {"2026-03-01T12:30:00Z", "2026-03-01T11:45:00Z"},  // ahead of now: holds, the later ones still count
      {"0001-01-01T00:00:00Z", "2026-03-01T11:45:00Z"},
      {"1600-01-01T00:00:00Z", "2026-03-01T11:45:00Z"},
      {"2300-06-15T00:00:00Z", "2026-03-01T11:45:00Z"},
      {"9999-12-31T23:59:59Z", "2026-03-01T11:45:00Z"},
  };
  for (const auto& c : cases) {
    const std::vector<plaid::WebhookEvent> events = {
        event("a", "TRANSACTIONS", "2026-03-01T11:00:00Z"),
        event("b", "ITEM", c.unknown_at),
        event("c", "TRANSACTIONS", "2026-03-01T11:45:00Z"),
    };
    const auto out = plaid::dispatch_webhook_events(conn, events, now);
    EXPECT_EQ(out.unknown_item, 1u) << c.unknown_at;
    EXPECT_EQ(out.ignored, 2u) << c.unknown_at;
    EXPECT_EQ(out.watermark, std::optional<std::string>(c.watermark)) << c.unknown_at;
  }
}
