// Reads the Messages API's server-sent event stream chunk by chunk: a rolling buffer of
// text not yet cut into blocks, and the reply fields gathered from the events. A block
// ends at a blank line, written "\n\n" or "\r\n\r\n"; a UTF-8 character cut by a chunk
// boundary waits for the next chunk. The buffer holds at most 1 MiB without a block end
// and the answer text at most 4 MiB; either limit ends the stream. An `error` event in
// the middle of the stream ends it too: the text so far is not a complete answer.
//
// Not synchronised: one reader per stream, fed from one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tobrink::ai::client {

inline constexpr std::size_t kSseBufferCap = 1'048'576;
inline constexpr std::size_t kSseTextCap = 4'194'304;

// Why the stream ended early; the message is free of the stream's content.
struct SseFailure {
  enum class Kind { parse };
  Kind kind = Kind::parse;
  std::string message;
};

class SseReader {
 public:
  using DeltaHook = std::function<void(std::string_view)>;
  explicit SseReader(DeltaHook on_delta = {}) : on_delta_(std::move(on_delta)) {}

  // Takes the next chunk of the body; processes every block it completes.
  std::optional<SseFailure> feed(std::span<const std::uint8_t> chunk);
  std::optional<SseFailure> feed(std::string_view chunk) {
    return feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
  }

  const std::string& id() const { return id_; }
  const std::string& model() const { return model_; }
  const std::string& text() const { return text_; }
  const std::optional<std::string>& stop_reason() const { return stop_reason_; }
  std::uint32_t input_tokens() const { return input_tokens_; }
  std::uint32_t output_tokens() const { return output_tokens_; }
  // Bytes waiting for the end of their block (tests).
  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::optional<SseFailure> process_block(std::string_view block);

  DeltaHook on_delta_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // buffer_ holds no block end before this offset
  std::string carry_;        // the start of a character the next chunk completes
  std::string id_, model_, text_;
  std::optional<std::string> stop_reason_;
  std::uint32_t input_tokens_ = 0, output_tokens_ = 0;
};

}  // namespace tobrink::ai::client
