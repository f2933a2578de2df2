/*
 * Checks the dashboard's attention rules from snapshot to finished item. A snapshot is either
 * built in place or parsed from JSON, then handed to the evaluator together with a fixed clock and
 * options, and the resulting ids, titles and bodies are compared as exact text. Many tests fill a
 * single section, so that one rule alone can answer; the ranking test fills several to show order,
 * dismissal and the cap. The clock is passed in rather than read, which keeps ids and wording that
 * depend on the date repeatable.
 */
#include "services/dashboard/attention_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "core/json/json.hpp"
#include "core/programming_error.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
using namespace tobrink::services::dashboard;
using namespace std::chrono;

namespace {

// Builds a UTC time, since sys_days counts days without a time zone. The default hour is noon,
// twelve hours from either date change. A day past the month's end is not refused but rolls over:
// February 30 of 2025 becomes March 2.
core::TimePoint at(int y, unsigned m, unsigned d, int h = 12) {
  return core::TimePoint(sys_days(year(y) / m / d)) + hours(h);
}

// Returns the whole Result instead of unwrapping it, so a test can look at a refusal and its
// message as well as at the value. The text must be the full argument object, with the sections
// inside "snapshot".
json::Result<EvaluateAttentionRulesArgs> read_args(std::string_view text) {
  return json::from_text<EvaluateAttentionRulesArgs>(text);
}

// Default options dismiss nothing and leave the cap at the evaluator's own, which the ranking test
// shows to be three items.
std::vector<AttentionItem> eval(const AttentionSnapshot& s, core::TimePoint now = at(2025, 3, 10),
                                EvaluateOptions o = {}) {
  return evaluate_attention_rules(s, now, o);
}

}  // namespace

// A section that is null is accepted just as an absent one is. Inside a section, matchFullAt and
// topHoldings are required, though topHoldings may be empty. Status names must match exactly, so
// "Active" with a capital is refused. A repeated key is an error, while an unknown key is skipped
// along with whatever is nested in it.
TEST(AttentionSnapshot, ReadsStrictly) {
  struct Case {
    const char* text;
    // Integers are read by their spelling as well as their value: 12.0 cents and a max of 3.0 are
    // refused because of the decimal point. The range ends are tried too: 18446744073709551615 is
    // the largest unsigned 64-bit max and one more fails, and 2147483648 is one past a 32-bit
    // year.
    bool ok;
  } cases[] = {
      {R"({"snapshot":{}})", true},
      {R"({"snapshot":{"tsp":null,"categorySpending":null,"recurringBills":null,"netWorth":null,"forecast":null,
          "goals":null,"plaidItems":null,"liabilities":null,"investments":null,"pslf":null,"secure603":null}})", true},
      {R"({"snapshot":{"tsp":{"contributionPct":0.03}}})", false},
      {R"({"snapshot":{"tsp":{"matchFullAt":5}}})", true},
      {R"({"snapshot":{"recurringBills":{"items":[{"id":"1","description":"x","status":"overdue","averageAmountCents":1}]}}})", false},
      {R"({"snapshot":{"categorySpending":{"entries":[{"category":"a","monthToDateCents":1250.5,"trailing6moAverageCents":1}]}}})", false},
      {R"({"snapshot":{"categorySpending":{"entries":[{"category":"a","monthToDateCents":12.0,"trailing6moAverageCents":1}]}}})", false},
      {R"({"snapshot":{"netWorth":{"currentCents":9223372036854775808}}})", false},
      {R"({"snapshot":{},"options":{"max":-1}})", false},
      {R"({"snapshot":{},"options":{"max":0}})", true},
      {R"({"snapshot":{},"options":{"max":18446744073709551615}})", true},
      {R"({"snapshot":{},"options":{"max":18446744073709551616}})", false},
      {R"({"snapshot":{},"options":{"max":3.0}})", false},
      {R"({"snapshot":{"secure603":{"isMandated":true,"effectiveYear":2147483648,"currentYear":2026}}})", false},
      {R"({"snapshot":{"plaidItems":{"items":[{"id":"1","institutionName":"x","status":"Active"}]}}})", false},
      {R"({"snapshot":{"pslf":{"qualifyingPayments":1,"qualifyingPayments":2}}})", false},
      {R"({"snapshot":{"pslf":{"qualifyingPayments":1,"extra":{"any":[1,2]}}}})", true},
      {R"({"snapshot":{"investments":{"totalValueCents":5,"topHoldings":[]}}})", true},
      {R"({"snapshot":{"investments":{"totalValueCents":5}}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_args(c.text).has_value(), c.ok) << c.text;
  // Acceptance alone does not show where a value lands, so one row is read again. The integer 5
  // must arrive as the double 5.0, and the absent contribution must stay empty rather than become
  // 0, which would mean a real rate.
  auto tsp = read_args(R"({"snapshot":{"tsp":{"matchFullAt":5}}})");
  ASSERT_TRUE(tsp);
  EXPECT_EQ(tsp->snapshot.tsp->match_full_at, 5.0);
  EXPECT_FALSE(tsp->snapshot.tsp->contribution_pct);
  EXPECT_TRUE(eval(read_args(R"({"snapshot":{}})")->snapshot).empty());
}

