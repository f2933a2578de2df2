// The records the decision calendar's detectors, store, commands and pages exchange:
// the kind, state and evidence vocabularies, a detector's finding and a stored
// decision, with their exact JSON forms, and the small JSON column texts of the
// `decisions` table (evidence list, reminder day list, banned-phrase hits).
//
// DecisionKind has two text tables: the JSON texts toward the pages and readers of
// findings ("mra_plus10"), and the stored texts of the `decision_kind` column and of
// the decision key ("mra_plus_10"); they differ for two kinds only.
//
// Plain values; every function is pure and safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/decisions/alert_severity.hpp"

namespace tobrink::services::calendar {

using decisions::AlertSeverity;

enum class DecisionKind {
  mra_approaching,
  mra_plus10,
  fers_supplement_earnings_test,
  tsp_catch_up,
  fehb_five_year_rule,
  scd_retirement30y,
  tsp_loan_end,
  sbp_election,
  open_season,
};

inline constexpr json::EnumText<DecisionKind> kDecisionKindJsonTexts[] = {
    {DecisionKind::mra_approaching, "mra_approaching"},
    {DecisionKind::mra_plus10, "mra_plus10"},
    {DecisionKind::fers_supplement_earnings_test, "fers_supplement_earnings_test"},
    {DecisionKind::tsp_catch_up, "tsp_catch_up"},
    {DecisionKind::fehb_five_year_rule, "fehb_five_year_rule"},
    {DecisionKind::scd_retirement30y, "scd_retirement30y"},
    {DecisionKind::tsp_loan_end, "tsp_loan_end"},
    {DecisionKind::sbp_election, "sbp_election"},
    {DecisionKind::open_season, "open_season"},
};
inline constexpr json::EnumText<DecisionKind> kDecisionKindStoredTexts[] = {
    {DecisionKind::mra_approaching, "mra_approaching"},
    {DecisionKind::mra_plus10, "mra_plus_10"},
    {DecisionKind::fers_supplement_earnings_test, "fers_supplement_earnings_test"},
    {DecisionKind::tsp_catch_up, "tsp_catch_up"},
    {DecisionKind::fehb_five_year_rule, "fehb_five_year_rule"},
    {DecisionKind::scd_retirement30y, "scd_retirement_30y"},
    {DecisionKind::tsp_loan_end, "tsp_loan_end"},
    {DecisionKind::sbp_election, "sbp_election"},
    {DecisionKind::open_season, "open_season"},
};
constexpr std::span<const json::EnumText<DecisionKind>> json_enum_texts(DecisionKind) { return kDecisionKindJsonTexts; }

std::string_view kind_json_text(DecisionKind k);
std::string_view kind_stored_text(DecisionKind k);
std::optional<DecisionKind> parse_stored_kind(std::string_view text);

enum class DecisionState { open, dismissed, snoozed, expired, acted };
inline constexpr json::EnumText<DecisionState> kDecisionStateTexts[] = {
    {DecisionState::open, "open"},       {DecisionState::dismissed, "dismissed"}, {DecisionState::snoozed, "snoozed"},
    {DecisionState::expired, "expired"}, {DecisionState::acted, "acted"},
};
constexpr std::span<const json::EnumText<DecisionState>> json_enum_texts(DecisionState) { return kDecisionStateTexts; }
std::string_view state_text(DecisionState s);

enum class DecisionEvidenceKind { sf50_field, les_field, twin_field, federal_event, reference_table, fehb_filter_link };
inline constexpr json::EnumText<DecisionEvidenceKind> kEvidenceKindTexts[] = {
    {DecisionEvidenceKind::sf50_field, "sf50_field"},
    {DecisionEvidenceKind::les_field, "les_field"},
    {DecisionEvidenceKind::twin_field, "twin_field"},
    {DecisionEvidenceKind::federal_event, "federal_event"},
    {DecisionEvidenceKind::reference_table, "reference_table"},
    {DecisionEvidenceKind::fehb_filter_link, "fehb_filter_link"},
};
constexpr std::span<const json::EnumText<DecisionEvidenceKind>> json_enum_texts(DecisionEvidenceKind) {
  return kEvidenceKindTexts;
}

struct DecisionEvidenceRef {
  DecisionEvidenceKind kind = DecisionEvidenceKind::sf50_field;
  std::string ref;
  friend bool operator==(const DecisionEvidenceRef&, const DecisionEvidenceRef&) = default;
};
json::Status from_json(json::Input in, DecisionEvidenceRef& out);
json::Value to_json(const DecisionEvidenceRef& r);

// What a detector finds and a stored decision keeps of it.
struct DecisionContent {
  std::string anchor_date;
  std::string surfacing_date;
  std::string expiration_date;
  AlertSeverity severity = AlertSeverity::info;
  std::string short_label;
  std::string body_text;
  std::optional<int64_t> dollar_impact_cents;
  std::vector<DecisionEvidenceRef> evidence_refs;
  friend bool operator==(const DecisionContent&, const DecisionContent&) = default;
};

struct DecisionFinding : DecisionContent {
  DecisionKind kind = DecisionKind::mra_approaching;
  std::string version;
  friend bool operator==(const DecisionFinding&, const DecisionFinding&) = default;
};
json::Status from_json(json::Input in, DecisionFinding& out);
// All ten keys; an absent impact is null.
json::Value to_json(const DecisionFinding& f);

// One row of `decisions`; filled only from a row, never read from JSON.
struct DecisionRecord : DecisionContent {
  std::string id;
  int64_t user_id = 0;
  DecisionKind decision_kind = DecisionKind::mra_approaching;
  std::string decision_version;
  DecisionState state = DecisionState::open;
  std::optional<std::string> dismissed_at;
  std::optional<std::string> dismissed_reason;
  std::optional<std::string> snoozed_until;
  std::optional<std::string> acted_at;
  std::string reminder_cadence;
  std::vector<int64_t> reminders_dispatched;
  std::optional<std::string> twin_snapshot_id;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> ai_explanation_text;
  std::optional<std::string> ai_explanation_prompt_version;
  std::optional<std::string> ai_explanation_generated_at;
  std::optional<std::vector<std::string>> ai_explanation_banned_hits;
  std::optional<int64_t> ai_explanation_token_input;
  std::optional<int64_t> ai_explanation_token_output;
};
// All 28 keys; every absent value null.
json::Value to_json(const DecisionRecord& r);

// ---- the JSON column texts ----

// [{"kind":…,"ref":…},…]; "[]" for none.
std::string write_evidence_refs(const std::vector<DecisionEvidenceRef>& refs);
// The stored evidence list, or none when it does not read.
std::optional<std::vector<DecisionEvidenceRef>> parse_evidence_refs(std::string_view text);
// [90,30,7] in list order; "[]" for none.
std::string write_day_list_json(const std::vector<int64_t>& days);
// The whole text one array of 64-bit integers (white space around it only); else none.
std::optional<std::vector<int64_t>> parse_reminders_dispatched(std::string_view text);
// ["you should",…]
std::string write_banned_hits(const std::vector<std::string>& hits);
std::optional<std::vector<std::string>> parse_banned_hits(std::string_view text);

}  // namespace tobrink::services::calendar
