#include "services/ai/banned_phrases.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

using namespace tobrink;
using ai::BannedPhraseFinding;

namespace {

std::string findings_text(std::string_view text) {
  std::string out;
  for (const auto& f : ai::scan_banned_phrases(text)) out += f.phrase + "@" + std::to_string(f.byte_offset) + ";";
  return out;
}

}  // namespace

TEST(BannedPhrases, Scan) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"You should.", "you should@0;"},
      {"You shoulder the cost", ""},
      {"I suggested", ""},
      {"you  should", "you should@0;"},
      {"you\tshould", "you should@0;"},
      {"you\nshould", "you should@0;"},
      {"you\xE2\x80\xA8should", "you should@0;"},  // line separator is white space
      {"Hi \xE2\x80\x94 you should", "you should@7;"},
      {"\xEF\xBC\xB9\xEF\xBC\xAF\xEF\xBC\xB5 \xEF\xBC\xB3\xEF\xBC\xA8\xEF\xBC\xAF\xEF\xBC\xB5\xEF\xBC\xAC\xEF\xBC\xA4",
       "you should@0;"},  // fullwidth
      {"y\xE2\x80\x8Bou should", "you should@0;"},
      {"you\xE2\x80\x8Bshould", "you should@0;"},
      {"youshould", ""},
      {"and it ought to", "ought to@7;"},
      {"oughttobe", ""},
      {"Hey, you should wait.  And you must not.", "you should@5;you must@27;"},
      {"abc you must then you should", "you must@4;you should@18;"},
      {"We Recommend THE RIGHT CHOICE", "we recommend@0;the right choice@13;"},
      {"1you should", ""},
      {"\xC3\xA9you should", ""},  // a non-ASCII letter before the phrase
      {"\xE2\x80\xAEyou need to\xE2\x80\xAC", "you need to@3;"},
      {"best option", "best option@0;"},
      {"", ""},
      {"\xFFyou should", "you should@1;"},
  };
  for (const auto& c : cases) EXPECT_EQ(findings_text(c.text), c.want) << c.text;
}

TEST(BannedPhrases, FindingJson) {
  EXPECT_EQ(json::to_text(BannedPhraseFinding{"you should", 7}), R"({"phrase":"you should","byteOffset":7})");
}

TEST(BannedPhrases, GateHoldsBackTheLast64Bytes) {
  ai::StreamPhraseGate gate;
  std::string released;
  const std::size_t want[] = {0, 0, 0, 0, 0, 0, 6, 10, 10, 10};
  for (int i = 0; i < 10; ++i) {
    std::string out = ai::gate_stream_delta(gate, "abcdefghi" + std::to_string(i));
    EXPECT_EQ(out.size(), want[i]) << i;
    released += out;
  }
  EXPECT_EQ(released.size(), 36u);
  EXPECT_EQ(released, gate.text.substr(0, 36));
  EXPECT_FALSE(gate.blocked);
}

TEST(BannedPhrases, GateBlocksAPhraseSplitAcrossDeltas) {
  ai::StreamPhraseGate gate;
  EXPECT_EQ(ai::gate_stream_delta(gate, std::string(70, 'x') + " so you sh"), std::string(16, 'x'));
  EXPECT_EQ(ai::gate_stream_delta(gate, "ould wait"), "");
  EXPECT_TRUE(gate.blocked);
  EXPECT_EQ(ai::gate_stream_delta(gate, std::string(200, 'y')), "");
}

TEST(BannedPhrases, GateNeverSplitsACharacter) {
  ai::StreamPhraseGate gate;
  // 64 bytes back from the end falls on the second byte of the "é".
  std::string text = "ab\xC3\xA9" + std::string(63, 'z');
  EXPECT_EQ(ai::gate_stream_delta(gate, text), "ab");
  EXPECT_EQ(ai::gate_stream_delta(gate, "z"), "\xC3\xA9");
}
