#include "services/calendar/ai/explanation_input.hpp"

#include <chrono>
#include <limits>

#include "core/dates/ymd.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "db/row_read.hpp"
#include "services/calendar/date_utils.hpp"
#include "services/health_plans/plan_benefits.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/twin/snapshot.hpp"

namespace tobrink::services::calendar {

namespace {

constexpr const char* kSave =
    "UPDATE decisions SET ai_explanation_text = ?1, ai_explanation_prompt_version = ?2, ai_explanation_generated_at = "
    "datetime('now'), ai_explanation_banned_hits = ?3, ai_explanation_token_input = ?4, ai_explanation_token_output = "
    "?5, updated_at = datetime('now') WHERE id = ?6 AND user_id = ?7";

constexpr const char* kSystemRole =
    "You are an explainer, not an advisor. You explain the context behind a federal employee decision that has been "
    "deterministically detected by an external system (e.g., a retirement-eligibility milestone, an Open Season "
    "window, a survivor-benefit election deadline). The decision has already been described to the user in a "
    "deterministic body that they have read. You add 2-3 short sentences of plain-English context that helps the user "
    "understand why this matters given their specific situation (age, years to retirement, retirement system, current "
    "Twin position) \u2014 without recommending a course of action.";
constexpr const char* kSystemLength =
    "You write 2-3 short sentences in plain English (target: 200-300 characters; hard cap: 500).";
constexpr const char* kSystemFacts =
    "You contextualize the user's situation factually. You do not invent values; you only restate or contextualize "
    "the values provided. You do not speculate about cause beyond what the evidence supports. If the decision is "
    "irrevocable, you may flag that fact, but you do not advise on what to elect.";
constexpr const char* kSystemRedacted = "Input has been redacted of identifying details.";
constexpr const char* kUserClosing =
    "Explain in 2-3 short sentences (200-300 characters target). Plain text, no markdown. No advice. Contextualize "
    "against the user's situation.";

std::optional<int64_t> i64_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m || !m->is_integer()) return std::nullopt;
  const __int128 n = m->as_integer();
  if (n < std::numeric_limits<int64_t>::min() || n > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(n);
}

template <typename T>
std::string or_unknown(const std::optional<T>& v) {
  if (!v) return "unknown";
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else return std::to_string(*v);
}

}  // namespace

core::Result<std::optional<ExplainSettings>> load_explain_settings(db::Connection& conn, int64_t user_id) {
  auto settings = [&]() -> core::Result<std::optional<ExplainSettings>> {
    auto cells = settings::read_decision_cells(conn, user_id);
    if (!cells) return std::unexpected(cells.error());
    if (!*cells) return std::nullopt;
    auto& c = **cells;
    ExplainSettings s;
    if (!c.birth_date) return std::unexpected(c.birth_date.error());
    const auto& planned = c.planned_retirement_age;
    if (!planned) return std::unexpected(planned.error());
    if (!c.retirement_system) return std::unexpected(c.retirement_system.error());
    if (*planned && (**planned < std::numeric_limits<int32_t>::min() || **planned > std::numeric_limits<int32_t>::max())) {
      return std::unexpected(
          db::conversion_error("planned_retirement_age out of range: " + std::to_string(**planned)));
    }
    s.birth_date = std::move(*c.birth_date);
    if (*planned) s.planned_retirement_age = static_cast<int32_t>(**planned);
    s.retirement_system = std::move(*c.retirement_system);
    return s;
  }();
  if (!settings) return settings;
  // The retirement page's override, then the TSP profile's system; the column is the fallback.
  auto facts = retirement_inputs::load_federal_facts(conn, user_id);
  if (!facts) return std::unexpected(facts.error());
  if (facts->retirement_system) {
    if (!*settings) *settings = ExplainSettings{};
    (*settings)->retirement_system = facts->retirement_system;
  }
  return settings;
}

TwinSummary twin_summary_from_outputs(std::string_view outputs_json, bool& readable) {
  TwinSummary t;
  auto v = json::parse(outputs_json);
  readable = v.has_value();
  if (!v) return t;
  t.total_pv_cents = i64_member(*v, "totalPvCents").value_or(0);
  if (const json::Value* c = v->find("components"); c && c->is_object())
    for (const auto& [name, component] : c->as_object()) {
      const json::Value* a = component.find("available");
      t.components[name] = a && a->is_bool() && a->as_bool();
    }
  return t;
}

