/*
 * Keeps the queue by rewriting it whole: each call reads the current events, appends one, turns
 * the list into text and replaces the file. Calls must not overlap, or one would overwrite the
 * event the other added.
 */
#include "shell/unlock/pending_queue.hpp"

#include <algorithm>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "shell/unlock/lockout.hpp"

namespace tobrink::shell::unlock {

namespace {

// Rebuilds the value recursively, so objects nested in arrays or in other objects are sorted too,
// while array items keep their order. {"b":1,"a":2} becomes {"a":2,"b":1}, and the stable sort
// leaves equal keys in their original order.
json::Value sorted(const json::Value& v) {
  if (v.is_array()) {
    json::Value::Array items;
    for (const auto& item : v.as_array()) items.push_back(sorted(item));
    return json::Value(std::move(items));
  }
  if (!v.is_object()) return v;
  json::Value::Object members;
  for (const auto& [k, m] : v.as_object()) members.emplace_back(k, sorted(m));
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return json::Value(std::move(members));
}

}  // namespace

std::string pending_queue_text(const std::vector<db::PendingEvent>& events) {
  json::Value::Array items;
  items.reserve(events.size());
  for (const auto& e : events) {
    // Absent metadata is written as a default Value, not left out, so each entry has the same
    // three fields.
    items.push_back(json::ObjectWriter{}
                        .field("event_type", e.event_type)
                        .field("occurred_at", e.occurred_at)
                        .field("metadata", e.metadata ? sorted(*e.metadata) : json::Value())
                        .done());
  }
  return json::dump(json::Value(std::move(items)));
}

std::expected<void, std::string> queue_pending_event(const db::PendingEvent& event) {
  if (auto dir = core::ensure_data_dir(); !dir) return std::unexpected(dir.error().message());
  auto current = db::read_pending_events();
  std::vector<db::PendingEvent> events = current ? std::move(*current) : std::vector<db::PendingEvent>{};
  events.push_back(event);
  std::string text = pending_queue_text(events);
  if (text.size() > kPendingQueueMaxBytes) {
    // The division rounds down: of 5 events the 2 oldest go and 3 stay. The new event is last, so
    // it survives the cut.
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events.size() / 2));
    text = pending_queue_text(events);
  }
  if (auto w = core::write_file_atomic(core::data_file_path(db::kPendingEventsFile), text); !w)
    return std::unexpected(w.error().message());
  return {};
}

db::PendingEvent pending_event(std::string_view type, std::optional<json::Value> metadata, core::TimePoint at) {
  return db::PendingEvent{std::string(type), time_text(at), std::move(metadata)};
}

}  // namespace tobrink::shell::unlock
