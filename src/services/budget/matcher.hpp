// Whether one transaction counts against one budget: outflows only, never a card
// payment; the user's own category decides by name when it names the budget or one
// of its bank categories; otherwise the transaction's bank categories, then its
// payee text, are compared with keywords from the budget's categories and a fixed
// family chosen by the budget's name. Pure computations over values; safe on any
// thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"

namespace tobrink::services::budget {

struct BudgetForMatch {
  std::string name;
  std::vector<std::string> plaid_cats;
};

json::Status from_json(json::Input in, BudgetForMatch& out);

struct TxnForMatch {
  int64_t amount_cents = 0;  // positive is an outflow
  std::string date;
  std::optional<std::string> name;
  std::optional<std::string> merchant_name;
  std::vector<std::string> category;
  std::optional<std::string> user_category;
};

json::Status from_json(json::Input in, TxnForMatch& out);

// The keyword family of a trimmed, lower-cased budget name; empty when it has none.
std::vector<std::string_view> budget_keyword_family(std::string_view normalized_name);

bool transaction_matches_budget(const BudgetForMatch& budget, const TxnForMatch& txn);

// The amounts of the matching transactions whose date starts with `month_key`
// ("YYYY-MM"), added with saturation at the 64-bit limits.
int64_t budget_month_spend(const BudgetForMatch& budget, const std::vector<TxnForMatch>& txns,
                           std::string_view month_key);

}  // namespace tobrink::services::budget
