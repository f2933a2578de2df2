#include "services/forecast/income_detection.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/clock.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/write.hpp"
#include "services/money/rounding.hpp"
#include "services/payee/normalize.hpp"
#include "services/recurrence/cadence_windows.hpp"

namespace tobrink::services::forecast {

namespace {

using core::dates::Day;
using recurrence::AmountClass;
using recurrence::InflowTransactionLike;
using recurrence::RecurrenceCadence;

constexpr int64_t kSemiMonthlyMinGap = 12;
constexpr int64_t kSemiMonthlyMaxGap = 18;
constexpr std::size_t kSemiMonthlyMinGaps = 3;
constexpr double kGapShare = 0.6;
constexpr int64_t kWidening = 2;
constexpr double kRegularShare = 0.8;
constexpr int64_t kRegularWithin = 4;
constexpr double kFixedBelow = 0.02;
constexpr double kTightBelow = 0.1;
constexpr double kLooseBelow = 0.3;

constexpr RecurrenceCadence kBandOrder[] = {RecurrenceCadence::weekly,    RecurrenceCadence::biweekly,
                                            RecurrenceCadence::monthly,   RecurrenceCadence::quarterly,
                                            RecurrenceCadence::semi_annual, RecurrenceCadence::annual};

constexpr std::string_view kFederalPayrollMarks[] = {"DFAS", "FED SAL", "FEDERAL SALARY", "FED PAYROLL"};
constexpr std::string_view kTreasuryMark = "TREAS";
// Treasury pays benefits and refunds as well as salaries.
constexpr std::string_view kTreasuryNotSalary[] = {"SOC SEC", "SSA", "SSI", "TAX REF", "IRS", "VA BEN", "VACP", "REFUND"};

constexpr const char* kDismissSql =
    "INSERT INTO dismissed_income_signatures (user_id, normalized_merchant, dismissed_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id, normalized_merchant) DO UPDATE SET dismissed_at = excluded.dismissed_at";
constexpr const char* kUndismissSql =
    "DELETE FROM dismissed_income_signatures WHERE user_id = ?1 AND normalized_merchant = ?2";
constexpr const char* kLoadSql =
    "SELECT normalized_merchant, dismissed_at FROM dismissed_income_signatures WHERE user_id = ?1 ORDER BY "
    "dismissed_at DESC";

double share(std::size_t part, std::size_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

std::optional<RecurrenceCadence> cadence_of(const std::vector<int64_t>& gaps, int64_t modal,
                                            const std::map<int64_t, std::size_t>& counts) {
  if (gaps.size() >= kSemiMonthlyMinGaps && counts.size() >= 2 &&
      std::all_of(gaps.begin(), gaps.end(), [](int64_t g) { return g >= kSemiMonthlyMinGap && g <= kSemiMonthlyMaxGap; })) {
    std::vector<std::size_t> c;
    for (const auto& [gap, n] : counts) c.push_back(n);
    std::sort(c.rbegin(), c.rend());
    if (share(c[0] + c[1], gaps.size()) >= kGapShare) return RecurrenceCadence::semi_monthly;
  }
  for (RecurrenceCadence cad : kBandOrder) {
    const auto* w = recurrence::cadence_window(cad);
    if (modal < *w->min_gap || modal > *w->max_gap) continue;
    const auto within = std::count_if(gaps.begin(), gaps.end(),
                                      [&](int64_t g) { return g >= *w->min_gap - kWidening && g <= *w->max_gap + kWidening; });
    if (share(static_cast<std::size_t>(within), gaps.size()) >= kGapShare) return cad;
  }
  return std::nullopt;
}

std::optional<IncomeStreamSuggestion> detect_group(const std::string& key, std::vector<const InflowTransactionLike*>& group,
                                                   const std::optional<Day>& reference) {
  std::stable_sort(group.begin(), group.end(),
                   [](const InflowTransactionLike* a, const InflowTransactionLike* b) { return a->date < b->date; });
  std::vector<int64_t> gaps;
  for (std::size_t i = 1; i < group.size(); ++i) {
    const auto a = core::dates::parse_ymd_prefix_1_9999(group[i - 1]->date);
    const auto b = core::dates::parse_ymd_prefix_1_9999(group[i]->date);
    if (a && b) gaps.push_back((*b - *a).count());
  }
  if (gaps.empty() || std::all_of(gaps.begin(), gaps.end(), [](int64_t g) { return g == 0; })) return std::nullopt;
  std::map<int64_t, std::size_t> counts;
  for (int64_t g : gaps) ++counts[g];
  int64_t modal = counts.begin()->first;
  std::size_t modal_count = 0;
  for (const auto& [gap, n] : counts)
    if (n > modal_count) {  // ascending keys: a tie goes to the smaller gap
      modal = gap;
      modal_count = n;
    }
  const auto cadence = cadence_of(gaps, modal, counts);
  if (!cadence) return std::nullopt;
  const auto* window = recurrence::cadence_window(*cadence);

  __int128 sum = 0;
  for (const auto* t : group) sum -= t->amount_cents;
  const double n = static_cast<double>(group.size());
  const double mean = static_cast<double>(sum) / n;
  if (mean == 0) return std::nullopt;
  double squares = 0;
  for (const auto* t : group) {
    const double d = -static_cast<double>(t->amount_cents) - mean;
    squares += d * d;
  }
  const double stdev = group.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
  const double cv = stdev / mean;
  AmountClass amount_class;
  if (cv < kFixedBelow) amount_class = AmountClass::fixed;
  else if (cv < kTightBelow) amount_class = AmountClass::tight;
  else if (cv < kLooseBelow) amount_class = AmountClass::loose;
  else return std::nullopt;

  const InflowTransactionLike& latest = *group.back();
  const auto last_day = core::dates::parse_ymd_prefix_1_9999(latest.date);
  std::string next = latest.date;
  if (last_day) {
    const auto d = core::dates::add_days(*last_day, window->nominal_days);
    if (d && core::dates::parse_ymd_calendar_1_9999(core::dates::format_ymd(*d))) next = core::dates::format_ymd(*d);
  }

  double confidence = group.size() >= 6 ? 0.4 : group.size() >= 4 ? 0.2 : 0.0;
  if (reference && last_day && static_cast<double>((*reference - *last_day).count()) <= window->recency_limit_days)
    confidence += 0.3;
  const auto regular =
      std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return std::llabs(g - modal) < kRegularWithin; });
  if (share(static_cast<std::size_t>(regular), gaps.size()) >= kRegularShare) confidence += 0.2;
  if (amount_class == AmountClass::fixed || amount_class == AmountClass::tight) confidence += 0.1;
  confidence = std::min(confidence, 1.0);

