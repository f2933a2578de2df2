// The screen for advice-shaped wording ("you should", "we recommend", …) in model
// output and prompts, robust against case, spacing, compatibility characters and
// invisible formatting marks, and the gate that applies it to a streamed answer so no
// screened phrase reaches the page. The scan is pure and runs on any thread; a gate
// belongs to the one task that streams its answer.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::ai {

inline constexpr std::array<std::string_view, 8> kBannedPhrases = {
    "you should", "we recommend", "the right choice", "i suggest", "best option", "you must", "you need to", "ought to",
};

struct BannedPhraseFinding {
  std::string phrase;       // as listed, with its spaces
  std::size_t byte_offset;  // in the text as passed in

  friend bool operator==(const BannedPhraseFinding&, const BannedPhraseFinding&) = default;
};

// {"phrase", "byteOffset"}.
json::Value to_json(const BannedPhraseFinding& f);

// Every hit, sorted by offset then phrase, without duplicates; empty when clean. Each
// character is brought into NFKC on its own, white space becomes one space, case is
// folded with the full lower-case mapping; invisible marks are dropped, and when the
// text holds any, a second pass ignores spaces as well.
std::vector<BannedPhraseFinding> scan_banned_phrases(std::string_view text);

struct StreamPhraseGate {
  std::string text;           // every delta so far
  std::size_t released = 0;   // bytes of text handed out
  bool blocked = false;       // stays true once set
  // What the scan has made of text[0, consumed): normalised and collapsed, and the same
  // without spaces; had_marks once a dropped mark has been seen.
  std::size_t consumed = 0;
  std::string normalized;
  std::string compact;
  bool had_marks = false;
};

inline constexpr std::size_t kStreamHoldBack = 64;

// What of the stream may be shown now: all but the last 64 bytes (never splitting a
// character), nothing once a banned phrase has been seen. It blocks exactly when
// scan_banned_phrases of the whole text so far would find something, while normalising
// and searching only what each delta adds. The held-back tail is never
// released: the caller ends the stream with the whole answer or its fallback text.
std::string gate_stream_delta(StreamPhraseGate& gate, std::string_view delta);

}  // namespace tobrink::ai
