// The webhook events the proxy queued for this installation: one poll fetches those
// after the stored watermark (no lock held during the request), applies each item
// event to the item store, moves the watermark and answers a report. A poll changes
// item rows only; it never starts a sync. The command and the background poller
// both run poll_webhook_events.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "db/db_handle.hpp"

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::services::plaid {

inline constexpr const char* kWebhookDispatchTarget = "tobrink_lib::services::plaid::webhook_dispatch";
inline constexpr const char* kSourceWebhookPoll = "webhook_poll";
// An unknown item's event holds the watermark back for this long after it arrived.
inline constexpr std::chrono::hours kUnknownItemHold{1};

struct WebhookEvent {
  std::string id;
  std::optional<std::string> item_id;
  std::optional<std::string> webhook_type;
  std::optional<std::string> webhook_code;
  json::Value payload;
  std::string received_at;
};
json::Status from_json(json::Input in, WebhookEvent& out);

struct WebhookEventsResponse {
  std::vector<WebhookEvent> events;
};
json::Status from_json(json::Input in, WebhookEventsResponse& out);

struct DispatchOutcome {
  json::Value items = json::Value::array();
  std::optional<std::string> watermark;
  std::uint64_t dispatched = 0, ignored = 0, unknown_item = 0;
};

// Applies the events in order under the caller's lock; `now` is the poll's UTC now.
DispatchOutcome dispatch_webhook_events(db::Connection& conn, const std::vector<WebhookEvent>& events,
                                        core::TimePoint now);

core::Result<std::optional<std::string>> read_last_event_at(db::Connection& conn);
// last_polled_at always; last_event_at only when a watermark is given.
core::Result<void> write_webhook_state(db::Connection& conn, std::string_view polled_at,
                                        const std::optional<std::string>& watermark);

// application/x-www-form-urlencoded text of one value.
std::string form_encode(std::string_view text);

struct WebhookPollReport {
  std::uint64_t events_fetched = 0, events_dispatched = 0, events_ignored = 0, events_unknown_item = 0;
  std::optional<std::string> last_event_at;
  json::Value items = json::Value::array();
};
json::Value to_json(const WebhookPollReport& r);

// The poll: the report, or the status of its failure.
core::Result<WebhookPollReport> poll_webhook_events(platform::framework::App& app, db::DbHandle& db,
                                                    std::span<const std::uint8_t> master_key);

}  // namespace tobrink::services::plaid
