#include <gtest/gtest.h>

#include <chrono>

#include "core/dates/ymd.hpp"
#include "core/json/json.hpp"
#include "services/forecast/income_detection.hpp"
#include "services/forecast/pay_calendar.hpp"
#include "services/forecast/variable_spending.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
using services::recurrence::AmountClass;
using services::recurrence::InflowTransactionLike;
using services::recurrence::RecurrenceCadence;

namespace {

// Deposits of one payer from `first`, separated by `gaps` days.
std::vector<InflowTransactionLike> deposits(const char* first, std::vector<int> gaps, std::vector<int64_t> amounts = {},
                                            const char* payer = "ACME PAYROLL") {
  auto day = *core::dates::parse_ymd_calendar(first);
  std::vector<InflowTransactionLike> out;
  for (std::size_t i = 0; i <= gaps.size(); ++i) {
    if (i) day += std::chrono::days(gaps[i - 1]);
    out.push_back({"t" + std::to_string(i), core::dates::format_ymd(day), amounts.empty() ? -250'000 : -amounts[i],
                   std::string(payer), std::nullopt, "acct-1"});
  }
  return out;
}

std::vector<fc::IncomeStreamSuggestion> detect(const std::vector<InflowTransactionLike>& txns, const char* as_of,
                                               std::optional<uint64_t> min = std::nullopt,
                                               std::optional<int64_t> look_back = std::nullopt) {
  return fc::detect_income_streams(txns, {as_of, look_back, min});
}

}  // namespace

TEST(ForecastIncomeDetection, BiweeklyStreamAndItsConfidence) {
  auto s = detect(deposits("2026-01-02", {14, 14, 14}), "2026-02-23");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].cadence, RecurrenceCadence::biweekly);
  EXPECT_EQ(s[0].amount_class, AmountClass::fixed);
  EXPECT_EQ(s[0].modal_interval_days, 14);
  EXPECT_EQ(s[0].mean_net_cents, 250'000);
  EXPECT_EQ(s[0].stdev_net_cents, 0);
  EXPECT_EQ(s[0].dominant_account_id, "acct-1");
  EXPECT_EQ(s[0].occurrence_count, 4u);
  EXPECT_EQ(s[0].most_recent_date, "2026-02-13");
  EXPECT_EQ(s[0].next_expected_date, "2026-02-27");
  EXPECT_EQ(s[0].transaction_ids, (std::vector<std::string>{"t0", "t1", "t2", "t3"}));
  EXPECT_EQ(s[0].display_name, "ACME PAYROLL");
  const double summed = 0.2 + 0.3 + 0.2 + 0.1;
  EXPECT_EQ(s[0].confidence, summed);  // 0.7999999999999999, summed in that order

  // 22 days after the last deposit the recency share is gone.
  EXPECT_EQ(detect(deposits("2026-01-02", {14, 14, 14}), "2026-03-07").at(0).confidence, 0.2 + 0.2 + 0.1);
}

