/*
 * Turns calendar decisions, findings and evidence into JSON and the column texts back into values.
 * Each type has one field list, a generic lambda that names keys and members; write_fields and
 * read_fields both take it, so the two directions cannot drift apart. Findings and records share
 * the list for their common content. The column helpers pass whole lists through the JSON text
 * functions, and their parsers answer none for text that does not read.
 */
#include "services/calendar/records.hpp"

#include "core/json/fields.hpp"
#include "core/json/text.hpp"

namespace tobrink::services::calendar {

// For pages and findings; mixing it up with the stored text shows only for the two kinds whose
// texts differ.
std::string_view kind_json_text(DecisionKind k) { return json::enum_text(kDecisionKindJsonTexts, k); }
std::string_view kind_stored_text(DecisionKind k) { return json::enum_text(kDecisionKindStoredTexts, k); }

// Exact match against the stored texts only: "mra_plus_10" reads, while the JSON form "mra_plus10"
// gives none.
std::optional<DecisionKind> parse_stored_kind(std::string_view text) {
  for (const auto& t : kDecisionKindStoredTexts)
    if (t.text == text) return t.value;
  return std::nullopt;
}

std::string_view state_text(DecisionState s) { return json::enum_text(kDecisionStateTexts, s); }

// x is a generic parameter, so the same list binds to a const object when writing and to a mutable
// one when reading.
constexpr auto decision_evidence_ref_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.required("ref", x.ref);
};

json::Status from_json(json::Input in, DecisionEvidenceRef& out) {
  return json::read_fields(in, out, "DecisionEvidenceRef", decision_evidence_ref_fields,
                           json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const DecisionEvidenceRef& r) { return json::write_fields(r, decision_evidence_ref_fields); }

// The content in its wire order; a finding and a record name their kind and version
// before it.
constexpr auto decision_content_fields = [](auto& x, auto& f) {
  f.required("anchorDate", x.anchor_date);
  f.required("surfacingDate", x.surfacing_date);
  f.required("expirationDate", x.expiration_date);
  f.required("severity", x.severity);
  f.required("shortLabel", x.short_label);
  f.required("bodyText", x.body_text);
  f.optional("dollarImpactCents", x.dollar_impact_cents);
  f.required("evidenceRefs", x.evidence_refs);
};

constexpr auto decision_finding_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.required("version", x.version);
  // Called after kind and version so that these two come first, followed by the eight content
  // keys.
  decision_content_fields(x, f);
};

json::Status from_json(json::Input in, DecisionFinding& out) {
  return json::read_fields(in, out, "DecisionFinding", decision_finding_fields,
                           json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const DecisionFinding& f) { return json::write_fields(f, decision_finding_fields); }

// Used for writing only. The order of the calls is the order of the keys, with the shared content
// placed between the version and the state.
constexpr auto decision_record_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  // Written through the enum's JSON table, so this value can differ from the decision_kind column
  // of the same row.
  f.required("decisionKind", x.decision_kind);
  f.required("decisionVersion", x.decision_version);
  decision_content_fields(x, f);
  f.required("state", x.state);
  f.optional("dismissedAt", x.dismissed_at);
  f.optional("dismissedReason", x.dismissed_reason);
  f.optional("snoozedUntil", x.snoozed_until);
  f.optional("actedAt", x.acted_at);
  f.required("reminderCadence", x.reminder_cadence);
  f.required("remindersDispatched", x.reminders_dispatched);
  f.optional("twinSnapshotId", x.twin_snapshot_id);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
  f.optional("aiExplanationText", x.ai_explanation_text);
  f.optional("aiExplanationPromptVersion", x.ai_explanation_prompt_version);
  f.optional("aiExplanationGeneratedAt", x.ai_explanation_generated_at);
  f.optional("aiExplanationBannedHits", x.ai_explanation_banned_hits);
  f.optional("aiExplanationTokenInput", x.ai_explanation_token_input);
  f.optional("aiExplanationTokenOutput", x.ai_explanation_token_output);
};

json::Value to_json(const DecisionRecord& r) { return json::write_fields(r, decision_record_fields); }

std::string write_evidence_refs(const std::vector<DecisionEvidenceRef>& refs) { return json::to_text(refs); }

// None means the text did not read, which callers can tell apart from "[]", an empty list that
// did.
std::optional<std::vector<DecisionEvidenceRef>> parse_evidence_refs(std::string_view text) {
  auto v = json::from_text<std::vector<DecisionEvidenceRef>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Keeps the order given and does not sort or remove duplicates.
std::string write_day_list_json(const std::vector<int64_t>& days) { return json::to_text(days); }

std::optional<std::vector<int64_t>> parse_reminders_dispatched(std::string_view text) {
  auto v = json::from_text<std::vector<int64_t>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Written as JSON rather than joined text, so a phrase holding a comma or a quotation mark comes
// back unchanged.
std::string write_banned_hits(const std::vector<std::string>& hits) { return json::to_text(hits); }

std::optional<std::vector<std::string>> parse_banned_hits(std::string_view text) {
  auto v = json::from_text<std::vector<std::string>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace tobrink::services::calendar
