// The address of the error-report service: a URL whose user name is the project's
// public key and whose path, without its leading and trailing slashes, is the project
// id. Parsed without a URL library: scheme, user name, password, host, port, path.
// Pure functions, safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::platform::report {

inline constexpr std::string_view kDsnParsePrefix = "dsn parse: ";
inline constexpr std::string_view kDsnMissingHost = "dsn missing host";
inline constexpr std::string_view kDsnMissingKeyOrProject = "dsn missing public key or project id";

struct Dsn {
  std::string scheme;      // lower-case
  std::string public_key;  // the user name, as written (no decoding)
  std::string host;        // as written; IPv6 literals keep their brackets
  std::optional<std::uint16_t> port;
  std::string project_id;  // the path without leading and trailing "/"
};

// Errors: "dsn parse: <reason>", "dsn missing host", "dsn missing public key or
// project id".
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

// True for 127.0.0.0/8 written as a dotted quad and for "[::1]".
bool is_loopback_host(std::string_view host);

}  // namespace tobrink::platform::report
