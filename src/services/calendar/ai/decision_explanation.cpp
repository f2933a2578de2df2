#include "services/calendar/ai/decision_explanation.hpp"

#include "services/ai/banned_phrases.hpp"
#include "services/ai/client/messages.hpp"
#include "services/calendar/ai/explanation_input.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::calendar {

core::Result<ExplanationAnswer> request_decision_explanation(const ai::AiHttpClient& client, const ai::AiAuthMode& auth,
                                                             const std::string& system_prompt,
                                                             const std::string& user_message) {
  ai::client::MessagesRequest request;
  request.model = kExplanationModel;
  request.max_tokens = kExplanationMaxTokens;
  request.system = system_prompt;
  request.messages = {{"user", user_message}};
  auto response = ai::client::send_messages_request(client, auth, request);
  if (!response) return std::unexpected(ai::unavailable_status(response.error()));
  ExplanationAnswer a;
  a.text = transactions::trim_white_space(response->text);
  if (response->usage) {
    a.input_tokens = response->usage->input_tokens;
    a.output_tokens = response->usage->output_tokens;
  }
  return a;
}

std::vector<std::string> banned_phrase_hits(const std::string& text) {
  std::vector<std::string> hits;
  for (const auto& f : ai::scan_banned_phrases(text)) hits.push_back(f.phrase);
  return hits;
}

}  // namespace tobrink::services::calendar
