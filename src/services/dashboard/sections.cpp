/*
 * Builds three parts of the dashboard from a user's records: the largest holdings, this month's
 * spending per category beside its monthly average, and the payments and income due in the next
 * seven days. Each builder reads rows through the connection, combines them in memory and passes a
 * failed read on as an error. With nothing to show, the first two return an empty optional and the
 * last an empty list. They share no state and can be called in any order.
 */
#include "services/dashboard/sections.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/text_case.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/planned.hpp"
#include "services/plaid/product_sync.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/status.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::dashboard {

// Adds up positions of the same security, for instance one held in two accounts, before ranking
// them. The outer result carries a read error, while an empty inner optional means the user has no
// holdings.
core::Result<std::optional<HoldingsSummary>> top_holdings(db::Connection& conn, int64_t user_id) {
  auto rows = plaid::read_valued_holdings(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<HoldingsSummary>{};
  std::unordered_map<std::string, size_t> index;
  std::vector<InvestmentHolding> groups;
  for (const auto& r : *rows) {
    // A row without a ticker is grouped by name, and rows with neither all fall into one "unknown"
    // group. The group shows the ticker and name of its first row.
    std::string key = r.ticker ? *r.ticker : r.name ? *r.name : "unknown";
    // The map holds positions rather than pointers, because push_back may move the groups. A new
    // key gets groups.size(), the slot that the push_back below fills.
    auto [it, fresh] = index.try_emplace(key, groups.size());
    if (fresh) groups.push_back({r.ticker, r.name, 0});
    auto& g = groups[it->second];
    if (__builtin_add_overflow(g.institution_value_cents, r.value_cents, &g.institution_value_cents))
      g.institution_value_cents = INT64_MAX;
  }
  // The total is taken before the list is cut to five, so it covers the smaller holdings too.
  HoldingsSummary s;
  for (const auto& g : groups)
    if (__builtin_add_overflow(s.total_cents, g.institution_value_cents, &s.total_cents)) s.total_cents = INT64_MAX;
  // Stable, so groups of equal value stay in the order in which they were first read.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    return a.institution_value_cents > b.institution_value_cents;
  });
  if (groups.size() > 5) groups.resize(5);
  s.top = std::move(groups);
  return std::optional<HoldingsSummary>(std::move(s));
}

core::Result<std::optional<std::vector<CategorySpendingEntry>>> category_spending_snapshot(db::Connection& conn,
                                                                                            int64_t user_id,
                                                                                            core::TimePoint now) {
  auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now)};
  int y = static_cast<int>(ymd.year());
  unsigned m = static_cast<unsigned>(ymd.month());
  std::string month_start = fmt::format("{:04}-{:02}-01", y, m);
  // The window opens six full months before the current one: July gives January of the same year,
  // and March gives September of the year before.
  std::string window_start = m >= 7 ? fmt::format("{:04}-{:02}-01", y, m - 6) : fmt::format("{:04}-{:02}-01", y - 1, m + 6);
  struct Sums {
    int64_t mtd = 0, trailing = 0;
    std::string first;  // the category's earliest date in the window
  };
  std::unordered_map<std::string, Sums> sums;
  // Keeps the categories in the order they were first read, which the unordered map would lose.
  std::vector<std::string> order;
  auto outflows = transactions::list_counted_outflows_since(conn, user_id, window_start);
  if (!outflows) return std::unexpected(outflows.error());
  for (const auto& row : *outflows) {
    if (!row.category || row.category->empty()) continue;
    // Trimming serves only the comparison with "other"; the sums are keyed by the category text as
    // stored.
    std::string_view trimmed = *row.category;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    if (core::equals_ascii_ci(trimmed, "other") || core::equals_ascii_ci(trimmed, "other_other")) continue;
    auto [it, fresh] = sums.try_emplace(*row.category);
    if (fresh) order.push_back(*row.category);
    if (it->second.first.empty() || row.date < it->second.first) it->second.first = row.date;
    // Dates are compared as year-first text. Rows from the first of this month on count as month
    // to date, earlier ones toward the average.
    int64_t& target = row.date >= month_start ? it->second.mtd : it->second.trailing;
    if (__builtin_add_overflow(target, row.amount_cents, &target)) target = INT64_MAX;
  }
  // A history younger than the window is averaged over the months each category has
  // data, from its first month on: three months of $100 average $100, not $50, and a
  // bill paid on the 8th is not averaged over an export that starts on the 18th.
  auto first = transactions::first_transaction_date(conn, user_id);
  if (!first) return std::unexpected(first.error());
  const bool young = *first && **first > window_start;
  const auto months_since = [&](const std::string& d) {
    const int fy = std::atoi(d.substr(0, 4).c_str());
    const int fm = std::atoi(d.substr(5, 2).c_str());
    // Counts the months from d's month up to, but not including, the current one: May seen from
    // July gives 2. The lower bound of 1 keeps the division below from dividing by zero.
    return std::clamp((y - fy) * 12 + static_cast<int>(m) - fm, 1, 6);
  };
  std::vector<CategorySpendingEntry> out;
  for (const auto& key : order) {
    const auto& s = sums[key];
    // The size check keeps substr(5, 2) within the date. Once the history reaches back to the
    // window's start, the divisor is 6 even for a category that began later.
    const int32_t months = young && s.first.size() >= 7 ? months_since(s.first) : 6;
    // A category needs spending on both sides to be compared, so one that is new this month or has
    // no spending yet this month is left out. The division drops fractions of a cent.
    if (s.mtd > 0 && s.trailing > 0) out.push_back({key, s.mtd, s.trailing / months, months});
  }
  if (out.empty()) return std::optional<std::vector<CategorySpendingEntry>>{};
  return std::optional<std::vector<CategorySpendingEntry>>(std::move(out));
}

