/*
 * Finds recurring pay in a user's transactions and narrows it to suggestions worth showing.
 * detect_income_streams groups recent inflows by normalized payee, and detect_group turns a group
 * into a suggestion when its gaps fit a cadence and its amounts are steady enough.
 * filter_income_suggestions then drops what is dismissed, configured, too uncertain or already
 * counted by a stream. The normalized payee ties these steps together, so dismissals and
 * configured names must use the same form. Inflows arrive as negative amounts; detect_group flips
 * the sign, and the suggestions hold positive means.
 */
#include "services/forecast/income_detection.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/clock.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "services/money/rounding.hpp"
#include "services/payee/normalize.hpp"
#include "services/recurrence/cadence_detection.hpp"
#include "services/recurrence/cadence_windows.hpp"

namespace tobrink::services::forecast {

namespace {

using core::dates::Day;
using recurrence::InflowTransactionLike;

// Marks are matched against an upper-cased payer, so a new one must be written in capitals.
constexpr std::string_view kFederalPayrollMarks[] = {"DFAS", "FED SAL", "FEDERAL SALARY", "FED PAYROLL"};
constexpr std::string_view kTreasuryMark = "TREAS";
// Treasury pays benefits and refunds as well as salaries.
constexpr std::string_view kTreasuryNotSalary[] = {"SOC SEC", "SSA", "SSI", "TAX REF", "IRS", "VA BEN", "VACP", "REFUND"};

// Dismissing a payee again only renews the time. The conflict clause relies on the user and payee
// pair being unique in the table.
constexpr const char* kDismissSql =
    "INSERT INTO dismissed_income_signatures (user_id, normalized_merchant, dismissed_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id, normalized_merchant) DO UPDATE SET dismissed_at = excluded.dismissed_at";
constexpr const char* kUndismissSql =
    "DELETE FROM dismissed_income_signatures WHERE user_id = ?1 AND normalized_merchant = ?2";
constexpr const char* kLoadSql =
    "SELECT normalized_merchant, dismissed_at FROM dismissed_income_signatures WHERE user_id = ?1 ORDER BY "
    "dismissed_at DESC";

std::optional<IncomeStreamSuggestion> detect_group(const std::string& key, std::vector<const InflowTransactionLike*>& group,
                                                   const std::optional<Day>& reference) {
  // Dates are compared as text, which is chronological for YYYY-MM-DD. The stable sort keeps the
  // input order within a day, so the last entry, used below as the latest payment, is predictable.
  std::stable_sort(group.begin(), group.end(),
                   [](const InflowTransactionLike* a, const InflowTransactionLike* b) { return a->date < b->date; });
  std::vector<int64_t> gaps;
  for (std::size_t i = 1; i < group.size(); ++i) {
    const auto a = core::dates::parse_ymd_prefix_1_9999(group[i - 1]->date);
    const auto b = core::dates::parse_ymd_prefix_1_9999(group[i]->date);
    // A date that does not parse yields no gap, yet its transaction still counts in the mean and
    // in the number of occurrences. Two payments on one day give a gap of 0.
    if (a && b) gaps.push_back((*b - *a).count());
  }
  const auto reading = recurrence::read_gaps(gaps);
  if (!reading) return std::nullopt;
  const int64_t modal = reading->modal_gap;
  const auto* window = recurrence::cadence_window(reading->cadence);

  __int128 sum = 0;
  // Subtracting makes the total positive: -240000 and -260000 sum to 500000, a mean of 250000.
  for (const auto* t : group) sum -= t->amount_cents;
  const double n = static_cast<double>(group.size());
  const double mean = static_cast<double>(sum) / n;
  // The mean is the divisor of the variation below.
  if (mean == 0) return std::nullopt;
  double squares = 0;
  for (const auto* t : group) {
    const double d = -static_cast<double>(t->amount_cents) - mean;
    squares += d * d;
  }
  // The sample deviation, dividing by n - 1. For 240000 and 260000 the squares sum to 200000000,
  // the deviation is about 14142 and the variation about 0.057; amount_class_of decides whether
  // that is steady enough.
  const double stdev = group.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
  const double cv = stdev / mean;
  const auto amount_class = recurrence::amount_class_of(cv);
  if (!amount_class) return std::nullopt;

  const InflowTransactionLike& latest = *group.back();
  const auto last_day = core::dates::parse_ymd_prefix_1_9999(latest.date);
  // The latest date itself stands in when no next date can be formed. The computed day is
  // formatted and parsed again so that one outside the years 1 to 9999 is not used.
  std::string next = latest.date;
  if (last_day) {
    const auto d = core::dates::add_days(*last_day, window->nominal_days);
    if (d && core::dates::parse_ymd_calendar_1_9999(core::dates::format_ymd(*d))) next = core::dates::format_ymd(*d);
  }

  // Recency is measured against the reference day, not the clock, so a run with as_of gives the
  // same answer later.
  const bool recent =
      reference && last_day && static_cast<double>((*reference - *last_day).count()) <= window->recency_limit_days;
  const double confidence = recurrence::detection_confidence(group.size(), recent, gaps, modal, *amount_class);

  std::set<std::string_view> accounts;
  IncomeStreamSuggestion s;
  for (const auto* t : group) {
    accounts.insert(t->account_id);
    s.transaction_ids.push_back(t->id);
  }
  s.normalized_merchant = key;
  // The names come from the latest payment, so a payer that changed its wording shows the current
  // one. The group key is the last resort.
  s.display_name = latest.merchant_name ? *latest.merchant_name : latest.raw_description ? *latest.raw_description : key;
  if (is_federal_payer(key) || is_federal_payer(s.display_name)) s.source_type = IncomeSourceType::federal_salary;
  s.cadence = reading->cadence;
  s.amount_class = *amount_class;
  s.mean_net_cents = money::round_to_int64_saturating(mean);
  s.stdev_net_cents = money::round_to_int64_saturating(stdev);
  s.modal_interval_days = modal;
  s.occurrence_count = group.size();
  s.most_recent_date = latest.date;
  s.next_expected_date = std::move(next);
  s.confidence = confidence;
  // An account is proposed only when the whole group was paid into one; split payments leave it
  // empty.
  if (accounts.size() == 1) s.dominant_account_id = std::string(*accounts.begin());
  return s;
}

// A custom stream never matches, so it cannot hide a suggestion through counted_by_a_stream.
bool same_cadence(IncomeCadence stream, recurrence::RecurrenceCadence found) {
  using R = recurrence::RecurrenceCadence;
  switch (stream) {
    case IncomeCadence::biweekly: return found == R::biweekly;
    case IncomeCadence::monthly: return found == R::monthly;
    case IncomeCadence::semi_monthly: return found == R::semi_monthly;
    case IncomeCadence::quarterly: return found == R::quarterly;
    case IncomeCadence::annual: return found == R::annual;
    case IncomeCadence::custom: return false;
  }
  return false;
}

// The user's "Salary" and the bank's "US TREASURY 220 FED SAL" are one pay: accepted, the
// suggestion would count it twice.
bool counted_by_a_stream(const IncomeStreamSuggestion& s, std::span<const IncomeRecurrence> streams) {
  const int64_t found = s.mean_net_cents < 0 ? -s.mean_net_cents : s.mean_net_cents;
  for (const auto& i : streams) {
    if (!i.enabled || i.source_type != s.source_type || !same_cadence(i.cadence, s.cadence)) continue;
    const int64_t expected = i.expected_net_cents < 0 ? -i.expected_net_cents : i.expected_net_cents;
    // Whole-number form of a 10 % tolerance around the stream's amount. With 250000 expected,
    // 270000 matches (200000 <= 250000) and 280000 does not (300000 > 250000). An expected amount
    // of zero matches nothing.
    const int64_t apart = found > expected ? found - expected : expected - found;
    if (expected > 0 && apart * 10 <= expected) return true;
  }
  return false;
}

}  // namespace

// A payroll mark decides at once, whatever else the text holds. The Treasury mark counts only
// without a benefit or refund mark: "US TREASURY 220" passes, "US TREASURY 310 TAX REF" does not.
bool is_federal_payer(std::string_view payer) {
  std::string upper(payer);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto has = [&](std::string_view mark) { return upper.find(mark) != std::string::npos; };
  if (std::any_of(std::begin(kFederalPayrollMarks), std::end(kFederalPayrollMarks), has)) return true;
  return has(kTreasuryMark) && std::none_of(std::begin(kTreasuryNotSalary), std::end(kTreasuryNotSalary), has);
}

std::vector<IncomeStreamSuggestion> detect_income_streams(std::span<const InflowTransactionLike> transactions,
                                                          const DetectIncomeOptions& options) {
  std::optional<Day> reference;
  if (options.as_of) {
    reference = core::dates::parse_ymd_prefix_1_9999(*options.as_of);
    // An as_of that does not parse gives no suggestions; it does not fall back to today.
    if (!reference) return {};
  } else {
    reference = core::dates::parse_ymd_calendar_1_9999(core::dates::utc_today_text());
  }
  if (transactions.empty() || !reference) return {};
  // The clamp bounds the day arithmetic before the value is negated.
  const int64_t back = std::clamp(options.look_back_days.value_or(kIncomeLookBackDays), -kMaxLookBackDays, kMaxLookBackDays);
  const auto cutoff_day = core::dates::add_days(*reference, -back);
  if (!cutoff_day) return {};
  const std::string cutoff = core::dates::format_ymd(*cutoff_day);
  const uint64_t min_occurrences = options.min_occurrences.value_or(kIncomeMinOccurrences);

  std::map<std::string, std::vector<const InflowTransactionLike*>> groups;
  for (const auto& t : transactions) {
    // Only inflows pass, and the cutoff day itself is included.
    if (t.amount_cents >= 0 || t.date < cutoff) continue;
    std::string key = payee::normalize_payee(t.merchant_name ? *t.merchant_name : t.raw_description.value_or(""));
    if (key.empty()) continue;
    // The groups hold pointers into the caller's span, not copies, so the transactions must stay
    // in place during the call.
    groups[std::move(key)].push_back(&t);
  }
  std::vector<IncomeStreamSuggestion> out;
  for (auto& [key, group] : groups) {
    // Two payments are the floor even if the options ask for fewer, because a single one has no
    // gap to read.
    if (group.size() < min_occurrences || group.size() < 2) continue;
    if (auto s = detect_group(key, group, reference)) out.push_back(std::move(*s));
  }
  // The map delivered the groups in key order, and the stable sort keeps that order among equal
  // confidences, so the result is repeatable.
  std::stable_sort(out.begin(), out.end(),
                   [](const IncomeStreamSuggestion& a, const IncomeStreamSuggestion& b) { return a.confidence > b.confidence; });
  return out;
}

constexpr auto detect_income_streams_args_fields = [](auto& x, auto& f) {
  f.required("transactions", x.transactions);
  f.required("options", x.options);
};

json::Status from_json(json::Input in, DetectIncomeStreamsArgs& out) {
  return json::read_fields(in, out, "DetectIncomeStreamsArgs", detect_income_streams_args_fields);
}

json::Value to_json(const DismissedIncomeSignature& s) {
  return json::ObjectWriter{}.field("normalizedMerchant", s.normalized_merchant).field("dismissedAt", s.dismissed_at).done();
}

// Newest dismissal first. The columns are read by position, so the order in kLoadSql matters.
core::Result<std::vector<DismissedIncomeSignature>> load_dismissed_signatures(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kLoadSql, {user_id}, [](const db::Row& r) -> db::SqlResult<DismissedIncomeSignature> {
    auto key = r.get_text(0);
    if (!key) return std::unexpected(key.error());
    auto at = r.get_text(1);
    if (!at) return std::unexpected(at.error());
    return DismissedIncomeSignature{std::move(*key), std::move(*at)};
  });
}

