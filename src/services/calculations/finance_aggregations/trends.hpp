// Spending breakdowns of a list of transactions: the total, by category, merchant,
// month, day and weekday. Only amounts above zero (money going out) count. Totals
// are doubles in dollars, rounded half away from zero: the total to cents, every
// group to whole dollars. Groups whose rounded totals tie keep the order in which
// their key first appeared. Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::services::calculations::finance_aggregations {

struct TrendTxn {
  std::string date;
  std::vector<std::string> categories;  // zero or one entry
  std::optional<std::string> raw_description;
  std::optional<std::string> merchant_name;
  double amount = 0;  // dollars
};

struct CategorySpend {
  std::string category;
  double total = 0;
};
struct MerchantSpend {
  std::string merchant;
  double total = 0;
  uint32_t count = 0;
};
struct MonthSpend {
  std::string month;
  double total = 0;
};
struct DaySpend {
  std::string day;
  double total = 0;
  uint32_t count = 0;
};
struct WeekdaySpend {
  int dow = 0;  // 0 is Sunday
  double total = 0;
  uint32_t count = 0;
};

json::Value to_json(const CategorySpend& s);
json::Value to_json(const MerchantSpend& s);
json::Value to_json(const MonthSpend& s);
json::Value to_json(const DaySpend& s);
json::Value to_json(const WeekdaySpend& s);

inline constexpr const char* kOtherCategory = "Other";
inline constexpr const char* kUnknownMerchant = "Unknown";

double total_spend(const std::vector<TrendTxn>& txns);
// Largest first; cut to `limit` entries when one is given.
std::vector<CategorySpend> spend_by_category(const std::vector<TrendTxn>& txns, std::optional<uint64_t> limit);
std::vector<MerchantSpend> spend_by_merchant(const std::vector<TrendTxn>& txns, std::optional<uint64_t> limit);
// Oldest first, by the first 7 (month) or 10 (day) characters of the date.
std::vector<MonthSpend> spend_by_month(const std::vector<TrendTxn>& txns);
std::vector<DaySpend> spend_by_day(const std::vector<TrendTxn>& txns);
// Always seven entries, Sunday first; the weekday by Zeller's congruence on the
// date's digits, without checking separators or the calendar.
std::vector<WeekdaySpend> spend_by_day_of_week(const std::vector<TrendTxn>& txns);

}  // namespace tobrink::services::calculations::finance_aggregations
