/*
 * Decides whether a transaction satisfies a rule's condition. condition_matches combines the
 * predicates; predicate_matches settles the null tests and missing values, then sends amounts to
 * amount_matches and the other fields to text_matches. A predicate that cannot be evaluated,
 * because its value has the wrong JSON type, its pattern does not compile or its operator does not
 * suit the field, counts as no match and raises no error.
 */
#include "services/rules/matching.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/text_case.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::rules {

namespace {


constexpr int kLookbackDays = 90;

// The text of a text field, or nullptr when the column is null.
const std::string* text_field(RuleField field, const RuleTxnRow& row) {
  // Points into the row without copying, so the result is valid only as long as the row.
  auto opt = [](const std::optional<std::string>& s) { return s ? &*s : nullptr; };
  switch (field) {
    case RuleField::merchant_name: return opt(row.merchant_name);
    case RuleField::raw_description: return opt(row.raw_description);
    case RuleField::plaid_category: return opt(row.plaid_category);
    case RuleField::plaid_subcategory: return opt(row.plaid_subcategory);
    case RuleField::account_id: return &row.account_id;
    case RuleField::date: return &row.date;
    case RuleField::amount_cents: break;
  }
  return nullptr;
}

// The transaction's field stands on the left: gt means field > value. Text compares byte by byte,
// which puts "YYYY-MM-DD" dates in calendar order.
template <typename T>
bool ordered(RuleOp op, const T& field, const T& value) {
  switch (op) {
    case RuleOp::gt: return field > value;
    case RuleOp::lt: return field < value;
    case RuleOp::gte: return field >= value;
    case RuleOp::lte: return field <= value;
    default: return false;
  }
}

bool is_ordered(RuleOp op) { return op == RuleOp::gt || op == RuleOp::lt || op == RuleOp::gte || op == RuleOp::lte; }

bool amount_matches(RuleOp op, const json::Value& value, int64_t amount) {
  switch (op) {
    // read_as_integer gives an optional, and an empty one equals no amount, so an unreadable value
    // does not match even an amount of 0.
    case RuleOp::equals: return read_as_integer(value) == amount;
    case RuleOp::in:
      if (!value.is_array()) return false;
      for (const auto& e : value.as_array())
        if (read_as_integer(e) == amount) return true;
      return false;
    case RuleOp::between: {
      if (!value.is_array() || value.as_array().size() != 2) return false;
      auto low = read_as_integer(value.as_array()[0]);
      auto high = read_as_integer(value.as_array()[1]);
      // Both ends are included: [1000, 2000] takes 1000 and 2000. A reversed pair matches nothing.
      return low && high && *low <= amount && amount <= *high;
    }
    case RuleOp::is_not_null: return true;
    default:
      if (!is_ordered(op)) return false;  // text operators, regex, is_null
      if (auto v = read_as_integer(value)) return ordered(op, amount, *v);
      return false;
  }
}

bool text_matches(RuleOp op, const json::Value& value, std::string_view field, RegexCache* cache) {
  switch (op) {
    case RuleOp::equals: return value.is_string() && value.as_string() == field;
    // Folds ASCII letters only, whereas the next two operators lower both texts as Unicode.
    case RuleOp::equals_ci: return value.is_string() && core::equals_ascii_ci(field, value.as_string());
    case RuleOp::contains_ci:
      return value.is_string() &&
             core::unicode_lower(field).find(core::unicode_lower(value.as_string())) != std::string::npos;
    case RuleOp::starts_with_ci:
      return value.is_string() && core::unicode_lower(field).starts_with(core::unicode_lower(value.as_string()));
    case RuleOp::regex: {
      if (!value.is_string()) return false;
      // The cache owns the compiled pattern and keeps it for later rows; a null from it means
      // there is no usable pattern, hence no match.
      if (cache) {
        const re2::RE2* re = cache->get(value.as_string());
        return re && pattern_search(*re, field);
      }
      auto re = compile_rule_pattern(value.as_string());
      return re && pattern_search(**re, field);
    }
    case RuleOp::in:
      if (!value.is_array()) return false;
      for (const auto& e : value.as_array())
        if (e.is_string() && e.as_string() == field) return true;
      return false;
    case RuleOp::between: {
      if (!value.is_array() || value.as_array().size() != 2) return false;
      const auto& low = value.as_array()[0];
      const auto& high = value.as_array()[1];
      if (!low.is_string() || !high.is_string()) return false;
      // Inclusive at both ends and in byte order: a date between "2024-01-01" and "2024-01-31"
      // takes both of those days.
      return std::string_view(low.as_string()) <= field && field <= std::string_view(high.as_string());
    }
    case RuleOp::is_null: return false;
    case RuleOp::is_not_null: return true;
    default:
      // Only gt, lt, gte and lte can be true here; ordered() answers false for other operators.
      return value.is_string() && ordered(op, field, std::string_view(value.as_string()));
  }
}

// The zero padding keeps text order equal to date order, which comparisons of these strings depend
// on.
std::string ymd(std::chrono::sys_days day) {
  const std::chrono::year_month_day d{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

std::optional<int64_t> read_as_integer(const json::Value& value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (value.is_integer()) {
    // Held in 128 bits so that the range checks come before the narrowing: 10000000000000000000
    // becomes 9223372036854775807 instead of wrapping to a negative number.
    const __int128 v = value.as_integer();
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<int64_t>(v);
  }
  // 12.5 reads as 13 and -12.5 as -13.
  if (value.is_double()) return money::round_to_int64_saturating(value.as_double());  // halves away from zero
  return std::nullopt;
}

bool predicate_matches(const RulePredicate& p, const RuleTxnRow& row, RegexCache* cache) {
  if (p.field == RuleField::amount_cents) {
    // An amount is always present, so both null tests are answered without looking at the row or
    // at the predicate's value.
    if (p.op == RuleOp::is_null) return false;
    if (p.op == RuleOp::is_not_null) return true;
    return p.value && amount_matches(p.op, *p.value, row.amount_cents);
  }
  const std::string* field = text_field(p.field, row);
  if (p.op == RuleOp::is_null) return field == nullptr;
  if (p.op == RuleOp::is_not_null) return field != nullptr;
  // Past the null tests, a null field fails whatever the operator, so "less than" or "between"
  // never picks up rows that lack the field.
  if (!field || !p.value) return false;
  return text_matches(p.op, *p.value, *field, cache);
}

bool condition_matches(const RuleCondition& c, const RuleTxnRow& row, RegexCache* cache) {
  if (c.kind == RuleCondition::Kind::all_of) {
    for (const auto& p : c.predicates)
      if (!predicate_matches(p, row, cache)) return false;
    return true;
  }
  for (const auto& p : c.predicates)
    if (predicate_matches(p, row, cache)) return true;
  return false;
}

std::pair<std::string, std::string> default_lookback_range(std::optional<std::string> start,
                                                           std::optional<std::string> end) {
  const auto today = std::chrono::floor<std::chrono::days>(core::now());
  // Counted from today even when an end is given. With today 2024-03-31 the start is 2024-01-01.
  std::string s = start ? std::move(*start) : ymd(today - std::chrono::days(kLookbackDays));
  std::string e = end ? std::move(*end) : ymd(today);
  return {std::move(s), std::move(e)};
}

}  // namespace tobrink::services::rules
