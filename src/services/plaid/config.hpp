// Where the bank-link proxy is: the built-in address (a build setting) or an override
// from TOBRINK_PLAID_PROXY_URL when it names an allowed host (loopback over http or
// https, or an https sub-domain of the operator's domain). The override is parsed once
// by libcurl's own URL parser, the parser the request itself goes through, so the
// host checked is the host contacted. Read anew at every call; safe on any thread.
#pragma once
#include <string>
#include <string_view>

namespace tobrink::services::plaid {

inline constexpr const char* kConfigTarget = "tobrink_lib::services::plaid::config";
inline constexpr const char* kProxyUrlEnv = "TOBRINK_PLAID_PROXY_URL";
inline constexpr const char* kProxyUrlRejected =
    "TOBRINK_PLAID_PROXY_URL points at a non-allowlisted host \xE2\x80\x94 falling back to default";

// The proxy base URL without a trailing "/"; empty when none is configured.
std::string plaid_proxy_base_url();

// The resolution itself: `raw` trimmed and without trailing "/" when allowed, else
// `default_url` (with one WARN naming scheme, host and port only, unless `raw` is blank).
std::string resolve_proxy_base_url(std::string_view raw, std::string_view default_url,
                                   std::string_view operator_domain);

// True when `url` is an https address whose host is `domain` or one of its
// sub-domains, with no user information.
bool is_hosted_link_url(std::string_view url, std::string_view domain);
bool is_hosted_link_url(std::string_view url);

}  // namespace tobrink::services::plaid
