// The tool's one road to the listing site: the site's origin (a setting), the check
// that an address belongs to it, and GET requests that follow redirects only while
// every hop stays on that origin. The client itself is platform/net (libcurl), which
// follows no redirect on its own. Blocking; used from the tool's one thread.
#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/client.hpp"

namespace tobrink::quillmere {

inline constexpr const char* kListingOriginEnv = "QUILLMERE_LISTING_ORIGIN";
inline constexpr std::string_view kDefaultListingOrigin = "https://www.opm.gov";
// The listing site answers a desktop browser; --user-agent overrides it.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
inline constexpr std::string_view kClientLibrary = "libcurl";

struct Origin {
  std::string text;  // "https://host[:port]", no trailing "/"
  std::string scheme, host, port;
};

// The option, else the environment variable, else the public site. Accepted: https on
// any host, or http on a loopback address (a local test site); no path, query or user.
std::expected<Origin, std::string> resolve_listing_origin(const std::optional<std::string>& option);

// True when the option or the environment variable names the site; otherwise a
// recorded origin (the manifest's) may stand in for the default.
bool listing_origin_given(const std::optional<std::string>& option);

// True when `url` parses and has the origin's scheme, host and port.
bool same_origin(std::string_view url, const Origin& origin);

// `reference` (a redirect's Location, a link) read against the address `base`, as a
// browser reads it; nothing when either does not parse.
std::optional<std::string> resolve_location(const std::string& base, std::string_view reference);

// A header value we send: no control character but tab (no CR or LF above all).
bool is_valid_header_value(std::string_view value);

// "404 Not Found"; "<unknown status code>" after the number when it has no phrase.
std::string status_with_reason(int status);

struct GetFailure {
  enum class Kind { Transport, OffSite };
  Kind kind;
  std::string text;  // the client's description, or what was refused
};

// One GET of `url` with the User-Agent header and the total time limit, following up
// to 10 redirects, each of which must stay on `origin`. The final response, whatever
// its status.
std::expected<platform::net::Response, GetFailure> get_on_origin(const std::string& url, const Origin& origin,
                                                                 std::string_view user_agent,
                                                                 std::chrono::seconds total_limit);

}  // namespace tobrink::quillmere
