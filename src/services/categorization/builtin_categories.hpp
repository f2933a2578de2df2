// The ledger's built-in knowledge of categories: suggest_category derives one
// standard category for a transaction from the bank's category codes, then from
// keywords of the bank's category texts and of the merchant texts, and last from
// the sign of the amount, and says why and how sure it is. Pure functions over
// constant tables; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"

namespace tobrink::services::categorization {

enum class SuggestionConfidence { high, medium, low };

inline constexpr json::EnumText<SuggestionConfidence> kConfidenceTexts[] = {
    {SuggestionConfidence::high, "high"}, {SuggestionConfidence::medium, "medium"}, {SuggestionConfidence::low, "low"}};
constexpr std::span<const json::EnumText<SuggestionConfidence>> json_enum_texts(SuggestionConfidence) {
  return kConfidenceTexts;
}

struct CategorizationInput {
  std::optional<int64_t> amount_cents;  // positive: money leaving the account
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::optional<std::vector<std::string>> categories;  // further category texts
};

struct CategorySuggestion {
  std::optional<std::string> category;  // a standard category name
  std::string reason;
  SuggestionConfidence confidence = SuggestionConfidence::low;
};

CategorySuggestion suggest_category(const CategorizationInput& input);
// The same when the caller already knows what is_card_payment answers for the
// input's texts and bank categories, so a pass tests each row once.
CategorySuggestion suggest_category(const CategorizationInput& input, bool card_payment);
// Only the category suggest_category gives, for passes over many rows: no reason
// text is built.
std::optional<std::string> suggested_category(const CategorizationInput& input,
                                              std::optional<bool> card_payment = std::nullopt);

// The derived text forms, exposed for tests.
// Code form: FOOD_AND_DRINK_COFFEE from "Food and Drink > Coffee".
std::string category_code_form(std::string_view text);
// Keyword form: "food and drink coffee" from FOOD_AND_DRINK_COFFEE.
std::string category_keyword_form(std::string_view text);

// One row of the keyword table: a category with its bank-category and merchant
// keywords (lower case; a trailing space is part of the keyword).
struct CategoryKeywords {
  std::string_view category;
  std::span<const std::string_view> bank_keywords;
  std::span<const std::string_view> merchant_keywords;
};

std::span<const CategoryKeywords> category_keywords();

struct CodeCategory {
  std::string_view code;
  std::string_view category;
};

std::span<const CodeCategory> detailed_code_table();
std::span<const CodeCategory> primary_code_table();

}  // namespace tobrink::services::categorization
