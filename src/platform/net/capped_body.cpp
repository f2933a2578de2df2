/*
 * Gathers a response body chunk by chunk under a byte limit, turns bytes into valid UTF-8, and
 * describes error bodies in one line. The text reader decodes only after the byte reader has the
 * whole body, so a character split between two chunks is still read as one. Failures come back as
 * text, and a partly read body is dropped, not returned.
 */
#include "platform/net/capped_body.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace tobrink::platform::net {

namespace {

constexpr const char* kContentLengthExceedsCap = "response body Content-Length {} exceeds cap {}";
constexpr const char* kChunkReadFailed = "body chunk read: {}";
constexpr const char* kBodyExceedsCap = "response body exceeds {} bytes (received {} bytes before cap)";

constexpr const char* kSummaryBoth = "error_type={} error_code={}";
constexpr const char* kSummaryType = "error_type={}";
constexpr const char* kSummaryCode = "error_code={}";
constexpr const char* kSummaryKeys = "<{} bytes; json keys: [{}]>";
constexpr const char* kSummaryNonObject = "<{} bytes; non-object json>";
constexpr const char* kSummaryNonJson = "<{} bytes; non-json body>";

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::expected<Bytes, std::string> read_capped_body(Response&& response, std::uint64_t cap) {
  // Owned here so that the transfer ends with this call, whatever the outcome.
  Response body = std::move(response);
  // Only an early way out: a response that states no length goes on to the count per chunk below.
  if (auto stated = body.content_length(); stated && *stated > cap) {
    return std::unexpected(fmt::format(kContentLengthExceedsCap, *stated, cap));
  }
  Bytes buffer;
  for (;;) {
    auto chunk = body.next_chunk();
    if (!chunk) return std::unexpected(fmt::format(kChunkReadFailed, chunk.error()));
    // An empty optional marks the end of the body, the one way to a successful return.
    if (!chunk->has_value()) return buffer;
    const Bytes& bytes = **chunk;
    // received + size > cap, without overflow; received never exceeds cap here.
    std::uint64_t received = buffer.size();
    // With a cap of 10 and 8 bytes held, a chunk of 2 passes and one of 3 fails before it is
    // copied.
    if (bytes.size() > cap - received) {
      return std::unexpected(fmt::format(kBodyExceedsCap, cap, received));
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  }
}

// The cap counts bytes as received; the text can be longer, since one invalid byte becomes three.
std::expected<std::string, std::string> read_capped_text(Response&& response, std::uint64_t cap) {
  auto body = read_capped_body(std::move(response), cap);
  if (!body) return std::unexpected(std::move(body.error()));
  return from_utf8_lossy(*body);
}

// Walks the input one sequence at a time: the lead byte sets how many bytes must follow, and the
// sequence is copied unchanged only if all of them are in range.
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Continuation bytes needed, and the allowed range of the first one: the narrower
    // ranges rule out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead == 0xE0) {
      need = 2, lo = 0xA0;
    } else if (lead == 0xED) {
      need = 2, hi = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      need = 2;
    } else if (lead == 0xF0) {
      need = 3, lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      need = 3;
    } else if (lead == 0xF4) {
      need = 3, hi = 0x8F;
    } else {
      // Stray continuation bytes and the leads C0, C1 and F5 to FF end up here, one replacement
      // for each byte.
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      // Input that ends in mid-sequence is treated like a wrong byte.
      if (j >= n || bytes[j] < lo || bytes[j] > hi) {
        complete = false;
        break;
      }
      // Only the first continuation byte has a narrowed range; later ones take the full one.
      lo = 0x80, hi = 0xBF;
    }
    if (complete) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    } else {
      // The offending byte starts the next round.
      out.append(kReplacement);
    }
    // For E2 82 41, j stops at 41: the first two bytes become one replacement and 41 is then read
    // as "A". j is at least i + 1, so the loop always advances.
    i = j;
  }
  return out;
}

std::string summarize_error_body(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  // The last argument turns exceptions off, so malformed input yields a discarded value.
  nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) return fmt::format(kSummaryNonJson, n);
  if (!value.is_object()) return fmt::format(kSummaryNonObject, n);

  // The pointer refers into value, so value must stay unchanged while it is used.
  auto string_member = [&value](const char* name) -> const std::string* {
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  const std::string* type = string_member("error_type");
  const std::string* code = string_member("error_code");
  if (type && code) return fmt::format(kSummaryBoth, *type, *code);
  if (type) return fmt::format(kSummaryType, *type);
  if (code) return fmt::format(kSummaryCode, *code);

  // With neither member a string, only the key names are shown: {"b":1,"a":2} gives <13 bytes;
  // json keys: [a, b]>.
  std::vector<std::string> keys;
  keys.reserve(value.size());
  for (const auto& item : value.items()) keys.push_back(item.key());
  // Byte order, whatever order the parser keeps.
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  return fmt::format(kSummaryKeys, n, fmt::join(keys, ", "));
}

}  // namespace tobrink::platform::net
