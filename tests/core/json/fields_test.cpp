/*
 * Checks records whose JSON form is described once, by a generic lambda that lists their fields.
 * read_fields runs that list to fill a record and write_fields runs it to build the JSON, with
 * from_json and to_json tying each record to from_text and to_text. The kind of each field decides
 * what absent and null mean and whether an empty value is written. Error messages and output are
 * compared as exact text, so wording and field order are part of the contract.
 */
#include "core/json/fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/text.hpp"

namespace tobrink::json {
namespace {

// The one-byte weight brings a range check with it: 255 reads, 256 is refused as not a u8.
struct Leg {
  std::string name;
  std::uint8_t weight = 0;
};

// Both parameters are generic so that one list serves a record being filled and a const record
// being written. The order of the calls is the order of the output.
constexpr auto leg_fields = [](auto& l, auto& f) {
  f.required("name", l.name);
  f.required("weight", l.weight);
};

// No form is passed, so only an object is accepted, and the name given here appears in the refusal
// "expected struct Leg".
Status from_json(Input in, Leg& out) { return read_fields(in, out, "Leg", leg_fields); }
Value to_json(const Leg& l) { return write_fields(l, leg_fields); }

// Readable as an object or as an array of its fields in the listed order.
struct Trip {
  std::string id;
  std::int64_t cents = 0;
  std::optional<std::string> note;
  Leg leg;
  // Starts non-empty so that a missing field, which keeps "default", can be told from a given [],
  // which empties it.
  std::vector<std::string> tags{"default"};
};

// An optional field takes absent or null as none and is written as null. A defaulted field may be
// absent, but a null is refused. Reordering these lines also changes which array position fills
// which field.
constexpr auto trip_fields = [](auto& t, auto& f) {
  f.required("id", t.id);
  f.required("cents", t.cents);
  f.optional("note", t.note);
  f.required("leg", t.leg);
  f.defaulted("tags", t.tags);
};

Status from_json(Input in, Trip& out) {
  return read_fields(in, out, "Trip", trip_fields, ObjectReader::Form::object_or_array);
}
Value to_json(const Trip& t) { return write_fields(t, trip_fields); }

// A hint that is left out of the object when it has none.
struct Stop {
  std::string name;
  std::optional<std::int64_t> minutes;
};

// Sparse reads like optional, but none is written by leaving the key out.
constexpr auto stop_fields = [](auto& s, auto& f) {
  f.required("name", s.name);
  f.sparse("minutes", s.minutes);
};

Status from_json(Input in, Stop& out) { return read_fields(in, out, "Stop", stop_fields); }
Value to_json(const Stop& s) { return write_fields(s, stop_fields); }

// Success is an empty string, so a case table can hold "" for text that should read.
std::string error_of(std::string_view text) {
  auto r = from_text<Trip>(text);
  return r ? std::string() : r.error().message;
}

TEST(JsonFields, ReadRefusalsAndAcceptance) {
  struct Case {
    const char* text;
    const char* message;  // "" when it reads
  };
  // Keys may come in any order and unknown ones are skipped, but a repeated key is refused. A
  // cents value of 5.0 fails although it is whole, and 9223372036854775808 is one more than an i64
  // can hold. The array form may omit the trailing tags, yet its length error still counts all
  // five fields.
  const Case cases[] = {
      {R"({"id":"t","cents":5,"note":"n","leg":{"name":"a","weight":1},"tags":[]})", ""},
      {R"({"leg":{"weight":1,"name":"a"},"cents":5,"id":"t","zzz":[{"x":null}]})", ""},
      {R"({"id":"t","cents":5,"note":null,"leg":{"name":"a","weight":1}})", ""},
      {R"({"cents":5,"leg":{"name":"a","weight":1}})", "missing field `id`"},
      {R"({"id":"t","cents":5})", "missing field `leg`"},
      {R"({"id":"t","cents":"5","leg":{"name":"a","weight":1}})", R"(invalid type: string "5", expected i64)"},
      {R"({"id":"t","cents":5.0,"leg":{"name":"a","weight":1}})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"id":"t","cents":9223372036854775808,"leg":{"name":"a","weight":1}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"t","cents":5,"note":3,"leg":{"name":"a","weight":1}})",
       "invalid type: integer `3`, expected a string"},
      {R"({"id":"t","cents":5,"leg":{"name":"a","weight":1},"tags":null})", "invalid type: null, expected a sequence"},
      // The nested record's own errors pass through.
      {R"({"id":"t","cents":5,"leg":{"name":"a"}})", "missing field `weight`"},
      {R"({"id":"t","cents":5,"leg":{"name":"a","weight":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"id":"t","cents":5,"leg":["a",1]})", "invalid type: sequence, expected struct Leg"},
      {R"({"id":"t","id":"u","cents":5,"leg":{"name":"a","weight":1}})", "duplicate field `id`"},
      {R"(["t",5,null,{"name":"a","weight":1}])", ""},
      {R"(["t",5,"n",{"name":"a","weight":1},["x"]])", ""},
      {R"(["t",5])", "invalid length 2, expected struct Trip with 5 elements"},
      {R"(["t",5,null,{"name":"a","weight":1},[],0])", "trailing characters"},
      {R"("t")", R"(invalid type: string "t", expected struct Trip)"},
      {"null", "invalid type: null, expected struct Trip"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonFields, ReadValues) {
  auto sparse = from_text<Trip>(R"({"id":"t","cents":-5,"leg":{"name":"a","weight":255}})");
  ASSERT_TRUE(sparse) << sparse.error().message;
  EXPECT_EQ(sparse->id, "t");
  EXPECT_EQ(sparse->cents, -5);
  EXPECT_EQ(sparse->note, std::nullopt);
  EXPECT_EQ(sparse->leg.name, "a");
  EXPECT_EQ(sparse->leg.weight, 255);
  EXPECT_EQ(sparse->tags, std::vector<std::string>{"default"});  // absent keeps its value

  auto positional = from_text<Trip>(R"(["t",5,"n",{"name":"b","weight":2},["x"]])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->note, "n");
  EXPECT_EQ(positional->leg.name, "b");
  EXPECT_EQ(positional->tags, std::vector<std::string>{"x"});

  // Object form only unless the record asks for both.
  EXPECT_EQ(from_text<Leg>(R"(["a",1])").error().message, "invalid type: sequence, expected struct Leg");
}

TEST(JsonFields, WritesListedOrderAndReadsItBack) {
  // The empty braces replace the default tags, so the text below shows [] and not ["default"].
  Trip t{"t", 5, std::nullopt, Leg{"a", 1}, {}};
  EXPECT_EQ(to_text(t), R"({"id":"t","cents":5,"note":null,"leg":{"name":"a","weight":1},"tags":[]})");
  t.note = "n";
  t.tags = {"x", "y"};
  const std::string text = to_text(t);
  EXPECT_EQ(text, R"({"id":"t","cents":5,"note":"n","leg":{"name":"a","weight":1},"tags":["x","y"]})");
  auto back = from_text<Trip>(text);
  ASSERT_TRUE(back) << back.error().message;
  // Trip has no equality operator, so the round trip is compared through its text.
  EXPECT_EQ(to_text(*back), text);
}

TEST(JsonFields, SparseIsLeftOutWhenNone) {
  EXPECT_EQ(to_text(Stop{"a", std::nullopt}), R"({"name":"a"})");
  // Zero is a value, not none, so it is written.
  EXPECT_EQ(to_text(Stop{"a", 0}), R"({"name":"a","minutes":0})");
  for (const char* text : {R"({"name":"a"})", R"({"name":"a","minutes":null})"}) {
    auto none = from_text<Stop>(text);
    ASSERT_TRUE(none) << text;
    EXPECT_EQ(none->minutes, std::nullopt) << text;
  }
  auto some = from_text<Stop>(R"({"minutes":7,"name":"a"})");
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(some->minutes, 7);
  EXPECT_EQ(from_text<Stop>(R"({"name":"a","minutes":"7"})").error().message,
            R"(invalid type: string "7", expected i64)");
}

// Null and absent both keep a default; a sparse field's none is left out; a field with
// its own reader.
struct Window {
  // Each default differs from the values in the cases, so a kept default can be recognised in the
  // output.
  std::int64_t days = 30;
  std::optional<std::string> label;
  std::string code = "keep";
};

// Reads a code, taking null as "cleared".
Status read_code(Input in, std::string& out) {
  // Null is answered here and never reaches the plain read.
  if (in->is_null()) {
    out = "cleared";
    return {};
  }
  return read(in, out);
}

// defaulted_nullable keeps 30 for null as well as for absent. The defaulted code field passes null
// to read_code instead, so {} gives "keep" while "code":null gives "cleared".
constexpr auto window_fields = [](auto& w, auto& f) {
  f.defaulted_nullable("days", w.days);
  f.sparse("label", w.label);
  f.defaulted("code", w.code, read_code);
};

Status from_json(Input in, Window& out) { return read_fields(in, out, "Window", window_fields); }
Value to_json(const Window& w) { return write_fields(w, window_fields); }

TEST(JsonFields, NullableDefaultsSparseFieldsAndOwnReaders) {
  struct Case {
    const char* text;
    const char* read;  // written back, or the refusal
  };
  const Case cases[] = {
      {"{}", R"({"days":30,"code":"keep"})"},
      {R"({"days":null,"label":null,"code":null})", R"({"days":30,"code":"cleared"})"},
      {R"({"days":7,"label":"x","code":"c"})", R"({"days":7,"label":"x","code":"c"})"},
      {R"({"days":7.5})", "invalid type: floating point `7.5`, expected i64"},
      {R"({"label":1})", "invalid type: integer `1`, expected a string"},
      {R"({"code":2})", "invalid type: integer `2`, expected a string"},
      {R"({"days":1,"days":2})", "duplicate field `days`"},
  };
  for (const auto& c : cases) {
    auto w = from_text<Window>(c.text);
    // A record that reads is compared by writing it back, which also shows which keys are left
    // out; one that fails is compared by its message.
    EXPECT_EQ(w ? to_text(*w) : w.error().message, c.read) << c.text;
  }
}

// Required and optional fields with their own reader: the reader decides the value, the
// field kind still decides what absent means.
struct Span {
  std::int64_t start = 0;
  std::optional<std::int64_t> end;
};

// A day count: whole days only, negative refused.
Status read_days(Input in, std::int64_t& out) {
  // The type is checked before the sign, so "4" is reported as a string and -4 as a bad day count.
  // The refused negative has already been stored in out, so a caller must not use out after an
  // error. Zero passes.
  if (auto s = read(in, out); !s) return s;
  if (out < 0) return std::unexpected(invalid_value(in.value(), "a day count"));
  return {};
}

// read_days works on a plain integer even for the optional end: it runs on a value that is
// present, and null becomes none without it.
constexpr auto span_fields = [](auto& s, auto& f) {
  f.required("start", s.start, read_days);
  f.optional("end", s.end, read_days);
};

Status from_json(Input in, Span& out) {
  return read_fields(in, out, "Span", span_fields, ObjectReader::Form::object_or_array);
}
Value to_json(const Span& s) { return write_fields(s, span_fields); }

TEST(JsonFields, RequiredAndOptionalWithOwnReaders) {
  struct Case {
    const char* text;
    const char* read;  // written back, or the refusal
  };
  // [2] is refused although {"start":2} would read: in the array form an optional field must still
  // have its place, filled with null if need be.
  const Case cases[] = {
      {R"({"start":1})", R"({"start":1,"end":null})"},
      {R"({"start":1,"end":null})", R"({"start":1,"end":null})"},
      {R"({"start":1,"end":4})", R"({"start":1,"end":4})"},
      {R"([2,3])", R"({"start":2,"end":3})"},
      {R"({"end":4})", "missing field `start`"},
      {R"([2])", "invalid length 1, expected struct Span with 2 elements"},
      {R"({"start":-1})", "invalid value: integer `-1`, expected a day count"},
      {R"({"start":1,"end":-4})", "invalid value: integer `-4`, expected a day count"},
      {R"({"start":1,"end":"4"})", R"(invalid type: string "4", expected i64)"},
  };
  for (const auto& c : cases) {
    auto s = from_text<Span>(c.text);
    EXPECT_EQ(s ? to_text(*s) : s.error().message, c.read) << c.text;
  }
}

// Own readers and writers on required, optional and sparse fields, and trailing fields
// that the array form may leave off.
enum class Shade { light, dark };

// Does the same as the plain read; it exists to send the trim and depth fields down the path for
// own readers.
Status read_depth(Input in, std::int64_t& out) { return read(in, out); }

// Reads "L"/"D"; written back by shade_text.
Status read_shade(Input in, Shade& out) {
  // Only the exact letters pass, and out is set after the check, so a refused text leaves the old
  // shade in place.
  std::string text;
  if (auto s = read(in, text); !s) return s;
  if (text != "L" && text != "D") return std::unexpected(Error{"bad shade `" + text + "`"});
  out = text == "L" ? Shade::light : Shade::dark;
  return {};
}
// The view points at a string literal, so it stays valid after the call.
std::string_view shade_text(Shade s) { return s == Shade::light ? "L" : "D"; }

struct Swatch {
  Shade main = Shade::light;
  std::optional<Shade> edge;
  std::optional<std::int64_t> trim;
  std::int64_t depth = 3;
  std::optional<std::string> tag;
};

// The Shade fields pass a writer next to the reader, since their JSON form is a letter; the
// integer fields name a reader alone. tag comes last because an array can drop fields only from
// its end.
constexpr auto swatch_fields = [](auto& w, auto& f) {
  f.required("main", w.main, read_shade, shade_text);
  f.sparse("edge", w.edge, read_shade, shade_text);
  f.optional("trim", w.trim, read_depth);
  f.defaulted_nullable("depth", w.depth, read_depth);
  f.defaulted_sparse("tag", w.tag);
};

Status from_json(Input in, Swatch& out) {
  return read_fields(in, out, "Swatch", swatch_fields, ObjectReader::Form::object_or_array);
}
Value to_json(const Swatch& w) { return write_fields(w, swatch_fields); }

TEST(JsonFields, OwnReadersWritersAndTrailingSparseFields) {
  struct Case {
    const char* text;
    const char* read;  // written back, or the refusal
  };
  // Four elements are enough since only tag is missing, but three are refused because depth has no
  // place. A null in the array holds a position: in ["D",null,5,4,"t"] the edge is none and
  // vanishes from the output, while trim still gets 5. Whichever form was read, the record is
  // written as an object.
  const Case cases[] = {
      {R"({"main":"D","trim":null})", R"({"main":"D","trim":null,"depth":3})"},
      {R"({"main":"L","edge":"D","trim":2,"depth":null,"tag":"t"})",
       R"({"main":"L","edge":"D","trim":2,"depth":3,"tag":"t"})"},
      {R"({"main":"L","edge":null,"depth":-1,"tag":null})", R"({"main":"L","trim":null,"depth":-1})"},
      {R"({"trim":2})", "missing field `main`"},
      {R"({"main":"x"})", "bad shade `x`"},
      {R"({"main":"L","edge":"x"})", "bad shade `x`"},
      {R"({"main":"L","trim":"x"})", R"(invalid type: string "x", expected i64)"},
      {R"({"main":"L","depth":"1"})", R"(invalid type: string "1", expected i64)"},
      {R"({"main":"L","tag":1})", "invalid type: integer `1`, expected a string"},
      // The array form may stop before a defaulted sparse field, not before an optional one.
      {R"(["D","L",null,null])", R"({"main":"D","edge":"L","trim":null,"depth":3})"},
      {R"(["D",null,5,4,"t"])", R"({"main":"D","trim":5,"depth":4,"tag":"t"})"},
      {R"(["D",null,null])", "invalid length 3, expected struct Swatch with 5 elements"},
  };
  for (const auto& c : cases) {
    auto w = from_text<Swatch>(c.text);
    EXPECT_EQ(w ? to_text(*w) : w.error().message, c.read) << c.text;
  }
}

}  // namespace
}  // namespace tobrink::json
