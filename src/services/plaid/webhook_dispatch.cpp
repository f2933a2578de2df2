/*
 * Polls the webhook proxy for bank-link events and applies them to the stored items. A poll reads
 * the stored watermark and the proxy credential under the database lock, sends the request without
 * it, then takes the lock again to dispatch the reply, write the polling state and refresh the
 * snapshot. Dispatch turns each event into one action, which feeds the counters, the report and
 * the next watermark. An event for an item that is not stored can keep the watermark back, so that
 * a later poll asks from before it. The accounts-changed event is emitted only after the second
 * lock is released.
 */
#include "services/plaid/webhook_dispatch.hpp"

#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "db/local_user.hpp"
#include "platform/framework/app.hpp"
#include "services/calculations/pslf/pslf.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/item_access.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kItemType = "ITEM";
constexpr const char* kItemErrorFallback = "ITEM_ERROR";

// The outcome of one event. It picks the counter in dispatch_webhook_events, and unknown_item is
// the only value that can hold the watermark back.
enum class Action {
  marked_needs_reauth,
  marked_login_repaired,
  marked_new_accounts_available,
  cleared_new_accounts_available,
  marked_disconnected,
  acknowledged,
  ignored,
  unknown_item,
};

std::string_view action_text(Action a) {
  switch (a) {
    case Action::marked_needs_reauth: return "marked_needs_reauth";
    case Action::marked_login_repaired: return "marked_login_repaired";
    case Action::marked_new_accounts_available: return "marked_new_accounts_available";
    case Action::cleared_new_accounts_available: return "cleared_new_accounts_available";
    case Action::marked_disconnected: return "marked_disconnected";
    case Action::acknowledged: return "acknowledged";
    case Action::ignored: return "ignored";
    case Action::unknown_item: return "unknown_item";
  }
  // Reached only for a value outside the enumerators, since every one of them returns above.
  return "ignored";
}

// Maps a store call's row count to an outcome: one or more rows gives `done`, while zero rows and
// a failed call both give unknown_item. The error itself is dropped here, so a failed write on a
// recent event also holds the watermark back.
Action changed(const core::Result<int64_t>& n, Action done) { return n && *n > 0 ? done : Action::unknown_item; }

// The item's owner, for the user-scoped store operations; none when not stored.
std::optional<int64_t> owner_of(db::Connection& conn, std::string_view item_id) {
  // The result has two layers, a failed lookup and an absent owner; both become nullopt, and the
  // callers report unknown_item.
  auto owner = find_item_owner(conn, item_id);
  if (!owner || !*owner) return std::nullopt;
  return **owner;
}

// Reads payload.error.error_code one step at a time, so a payload that is no object, a missing
// "error" or a code that is not text falls through to the fallback instead of failing the event.
std::string error_code_of(const json::Value& payload) {
  const json::Value* error = payload.is_object() ? payload.find("error") : nullptr;
  const json::Value* code = error && error->is_object() ? error->find("error_code") : nullptr;
  return code && code->is_string() ? code->as_string() : std::string(kItemErrorFallback);
}

Action apply_event(db::Connection& conn, const WebhookEvent& e) {
  // A missing webhook type compares unequal to "ITEM", so an event without a type or an item id is
  // ignored before any store call.
  if (!e.item_id || e.webhook_type != std::optional<std::string>(kItemType)) return Action::ignored;
  const std::string& item = *e.item_id;
  // A missing code becomes the empty string, which matches no branch below and ends as ignored.
  const std::string code = e.webhook_code.value_or("");
  if (code == "ERROR") return changed(record_item_error(conn, item, error_code_of(e.payload)), Action::marked_needs_reauth);
  // These events store their own webhook code as the item's error; only "ERROR" takes it from the
  // payload.
  if (code == "PENDING_EXPIRATION" || code == "PENDING_DISCONNECT")
    return changed(record_item_error(conn, item, code), Action::marked_needs_reauth);
  if (code == "LOGIN_REPAIRED") {
    // The repair is scoped to a user, whom the event does not name, so the owner is looked up from
    // the item first.
    auto owner = owner_of(conn, item);
    if (!owner) return Action::unknown_item;
    return changed(mark_item_login_repaired(conn, *owner, item), Action::marked_login_repaired);
  }
  if (code == "NEW_ACCOUNTS_AVAILABLE")
    return changed(mark_item_new_accounts_available(conn, item, core::now_rfc3339_millis()),
                   Action::marked_new_accounts_available);
  if (code == "ACCOUNTS_UPDATED") {
    auto owner = owner_of(conn, item);
    if (!owner) return Action::unknown_item;
    return changed(clear_item_new_accounts_available(conn, *owner, item), Action::cleared_new_accounts_available);
  }
  // An unverified event must not delete the user's data: the item stops syncing and
  // leaves net worth; the user removes or relinks it.
  if (code == "USER_PERMISSION_REVOKED")
    return changed(mark_item_disconnected(conn, item, core::now_rfc3339_millis()), Action::marked_disconnected);
  if (code == "WEBHOOK_UPDATE_ACKNOWLEDGED") return Action::acknowledged;
  return Action::ignored;
}

