#include "services/forecast/variable_spending.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr int32_t kDefaultTrailingMonths = 6;
constexpr int32_t kDefaultMinMonths = 3;
constexpr int32_t kDefaultMinHighConfidenceMonths = 6;
constexpr double kWideSpread = 0.5;

std::string month_key(int64_t index) {
  int64_t year = index / 12, month0 = index % 12;
  if (month0 < 0) {
    month0 += 12;
    --year;
  }
  return fmt::format("{:04}-{:02}", year, month0 + 1);
}

namespace dates = core::dates;

// `months` months before `day`: the same day of the month, or the month's last day when
// that month is shorter or `day` is itself the last of its month.
dates::Day months_before(dates::Day day, int32_t months) {
  using namespace std::chrono;
  const year_month_day ymd{day};
  const year_month ym = year_month{ymd.year(), ymd.month()} - std::chrono::months{months};
  const year_month_day_last target{ym.year(), month_day_last{ym.month()}};
  const bool month_end = ymd.day() == year_month_day_last{ymd.year(), month_day_last{ymd.month()}}.day();
  if (month_end || ymd.day() > target.day()) return sys_days{target};
  return sys_days{ym / ymd.day()};
}

// Month-long periods counted back from the ledger's last day, the most recent first.
struct LedgerPeriods {
  dates::Day last;
  std::vector<dates::Day> starts;

  std::optional<std::size_t> slot_of(std::string_view date) const {
    const auto d = dates::parse_ymd_prefix_1_9999(date);
    if (!d || *d > last) return std::nullopt;
    for (std::size_t k = 0; k < starts.size(); ++k)
      if (*d >= starts[k]) return k;
    return std::nullopt;
  }
};

// A ledger that does not reach over the whole window (a usual export of about 90 days)
// is measured over its own span: calendar months would take its partial first month for
// a whole one and leave out what it holds of the as-of month, so three months of data
// would count as two and a half. A period counts when the data cover at least half of
// it: the span to the nearest month. None when the ledger covers the window.
std::optional<LedgerPeriods> ledger_periods(std::span<const VariableTxnLike> transactions,
                                            const std::vector<std::string>& window, int64_t as_of) {
  if (window.empty()) return std::nullopt;
  const std::string as_of_key = month_key(as_of);
  std::optional<dates::Day> first, last;
  for (const auto& t : transactions) {
    if (t.date.size() >= 7 && t.date.compare(0, 7, as_of_key) > 0) continue;  // after the as-of month
    const auto d = dates::parse_ymd_prefix_1_9999(t.date);
    if (!d) continue;
    if (!first || *d < *first) first = d;
    if (!last || *d > *last) last = d;
  }
  if (!first) return std::nullopt;
  if (dates::format_ymd(*first).substr(0, 7) <= window.back() && dates::format_ymd(*last).substr(0, 7) >= window.front())
    return std::nullopt;
  LedgerPeriods p{*last, {}};
  for (std::size_t k = 0; k < window.size(); ++k) {
    const dates::Day end = months_before(*last, static_cast<int32_t>(k));
    const dates::Day start = months_before(*last, static_cast<int32_t>(k) + 1) + std::chrono::days{1};
    const int64_t covered = (end - std::max(start, *first)).count() + 1;
    if (2 * covered < (end - start).count() + 1) break;
    p.starts.push_back(start);
  }
  return p;
}

}  // namespace

double percentile_linear(std::span<const int64_t> sorted, double q) {
  if (sorted.empty()) return 0;
  if (sorted.size() == 1) return static_cast<double>(sorted[0]);
  const double x = q * static_cast<double>(sorted.size() - 1);
  const double lo = std::floor(x), hi = std::ceil(x);
  const auto vlo = static_cast<double>(sorted[static_cast<std::size_t>(lo)]);
  if (lo == hi) return vlo;
  const auto vhi = static_cast<double>(sorted[static_cast<std::size_t>(hi)]);
  return vlo + (vhi - vlo) * (x - lo);
}

