#include "services/calculations/finance_aggregations/trends.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include "core/json/write.hpp"

namespace tobrink::services::calculations::finance_aggregations {

namespace {

double whole_dollars(double x) { return std::round(x); }

// Groups in the order their key first appeared, so that ties sort the same way on
// every run.
template <typename Group>
class FirstSeen {
 public:
  Group& at(const std::string& key) {
    auto [it, fresh] = index_.try_emplace(key, groups_.size());
    if (fresh) groups_.push_back({key, Group{}});
    return groups_[it->second].second;
  }
  const std::vector<std::pair<std::string, Group>>& groups() const { return groups_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, Group>> groups_;
};

struct SumCount {
  double sum = 0;
  uint32_t count = 0;
};

template <typename T>
void sort_and_cut(std::vector<T>& v, std::optional<uint64_t> limit) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.total > b.total; });
  if (limit && v.size() >= *limit) v.resize(static_cast<std::size_t>(*limit));
}

// A decimal number as a whole text: digits after an optional "+" (or "-" when
// signed is allowed).
std::optional<int64_t> read_number(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// 0 is Sunday.
std::optional<int> weekday_of(std::string_view date) {
  if (date.size() < 10) return std::nullopt;
  auto year = read_number(date.substr(0, 4), true);
  auto month = read_number(date.substr(5, 2), false);
  auto day = read_number(date.substr(8, 2), false);
  if (!year || !month || !day) return std::nullopt;
  int64_t y = *year, m = *month;
  if (m == 1 || m == 2) {
    m += 12;
    y -= 1;
  }
  const int64_t k = floor_mod(y, 100);
  const int64_t j = floor_div(y, 100);
  const int64_t h = floor_mod(*day + floor_div(13 * (m + 1), 5) + k + floor_div(k, 4) + floor_div(j, 4) + 5 * j, 7);
  return static_cast<int>((h + 6) % 7);
}

}  // namespace

json::Value to_json(const CategorySpend& s) {
  return json::ObjectWriter{}.field("category", s.category).field("total", s.total).done();
}
json::Value to_json(const MerchantSpend& s) {
  return json::ObjectWriter{}.field("merchant", s.merchant).field("total", s.total).field("count", s.count).done();
}
json::Value to_json(const MonthSpend& s) {
  return json::ObjectWriter{}.field("month", s.month).field("total", s.total).done();
}
json::Value to_json(const DaySpend& s) {
  return json::ObjectWriter{}.field("day", s.day).field("total", s.total).field("count", s.count).done();
}
json::Value to_json(const WeekdaySpend& s) {
  return json::ObjectWriter{}.field("dow", s.dow).field("total", s.total).field("count", s.count).done();
}

double total_spend(const std::vector<TrendTxn>& txns) {
  double sum = 0;
  for (const auto& t : txns)
    if (t.amount > 0) sum += t.amount;
  return std::round(sum * 100.0) / 100.0;
}

std::vector<CategorySpend> spend_by_category(const std::vector<TrendTxn>& txns, std::optional<uint64_t> limit) {
  FirstSeen<double> sums;
  for (const auto& t : txns) {
    if (!(t.amount > 0)) continue;
    const bool named = !t.categories.empty() && !t.categories.front().empty();
    sums.at(named ? t.categories.front() : kOtherCategory) += t.amount;
  }
  std::vector<CategorySpend> out;
  for (const auto& [key, sum] : sums.groups()) out.push_back({key, whole_dollars(sum)});
  sort_and_cut(out, limit);
  return out;
}

std::vector<MerchantSpend> spend_by_merchant(const std::vector<TrendTxn>& txns, std::optional<uint64_t> limit) {
  FirstSeen<SumCount> groups;
  for (const auto& t : txns) {
    if (!(t.amount > 0)) continue;
    std::string key = kUnknownMerchant;
    if (t.merchant_name && !t.merchant_name->empty()) key = *t.merchant_name;
    else if (t.raw_description && !t.raw_description->empty()) key = *t.raw_description;
    auto& g = groups.at(key);
    g.sum += t.amount;
    ++g.count;
  }
  std::vector<MerchantSpend> out;
  for (const auto& [key, g] : groups.groups()) out.push_back({key, whole_dollars(g.sum), g.count});
  sort_and_cut(out, limit);
  return out;
}

std::vector<MonthSpend> spend_by_month(const std::vector<TrendTxn>& txns) {
  std::map<std::string, double> sums;
  for (const auto& t : txns)
    if (t.amount > 0 && t.date.size() >= 7) sums[t.date.substr(0, 7)] += t.amount;
  std::vector<MonthSpend> out;
  for (const auto& [key, sum] : sums) out.push_back({key, whole_dollars(sum)});
  return out;
}

std::vector<DaySpend> spend_by_day(const std::vector<TrendTxn>& txns) {
  std::map<std::string, SumCount> groups;
  for (const auto& t : txns) {
    if (!(t.amount > 0) || t.date.size() < 10) continue;
    auto& g = groups[t.date.substr(0, 10)];
    g.sum += t.amount;
    ++g.count;
  }
  std::vector<DaySpend> out;
  for (const auto& [key, g] : groups) out.push_back({key, whole_dollars(g.sum), g.count});
  return out;
}

std::vector<WeekdaySpend> spend_by_day_of_week(const std::vector<TrendTxn>& txns) {
  SumCount buckets[7];
  for (const auto& t : txns) {
    if (!(t.amount > 0)) continue;
    auto dow = weekday_of(t.date);
    if (!dow) continue;
    buckets[*dow].sum += t.amount;
    ++buckets[*dow].count;
  }
  std::vector<WeekdaySpend> out;
  for (int i = 0; i < 7; ++i) out.push_back({i, whole_dollars(buckets[i].sum), buckets[i].count});
  return out;
}

}  // namespace tobrink::services::calculations::finance_aggregations
