#include "core/json/write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/programming_error.hpp"
#include "services/money/money.hpp"

namespace tobrink::json {
namespace {

using services::money::Money;

enum class EntryStatus { pending, cleared_manually };
inline constexpr EnumText<EntryStatus> kStatusTexts[] = {{EntryStatus::pending, "pending"},
                                                     {EntryStatus::cleared_manually, "cleared_manually"}};
constexpr std::span<const EnumText<EntryStatus>> json_enum_texts(EntryStatus) { return kStatusTexts; }

struct Entry {
  Money amount = 0;
  std::string name;
  double share = 0;
  std::optional<std::string> memo;
  std::optional<std::string> linked_id;
  EntryStatus status = EntryStatus::pending;
  std::vector<std::int64_t> parts;
};

Value to_json(const Entry& e) {
  return ObjectWriter{}
      .field("amountCents", e.amount)
      .field("name", e.name)
      .field("share", e.share)
      .field("memo", e.memo)
      .field_if_present("linkedId", e.linked_id)
      .field("status", e.status)
      .field("parts", e.parts)
      .done();
}

Status from_json(Input in, Entry& out) {
  ObjectReader r(in, "Entry");
  r.required("amountCents", out.amount);
  r.required("name", out.name);
  r.required("share", out.share);
  r.optional("memo", out.memo);
  r.optional("linkedId", out.linked_id);
  r.required("status", out.status);
  r.required("parts", out.parts);
  return r.finish();
}

TEST(JsonWrite, RecordKeepsItsKeyOrder) {
  Entry e;
  e.amount = -1250;
  e.name = "Rent";
  e.share = 1.0;
  e.status = EntryStatus::cleared_manually;
  e.parts = {1, 2};
  EXPECT_EQ(to_text(e),
            R"({"amountCents":-1250,"name":"Rent","share":1.0,"memo":null,"status":"cleared_manually","parts":[1,2]})");
  Entry linked = e;
  linked.linked_id = "t1";
  linked.memo = "m";
  EXPECT_EQ(to_text(linked),
            R"({"amountCents":-1250,"name":"Rent","share":1.0,"memo":"m","linkedId":"t1","status":"cleared_manually","parts":[1,2]})");
}

TEST(JsonWrite, MoneyRoundTripsBeyond64Bits) {
  const Money max = static_cast<Money>(~static_cast<unsigned __int128>(0) >> 1);
  const Money u64_max = static_cast<Money>(~std::uint64_t{0});
  const Money cases[] = {0,       -1,          9223372036854775807, static_cast<Money>(9223372036854775807) + 1,
                         u64_max, u64_max + 1, -u64_max - 1,        max,
                         -max - 1};
  for (Money m : cases) {
    Entry e;
    e.amount = m;
    e.name = "x";
    const std::string text = to_text(e);
    EXPECT_NE(text.find("\"amountCents\":" + services::money::to_string(m) + ","), std::string::npos) << text;
    auto back = from_text<Entry>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(back->amount == m) << text;
  }
  EXPECT_EQ(to_text(max), "170141183460469231731687303715884105727");
}

TEST(JsonWrite, RoundTripsEveryField) {
  const Entry e{.amount = 7, .name = "a\"b", .share = 0.1, .memo = "m", .linked_id = "l", .parts = {-3}};
  auto back = from_text<Entry>(to_text(e));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(to_text(*back), to_text(e));
}

TEST(JsonWrite, RepeatedKeyIsAProgrammingError) {
  ObjectWriter w;
  w.field("a", 1);
  EXPECT_THROW(w.field("a", 2), ProgrammingError);
}

TEST(JsonWrite, BuiltInValues) {
  EXPECT_EQ(to_text(std::vector<std::optional<double>>{1.0, std::nullopt, 2.5}), "[1.0,null,2.5]");
  EXPECT_EQ(to_text(std::string("x")), R"("x")");
  EXPECT_EQ(to_text(true), "true");
  EXPECT_EQ(to_text(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(to_text(EntryStatus::pending), R"("pending")");
  EXPECT_EQ(to_text(Value()), "null");
  // Text-keyed maps are objects in key byte order.
  EXPECT_EQ(to_text(std::map<std::string, std::string>{{"b", "2"}, {"B", "1"}, {"a", ""}}),
            R"({"B":"1","a":"","b":"2"})");
  EXPECT_EQ(to_text(std::map<std::string, std::vector<int>>{}), "{}");
  EXPECT_EQ(to_text(std::map<std::string, std::optional<EntryStatus>>{{"x", std::nullopt}, {"y", EntryStatus::pending}}),
            R"({"x":null,"y":"pending"})");
}

}  // namespace
}  // namespace tobrink::json
