#include <gtest/gtest.h>

#include "services/transactions/white_space.hpp"

using namespace tobrink::services::transactions;

TEST(WhiteSpace, TrimsAndCollapsesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* trimmed;
    const char* collapsed;
  } cases[] = {
      {"", "", ""},
      {" \t\n ", "", ""},
      {"  Pet   Care ", "Pet   Care", "Pet Care"},
      {"\u00a0Caf\u00e9\u3000Bar\u2003", "Caf\u00e9\u3000Bar", "Caf\u00e9 Bar"},  // no-break, ideographic, em spaces
      {"a\u200bb", "a\u200bb", "a\u200bb"},  // zero-width space is not white space
      {" \u00a0 x \u2003\t", "x", "x"},    // ASCII spaces beside wider ones at either end
      {"\t\u00e9t\u00e9 ", "\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"\v\f\rx\x1c", "x\x1c", "x\x1c"},  // the separators below space are no white space
      {" \xff ", "\xff", "\xff"},          // an invalid byte is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
    EXPECT_EQ(collapse_white_space(c.in), c.collapsed) << c.in;
  }
  EXPECT_EQ(count_scalar_values("Caf\u00e9 \U0001F600"), 6u);
}
