// The user's stored budgets (table budget_categories): a trimmed name, a monthly limit
// in dollars with its cents shadow (cents_from_dollars_f64), a colour and the bank
// categories as a JSON array text. A colour is "#" and six hex digits, or blank for
// the default: it is drawn into the page's styles, so nothing else is stored.
// Every routine runs on the caller's connection (the caller holds dbHandle) and
// scopes its statements by the user id.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::budget {

inline constexpr const char* kDefaultColor = "#16a34a";
inline constexpr const char* kNameRequired = "name is required";
inline constexpr const char* kNameEmpty = "name must not be empty";
inline constexpr const char* kBadColor = "color must be #rrggbb";

// One row as the page sees it; limit in dollars by the reading rule (the cents
// shadow when present, else the real rounded to cents, else 0).
struct BudgetCategory {
  int64_t id = 0;
  std::string name;
  double limit = 0;
  std::string color;
  std::vector<std::string> plaid_cats;
};
json::Value to_json(const BudgetCategory& b);

struct NewBudgetCategory {
  std::string name;
  double limit = 0;
  std::string color;
  std::vector<std::string> plaid_cats;
};
json::Status from_json(json::Input in, NewBudgetCategory& out);

// Absent (or null) members keep the stored value.
struct BudgetCategoryPatch {
  std::optional<std::string> name;
  std::optional<double> limit;
  std::optional<std::string> color;
  std::optional<std::vector<std::string>> plaid_cats;
};
json::Status from_json(json::Input in, BudgetCategoryPatch& out);

// The colour to store: blank gives the default, "#rrggbb" (either case) stands as
// sent, anything else is refused.
std::optional<std::string> checked_color(std::string_view color);

// By name (case-insensitive), then id.
core::Result<std::vector<BudgetCategory>> list_budgets(db::Connection& conn, int64_t user_id);
core::Result<std::optional<BudgetCategory>> get_budget(db::Connection& conn, int64_t user_id, int64_t id);
// The new row's id.
core::Result<int64_t> create_budget(db::Connection& conn, int64_t user_id, const NewBudgetCategory& input);
core::Result<void> update_budget(db::Connection& conn, int64_t user_id, int64_t id, const BudgetCategoryPatch& patch);
// true when a row was deleted.
core::Result<bool> delete_budget(db::Connection& conn, int64_t user_id, int64_t id);
// The six defaults when the user has no budget (6), else nothing (0). Not one
// transaction: rows inserted before a failure stay.
core::Result<int64_t> seed_default_budgets(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::budget
