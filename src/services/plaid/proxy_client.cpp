/*
 * Sends one HTTP request per call and turns the reply into a ProxyResponse, or into a ProxyFailure
 * that tells how far it got. post_to_proxy and post_access_token both go through send_to_proxy;
 * the first adds logging through logged_failure, the second leaves a failure to its caller. The
 * rate-limit state is one process-wide atomic deadline that note_rate_limit moves forward and
 * rate_limit_in_force reads. Sending does not consult it, so a caller that wants to hold back has
 * to ask first.
 */
#include "services/plaid/proxy_client.hpp"

#include <atomic>
#include <chrono>
#include <charconv>

#include "core/clock.hpp"
#include "core/json/text.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "platform/net/capped_body.hpp"
#include "platform/net/client.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kTotalTimeout{30};
constexpr int kTooManyRequests = 429;

// Steady-clock deadline of the last refusal, in milliseconds; 0 when none.
std::atomic<std::int64_t> g_rate_limit_until_ms{0};

// The steady clock keeps a change of the system time from stretching or cutting short a remembered
// refusal.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// Whole seconds of a Retry-After, else the default (an HTTP date counts as unknown).
std::uint64_t retry_seconds(const std::optional<std::string>& header) {
  if (!header) return kDefaultRetryAfterSeconds;
  std::string_view v = *header;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number must fill the whole trimmed text: " 120 " gives 120, while "120s", "-5" or a value
  // beyond 64 bits gives the default.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return kDefaultRetryAfterSeconds;
  // A day bounds what one refusal can hold back.
  return std::min<std::uint64_t>(n, 86400);
}

// The body may hold an access token and the Authorization header holds the credential, so both are
// overwritten in the request itself.
void wipe(platform::net::Request& req) {
  if (!req.body.empty()) core::secure_wipe(req.body.data(), req.body.size());
  for (auto& [name, value] : req.headers) core::secure_wipe(value);
}

}  // namespace

std::string ProxyFailure::text() const {
  switch (stage) {
    case Stage::client_build: return "client build: " + detail;
    case Stage::network: return "network: " + detail;
    case Stage::body_read: return "body read: " + detail;
  }
  return detail;
}

std::expected<ProxyResponse, ProxyFailure> send_to_proxy(std::string_view method, std::string_view base,
                                                         std::string_view path, const json::Value* body,
                                                         std::string_view credential) {
  platform::net::Request req;
  req.method = std::string(method);
  req.url = std::string(base) + std::string(path);
  req.timeouts.connect = kConnectTimeout;
  req.timeouts.total = kTotalTimeout;
  req.headers = {{"User-Agent", kProxyUserAgent}, {"Authorization", "Bearer " + std::string(credential)}};
  if (body) {
    req.headers.insert(req.headers.begin(), {"Content-Type", "application/json"});
    core::SecretString text(json::dump(*body));
    req.body.assign(text.view().begin(), text.view().end());
  }
  auto sent = platform::net::send(req);
  // Wiped before the result is looked at, so that the failure path is covered too.
  wipe(req);
  if (!sent) return std::unexpected(ProxyFailure{ProxyFailure::Stage::network, sent.error()});
  ProxyResponse out;
  out.status = static_cast<std::uint16_t>(sent->status());
  // A value with other bytes counts as absent, which later makes retry_seconds use its default.
  if (auto ra = sent->headers().get("Retry-After"); ra && visible_ascii(*ra)) out.retry_after = std::string(*ra);
  // Reading the body consumes the reply, so the status and the header have to be taken before
  // this.
  auto text = platform::net::read_capped_text(std::move(*sent), kProxyBodyCap);
  if (!text) return std::unexpected(ProxyFailure{ProxyFailure::Stage::body_read, text.error()});
  out.body = std::move(*text);
  return out;
}

core::Result<ProxyResponse> logged_failure(std::expected<ProxyResponse, ProxyFailure> sent) {
  if (sent) return std::move(*sent);
  if (sent.error().stage == ProxyFailure::Stage::body_read) {
    log::error(kPlaidCommandsTarget, "plaid_link: body read failed", {{"error", sent.error().detail}});
  } else {
    log::error(kPlaidCommandsTarget, "plaid_link: network failure", {{"error", sent.error().detail}});
  }
  return std::unexpected(core::Status::internal());
}

core::Result<ProxyResponse> post_to_proxy(std::string_view base, std::string_view path,
                                          const json::Value& body, std::string_view credential) {
  return logged_failure(send_to_proxy("POST", base, path, &body, credential));
}

std::expected<ProxyResponse, ProxyFailure> post_access_token(std::string_view base, std::string_view path,
                                                             std::string_view access_token,
                                                             std::string_view credential) {
  json::Value body = json::Value::object();
  body.push_member("access_token", std::string(access_token));
  auto reply = send_to_proxy("POST", base, path, &body, credential);
  // send_to_proxy only wipes its own serialised copy; the token in this JSON tree is cleared here,
  // whether or not a reply came.
  body.wipe();
  return reply;
}

bool is_success(const ProxyResponse& r) { return r.status >= 200 && r.status <= 299; }

bool is_rate_limit_refusal(const ProxyResponse& r) { return r.status == kTooManyRequests; }

core::Status note_rate_limit(const ProxyResponse& r) {
  const std::uint64_t secs = retry_seconds(r.retry_after);
  const std::int64_t until = steady_ms() + static_cast<std::int64_t>(secs) * 1000;
  std::int64_t prev = g_rate_limit_until_ms.load();
  // A failed exchange reloads prev, so the loop ends once the stored deadline is at least as late
  // as this one. A 10 s refusal that arrives while 50 s are left therefore changes nothing, though
  // the status returned still says 10.
  while (prev < until && !g_rate_limit_until_ms.compare_exchange_weak(prev, until)) {
  }
  return core::Status::of(core::Code::rate_limited, std::to_string(secs));
}

std::optional<core::Status> rate_limit_in_force() {
  const std::int64_t until = g_rate_limit_until_ms.load();
  const std::int64_t now = steady_ms();
  if (until <= now) return std::nullopt;
  // Rounded up: 1 ms left gives 1 second and 1001 ms give 2, so a refusal still in force never
  // reports 0.
  const std::int64_t left = (until - now + 999) / 1000;
  return core::Status::of(core::Code::rate_limited, std::to_string(left));
}

void reset_rate_limit() { g_rate_limit_until_ms.store(0); }

}  // namespace tobrink::services::plaid
