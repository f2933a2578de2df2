// The strict JSON reader: any text either parses or gives a message, its quick path
// the same as the general reader; what parses writes back to text that parses to the
// same text again; typed reads of any value answer without stopping.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "fuzz_check.hpp"

namespace json = tobrink::json;

namespace {

// A record with every kind of field, read in both forms.
struct Probe {
  std::string id;
  std::int64_t cents = 0;
  std::optional<double> rate;
  std::vector<std::uint8_t> bytes;
  bool flag = false;
};

json::Status from_json(json::Input in, Probe& out) {
  json::ObjectReader r(in, "Probe", json::ObjectReader::Form::object_or_array);
  r.required("id", out.id);
  r.required({"amountCents", "cents"}, out.cents);
  r.optional("rate", out.rate);
  r.defaulted("bytes", out.bytes);
  r.defaulted("flag", out.flag);
  return r.finish();
}

template <typename T>
void read_as(const json::Value& value) {
  auto r = json::from_value<T>(value);
  if (!r) FUZZ_CHECK(!r.error().message.empty());
}

void read_every_way(const json::Value& value) {
  read_as<bool>(value);
  read_as<double>(value);
  read_as<float>(value);
  read_as<std::string>(value);
  read_as<std::int8_t>(value);
  read_as<std::uint16_t>(value);
  read_as<std::int32_t>(value);
  read_as<std::uint64_t>(value);
  read_as<std::int64_t>(value);
  read_as<__int128>(value);
  read_as<std::optional<std::int64_t>>(value);
  read_as<std::vector<std::string>>(value);
  read_as<std::vector<std::optional<double>>>(value);
  read_as<Probe>(value);
  read_as<std::vector<Probe>>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const json::ParseOptions last_wins{json::Duplicates::last_wins};

  auto strict = json::parse(text);
  auto lenient = json::parse(text, last_wins);
  // The quick path reads as the general reader does, value for value and message for message.
  for (const auto& [options, quick] : {std::pair{json::ParseOptions{}, &strict}, std::pair{last_wins, &lenient}}) {
    auto full = json::parse_with_full_reader(text, options);
    FUZZ_CHECK(quick->has_value() == full.has_value());
    if (full) FUZZ_CHECK(**quick == *full);
    else FUZZ_CHECK(quick->error().message == full.error().message);
  }
  if (!strict) FUZZ_CHECK(!strict.error().message.empty());
  if (!lenient) FUZZ_CHECK(!lenient.error().message.empty());
  // Repeated keys are the only difference between the two.
  if (strict) {
    FUZZ_CHECK(lenient);
    FUZZ_CHECK(json::dump(*strict) == json::dump(*lenient));
  }
  if (!lenient) return 0;

  const std::string once = json::dump(*lenient);
  auto again = json::parse(once);
  FUZZ_CHECK(again);
  FUZZ_CHECK(json::dump(*again) == once);
  const std::string sorted = json::dump(*lenient, {.sort_keys = true});
  auto sorted_again = json::parse(sorted);
  FUZZ_CHECK(sorted_again);
  FUZZ_CHECK(json::dump(*sorted_again, {.sort_keys = true}) == sorted);

  read_every_way(*lenient);
  auto typed = json::from_text<Probe>(text);
  if (!typed) FUZZ_CHECK(!typed.error().message.empty());
  return 0;
}
