/*
 * Runs detect_recurring_bills over made-up payment series and checks the cadence, amount class,
 * confidence and dates it proposes. series turns a list of gaps into dated payments that end a set
 * number of days before kToday, and detect passes them in with that same day as today, so results
 * do not move with the real clock. The later tests feed the proposals on to
 * filter_bill_suggestions.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/json/json.hpp"
#include "services/recurrence/detector.hpp"

using namespace tobrink;
namespace rc = tobrink::services::recurrence;
using core::dates::Day;
using rc::RecurrenceCadence;

namespace {

// Both the payment dates and the detector's look-back count from this day, so changing it shifts
// each literal date expected below.
const Day kToday = Day(std::chrono::year(2026) / 6 / 30);

// Payments of one payee ending `last_ago` days before today, separated by `gaps`
// (oldest gap first).
std::vector<rc::InflowTransactionLike> series(const std::string& payee, std::vector<int> gaps, int last_ago,
                                              std::vector<int64_t> amounts = {}) {
  // Built backwards from the newest payment: each gap, newest first, puts an earlier day at the
  // front, so the list ends up oldest first. Gaps {30, 31} ending 10 days ago give 2026-04-20,
  // 2026-05-20 and 2026-06-20.
  std::vector<Day> days{kToday - std::chrono::days(last_ago)};
  for (auto it = gaps.rbegin(); it != gaps.rend(); ++it) days.insert(days.begin(), days.front() - std::chrono::days(*it));
  std::vector<rc::InflowTransactionLike> out;
  // There is one payment more than there are gaps, and amounts is read by the same index, so it
  // must be empty or hold gaps.size() + 1 values.
  for (std::size_t i = 0; i < days.size(); ++i)
    out.push_back({payee + "-" + std::to_string(i), core::dates::format_ymd(days[i]),
                   amounts.empty() ? 1'500 : amounts[i], payee, std::nullopt, "acct-1"});
  return out;
}

std::vector<rc::BillSuggestion> detect(const std::vector<rc::InflowTransactionLike>& txns,
                                       std::optional<int64_t> min_occurrences = std::nullopt,
                                       const std::set<std::string>* dismissed = nullptr) {
  rc::BillDetectionOptions o;
  o.today = kToday;
  o.min_occurrences = min_occurrences;
  o.dismissed_payees = dismissed;
  auto r = rc::detect_recurring_bills(txns, o);
  // A failed detection is recorded here and then returned as an empty list, so a test that expects
  // no proposals still fails on an error.
  EXPECT_TRUE(r);
  return r ? *r : std::vector<rc::BillSuggestion>{};
}

}  // namespace

TEST(BillDetector, CadencesFromGaps) {
  struct Case {
    std::vector<int> gaps;
    std::optional<RecurrenceCadence> want;
  };
  // Near-equal gaps have to be told apart: a steady 14 is biweekly, while 14 to 16 mixed is
  // semi-monthly. One stray gap is tolerated (30, 30, 45 stays monthly), but three different ones
  // (30, 45, 60) give nothing, and neither do payments all on one day.
  const Case cases[] = {
      {{30, 31}, RecurrenceCadence::monthly},
      {{14, 16, 15, 14}, RecurrenceCadence::semi_monthly},
      {{14, 14, 14}, RecurrenceCadence::biweekly},
      {{30, 30, 45}, RecurrenceCadence::monthly},
      {{30, 45, 60}, std::nullopt},
      {{7, 7}, RecurrenceCadence::weekly},
      {{91, 90}, RecurrenceCadence::quarterly},
      {{365, 366}, std::nullopt},  // outside the default look-back
      {{0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = detect(series("Acme Power", c.gaps, 10));
    if (!c.want) {
      EXPECT_TRUE(out.empty()) << c.gaps.size();
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.gaps[0];
    EXPECT_EQ(out[0].cadence, *c.want) << c.gaps[0];
  }
}

TEST(BillDetector, MonthlyFixedExample) {
  auto out = detect(series("Acme Power", {30, 31}, 10));
  ASSERT_EQ(out.size(), 1u);
  const auto& s = out[0];
  EXPECT_EQ(s.amount_class, rc::AmountClass::fixed);
  EXPECT_EQ(s.confidence, 0.6);
  // Gaps 30 and 31 occur once each, and the tie goes to 30.
  EXPECT_EQ(s.modal_interval_days, 30);
  EXPECT_EQ(s.most_recent_date, "2026-06-20");
  // 2026-06-20 plus the 30-day interval; June has 30 days.
  EXPECT_EQ(s.next_expected_date, "2026-07-20");
  EXPECT_EQ(s.display_name, "Acme Power");
  EXPECT_EQ(s.transaction_ids, (std::vector<std::string>{"Acme Power-0", "Acme Power-1", "Acme Power-2"}));
  EXPECT_EQ(s.dominant_account_id, "acct-1");

  // Two payments: only with a minimum of 2.
  EXPECT_TRUE(detect(series("Acme Power", {30}, 10)).empty());
  EXPECT_EQ(detect(series("Acme Power", {30}, 10), 2).at(0).confidence, 0.6);
}

TEST(BillDetector, AmountClassesAndConfidenceSums) {
  // Coefficient of variation exactly 0.1 (90, 100, 110): loose, no fixed/tight bonus.
  auto loose = detect(series("Gym", {30, 30}, 10, {90, 100, 110}));
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].amount_class, rc::AmountClass::loose);
  // This is the sample deviation: the mean is 100, the squares 100, 0 and 100 sum to 200, and 200
  // / (3 - 1) = 100 has the root 10. Dividing by 3 would give about 8.
  EXPECT_EQ(loose[0].stdev_amount_cents, 10);
  // 0.3 or more: no proposal.
  EXPECT_TRUE(detect(series("Gym", {30, 30}, 10, {70, 100, 130})).empty());

  // Six payments, long ago: 0.4 + 0.2 + 0.1.
  auto old = detect(series("Water Co", {30, 30, 30, 30, 30}, 200));
  ASSERT_EQ(old.size(), 1u);
  // The printed text pins the order of the additions: in doubles 0.4 + 0.2 + 0.1 prints as below,
  // while 0.4 + 0.1 + 0.2 prints as 0.7.
  EXPECT_EQ(json::dump(json::Value(old[0].confidence)), "0.7000000000000001");
  auto all = detect(series("Water Co", {30, 30, 30, 30, 30}, 5));
  EXPECT_EQ(json::dump(json::Value(all[0].confidence)), "0.9999999999999999");
}

TEST(BillDetector, DismissedKeysSortingAndAccounts) {
  auto txns = series("Beta", {30, 30}, 10);
  auto more = series("Alpha", {30, 30}, 10);
  txns.insert(txns.end(), more.begin(), more.end());
  more = series("Alpha Two", {30, 30}, 10);
  // Two of three payments on one account are not enough to make it dominant.
  more[1].account_id = "acct-2";
  txns.insert(txns.end(), more.begin(), more.end());
  auto out = detect(txns);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].normalized_merchant, "alpha");
  EXPECT_EQ(out[1].normalized_merchant, "alpha two");
  EXPECT_FALSE(out[1].dominant_account_id);
  // Dismissals are compared with the normalized key, hence the lower case.
  const std::set<std::string> dismissed{"beta"};
  EXPECT_EQ(detect(txns, std::nullopt, &dismissed).size(), 2u);

  // The match is on the whole key, so "alpha two" survives along with "beta".
  auto kept = rc::filter_bill_suggestions(out, {"alpha"}, 0.0);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_TRUE(rc::filter_bill_suggestions(out, {}, 1.01).empty());

  // A present but empty merchant name gives no key.
  auto blank = series("", {30, 30}, 10);
  // The description holds a usable name, so an empty result shows it does not stand in for the
  // empty merchant.
  for (auto& t : blank) t.raw_description = "Acme Power";
  EXPECT_TRUE(detect(blank).empty());
}
