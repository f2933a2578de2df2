#include "core/json/read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/write.hpp"
#include "services/money/money.hpp"

namespace tobrink::json {
namespace {

using services::money::Money;

template <typename T>
std::string error_of(std::string_view text) {
  auto r = from_text<T>(text);
  return r ? std::string() : r.error().message;
}

using ErrorOf = std::string (*)(std::string_view);

struct ScalarCase {
  const char* text;
  ErrorOf read;
  const char* message;  // "" when it reads
};

TEST(JsonRead, ScalarsAreStrict) {
  const ScalarCase cases[] = {
      {"10.0", error_of<std::int64_t>, "invalid type: floating point `10.0`, expected i64"},
      {"1e3", error_of<std::int64_t>, "invalid type: floating point `1000.0`, expected i64"},
      {"-2.5e-7", error_of<std::int32_t>, "invalid type: floating point `-2.5e-7`, expected i32"},
      {"300", error_of<std::uint8_t>, "invalid value: integer `300`, expected u8"},
      {"255", error_of<std::uint8_t>, ""},
      {"-1", error_of<std::uint32_t>, "invalid value: integer `-1`, expected u32"},
      {"4294967295", error_of<std::uint32_t>, ""},
      {"-129", error_of<std::int8_t>, "invalid value: integer `-129`, expected i8"},
      {"-128", error_of<std::int8_t>, ""},
      {"9223372036854775808", error_of<std::int64_t>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551616", error_of<std::uint64_t>,
       "invalid value: integer `18446744073709551616`, expected u64"},
      {"170141183460469231731687303715884105728", error_of<Money>,
       "invalid type: floating point `1.7014118346046923e38`, expected i128"},
      {R"("abc")", error_of<std::int64_t>, R"(invalid type: string "abc", expected i64)"},
      {R"("a\"b\\\n")", error_of<std::int64_t>, R"(invalid type: string "a\"b\\\n", expected i64)"},
      {"null", error_of<std::int32_t>, "invalid type: null, expected i32"},
      {"10", error_of<double>, ""},
      {"-7", error_of<float>, ""},
      {"false", error_of<double>, "invalid type: boolean `false`, expected f64"},
      {"true", error_of<std::string>, "invalid type: boolean `true`, expected a string"},
      {"[1]", error_of<bool>, "invalid type: sequence, expected a boolean"},
      {"{}", error_of<std::vector<std::int64_t>>, "invalid type: map, expected a sequence"},
      {"[1,2.5]", error_of<std::vector<std::int64_t>>, "invalid type: floating point `2.5`, expected i64"},
      {"null", error_of<std::optional<std::int64_t>>, ""},
      {"1.5", error_of<std::optional<std::int64_t>>, "invalid type: floating point `1.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(JsonRead, ScalarValues) {
  EXPECT_EQ(from_text<double>("10").value(), 10.0);
  EXPECT_EQ(from_text<std::int8_t>("-128").value(), -128);
  EXPECT_EQ(from_text<std::vector<std::string>>(R"(["a","b"])").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(from_text<std::optional<std::string>>("null").value(), std::nullopt);
  EXPECT_EQ(from_text<Value>(R"({"a":[1]})").value().find("a")->size(), 1u);
}

enum class Frequency { one_time, monthly_fee, annual };
inline constexpr EnumText<Frequency> kFrequencyTexts[] = {
    {Frequency::one_time, "one_time"}, {Frequency::monthly_fee, "monthly_fee"}, {Frequency::annual, "annual"}};
constexpr std::span<const EnumText<Frequency>> json_enum_texts(Frequency) { return kFrequencyTexts; }

enum class Side { debit, credit };
inline constexpr EnumText<Side> kSideTexts[] = {{Side::debit, "debit"}, {Side::credit, "credit"}};
constexpr std::span<const EnumText<Side>> json_enum_texts(Side) { return kSideTexts; }

// Readable as an object or as an array of its fields in this order.
struct Payment {
  std::string id;
  std::int64_t amount_cents = 0;
  double rate = 0;
  std::optional<std::string> note;
  Frequency frequency = Frequency::one_time;
  std::vector<std::string> tags{"default"};
};

Status from_json(Input in, Payment& out) {
  ObjectReader r(in, "Payment", ObjectReader::Form::object_or_array);
  r.required("id", out.id);
  r.required("amountCents", out.amount_cents);
  r.required("rate", out.rate);
  r.optional("note", out.note);
  r.required("frequency", out.frequency);
  r.defaulted("tags", out.tags);
  return r.finish();
}

struct RecordCase {
  const char* text;
  const char* message;
};

TEST(JsonRead, RecordRefusalsAndAcceptance) {
  const RecordCase cases[] = {
      {R"({"id":"p","amountCents":5,"rate":1.5,"note":"n","frequency":"annual","tags":[]})", ""},
      {R"({"frequency":"annual","rate":2,"amountCents":5,"id":"p"})", ""},
      {R"({"id":"p","amountCents":5,"rate":1,"note":null,"frequency":"annual"})", ""},
      {R"({"zzz":{"deep":[1,{"x":null}]},"id":"p","amountCents":5,"rate":1,"frequency":"one_time","Id":1})", ""},
      {R"({"amountCents":5,"rate":1,"frequency":"annual"})", "missing field `id`"},
      {R"({"rate":1})", "missing field `id`"},
      {R"({"id":"p","amountCents":5,"rate":1})", "missing field `frequency`"},
      {R"({"id":"p","id":"q","amountCents":5,"rate":1,"frequency":"annual"})", "duplicate field `id`"},
      {R"({"id":"p","amountCents":10.0,"rate":1,"frequency":"annual"})",
       "invalid type: floating point `10.0`, expected i64"},
      {R"({"id":"p","amountCents":1e3,"rate":1,"frequency":"annual"})",
       "invalid type: floating point `1000.0`, expected i64"},
      // A wrong member is met before the closing brace, so before any missing field.
      {R"({"amountCents":"x"})", R"(invalid type: string "x", expected i64)"},
      // Of two wrong members, the one written first.
      {R"({"frequency":"weekly","rate":"x","id":"p","amountCents":1})",
       "unknown variant `weekly`, expected one of `one_time`, `monthly_fee`, `annual`"},
      {R"({"rate":"x","frequency":"weekly","id":"p","amountCents":1})", R"(invalid type: string "x", expected f64)"},
      {R"({"id":"p","amountCents":5,"rate":1,"note":7,"frequency":"annual"})",
       "invalid type: integer `7`, expected a string"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":"Annual"})",
       "unknown variant `Annual`, expected one of `one_time`, `monthly_fee`, `annual`"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":{"annual":null}})", ""},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":{"annual":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":{"yearly":null}})",
       "unknown variant `yearly`, expected one of `one_time`, `monthly_fee`, `annual`"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":{}})", "invalid value: map, expected map with a single key"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":{"annual":null,"one_time":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"id":"p","amountCents":5,"rate":1,"frequency":"annual","tags":null})",
       "invalid type: null, expected a sequence"},
      {R"(["p",5,1.5,null,"annual"])", ""},
      {R"(["p",5,1.5,"n","annual",["t"]])", ""},
      {R"(["p",5])", "invalid length 2, expected struct Payment with 6 elements"},
      {R"([])", "invalid length 0, expected struct Payment with 6 elements"},
      {R"(["p",5,1.5,"annual"])", "invalid length 4, expected struct Payment with 6 elements"},
      {R"(["p",5,1.5,null,7])", "invalid type: integer `7`, expected string or map"},
      {R"(["p",5.5])", "invalid type: floating point `5.5`, expected i64"},
      {R"(["p",5,1.5,null,"annual",[],0])", "trailing characters"},
      {R"("p")", R"(invalid type: string "p", expected struct Payment)"},
      {"null", "invalid type: null, expected struct Payment"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Payment>(c.text), c.message) << c.text;
}

TEST(JsonRead, RecordFieldValues) {
  auto full = from_text<Payment>(R"({"note":"n","id":"p","amountCents":-5,"rate":2,"frequency":"monthly_fee","tags":["a"]})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->id, "p");
  EXPECT_EQ(full->amount_cents, -5);
  EXPECT_EQ(full->rate, 2.0);
  EXPECT_EQ(full->note, "n");
  EXPECT_EQ(full->frequency, Frequency::monthly_fee);
  EXPECT_EQ(full->tags, std::vector<std::string>{"a"});

  auto sparse = from_text<Payment>(R"({"id":"p","amountCents":5,"rate":1,"frequency":"annual","note":null})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->note, std::nullopt);
  EXPECT_EQ(sparse->tags, std::vector<std::string>{"default"});

  auto positional = from_text<Payment>(R"(["p",5,1.5,"n",{"one_time":null}])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->note, "n");
  EXPECT_EQ(positional->frequency, Frequency::one_time);
  EXPECT_EQ(positional->tags, std::vector<std::string>{"default"});
}

TEST(JsonRead, LongArrayFormDependsOnOrigin) {
  const char* text = R"(["p",5,1.5,null,"annual",[],0])";
  EXPECT_EQ(error_of<Payment>(text), "trailing characters");
  auto value = parse(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(from_value<Payment>(*value).error().message, "invalid length 7, expected fewer elements in array");
}

TEST(JsonRead, NestedRecordErrorsPassThrough) {
  EXPECT_EQ(error_of<std::vector<Payment>>(R"([["p",1,1,null,"annual"],{"id":"q"}])"), "missing field `amountCents`");
  EXPECT_EQ(error_of<std::vector<Payment>>(R"([{"id":"q","x":{"a":1,"a":2}}])"), "duplicate field `a`");
}

struct Ask {
  std::optional<std::string> context;
  std::string question;
  Side side = Side::debit;
  std::int64_t limit = 20;
};

// Object form only; `context` may also arrive under its older name.
Status from_json(Input in, Ask& out) {
  ObjectReader r(in, "Ask");
  r.optional({"extendedContextText", "system"}, out.context);
  out.question = r.required<std::string>("userQuestion");
  r.required("side", out.side, [](Input i, Side& s) { return read_enum(i, kSideTexts, s); });
  r.defaulted("limit", out.limit);
  return r.finish();
}

TEST(JsonRead, ObjectOnlyRecordWithAliasAndOwnReader) {
  const RecordCase cases[] = {
      {R"({"system":"c","userQuestion":"q","side":"credit"})", ""},
      {R"({"extendedContextText":"c","userQuestion":"q","side":"debit","limit":3})", ""},
      {R"({"system":"c","extendedContextText":"d","userQuestion":"q","side":"debit"})",
       "duplicate field `extendedContextText`"},
      {R"({"userQuestion":"q","side":"both"})", "unknown variant `both`, expected `debit` or `credit`"},
      {R"({"userQuestion":"q","side":"debit","limit":null})", "invalid type: null, expected i64"},
      {R"(["c","q","debit"])", "invalid type: sequence, expected struct Ask"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Ask>(c.text), c.message) << c.text;

  auto ask = from_text<Ask>(R"({"system":"c","userQuestion":"q","side":"credit"})");
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->context, "c");
  EXPECT_EQ(ask->question, "q");
  EXPECT_EQ(ask->side, Side::credit);
  EXPECT_EQ(ask->limit, 20);
}

TEST(JsonRead, EnumFromPlainText) {
  EXPECT_EQ(enum_from_text(kFrequencyTexts, "annual").value(), Frequency::annual);
  EXPECT_EQ(enum_from_text(kSideTexts, "Debit").error().message,
            "unknown variant `Debit`, expected `debit` or `credit`");
}

TEST(JsonRead, UnknownVariantListsNames) {
  const std::string_view one[] = {"a"};
  const std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", {}).message, "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant("x", one).message, "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", three).message, "unknown variant `x`, expected one of `a`, `b`, `c`");
}

TEST(JsonRead, LastWinsParseForMaps) {
  auto r = from_text<Value>(R"({"pension":1,"tsp":2,"pension":3})", {.duplicates = Duplicates::last_wins});
  ASSERT_TRUE(r);
  EXPECT_EQ(dump(*r), R"({"pension":3,"tsp":2})");
}

}  // namespace
}  // namespace tobrink::json
