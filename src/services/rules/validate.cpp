/*
 * Judges a rule candidate piece by piece and returns the texts of what is wrong with it.
 * validate_rule goes through name, priority, condition and action in that order, and hands each
 * predicate to check_predicate, which weighs the value against the operator and the field. An
 * ordinary problem does not end the walk, but an absent or empty condition or an absent action
 * does, since nothing after it is then looked at. The order of the checks is therefore the order
 * of the messages, which join_messages makes into one text.
 */
#include "services/rules/validate.hpp"

#include "services/rules/rule_regex.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::rules {

namespace {

namespace tx = services::transactions;

constexpr const char* kNameEmpty = "name must be a non-empty string";
constexpr const char* kPriorityNegative = "priority must be a non-negative integer";
constexpr const char* kConditionMissing = "condition must be an object with all_of or any_of";
constexpr const char* kConditionEmptyPrefix = "condition.";
constexpr const char* kConditionEmptySuffix = " must be a non-empty array of predicates";
constexpr const char* kActionMissing = "action must be an object";
constexpr const char* kActionEmpty =
    "action must specify at least one of set_user_category, set_tax_category, mark_excluded, add_note";
constexpr const char* kUserCategoryEmpty = "action.set_user_category must be a non-empty string";
constexpr const char* kTaxCategoryPrefix = "action.set_tax_category \"";
constexpr const char* kTaxCategorySuffix = "\" is not a known tax category ID";
constexpr const char* kNoteTooLong = "action.add_note max length is 500 characters";
constexpr const char* kUserCategoryTooLong = "action.set_user_category max length is 60 characters";
constexpr const char* kTaxCategoryTooLong = "action.set_tax_category max length is 60 characters";

// These pieces follow "condition[i]". Those that begin with a space come after ".op=" and the
// operator name, and the two that end in a space are followed by the field name.
constexpr const char* kOpPrefix = ".op=";
constexpr const char* kNeedsStringOrNumber = " requires a string or number value";
constexpr const char* kNotOnNumericField = " not valid on numeric field ";
constexpr const char* kRegexNeedsString = ".op=regex requires a string pattern";
constexpr const char* kRegexInvalid = ".op=regex value is not a valid regular expression";
constexpr const char* kRegexTooLong = ".op=regex value is longer than 4096 bytes";
constexpr const char* kInNeedsArray = ".op=in requires a non-empty array value";
constexpr const char* kNumericNeedsNumber = " on numeric field requires a number value";
constexpr const char* kDateNeedsString = " on date field requires an ISO date string";
constexpr const char* kNotOnUnorderedField = " not valid on unordered string field ";
constexpr const char* kBetweenNeedsPair = ".op=between requires a 2-element tuple value";
constexpr const char* kBetweenNeedsNumbers = ".op=between on numeric field requires number endpoints";
constexpr const char* kMustNotCarryValue = " must not carry a value";

bool is_blank(const std::string& s) { return tx::trim_white_space(s).empty(); }

bool is_string_or_number(const std::optional<json::Value>& v) { return v && (v->is_string() || v->is_number()); }

// The texts that follow a predicate's "condition[i]" prefix.
void check_predicate(const RulePredicate& p, const std::string& prefix, std::vector<std::string>& out) {
  const std::string op(op_name(p.op));
  const std::string field(field_name(p.field));
  auto add = [&](std::string text) { out.push_back(prefix + text); };
  switch (p.op) {
    case RuleOp::equals:
      if (!is_string_or_number(p.value)) add(kOpPrefix + op + kNeedsStringOrNumber);
      break;
    // The two tests are independent, so a predicate on amount_cents without a value yields two
    // messages.
    case RuleOp::equals_ci:
    case RuleOp::contains_ci:
    case RuleOp::starts_with_ci:
      if (!is_string_or_number(p.value)) add(kOpPrefix + op + kNeedsStringOrNumber);
      if (p.field == RuleField::amount_cents) add(kOpPrefix + op + kNotOnNumericField + field);
      break;
    case RuleOp::regex:
      // The string test must come first, because as_string is called only on a value known to be a
      // string. The pattern is compiled just to learn whether it can be; the result is dropped.
      if (!p.value || !p.value->is_string()) {
        add(kRegexNeedsString);
      } else if (auto re = compile_rule_pattern(p.value->as_string()); !re) {
        add(re.error() == PatternProblem::too_long ? kRegexTooLong : kRegexInvalid);
      }
      break;
    case RuleOp::in:
      if (!p.value || !p.value->is_array() || p.value->as_array().empty()) add(kInNeedsArray);
      break;
    case RuleOp::gt:
    case RuleOp::lt:
    case RuleOp::gte:
    case RuleOp::lte:
      // The field decides which type an ordering operator needs: a number for amount_cents, a
      // string for date. Other fields are refused whatever the value is.
      if (p.field == RuleField::amount_cents) {
        if (!p.value || !p.value->is_number()) add(kOpPrefix + op + kNumericNeedsNumber);
      } else if (p.field == RuleField::date) {
        if (!p.value || !p.value->is_string()) add(kOpPrefix + op + kDateNeedsString);
      } else {
        add(kOpPrefix + op + kNotOnUnorderedField + field);
      }
      break;
    case RuleOp::between:
      // The size is settled here, before pair[0] and pair[1] are read. The endpoints' order is not
      // compared, so [10, 5] passes on amount_cents.
      if (!p.value || !p.value->is_array() || p.value->as_array().size() != 2) {
        add(kBetweenNeedsPair);
      } else if (p.field == RuleField::amount_cents) {
        const auto& pair = p.value->as_array();
        if (!pair[0].is_number() || !pair[1].is_number()) add(kBetweenNeedsNumbers);
      }
      break;
    case RuleOp::is_null:
    case RuleOp::is_not_null:
      if (p.value) add(kOpPrefix + op + kMustNotCarryValue);
      break;
  }
}

}  // namespace

