/*
 * Produces the texts that explain why a twin snapshot moved, and makes the single model call that
 * rewords them. The finding arrives finished in a DriftNarrationContext; its deltas are formatted
 * here, not recalculated. The two prompt builders give the strings that
 * send_drift_narration_request takes, while drift_narration_fallback makes its text from the same
 * context without the model. drift_days_between supplies a day count of the kind the context
 * carries, where 0 also stands for a time that could not be read. The functions share no mutable
 * state.
 */
#include "services/twin/ai/drift_narration.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/money_text.hpp"
#include "core/timestamp.hpp"
#include "services/ai/banned_phrases.hpp"
#include "services/ai/client/messages.hpp"
#include "services/health_plans/plan_benefits.hpp"

namespace tobrink::services::twin {

namespace {

// The kSystem texts become lines of the system prompt in the order declared here, with the
// banned-phrase sentence placed between kSystemLength and kSystemContext.
constexpr const char* kSystemRole =
    "You are an explainer, not an advisor. You explain what changed in a federal employee's Federal Financial Twin "
    "\xE2\x80\x94 a snapshot of their pension, TSP, FEHB-in-retirement, and Social Security present values. The change "
    "has been deterministically computed by an external drift detector; you explain the math behind the change.";
// The 500 characters are only asked of the model; the limit set in the request itself is
// kDriftNarrationMaxTokens. kUserClosing repeats the target of 200-300 characters, so the two must
// change together.
constexpr const char* kSystemLength =
    "You write 2-3 short sentences in plain English (target: 200-300 characters; hard cap: 500).";
constexpr const char* kSystemContext =
    "You contextualize the dollar/percentage delta in user-relevant terms (per pay period, per year, since the prior "
    "snapshot date) without speculating about cause beyond what the evidence supports.";
constexpr const char* kSystemFacts = "You do not invent values; you only restate or contextualize the values provided.";
constexpr const char* kSystemRedacted = "Input has been redacted of identifying details.";
constexpr const char* kUserClosing =
    "Narrate in 2-3 short sentences (200-300 characters target). Plain text, no markdown. No advice.";

}  // namespace

// The phrases are read from kBannedPhrases on every call, so one added to that list reaches the
// prompt without a change here.
std::string build_drift_narration_system_prompt() {
  std::string words = "You never recommend an action. You never use the words: ";
  for (std::size_t i = 0; i < tobrink::ai::kBannedPhrases.size(); ++i) {
    if (i) words += ", ";
    words += '"';
    words += tobrink::ai::kBannedPhrases[i];
    words += '"';
  }
  words += '.';
  // The first operand has to be a std::string, because two const char* pointers cannot be added.
  return std::string(kSystemRole) + "\n" + kSystemLength + "\n" + words + "\n" + kSystemContext + "\n" + kSystemFacts +
         "\n" + kSystemRedacted + "\n\nPrompt version: " + kDriftNarrationPromptVersion;
}

std::string build_drift_narration_user_message(const DriftNarrationContext& ctx) {
  const DriftFinding& f = ctx.finding;
  // Members by name; a non-finite percentage is written null.
  const json::Value finding = json::ObjectWriter{}
                                  .field("deltaCents", f.delta_cents)
                                  .field("deltaPercent", f.delta_percent)
                                  .field("detail", f.detail)
                                  .field("detectorId", f.detector)
                                  .field("headline", f.headline)
                                  .field("severity", f.severity)
                                  .done();
  std::string out = "Drift finding (deterministically computed):\n";
  out += health_plans::write_indented_json(finding);
  out += "\n\nDays since the prior snapshot: " + std::to_string(ctx.days_between) + ".";
  // Grouped as the finding's own texts are, so the reply restates money as money.
  out += "\nTotal Twin PV moved from " + core::whole_dollars_text(ctx.prior_total_pv_cents) + " to " +
         core::whole_dollars_text(ctx.current_total_pv_cents) + ".";
  out += "\n\n";
  out += kUserClosing;
  return out;
}

core::Result<std::string> send_drift_narration_request(
    const tobrink::ai::AiAuthMode& auth, const tobrink::ai::AiHttpClient& client, const std::string& system_prompt,
    const std::string& user_message) {
  tobrink::ai::client::MessagesRequest request;
  request.model = kDriftNarrationModel;
  request.max_tokens = kDriftNarrationMaxTokens;
  request.system = system_prompt;
  // One user message and no earlier turns are sent, so user_message must hold all the context the
  // model needs.
  request.messages = {{"user", user_message}};
  auto response = tobrink::ai::client::send_messages_request(client, auth, request);
  if (!response) return std::unexpected(tobrink::ai::unavailable_status(response.error()));
  return std::move(response->text);
}

std::string drift_narration_fallback(const DriftNarrationContext& ctx) {
  std::string out = ctx.finding.headline + " " + ctx.finding.detail;
  // Zero means snapshots less than a day apart or a time that drift_days_between could not parse;
  // a negative count means the prior snapshot is the newer one. None of these fits a sentence
  // about days "ago".
  if (ctx.days_between <= 0) return out;
  // A finding without its own amount (the glide path) is told by the total's movement.
  const __int128 amount = ctx.finding.delta_cents != 0
                              ? __int128(ctx.finding.delta_cents)
                              : __int128(ctx.current_total_pv_cents) - __int128(ctx.prior_total_pv_cents);
  // The difference of two totals can pass the 64-bit range; so large a shift is told at its end.
  const __int128 magnitude = amount < 0 ? -amount : amount;
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  // Totals of -5e18 and 5e18 differ by 1e19, above the 64-bit maximum of about 9.22e18, so that
  // maximum is shown. Working in 128 bits also lets the lowest int64_t be negated without
  // overflow.
  const int64_t shown = magnitude > kMost ? kMost : static_cast<int64_t>(magnitude);
  out += " Since the prior snapshot " + std::to_string(ctx.days_between) + " day" + (ctx.days_between == 1 ? "" : "s") +
         " ago, the Twin ";
  // Zero is tested first, or it would be told as less than $1. The sign has to come from amount,
  // since shown holds only the size: -12'345 gives "-" and the text of 12'345 cents.
  if (amount == 0) out += "did not shift.";
  else if (shown < 50) out += "shifted by less than $1.";
  else out += std::string("shifted by ") + (amount > 0 ? "+" : "-") + core::whole_dollars_text(shown) + ".";
  return out;
}

int64_t drift_days_between(std::string_view prior_at, std::string_view current_at) {
  const auto prior = core::parse_rfc3339(prior_at);
  const auto current = core::parse_rfc3339(current_at);
  if (!prior || !current) return 0;
  // 36 hours are 129'600 seconds and give 1 day, 23 hours give 0, and minus 36 hours give -1.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*current - *prior).count();
  return seconds / 86'400;
}

}  // namespace tobrink::services::twin
