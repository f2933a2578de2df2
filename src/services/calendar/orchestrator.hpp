// refresh_decisions: one user's decision calendar brought up to date for one day. It
// reads the two calendar settings, builds the context, runs the detectors, upserts
// their findings, sends the reminders that have fallen due on open decisions as
// notifications, and lists the decisions.
//
// Decisions follow the user's entries: one that the entries no longer give (the
// detector has every entry it reads and does not produce it inside its window)
// expires, an expired one they give again opens, and a snooze that has run out opens
// its decision again. Dismissed and acted decisions keep the user's word.
//
// Reminders: each decision sends at most one notification per refresh, for the
// nearest due day count, stating the days really left before its anchor; every due
// count is recorded so none is sent again. A decision whose anchor has passed or does
// not read records its due counts without a notification.
//
// Runs on the caller's connection; the caller holds dbHandle for the whole call. The
// steps are not one transaction: the upsert commits on its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/calendar/context.hpp"
#include "services/calendar/store.hpp"

namespace tobrink::services::calendar {

inline constexpr const char* kOrchestratorTarget = "tobrink_lib::services::calendar::orchestrator";
inline constexpr const char* kDispatchFailed = "calendar/orchestrator: reminder dispatch failed";
inline constexpr const char* kMarkFailed = "calendar/orchestrator: mark_reminder_dispatched failed";
inline constexpr const char* kDefaultCadence = "90,30,7,1";

struct RefreshDecisionsOutcome {
  std::vector<DecisionRecord> decisions;
  uint64_t findings = 0;
  uint64_t inserted = 0;
  uint64_t updated = 0;
  uint64_t expired = 0;
  uint64_t reminders_dispatched = 0;
};
// {"decisions":[…],"findings":…,"inserted":…,"updated":…,"expired":…,"remindersDispatched":…}
json::Value to_json(const RefreshDecisionsOutcome& o);

// Fails with the first failing step's Status: the settings query's as a database
// status, the context builder's or the store's as they stand.
core::Result<RefreshDecisionsOutcome> refresh_decisions(db::Connection& conn, int64_t user_id, std::string_view today);

// The cadence's positive day counts, largest first (duplicates kept): pieces split
// at commas, trimmed, read as signed 64-bit decimals; the rest is dropped.
std::vector<int64_t> parse_cadence(std::string_view cadence);

// One decision's reminders due today: the counts to record, and the notification to
// send (none when nothing is due, or the anchor has passed or does not read).
struct DueReminders {
  std::vector<int64_t> due;             // largest first
  std::optional<int64_t> notify_days;   // the nearest due count
  std::optional<int64_t> days_left;     // before the anchor, when a notification is sent
};
DueReminders due_reminders(const DecisionRecord& decision, std::string_view today);

}  // namespace tobrink::services::calendar
