// The one transport to the bank-link proxy: a JSON POST over the shared HTTP client
// with the proxy's client profile (10 s to connect, 30 s for the whole exchange, no
// redirects, "Tobrink/1.0.1", replies capped at 4 MiB), a fresh client per request and
// no retry. Every request carries the installation's proxy credential as a bearer
// token. The body text and the credential are wiped once the request is sent.
//
// A 429 reply is the proxy's rate-limit refusal; its Retry-After (whole seconds, else
// 60) is remembered for the whole process so commands can refuse before sending.
// post_to_proxy blocks: run it on a runtime task, with no lock held.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/status.hpp"

namespace tobrink::services::plaid {

inline constexpr const char* kPlaidCommandsTarget = "tobrink_lib::commands::plaid";
inline constexpr const char* kProxyUserAgent = "Tobrink/1.0.1";
inline constexpr std::uint64_t kProxyBodyCap = 4 * 1024 * 1024;
inline constexpr std::uint64_t kDefaultRetryAfterSeconds = 60;

struct ProxyResponse {
  std::string body;
  std::uint16_t status = 0;
  // "Retry-After" when made only of visible ASCII and tabs.
  std::optional<std::string> retry_after;
};

// A request that got no reply: where it failed and the transport's own text.
struct ProxyFailure {
  enum class Stage { client_build, network, body_read };
  Stage stage = Stage::network;
  std::string detail;
  // "client build: ", "network: " or "body read: " followed by the detail.
  std::string text() const;
};

// One exchange: POST with the JSON body, or GET (body nullptr) of base + path, where
// path may carry a query the caller encoded. Logs nothing.
std::expected<ProxyResponse, ProxyFailure> send_to_proxy(std::string_view method, std::string_view base,
                                                         std::string_view path, const json::Value* body,
                                                         std::string_view credential);

// The exchange as the linking steps read it: a request that got no reply is one ERROR
// line ("plaid_link: network failure" or "plaid_link: body read failed") and an
// internal status.
core::Result<ProxyResponse> logged_failure(std::expected<ProxyResponse, ProxyFailure> sent);

// The reply, or logged_failure's.
core::Result<ProxyResponse> post_to_proxy(std::string_view base, std::string_view path,
                                          const json::Value& body, std::string_view credential);

// POST {"access_token": token}, the body of every request about one item; the body
// is wiped once sent. Logs nothing.
std::expected<ProxyResponse, ProxyFailure> post_access_token(std::string_view base, std::string_view path,
                                                             std::string_view access_token,
                                                             std::string_view credential);

bool is_success(const ProxyResponse& r);
bool is_rate_limit_refusal(const ProxyResponse& r);
// For a refusal: remembers how long it runs and gives rate_limited with the seconds.
core::Status note_rate_limit(const ProxyResponse& r);
// rate_limited with the seconds left, while a remembered refusal still runs.
std::optional<core::Status> rate_limit_in_force();
// Forgets the remembered refusal (tests).
void reset_rate_limit();

}  // namespace tobrink::services::plaid
