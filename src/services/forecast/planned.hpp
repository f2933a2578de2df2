// Planned events as stored in planned_events: one-off inflows and outflows the user
// expects, their JSON form (also the planned events of the forecast inputs), the
// create and update inputs, the row services of the planned-event commands, the link
// of an event to the ledger transaction that realised it (overlay planned_event_id),
// and the matching that proposes such transactions among candidates.
//
// Every function but the matching runs on the caller's connection while the caller
// holds dbHandle; nothing here locks or keeps state.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/forecast/patch.hpp"
#include "core/status.hpp"

namespace tobrink::services::forecast {

enum class PlannedEventKind { inflow, outflow };

inline constexpr json::EnumText<PlannedEventKind> kPlannedEventKindTexts[] = {
    {PlannedEventKind::inflow, "inflow"},
    {PlannedEventKind::outflow, "outflow"},
};
constexpr std::span<const json::EnumText<PlannedEventKind>> json_enum_texts(PlannedEventKind) {
  return kPlannedEventKindTexts;
}

struct PlannedEvent {
  std::string id;
  int64_t user_id = 0;
  std::string name;
  PlannedEventKind kind = PlannedEventKind::outflow;
  int64_t amount_cents = 0;  // never negative; the kind gives the direction
  std::string expected_date;
  std::optional<std::string> category;
  std::optional<std::string> notes;
  std::optional<std::string> realized_transaction_id;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const PlannedEvent&, const PlannedEvent&) = default;
};

// All eleven keys, always written.
json::Value to_json(const PlannedEvent& e);
json::Status from_json(json::Input in, PlannedEvent& out);

struct CreatePlannedEventInput {
  std::string name;
  PlannedEventKind kind = PlannedEventKind::outflow;
  int64_t amount_cents = 0;
  std::string expected_date;
  std::optional<std::string> category;
  std::optional<std::string> notes;
};
json::Status from_json(json::Input in, CreatePlannedEventInput& out);

// Null keeps for the plain members; category and notes clear on null.
struct UpdatePlannedEventInput {
  std::optional<std::string> name;
  std::optional<PlannedEventKind> kind;
  std::optional<int64_t> amount_cents;
  std::optional<std::string> expected_date;
  Clearable<std::string> category;
  Clearable<std::string> notes;
};
json::Status from_json(json::Input in, UpdatePlannedEventInput& out);

// A candidate ledger transaction for matching; the amount in the ledger's sign
// convention (positive is money going out).
struct RealizationTxn {
  std::string id;
  std::string date;
  int64_t amount_cents = 0;
  std::optional<std::string> category;
};
json::Status from_json(json::Input in, RealizationTxn& out);

struct FindRealizationsArgs {
  std::vector<RealizationTxn> transactions;
  bool include_realized = false;
};
json::Status from_json(json::Input in, FindRealizationsArgs& out);

struct RealizationMatch {
  std::string event_id;
  std::string transaction_id;
  friend bool operator==(const RealizationMatch&, const RealizationMatch&) = default;
};
json::Value to_json(const RealizationMatch& m);

// One row holding the eleven columns, by name; an unknown kind fails the row.
db::SqlResult<PlannedEvent> map_planned_event_row(const db::Row& row);

// By expected date; without realized events unless asked.
core::Result<std::vector<PlannedEvent>> list_planned_events(db::Connection& conn, int64_t user_id,
                                                            bool include_realized);

// The user's event, none when there is no such row; a failing statement or row is a
// database error.
core::Result<std::optional<PlannedEvent>> get_planned_event(db::Connection& conn, int64_t user_id,
                                                            std::string_view id);

// Name (trimmed, not empty), amount (not negative), date shape, in that order.
core::Result<void> validate_planned_event(std::string_view name, int64_t amount_cents, std::string_view expected_date);

core::Result<PlannedEvent> insert_planned_event(db::Connection& conn, int64_t user_id,
                                                const CreatePlannedEventInput& in);

// Merges, validates, writes and reads back; the realisation link never changes here.
core::Result<PlannedEvent> update_planned_event(db::Connection& conn, int64_t user_id, std::string_view id,
                                                const UpdatePlannedEventInput& in);

// Clears the links of the user's transactions to the event and deletes it, in one
// database transaction; false (nothing written) when the user has no such event.
core::Result<bool> delete_planned_event(db::Connection& conn, int64_t user_id, std::string_view id);

// Links the event to one of the user's transactions (not found: either is unknown or
// not the user's). In one database transaction the links of the user's transactions
// to the event are cleared first, so an event is linked from one overlay at most.
core::Result<void> realize_planned_event(db::Connection& conn, int64_t user_id, std::string_view event_id,
                                         std::string_view transaction_id);

// The unrealised events paired with candidates: same direction, amounts within 10 %,
// dates within 7 days, equal categories when both have one; best score first (days
// apart + 10 × relative gap), each event and transaction used once. Pure.
std::vector<RealizationMatch> find_realizations(std::span<const PlannedEvent> events,
                                                std::span<const RealizationTxn> transactions);

}  // namespace tobrink::services::forecast
