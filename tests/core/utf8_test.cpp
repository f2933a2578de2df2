#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace tobrink::core {
namespace {

TEST(Utf8, WellFormedOnly) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x92\xB5", true},         // U+1F4B5
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"\xC3", false},                    // cut short
      {"\xC0\xAF", false},                // overlong "/"
      {"\xE0\x80\xAF", false},            // overlong
      {"\xED\xA0\x80", false},            // surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\x80", false},                    // lone continuation
      {std::string_view("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace tobrink::core
