#include "core/json/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tobrink::json {
namespace {

std::string parse_error_of(std::string_view text, ParseOptions options = {}) {
  auto v = parse(text, options);
  return v ? std::string() : v.error().message;
}

struct RefusedCase {
  std::string text;
  std::string message;
};

TEST(JsonParse, RefusesBadText) {
  const RefusedCase cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"a":1,"a":2}})", "duplicate field `a`"},
      {R"([{"b":1},{"c":[{"a":1,"b":0,"a":true}]}])", "duplicate field `a`"},
      {R"({"a":1} x)", "trailing characters"},
      {R"({"a":1}{})", "trailing characters"},
      {std::string("{\"a\":1}\0{}", 10), "trailing characters"},
      {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string"},
      {"", "EOF while parsing a value"},
      {R"({"a":)", "EOF while parsing a value"},
      {"\xEF\xBB\xBF{}", "expected value"},
      {"1e400", "number out of range"},
      {std::string(127, '[') + std::string(127, ']'), ""},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error_of(c.text), c.message) << c.text;
}

TEST(JsonParse, FindsRepeatedKeyInLongObject) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_EQ(parse_error_of(text + "\"k3\":0}"), "duplicate field `k3`");
  EXPECT_EQ(parse_error_of(text + "\"k39x\":0}"), "");
}

TEST(JsonParse, LastWinsKeepsFirstPlace) {
  const ParseOptions last_wins{.duplicates = Duplicates::last_wins};
  auto v = parse(R"({"a":1,"b":{"c":1,"c":[2]},"a":{"d":3}})", last_wins);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(dump(*v), R"({"a":{"d":3},"b":{"c":[2]}})");
}

// The quick reader and the general one give the same value, or the same message, for
// every text: the quick one's own forms and each way it hands a text over.
TEST(JsonParse, QuickReaderAgreesWithFullReader) {
  const std::string texts[] = {
      R"({"csvText":"Date,Amount\n01/02/2026,\"1,234.50\"\r\n","label":"Bank","n":-12,"z":0})",
      " \t\r\n[ true , false , null , [ ] , { } , \"\" ] \n",
      R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u20ac\ud83d\ude00","\u0000"])",
      "[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xEF\xBF\xBF\"]",
      // Not well-formed UTF-8: overlong, surrogate, past U+10FFFF, cut short, stray continuation.
      "[\"\xC0\xAF\"]", "[\"\xE0\x9F\xBF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xE2\x82\"]",
      "[\"\x80\"]", "[\"\xFF\"]",
      R"(["\ud83d"])", R"(["\ude00"])", R"(["\ud83dx"])", R"(["\u12"])", R"(["\x"])", "[\"a\tb\"]",
      "[0,-0,7,-7,123456789012345678,-123456789012345678,1234567890123456789,18446744073709551616]",
      "[01]", "[-]", "[1.5]", "[1e2]", "[1E2]", "[-01]", "[1x]", "[.5]", "[+1]",
      "[tru]", "[nul]", "[falsey]", "[1,]", "[,1]", "{\"a\" 1}", "{\"a\":1,}", "{,}", "{1:2}", "[\"a\"",
      "{\"a\":1,\"a\":2}", "{\"a\":{\"b\":[1,{\"b\":2,\"b\":3}]}}", "{\"a\":1,\"a\":2 ", "\"x\" \"y\"", "   ",
      std::string("[1]\0", 4), std::string("[\"a\0\"]", 6), std::string(127, '[') + std::string(127, ']'),
      std::string(128, '['),
  };
  for (const Duplicates d : {Duplicates::reject, Duplicates::last_wins})
    for (const std::string& text : texts) {
      auto quick = parse(text, {.duplicates = d});
      auto full = parse_with_full_reader(text, {.duplicates = d});
      ASSERT_EQ(quick.has_value(), full.has_value()) << text;
      if (quick) EXPECT_EQ(*quick, *full) << text;
      else EXPECT_EQ(quick.error().message, full.error().message) << text;
    }

  std::string long_text(3'000'000, 'a');
  long_text[1'234'567] = '"';
  auto v = parse(R"({"t":)" + dump(Value(long_text)) + "}");
  ASSERT_TRUE(v);
  ASSERT_NE(v->find("t"), nullptr);
  EXPECT_EQ(v->find("t")->as_string(), long_text);
}

