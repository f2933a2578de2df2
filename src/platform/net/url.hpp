// An http or https URL as libcurl reads it: the parser the request itself goes through,
// so a host checked here is the host contacted. For allow-lists of outside services.
// Pure; safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::platform::net {

struct ParsedUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::optional<std::string> port;
  std::string path;    // "/" when the URL has none
  bool has_user = false;      // user, password or login options
  bool has_query = false;     // a query or a fragment
  // scheme://host[:port]path, as curl writes it back, without query or fragment.
  std::string normalized;
};

// Only texts that begin with "http://" or "https://" (lower case) and that curl accepts.
std::optional<ParsedUrl> parse_http_url(std::string_view text);

bool is_loopback_host(std::string_view host);

}  // namespace tobrink::platform::net
