// The decision explanation's model call: one Messages request (no temperature) and the
// screen of its answer for advice wording. Blocks the calling thread for the HTTP
// exchange; call it with no database lock held.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"

namespace tobrink::services::calendar {

struct ExplanationAnswer {
  std::string text;  // trimmed of white space at both ends
  int64_t input_tokens = 0;
  int64_t output_tokens = 0;
};

// The answer, or ai_unavailable with the display text of the client's error.
core::Result<ExplanationAnswer> request_decision_explanation(const ai::AiHttpClient& client, const ai::AiAuthMode& auth,
                                                             const std::string& system_prompt,
                                                             const std::string& user_message);

// The banned phrases found in a text, one per occurrence, in the scan's order.
std::vector<std::string> banned_phrase_hits(const std::string& text);

}  // namespace tobrink::services::calendar
