/*
 * Turns the compiled-in text into pay grids and answers salary and locality lookups from them. The
 * text is first read into loose member lists, then checked and copied into fixed grids, so an
 * unknown grade label or a wrong number of steps throws before any lookup sees the table. The
 * lookups reach it through gs_pay_table(), which builds it on the first call.
 */
#include "services/calculations/federal_pay/pay_table.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "core/programming_error.hpp"

namespace tobrink::services::calculations::federal_pay {

extern const std::string_view kGs2026TableText;  // generated at build time

constexpr auto locality_area_fields = [](auto& x, auto& f) {
  f.required("code", x.code);
  f.required("label", x.label);
};

json::Status from_json(json::Input in, LocalityArea& out) {
  return json::read_fields(in, out, "LocalityArea", locality_area_fields);
}

namespace {

constexpr std::string_view kRestOfUs = "RUS";

// ---- the parsed shape of the text ----

template <typename T>
using Members = std::vector<std::pair<std::string, T>>;

// The table nests schedule code, grade label and steps. The steps stay a vector so that their
// count can be checked before they go into ten fixed columns.
struct RawTable {
  Members<LocalityArea> locality_areas;
  Members<Members<std::vector<uint32_t>>> table;
};

// Step lists and areas are the leaves, read directly; any other item type is a map itself and is
// read by recursion. A new leaf type must be added to the constexpr test. A failure leaves the
// members read so far in the output.
template <typename T>
json::Status read_members(json::Input in, Members<T>& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  out.clear();
  for (const auto& [key, value] : in->as_object()) {
    T item{};
    if constexpr (std::is_same_v<T, std::vector<uint32_t>> || std::is_same_v<T, LocalityArea>) {
      if (auto s = json::read(in.at(value), item); !s) return s;
    } else {
      if (auto s = read_members(in.at(value), item); !s) return s;
    }
    out.emplace_back(key, std::move(item));
  }
  return {};
}

constexpr auto raw_table_fields = [](auto& x, auto& f) {
  f.required("locality_areas", x.locality_areas, read_members<LocalityArea>);
  f.required("table", x.table, read_members<Members<std::vector<uint32_t>>>);
};

json::Status from_json(json::Input in, RawTable& out) { return json::read_fields(in, out, "RawTable", raw_table_fields); }

}  // namespace

std::string_view gs_2026_table_text() { return kGs2026TableText; }

GsPayTable build_gs_pay_table(std::string_view text) {
  auto raw = json::from_text<RawTable>(text);
  if (!raw) throw ProgrammingError(fmt::format("{}: {}", kTableParseFailure, raw.error().message));
  GsPayTable built;
  // Areas are keyed by the member name in the text, not by the code inside the area; a repeated
  // name keeps the last one.
  for (auto& [code, area] : raw->locality_areas) built.locality_areas.insert_or_assign(code, std::move(area));
  for (const auto& [schedule, grades] : raw->table) {
    GsGrid grid{};
    for (const auto& [label, steps] : grades) {
      auto row = parse_gs_grade_label(label);
      if (!row) throw ProgrammingError(fmt::format("unknown grade label in table: {}", label));
      if (steps.size() != 10)
        throw ProgrammingError(
            fmt::format("grade {} in locality {} has {} steps, expected {}", label, schedule, steps.size(), 10));
      for (std::size_t s = 0; s < 10; ++s) grid[*row][s] = steps[s];
    }
    built.table.insert_or_assign(schedule, grid);
  }
  return built;
}

const GsPayTable& gs_pay_table() {
  static const GsPayTable table = build_gs_pay_table(kGs2026TableText);
  return table;
}

std::optional<uint32_t> parse_gs_grade_label(std::string_view label) {
  constexpr std::string_view kPrefix = "GS-";
  if (!label.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = label.substr(kPrefix.size());
  // One plus sign is dropped, so "GS-+7" and "GS-07" both give row 6, while "GS-+" has no digits
  // and is refused.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so a very long number is refused and cannot wrap round into
    // 1..15.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n < 1 || n > 15) return std::nullopt;
  return static_cast<uint32_t>(n - 1);
}

std::string_view canonical_locality_code(std::string_view code) {
  const auto& areas = gs_pay_table().locality_areas;
  // Returns the table's own key, not the argument, so the result outlives the caller's string. The
  // aliases come after, so a real area with such a code would win.
  if (auto it = areas.find(code); it != areas.end()) return it->first;
  if (code == "NYC") return "NY";
  if (code == "DC") return "DCB";
  return kRestOfUs;
}

std::optional<std::string_view> locality_label(std::string_view code) {
  const auto& areas = gs_pay_table().locality_areas;
  auto it = areas.find(canonical_locality_code(code));
  // The aliases are returned without a look at the table, so the area may still be absent here.
  if (it == areas.end()) return std::nullopt;
  return it->second.label;
}

std::optional<uint32_t> gs_annual_salary(std::string_view grade_label, uint32_t step, std::string_view locality_code) {
  // Must come before the subtraction below, where step 0 would wrap to a huge index.
  if (step < 1 || step > 10) return std::nullopt;
  auto row = parse_gs_grade_label(grade_label);
  if (!row) return std::nullopt;
  const auto& schedules = gs_pay_table().table;
  auto it = schedules.find(canonical_locality_code(locality_code));
  if (it == schedules.end()) return std::nullopt;
  // "GS-12" at step 3 reads row 11, column 2.
  return it->second[*row][step - 1];
}

}  // namespace tobrink::services::calculations::federal_pay