// An unknown item's event holds the watermark back while it is recent; one whose time
// cannot be read holds nothing back.
bool holds_back(const WebhookEvent& e, core::TimePoint now) {
  // The age must be strictly below kUnknownItemHold: an event exactly that old no longer holds
  // back, so an item that never appears cannot stall the watermark for good.
  auto at = services::calculations::pslf::parse_rfc3339(e.received_at);
  if (!at) return false;
  // In whole seconds, as the time was read: a year far away does not fit the clock's
  // nanoseconds.
  return std::chrono::floor<std::chrono::seconds>(now) - *at < kUnknownItemHold;
}

}  // namespace

constexpr auto webhook_event_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.optional("itemId", x.item_id);
  f.optional("webhookType", x.webhook_type);
  f.optional("webhookCode", x.webhook_code);
  f.defaulted("payload", x.payload);
  f.required("receivedAt", x.received_at);
};

json::Status from_json(json::Input in, WebhookEvent& out) {
  return json::read_fields(in, out, "WebhookEvent", webhook_event_fields);
}

constexpr auto webhook_events_response_fields = [](auto& x, auto& f) { f.defaulted("events", x.events); };

json::Status from_json(json::Input in, WebhookEventsResponse& out) {
  return json::read_fields(in, out, "WebhookEventsResponse", webhook_events_response_fields);
}

// Applies the events in list order, then works out the watermark in a second pass. Times are
// compared as text, so the order is right only while the received_at strings share one format and
// offset.
DispatchOutcome dispatch_webhook_events(db::Connection& conn, const std::vector<WebhookEvent>& events,
                                        core::TimePoint now) {
  DispatchOutcome out;
  // A view into the received_at of an element of `events`, valid because the vector is const and
  // outlives this call.
  std::optional<std::string_view> hold;  // the earliest unknown event that holds back
  for (const auto& e : events) {
    const Action a = apply_event(conn, e);
    switch (a) {
      case Action::acknowledged:
      case Action::ignored: ++out.ignored; break;
      case Action::unknown_item:
        ++out.unknown_item;
        if (holds_back(e, now) && (!hold || e.received_at < *hold)) hold = e.received_at;
        break;
      // The five actions that changed a stored item; a non-zero count makes the poll refresh the
      // snapshot and notify the app.
      default: ++out.dispatched; break;
    }
    out.items.push_back(json::ObjectWriter{}
                            .field("id", e.id)
                            .field("itemId", e.item_id)
                            .field("webhookType", e.webhook_type)
                            .field("webhookCode", e.webhook_code)
                            .field("receivedAt", e.received_at)
                            .field("action", action_text(a))
                            .done());
  }
  // The hold must be known in full first, as a later list entry may carry an earlier time. The
  // watermark is the greatest time strictly before the hold: with events at 10:00, 10:05 and 10:10
  // and the 10:05 one held, it is 10:00. If nothing lies before the hold, or the list is empty, it
  // stays unset.
  for (const auto& e : events) {
    if (hold && !(e.received_at < *hold)) continue;
    if (!out.watermark || *out.watermark < e.received_at) out.watermark = e.received_at;
  }
  return out;
}

core::Result<std::optional<std::string>> read_last_event_at(db::Connection& conn) {
  auto v = conn.query_optional("SELECT last_event_at FROM plaid_webhook_state WHERE id = 1", {},
                               [](const db::Row& r) { return r.get_opt_text(0); });
  if (!v) return std::unexpected(v.error());
  // No row yet and a row with a null time both come out as an empty optional, which the poll
  // treats as having no starting point.
  if (!*v) return std::optional<std::string>();
  return std::move(**v);
}

core::Result<void> write_webhook_state(db::Connection& conn, std::string_view polled_at,
                                        const std::optional<std::string>& watermark) {
  // The table keeps a single row with id 1. The poll time is overwritten on every call, but a null
  // watermark leaves the stored one in place through COALESCE, so a poll with no events or with
  // all of them held back does not lose its position.
  auto n = conn.execute(
      "INSERT INTO plaid_webhook_state (id, last_polled_at, last_event_at) VALUES (1, ?1, ?2) ON CONFLICT(id) DO "
      "UPDATE SET last_polled_at = excluded.last_polled_at, last_event_at = COALESCE(excluded.last_event_at, "
      "plaid_webhook_state.last_event_at)",
      {polled_at, watermark});
  if (!n) return std::unexpected(n.error());
  return {};
}

