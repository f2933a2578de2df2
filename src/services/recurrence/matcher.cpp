#include "services/recurrence/matcher.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "services/payee/normalize.hpp"

namespace tobrink::services::recurrence {

namespace {

using core::dates::Day;
namespace chr = std::chrono;

constexpr int64_t kMinDueDay = 1;
constexpr int64_t kMaxDueDay = 28;

// Day d of the month `offset` months from the month of `day`.
Day day_of_month_near(Day day, int offset, unsigned d) {
  const chr::year_month_day ymd{day};
  const chr::year_month ym = chr::year_month{ymd.year(), ymd.month()} + chr::months(offset);
  return Day(ym / chr::day(d));
}

std::optional<Day> due_date(const RecurringBill& bill, Day txn_day) {
  if (bill.cadence == RecurrenceCadence::monthly && bill.expected_day_of_month) {
    const auto d = static_cast<unsigned>(std::clamp(*bill.expected_day_of_month, kMinDueDay, kMaxDueDay));
    std::optional<Day> best;
    int64_t best_gap = 0;
    for (int offset : {-1, 0, 1}) {
      const Day cand = day_of_month_near(txn_day, offset, d);
      const int64_t gap = std::llabs((txn_day - cand).count());
      if (!best || gap < best_gap) {
        best = cand;
        best_gap = gap;
      }
    }
    return best;
  }
  if (!bill.last_matched_date) return txn_day;
  auto last = core::dates::parse_ymd_calendar(*bill.last_matched_date);
  if (!last) return std::nullopt;
  return core::dates::add_days(*last, cadence_period_days(bill));
}

}  // namespace

constexpr auto bill_match_transaction_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("accountId", x.account_id);
  f.required("amountCents", x.amount_cents);
  f.required("date", x.date);
  f.optional("merchantName", x.merchant_name);
  f.optional("rawDescription", x.raw_description);
};

json::Status from_json(json::Input in, BillMatchTransaction& out) {
  return json::read_fields(in, out, "BillMatchTransaction", bill_match_transaction_fields);
}

json::Value bill_match_json(const std::optional<BillMatch>& match) {
  json::ObjectWriter w;
  if (match) w.field("bill", match->bill).field("amountVaried", match->amount_varied);
  else w.field("bill", json::Value(nullptr)).field("amountVaried", false);
  return w.done();
}

bool payee_keys_match(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  auto prefix_then_space = [](std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && longer.substr(0, shorter.size()) == shorter && longer[shorter.size()] == ' ';
  };
  return prefix_then_space(a, b) || prefix_then_space(b, a);
}

bool bill_amount_varied(int64_t amount_cents, const RecurringBill& bill) {
  if (!bill.expected_amount_cents || *bill.expected_amount_cents <= 0) return false;
  const double expected = static_cast<double>(*bill.expected_amount_cents);
  return std::fabs(static_cast<double>(amount_cents) - expected) / expected > amount_tolerance(bill.amount_class);
}

std::optional<BillMatch> find_bill_for_transaction(const BillMatchTransaction& txn,
                                                   const std::vector<RecurringBill>& bills) {
  if (txn.amount_cents <= 0) return std::nullopt;
  // A present merchant name wins, even when empty.
  const std::string payee = txn.merchant_name ? *txn.merchant_name : txn.raw_description.value_or("");
  const std::string key = payee::normalize_payee(payee);
  if (key.empty()) return std::nullopt;

  std::vector<const RecurringBill*> candidates;
  for (const auto& b : bills)
    if (b.enabled && payee_keys_match(key, b.normalized_merchant)) candidates.push_back(&b);
  if (candidates.empty()) return std::nullopt;

  auto day = core::dates::parse_ymd_calendar(txn.date);
  if (!day) return std::nullopt;

  const RecurringBill* best = nullptr;
  int64_t best_distance = 0;
  bool best_varied = false;
  for (const RecurringBill* b : candidates) {
    if (b->account_id && *b->account_id != txn.account_id) continue;
    auto due = due_date(*b, *day);
    if (!due) continue;
    const int64_t distance = std::llabs((*day - *due).count());
    if (distance > kMatchDateWindowDays) continue;
    if (b->expected_amount_cents && *b->expected_amount_cents > 0) {
      const __int128 gap = static_cast<__int128>(txn.amount_cents) - *b->expected_amount_cents;
      if ((gap < 0 ? -gap : gap) > kMatchAmountWindowCents) continue;
    }
    if (!best || distance < best_distance) {
      best = b;
      best_distance = distance;
      best_varied = bill_amount_varied(txn.amount_cents, *b);
    }
  }
  if (!best) return std::nullopt;
  return BillMatch{*best, best_varied};
}

}  // namespace tobrink::services::recurrence
