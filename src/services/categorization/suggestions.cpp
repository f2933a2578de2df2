#include "services/categorization/suggestions.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "db/row_read.hpp"
#include "services/categories/categories.hpp"
#include "core/text_case.hpp"
#include "services/rules/matching.hpp"
#include "services/rules/rule_store.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlays.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::categorization {

namespace {

namespace tx = services::transactions;
namespace rl = services::rules;

constexpr const char* kOther = "Other";
constexpr const char* kUnknownMerchant = "(unknown)";
constexpr const char* kMatchedRulePrefix = "Matched rule: ";
constexpr const char* kAssignmentsEmpty = "assignments is empty";
constexpr const char* kNoValidAssignments = "no valid assignments";
constexpr const char* kRuleNameArrow = " \u2192 ";
constexpr const char* kCreateRuleFailed = "create_rule failed; skipping";
constexpr const char* kRuleLearningFailed = "apply_categorizations: rule creation failed";
constexpr const char* kRuleQuery = "rule query: ";
constexpr const char* kListRules = "list_rules: ";

rl::RuleTxnRow rule_row(const tx::TransactionDisplay& t) {
  return {t.id, t.merchant_name, t.raw_description, t.amount_cents, t.plaid_category, t.plaid_subcategory,
          t.account_id, t.date};
}

CategorizationInput derivation_input(const tx::TransactionDisplay& t) {
  CategorizationInput in{t.amount_cents, t.merchant_name, t.raw_description, t.plaid_category, t.plaid_subcategory,
                         std::nullopt};
  std::vector<std::string> categories;
  if (t.plaid_category && !t.plaid_category->empty()) categories.push_back(*t.plaid_category);
  if (t.plaid_subcategory && !t.plaid_subcategory->empty() && t.plaid_subcategory != t.plaid_category)
    categories.push_back(*t.plaid_subcategory);
  if (!categories.empty()) in.categories = std::move(categories);
  return in;
}

// The first `max` Unicode scalar values of the text.
std::string first_chars(const std::string& text, std::size_t max) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (std::size_t n = 0; n < max && i < length; ++n) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

struct MerchantRule {
  rl::RuleField field;
  rl::RuleOp op;
  std::string value;
  std::string category;
};

std::string signature(rl::RuleField field, rl::RuleOp op, const std::string& value, const std::string& category) {
  return std::string(rl::field_name(field)) + "|" + std::string(rl::op_key_name(op)) + "|" + core::unicode_lower(value) + "|" +
         category;
}

// Signatures of the stored rules shaped like learned merchant rules.
std::unordered_set<std::string> existing_signatures(const std::vector<rl::CategorizationRule>& rules) {
  std::unordered_set<std::string> out;
  for (const auto& r : rules) {
    if (r.condition.predicates.size() != 1 || !r.action.set_user_category) continue;
    const auto& p = r.condition.predicates.front();
    const bool field_ok = p.field == rl::RuleField::merchant_name || p.field == rl::RuleField::raw_description;
    const bool op_ok = p.op == rl::RuleOp::equals_ci || p.op == rl::RuleOp::contains_ci;
    if (!field_ok || !op_ok || !p.value || !p.value->is_string()) continue;
    out.insert(signature(p.field, p.op, p.value->as_string(), *r.action.set_user_category));
  }
  return out;
}

using TxnTexts = tx::RowTexts;

// The texts of the assigned transactions, or an `other` status with the failure.
core::Result<std::unordered_map<std::string, TxnTexts>> read_texts(
    db::Connection& conn, int64_t user_id, const std::vector<tx::UserCategoryAssignment>& valid) {
  std::vector<std::string_view> ids;
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& a : valid)
      if (seen.insert(a.id).second) ids.push_back(a.id);
  }
  auto texts = tx::row_texts(conn, user_id, ids);
  if (!texts) return std::unexpected(core::Status::other(kRuleQuery + texts.error().message));
  return std::move(*texts);
}