// Encodes a query value as form data: a space becomes "+", and other bytes outside the unreserved
// set become % and two hex digits. In "03:04+00:00" each ":" turns into %3A and the "+" into %2B;
// a bare "+" would be decoded as a space and spoil the time.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, so the string never grows again in the
  // loop.
  out.reserve(text.size() * 3);
  // The unsigned type keeps bytes above 127 positive, which the shifts and the kHex indexes below
  // rely on.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

constexpr auto webhook_poll_report_fields = [](auto& x, auto& f) {
  f.required("eventsFetched", x.events_fetched);
  f.required("eventsDispatched", x.events_dispatched);
  f.required("eventsIgnored", x.events_ignored);
  f.required("eventsUnknownItem", x.events_unknown_item);
  f.optional("lastEventAt", x.last_event_at);
  f.required("items", x.items);
};

json::Value to_json(const WebhookPollReport& r) { return json::write_fields(r, webhook_poll_report_fields); }

core::Result<WebhookPollReport> poll_webhook_events(platform::framework::App& app, db::DbHandle& db,
                                                    std::span<const std::uint8_t> master_key) {
  const core::Status internal = core::Status::internal();
  std::optional<std::string> since;
  // Declared outside the locked block so that the credential outlives the lock and can be used for
  // the request.
  core::SecretString credential;
  {
    auto locked = db::lock_local_user(db, kPlaidCommandsTarget, "plaid: get_or_create_user failed");
    if (!locked) return std::unexpected(std::move(locked.error()));
    db::Connection& conn = locked->conn();
    auto mark = read_last_event_at(conn);
    if (!mark) {
      log::error(kPlaidCommandsTarget, "plaid_webhook_poll: read_last_event_at failed", {{"error", mark.error().detail}});
      return std::unexpected(internal);
    }
    if (*mark) {
      // A stored time of nothing but white space counts as none, and the request then goes out
      // without "since".
      std::string trimmed = transactions::trim_white_space(**mark);
      if (!trimmed.empty()) since = std::move(trimmed);
    }
    auto cred = read_proxy_credential(conn, master_key);
    if (!cred) return std::unexpected(cred.error());
    credential = std::move(*cred);
  }
  const std::string base = plaid_proxy_base_url();
  if (base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));
  std::string path = "/webhook/events";
  if (since) path += "?since=" + form_encode(*since);
  auto reply = send_to_proxy("GET", base, path, nullptr, credential.view());
  // Cleared as soon as the request has returned, before the reply is looked at, so every later
  // exit leaves without it.
  credential.clear();
  if (!reply) {
    log::error(kPlaidCommandsTarget, "plaid_webhook_poll: http_fetch_events failed", {{"error", reply.error().text()}});
    return std::unexpected(internal);
  }

  WebhookPollReport report;
  bool changed_items = false;
  // Run as a lambda so that each early return, and the normal end, releases the guard before the
  // code after it emits to the app.
  auto stored = [&]() -> core::Result<void> {
    auto guard = db::lock_open_db(db);
    if (!guard) return std::unexpected(guard.error());
    auto& slot = **guard;
    // Tested before the general status check, which would otherwise log the refusal as a plain
    // non-2xx reply and return the internal status.
    if (is_rate_limit_refusal(*reply)) return std::unexpected(note_rate_limit(*reply));
    if (!is_success(*reply)) {
      log_non_2xx(log::Level::Error, "plaid_webhook_poll: non-2xx from proxy", *reply);
      return std::unexpected(internal);
    }
    auto parsed = json::from_text<WebhookEventsResponse>(reply->body);
    if (!parsed) {
      log::error(kPlaidCommandsTarget, "plaid_webhook_poll: parse failed", {{"error", redact_json_error(parsed.error().message)}});
      return std::unexpected(internal);
    }
    // The events are applied before the watermark is written: a stop in between leaves the old
    // mark, and the next poll asks from there again instead of skipping them.
    DispatchOutcome d = dispatch_webhook_events(*slot, parsed->events, core::now());
    (void)write_webhook_state(*slot, core::now_rfc3339_millis(), d.watermark);
    report.events_fetched = parsed->events.size();
    report.events_dispatched = d.dispatched;
    report.events_ignored = d.ignored;
    report.events_unknown_item = d.unknown_item;
    // The watermark of this poll, not the stored one: it is empty when nothing could advance, even
    // though the table keeps its earlier value.
    report.last_event_at = d.watermark;
    report.items = std::move(d.items);
    if (d.dispatched > 0) {
      refresh_todays_snapshot(*slot, kSourceWebhookPoll);
      changed_items = true;
    }
    return {};
  }();
  if (!stored) return std::unexpected(stored.error());
  if (changed_items) emit_accounts_changed(app, kSourceWebhookPoll);
  return report;
}

}  // namespace tobrink::services::plaid
