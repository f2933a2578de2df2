// What a rule condition means for one transaction: predicate_matches and
// condition_matches over the transaction's rule-visible fields (RuleTxnRow), and
// the default date window of the suggestion commands. Pure apart from
// default_lookback_range reading the clock; safe on any thread (a RegexCache
// passed in belongs to the caller).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/json/value.hpp"
#include "services/rules/rule_model.hpp"
#include "services/rules/rule_regex.hpp"

namespace tobrink::services::rules {

// A transaction as the matcher sees it. amount_cents: positive is an outflow.
struct RuleTxnRow {
  std::string id;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  int64_t amount_cents = 0;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::string account_id;
  std::string date;  // "YYYY-MM-DD"
};

// A JSON value read as a signed 64-bit integer: integers saturate at both ends,
// numbers with a fraction round half away from zero and saturate; anything else is
// none.
std::optional<int64_t> read_as_integer(const json::Value& value);

// Patterns are compiled through `cache` when given, else for this call only.
bool predicate_matches(const RulePredicate& predicate, const RuleTxnRow& row, RegexCache* cache = nullptr);
// all_of: every predicate (an empty list matches); any_of: at least one (an empty
// list does not). Stops as soon as the answer is known.
bool condition_matches(const RuleCondition& condition, const RuleTxnRow& row, RegexCache* cache = nullptr);

// (start, end) as "YYYY-MM-DD": a missing end is today's UTC date, a missing start
// today minus 90 days (whatever the end); given texts are returned unchanged.
std::pair<std::string, std::string> default_lookback_range(std::optional<std::string> start,
                                                           std::optional<std::string> end);

}  // namespace tobrink::services::rules