std::vector<VariableSpendingDistribution> variable_spending_distribution(std::span<const VariableTxnLike> transactions,
                                                                         const VariableSpendingOptions& options) {
  const int32_t trailing = std::max(options.trailing_months.value_or(kDefaultTrailingMonths), 0);
  std::vector<std::string> window;
  std::unordered_map<std::string, std::size_t> slot;
  const int64_t as_of = static_cast<int64_t>(options.as_of_year) * 12 + options.as_of_month_zero;
  for (int32_t j = 0; j < trailing; ++j) {
    window.push_back(month_key(as_of - 1 - j));
    slot.emplace(window.back(), window.size() - 1);
  }
  const std::set<std::string> excluded(options.excluded_categories.begin(), options.excluded_categories.end());

  // Months before the ledger's first row are no history: they would count as $0 months.
  std::string first_month;
  for (const auto& t : transactions)
    if (t.date.size() >= 7 && (first_month.empty() || t.date.compare(0, 7, first_month) < 0))
      first_month = t.date.substr(0, 7);
  const std::optional<LedgerPeriods> periods = ledger_periods(transactions, window, as_of);
  const std::size_t slots = periods ? periods->starts.size() : window.size();

  std::map<std::string, std::vector<__int128>> totals;  // category byte order
  for (const auto& t : transactions) {
    if (t.exclude_from_variable || !t.category || excluded.contains(*t.category) || t.amount_cents <= 0 ||
        t.date.size() < 7)
      continue;
    std::optional<std::size_t> at;
    if (periods) {
      at = periods->slot_of(t.date);
    } else if (const auto it = slot.find(t.date.substr(0, 7)); it != slot.end()) {
      at = it->second;
    }
    if (!at) continue;
    auto& months = totals[*t.category];
    if (months.empty()) months.assign(slots, 0);
    months[*at] += t.amount_cents;
  }

  const int32_t min_months = options.min_months.value_or(kDefaultMinMonths);
  const int32_t min_high = options.min_high_confidence_months.value_or(kDefaultMinHighConfidenceMonths);
  std::vector<VariableSpendingDistribution> out;
  for (const auto& [category, months] : totals) {
    std::vector<int64_t> values;
    int64_t history = 0;
    for (std::size_t k = 0; k < months.size(); ++k) {
      if (!periods && window[k] < first_month) continue;
      const __int128 v = months[k];
      if (v > 0) ++history;
      values.push_back(v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v));
    }
    if (history < min_months) continue;
    std::sort(values.begin(), values.end());
    const double p25 = percentile_linear(values, 0.25), p50 = percentile_linear(values, 0.5),
                 p75 = percentile_linear(values, 0.75);
    const bool low = history < min_high || (p50 > 0 && (p75 - p25) / p50 > kWideSpread);
    out.push_back({category, money::round_to_int64_saturating(p25), money::round_to_int64_saturating(p50),
                   money::round_to_int64_saturating(p75), history, low});
  }
  std::stable_sort(out.begin(), out.end(), [](const VariableSpendingDistribution& a, const VariableSpendingDistribution& b) {
    return a.p50_cents > b.p50_cents;
  });
  return out;
}

VariableTxnLike variable_txn_of(const transactions::TransactionDisplay& row) {
  return {row.id, row.date, row.amount_cents, row.effective_category,
          row.excluded || row.recurring_bill_id.has_value() || row.is_transfer};
}

constexpr auto compute_variable_spending_args_fields = [](auto& x, auto& f) {
  f.required("transactions", x.transactions);
  f.required("options", x.options);
};

json::Status from_json(json::Input in, ComputeVariableSpendingArgs& out) {
  return json::read_fields(in, out, "ComputeVariableSpendingArgs", compute_variable_spending_args_fields);
}

constexpr auto variable_spending_for_window_args_fields = [](auto& x, auto& f) {
  f.required("startDate", x.start_date);
  f.required("endDate", x.end_date);
  f.required("options", x.options);
};

json::Status from_json(json::Input in, VariableSpendingForWindowArgs& out) {
  return json::read_fields(in, out, "VariableSpendingForWindowArgs", variable_spending_for_window_args_fields);
}

}  // namespace tobrink::services::forecast