// The key is stored as given. It must be a suggestion's normalized_merchant, or the filter will
// not find it.
core::Result<void> dismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key) {
  auto n = conn.execute(kDismissSql, {user_id, key, core::now_rfc3339_millis()});
  if (!n) return std::unexpected(n.error());
  return {};
}

// False means there was no dismissal to remove.
core::Result<bool> undismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key) {
  auto n = conn.execute(kUndismissSql, {user_id, key});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

// Disabled incomes count too, so switching a stream off does not bring its payee back as a
// suggestion. Names that normalize to nothing are skipped.
std::set<std::string> income_payee_keys(std::span<const IncomeRecurrence> incomes) {
  std::set<std::string> keys;
  for (const auto& i : incomes)
    if (auto k = payee::normalize_payee(i.name); !k.empty()) keys.insert(std::move(k));
  return keys;
}

json::Value to_json(const IncomeSuggestions& s) {
  return json::ObjectWriter{}.field("suggestions", s.suggestions).field("totalDetected", s.total_detected).done();
}

IncomeSuggestions filter_income_suggestions(std::vector<IncomeStreamSuggestion> detected,
                                            const std::set<std::string>& dismissed,
                                            const std::set<std::string>& configured, double min_confidence,
                                            std::span<const IncomeRecurrence> streams) {
  IncomeSuggestions out;
  // Counted before the filter, so the total includes the suggestions held back. A confidence equal
  // to the minimum is kept.
  out.total_detected = detected.size();
  for (auto& s : detected)
    if (!dismissed.contains(s.normalized_merchant) && !configured.contains(s.normalized_merchant) &&
        s.confidence >= min_confidence && !counted_by_a_stream(s, streams))
      out.suggestions.push_back(std::move(s));
  return out;
}

}  // namespace tobrink::services::forecast