core::Result<std::optional<TwinSummary>> load_twin_totals(db::Connection& conn, int64_t user_id) {
  auto row = twin::latest_twin_outputs_json(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<TwinSummary>{};
  bool readable = false;
  TwinSummary t = twin_summary_from_outputs(**row, readable);
  if (!readable) return std::optional<TwinSummary>{};
  return std::optional<TwinSummary>{std::move(t)};
}

std::optional<int32_t> age_on_date(std::string_view birth_date, std::string_view date) {
  auto b = core::dates::parse_ymd_calendar(birth_date);
  auto d = core::dates::parse_ymd_calendar(date);
  if (!b || !d) return std::nullopt;
  const std::chrono::year_month_day by(*b), dy(*d);
  int32_t age = static_cast<int>(dy.year()) - static_cast<int>(by.year());
  const std::chrono::year_month_day birthday{dy.year(), by.month(), by.day()};
  if (birthday.ok() && std::chrono::sys_days(birthday) > *d) --age;
  return age;
}

ExplanationInput prepare_explanation_input(const DecisionRecord& d, const std::optional<ExplainSettings>& settings,
                                           std::optional<TwinSummary> twin, std::string_view today) {
  ExplanationInput in;
  in.kind = std::string(kind_json_text(d.decision_kind));
  in.severity = std::string(decisions::severity_text(d.severity));
  in.short_label = d.short_label;
  in.body_text = d.body_text;
  in.anchor_date = d.anchor_date;
  in.dollar_impact_cents = d.dollar_impact_cents;
  in.evidence_refs = d.evidence_refs;
  if (settings) {
    if (settings->birth_date) in.age = age_on_date(*settings->birth_date, today);
    if (in.age && settings->planned_retirement_age) {
      const int64_t years = static_cast<int64_t>(*settings->planned_retirement_age) - *in.age;
      if (years >= std::numeric_limits<int32_t>::min() && years <= std::numeric_limits<int32_t>::max())
        in.years_to_retirement = static_cast<int32_t>(years);
    }
    in.retirement_system = settings->retirement_system;
  }
  in.twin = std::move(twin);
  in.days_until_anchor = days_between_ymd(today, d.anchor_date);
  return in;
}

std::string build_explanation_system_prompt(std::span<const std::string_view> banned_phrases) {
  std::string words = "You never use the words: ";
  for (std::size_t i = 0; i < banned_phrases.size(); ++i) {
    if (i) words += ", ";
    words += '"';
    words += banned_phrases[i];
    words += '"';
  }
  words += '.';
  return std::string(kSystemRole) + "\n" + kSystemLength + "\n" + words + "\n" + kSystemFacts + "\n" + kSystemRedacted +
         "\n\nPrompt version: " + kExplanationPromptVersion;
}

std::string build_explanation_user_message(const ExplanationInput& in) {
  const json::Value decision = json::ObjectWriter{}
                                   .field("kind", in.kind)
                                   .field("shortLabel", in.short_label)
                                   .field("bodyText", in.body_text)
                                   .field("anchorDate", in.anchor_date)
                                   .field("severity", in.severity)
                                   .field("dollarImpactCents", in.dollar_impact_cents)
                                   .field("evidenceRefs", in.evidence_refs)
                                   .done();
  std::string out = "Decision (deterministically detected):\n";
  out += health_plans::write_indented_json(decision);
  out += "\n\nDays until anchor date: " + std::to_string(in.days_until_anchor) + ".";
  out += "\nUser context: age=" + or_unknown(in.age) + ", yearsToRetirement=" + or_unknown(in.years_to_retirement) +
         ", retirementSystem=" + or_unknown(in.retirement_system) + ".";
  if (in.twin) {
    out += "\nTwin total PV: $" + std::to_string(in.twin->total_pv_cents / 100) + ".";
    std::string present;
    for (const auto& [name, available] : in.twin->components)
      if (available) present += (present.empty() ? "" : ", ") + name;
    if (!present.empty()) out += "\nTwin components present: " + present + ".";
  } else {
    out += "\nNo Twin snapshot available.";
  }
  out += "\n\n";
  out += kUserClosing;
  return out;
}

core::Result<bool> save_decision_explanation(db::Connection& conn, int64_t user_id, std::string_view decision_id,
                                             const std::optional<std::string>& text,
                                             const std::vector<std::string>& banned_hits, int64_t input_tokens,
                                             int64_t output_tokens) {
  const std::optional<std::string> hits =
      banned_hits.empty() ? std::nullopt : std::optional<std::string>(write_banned_hits(banned_hits));
  auto n = conn.execute(kSave, {text, kExplanationPromptVersion, hits, input_tokens, output_tokens, decision_id, user_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

}  // namespace tobrink::services::calendar
