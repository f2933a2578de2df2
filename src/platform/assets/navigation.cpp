/*
 * Decides whether an address may load in place, is handed to an outside program, or is refused.
 * decide_navigation runs the address and the asset origin through the same parse and compares
 * scheme and authority. That test comes first, so an asset origin that is itself local or not
 * https can still stay. Of the rest, only mailto and https addresses whose host is not this
 * machine go outside.
 */
#include "platform/assets/navigation.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "core/text_case.hpp"

namespace tobrink::platform::assets {

namespace {

struct Parsed {
  std::string scheme;     // lower case, without ':'
  std::string authority;  // lower case; empty when the address has none
  bool has_authority = false;
};

Parsed parse(std::string_view url) {
  Parsed p;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return p;
  p.scheme = core::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    p.has_authority = true;
    // Browsers read a backslash in an https address as a slash, so it ends the authority here too.
    p.authority = core::ascii_lower(rest.substr(0, rest.find_first_of("/?#\\")));
  }
  return p;
}

// Host names and every address form that reaches this machine (inet_aton also reads
// "2130706433" and "0x7f.1", as browsers do).
bool is_loopback(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.front() == '[') {
    in6_addr a6{};
    // Brackets without a valid IPv6 address count as loopback, which makes the caller refuse them.
    if (host.back() != ']' || inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6) != 1) return true;
    if (IN6_IS_ADDR_LOOPBACK(&a6) || IN6_IS_ADDR_UNSPECIFIED(&a6)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&a6)) return false;
    // Byte 12 is the first of the embedded IPv4 address: 127 in ::ffff:127.0.0.1.
    return a6.s6_addr[12] == 127 || a6.s6_addr[12] == 0;
  }
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) == 0) return false;
  // 2130706433 is 0x7F000001, whose top byte is 127.
  const auto first = static_cast<unsigned char>(ntohl(a4.s_addr) >> 24);
  return first == 127 || first == 0;
}

}  // namespace

Navigation decide_navigation(std::string_view url, std::string_view asset_origin) {
  const Parsed target = parse(url);
  const Parsed origin = parse(asset_origin);
  if (!target.scheme.empty() && target.has_authority && target.scheme == origin.scheme &&
      target.authority == origin.authority)
    return Navigation::stay;
  if (target.scheme == "mailto") return Navigation::open_externally;
  if (target.scheme != "https" || !target.has_authority) return Navigation::refuse;
  const std::string& authority = target.authority;
  if (authority.empty() || authority.find('@') != std::string::npos) return Navigation::refuse;
  std::string host = authority;
  // Cuts the port: [::1]:443 leaves [::1]. Without a closing bracket npos + 1 wraps to 0, and the
  // empty host is refused below.
  if (host.front() == '[') host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  // "localhost." names the same host as "localhost" and would otherwise pass the loopback test.
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || is_loopback(host)) return Navigation::refuse;
  return Navigation::open_externally;
}

}  // namespace tobrink::platform::assets