struct NumberCase {
  const char* text;
  Value::Kind kind;
  const char* dumped;
};

TEST(JsonParse, KeepsLexicalKindOfNumbers) {
  const NumberCase cases[] = {
      {"10", Value::Kind::integer, "10"},
      {"10.0", Value::Kind::floating, "10.0"},
      {"1e3", Value::Kind::floating, "1000.0"},
      {"-5", Value::Kind::integer, "-5"},
      {"-0", Value::Kind::integer, "0"},
      {"-0.0", Value::Kind::floating, "-0.0"},
      {"18446744073709551615", Value::Kind::integer, "18446744073709551615"},
      {"-9223372036854775809", Value::Kind::integer, "-9223372036854775809"},
      {"170141183460469231731687303715884105727", Value::Kind::integer,
       "170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105728", Value::Kind::integer,
       "-170141183460469231731687303715884105728"},
      {"170141183460469231731687303715884105728", Value::Kind::floating, "1.7014118346046923e38"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(dump(*v), c.dumped) << c.text;
  }
}

struct DoubleCase {
  double value;
  const char* text;
};

TEST(JsonDump, DoublesAsShortestRoundTripText) {
  const DoubleCase cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1e21, "1e21"},
      {123456789.5, "123456789.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5e-7, "1.5e-7"},
      {-1.5, "-1.5"},
      {0.3, "0.3"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345e16, "1.2345e16"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {12345678000000.0, "12345678000000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(Value(c.value)), c.text);
    auto back = parse(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->as_double(), c.value) << c.text;
    EXPECT_EQ(std::signbit(back->as_double()), std::signbit(c.value)) << c.text;
  }
}

TEST(JsonDump, NonFiniteDoublesAreNull) {
  EXPECT_EQ(dump(Value(std::nan(""))), "null");
  EXPECT_EQ(dump(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonDump, EscapesStrings) {
  EXPECT_EQ(dump(Value(std::string("q\"b\\s\n\t\x01\x1f/\x7f\xC3\xA9"))),
            "\"q\\\"b\\\\s\\n\\t\\u0001\\u001f/\x7f\xC3\xA9\"");
  auto back = parse(R"("\u00e9\ud83d\ude00\/")");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_string(), "\xC3\xA9\xF0\x9F\x98\x80/");
}

TEST(JsonDump, KeepsInsertionOrderOrSortsKeys) {
  Value v = Value::object();
  v.set("zeta", 1);
  v.set("alpha", Value::object()).set("y", true);
  v.find("alpha")->set("b", nullptr);
  v.set("mid", Value::array()).push_back("x");
  v.set("zeta", 2);  // replaces in place
  EXPECT_EQ(dump(v), R"({"zeta":2,"alpha":{"y":true,"b":null},"mid":["x"]})");
  EXPECT_EQ(dump(v, {.sort_keys = true}), R"({"alpha":{"b":null,"y":true},"mid":["x"],"zeta":2})");

  const std::string text = R"({"z":1,"a":[true,null,"x",-2.5],"m":{"k":-1,"b":{}}})";
  auto parsed = parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(dump(*parsed), text);
}

TEST(JsonDump, DoubleWriterIsReplaceable) {
  const DumpOptions fixed{.write_double = [](std::string& out, double d) {
    out += std::to_string(static_cast<long long>(std::llround(d * 100))) + "c";
  }};
  EXPECT_EQ(dump(Value(Value::Array{1.25, 3, -0.5}), fixed), "[125c,3,-50c]");
}

}  // namespace
}  // namespace tobrink::json
