#include "crypto/random.hpp"

#include "core/programming_error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tobrink::crypto {
namespace {

bool is_v4_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

// Ids across several refills of a small block, and from separate sources, are
// well-formed and never repeat.
TEST(UuidSource, DrawsDistinctVersion4IdsAcrossBlocks) {
  std::set<std::string> seen;
  for (std::size_t expected : {std::size_t{1}, std::size_t{7}, std::size_t{100'000}}) {
    UuidSource source(expected);
    for (int i = 0; i < 5'000; ++i) {
      const std::string id = source.next();
      ASSERT_TRUE(is_v4_uuid(id)) << id;
      ASSERT_TRUE(seen.insert(id).second) << id;
    }
  }
  const std::string single = uuid_v4();
  EXPECT_TRUE(is_v4_uuid(single)) << single;
  EXPECT_FALSE(seen.contains(single));
}

// Ascending ids climb across refills and for a single id as for many, and stay
// well-formed; the source refuses an id past the count it was made for.
TEST(UuidSource, AscendingIdsClimbUpToTheirCount) {
  for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{10'000}}) {
    SCOPED_TRACE(count);
    UuidSource source = UuidSource::ascending(count);
    std::string last;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = source.next();
      ASSERT_TRUE(is_v4_uuid(id)) << id;
      ASSERT_LT(last, id);
      last = id;
    }
    EXPECT_THROW(source.next(), ProgrammingError);
  }
}

}  // namespace
}  // namespace tobrink::crypto
