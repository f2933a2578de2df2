#include "platform/report/dsn.hpp"

#include <cctype>
#include <cstdint>

namespace tobrink::platform::report {

namespace {

constexpr std::string_view kRelativeUrl = "relative URL without a base";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomain = "invalid domain character";

std::unexpected<std::string> parse_error(std::string_view reason) {
  return std::unexpected(std::string(kDsnParsePrefix) + std::string(reason));
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Schemes whose URLs always carry a host.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool forbidden_host_char(char c) {
  static constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|\t\n\r";
  return c == '\0' || kForbidden.find(c) != std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<Dsn, std::string> parse_dsn(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return parse_error(kRelativeUrl);
  for (char c : text.substr(0, colon))
    if (!is_scheme_char(c)) return parse_error(kRelativeUrl);
  Dsn dsn;
  dsn.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // Query and fragment are not part of the path.
  if (std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);

  std::string_view path = rest;
  bool has_authority = rest.substr(0, 2) == "//";
  if (!has_authority) {
    if (is_special(dsn.scheme)) return parse_error(kEmptyHost);
    return std::unexpected(std::string(kDsnMissingHost));
  }
  rest.remove_prefix(2);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  std::string_view userinfo;
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  dsn.public_key = std::string(userinfo.substr(0, userinfo.find(':')));

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return parse_error(kInvalidIpv6);
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return parse_error(kInvalidIpv6);
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return parse_error(kInvalidIpv6);
  } else if (std::size_t pc = authority.rfind(':'); pc != std::string_view::npos) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  if (!port.empty()) {
    std::uint32_t value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return parse_error(kInvalidPort);
      value = value * 10 + std::uint32_t(c - '0');
      if (value > 65535) return parse_error(kInvalidPort);
    }
    dsn.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) {
    if (is_special(dsn.scheme)) return parse_error(kEmptyHost);
    return std::unexpected(std::string(kDsnMissingHost));
  }
  if (host.front() != '[')
    for (char c : host)
      if (forbidden_host_char(c)) return parse_error(kInvalidDomain);
  dsn.host = is_special(dsn.scheme) ? lower(host) : std::string(host);

  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  dsn.project_id = std::string(path);
  if (dsn.public_key.empty() || dsn.project_id.empty())
    return std::unexpected(std::string(kDsnMissingKeyOrProject));
  return dsn;
}

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  // A dotted quad whose first number is 127.
  if (host.substr(0, 4) != "127.") return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace tobrink::platform::report
