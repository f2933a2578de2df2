/*
 * Decides which credential an assistant request carries and which base URL it goes to.
 * resolve_ai_auth reads the stored key, the managed token and the proxy base; a token wins over a
 * key, and a key must first pass the format check. Base URL overrides from the environment go
 * through parse_override and then a host rule, and a refused one is replaced by the built-in
 * default and logged by scheme and host. Nothing is cached, so a changed variable or key takes
 * effect at the next call.
 */
#include "services/ai/auth.hpp"

#include <cstdlib>
#include <optional>

#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "platform/net/url.hpp"
#include "services/ai/addresses.hpp"
#include "services/app_config/app_config.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::ai {

namespace {

namespace ac = services::app_config;
using services::transactions::trim_white_space;

// The variable's text, or "" when unset or not UTF-8.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  std::string_view s(v);
  if (!core::is_valid_utf8(s)) return {};
  // Copied out, because a later change to the environment may invalidate the pointer getenv
  // returned.
  return std::string(s);
}

// A value made of slashes alone becomes empty, which the callers treat as no override, without a
// warning.
std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Scheme and host of a refused value: never user information, port, path or query.
std::string scheme_and_host(std::string_view text, const std::optional<platform::net::ParsedUrl>& p) {
  if (p) return p->scheme + "://" + p->host;
  const auto sep = text.find("://");
  std::string_view scheme = sep == std::string_view::npos ? std::string_view() : text.substr(0, sep);
  std::string_view rest = sep == std::string_view::npos ? text : text.substr(sep + 3);
  rest = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#\\")));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host has colons of its own; cutting "[::1]" at the last one would leave "[:".
  if (!rest.starts_with('[')) rest = rest.substr(0, std::min(rest.size(), rest.rfind(':')));
  std::string out = (scheme.empty() ? std::string() : std::string(scheme) + "://") + std::string(rest);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one log line
  return out;
}

// The bare suffix is refused, since something must stand before it. This is a plain text
// comparison, so a label boundary holds only if the suffix brings its own leading dot.
bool under_suffix(std::string_view host, std::string_view suffix) {
  return host.size() > suffix.size() && host.ends_with(suffix);
}

// The parsed override when it passes the checks common to both overrides.
std::optional<platform::net::ParsedUrl> parse_override(std::string_view value,
                                                       std::optional<platform::net::ParsedUrl>& parsed) {
  // URL parsers disagree on these two characters, so they are refused before parsing; parsed then
  // stays empty.
  if (value.find_first_of("\\%") != std::string_view::npos) return std::nullopt;
  // White space, control and non-ASCII characters (Unicode white space included).
  for (unsigned char c : value)
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  // Filled even when the next line refuses the URL, so that the caller's warning can name the
  // parsed host.
  parsed = platform::net::parse_http_url(value);
  if (!parsed || parsed->has_user || parsed->has_query) return std::nullopt;
  return parsed;
}

}  // namespace

// base_url stays empty: for this kind messages_endpoint_url asks own_key_base_url instead.
AiAuthMode AiAuthMode::byok(std::string_view key) {
  AiAuthMode m;
  m.kind = Kind::Byok;
  m.credential = core::SecretString(key);
  return m;
}

AiAuthMode AiAuthMode::managed(std::string_view token, std::string base_url) {
  AiAuthMode m;
  m.kind = Kind::Managed;
  m.credential = core::SecretString(token);
  m.base_url = std::move(base_url);
  return m;
}

AiAuthMode AiAuthMode::unavailable(std::string reason) {
  AiAuthMode m;
  m.kind = Kind::Unavailable;
  m.reason = std::move(reason);
  return m;
}

std::string_view AiAuthMode::kind_text() const {
  switch (kind) {
    case Kind::Byok: return "byok";
    case Kind::Managed: return "managed";
    case Kind::Unavailable: break;
  }
  return "unavailable";
}

// The credential is deliberately absent from this reply.
json::Value auth_resolution_json(const AiAuthMode& mode) {
  json::ObjectWriter w;
  w.field("kind", mode.kind_text());
  if (mode.kind == AiAuthMode::Kind::Managed) w.field("baseUrl", mode.base_url);
  if (mode.kind == AiAuthMode::Kind::Unavailable) w.field("reason", mode.reason);
  w.field("usable", mode.usable());
  return w.done();
}

