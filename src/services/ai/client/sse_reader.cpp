/*
 * Turns the bytes of an event stream into the fields of a reply. feed() holds back a character cut
 * by the chunk's end, checks the rest as UTF-8, appends it to the buffer and hands each finished
 * block to process_block, which updates the fields and calls the hook. A failure travels back
 * through feed() and ends the reading: the reader must not be fed again, since its buffer may
 * still hold blocks already processed.
 */
#include "services/ai/client/sse_reader.hpp"

#include <fmt/format.h>

#include "core/json/text.hpp"
#include "core/log.hpp"
#include "services/ai/client/reply_fields.hpp"

namespace tobrink::ai::client {

namespace {

constexpr const char* kTarget = "tobrink_lib::ai::client";

// Length of the UTF-8 sequence a lead byte opens; 0 for a byte that cannot lead.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin an overlong form, and
  // 0xF5 upwards would pass U+10FFFF.
  return 0;
}

// Where a trailing character that the next chunk may complete begins; text.size() when
// the text ends on a character boundary (or with bytes no chunk can mend).
std::size_t incomplete_tail(std::string_view text) {
  const std::size_t n = text.size();
  // Three bytes back are enough: the longest character has four, so an unfinished one has at most
  // three.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation: look further back
    const std::size_t need = sequence_length(c);
    // For "a" E2 82, n is 3: the lead E2 is met at back = 2 and needs 3, so the tail begins at 1.
    // Once AC has followed, E2 is met at back = 3, needs no more, and the result is n. A byte that
    // cannot lead needs 0 and also gives n, which leaves it for first_invalid to report.
    return need > back ? n - back : n;
  }
  return n;
}

