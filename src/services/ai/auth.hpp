// Which access mode the assistant's requests use: the user's own vendor key ("byok",
// kept sealed in app_config as ANTHROPIC_API_KEY) or the AI proxy with a managed-access
// token (TOBRINK_AI_MANAGED_TOKEN, read anew at every resolution). Resolution holds no
// state: the caller holds the dbHandle lock while resolve_ai_auth reads the own key.
// The credential is kept in a wiping string and is never logged.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/secret.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::ai {

inline constexpr const char* kAuthTarget = "tobrink_lib::ai::auth";
inline constexpr const char* kNotConfiguredReason =
    "Anthropic API key not configured. Add it in Settings \xE2\x86\x92 AI assistant + retention.";
inline constexpr const char* kProxyUrlRejected =
    "TOBRINK_AI_PROXY_URL points at a non-allowlisted host \xE2\x80\x94 falling back to default";
inline constexpr const char* kKeyReadFailedPrefix = "anthropic key read failed: ";

struct AiAuthMode {
  enum class Kind { Byok, Managed, Unavailable };
  Kind kind = Kind::Unavailable;
  // Byok: the own key; Managed: the token. Both trimmed.
  core::SecretString credential;
  // Managed: the AI proxy base URL, no trailing "/".
  std::string base_url;
  // Unavailable: shown to the user.
  std::string reason;

  static AiAuthMode byok(std::string_view key);
  static AiAuthMode managed(std::string_view token, std::string base_url);
  static AiAuthMode unavailable(std::string reason);

  bool usable() const { return kind != Kind::Unavailable; }
  // "byok", "managed" or "unavailable"; the first two are a request's authKind.
  std::string_view kind_text() const;
};

// The reply of ai_resolve_auth: kind, baseUrl (managed only), reason (unavailable
// only), usable.
json::Value auth_resolution_json(const AiAuthMode& mode);

// The own key (through app_config, unsealed with the master key) and the token; a
// failed read is `database` with "anthropic key read failed: <cause>", for the log.
core::Result<AiAuthMode> resolve_ai_auth(db::Connection& conn, std::span<const std::uint8_t> master_key);

// Byok for a key of at least 31 bytes that begins with the vendor's key prefix, else
// Unavailable with the malformed-key reason.
AiAuthMode check_own_key_format(std::string_view trimmed_key);
std::string malformed_key_reason();

// The AI proxy base URL: TOBRINK_AI_PROXY_URL when allowed, else the default.
std::string ai_proxy_base_url();
// The same over a given override text (blank: the default without a warning). An
// override is allowed when libcurl reads it as an https URL whose host lies under the
// proxy domain suffix, or an http or https URL on a loopback host, with no user
// information, query or fragment, no back-slash, white space or percent sign, control or non-ASCII character in it.
// The base is then rebuilt from the parsed parts. A refused override is warned about
// with its scheme and host only.
std::string resolve_ai_proxy_base_url(std::string_view raw);

// The own-key base URL: the vendor's, or TOBRINK_AI_API_URL when it names a loopback
// host (for tests); any other override is warned about and ignored.
std::string own_key_base_url();

}  // namespace tobrink::ai
