// Size-capped reading of HTTP response bodies, and a log-safe summary of an error body.
// The readers block the calling thread while they wait for chunks; run them on a
// runtime task. All functions are safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/net/client.hpp"

namespace tobrink::platform::net {

// The whole body, or an error text when the body is larger than `cap` bytes or a chunk
// cannot be read. A stated Content-Length above the cap fails before any body byte is
// read. A body of exactly `cap` bytes is accepted. Consumes the response.
std::expected<Bytes, std::string> read_capped_body(Response&& response, std::uint64_t cap);

// read_capped_body, then the bytes as UTF-8 with invalid sequences replaced by U+FFFD.
std::expected<std::string, std::string> read_capped_text(Response&& response, std::uint64_t cap);

// UTF-8 text of the bytes; each maximal invalid subpart becomes one U+FFFD.
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes);

// A short description of an error body that repeats none of its content except the
// string values of "error_type" and "error_code", so it may be logged.
std::string summarize_error_body(std::span<const std::uint8_t> bytes);

}  // namespace tobrink::platform::net