// The ratio of spending to average picks the wording: a percentage below 5, a multiple with one
// decimal from 5, a whole multiple from 10. The choice uses the unrounded ratio, so 9.96 prints as
// 10.0 and not as 10. At 12.5 the half rounds up to 13.
TEST(AttentionRules, CategorySpikeTexts) {
  struct Case {
    double ratio;
    const char* body;  // nullptr: no item
  } cases[] = {
      {1.3, nullptr},
      {1.5, "Food and Drink is 50% above the trailing 6-month average month-to-date."},
      {4.999, "Food and Drink is 400% above the trailing 6-month average month-to-date."},
      {5, "Food and Drink is 5.0\u00D7 the trailing 6-month average month-to-date."},
      {9.96, "Food and Drink is 10.0\u00D7 the trailing 6-month average month-to-date."},
      {10, "Food and Drink is 10\u00D7 the trailing 6-month average month-to-date."},
      {12.5, "Food and Drink is 13\u00D7 the trailing 6-month average month-to-date."},
  };
  for (const auto& c : cases) {
    AttentionSnapshot s;
    // The average is fixed at 100000 cents, so ratio 1.5 becomes 150000 cents of spending. The
    // cast drops fractions of a cent, too little to move a row across a wording boundary. The
    // month count is left out, and its default gives the 6-month text.
    s.category_spending = CategorySpendingSnapshot{{{"FOOD_AND_DRINK", static_cast<int64_t>(c.ratio * 100000), 100000}}};
    auto items = eval(s, at(2025, 3, 10));
    // Rows without an item must leave here, before items[0] is touched on an empty vector.
    if (!c.body) {
      EXPECT_TRUE(items.empty()) << c.ratio;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.ratio;
    EXPECT_EQ(items[0].body, c.body);
    // The id joins the lower-case category key to the UTC month of the clock, while the title
    // shows the same category in readable form.
    EXPECT_EQ(items[0].id, "category_spike_food_and_drink_2025-03");
    EXPECT_EQ(items[0].title, "Food and Drink above trailing average");
  }
  // A younger history names the months it was averaged over.
  for (auto [months, body] : {std::pair{3, "Insurance is 50% above the trailing 3-month average month-to-date."},
                              std::pair{1, "Insurance is 50% above last month's spending month-to-date."}}) {
    AttentionSnapshot s;
    // The fourth value is the number of months averaged. With 1 there is no average to name, so
    // the text speaks of last month's spending instead.
    s.category_spending = CategorySpendingSnapshot{{{"INSURANCE", 150000, 100000, months}}};
    auto items = eval(s, at(2025, 3, 10));
    ASSERT_EQ(items.size(), 1u) << months;
    EXPECT_EQ(items[0].body, body);
  }
  EXPECT_EQ(category_key("Coffee Shops"), "coffee_shops");
  EXPECT_EQ(category_key("Caf\u00C9\u00A0Noir"), "caf\u00E9_noir");  // no-break space is white space
}

// Names in capitals or with underscores are rewritten, but one already in mixed case with spaces
// is kept, which is why "Coffee shops" does not gain a capital S. Leading underscores vanish, and
// a name of nothing else becomes empty.
TEST(AttentionRules, TitleCaseAndDollars) {
  EXPECT_EQ(title_case_name("FOOD_AND_DRINK"), "Food and Drink");
  EXPECT_EQ(title_case_name("GROCERIES"), "Groceries");
  EXPECT_EQ(title_case_name("dining_out"), "Dining Out");
  EXPECT_EQ(title_case_name("Coffee shops"), "Coffee shops");
  EXPECT_EQ(title_case_name("Coffee Shops"), "Coffee Shops");
  EXPECT_EQ(title_case_name("__THE_HOME"), "The Home");
  EXPECT_EQ(title_case_name("___"), "");
  EXPECT_EQ(title_case_name("\u00DFTRASSE_X"), "SStrasse X");  // full mapping: one letter becomes two
  // The argument is in dollars, not cents: 1234567 is over a million dollars.
  EXPECT_EQ(format_whole_dollars(1234567), "1,234,567");
  EXPECT_EQ(format_whole_dollars(-2500), "-2,500");
  EXPECT_EQ(format_whole_dollars(999), "999");
  EXPECT_EQ(format_whole_dollars(0), "0");
}

TEST(AttentionRules, SingleRuleTexts) {
  {
    AttentionSnapshot s;
    s.tsp = TspSnapshot{0.03, 0.05};
    // at(0) throws on an empty vector, so a missing item fails the test instead of reading out of
    // bounds. Rates are fractions here: 0.03 prints as 3%.
    EXPECT_EQ(eval(s).at(0).body, "TSP contribution rate is 3%. Full match engages at 5%.");
    // A rate equal to the full-match rate leaves no gap, hence no item.
    s.tsp = TspSnapshot{0.05, 0.05};
    EXPECT_TRUE(eval(s).empty());
  }
  {
    AttentionSnapshot s;
    // The current worth comes first, then that of a month ago, both in cents. A fall from $100,000
    // to $95,000 is exactly 5% and already counts; $95,100 below is 4.9% and does not.
    s.net_worth = NetWorthSnapshot{9500000, 10000000};
    auto items = eval(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].body, "Net worth $95,000 is down 5% from $100,000 a month ago.");
    EXPECT_EQ(items[0].id, "net_worth_drop_2025-03");
    s.net_worth = NetWorthSnapshot{9510000, 10000000};
    EXPECT_TRUE(eval(s).empty());
    // With an earlier worth of 0 there is no base for a percentage, so the rule stays silent.
    s.net_worth = NetWorthSnapshot{9510000, 0};
    EXPECT_TRUE(eval(s).empty());
  }
  // A milestone is announced from 5 payments away, so 95 speaks and 94 does not. Reaching 100
  // switches to the pslf_final id with the payments left, 120 - 100 = 20. Neither 0, 20 nor the
  // full 120 gives an item.
  struct Pslf {
    int64_t n;
    const char* id;
    const char* body;
  } pslf[] = {
      {95, "pslf_milestone_100", "95 of 120 qualifying payments; 5 from the 100 milestone."},
      {94, nullptr, nullptr},
      {100, "pslf_final_100", "100 of 120 qualifying payments; 20 to go."},
      {20, nullptr, nullptr},
      {120, nullptr, nullptr},
      {0, nullptr, nullptr},
  };
  for (const auto& c : pslf) {
    AttentionSnapshot s;
    s.pslf = PslfSnapshot{c.n};
    auto items = eval(s);
    if (!c.id) {
      EXPECT_TRUE(items.empty()) << c.n;
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, c.id);
    EXPECT_EQ(items[0].body, c.body);
    EXPECT_EQ(items[0].rule_id, "pslf_milestone");
  }
  // The years compared are both from the snapshot: the clock stays in 2025, yet a current year of
  // 2026 makes the 2026 rule active. Only the effective year itself and the year before it give an
  // item, and only when mandated.
  struct Secure {
    bool mandated;
    int32_t effective, current;
    const char* id;
  } secure[] = {{true, 2026, 2025, "secure603_next_2026"},
                {true, 2026, 2026, "secure603_active_2026"},
                {true, 2026, 2027, nullptr},
                {true, 2028, 2026, nullptr},
                {false, 2026, 2026, nullptr}};
  for (const auto& c : secure) {
    AttentionSnapshot s;
    s.secure603 = Secure603Snapshot{c.mandated, c.effective, c.current};
    auto items = eval(s);
    if (!c.id) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, c.id);
  }
}

