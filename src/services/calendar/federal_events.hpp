// Federal events: the recurring federal dates the calendar reasons about (open season,
// FSAFEDS election, IRS limits, COLA, the GS pay table, FEHB premium publication),
// kept as built-in tables per calendar year, with their exact JSON form.
//
// The tables are compiled in and built afresh on each call; nothing reads them from the
// database or the network. Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/health_plans/plan_benefits.hpp"

namespace tobrink::services::calendar {

using health_plans::ConfidenceLevel;

enum class FederalEventKind {
  open_season,
  fsafeds_election,
  irs_contribution_limit_change,
  cola_announcement,
  gs_pay_table_effective,
  fehb_premium_publication,
  sbp_open_enrollment,
};
inline constexpr json::EnumText<FederalEventKind> kFederalEventKindTexts[] = {
    {FederalEventKind::open_season, "open_season"},
    {FederalEventKind::fsafeds_election, "fsafeds_election"},
    {FederalEventKind::irs_contribution_limit_change, "irs_contribution_limit_change"},
    {FederalEventKind::cola_announcement, "cola_announcement"},
    {FederalEventKind::gs_pay_table_effective, "gs_pay_table_effective"},
    {FederalEventKind::fehb_premium_publication, "fehb_premium_publication"},
    {FederalEventKind::sbp_open_enrollment, "sbp_open_enrollment"},
};
constexpr std::span<const json::EnumText<FederalEventKind>> json_enum_texts(FederalEventKind) {
  return kFederalEventKindTexts;
}

enum class FederalEventStatus { published, estimated };
inline constexpr json::EnumText<FederalEventStatus> kFederalEventStatusTexts[] = {
    {FederalEventStatus::published, "published"}, {FederalEventStatus::estimated, "estimated"}};
constexpr std::span<const json::EnumText<FederalEventStatus>> json_enum_texts(FederalEventStatus) {
  return kFederalEventStatusTexts;
}

struct FederalEventCitation {
  std::string source;
  std::string url;
  friend bool operator==(const FederalEventCitation&, const FederalEventCitation&) = default;
};
json::Status from_json(json::Input in, FederalEventCitation& out);
json::Value to_json(const FederalEventCitation& c);

struct FederalEvent {
  std::string id;
  FederalEventKind kind = FederalEventKind::open_season;
  int32_t year = 0;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> effective_date;
  FederalEventStatus status = FederalEventStatus::published;
  std::optional<ConfidenceLevel> estimated_confidence;
  FederalEventCitation citation;
  std::optional<std::string> notes;
  friend bool operator==(const FederalEvent&, const FederalEvent&) = default;
};
json::Status from_json(json::Input in, FederalEvent& out);
// Every key, absent dates and confidence as null; `notes` left out when absent.
json::Value to_json(const FederalEvent& e);

// The six rows of 2026 or of 2027 in table order; any other year gives none.
std::vector<FederalEvent> federal_events_for_year(int32_t year);
// The 2026 rows, then the 2027 rows.
std::vector<FederalEvent> all_known_federal_events();

}  // namespace tobrink::services::calendar
