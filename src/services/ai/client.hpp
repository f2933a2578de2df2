// What every caller of the Messages API shares: the endpoint and the credential of an
// access mode, the HTTP client settings (120 s per request, 15 s to connect, no
// redirects, "Tobrink/1.0.1"), the redaction and cut of error bodies, and AiClientError
// with its display text and its command error string. Every request builds its own
// client; nothing here is shared between requests but the compiled redaction pattern.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "platform/net/client.hpp"
#include "services/ai/auth.hpp"

namespace tobrink::ai {

inline constexpr const char* kClientTarget = "tobrink_lib::ai::client";
inline constexpr const char* kAiUserAgent = "Tobrink/1.0.1";
inline constexpr std::size_t kErrorBodyLimit = 1024;
inline constexpr const char* kTruncatedMark = "\xE2\x80\xA6 (truncated)";

struct AiClientError {
  // The order is part of the contract.
  enum class Kind { Unavailable, Transport, Api, TemporarilyUnavailable, Parse, Internal };
  Kind kind = Kind::Internal;
  std::string message;       // Unavailable, Transport, Parse, Internal
  std::uint16_t status = 0;  // Api, TemporarilyUnavailable
  std::string body;          // Api, TemporarilyUnavailable: already redacted and cut

  static AiClientError unavailable(std::string m) { return {Kind::Unavailable, std::move(m), 0, {}}; }
  static AiClientError transport(std::string m) { return {Kind::Transport, std::move(m), 0, {}}; }
  static AiClientError api(std::uint16_t s, std::string b) { return {Kind::Api, {}, s, std::move(b)}; }
  static AiClientError temporarily_unavailable(std::uint16_t s, std::string b) {
    return {Kind::TemporarilyUnavailable, {}, s, std::move(b)};
  }
  static AiClientError parse(std::string m) { return {Kind::Parse, std::move(m), 0, {}}; }
  static AiClientError internal(std::string m) { return {Kind::Internal, std::move(m), 0, {}}; }

  // "transport: …", "API 401: …", "temporarily unavailable (503): …", "parse: …",
  // "internal: …"; Unavailable is its message alone.
  std::string display() const;

  friend bool operator==(const AiClientError&, const AiClientError&) = default;
};

// The status of an error (ai_unavailable with the message, ai_transport_error,
// ai_api_error with the HTTP status, ai_temporarily_unavailable, ai_api_error alone for
// a parse failure, internal), after its log entry: `command` begins the message
// ("<command>: transport", field error; "<command>: api error", fields status and body;
// "<command>: transient upstream" at warning level; "<command>: parse";
// "<command>: internal"). Unavailable is not logged.
core::Status ai_error_status(const AiClientError& e, std::string_view target, std::string_view command);

// For a caller that answers every failure as the assistant being unavailable:
// ai_unavailable with the display text, nothing logged.
core::Status unavailable_status(const AiClientError& e);

// vendor base URL (or its loopback override) + "/v1/messages" for Byok, the proxy base
// without trailing "/" + "/v1/messages" for Managed, Unavailable with the reason.
std::expected<std::string, AiClientError> messages_endpoint_url(const AiAuthMode& mode);

// The x-api-key value: the own key or the token.
std::expected<core::SecretString, AiClientError> request_credential(const AiAuthMode& mode);

// The client settings every AI request uses.
struct AiHttpClient {
  platform::net::Timeouts timeouts;
  std::string user_agent;

  // A request to `url` with the user agent and the time-outs set; the caller adds its
  // own headers and body.
  platform::net::Request request(std::string method, std::string url) const;
  // Transport for a request that got no response.
  std::expected<platform::net::Response, AiClientError> send(const platform::net::Request& request) const;
};

// Internal "client build failed: …" when this build of libcurl cannot do TLS.
std::expected<AiHttpClient, AiClientError> build_ai_http_client();
// The same with a failure as unavailable_status.
core::Result<AiHttpClient> build_ai_http_client_or_unavailable();

// The vendor's key form (prefix + [A-Za-z0-9_-]+) shown as prefix + "<redacted>", then
// every occurrence of `credential` (the key or token sent, when not empty), or of a
// leading part of it of 8 characters or more, as "<redacted>", then cut to 1,024 bytes at a character boundary with "… (truncated)".
std::string redact_error_body(std::string_view body, std::string_view credential = {});

// What the log says of a peer's error body instead of its text: "empty", the error's
// own type ({"error":{"type":"overloaded_error"}}: "overloaded_error"), "json" or "text".
std::string error_body_kind(std::string_view body);

}  // namespace tobrink::ai
