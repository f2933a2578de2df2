#include "services/calendar/records.hpp"

#include "core/json/text.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::calendar {

std::string_view kind_json_text(DecisionKind k) { return json::enum_text(kDecisionKindJsonTexts, k); }
std::string_view kind_stored_text(DecisionKind k) { return json::enum_text(kDecisionKindStoredTexts, k); }

std::optional<DecisionKind> parse_stored_kind(std::string_view text) {
  for (const auto& t : kDecisionKindStoredTexts)
    if (t.text == text) return t.value;
  return std::nullopt;
}

std::string_view state_text(DecisionState s) { return json::enum_text(kDecisionStateTexts, s); }

json::Status from_json(json::Input in, DecisionEvidenceRef& out) {
  json::ObjectReader r(in, "DecisionEvidenceRef", json::ObjectReader::Form::object_or_array);
  r.required("kind", out.kind);
  r.required("ref", out.ref);
  return r.finish();
}

json::Value to_json(const DecisionEvidenceRef& r) {
  return json::ObjectWriter{}.field("kind", r.kind).field("ref", r.ref).done();
}

json::Status from_json(json::Input in, DecisionFinding& out) {
  json::ObjectReader r(in, "DecisionFinding", json::ObjectReader::Form::object_or_array);
  r.required("kind", out.kind);
  r.required("version", out.version);
  r.required("anchorDate", out.anchor_date);
  r.required("surfacingDate", out.surfacing_date);
  r.required("expirationDate", out.expiration_date);
  r.required("severity", out.severity);
  r.required("shortLabel", out.short_label);
  r.required("bodyText", out.body_text);
  r.optional("dollarImpactCents", out.dollar_impact_cents);
  r.required("evidenceRefs", out.evidence_refs);
  return r.finish();
}

json::Value to_json(const DecisionFinding& f) {
  return json::ObjectWriter{}
      .field("kind", f.kind)
      .field("version", f.version)
      .field("anchorDate", f.anchor_date)
      .field("surfacingDate", f.surfacing_date)
      .field("expirationDate", f.expiration_date)
      .field("severity", f.severity)
      .field("shortLabel", f.short_label)
      .field("bodyText", f.body_text)
      .field("dollarImpactCents", f.dollar_impact_cents)
      .field("evidenceRefs", f.evidence_refs)
      .done();
}

json::Value to_json(const DecisionRecord& r) {
  return json::ObjectWriter{}
      .field("id", r.id)
      .field("userId", r.user_id)
      .field("decisionKind", r.decision_kind)
      .field("decisionVersion", r.decision_version)
      .field("anchorDate", r.anchor_date)
      .field("surfacingDate", r.surfacing_date)
      .field("expirationDate", r.expiration_date)
      .field("severity", r.severity)
      .field("shortLabel", r.short_label)
      .field("bodyText", r.body_text)
      .field("dollarImpactCents", r.dollar_impact_cents)
      .field("evidenceRefs", r.evidence_refs)
      .field("state", r.state)
      .field("dismissedAt", r.dismissed_at)
      .field("dismissedReason", r.dismissed_reason)
      .field("snoozedUntil", r.snoozed_until)
      .field("actedAt", r.acted_at)
      .field("reminderCadence", r.reminder_cadence)
      .field("remindersDispatched", r.reminders_dispatched)
      .field("twinSnapshotId", r.twin_snapshot_id)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .field("aiExplanationText", r.ai_explanation_text)
      .field("aiExplanationPromptVersion", r.ai_explanation_prompt_version)
      .field("aiExplanationGeneratedAt", r.ai_explanation_generated_at)
      .field("aiExplanationBannedHits", r.ai_explanation_banned_hits)
      .field("aiExplanationTokenInput", r.ai_explanation_token_input)
      .field("aiExplanationTokenOutput", r.ai_explanation_token_output)
      .done();
}

std::string write_evidence_refs(const std::vector<DecisionEvidenceRef>& refs) { return json::to_text(refs); }

std::optional<std::vector<DecisionEvidenceRef>> parse_evidence_refs(std::string_view text) {
  auto v = json::from_text<std::vector<DecisionEvidenceRef>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::string write_day_list_json(const std::vector<int64_t>& days) { return json::to_text(days); }

std::optional<std::vector<int64_t>> parse_reminders_dispatched(std::string_view text) {
  auto v = json::from_text<std::vector<int64_t>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::string write_banned_hits(const std::vector<std::string>& hits) { return json::to_text(hits); }

std::optional<std::vector<std::string>> parse_banned_hits(std::string_view text) {
  auto v = json::from_text<std::vector<std::string>>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace tobrink::services::calendar