// Days are counted between calendar dates, not in 24-hour spans: from noon on the 10th, the 11th
// is tomorrow although it begins twelve hours later. The window runs from one day past due to
// seven days ahead. A date without zero padding, such as 2025-3-10, yields no item.
TEST(AttentionRules, LiabilityDueDays) {
  // now 2025-03-10 UTC.
  struct Case {
    const char* due;
    const char* title;
    const char* body;
  } cases[] = {
      {"2025-03-09", "Card payment due yesterday", "Card minimum payment of $25.00 was due yesterday."},
      {"2025-03-10", "Card payment due today", "Card minimum payment of $25.00 is due today."},
      {"2025-03-11", "Card payment due tomorrow", "Card minimum payment of $25.00 is due tomorrow."},
      {"2025-03-17", "Card payment due in 7 days", "Card minimum payment of $25.00 is due in 7 days."},
      {"2025-03-18", nullptr, nullptr},
      {"2025-03-08", nullptr, nullptr},
      {"2025-3-10", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    AttentionSnapshot s;
    // This amount is in dollars, unlike the cents fields of other sections: 25.0 prints as $25.00.
    s.liabilities = LiabilitiesSnapshot{{{"a1", "Card", LiabilityKind::credit, 25.0, std::string(c.due), std::nullopt}}};
    auto items = eval(s);
    if (!c.title) {
      EXPECT_TRUE(items.empty()) << c.due;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.due;
    EXPECT_EQ(items[0].title, c.title);
    EXPECT_EQ(items[0].body, c.body);
    // The due date is part of the id, so dismissing one payment does not hide the next one on the
    // same account.
    EXPECT_EQ(items[0].id, std::string("liability_due_a1_") + c.due);
  }
  // Due today like the card above that gave an item, so it is the mortgage kind that keeps this
  // one out.
  AttentionSnapshot m;
  m.liabilities = LiabilitiesSnapshot{{{"a1", "Home", LiabilityKind::mortgage, 25.0, "2025-03-10", std::nullopt}}};
  EXPECT_TRUE(eval(m).empty());
}

// Items are ordered by severity, alert before attention before info, and equal severities keep the
// order of the rule table. The cap is applied after ranking, so the info item falls off first.
TEST(AttentionRules, RankingDismissalAndMax) {
  AttentionSnapshot s;
  s.pslf = PslfSnapshot{100};                                       // info
  s.tsp = TspSnapshot{0.03, 0.05};                                  // attention
  s.liabilities = LiabilitiesSnapshot{{{"a", "Card", LiabilityKind::credit, 25.0, "2025-03-12", std::nullopt}}};  // alert
  s.forecast = ForecastSnapshot{std::nullopt, std::nullopt, "Jun 2026", 1};  // alert, earlier in the table
  // Two stopped bills still make one candidate, for the first of them. That gives five candidates
  // in all for the default cap to cut to three.
  s.recurring_bills = RecurringBillsSnapshot{{{"7", "Gym", BillAttentionStatus::stopped, std::nullopt, 100, std::nullopt},
                                              {"8", "Pool", BillAttentionStatus::stopped, std::nullopt, 100, std::nullopt}}};
  auto three = eval(s);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].id, "forecast_breach_Jun_2026");
  EXPECT_EQ(three[1].rule_id, "liability_payment_due_soon");
  EXPECT_EQ(three[2].id, "tsp_match_gap");
  // A cap of 20 is far above the candidates, so any item missing here was removed by dismissal,
  // not by the cap.
  auto all = eval(s, at(2025, 3, 10), EvaluateOptions{std::vector<std::string>{"bill_stopped_7"}, 20});
  ASSERT_EQ(all.size(), 4u);  // the dismissed bill is not replaced by the second stopped one
  EXPECT_EQ(all.back().id, "pslf_final_100");
  // A max of 0 is a real limit that returns nothing, whereas an unset max means the default.
  EXPECT_TRUE(eval(s, at(2025, 3, 10), EvaluateOptions{std::nullopt, 0}).empty());
  EXPECT_EQ(json::dump(json::to_value(three[0])),
            R"({"id":"forecast_breach_Jun_2026","ruleId":"forecast_threshold_breach","title":"Forecast approaching threshold","body":"Forecast p25 ending balance breaches threshold in Jun 2026.","severity":"alert","deepLink":"/cash-flow"})");
}