  std::set<std::string_view> accounts;
  IncomeStreamSuggestion s;
  for (const auto* t : group) {
    accounts.insert(t->account_id);
    s.transaction_ids.push_back(t->id);
  }
  s.normalized_merchant = key;
  s.display_name = latest.merchant_name ? *latest.merchant_name : latest.raw_description ? *latest.raw_description : key;
  if (is_federal_payer(key) || is_federal_payer(s.display_name)) s.source_type = IncomeSourceType::federal_salary;
  s.cadence = *cadence;
  s.amount_class = amount_class;
  s.mean_net_cents = money::round_to_int64_saturating(mean);
  s.stdev_net_cents = money::round_to_int64_saturating(stdev);
  s.modal_interval_days = modal;
  s.occurrence_count = group.size();
  s.most_recent_date = latest.date;
  s.next_expected_date = std::move(next);
  s.confidence = confidence;
  if (accounts.size() == 1) s.dominant_account_id = std::string(*accounts.begin());
  return s;
}

}  // namespace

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
    if (!reference) return {};
  } else {
    reference = core::dates::parse_ymd_calendar_1_9999(core::dates::utc_today_text());
  }
  if (transactions.empty() || !reference) return {};
  const int64_t back = std::clamp(options.look_back_days.value_or(kIncomeLookBackDays), -kMaxLookBackDays, kMaxLookBackDays);
  const auto cutoff_day = core::dates::add_days(*reference, -back);
  if (!cutoff_day) return {};
  const std::string cutoff = core::dates::format_ymd(*cutoff_day);
  const uint64_t min_occurrences = options.min_occurrences.value_or(kIncomeMinOccurrences);

  std::map<std::string, std::vector<const InflowTransactionLike*>> groups;
  for (const auto& t : transactions) {
    if (t.amount_cents >= 0 || t.date < cutoff) continue;
    std::string key = payee::normalize_payee(t.merchant_name ? *t.merchant_name : t.raw_description.value_or(""));
    if (key.empty()) continue;
    groups[std::move(key)].push_back(&t);
  }
  std::vector<IncomeStreamSuggestion> out;
  for (auto& [key, group] : groups) {
    if (group.size() < min_occurrences || group.size() < 2) continue;
    if (auto s = detect_group(key, group, reference)) out.push_back(std::move(*s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const IncomeStreamSuggestion& a, const IncomeStreamSuggestion& b) { return a.confidence > b.confidence; });
  return out;
}

json::Status from_json(json::Input in, DetectIncomeStreamsArgs& out) {
  json::ObjectReader r(in, "DetectIncomeStreamsArgs");
  r.required("transactions", out.transactions);
  r.required("options", out.options);
  return r.finish();
}

json::Value to_json(const DismissedIncomeSignature& s) {
  return json::ObjectWriter{}.field("normalizedMerchant", s.normalized_merchant).field("dismissedAt", s.dismissed_at).done();
}

db::SqlResult<std::vector<DismissedIncomeSignature>> load_dismissed_signatures(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kLoadSql, {user_id}, [](const db::Row& r) -> db::SqlResult<DismissedIncomeSignature> {
    auto key = r.get_text(0);
    if (!key) return std::unexpected(key.error());
    auto at = r.get_text(1);
    if (!at) return std::unexpected(at.error());
    return DismissedIncomeSignature{std::move(*key), std::move(*at)};
  });
}

db::SqlResult<void> dismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key) {
  auto n = conn.execute(kDismissSql, {user_id, key, core::now_rfc3339_millis()});
  if (!n) return std::unexpected(n.error());
  return {};
}

db::SqlResult<bool> undismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key) {
  auto n = conn.execute(kUndismissSql, {user_id, key});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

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
                                            const std::set<std::string>& configured, double min_confidence) {
  IncomeSuggestions out;
  out.total_detected = detected.size();
  for (auto& s : detected)
    if (!dismissed.contains(s.normalized_merchant) && !configured.contains(s.normalized_merchant) &&
        s.confidence >= min_confidence)
      out.suggestions.push_back(std::move(s));
  return out;
}

}  // namespace tobrink::services::forecast