// The text names the expected prefix and never quotes the refused key, since it is shown to the
// user.
std::string malformed_key_reason() {
  return "ai_byok_malformed: Anthropic API key looks malformed \xE2\x80\x94 expected an `" + std::string(kVendorKeyPrefix) +
         "...` key longer than 30 characters. Re-check it in Settings \xE2\x86\x92 AI assistant + retention.";
}

AiAuthMode check_own_key_format(std::string_view key) {
  // 31 bytes is the "longer than 30" of the message: with the right prefix, 30 bytes are refused
  // and 31 accepted. Only the shape is tested, not whether the vendor accepts the key.
  if (key.size() >= 31 && key.substr(0, kVendorKeyPrefix.size()) == kVendorKeyPrefix) return AiAuthMode::byok(key);
  return AiAuthMode::unavailable(malformed_key_reason());
}

std::string resolve_ai_proxy_base_url(std::string_view raw) {
  std::string value = without_trailing_slashes(trim_white_space(raw));
  if (value.empty()) return std::string(kDefaultAiProxyBaseUrl);
  std::optional<platform::net::ParsedUrl> parsed;
  if (auto p = parse_override(value, parsed)) {
    const bool allowed = platform::net::is_loopback_host(p->host) ||
                         (p->scheme == "https" && under_suffix(p->host, kAiProxyDomainSuffix));
    // The rebuilt URL is returned rather than the raw text, so the string used is the one that was
    // checked. Rebuilding can add a final "/", hence the second strip.
    if (allowed) return without_trailing_slashes(p->normalized);
  }
  log::warn(kAuthTarget, kProxyUrlRejected, {{"attempted", scheme_and_host(value, parsed)}});
  return std::string(kDefaultAiProxyBaseUrl);
}

std::string ai_proxy_base_url() { return resolve_ai_proxy_base_url(env_text(kAiProxyUrlEnv)); }

std::string own_key_base_url() {
  std::string value = without_trailing_slashes(trim_white_space(env_text(kAiApiUrlEnv)));
  if (value.empty()) return std::string(kVendorApiBaseUrl);
  std::optional<platform::net::ParsedUrl> parsed;
  // Stricter than the proxy rule: even an https URL is refused off loopback, so this variable
  // cannot send the user's key to another remote host.
  if (auto p = parse_override(value, parsed); p && platform::net::is_loopback_host(p->host))
    return without_trailing_slashes(p->normalized);
  log::warn(kAuthTarget, "TOBRINK_AI_API_URL is not a loopback address \xE2\x80\x94 using the vendor's API",
            {{"attempted", scheme_and_host(value, parsed)}});
  return std::string(kVendorApiBaseUrl);
}

core::Result<AiAuthMode> resolve_ai_auth(db::Connection& conn, std::span<const std::uint8_t> master_key) {
  ac::MasterKey mk = std::span<const unsigned char>(master_key);
  auto stored = ac::app_config_get(conn, mk, ac::AppConfigKey::AnthropicApiKey);
  core::SecretString key;
  if (stored) {
    key = core::SecretString(trim_white_space(*stored));
    // The unsealed text sits in an ordinary string, which would not wipe itself.
    core::secure_wipe(*stored);
  } else if (ac::is_crypto_error(stored.error())) {
    // A sealed key that does not open counts as no key.
    log::warn(kAuthTarget, "stored Anthropic API key could not be unsealed; treating it as not configured");
  } else {
    // Fails the whole resolution even if a managed token is set, because the key is read first.
    return std::unexpected(core::Status::database(kKeyReadFailedPrefix + stored.error().message()));
  }
  const core::SecretString token(trim_white_space(env_text(kAiManagedTokenEnv)));
  // Resolved before the token is tested, so a refused proxy override is warned about even when no
  // token is set.
  std::string base = ai_proxy_base_url();
  // With a token present the stored key is not even checked for its format.
  if (!token.empty()) return AiAuthMode::managed(token.view(), std::move(base));
  if (!key.empty()) return check_own_key_format(key.view());
  return AiAuthMode::unavailable(kNotConfiguredReason);
}

}  // namespace tobrink::ai
