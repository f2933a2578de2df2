/*
 * Proposes bills by finding payees that were paid at a steady rhythm and for similar amounts.
 * Outgoing transactions since the cutoff are grouped by normalised payee; each group is sorted by
 * date, then its gaps go through read_gaps and its amount spread through amount_class_of, and a
 * group that fails either is dropped. What remains is scored, projected to a next date and sorted.
 * filter_bill_suggestions is a separate step for the caller to apply to the result.
 */
#include "services/recurrence/detector.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/dates/calendar.hpp"
#include "core/json/write.hpp"
#include "services/money/rounding.hpp"
#include "services/payee/normalize.hpp"
#include "services/recurrence/cadence_detection.hpp"
#include "services/recurrence/cadence_windows.hpp"

namespace tobrink::services::recurrence {

namespace {

using core::dates::Day;

constexpr const char* kOutOfRange = "date out of range";

}  // namespace

core::Result<std::vector<BillSuggestion>> detect_recurring_bills(
    const std::vector<InflowTransactionLike>& transactions, const BillDetectionOptions& options) {
  const Day today = options.today.value_or(core::dates::local_today());
  int64_t back = 0;
  // Negating the smallest int64 overflows, so the look-back is negated with a check and refused as
  // out of range.
  if (__builtin_sub_overflow(int64_t{0}, options.look_back_days.value_or(kDefaultDetectLookBackDays), &back))
    return std::unexpected(core::Status::invalid_input(kOutOfRange));
  auto cutoff_day = core::dates::add_days(today, back);
  if (!cutoff_day) return std::unexpected(core::Status::invalid_input(kOutOfRange));
  // Dates are compared as text from here on, which matches calendar order only because they are
  // written YYYY-MM-DD.
  const std::string cutoff = core::dates::format_ymd(*cutoff_day);
  const int64_t min_occurrences = options.min_occurrences.value_or(kDefaultDetectMinOccurrences);

  // Holds pointers into the caller's vector, so nothing may be added to or removed from it during
  // the call.
  std::map<std::string, std::vector<const InflowTransactionLike*>> groups;
  for (const auto& t : transactions) {
    if (t.amount_cents <= 0 || t.date < cutoff) continue;
    // A merchant name that is present wins over the raw description, even when it is empty.
    const std::string payee = t.merchant_name ? *t.merchant_name : t.raw_description.value_or("");
    std::string key = payee::normalize_payee(payee);
    // Dismissed payees must be given as normalised keys, or they do not match.
    if (key.empty() || (options.dismissed_payees && options.dismissed_payees->contains(key))) continue;
    groups[std::move(key)].push_back(&t);
  }

  std::vector<BillSuggestion> out;
  for (auto& [key, group] : groups) {
    const auto size = static_cast<int64_t>(group.size());
    // The floor of two holds even when the caller asks for fewer: one payment has no gap, and the
    // deviation below divides by size - 1.
    if (size < min_occurrences || size < 2) continue;
    // Gaps and the latest payment depend on this order; payments of the same day keep their input
    // order.
    std::stable_sort(group.begin(), group.end(),
                     [](const InflowTransactionLike* a, const InflowTransactionLike* b) { return a->date < b->date; });

    std::vector<Day> days;
    for (const auto* t : group) {
      auto d = core::dates::parse_ymd_calendar(t->date);
      if (!d) break;
      days.push_back(*d);
    }
    // One unreadable date drops the whole group, since leaving out a single payment would merge
    // two gaps into one.
    if (days.size() != group.size()) continue;
    std::vector<int64_t> gaps;
    for (std::size_t i = 1; i < days.size(); ++i) gaps.push_back((days[i] - days[i - 1]).count());
    const auto reading = read_gaps(gaps);
    if (!reading) continue;
    const int64_t modal = reading->modal_gap;
    // Not null: read_gaps gives only semi-monthly or a cadence from the window table.
    const CadenceWindow* window = cadence_window(reading->cadence);

    double sum = 0;
    for (const auto* t : group) sum += static_cast<double>(t->amount_cents);
    const double mean = sum / static_cast<double>(group.size());
    if (mean == 0) continue;
    double squares = 0;
    for (const auto* t : group) squares += (static_cast<double>(t->amount_cents) - mean) * (static_cast<double>(t->amount_cents) - mean);
    // Sample deviation. Amounts 1000, 1000, 1300 have mean 1100 and squares 60000, so the
    // deviation is about 173 and cv about 0.157, which is loose.
    const double stdev = std::sqrt(squares / static_cast<double>(group.size() - 1));
    const double cv = stdev / mean;
    const auto amount_class = amount_class_of(cv);
    if (!amount_class) continue;

    const Day last = days.back();
    // Steps by the cadence's nominal period, not the modal gap: a monthly payee with modal gap 31
    // is expected 30 days after the last payment. A date out of range fails the whole call, not
    // just this group.
    auto next = core::dates::add_days(last, window->nominal_days);
    if (!next) return std::unexpected(core::Status::invalid_input(kOutOfRange));

    // The limit is inclusive: a monthly payee last paid 45 days ago is recent, at 46 days it is
    // not.
    const bool recent = static_cast<double>((today - last).count()) <= window->recency_limit_days;
    const double confidence = detection_confidence(group.size(), recent, gaps, modal, *amount_class);

    const InflowTransactionLike& latest = *group.back();
    BillSuggestion s;
    s.normalized_merchant = key;
    s.display_name = latest.merchant_name ? *latest.merchant_name : latest.raw_description ? *latest.raw_description : key;
    s.cadence = reading->cadence;
    s.amount_class = *amount_class;
    s.mean_amount_cents = money::round_to_int64_saturating(mean);
    s.stdev_amount_cents = money::round_to_int64_saturating(stdev);
    s.modal_interval_days = modal;
    s.occurrence_count = group.size();
    s.most_recent_date = latest.date;
    s.next_expected_date = core::dates::format_ymd(*next);
    s.confidence = confidence;
    for (const auto* t : group) s.transaction_ids.push_back(t->id);
    const bool one_account = std::all_of(group.begin(), group.end(), [&](const InflowTransactionLike* t) {
      return t->account_id == group.front()->account_id;
    });
    // Set only when all payments share one account; a single payment from another leaves it empty.
    if (one_account) s.dominant_account_id = group.front()->account_id;
    out.push_back(std::move(s));
  }

  // Payee keys are unique here, so equal confidences still give a fixed order.
  std::stable_sort(out.begin(), out.end(), [](const BillSuggestion& a, const BillSuggestion& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.normalized_merchant < b.normalized_merchant;
  });
  return out;
}

// The payees must be normalised keys like those of the suggestions. A confidence equal to the
// minimum is kept.
std::vector<BillSuggestion> filter_bill_suggestions(std::vector<BillSuggestion> suggestions,
                                                    const std::set<std::string>& bill_payees, double min_confidence) {
  std::erase_if(suggestions, [&](const BillSuggestion& s) {
    return bill_payees.contains(s.normalized_merchant) || s.confidence < min_confidence;
  });
  return suggestions;
}

json::Value to_json(const BillSuggestion& s) {
  return json::ObjectWriter{}
      .field("normalizedMerchant", s.normalized_merchant)
      .field("displayName", s.display_name)
      .field("cadence", s.cadence)
      .field("amountClass", s.amount_class)
      .field("meanAmountCents", s.mean_amount_cents)
      .field("stdevAmountCents", s.stdev_amount_cents)
      .field("modalIntervalDays", s.modal_interval_days)
      .field("occurrenceCount", s.occurrence_count)
      .field("mostRecentDate", s.most_recent_date)
      .field("nextExpectedDate", s.next_expected_date)
      .field("confidence", s.confidence)
      .field("transactionIds", s.transaction_ids)
      .field("dominantAccountId", s.dominant_account_id)
      .done();
}

}  // namespace tobrink::services::recurrence
