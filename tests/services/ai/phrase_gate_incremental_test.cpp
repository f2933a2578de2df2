// The stream gate searches only what each delta adds; it must block at exactly the
// delta where a scan of the whole text so far first finds a phrase.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/ai/banned_phrases.hpp"

namespace tobrink::ai {
namespace {

// The gate as first written: the whole text rescanned at every delta.
std::string rescanning_gate(StreamPhraseGate& gate, std::string_view delta) {
  if (gate.blocked) return {};
  gate.text.append(delta);
  if (!scan_banned_phrases(gate.text).empty()) {
    gate.blocked = true;
    return {};
  }
  if (gate.text.size() < kStreamHoldBack) return {};
  std::size_t safe = gate.text.size() - kStreamHoldBack;
  while (safe > 0 && (static_cast<unsigned char>(gate.text[safe]) & 0xC0) == 0x80) --safe;
  if (safe <= gate.released) return {};
  std::string out = gate.text.substr(gate.released, safe - gate.released);
  gate.released = safe;
  return out;
}

// Pieces that build, break and disguise phrases.
const std::vector<std::string> kPieces = {
    "you", " ", "  ", "should", "shoulder", "y", "ou", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\t", "\n", "YOU",
    "\xEF\xBC\xB9\xEF\xBC\xAF\xEF\xBC\xB5",  // fullwidth YOU
    "we", "recommend", "ought", "to", "tobe", "i", "suggest", "ed", "need", "must", "best", "option", "a", "1", ".",
    "\xE2\x80\x94", "\xC3\xA9", "right", "the", "choice", "\xC3", "\xA9", "\xE2\x80", "\x8B"};

TEST(PhraseGateIncremental, BlocksAndReleasesExactlyLikeAFullRescan) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1), count(1, 4), length(1, 120);
  for (int run = 0; run < 1500; ++run) {
    StreamPhraseGate fast, slow;
    const std::size_t deltas = length(rng);
    for (std::size_t d = 0; d < deltas; ++d) {
      std::string delta;
      for (std::size_t k = count(rng); k > 0; --k) delta += kPieces[piece(rng)];
      const std::string a = gate_stream_delta(fast, delta);
      const std::string b = rescanning_gate(slow, delta);
      ASSERT_EQ(a, b) << "run " << run << " delta " << d << " text " << slow.text;
      ASSERT_EQ(fast.blocked, slow.blocked) << "run " << run << " delta " << d << " text " << slow.text;
      if (slow.blocked) break;
    }
  }
}

TEST(PhraseGateIncremental, AMarkArrivingLateExposesEarlierSpaceFreeText) {
  StreamPhraseGate gate;
  EXPECT_EQ(gate_stream_delta(gate, "youshould"), "");
  EXPECT_FALSE(gate.blocked);
  gate_stream_delta(gate, std::string(80, 'x') + "\xE2\x80\x8B");
  EXPECT_TRUE(gate.blocked);
}

}  // namespace
}  // namespace tobrink::ai
