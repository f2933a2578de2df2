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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
    EXPECT_EQ(collapse_white_space(c.in), c.collapsed) << c.in;
  }
  EXPECT_EQ(count_scalar_values("Caf\u00e9 \U0001F600"), 6u);
}