// Learns one rule per new merchant signature; gives the number created.
int64_t learn_merchant_rules(db::Connection& conn, int64_t user_id,
                             const std::vector<tx::UserCategoryAssignment>& valid) {
  auto texts = read_texts(conn, user_id, valid);
  if (!texts) {
    log::warn(kCategorizationTarget, kRuleLearningFailed, {{"error", texts.error().detail}});
    return 0;
  }
  std::vector<MerchantRule> candidates;
  std::unordered_set<std::string> seen;
  for (const auto& a : valid) {
    if (!a.user_category) continue;
    auto it = texts->find(a.id);
    if (it == texts->end()) continue;
    MerchantRule c;
    const std::string merchant = it->second.merchant_name ? tx::trim_white_space(*it->second.merchant_name) : "";
    const std::string raw = it->second.raw_description ? tx::trim_white_space(*it->second.raw_description) : "";
    if (!merchant.empty()) c = {rl::RuleField::merchant_name, rl::RuleOp::equals_ci, merchant, *a.user_category};
    else if (!raw.empty()) c = {rl::RuleField::raw_description, rl::RuleOp::contains_ci, raw, *a.user_category};
    else continue;
    if (seen.insert(signature(c.field, c.op, c.value, c.category)).second) candidates.push_back(std::move(c));
  }
  if (candidates.empty()) return 0;

  auto rules = rl::list_rules(conn, user_id);
  if (!rules) {
    log::warn(kCategorizationTarget, kRuleLearningFailed, {{"error", kListRules + rl::error_text(rules.error())}});
    return 0;
  }
  const auto existing = existing_signatures(*rules);
  int64_t created = 0;
  for (const auto& c : candidates) {
    if (existing.contains(signature(c.field, c.op, c.value, c.category))) continue;
    rl::CreateRuleInput input;
    input.name = first_chars(c.value + kRuleNameArrow + c.category, kMaxLearnedRuleNameChars);
    input.enabled = true;
    input.condition = {rl::RuleCondition::Kind::all_of, {{c.field, c.op, json::Value(c.value)}}};
    input.action.set_user_category = c.category;
    // Neither an existing signature nor an earlier candidate: no equal rule is stored.
    if (auto rule = rl::create_rule_known_new(conn, user_id, input); rule) ++created;
    else log::warn(kCategorizationTarget, kCreateRuleFailed, {{"error", rl::error_text(rule.error())}});
  }
  return created;
}

}  // namespace

bool is_uncategorized(const std::optional<std::string>& user_category) {
  return !user_category || user_category->empty() || *user_category == kOther;
}

constexpr auto suggest_categorizations_args_fields = [](auto& x, auto& f) {
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
  f.optional("limit", x.limit);
};

json::Status from_json(json::Input in, SuggestCategorizationsArgs& out) {
  return json::read_fields(in, out, "SuggestCategorizationsArgs", suggest_categorizations_args_fields);
}

constexpr auto categorization_suggestion_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("merchant", x.merchant);
  f.optional("currentCategory", x.current_category);
  f.required("suggestedCategory", x.suggested_category);
  f.required("confidence", x.confidence);
  f.required("reason", x.reason);
  f.required("amountCents", x.amount_cents);
  f.required("dateIso", x.date_iso);
};

json::Value to_json(const CategorizationSuggestion& s) {
  return json::write_fields(s, categorization_suggestion_fields);
}

json::Value to_json(const SuggestCategorizationsReply& r) {
  json::Value standard = json::Value::array();
  for (std::string_view name : categories::kStandardCategories) standard.push_back(name);
  return json::ObjectWriter{}
      .field("suggestions", r.suggestions)
      .field("totalUncategorized", r.total_uncategorized)
      .field("standardCategories", standard)
      .done();
}

