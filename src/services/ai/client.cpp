/*
 * Prepares and sends the assistant's HTTP requests and turns their failures into statuses for the
 * page. The endpoint and the credential both come from an AiAuthMode, and an unavailable mode is
 * refused with its own reason. Failures travel as AiClientError, which ai_error_status logs and
 * maps to a status. It logs the error's body as it stands, so a peer's body must pass through
 * redact_error_body before it is stored in an error.
 */
#include "services/ai/client.hpp"

#include <re2/re2.h>

#include "core/json/text.hpp"
#include "core/log.hpp"
#include "platform/net/curl_library.hpp"
#include "services/ai/addresses.hpp"

namespace tobrink::ai {

namespace {

// The prefix is quoted so that it matches literally, and captured so that the replacement can keep
// it.
const RE2& vendor_key_pattern() {
  // Compiled once, on first use; read-only afterwards.
  static const RE2 pattern("(" + RE2::QuoteMeta(std::string(kVendorKeyPrefix)) + ")[A-Za-z0-9_-]+");
  return pattern;
}

// Every occurrence of the credential, and of any leading part of it at least
// kEchoedPrefixMin characters long: a peer may echo a credential cut short.
void redact_credential(std::string& text, std::string_view credential) {
  // An empty credential would match at every position without advancing, and the loop below would
  // not end.
  if (credential.empty()) return;
  constexpr std::size_t kEchoedPrefixMin = 8;
  // A credential shorter than 8 characters is matched only as a whole.
  const std::size_t least = std::min(credential.size(), kEchoedPrefixMin);
  const std::string_view head = credential.substr(0, least);
  std::string out;
  std::size_t from = 0;
  bool any = false;
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, from)) {
    // Extends the match as far as the text follows the credential: for "abcdefghijkl" and the text
    // "key abcdefghij!", the 8-character head grows to 10 and the result is "key <redacted>!".
    std::size_t len = least;
    while (len < credential.size() && at + len < text.size() && text[at + len] == credential[len]) ++len;
    out.append(text, from, at - from);
    out.append("<redacted>");
    from = at + len;
    any = true;
  }
  if (!any) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

// Gives one word that stands for a peer's error body without quoting it:
// {"error":{"type":"overloaded_error"}} gives "overloaded_error", other JSON "json", unparsable
// text "text".
std::string error_body_kind(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return "empty";
  auto value = json::parse(body);
  if (!value) return "text";
  const json::Value* error = value->is_object() ? value->find("error") : nullptr;
  const json::Value* type = error && error->is_object() ? error->find("type") : nullptr;
  if (type && type->is_string()) {
    const std::string& t = type->as_string();
    // The type is the peer's own text, so it passes only as a short lower-case word; anything else
    // falls back to "json".
    const bool word = !t.empty() && t.size() <= 64 &&
                      t.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
    if (word) return t;
  }
  return "json";
}

std::string AiClientError::display() const {
  switch (kind) {
    case Kind::Unavailable: return message;
    case Kind::Transport: return "transport: " + message;
    case Kind::Api: return "API " + std::to_string(status) + ": " + body;
    case Kind::TemporarilyUnavailable: return "temporarily unavailable (" + std::to_string(status) + "): " + body;
    case Kind::Parse: return "parse: " + message;
    case Kind::Internal: break;
  }
  return "internal: " + message;
}

// The cause goes to the log, while transport, API and parse statuses carry at most the HTTP status
// number.
core::Status ai_error_status(const AiClientError& e, std::string_view target, std::string_view command) {
  using core::Code;
  using core::Status;
  const std::string c(command);
  switch (e.kind) {
    // Not logged; the message is the reason meant for the user.
    case AiClientError::Kind::Unavailable: return Status::of(Code::ai_unavailable, e.message);
    case AiClientError::Kind::Transport:
      log::error(target, c + ": transport", {{"error", e.message}});
      return Status::of(Code::ai_transport_error);
    case AiClientError::Kind::Api:
      log::error(target, c + ": api error", {{"status", e.status}, {"body", e.body}});
      return Status::of(Code::ai_api_error, std::to_string(e.status));
    case AiClientError::Kind::TemporarilyUnavailable:
      log::warn(target, c + ": transient upstream", {{"status", e.status}, {"body", e.body}});
      return Status::of(Code::ai_temporarily_unavailable);
    case AiClientError::Kind::Parse:
      log::error(target, c + ": parse", {{"error", e.message}});
      // Same code as an API error, but without a number, since the failure lies in reading the
      // answer.
      return Status::of(Code::ai_api_error);
    case AiClientError::Kind::Internal: break;
  }
  log::error(target, c + ": internal", {{"error", e.message}});
  return Status::internal(e.message);
}

// Turns any kind into ai_unavailable; display() keeps the kind readable, as in "internal: client
// build failed: …".
core::Status unavailable_status(const AiClientError& e) { return core::Status::of(core::Code::ai_unavailable, e.display()); }

std::expected<std::string, AiClientError> messages_endpoint_url(const AiAuthMode& mode) {
  switch (mode.kind) {
    case AiAuthMode::Kind::Byok: return own_key_base_url() + std::string(kMessagesPath);
    case AiAuthMode::Kind::Managed: {
      // Stripped again on a copy, as a mode may be built with a base that did not come from
      // resolve_ai_auth.
      std::string base = mode.base_url;
      while (!base.empty() && base.back() == '/') base.pop_back();
      return base + std::string(kMessagesPath);
    }
    case AiAuthMode::Kind::Unavailable: break;
  }
  return std::unexpected(AiClientError::unavailable(mode.reason));
}

std::expected<core::SecretString, AiClientError> request_credential(const AiAuthMode& mode) {
  if (mode.kind == AiAuthMode::Kind::Unavailable) return std::unexpected(AiClientError::unavailable(mode.reason));
  // The caller gets a wiping copy of its own, and the mode keeps its credential for further
  // requests.
  return mode.credential.clone();
}

// Sets no credential header and no body; the caller adds them.
platform::net::Request AiHttpClient::request(std::string method, std::string url) const {
  platform::net::Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.timeouts = timeouts;
  r.headers.emplace_back("User-Agent", user_agent);
  return r;
}

// Only a failed exchange becomes an error here; the response's HTTP status is left for the caller
// to judge.
std::expected<platform::net::Response, AiClientError> AiHttpClient::send(const platform::net::Request& request) const {
  auto sent = platform::net::send(request);
  if (!sent) return std::unexpected(AiClientError::transport(sent.error()));
  return std::move(*sent);
}

std::expected<AiHttpClient, AiClientError> build_ai_http_client() {
  const platform::net::CurlLibrary* curl = platform::net::curl_library();
  if (!curl) return std::unexpected(AiClientError::internal("client build failed: " + platform::net::curl_library_error()));
  // A libcurl without TLS is refused now, rather than when the first https request fails.
  const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL))
    return std::unexpected(AiClientError::internal("client build failed: libcurl has no TLS support"));
  AiHttpClient c;
  c.timeouts.connect = std::chrono::seconds(15);
  c.timeouts.total = std::chrono::seconds(120);
  c.user_agent = kAiUserAgent;
  return c;
}

core::Result<AiHttpClient> build_ai_http_client_or_unavailable() {
  auto c = build_ai_http_client();
  if (!c) return std::unexpected(unavailable_status(c.error()));
  return std::move(*c);
}

std::string redact_error_body(std::string_view body, std::string_view credential) {
  std::string text(body);
  // Catches any key of the vendor's shape, even one that is not ours; the next step covers a
  // credential of another form, such as a managed token.
  RE2::GlobalReplace(&text, vendor_key_pattern(), "\\1<redacted>");
  redact_credential(text, credential);
  // Shortening comes after both redactions: cutting first could leave a piece of a credential too
  // short for either to recognise.
  if (text.size() <= kErrorBodyLimit) return text;
  // Steps back to the first byte of a character that straddles the limit, so that it is dropped
  // whole and the text stays valid UTF-8. The mark is added after the cut, so the result may
  // exceed the limit by the mark's length.
  std::size_t cut = kErrorBodyLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += kTruncatedMark;
  return text;
}

}  // namespace tobrink::ai