constexpr auto upcoming_item_fields = [](auto& x, auto& f) {
  f.required("dateIso", x.date_iso);
  f.required("kind", x.kind);
  f.required("description", x.description);
  f.required("amountCents", x.amount_cents);
  f.required("direction", x.direction);
};

json::Value to_json(const UpcomingItem& u) { return json::write_fields(u, upcoming_item_fields); }

// Gives the first due day on or after today. The day is fitted to each month separately: for day
// 31, a today of 10 February 2025 gives 28 February, and 1 March gives 31 March.
core::dates::Day next_bill_day(core::dates::Day today, int64_t day_of_month) {
  auto ymd = std::chrono::year_month_day{today};
  auto on = [&](std::chrono::year_month ym) {
    int64_t last = core::dates::days_in_month(static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()));
    auto d = static_cast<unsigned>(std::clamp<int64_t>(day_of_month, 1, last));
    return core::dates::Day{ym / std::chrono::day{d}};
  };
  std::chrono::year_month ym{ymd.year(), ymd.month()};
  auto candidate = on(ym);
  // Strictly earlier, so a bill due today stays today instead of moving to next month.
  if (candidate < today) candidate = on(ym + std::chrono::months(1));
  return candidate;
}

// Collects paydays, bills and planned events into one list ordered by date. A failure in any of
// the three reads fails the whole call, whereas a single income or event whose date does not parse
// is skipped.
core::Result<std::vector<UpcomingItem>> next_seven_days(db::Connection& conn, int64_t user_id, core::TimePoint now,
                                                        core::dates::Day today) {
  std::vector<UpcomingItem> out;
  auto end = today + std::chrono::days(7);
  // The end is exclusive: from the 10th, the window covers the 10th to the 16th.
  auto in_window = [&](core::dates::Day d) { return d >= today && d < end; };
  auto incomes = forecast::list_income_recurrences(conn, user_id);
  if (!incomes) return std::unexpected(core::Status::other("forecast income: " + incomes.error().detail));
  for (const auto& i : *incomes) {
    if (!i.enabled) continue;
    auto d = core::dates::parse_ymd_calendar(i.next_expected_date);
    if (d && in_window(*d)) out.push_back({i.next_expected_date, "payday", i.name, i.expected_net_cents, "in"});
  }
  auto bills = recurrence::list_recurring_bills(conn, user_id);
  if (!bills) return std::unexpected(core::Status::other(bills.error().detail));
  for (const auto& b : *bills) {
    if (!b.enabled || !b.expected_day_of_month) continue;
    if (recurrence::classify_bill_status(b, now) == recurrence::BillStatus::stopped) continue;
    // The window is shorter than any month, so a monthly bill can fall into it only once and
    // checking its next day is enough.
    auto d = next_bill_day(today, *b.expected_day_of_month);
    if (in_window(d))
      out.push_back({core::dates::format_ymd(d), "bill", b.name, b.expected_amount_cents.value_or(0), "out"});
  }
  auto events = forecast::list_planned_events(conn, user_id, false);
  if (!events) return std::unexpected(core::Status::other("planned events: " + events.error().detail));
  for (const auto& e : *events) {
    auto d = core::dates::parse_ymd_calendar(e.expected_date);
    if (d && in_window(*d))
      out.push_back({e.expected_date, "planned-event", e.name, e.amount_cents,
                     e.kind == forecast::PlannedEventKind::inflow ? "in" : "out"});
  }
  // Stable, so on the same day paydays come before bills and bills before planned events, as they
  // were added.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.date_iso < b.date_iso; });
  return out;
}

}  // namespace tobrink::services::dashboard
