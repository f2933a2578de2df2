// What the decision explanation asks the model from: the user's settings and the
// newest twin position as the explanation reads them, the prompt texts built from
// them (no identifiers: the birth date enters only as an age in whole years, the twin
// only as a whole-dollar total and component names), and the write of the outcome
// into the decision's six ai_explanation_* columns.
//
// The reads and the write run on the caller's connection under its hold of dbHandle;
// the prompt builders are pure.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "services/calendar/records.hpp"
#include "services/calendar/store.hpp"

namespace tobrink::services::calendar {

inline constexpr const char* kExplanationModel = "claude-sonnet-4-6";
inline constexpr uint32_t kExplanationMaxTokens = 512;
inline constexpr const char* kExplanationPromptVersion = "decision-calendar-explanation@1.0";
inline constexpr const char* kRetryPreamble =
    "Your previous response contained a banned phrase. Re-write without the phrases listed in the system prompt. "
    "Keep the context; remove any advice-shaped language.\n\n";

struct ExplainSettings {
  std::optional<std::string> birth_date;
  std::optional<int32_t> planned_retirement_age;
  std::optional<std::string> retirement_system;
};
// None without a settings row and without a retirement system from the retirement
// inputs' override or the TSP profile (those come before the settings column); a
// value of another type or beyond 32 bits is an error.
core::Result<std::optional<ExplainSettings>> load_explain_settings(db::Connection& conn, int64_t user_id);

struct TwinSummary {
  int64_t total_pv_cents = 0;
  std::map<std::string, bool> components;  // name (byte order) to its `available`
};
// The newest snapshot's outputs; none without a snapshot or when they are not JSON.
core::Result<std::optional<TwinSummary>> load_twin_totals(db::Connection& conn, int64_t user_id);
TwinSummary twin_summary_from_outputs(std::string_view outputs_json, bool& readable);

// Completed years from a birth date to a date, both read whole as "%Y-%m-%d". A 29
// February birthday counts as passed from 1 January in a year without that day.
std::optional<int32_t> age_on_date(std::string_view birth_date, std::string_view date);

struct ExplanationInput {
  std::string kind;
  std::string severity;
  std::string short_label;
  std::string body_text;
  std::string anchor_date;
  std::optional<int64_t> dollar_impact_cents;
  std::vector<DecisionEvidenceRef> evidence_refs;
  std::optional<int32_t> age;
  std::optional<int32_t> years_to_retirement;
  std::optional<std::string> retirement_system;
  std::optional<TwinSummary> twin;
  int64_t days_until_anchor = 0;
};
ExplanationInput prepare_explanation_input(const DecisionRecord& decision, const std::optional<ExplainSettings>& settings,
                                           std::optional<TwinSummary> twin, std::string_view today);

// The seven parts joined by line feeds, naming the banned phrases in their order.
std::string build_explanation_system_prompt(std::span<const std::string_view> banned_phrases);
std::string build_explanation_user_message(const ExplanationInput& input);

// Writes the outcome (text or hits) with the prompt version and the token counts;
// true when a row of the user's changed.
core::Result<bool> save_decision_explanation(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                             const std::optional<std::string>& text,
                                             const std::vector<std::string>& banned_hits, int64_t input_tokens,
                                             int64_t output_tokens);

}  // namespace tobrink::services::calendar
