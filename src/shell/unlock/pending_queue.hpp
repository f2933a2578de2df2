// The writer of pending-security-events.json: security events raised while the
// database is closed, oldest first, until db_open drains them into the table. The
// file is compact JSON; metadata keys are written sorted. Past 131,072 bytes the
// oldest half is dropped. The file is replaced atomically, so a crash never leaves a
// torn queue. No locks: only the main thread's unlock paths write it.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json/value.hpp"
#include "db/security_events.hpp"

namespace tobrink::shell::unlock {

inline constexpr std::size_t kPendingQueueMaxBytes = 131'072;

// The queue's text for these events: array order kept, metadata keys sorted.
std::string pending_queue_text(const std::vector<db::PendingEvent>& events);

// Appends one event; an unreadable queue is replaced. The error is an I/O text.
std::expected<void, std::string> queue_pending_event(const db::PendingEvent& event);

// An event stamped with the time text of `at`.
db::PendingEvent pending_event(std::string_view type, std::optional<json::Value> metadata, core::TimePoint at);

}  // namespace tobrink::shell::unlock
