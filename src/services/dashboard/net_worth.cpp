/*
 * Turns stored snapshot rows, oldest first, into the net-worth section and writes it as JSON.
 * net_worth_snapshot_series converts dollar totals to cents, measures the week and month changes
 * back from the newest row's date, and takes the year's baseline from the calendar year of now.
 * When the total has moved since that baseline, it sums both rows' breakdown texts by account type
 * and names the type that moved most. The functions share no state.
 */
#include "services/dashboard/net_worth.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/text_case.hpp"
#include "services/money/dollars.hpp"

namespace tobrink::services::dashboard {
using money::dollars_to_cents;

constexpr auto sparkline_point_fields = [](auto& x, auto& f) {
  f.required("dateIso", x.date_iso);
  f.required("netWorthCents", x.net_worth_cents);
};

json::Value to_json(const SparklinePoint& p) { return json::write_fields(p, sparkline_point_fields); }

json::Value to_json(const NetWorthSection& s) {
  // JSON has no number for NaN or infinity, so a share that is not finite is written as missing.
  std::optional<double> share = s.primary_attribution_share;
  if (share && !std::isfinite(*share)) share.reset();
  return json::ObjectWriter{}
      .field("currentCents", s.current_cents)
      .field("deltaWeekCents", s.delta_week_cents)
      .field("deltaMonthCents", s.delta_month_cents)
      .field("deltaYtdCents", s.delta_ytd_cents)
      .field("sparkline", s.sparkline)
      .field("primaryAttributionName", s.primary_attribution_name)
      .field("primaryAttributionShare", share)
      .done();
}

// Searching backwards makes the first hit the newest row that is old enough. With the newest row
// on 20 March and 7 days, the limit is 13 March, so of rows from 12 and 15 March the one from the
// 12th is returned. Rows whose date does not parse are skipped, but an unreadable date on the
// newest row leaves no limit and gives null. The pointer refers into rows and must not outlive it.
const NetWorthRow* row_at_least_days_before_newest(const std::vector<NetWorthRow>& rows, int days) {
  if (rows.empty()) return nullptr;
  auto newest = core::dates::parse_ymd_prefix_1_9999(rows.back().captured_at);
  if (!newest) return nullptr;
  auto limit = *newest - std::chrono::days(days);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    auto d = core::dates::parse_ymd_prefix_1_9999(it->captured_at);
    if (d && *d <= limit) return &*it;
  }
  return nullptr;
}

const NetWorthRow& row_days_before_newest(const std::vector<NetWorthRow>& rows, int days) {
  const NetWorthRow* r = row_at_least_days_before_newest(rows, days);
  // With a history shorter than days, the change is therefore measured from the first snapshot.
  return r ? *r : rows.front();
}

std::string attribution_label(const std::string& type) {
  if (type.empty()) return "Accounts";
  if (type == "loan") return "Loans";
  if (type == "credit") return "Credit cards";
  if (type == "depository") return "Depository accounts";
  if (type == "investment") return "Investment accounts";
  // The first code point, upper-cased in full.
  size_t len = 1;
  // The UTF-8 lead byte gives the length of the code point, so a multi-byte letter is not split:
  // "é" starts with 0xC3 and gives 2.
  unsigned char c = static_cast<unsigned char>(type[0]);
  if (c >= 0xF0) len = 4;
  else if (c >= 0xE0) len = 3;
  else if (c >= 0xC0) len = 2;
  // A type cut off inside a code point would otherwise make substr(len) throw.
  len = std::min(len, type.size());
  return core::unicode_upper(std::string_view(type).substr(0, len)) + type.substr(len) + " accounts";
}

namespace {

struct BreakdownEntry {
  std::string type;
  double balance = 0;
  std::optional<bool> is_asset;
};

constexpr auto breakdown_entry_fields = [](auto& x, auto& f) {
  f.required("type", x.type);
  f.required("balance", x.balance);
  f.optional("isAsset", x.is_asset);
};

json::Status from_json(json::Input in, BreakdownEntry& out) {
  return json::read_fields(in, out, "BreakdownEntry", breakdown_entry_fields);
}

// Liabilities are subtracted, so a sum is what the type adds to net worth; an entry without
// isAsset counts as an asset. Text that does not parse gives an empty map, and the caller then
// takes each type on that side as 0.
std::map<std::string, double> sums_by_type(const std::string& text) {
  std::map<std::string, double> out;
  auto entries = json::from_text<std::vector<BreakdownEntry>>(text);
  if (!entries) return out;
  for (const auto& e : *entries) out[e.type] += e.is_asset.value_or(true) ? e.balance : -e.balance;
  return out;
}

}  // namespace

std::optional<NetWorthSection> net_worth_snapshot_series(const std::vector<NetWorthRow>& rows,
                                                         int64_t included_balance_cents, core::TimePoint now) {
  const size_t n = rows.size();
  int64_t current = n > 0 ? dollars_to_cents(rows.back().total) : included_balance_cents;
  // Without snapshots the included balance stands in; if it is not zero, the section is still
  // returned, with zero changes and an empty sparkline.
  if (n == 0 && current == 0) return std::nullopt;
  NetWorthSection s;
  s.current_cents = current;
  if (n > 0) {
    // By capture date, not by position: days without a snapshot must not stretch the window.
    s.delta_week_cents = current - dollars_to_cents(row_days_before_newest(rows, 7).total);
    s.delta_month_cents = current - dollars_to_cents(row_days_before_newest(rows, 30).total);
  }
  auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now)};
  std::string year_start = fmt::format("{:04}-01-01", static_cast<int>(ymd.year()));
  const NetWorthRow* baseline = nullptr;
  size_t baseline_index = 0;
  for (size_t i = 0; i < n; ++i) {
    // Year-first dates sort as text, so the first match in oldest-first rows is the year's
    // earliest snapshot.
    if (rows[i].captured_at >= year_start) {
      baseline = &rows[i];
      baseline_index = i;
      break;
    }
  }
  s.delta_ytd_cents = baseline ? current - dollars_to_cents(baseline->total) : 0;
  for (size_t i = n > 1825 ? n - 1825 : 0; i < n; ++i)
    s.sparkline.push_back({rows[i].captured_at, dollars_to_cents(rows[i].total)});
  // If the year's only snapshot is the newest row, there is no change to attribute.
  if (baseline && baseline_index != n - 1) {
    double change = rows.back().total - baseline->total;
    if (change != 0) {
      auto before = sums_by_type(baseline->breakdown);
      auto after = sums_by_type(rows.back().breakdown);
      std::set<std::string> types;
      for (const auto& [t, _] : before) types.insert(t);
      for (const auto& [t, _] : after) types.insert(t);
      std::optional<std::string> best;
      double best_change = 0;
      for (const auto& t : types) {
        double a = after.contains(t) ? after[t] : 0, b = before.contains(t) ? before[t] : 0;
        double d = std::fabs(a - b);
        // The strict comparison leaves a tie with the type that comes first in the set's sorted
        // order.
        if (!best || d > best_change) {
          best = t;
          best_change = d;
        }
      }
      if (best) {
        s.primary_attribution_name = attribution_label(*best);
        // One type can move more than the total when others offset it: investments up 150 and
        // credit down 50 make a change of 100 and a ratio of 1.5, capped at 1.
        s.primary_attribution_share = std::min(1.0, std::fabs(best_change / change));
      }
    }
  }
  return s;
}

}  // namespace tobrink::services::dashboard
