// The content security policy of the pages: the production policy text, and its
// completion for one HTML response (fresh nonces into the page's placeholders, the
// nonces and the set's script digests into the policy). The policy admits nothing
// outside the asset origin but the IPC bridge and, when configured, the
// error-report relay: the core, not the pages, talks to every outside service.
// Pure functions but for the random nonces; safe on any thread.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tobrink::platform::assets {

// What the page build puts where a nonce belongs; every occurrence gets its own nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TOBRINK_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TOBRINK_STYLE_NONCE__";

// The production policy. relay_origin is admitted to connect-src only when it is an
// https origin (scheme and host, optional port, nothing else); anything else is left out.
std::string production_policy(std::optional<std::string_view> relay_origin = std::nullopt);

// "https://host[:port]" with a plain host name or address, nothing more.
bool is_https_origin(std::string_view text);

struct CompletedPage {
  std::string body;    // the page with its nonce placeholders filled
  std::string policy;  // for the Content-Security-Policy header
};

// script_digests: those of every script file of the set; page_digests: the page's own
// inline-script digests. A directive that must grow but is missing is added.
CompletedPage complete_page_policy(std::string_view policy, std::string page,
                                   std::span<const std::string_view> script_digests,
                                   std::span<const std::string_view> page_digests);

// True when served is the stored page with each of its nonce placeholders filled by a
// nonce as complete_page_policy writes them (1 to 20 decimal digits), byte for byte
// everywhere else. A placeholder followed by a digit never matches.
bool is_stored_page_with_nonces(std::string_view served, std::string_view stored);

}  // namespace tobrink::platform::assets
