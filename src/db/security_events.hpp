// The audit trail of security-relevant events (table security_events). While the
// database is open an event is inserted directly; before that the unlock code queues
// it in pending-security-events.json and db_open drains the queue. Both roads screen
// the event: one of ten types, and metadata that is a JSON object carrying nothing
// that looks like key material, a password or another secret.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "db/db_error.hpp"

namespace tobrink::db {

inline constexpr const char* kSecurityEventsTarget = "tobrink_lib::db::security_events";
inline constexpr const char* kPendingEventsFile = "pending-security-events.json";

inline constexpr std::string_view kSecurityEventTypes[] = {
    "unlock_success",        "unlock_failure",   "unlock_lockout_begin", "unlock_lockout_end",
    "unlock_lockout_tampered", "password_set",   "password_changed",     "password_removed",
    "fallback_acknowledged", "paste_opt_in_changed",
};

struct PendingEvent {
  std::string event_type;
  std::string occurred_at;
  std::optional<json::Value> metadata;  // none for absent or null
};

json::Value to_json(const PendingEvent& e);
json::Status from_json(json::Input in, PendingEvent& out);

// The screening of one metadata value: the error text, or nothing when it passes.
std::optional<std::string> screen_metadata(const json::Value& metadata);

// Inserts one row (user_id, occurred_at, event_type, metadata_json). The error is a
// text for the caller to log.
std::expected<void, std::string> record_security_event(Connection& conn, int64_t user_id, std::string_view event_type,
                                                       const std::optional<json::Value>& metadata,
                                                       std::string_view occurred_at);

// The queue file's events, oldest first; no file gives an empty list.
DbResult<std::vector<PendingEvent>> read_pending_events();

// Moves the queued events into the table in one transaction and deletes the file.
DbResult<uint64_t> drain_boot_events(Connection& conn);

}  // namespace tobrink::db
