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

#include "platform/net/client.hpp"

namespace tobrink::ai::client {

inline constexpr std::string_view kMessagesPath = "/v1/messages";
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

// Where one call goes and how long it may take. `redact` turns an error body into the
// text that may be logged and returned.
struct Endpoint {
  std::string url;
  std::string credential;
  platform::net::Timeouts timeouts;
  std::string user_agent;
  std::function<std::string(std::string_view)> redact;
};

// Why a call failed, before the access layer's error type names it.
struct CallFailure {
  enum class Kind { transport, api, temporarily_unavailable, parse, internal };
  Kind kind = Kind::internal;
  std::uint16_t status = 0;
  std::string text;  // the message, or the redacted body of an error status
};

using DeltaHook = std::function<void(std::string_view delta)>;

std::expected<MessagesResponse, CallFailure> post_messages(const Endpoint& endpoint, const MessagesRequest& request);
std::expected<MessagesResponse, CallFailure> post_messages_streamed(const Endpoint& endpoint,
                                                                   const MessagesRequest& request,
                                                                   const DeltaHook& on_delta);

// Reads a whole single-shot reply body (tests feed it directly).
std::expected<MessagesResponse, CallFailure> read_single_shot_reply(std::string_view body);

}  // namespace tobrink::ai::client
