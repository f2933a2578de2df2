// The decision store: the user's dated decisions in `decisions`, one row per user,
// kind and anchor date. upsert_decisions reconciles one detector run with the stored
// rows in one transaction (new findings inserted open, matched rows refreshed in
// place, stale open rows expired); the readers share one column list and one row
// reader; mark_reminder_dispatched grows a row's reminder list; patch_decision applies
// the user's state and cadence edits.
//
// Every operation runs on the caller's connection while the caller holds dbHandle,
// and scopes its statements by the user. Nothing here logs: failures come back as
// status values.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/calendar/records.hpp"

namespace tobrink::services::calendar {

// The refusal of a `today` that is not a date: it would mark every reminder due and
// expire every open decision.
inline constexpr const char* kTodayNotADate = "today must be a YYYY-MM-DD date";

// The 28 columns every SELECT of `decisions` names, in record order.
extern const char* const kDecisionColumns;

// One row carrying kDecisionColumns (found by name). An unknown kind, severity or
// state text fails the row ("unknown decision_kind: …"); unreadable JSON columns read
// as empty lists (banned hits: none).
db::SqlResult<DecisionRecord> decision_from_row(const db::Row& row);

struct DecisionUpsertRequest {
  std::vector<DecisionFinding> findings;
  std::string today;
  std::string default_cadence;
  int64_t user_id = 0;
  std::optional<std::string> twin_snapshot_id;
};

struct DecisionUpsertResult {
  uint64_t inserted = 0;
  uint64_t updated = 0;
  uint64_t expired = 0;
  std::vector<DecisionRecord> decisions;
};

// Refuses a `today` that is not a date before anything is written.
core::Result<DecisionUpsertResult> upsert_decisions(db::Connection& conn, const DecisionUpsertRequest& request);

// Newest surfacing date first, then the oldest anchor date.
core::Result<std::vector<DecisionRecord>> list_decisions(db::Connection& conn, int64_t user_id);
core::Result<std::vector<DecisionRecord>> list_decisions_by_state(db::Connection& conn, int64_t user_id,
                                                                  DecisionState state);
// The user's decision with that id, or none.
core::Result<std::optional<DecisionRecord>> load_decision(db::Connection& conn, int64_t user_id,
                                                          std::string_view decision_id);

// Adds the day count to the user's decision's list (largest first, no duplicates);
// nothing is written when the decision is not the user's or the count is there.
core::Result<void> mark_reminder_dispatched(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                            int64_t trigger_days);

struct DecisionPatch {
  std::optional<DecisionState> state;
  std::optional<std::string> dismissed_reason;
  std::optional<std::string> snoozed_until;
  std::optional<std::string> reminder_cadence;
};

// The one UPDATE a patch runs, with its values in parameter order (the decision id
// and user id last); none when the patch changes nothing.
struct PatchStatement {
  std::string sql;
  std::vector<std::optional<std::string>> text_values;  // every value but the user id
  int64_t user_id = 0;
};
std::optional<PatchStatement> build_patch_statement(const DecisionPatch& patch, std::string_view decision_id,
                                                    int64_t user_id);
// Runs the patch's UPDATE (if any) on the user's decision.
core::Result<void> apply_decision_patch(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                        const DecisionPatch& patch);

}  // namespace tobrink::services::calendar
