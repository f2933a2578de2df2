// The dashboard's stored view state (last visit, dismissed attention ids, two columns
// of user_settings), the summary of what changed since a comparison point, and the
// reader of the newest stored AI brief. Every routine runs under its caller's
// dbHandle lock.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::dashboard {

struct BriefingState {
  std::optional<std::string> last_view_at;
  std::vector<std::string> dismissed_ids;
};
json::Value to_json(const BriefingState& s);

struct WhatChanged {
  std::optional<std::string> since_iso;
  int64_t net_worth_delta_cents = 0;
  int64_t new_transactions_count = 0;
  int64_t institutions_reconnected_count = 0;
  int64_t bills_flipped_overdue_count = 0;
  bool has_anything_material = false;
};
json::Value to_json(const WhatChanged& w);

struct AiBriefSection {
  std::optional<std::string> last_run_iso;
  std::optional<std::string> body;
};
json::Value to_json(const AiBriefSection& a);

// Never fails: anything unreadable reads as no visit and no ids.
BriefingState load_briefing_state(db::Connection& conn, int64_t user_id);
core::Result<void> ensure_user_settings_row(db::Connection& conn, int64_t user_id);
// Stores the ids without repeats, first occurrence kept, as a compact JSON array.
core::Result<void> save_dismissed_attention_ids(db::Connection& conn, int64_t user_id,
                                                 const std::vector<std::string>& ids);
// Reads the stored previous visit, stores now; answers the previous one.
core::Result<std::optional<std::string>> touch_briefing_state(db::Connection& conn, int64_t user_id);

// Never fails; a failing statement leaves its figure 0.
WhatChanged what_changed(db::Connection& conn, int64_t user_id, const std::optional<std::string>& since);

core::Result<AiBriefSection> latest_ai_brief(db::Connection& conn, int64_t user_id,
                                              std::span<const uint8_t> master_key);

}  // namespace tobrink::services::dashboard