TEST(ForecastIncomeDetection, CadenceFromGaps) {
  struct Case {
    const char* first;
    std::vector<int> gaps;
    std::optional<RecurrenceCadence> want;
    int64_t modal;
    const char* next;
  };
  const Case cases[] = {
      {"2026-01-01", {15, 16, 15, 13}, RecurrenceCadence::semi_monthly, 15, "2026-03-16"},
      {"2026-01-01", {15, 16, 14, 13}, RecurrenceCadence::biweekly, 13, "2026-03-14"},
      {"2026-01-01", {15, 15, 15}, RecurrenceCadence::biweekly, 15, "2026-03-01"},
      {"2026-01-01", {14, 14, 28, 14, 14}, RecurrenceCadence::biweekly, 14, "2026-04-09"},
      {"2025-06-01", {30, 31, 30}, RecurrenceCadence::monthly, 30, "2025-09-30"},
      {"2026-01-01", {30, 45, 60}, std::nullopt, 0, ""},
      {"2026-01-01", {0, 0}, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    auto s = detect(deposits(c.first, c.gaps), "2026-03-10");
    if (!c.want) {
      EXPECT_TRUE(s.empty()) << c.gaps.size();
      continue;
    }
    ASSERT_EQ(s.size(), 1u) << c.next;
    EXPECT_EQ(s[0].cadence, *c.want) << c.next;
    EXPECT_EQ(s[0].modal_interval_days, c.modal) << c.next;
    EXPECT_EQ(s[0].next_expected_date, c.next);
  }
  // 14, 14, 28, 14, 14: four of five gaps near the mode earn the regularity share.
  auto missed = detect(deposits("2026-01-01", {14, 14, 28, 14, 14}), "2026-03-10");
  EXPECT_EQ(missed.at(0).confidence, 0.4 + 0.3 + 0.2 + 0.1 > 1.0 ? 1.0 : 0.4 + 0.3 + 0.2 + 0.1);
}

TEST(ForecastIncomeDetection, AmountClassesAreStrict) {
  struct Case {
    int64_t spread;  // amounts 10000 − spread, 10000, 10000 + spread: c = spread / 10000
    std::optional<AmountClass> want;
  };
  for (const auto& c : {Case{199, AmountClass::fixed}, Case{200, AmountClass::tight}, Case{1'000, AmountClass::loose},
                        Case{3'000, std::nullopt}}) {
    auto s = detect(deposits("2026-01-01", {14, 14}, {10'000 - c.spread, 10'000, 10'000 + c.spread}), "2026-02-01");
    if (!c.want) {
      EXPECT_TRUE(s.empty()) << c.spread;
      continue;
    }
    ASSERT_EQ(s.size(), 1u) << c.spread;
    EXPECT_EQ(s[0].amount_class, *c.want) << c.spread;
    EXPECT_EQ(s[0].stdev_net_cents, c.spread);
  }
}

TEST(ForecastIncomeDetection, FiltersAndGroups) {
  // Two deposits with a minimum of 1 still make a stream; one never does.
  EXPECT_EQ(detect(deposits("2026-01-01", {14}), "2026-01-20", 1).size(), 1u);
  EXPECT_TRUE(detect(deposits("2026-01-01", {}), "2026-01-20", 1).empty());
  EXPECT_TRUE(detect(deposits("2026-01-01", {14}), "2026-01-20").empty());

  auto txns = deposits("2026-01-01", {14, 14});
  txns.push_back({"out", "2026-01-20", 5'000, "ACME PAYROLL", std::nullopt, "acct-1"});
  txns.push_back({"zero", "2026-01-21", 0, "ACME PAYROLL", std::nullopt, "acct-1"});
  txns.push_back({"nokey", "2026-01-22", -5, std::nullopt, std::nullopt, "acct-1"});
  auto s = detect(txns, "2026-02-01");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].occurrence_count, 3u);

  // The cut-off compares texts: a date-time on the cut-off day counts, 0 days apart.
  std::vector<InflowTransactionLike> edge = {
      {"a", "2026-01-04", -100, "X CORP", std::nullopt, "a1"}, {"b", "2026-01-05", -100, "X CORP", std::nullopt, "a1"},
      {"c", "2026-01-05T09:00:00Z", -100, "X CORP", std::nullopt, "a2"},
      {"d", "2026-01-19", -100, "X CORP", std::nullopt, "a2"}, {"e", "2026-02-02", -100, "X CORP", std::nullopt, "a2"}};
  auto e = detect(edge, "2026-01-25", 1, 20);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].transaction_ids, (std::vector<std::string>{"b", "c", "d", "e"}));
  EXPECT_FALSE(e[0].dominant_account_id);
  EXPECT_EQ(e[0].modal_interval_days, 14);
  EXPECT_EQ(e[0].cadence, RecurrenceCadence::biweekly);

  EXPECT_TRUE(detect(deposits("2026-01-01", {14, 14}), "2026-02-3x").empty());
  EXPECT_TRUE(detect({}, "2026-02-01").empty());
  // A look-back beyond the calendar is held, not refused.
  EXPECT_EQ(detect(deposits("2026-01-01", {14, 14}), "2026-02-01", std::nullopt, INT64_MAX).size(), 1u);
}

TEST(ForecastIncomeDetection, SuggestionFilter) {
  std::vector<fc::IncomeStreamSuggestion> found(3);
  found[0].normalized_merchant = "a";
  found[0].confidence = 0.9;
  found[1].normalized_merchant = "b";
  found[1].confidence = 0.5;
  found[2].normalized_merchant = "c";
  found[2].confidence = 0.49;
  auto kept = fc::filter_income_suggestions(found, {"a"}, {}, 0.5);
  EXPECT_EQ(kept.total_detected, 3u);
  ASSERT_EQ(kept.suggestions.size(), 1u);
  EXPECT_EQ(kept.suggestions[0].normalized_merchant, "b");

  // The user's own "Salary" stream already counts the bank's federal payer: offered again,
  // accepting it would count the pay twice. Another amount, kind or cadence is another pay.
  fc::IncomeStreamSuggestion treasury;
  treasury.normalized_merchant = "us treasury 220 fed sal";
  treasury.confidence = 0.9;
  treasury.cadence = RecurrenceCadence::biweekly;
  treasury.mean_net_cents = 340'000;
  treasury.source_type = fc::IncomeSourceType::federal_salary;
  fc::IncomeRecurrence salary;
  salary.name = "Salary";
  salary.source_type = fc::IncomeSourceType::federal_salary;
  salary.cadence = fc::IncomeCadence::biweekly;
  salary.expected_net_cents = 330'000;
  const struct {
    const char* name;
    void (*change)(fc::IncomeRecurrence&);
    bool offered;
  } cases[] = {
      {"the same pay under another name", [](fc::IncomeRecurrence&) {}, false},
      {"a stream switched off", [](fc::IncomeRecurrence& r) { r.enabled = false; }, true},
      {"another kind of income", [](fc::IncomeRecurrence& r) { r.source_type = fc::IncomeSourceType::other_salary; }, true},
      {"another cadence", [](fc::IncomeRecurrence& r) { r.cadence = fc::IncomeCadence::monthly; }, true},
      {"more than a tenth apart", [](fc::IncomeRecurrence& r) { r.expected_net_cents = 300'000; }, true},
  };
  for (const auto& c : cases) {
    fc::IncomeRecurrence stream = salary;
    c.change(stream);
    const std::vector<fc::IncomeRecurrence> streams{stream};
    EXPECT_EQ(fc::filter_income_suggestions({treasury}, {}, fc::income_payee_keys(streams), 0.5, streams).suggestions.size(),
              c.offered ? 1u : 0u)
        << c.name;
  }
}

TEST(ForecastVariableSpending, WindowPercentilesAndFlags) {
  auto txn = [](const char* category, const char* date, int64_t amount, bool exclude = false) {
    return fc::VariableTxnLike{"t", date, amount, std::string(category), exclude};
  };
  fc::VariableSpendingOptions opts{.as_of_year = 2026, .as_of_month_zero = 2};
  std::vector<fc::VariableTxnLike> txns;
  const char* months[] = {"2025-09-10", "2025-10-10", "2025-11-10", "2025-12-10", "2026-01-10", "2026-02-10"};
  for (int i = 0; i < 6; ++i) txns.push_back(txn("Groceries", months[i], (i + 1) * 10'000));
  txns.push_back(txn("Groceries", "2026-03-01", 999'999));  // the as-of month never counts
  txns.push_back(txn("Groceries", "2026-02-11", -50'000));  // a refund does not lower
  txns.push_back(txn("Groceries", "2026-02-12", 7, true));
  txns.push_back(txn("Transfer", "2026-02-12", 7));
  txns.push_back(txn("Groceries", "2026-2", 7));
  for (int i = 0; i < 6; ++i) txns.push_back(txn("Rent", months[i], 5'000));
  for (int i = 0; i < 2; ++i) txns.push_back(txn("Gifts", months[i], 5'000));
  for (int i = 0; i < 3; ++i) txns.push_back(txn("Books", months[i], 5'000));
  txns.push_back({"n", "2026-01-10", 9, std::nullopt, false});
  opts.excluded_categories = {"Transfer"};
  auto d = fc::variable_spending_distribution(txns, opts);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (fc::VariableSpendingDistribution{"Groceries", 22'500, 35'000, 47'500, 6, true}));
  EXPECT_EQ(d[1], (fc::VariableSpendingDistribution{"Rent", 5'000, 5'000, 5'000, 6, false}));
  EXPECT_EQ(d[2].category, "Books");
  EXPECT_EQ(d[2].p25_cents, 0);
  EXPECT_TRUE(d[2].low_confidence);

  // January as-of: the whole window lies in the year before.
  fc::VariableSpendingOptions jan{.as_of_year = 2026, .as_of_month_zero = 0, .min_months = 1};
  auto j = fc::variable_spending_distribution(std::vector{txn("A", "2025-12-01", 5), txn("A", "2026-01-01", 5)}, jan);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].months_of_history, 1);
  EXPECT_TRUE(fc::variable_spending_distribution(txns, {.as_of_year = 2026, .as_of_month_zero = 2, .trailing_months = 0})
                  .empty());

  // Equal medians keep category order; half a cent rounds away from zero.
  std::vector<fc::VariableTxnLike> tie;
  const int64_t b_values[] = {100, 225, 227, 300, 300, 300};
  for (int i = 0; i < 6; ++i) {
    tie.push_back(txn("B", months[i], b_values[i]));
    tie.push_back(txn("Y", months[i], 300));
    tie.push_back(txn("X", months[i], 300));
  }
  auto t = fc::variable_spending_distribution(tie, opts);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].category, "X");
  EXPECT_EQ(t[1].category, "Y");
  EXPECT_EQ(t[2].category, "B");
  EXPECT_EQ(t[2].p25_cents, 226);  // 225.5
  EXPECT_DOUBLE_EQ(fc::percentile_linear(std::vector<int64_t>{}, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(fc::percentile_linear(std::vector<int64_t>{7}, 0.25), 7.0);
}

// A ledger of the whole months Dec to Feb (a deposit opens and closes it): the three
// months of the window before it are no history, not $0 months that halve the median.
TEST(ForecastVariableSpending, MonthsBeforeTheFirstRowAreNotZeroMonths) {
  auto txn = [](const char* category, const char* date, int64_t amount) {
    return fc::VariableTxnLike{"t", date, amount, std::string(category), false};
  };
  const fc::VariableSpendingOptions opts{.as_of_year = 2026, .as_of_month_zero = 2};
  const fc::VariableSpendingOptions two_months{.as_of_year = 2026, .as_of_month_zero = 2, .min_months = 2};
  const std::vector<fc::VariableTxnLike> rows{
      txn("Groceries", "2025-12-20", 30'000), txn("Groceries", "2026-01-10", 40'000),
      txn("Groceries", "2026-02-10", 50'000),
      // A late-starting category keeps its real $0 months inside the ledger's history.
      txn("Dining", "2026-01-05", 12'000), txn("Dining", "2026-02-05", 12'000), txn("Dining", "2026-02-20", 12'000)};
  std::vector<fc::VariableTxnLike> txns = rows;
  txns.push_back(txn("Paycheck", "2025-12-01", -200'000));
  txns.push_back(txn("Paycheck", "2026-02-28", -200'000));
  auto d = fc::variable_spending_distribution(txns, two_months);
  ASSERT_EQ(d.size(), 2u);
  // Groceries over Dec, Jan, Feb: 300, 400, 500 dollars.
  EXPECT_EQ(d[0], (fc::VariableSpendingDistribution{"Groceries", 35'000, 40'000, 45'000, 3, true}));
  // Dining over the same three months: 0, 120, 240 dollars.
  EXPECT_EQ(d[1], (fc::VariableSpendingDistribution{"Dining", 6'000, 12'000, 18'000, 2, true}));
  EXPECT_EQ(fc::variable_spending_distribution(txns, opts).size(), 1u);

  // Without the deposits the data run from Dec 20 to Feb 20, 63 days: two months back
  // from Feb 20 (Jan 21 - Feb 20, Dec 21 - Jan 20), Dec 20 a lone day before them.
  // Groceries 500, 400: p25 425, median 450, p75 475; Dining 240, 120: 150, 180, 210.
  auto short_ledger = fc::variable_spending_distribution(rows, two_months);
  ASSERT_EQ(short_ledger.size(), 2u);
  EXPECT_EQ(short_ledger[0], (fc::VariableSpendingDistribution{"Groceries", 42'500, 45'000, 47'500, 2, true}));
  EXPECT_EQ(short_ledger[1], (fc::VariableSpendingDistribution{"Dining", 15'000, 18'000, 21'000, 2, true}));
  EXPECT_TRUE(fc::variable_spending_distribution(rows, opts).empty());
}

namespace {

// A bank export from `first` to `last`: a paycheck on each of those two days, $1,400 of
// rent on every 1st and $120 of groceries every Sunday in between.
std::vector<fc::VariableTxnLike> bank_export(const char* first, const char* last) {
  using namespace std::chrono;
  std::vector<fc::VariableTxnLike> rows{{"pay", first, -250'000, "Paycheck"}, {"pay", last, -250'000, "Paycheck"}};
  for (sys_days d = *core::dates::parse_ymd_calendar(first); d <= *core::dates::parse_ymd_calendar(last);
       d += days{1}) {
    if (year_month_day{d}.day() == day{1}) rows.push_back({"rent", core::dates::format_ymd(d), 140'000, "Rent"});
    if (weekday{d} == Sunday) rows.push_back({"food", core::dates::format_ymd(d), 12'000, "Groceries"});
  }
  return rows;
}

}  // namespace

// As of December 2026 (the window June to November): an export of about three months
// counts as three months wherever its first and last days fall. Such a ledger is
// measured in months counted back from its last day; one that covers the window keeps
// its calendar months.
TEST(ForecastVariableSpending, AnExportCountsTheMonthsItCovers) {
  using D = fc::VariableSpendingDistribution;
  struct Case {
    const char* what;
    const char* first;
    const char* last;
    int32_t min_months;
    std::vector<D> want;
  };
  const Case cases[] = {
      // Nov 19 - Dec 18, Oct 19 - Nov 18, Sep 19 - Oct 18 (29 of its 30 days): one rent
      // each, and 4, 4, 5 Sundays: 480, 480, 600 -> p25 480, median 480, p75 540.
      // By calendar months it was Sep 0, Oct and Nov 1,400: rent left out.
      {"a 90-day export", "2026-09-20", "2026-12-18", 3,
       {{"Rent", 140'000, 140'000, 140'000, 3, true}, {"Groceries", 48'000, 48'000, 54'000, 3, true}}},
      // Two months back from Dec 18 (Oct 19 - Nov 18 has 30 of its 31 days): below three.
      {"a 60-day export", "2026-10-20", "2026-12-18", 3, {}},
      // The same two months when two suffice: one rent and 4 Sundays in each.
      {"a 60-day export, two months asked", "2026-10-20", "2026-12-18", 2,
       {{"Rent", 140'000, 140'000, 140'000, 2, true}, {"Groceries", 48'000, 48'000, 48'000, 2, true}}},
      // An export that stopped on Oct 17: Sep 18 - Oct 17, Aug 18 - Sep 17, Jul 18 - Aug 17
      // (29 of 31 days); one rent and 4 Sundays each. November is no $0 month.
      {"a 90-day export that stopped in October", "2026-07-20", "2026-10-17", 3,
       {{"Rent", 140'000, 140'000, 140'000, 3, true}, {"Groceries", 48'000, 48'000, 48'000, 3, true}}},
      // Whole months Sep to Nov: 4, 4 and 5 Sundays, as calendar months always gave.
      {"whole months Sep to Nov", "2026-09-01", "2026-11-30", 3,
       {{"Rent", 140'000, 140'000, 140'000, 3, true}, {"Groceries", 48'000, 48'000, 54'000, 3, true}}},
      // June to November, 4, 4, 5, 4, 4, 5 Sundays: sorted 480 x4, 600 x2 -> p25 480,
      // median 480, p75 480 + 0.75 x 120 = 570; (570 - 480) / 480 is no wide spread.
      {"the whole window", "2026-06-01", "2026-11-30", 3,
       {{"Rent", 140'000, 140'000, 140'000, 6, false}, {"Groceries", 48'000, 48'000, 57'000, 6, false}}},
      // The as-of month still never counts for a ledger that covers the window.
      {"the whole window and December to the 18th", "2026-06-01", "2026-12-18", 3,
       {{"Rent", 140'000, 140'000, 140'000, 6, false}, {"Groceries", 48'000, 48'000, 57'000, 6, false}}},
  };
  for (const auto& c : cases) {
    const fc::VariableSpendingOptions opts{.as_of_year = 2026, .as_of_month_zero = 11, .min_months = c.min_months};
    EXPECT_EQ(fc::variable_spending_distribution(bank_export(c.first, c.last), opts), c.want) << c.what;
  }
}

TEST(ForecastPayCalendar, NextStepAndAdvance) {
  struct Case {
    int64_t step;
    const char* start;
    std::optional<std::pair<int64_t, std::string>> want;
  };
  const Case cases[] = {
      // 52, 104 and 156 weeks.
      {3, "2025-06-15", std::pair<int64_t, std::string>{4, "2026-06-14"}},
      {4, "2026-06-15", std::pair<int64_t, std::string>{5, "2028-06-12"}},
      {7, "2026-06-15", std::pair<int64_t, std::string>{8, "2029-06-11"}},
      {9, "2026-06-15", std::pair<int64_t, std::string>{10, "2029-06-11"}},
      {1, "2024-02-29", std::pair<int64_t, std::string>{2, "2025-02-27"}},
      {1, "2025-06-15T10:00:00Z", std::pair<int64_t, std::string>{2, "2026-06-14"}},
      {10, "2026-06-15", std::nullopt},
      {0, "2026-06-15", std::nullopt},
      {1, "2026-02-30", std::nullopt},
      {1, "9999-06-15", std::nullopt},
  };
  for (const auto& c : cases) {
    auto n = fc::next_step_after(c.step, c.start);
    ASSERT_EQ(n.has_value(), c.want.has_value()) << c.step << " " << c.start;
    if (n) {
      EXPECT_EQ(n->next_step, c.want->first);
      EXPECT_EQ(n->next_step_date, c.want->second);
    }
  }

  fc::FederalMetadata four{.pay_plan = "GS", .step = 4, .next_step_increase_date = "2026-06-15",
                           .next_step_increase_delta_cents = 1'234};
  EXPECT_EQ(json::to_text(fc::advance_step_increase(four)), R"({"payPlan":"GS","step":5,"nextStepIncreaseDate":"2028-06-12"})");
  fc::FederalMetadata nine{.step = 9, .next_step_increase_date = "2026-06-15"};
  EXPECT_EQ(json::to_text(fc::advance_step_increase(nine)), R"({"step":10})");
  fc::FederalMetadata no_step{.next_step_increase_date = "2026-06-15"};
  EXPECT_EQ(fc::advance_step_increase(no_step), no_step);
  // An unreadable increase date leaves the record as it is, not promoted to step 10.
  fc::FederalMetadata unreadable{.step = 4, .next_step_increase_date = "soon", .next_step_increase_delta_cents = 5};
  EXPECT_EQ(fc::advance_step_increase(unreadable), unreadable);
}

TEST(ForecastPayCalendar, CountAndDrift) {
  const std::vector<std::string> pays = {"2026-01-02", "2026-01-16", "2026-01-30", "2026-02-13", "2026"};
  EXPECT_EQ(fc::count_biweekly_in_month(pays, "2026-01"), 3u);
  EXPECT_EQ(fc::count_biweekly_in_month(pays, ""), 5u);

  fc::CheckBiweeklyDriftArgs args{"2026-01-02",
                                  {"2026-01-16", "2026-01-30", "2026-01-20", "2026-01-19", "2026-01-09", "2025-12-26",
                                   "2025-12-12", "bad", "2026-01-20T00:00"},
                                  3};
  auto d = fc::check_biweekly_drift(args);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& e : d) got.push_back({e.date, e.drift_days});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"2026-01-20", 4}, {"2026-01-09", 7}, {"2025-12-26", 7}, {"2025-12-12", 7}, {"2026-01-20T00:00", 4}}));
  args.anchor_iso = "nope";
  EXPECT_TRUE(fc::check_biweekly_drift(args).empty());
}