// Offset of the first byte that does not belong to a well-formed character, if any.
std::optional<std::size_t> first_invalid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t need = sequence_length(lead);
    if (need == 0 || i + need > text.size()) return i;
    // For some leads the second byte has a narrower range: after E0 and F0 it shuts out overlong
    // forms, after ED the surrogates, after F4 what lies above U+10FFFF. ED A0 80 is refused at
    // the offset of ED.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    for (std::size_t k = 1; k < need; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return i;
    }
    i += need;
  }
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The end of the first block at or after `from`: {block end, delimiter end}.
std::optional<std::pair<std::size_t, std::size_t>> find_block_end(std::string_view buf, std::size_t from) {
  for (std::size_t i = buf.find('\n', from); i != std::string_view::npos; i = buf.find('\n', i + 1)) {
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return std::pair{i, i + 2};
    // In "data: x\r\n\r\n" the "\n" at 8 gives {8, 11}. The block keeps the "\r" at 7, which
    // process_block takes off the line.
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') return std::pair{i, i + 3};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SseFailure> SseReader::feed(std::span<const std::uint8_t> chunk) {
  std::string piece = std::move(carry_);
  // A moved-from string has an unspecified value, and feed() may return before carry_ is set
  // again.
  carry_.clear();
  piece.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  const std::size_t whole = incomplete_tail(piece);
  // The offset counts from the start of `piece`, so it includes bytes carried over from the chunk
  // before.
  if (auto bad = first_invalid(std::string_view(piece).substr(0, whole))) {
    return SseFailure{SseFailure::Kind::parse,
                      fmt::format("non-utf8 sse chunk: invalid utf-8 sequence at byte {}", *bad)};
  }
  carry_.assign(piece, whole, std::string::npos);
  piece.resize(whole);

  const std::size_t incoming = piece.size();
  // Compared by subtraction so that no sum can overflow; the first test keeps the difference from
  // wrapping. With 1,000,000 bytes held there is room for 48,576 more.
  if (buffer_.size() > kSseBufferCap || incoming > kSseBufferCap - buffer_.size()) {
    log::error(kTarget, "Anthropic stream: rolling SSE buffer would exceed cap — aborting",
               {{"buffer_bytes", buffer_.size()}, {"incoming_bytes", incoming}, {"cap", kSseBufferCap}});
    return SseFailure{SseFailure::Kind::parse,
                      fmt::format("sse buffer exceeded {} bytes without an event delimiter", kSseBufferCap)};
  }
  buffer_ += piece;

  std::size_t start = 0;
  // The search resumes here while the first block still begins at 0. With "data: x\n" held,
  // scanned_ is 6; when "\n" follows, the search finds the "\n" at 7 and returns {7, 9}.
  std::size_t from = scanned_;
  while (auto end = find_block_end(buffer_, from)) {
    auto failed = process_block(std::string_view(buffer_).substr(start, end->first - start));
    start = end->second;
    from = start;
    if (failed) return failed;
  }
  // Erased once, after the loop, because `start` and `from` are offsets into the buffer as it
  // stood before.
  buffer_.erase(0, start);
  // A "\n" or "\n\r" at the very end may still begin a block end.
  scanned_ = buffer_.size() >= 2 ? buffer_.size() - 2 : 0;
  return std::nullopt;
}

std::optional<SseFailure> SseReader::process_block(std::string_view block) {
  std::optional<std::string_view> event, data;
  while (!block.empty()) {
    const std::size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("event:")) event = trim_ascii(line.substr(6));
    else if (line.starts_with("data:")) data = trim_ascii(line.substr(5));
  }
  if (!event || !data || data->empty() || *event == "ping") return std::nullopt;
  auto parsed = json::parse(*data, {.duplicates = json::Duplicates::last_wins});
  if (!parsed) {
    // The data may hold answer text: only the event name and the parser's words.
    log::warn(kTarget, "sse: skipping unparseable event",
              {{"event_kind", std::string(*event)}, {"error", parsed.error().message}});
    // An event that does not parse costs only itself; the stream goes on.
    return std::nullopt;
  }
  const json::Value& v = *parsed;
  // An event whose name matches no branch changes nothing, and a field missing from its event
  // keeps its earlier value.
  if (*event == "message_start") {
    if (const json::Value* m = v.find("message")) {
      if (auto s = string_member(*m, "id")) id_ = *s;
      if (auto s = string_member(*m, "model")) model_ = *s;
      if (const json::Value* u = m->find("usage"))
        if (auto n = token_count(u->find("input_tokens"))) input_tokens_ = *n;
    }
  } else if (*event == "content_block_delta") {
    const json::Value* d = v.find("delta");
    if (!d || string_member(*d, "type") != std::optional<std::string>("text_delta")) return std::nullopt;
    auto piece = string_member(*d, "text");
    if (!piece) return std::nullopt;
    // Checked before the append, so text_ never passes the cap; a total of exactly 4,194,304 bytes
    // is still accepted.
    if (text_.size() > kSseTextCap || piece->size() > kSseTextCap - text_.size()) {
      log::error(kTarget, "Anthropic stream: full_text would exceed cap — aborting",
                 {{"text_bytes", text_.size()}, {"incoming_bytes", piece->size()}, {"cap", kSseTextCap}});
      return SseFailure{SseFailure::Kind::parse, fmt::format("sse full_text exceeded {} bytes", kSseTextCap)};
    }
    text_ += *piece;
    // The view is valid only during the call, since `piece` is a local; a hook that keeps the text
    // must copy it.
    if (on_delta_) on_delta_(*piece);
  } else if (*event == "message_delta") {
    if (const json::Value* d = v.find("delta"))
      if (auto s = string_member(*d, "stop_reason")) stop_reason_ = *s;
    // The new count replaces the earlier one and is not added to it: 5, then 12, leaves 12.
    if (const json::Value* u = v.find("usage"))
      if (auto n = token_count(u->find("output_tokens"))) output_tokens_ = *n;
  } else if (*event == "error") {
    // Only the error's type goes into the failure, not the text the peer sent with it.
    std::string type = "unknown";
    if (const json::Value* e = v.find("error"))
      if (auto s = string_member(*e, "type")) type = *s;
    return SseFailure{SseFailure::Kind::parse, "stream error event: " + type};
  }
  return std::nullopt;
}

}  // namespace tobrink::ai::client
