// The prompt and reply handling of AI categorisation: the 29 labels the model may answer
// with, the system and user prompts (byte-exact: the model's behaviour was tuned on
// them), the reading of its answer (code fences, prose around the JSON, invalid
// results dropped) and the proposals made from it. Nothing here touches the database
// or the network. Pure functions; any thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/transactions/display.hpp"

namespace tobrink::services::transactions {

inline constexpr std::string_view kAiCategorizeModel = "claude-haiku-4-5";
inline constexpr std::uint32_t kAiCategorizeMaxTokens = 4000;
inline constexpr std::size_t kAiCategorizeBatch = 50;
inline constexpr std::size_t kPromptTextChars = 256;
inline constexpr std::string_view kDefaultAiReason = "AI classification";

// The standard category names in their order, without "Credit Card Payment".
const std::array<std::string_view, 29>& ai_categories();

struct TransactionsAiCategorizeArgs {
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};
json::Status from_json(json::Input in, TransactionsAiCategorizeArgs& out);

// At most the first 256 characters, control characters as spaces, white space runs
// collapsed to one space, no white space at either end.
std::string blank_control_chars(std::string_view text);

std::string ai_categorize_system_prompt();
// "Classify these <n> transactions:\n\n<lines>\n\nReturn JSON."
std::string ai_categorize_user_prompt(const std::vector<TransactionDisplay>& batch);
// "- id=… | merchant=… | desc=… | plaid=… | amount=$-12.50 (inflow) | date=…"
std::string ai_categorize_line(const TransactionDisplay& t);

struct AiCategoryResult {
  std::string id;
  std::string category;
  std::string reason;
};
// The results of the model's answer, in order, before the label check; empty when the
// answer holds no readable results array.
std::vector<AiCategoryResult> read_ai_categorize_answer(std::string_view answer);

struct AiCategorizationSuggestion {
  std::string id;
  std::string merchant;
  int64_t amount_cents = 0;
  std::string date_iso;
  std::optional<std::string> current_category;
  std::string suggested_category;
  std::string reason;
};
json::Value to_json(const AiCategorizationSuggestion& s);

// One proposal per batch transaction that has a result with a valid label (the last
// such result of its id), in batch order.
std::vector<AiCategorizationSuggestion> ai_suggestions(const std::vector<TransactionDisplay>& batch,
                                                       const std::vector<AiCategoryResult>& results);

}  // namespace tobrink::services::transactions
