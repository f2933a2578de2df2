// The canonical text that snapshot reuse and the Monte-Carlo cache hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"

using namespace tobrink;
using services::twin::canonical_json;
using services::twin::canonical_json_digest;

namespace {

// Members are pushed in the order written, so a test picks the insertion order that the canonical
// text must then undo.
json::Value obj(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value v = json::Value::object();
  for (const auto& [k, m] : members) v.push_member(k, m);
  return v;
}

// A whole double keeps ".0" and negative zero keeps its sign. The exponent form starts at 1e16 on
// the large side and is already in use at 0.000001 on the small side, while 1e15 and 0.00001 are
// still written out in full.
TEST(CanonicalJson, DoublesFollowTheirOwnLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {65.0, "65.0"},       {0.1, "0.1"},           {100.0, "100.0"},        {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},                 {0.00000015, "1.5e-7"},  {0.000001, "1e-6"},
      {0.00001, "0.00001"}, {-0.0, "-0.0"},         {0.0, "0.0"},            {0.03, "0.03"},
      {123.456, "123.456"}, {0.000000125, "1.25e-7"}, {-2.5, "-2.5"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {1.5e300, "1.5e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json(json::Value(c.value)), c.text) << c.text;
}

TEST(CanonicalJson, IntegersAndDoublesStayApart) {
  EXPECT_EQ(canonical_json(json::Value(65)), "65");
  // The digests differ because the texts do: 65 is written "65" and 65.0 is written "65.0".
  EXPECT_NE(canonical_json_digest(obj({{"age", json::Value(65)}})), canonical_json_digest(obj({{"age", json::Value(65.0)}})));
  // The largest uint64_t would be rounded to 18446744073709551616 if it passed through a double,
  // so integers need their own path.
  EXPECT_EQ(canonical_json(json::Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(canonical_json(json::Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

TEST(CanonicalJson, KeysSortByTheirBytesAtEveryDepth) {
  EXPECT_EQ(canonical_json(obj({{"b", 1}, {"a", 2}, {"B", 3}})), R"({"B":3,"a":2,"b":1})");
  EXPECT_EQ(canonical_json(obj({{"aa", 1}, {"a", 2}})), R"({"a":2,"aa":1})");
  // Bytes must compare as unsigned: 0xC3 is above "z" (0x7A), but as a signed char it would be
  // negative and sort first.
  EXPECT_EQ(canonical_json(obj({{"\xC3\xA9t\xC3\xA9", 1}, {"z", 2}})), "{\"z\":2,\"\xC3\xA9t\xC3\xA9\":1}")
      << "a key beginning with \xC3\xA9 comes after z";
  json::Value arr = json::Value::array();
  arr.push_back(3);
  arr.push_back(obj({{"y", 1}, {"x", 2}}));
  arr.push_back(2);
  // Array elements keep their positions; only the members of the object inside are reordered.
  EXPECT_EQ(canonical_json(arr), R"([3,{"x":2,"y":1},2])");
  // Sorting uses the raw key, not its escaped text: byte 0x01 precedes the space (0x20), though
  // the backslash that starts its escape (0x5C) would follow it.
  EXPECT_EQ(canonical_json(obj({{"\x01", 1}, {" ", 2}})), R"({"\u0001":1," ":2})");
  EXPECT_EQ(canonical_json(json::Value::object()), "{}");
  EXPECT_EQ(canonical_json(json::Value::array()), "[]");
}

TEST(CanonicalJson, StringsEscapeOnlyControlCharacters) {
  // The quote is escaped too, and tab takes its short form. The slash, 0x7F and the UTF-8 bytes
  // pass through unchanged.
  EXPECT_EQ(canonical_json(json::Value(std::string("/\"\t\x01\x7f") + "\xC3\xA9")), "\"/\\\"\\t\\u0001\x7f\xC3\xA9\"");
}

TEST(CanonicalJson, DigestIgnoresMemberOrderButNotMembers) {
  // A null member still counts, so leaving out "y" must give another digest.
  const std::string a = canonical_json_digest(obj({{"x", 1}, {"y", nullptr}}));
  EXPECT_EQ(a, canonical_json_digest(obj({{"y", nullptr}, {"x", 1}})));
  EXPECT_NE(a, canonical_json_digest(obj({{"x", 1}})));
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // SHA-256 of the two bytes "{}".
  EXPECT_EQ(canonical_json_digest(json::Value::object()),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

}  // namespace
