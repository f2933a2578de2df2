/*
 * Turns the pay table embedded as JSON into monthly basic pay and into the two High-36 averages,
 * one from pay records and one estimated from the table. A lookup goes from years of service to a
 * band label, then to the grade's cell, then through the cap to Money in cents. The parsed table
 * is the only shared state and is not changed after its first use. Bad input and gaps in the table
 * come back as errors, while broken embedded data or a broken precondition throws
 * ProgrammingError.
 */
#include "services/calculations/military/pay_tables.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/programming_error.hpp"

namespace tobrink::services::calculations::military {

extern const unsigned char kMilitaryPayTablesJson[];
extern const std::size_t kMilitaryPayTablesJsonSize;

namespace {

constexpr const char* kFewerThan36 = "high_36_from_records needs at least 36 records";
constexpr std::size_t kHigh36Months = 36;
constexpr const char* kSumOverflow = "Money + Money overflow";

constexpr auto pay_tables_citation_fields = [](auto& x, auto& f) {
  f.optional("effectiveYear", x.effective_year);
  f.optional("pendingPrimarySourceVerification", x.pending_primary_source_verification);
};

json::Status read_citation(json::Input in, PayTablesCitationJson& out) {
  return json::read_fields(in, out, "PayTablesCitationJson", pay_tables_citation_fields);
}

// An empty cell keeps its band as a key, which lets monthly_basic_pay tell a figure still pending
// from a band the table lacks. On failure the bands read so far remain in the output.
json::Status read_cells(json::Input in, std::map<std::string, std::optional<double>>& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  for (const auto& [band, cell] : in->as_object()) {
    std::optional<double> v;
    if (auto s = json::read(in.at(cell), v); !s) return s;
    out[band] = v;
  }
  return {};
}

json::Status read_table(json::Input in, std::map<std::string, std::map<std::string, std::optional<double>>>& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  for (const auto& [grade, cells] : in->as_object()) {
    std::map<std::string, std::optional<double>> row;
    if (auto s = read_cells(in.at(cells), row); !s) return s;
    out[grade] = std::move(row);
  }
  return {};
}

// The whole text must be a number: "18" gives 18, while "18x" or " 18" gives nothing.
std::optional<double> read_bound(std::string_view text) {
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Rounds to the nearest cent, so 4000.10 becomes 400010. The input must not be NaN, which would
// pass both limit checks and reach the cast; monthly_basic_pay checks for that first.
Money dollars_to_money(double dollars) {
  const double cents = std::round(dollars * 100.0);
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  const Money max = static_cast<Money>(~static_cast<unsigned __int128>(0) >> 1);
  // A cast beyond the range of Money is undefined, so such values are clamped. The test includes
  // equality because 2^127 is itself one more than the largest Money.
  if (cents >= kLimit) return max;
  if (cents <= -kLimit) return -max - 1;
  return static_cast<Money>(cents);
}

}  // namespace

constexpr auto pay_tables_json_fields = [](auto& x, auto& f) {
  f.required("citation", x.citation, read_citation);
  f.required("yearOfServiceBands", x.year_of_service_bands);
  f.optional("executiveScheduleLevelIICapMonthly2026", x.executive_schedule_level_ii_cap_monthly_2026);
  f.required("table", x.table, read_table);
};

json::Status from_json(json::Input in, PayTablesJson& out) {
  return json::read_fields(in, out, "PayTablesJson", pay_tables_json_fields);
}

const PayTablesJson& pay_tables() {
  // The first call parses the table and later calls share it; the language makes this
  // initialisation safe across threads. If parsing throws, the next call tries again.
  static const PayTablesJson tables = [] {
    const std::string_view text(reinterpret_cast<const char*>(kMilitaryPayTablesJson), kMilitaryPayTablesJsonSize);
    auto parsed = json::from_text<PayTablesJson>(text);
    if (!parsed) throw ProgrammingError(std::string(kPayTablesInvalid) + ": " + parsed.error().message);
    return std::move(*parsed);
  }();
  return tables;
}

core::Status invalid_yos(double years) {
  return refuse_input("yos", "YOS must be a non-negative finite number; got " + shortest(years));
}

MilitaryOutcome<std::string> band_for_years(const PayTablesJson& tables, double years) {
  // Negative years would also land here, so the caller must refuse them beforehand, as
  // monthly_basic_pay does.
  if (years < 2) return "<2";
  if (years >= 40) return "40+";
  for (const std::string& label : tables.year_of_service_bands) {
    if (label == "<2" || label == "40+") continue;
    const auto dash = label.find('-');
    if (dash == std::string::npos) continue;
    const auto lower = read_bound(std::string_view(label).substr(0, dash));
    const auto upper = read_bound(std::string_view(label).substr(dash + 1));
    if (!lower || !upper) continue;
    // The lower bound belongs to the band and the upper does not: with "4-6", 4 and 5.9 match but
    // 6 goes on to the next band.
    if (*lower <= years && years < *upper) return label;
  }
  return std::unexpected(missing_rule("pay-table band for YOS " + shortest(years)));
}

MilitaryOutcome<Money> monthly_basic_pay(const PayTablesJson& tables, MilitaryGrade grade, double years) {
  const std::string g(grade_text(grade));
  const auto row = tables.table.find(g);
  if (row == tables.table.end()) return std::unexpected(missing_rule("pay-table grade " + g));
  // Written as what is accepted, so that NaN, which fails both comparisons, is refused along with
  // negative and infinite years.
  if (!(years == 0 || (years > 0 && std::isfinite(years)))) return std::unexpected(invalid_yos(years));
  auto band = band_for_years(tables, years);
  if (!band) return std::unexpected(std::move(band.error()));
  const auto cell = row->second.find(*band);
  if (cell == row->second.end()) return std::unexpected(missing_rule("pay-table " + g + " × " + *band));
  if (!cell->second) return std::unexpected(pending_dod_data(g, *band));
  double v = *cell->second;
  const auto& cap = tables.executive_schedule_level_ii_cap_monthly_2026;
  // A missing, zero or negative cap means no cap. With a cap of 15000, a cell of 16000 gives 15000
  // and one of 14000 stays.
  if (cap && *cap > 0 && *cap < v) v = *cap;
  if (!std::isfinite(v))
    return std::unexpected(
        refuse_input(std::nullopt, "pay-table cell " + g + " × " + *band + " is non-finite: " + shortest(v)));
  return dollars_to_money(v);
}

MilitaryOutcome<Money> monthly_basic_pay(MilitaryGrade grade, double years) {
  return monthly_basic_pay(pay_tables(), grade, years);
}

Money high_36_from_records(std::span<const BasicPayMonth> records) {
  if (records.size() < kHigh36Months) throw ProgrammingError(kFewerThan36);
  // Sorting pointers leaves the caller's records in their order and avoids copying them.
  std::vector<const BasicPayMonth*> order;
  order.reserve(records.size());
  for (const auto& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [](const BasicPayMonth* a, const BasicPayMonth* b) { return a->monthly_basic_pay > b->monthly_basic_pay; });
  Money sum = 0;
  for (std::size_t i = 0; i < kHigh36Months; ++i)
    if (__builtin_add_overflow(sum, order[i]->monthly_basic_pay, &sum)) throw ProgrammingError(kSumOverflow);
  return money::bankers_divide(sum, static_cast<Money>(kHigh36Months));
}

MilitaryOutcome<ApproximateHigh36> approximate_high_36(MilitaryGrade grade, double years) {
  auto p1 = monthly_basic_pay(grade, years);
  if (!p1) return std::unexpected(std::move(p1.error()));
  // Stepping back a year at a time stands in for the last 36 months: 20.5 years looks up 20.5,
  // 19.5 and 18.5. The floor at zero keeps short service from being refused, so 1 year looks up 1,
  // 0 and 0. Negative years never get this far, because the first lookup refuses them.
  auto p2 = monthly_basic_pay(grade, std::max(years - 1, 0.0));
  if (!p2) return std::unexpected(std::move(p2.error()));
  auto p3 = monthly_basic_pay(grade, std::max(years - 2, 0.0));
  if (!p3) return std::unexpected(std::move(p3.error()));
  ApproximateHigh36 out{0, *p1, *p2, *p3};
  // The three years weigh the same: 500000, 500000 and 470000 cents average 490000. The yearly
  // figures are returned alongside the average.
  out.average = money::bankers_divide(*p1 + *p2 + *p3, 3);
  return out;
}

}  // namespace tobrink::services::calculations::military
