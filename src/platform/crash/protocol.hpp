// The messages between the application and its crash watcher. Every message is an
// 8-byte header (kind, body length; 32-bit little-endian each) and its body. The
// encoders write into fixed arrays and allocate nothing, so the crashing side may
// use them inside a signal handler.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tobrink::platform::crash {

// The watcher's end of the channel its parent made: this descriptor number in the
// watcher process.
inline constexpr int kWatcherChannelFd = 3;

inline constexpr std::uint32_t kKindCrashRequest = 0;
inline constexpr std::uint32_t kKindAck = 1;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kCrashRequestBodySize = 20;
// Nothing we send is larger; a peer announcing more is dropped.
inline constexpr std::uint32_t kMaxBodySize = 4096;

struct MessageHeader {
  std::uint32_t kind = 0;
  std::uint32_t length = 0;
};

struct CrashRequest {
  std::uint64_t context_address = 0;  // the crash context in the application's memory
  std::uint32_t pid = 0;
  std::uint32_t tid = 0;
  std::uint32_t code = 0;  // the signal number
};

std::array<std::uint8_t, kHeaderSize + kCrashRequestBodySize> encode_crash_request(const CrashRequest& request);
std::array<std::uint8_t, kHeaderSize> encode_ack();

MessageHeader decode_header(std::span<const std::uint8_t, kHeaderSize> bytes);
// The request of a body; nullopt when the body is not 20 bytes.
std::optional<CrashRequest> decode_crash_request(std::span<const std::uint8_t> body);

struct Message {
  std::uint32_t kind = 0;
  std::vector<std::uint8_t> body;
};

// Collects bytes of one connection and hands out complete messages.
class MessageReader {
 public:
  void append(std::span<const std::uint8_t> bytes);
  // The next complete message, if one is in. Sets `broken` when the peer announced a
  // body longer than kMaxBodySize; the connection should then be dropped.
  std::optional<Message> next();
  bool broken() const { return broken_; }

 private:
  std::vector<std::uint8_t> buffer_;
  bool broken_ = false;
};

}  // namespace tobrink::platform::crash
