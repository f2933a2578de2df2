// The plain-language narration of one drift finding: what the database phase hands
// over (so the model call needs no database), the two prompt texts, the one Messages
// request, and the text built from the finding alone when the model's wording cannot
// be used. The request blocks the calling thread for the HTTP exchange: call it with
// no database lock held. Everything else is pure.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"
#include "services/twin/drift.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kDriftNarrationModel = "claude-sonnet-4-6";
inline constexpr uint32_t kDriftNarrationMaxTokens = 512;
inline constexpr const char* kDriftNarrationPromptVersion = "twin-drift-narration@1.0";
inline constexpr const char* kDriftNarrationRewritePreamble =
    "Your previous response contained a banned phrase. Re-write without the phrases listed in the system prompt. "
    "Keep the math; remove any advice-shaped language.\n\n";

struct DriftNarrationContext {
  DriftFinding finding;
  int64_t prior_total_pv_cents = 0;
  int64_t current_total_pv_cents = 0;
  int64_t days_between = 0;  // negative when the prior snapshot is the newer one
};

std::string build_drift_narration_system_prompt();
std::string build_drift_narration_user_message(const DriftNarrationContext& ctx);

// The answer text as the client extracts it, or ai_unavailable with the client's error
// text.
core::Result<std::string> send_drift_narration_request(
    const tobrink::ai::AiAuthMode& auth, const tobrink::ai::AiHttpClient& client, const std::string& system_prompt,
    const std::string& user_message);

// Headline, detail and, when the snapshots are at least a day apart, the shift since
// the prior snapshot.
std::string drift_narration_fallback(const DriftNarrationContext& ctx);

// Whole days from prior to current, truncated toward zero; 0 when either time is not
// RFC 3339.
int64_t drift_days_between(std::string_view prior_at, std::string_view current_at);

}  // namespace tobrink::services::twin