core::Result<SuggestCategorizationsReply> suggest_categorizations(db::Connection& conn, int64_t user_id,
                                                                  const SuggestCategorizationsArgs& args) {
  auto [start, end] = rl::default_lookback_range(args.start_date, args.end_date);
  const uint64_t limit = std::clamp<uint64_t>(args.limit.value_or(kDefaultSuggestionLimit), 1, kMaxSuggestionLimit);

  tx::ListTransactionsFilter filter;
  filter.start_date = std::move(start);
  filter.end_date = std::move(end);
  filter.limit = kSuggestionReadLimit;
  filter.offset = 0;
  auto rows = tx::query_transaction_display(conn, user_id, filter);
  if (!rows) return std::unexpected(core::Status::other(rows.error().detail));
  auto rules = rl::list_rules(conn, user_id);
  if (!rules) return std::unexpected(core::Status::other(rl::error_text(rules.error())));

  std::vector<const rl::CategorizationRule*> category_rules;
  for (const auto& r : *rules)
    if (r.enabled && r.action.set_user_category) category_rules.push_back(&r);

  SuggestCategorizationsReply out;
  rl::RegexCache cache;
  for (const auto& t : *rows) {
    if (!is_uncategorized(t.user_category)) continue;
    ++out.total_uncategorized;
    if (out.suggestions.size() >= limit) continue;

    CategorizationSuggestion s;
    bool found = false;
    if (!category_rules.empty()) {
      const rl::RuleTxnRow row = rule_row(t);
      for (const auto* r : category_rules) {
        if (r->action.set_user_category->empty() || !rl::condition_matches(r->condition, row, &cache)) continue;
        s.suggested_category = *r->action.set_user_category;
        s.confidence = SuggestionConfidence::high;
        s.reason = kMatchedRulePrefix + r->name;
        found = true;
        break;
      }
    }
    if (!found) {
      CategorySuggestion derived = suggest_category(derivation_input(t));
      if (!derived.category) continue;
      s.suggested_category = std::move(*derived.category);
      s.confidence = derived.confidence;
      s.reason = std::move(derived.reason);
    }
    s.id = t.id;
    s.merchant = t.merchant_name ? *t.merchant_name : t.raw_description ? *t.raw_description : kUnknownMerchant;
    s.current_category = t.effective_category;
    s.amount_cents = t.amount_cents;
    s.date_iso = t.date;
    out.suggestions.push_back(std::move(s));
  }
  return out;
}

constexpr auto categorization_assignment_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.optional("category", x.category);
};

json::Status from_json(json::Input in, CategorizationAssignment& out) {
  return json::read_fields(in, out, "CategorizationAssignment", categorization_assignment_fields);
}

constexpr auto apply_categorizations_args_fields = [](auto& x, auto& f) {
  f.required("assignments", x.assignments);
  f.defaulted_nullable("createRules", x.create_rules);
};

json::Status from_json(json::Input in, ApplyCategorizationsArgs& out) {
  return json::read_fields(in, out, "ApplyCategorizationsArgs", apply_categorizations_args_fields);
}

constexpr auto apply_categorizations_reply_fields = [](auto& x, auto& f) {
  f.required("applied", x.applied);
  f.required("rulesCreated", x.rules_created);
  f.required("requested", x.requested);
};

json::Value to_json(const ApplyCategorizationsReply& r) {
  return json::write_fields(r, apply_categorizations_reply_fields);
}

core::Result<ApplyCategorizationsReply> apply_categorizations(db::Connection& conn, int64_t user_id,
                                                              const ApplyCategorizationsArgs& args) {
  ApplyCategorizationsReply out;
  out.requested = static_cast<int64_t>(args.assignments.size());
  if (args.assignments.empty()) return std::unexpected(core::Status::invalid_input(kAssignmentsEmpty));

  std::vector<tx::UserCategoryAssignment> valid;
  for (const auto& a : args.assignments) {
    if (tx::trim_white_space(a.id).empty()) continue;
    std::optional<std::string> category;
    if (a.category) {
      std::string trimmed = tx::trim_white_space(*a.category);
      if (trimmed.size() > kMaxAssignedCategoryBytes) continue;
      if (!trimmed.empty()) category = std::move(trimmed);
    }
    valid.push_back({a.id, std::move(category)});
  }
  if (valid.empty()) return std::unexpected(core::Status::invalid_input(kNoValidAssignments));

  auto applied = tx::apply_user_categories(conn, user_id, valid);
  if (!applied) return std::unexpected(applied.error());
  out.applied = *applied;
  if (args.create_rules) out.rules_created = learn_merchant_rules(conn, user_id, valid);
  return out;
}

}  // namespace tobrink::services::categorization