namespace {
std::optional<AttentionItem> throws(const AttentionSnapshot&, core::TimePoint) { throw ProgrammingError("broken"); }
std::optional<AttentionItem> fine(const AttentionSnapshot&, core::TimePoint) {
  return AttentionItem{"x", "x", "t", "b", AttentionSeverity::info, std::nullopt};
}
}  // namespace

TEST(AttentionRules, ThrowingRuleIsContained) {
  // The capture has to exist before the evaluation, or the log record would be missed.
  tobrink::testing::LogCapture logs;
  // The throwing rule goes first: the item from the second then proves that evaluation went on
  // after the exception.
  const AttentionRule rules[] = {throws, fine};
  auto items = evaluate_attention_rules(AttentionSnapshot{}, at(2025, 3, 10), {}, rules);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "x");
  // An item without a deep link leaves the key out of the JSON altogether rather than writing
  // null.
  EXPECT_EQ(json::dump(json::to_value(items[0])), R"({"id":"x","ruleId":"x","title":"t","body":"b","severity":"info"})");
  const auto* e = logs.find("attention-rules: a rule panicked");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->target, kAttentionTarget);
}

// For goals the lowest pace ratio wins and a tie goes to the earlier one: b and c both have 0.3,
// so b is reported as 70% behind. A holding counts from 60% of the total, so 6000 of 10000 speaks
// and 5999 does not. It is named by ticker, else by security name, else as a single holding with
// the id ending in "top".
TEST(AttentionRules, GoalsHoldingsBanksBillsAndForecast) {
  // now 2025-03-10 UTC; each snapshot makes at most one item.
  struct Case {
    // The first bank needing a new login or disconnected is taken, and a new-accounts mark may be
    // any text, here "x". A varied bill quotes amounts only when the latest is present and the
    // average is not 0. A forecast needs a month label, and a breach 2 months away is too far
    // while -1 still counts.
    const char* snapshot;
    const char* id;  // nullptr: no item
    const char* title;
    const char* body;
  } cases[] = {
      {R"({"goals":{"items":[{"id":"a","name":"A","observedPaceRatio":0.5,"targetAmountCents":1},
          {"id":"b","name":"B","observedPaceRatio":0.3,"targetAmountCents":1},
          {"id":"c","name":"C","observedPaceRatio":0.3,"targetAmountCents":1}]}})",
       "goal_behind_b", "B is behind pace", "B is 70% behind required pace year-to-date."},
      {R"({"goals":{"items":[{"id":"a","name":"A","observedPaceRatio":0.9,"targetAmountCents":1}]}})", nullptr},
      {R"({"investments":{"totalValueCents":10000,"topHoldings":[{"tickerSymbol":"VTI","securityName":"Total",
          "institutionValueCents":6000}]}})",
       "holdings_concentration_VTI", "60% of investments are in VTI",
       "VTI accounts for 60% of your linked non-TSP investment value."},
      {R"({"investments":{"totalValueCents":10000,"topHoldings":[{"institutionValueCents":3000},
          {"tickerSymbol":"BIG","institutionValueCents":7000}]}})",
       nullptr},  // only the first holding is looked at
      {R"({"investments":{"totalValueCents":10000,"topHoldings":[{"institutionValueCents":7500}]}})",
       "holdings_concentration_top", "75% of investments are in a single holding",
       "a single holding accounts for 75% of your linked non-TSP investment value."},
      {R"({"investments":{"totalValueCents":10000,"topHoldings":[{"securityName":"Bond Fund","institutionValueCents":5999}]}})",
       nullptr},
      {R"({"investments":{"totalValueCents":10000,"topHoldings":[{"securityName":"Bond Fund","institutionValueCents":9000}]}})",
       "holdings_concentration_Bond Fund", "90% of investments are in Bond Fund",
       "Bond Fund accounts for 90% of your linked non-TSP investment value."},
      {R"({"plaidItems":{"items":[{"id":"4","institutionName":"Ok","status":"active"},
          {"id":"5","institutionName":"Acme","status":"pending_reauth"},
          {"id":"6","institutionName":"Gone","status":"disconnected"}]}})",
       "plaid_item_5", "Acme needs attention", "Acme login expired \u2014 Plaid stopped syncing this account."},
      {R"({"plaidItems":{"items":[{"id":"4","institutionName":"Ok","status":"active","newAccountsAvailableAt":"x"}]}})",
       "plaid_new_accounts_4", "Ok has new accounts",
       "Ok has accounts that aren't connected yet \u2014 open Choose accounts to add to opt in."},
      {R"({"recurringBills":{"items":[{"id":"6","description":"Pool","status":"pending","averageAmountCents":1000},
          {"id":"7","description":"Gym","status":"amount_varied","averageAmountCents":1000,"latestAmountCents":1250}]}})",
       "bill_varied_7_2025-03", "Gym amount changed", "Gym charged $12.50 this cycle vs $10.00 average."},
      {R"({"recurringBills":{"items":[{"id":"7","description":"Gym","status":"amount_varied","averageAmountCents":1000}]}})",
       "bill_varied_7_2025-03", "Gym amount changed", "Gym charged a different amount than its typical cycle."},
      {R"({"recurringBills":{"items":[{"id":"7","description":"Gym","status":"amount_varied","averageAmountCents":0,
          "latestAmountCents":1250}]}})",
       "bill_varied_7_2025-03", "Gym amount changed", "Gym charged a different amount than its typical cycle."},
      {R"({"forecast":{"firstBreachMonthLabel":"Jun 2026","monthsToBreach":2}})", nullptr},
      {R"({"forecast":{"firstBreachMonthLabel":"Jun 2026","monthsToBreach":-1}})", "forecast_breach_Jun_2026",
       "Forecast approaching threshold", "Forecast p25 ending balance breaches threshold in Jun 2026."},
      {R"({"forecast":{"monthsToBreach":0}})", nullptr},
  };
  for (const auto& c : cases) {
    // Rows hold just the snapshot value, so the outer object is added here. Starting from
    // std::string makes the + a string join, which two plain literals could not do.
    auto args = read_args(std::string(R"({"snapshot":)") + c.snapshot + "}");
    // The message is built only on failure, so error() is not called on a successful result.
    ASSERT_TRUE(args) << c.snapshot << ": " << args.error().message;
    auto items = eval(args->snapshot);
    if (!c.id) {
      EXPECT_TRUE(items.empty()) << c.snapshot;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.snapshot;
    EXPECT_EQ(items[0].id, c.id);
    EXPECT_EQ(items[0].title, c.title);
    EXPECT_EQ(items[0].body, c.body);
  }
}

// The month in the id follows UTC, so the dismissed March id stops matching at midnight UTC on
// April 1, although the snapshot has not changed.
TEST(AttentionRules, MonthlyIdsComeBackInTheNextUtcMonth) {
  AttentionSnapshot s;
  s.net_worth = NetWorthSnapshot{9000000, 10000000};
  EvaluateOptions dismissed{std::vector<std::string>{"net_worth_drop_2025-03"}, std::nullopt};
  // 23:59 on March 31 is the last minute in which the dismissal still holds; the next check is one
  // minute later.
  EXPECT_TRUE(eval(s, at(2025, 3, 31, 23) + minutes(59), dismissed).empty());
  auto april = eval(s, at(2025, 4, 1, 0), dismissed);
  ASSERT_EQ(april.size(), 1u);
  EXPECT_EQ(april[0].id, "net_worth_drop_2025-04");
}
