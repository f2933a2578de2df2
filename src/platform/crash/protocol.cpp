#include "platform/crash/protocol.hpp"

namespace tobrink::platform::crash {
namespace {

void put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
std::uint64_t get64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

std::array<std::uint8_t, kHeaderSize + kCrashRequestBodySize> encode_crash_request(const CrashRequest& r) {
  std::array<std::uint8_t, kHeaderSize + kCrashRequestBodySize> out{};
  put32(out.data(), kKindCrashRequest);
  put32(out.data() + 4, kCrashRequestBodySize);
  put64(out.data() + 8, r.context_address);
  put32(out.data() + 16, r.pid);
  put32(out.data() + 20, r.tid);
  put32(out.data() + 24, r.code);
  return out;
}

std::array<std::uint8_t, kHeaderSize> encode_ack() {
  std::array<std::uint8_t, kHeaderSize> out{};
  put32(out.data(), kKindAck);
  return out;
}

MessageHeader decode_header(std::span<const std::uint8_t, kHeaderSize> bytes) {
  return {get32(bytes.data()), get32(bytes.data() + 4)};
}

std::optional<CrashRequest> decode_crash_request(std::span<const std::uint8_t> body) {
  if (body.size() != kCrashRequestBodySize) return std::nullopt;
  return CrashRequest{get64(body.data()), get32(body.data() + 8), get32(body.data() + 12), get32(body.data() + 16)};
}

void MessageReader::append(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

std::optional<Message> MessageReader::next() {
  if (broken_ || buffer_.size() < kHeaderSize) return std::nullopt;
  auto header = decode_header(std::span<const std::uint8_t, kHeaderSize>(buffer_.data(), kHeaderSize));
  if (header.length > kMaxBodySize) {
    broken_ = true;
    return std::nullopt;
  }
  if (buffer_.size() < kHeaderSize + header.length) return std::nullopt;
  Message m{header.kind, std::vector<std::uint8_t>(buffer_.begin() + kHeaderSize, buffer_.begin() + kHeaderSize + header.length)};
  buffer_.erase(buffer_.begin(), buffer_.begin() + kHeaderSize + header.length);
  return m;
}

}  // namespace tobrink::platform::crash