std::vector<std::string> validate_rule(const RuleCandidate& c) {
  std::vector<std::string> out;
  if (c.name && is_blank(*c.name)) out.push_back(kNameEmpty);
  if (c.priority && *c.priority < 0) out.push_back(kPriorityNegative);
  // Without a condition there are no predicates to walk, so the action's problems go unreported
  // until the condition is there.
  if (!c.condition) {
    out.push_back(kConditionMissing);
    return out;
  }
  if (c.condition->predicates.empty()) {
    out.push_back(std::string(kConditionEmptyPrefix) + std::string(condition_key(c.condition->kind)) +
                  kConditionEmptySuffix);
    return out;
  }
  // The index counts from zero: a problem in the second predicate starts with "condition[1]".
  for (std::size_t i = 0; i < c.condition->predicates.size(); ++i)
    check_predicate(c.condition->predicates[i], "condition[" + std::to_string(i) + "]", out);
  if (!c.action) {
    out.push_back(kActionMissing);
    return out;
  }
  const RuleAction& a = *c.action;
  // A mark_excluded of false counts as absent, so an action holding only that gets kActionEmpty.
  // The other three count by presence alone, even when their text is empty.
  if (!a.set_user_category && !a.set_tax_category && !a.mark_excluded.value_or(false) && !a.add_note)
    out.push_back(kActionEmpty);
  // The else keeps this to one message: 70 spaces are reported as empty, not as too long. Length
  // is counted in scalar values of the untrimmed text, so 60 pass and 61 fail.
  if (a.set_user_category && is_blank(*a.set_user_category)) out.push_back(kUserCategoryEmpty);
  else if (a.set_user_category && tx::count_scalar_values(*a.set_user_category) > kMaxCategoryChars)
    out.push_back(kUserCategoryTooLong);
  // A blank id is reported with the "not a known" text, quoting the blank as it was given.
  if (a.set_tax_category && is_blank(*a.set_tax_category))
    out.push_back(kTaxCategoryPrefix + *a.set_tax_category + kTaxCategorySuffix);
  else if (a.set_tax_category && tx::count_scalar_values(*a.set_tax_category) > kMaxCategoryChars)
    out.push_back(kTaxCategoryTooLong);
  if (a.add_note && tx::count_scalar_values(*a.add_note) > kMaxNoteChars) out.push_back(kNoteTooLong);
  return out;
}

std::string join_messages(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) {
    // The separator goes in only once there is text before it: "a" and "b" give "a; b", and an
    // empty list gives an empty string.
    if (!out.empty()) out += "; ";
    out += m;
  }
  return out;
}

}  // namespace tobrink::services::rules
