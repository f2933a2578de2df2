/*
 * Checks when a categorization rule matches a transaction, from the single predicate up to the
 * condition that joins several, along with the number reading and default date range around it.
 * Most cases run against the one row from sample_row, with predicates and conditions parsed from
 * JSON text. A value of the wrong type or shape is expected to mean no match, not an error. The
 * date range depends on the process-wide clock, so its test fixes the clock and releases it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/rules/matching.hpp"

using namespace tobrink;
using namespace tobrink::services::rules;

namespace {

// The fields are picked to separate near cases: the description is null while the subcategory is
// an empty string, the merchant has a letter outside ASCII, and 13 is what 12.5 rounds to.
RuleTxnRow sample_row() {
  RuleTxnRow r;
  r.id = "t1";
  r.merchant_name = "Le Café";
  r.raw_description = std::nullopt;
  r.amount_cents = 13;
  r.plaid_category = "FOOD_AND_DRINK";
  r.plaid_subcategory = "";
  r.account_id = "acct-a";
  r.date = "2026-03-31";
  return r;
}

// The result is dereferenced unchecked, so the text must parse. A value of the wrong type or a
// broken pattern such as "(" still parses and is judged only when matched.
RulePredicate predicate(const std::string& json_text) { return *json::from_text<RulePredicate>(json_text); }

struct Case {
  const char* predicate;
  bool matches;
};

}  // namespace

TEST(PredicateMatches, Table) {
  // Amount values are rounded before comparing, so 12.5 equals 13, and in a list the text "13" is
  // passed over while 12.6 still matches. Dates compare as text, which is also calendar order for
  // year-month-day. A between needs exactly two values of the right type, and a reversed pair
  // matches nothing. A null field fails each comparison, even contains_ci with an empty value, and
  // is_null ignores any value given.
  const Case cases[] = {
      // equals: bytes on text, integers on the amount
      {R"({"field":"merchant_name","op":"equals","value":"Le Café"})", true},
      {R"({"field":"merchant_name","op":"equals","value":"le café"})", false},
      {R"({"field":"amount_cents","op":"equals","value":12.5})", true},
      {R"({"field":"amount_cents","op":"equals","value":13})", true},
      {R"({"field":"amount_cents","op":"equals","value":"13"})", false},
      {R"({"field":"amount_cents","op":"equals"})", false},
      // equals_ci folds ASCII letters only
      {R"({"field":"merchant_name","op":"equals_ci","value":"LE CAFé"})", true},
      {R"({"field":"merchant_name","op":"equals_ci","value":"LE CAFÉ"})", false},
      {R"({"field":"amount_cents","op":"equals_ci","value":"13"})", false},
      // contains_ci / starts_with_ci use Unicode lower case
      {R"({"field":"merchant_name","op":"contains_ci","value":"CAFÉ"})", true},
      {R"({"field":"merchant_name","op":"contains_ci","value":""})", true},
      {R"({"field":"raw_description","op":"contains_ci","value":""})", false},
      {R"({"field":"merchant_name","op":"starts_with_ci","value":"LE C"})", true},
      {R"({"field":"merchant_name","op":"starts_with_ci","value":"CAF"})", false},
      {R"({"field":"merchant_name","op":"contains_ci","value":5})", false},
      // regex: case-sensitive unless asked, searched anywhere, never on the amount
      {R"({"field":"merchant_name","op":"regex","value":"Caf"})", true},
      {R"({"field":"merchant_name","op":"regex","value":"caf"})", false},
      {R"({"field":"merchant_name","op":"regex","value":"(?i)CAFÉ$"})", true},
      {R"({"field":"merchant_name","op":"regex","value":"("})", false},
      {R"({"field":"amount_cents","op":"regex","value":"13"})", false},
      // in
      {R"({"field":"account_id","op":"in","value":["acct-a",5]})", true},
      {R"({"field":"account_id","op":"in","value":["ACCT-A"]})", false},
      {R"({"field":"amount_cents","op":"in","value":["13",12.6]})", true},
      {R"({"field":"amount_cents","op":"in","value":"13"})", false},
      // order: field first, value second
      {R"({"field":"amount_cents","op":">","value":12})", true},
      {R"({"field":"amount_cents","op":">","value":13})", false},
      {R"({"field":"amount_cents","op":">=","value":13})", true},
      {R"({"field":"amount_cents","op":"<","value":"100"})", false},
      {R"({"field":"date","op":">","value":"2026-03-30"})", true},
      {R"({"field":"date","op":"<=","value":"2026-03-31"})", true},
      {R"({"field":"date","op":"<","value":"2026-03-31"})", false},
      // between, both ends included
      {R"({"field":"date","op":"between","value":["2026-03-01","2026-03-31"]})", true},
      {R"({"field":"date","op":"between","value":["2026-03-31","2026-03-01"]})", false},
      {R"({"field":"date","op":"between","value":["2026-03-01","2026-03-31","x"]})", false},
      {R"({"field":"date","op":"between","value":["2026-03-01",5]})", false},
      {R"({"field":"amount_cents","op":"between","value":[13,13]})", true},
      {R"({"field":"amount_cents","op":"between","value":[14,20]})", false},
      // nulls
      {R"({"field":"raw_description","op":"is_null"})", true},
      {R"({"field":"raw_description","op":"is_not_null"})", false},
      {R"({"field":"raw_description","op":"is_null","value":"x"})", true},
      {R"({"field":"raw_description","op":"equals","value":"x"})", false},
      {R"({"field":"plaid_subcategory","op":"is_null"})", false},
      {R"({"field":"amount_cents","op":"is_null"})", false},
      {R"({"field":"date","op":"is_not_null"})", true},
  };
  const RuleTxnRow row = sample_row();
  // One cache serves the whole table, so it must keep "Caf" and "caf" apart and must give the same
  // answer for the invalid pattern as a run without it.
  RegexCache cache;
  for (const auto& c : cases) {
    const RulePredicate p = predicate(c.predicate);
    EXPECT_EQ(predicate_matches(p, row), c.matches) << c.predicate;
    EXPECT_EQ(predicate_matches(p, row, &cache), c.matches) << "cached: " << c.predicate;
  }
}

TEST(PredicateMatches, InOnMerchantComparesTextElementsOnly) {
  RuleTxnRow row = sample_row();
  // The 5 in the list is skipped for a text field, and the remaining comparison is case-sensitive.
  const RulePredicate p = predicate(R"({"field":"merchant_name","op":"in","value":["Amazon",5]})");
  row.merchant_name = "Amazon";
  EXPECT_TRUE(predicate_matches(p, row));
  row.merchant_name = "amazon";
  EXPECT_FALSE(predicate_matches(p, row));
}

// Halves go away from zero, 12.5 to 13 and -12.5 to -13, where rounding to even would give 12 and
// -12. Numbers beyond 64 bits stop at the nearest limit, because converting such a double directly
// is undefined in C++. Text, booleans, null and arrays are not read as numbers at all.
TEST(ReadAsInteger, RoundsAndSaturates) {
  const struct {
    const char* value;
    std::optional<int64_t> want;
  } cases[] = {
      {"12.5", 13},
      {"-12.5", -13},
      {"12.4", 12},
      {"10.0", 10},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
      {"1e300", std::numeric_limits<int64_t>::max()},
      {"-1e300", std::numeric_limits<int64_t>::min()},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[5]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_as_integer(*json::parse(c.value)), c.want) << c.value;
}

TEST(ConditionMatches, EmptyListsAndShortCircuit) {
  const RuleTxnRow row = sample_row();
  // An empty all_of holds for each row, so a rule with that condition applies to everything, while
  // an empty any_of holds for none.
  EXPECT_TRUE(condition_matches(*json::from_text<RuleCondition>(R"({"all_of":[]})"), row));
  EXPECT_FALSE(condition_matches(*json::from_text<RuleCondition>(R"({"any_of":[]})"), row));
  // The amount is 13, so the first predicate fails and the second alone carries the condition.
  const auto any = *json::from_text<RuleCondition>(
      R"({"any_of":[{"field":"amount_cents","op":"equals","value":1},{"field":"date","op":"is_not_null"}]})");
  EXPECT_TRUE(condition_matches(any, row));
  // The reverse: the first predicate holds, and the null description then sinks the whole.
  const auto all = *json::from_text<RuleCondition>(
      R"({"all_of":[{"field":"amount_cents","op":"equals","value":13},{"field":"raw_description","op":"is_not_null"}]})");
  EXPECT_FALSE(condition_matches(all, row));
}

using Range = std::pair<std::string, std::string>;

TEST(DefaultLookbackRange, CountsFromTodayInUtc) {
  // At 23:00 UTC it is already March 2 in zones to the east, so a range counted in local time
  // could come out a day late.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(23)));
  // Ninety days back from 2026-03-01: 28 to February 1, 31 to January 1 and 31 to December 1.
  EXPECT_EQ(default_lookback_range(std::nullopt, std::nullopt), Range("2025-12-01", "2026-03-01"));
  // The missing start is counted from today and not from the given end, so the range can come out
  // reversed. Given bounds are passed through as they are, even "x".
  EXPECT_EQ(default_lookback_range(std::nullopt, "2020-01-01"), Range("2025-12-01", "2020-01-01"));
  EXPECT_EQ(default_lookback_range("x", std::nullopt), Range("x", "2026-03-01"));
  // The fixed time is shared by the whole process and would carry over into later tests.
  core::set_fixed_now(std::nullopt);
}
