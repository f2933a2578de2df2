// The Messages API client: one POST per call, never retried. send_messages_request
// reads the whole JSON reply; stream_messages reads the reply as server-sent events and
// hands each piece of answer text to a hook as it arrives. Both block the calling
// thread until the reply has been read (run them on a runtime task, with no database
// lock held) and end within the time limits of the transport they are given.
//
// Error bodies are redacted before they are logged or returned; the credential, the
// prompts and the answer are never logged.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"

namespace tobrink::ai::client {

inline constexpr std::string_view kApiVersion = "2023-06-01";
inline constexpr std::uint64_t kReplyBodyCap = 16'777'216;

struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

struct MessagesRequest {
  std::string model;
  std::uint32_t max_tokens = 0;
  std::optional<std::string> system;
  std::vector<ChatMessage> messages;
  std::optional<double> temperature;
};

struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

struct MessagesResponse {
  std::string id;
  std::string model;
  std::string text;
  std::optional<std::string> stop_reason;
  std::optional<Usage> usage;
};

// Body texts of the two calls: the single-shot one in the API's documented key order,
// the streamed one with every object's keys sorted.
std::string single_shot_body(const MessagesRequest& request);
std::string streamed_body(const MessagesRequest& request);

using DeltaHook = std::function<void(std::string_view delta)>;

// One non-streamed request: the whole reply read (16 MiB cap) and reduced to its id,
// model, text blocks joined by "\n", stop reason and usage.
std::expected<MessagesResponse, AiClientError> send_messages_request(const AiHttpClient& client, const AiAuthMode& auth,
                                                                     const MessagesRequest& request);
// A prepared JSON body posted as it stands, its reply read as send_messages_request
// reads it; errors are returned, never logged (the pipeline tool reports them).
std::expected<MessagesResponse, AiClientError> send_messages_json(const AiHttpClient& client, const AiAuthMode& auth,
                                                                  std::string body);
// The same request streamed: on_delta gets each text delta in arrival order, after it
// has joined the answer text; the reply holds the whole text and always a usage.
std::expected<MessagesResponse, AiClientError> stream_messages(const AiHttpClient& client, const AiAuthMode& auth,
                                                               const MessagesRequest& request, const DeltaHook& on_delta);

// Reads a whole single-shot reply body.
std::expected<MessagesResponse, AiClientError> read_single_shot_reply(std::string_view body);

// The form an AiClientError takes in a log field: "AI is unavailable: …", "transport
// error: …", "Anthropic API error 401: …", "AI temporarily unavailable (503): …",
// "response parse error: …", "internal error: …".
std::string log_form(const AiClientError& e);
// For the log: log_form with a peer's error body given by its size and kind, not its
// text (a peer may echo the request).
std::string log_summary(const AiClientError& e);

}  // namespace tobrink::ai::client
