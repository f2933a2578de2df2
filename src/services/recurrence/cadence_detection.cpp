/*
 * Turns the day gaps and amount spread of one payee into a cadence, an amount class and a score.
 * read_gaps counts the gaps, picks the modal one and passes both to cadence_of, which tries the
 * semi-monthly test before the gap windows. The modal gap and the amount class then go back into
 * detection_confidence. No state is kept between calls.
 */
#include "services/recurrence/cadence_detection.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "services/recurrence/cadence_windows.hpp"

namespace tobrink::services::recurrence {

namespace {

constexpr int64_t kSemiMonthlyMinGap = 12;
constexpr int64_t kSemiMonthlyMaxGap = 18;
constexpr std::size_t kSemiMonthlyMinGaps = 3;
constexpr double kGapShare = 0.6;
// Widens the window only when counting gaps; the modal gap itself must fit the unwidened window.
constexpr int64_t kWidening = 2;
constexpr double kRegularShare = 0.8;
constexpr int64_t kRegularWithin = 4;  // |gap − modal| below this

constexpr double kFixedBelow = 0.02;
constexpr double kTightBelow = 0.1;
constexpr double kLooseBelow = 0.3;

// The windows do not overlap, so at most one holds the modal gap. Every cadence listed needs a row
// with both limits set, as cadence_of dereferences them unchecked.
constexpr RecurrenceCadence kWindowOrder[] = {RecurrenceCadence::weekly,    RecurrenceCadence::biweekly,
                                              RecurrenceCadence::monthly,   RecurrenceCadence::quarterly,
                                              RecurrenceCadence::semi_annual, RecurrenceCadence::annual};

double share(std::size_t part, std::size_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

std::optional<RecurrenceCadence> cadence_of(std::span<const int64_t> gaps, int64_t modal,
                                            const std::map<int64_t, std::size_t>& counts) {
  // Has to run before the windows: gaps 14, 17, 14, 17 have modal gap 14 and would otherwise read
  // as biweekly. Two distinct gaps are required, so a steady 14 still goes on to the windows.
  if (gaps.size() >= kSemiMonthlyMinGaps && counts.size() >= 2 &&
      std::all_of(gaps.begin(), gaps.end(), [](int64_t g) { return g >= kSemiMonthlyMinGap && g <= kSemiMonthlyMaxGap; })) {
    std::vector<std::size_t> c;
    for (const auto& [gap, n] : counts) c.push_back(n);
    std::sort(c.rbegin(), c.rend());
    // Gaps 13, 14, 15, 16, 17 give 2/5 = 0.4 and fail here, then pass as biweekly.
    if (share(c[0] + c[1], gaps.size()) >= kGapShare) return RecurrenceCadence::semi_monthly;
  }
  for (RecurrenceCadence cad : kWindowOrder) {
    const CadenceWindow* w = cadence_window(cad);
    if (modal < *w->min_gap || modal > *w->max_gap) continue;
    // Gaps 30, 31, 30, 35, 61 have modal gap 30; three of five lie in 26..34, which just reaches
    // 0.6 and gives monthly.
    const auto within = std::count_if(gaps.begin(), gaps.end(),
                                      [&](int64_t g) { return g >= *w->min_gap - kWidening && g <= *w->max_gap + kWidening; });
    if (share(static_cast<std::size_t>(within), gaps.size()) >= kGapShare) return cad;
  }
  return std::nullopt;
}

}  // namespace

std::optional<GapReading> read_gaps(std::span<const int64_t> gaps) {
  // Also true for an empty span, so counts has at least one entry below.
  if (std::all_of(gaps.begin(), gaps.end(), [](int64_t g) { return g == 0; })) return std::nullopt;
  std::map<int64_t, std::size_t> counts;
  for (int64_t g : gaps) ++counts[g];
  int64_t modal = counts.begin()->first;
  std::size_t modal_count = 0;
  for (const auto& [gap, n] : counts)
    if (n > modal_count) {  // ascending keys: the smallest wins a tie
      modal = gap;
      modal_count = n;
    }
  auto cadence = cadence_of(gaps, modal, counts);
  if (!cadence) return std::nullopt;
  return GapReading{modal, *cadence};
}

// Limits are exclusive: 0.02 is already tight, and 0.3 has no class.
std::optional<AmountClass> amount_class_of(double cv) {
  if (cv < kFixedBelow) return AmountClass::fixed;
  if (cv < kTightBelow) return AmountClass::tight;
  if (cv < kLooseBelow) return AmountClass::loose;
  return std::nullopt;
}

double detection_confidence(std::size_t payments, bool recent, std::span<const int64_t> gaps, int64_t modal_gap,
                            AmountClass amount_class) {
  double confidence = payments >= 6 ? 0.4 : payments >= 4 ? 0.2 : 0.0;
  if (recent) confidence += 0.3;
  const auto regular =
      std::count_if(gaps.begin(), gaps.end(), [&](int64_t g) { return std::llabs(g - modal_gap) < kRegularWithin; });
  // With modal gap 30, gaps of 27..33 count as regular; four of five are enough.
  if (share(static_cast<std::size_t>(regular), gaps.size()) >= kRegularShare) confidence += 0.2;
  if (amount_class == AmountClass::fixed || amount_class == AmountClass::tight) confidence += 0.1;
  return std::min(confidence, 1.0);
}

}  // namespace tobrink::services::recurrence
