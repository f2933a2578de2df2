// The categorisation assistant's two steps. suggest_categorizations proposes a
// category for each recent uncategorised transaction, from the user's enabled
// category rules first, else from the built-in derivation; it writes nothing.
// apply_categorizations stores the chosen categories as the user's own (one
// database transaction) and, on request, learns one merchant rule per distinct
// merchant and category (each rule a write of its own; failures there are logged
// and never fail the call). Callers hold dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/categorization/builtin_categories.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::services::categorization {

inline constexpr const char* kCategorizationTarget = "tobrink_lib::services::transactions::categorization";
inline constexpr int64_t kSuggestionReadLimit = 5000;
inline constexpr uint64_t kDefaultSuggestionLimit = 300;
inline constexpr uint64_t kMaxSuggestionLimit = 1000;
inline constexpr std::size_t kMaxAssignedCategoryBytes = 60;
inline constexpr std::size_t kMaxLearnedRuleNameChars = 80;

// A user category that leaves the transaction open to suggestions: none, empty, or
// exactly "Other".
bool is_uncategorized(const std::optional<std::string>& user_category);

struct SuggestCategorizationsArgs {
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<uint64_t> limit;  // none: 300; clamped to 1..1000
};

json::Status from_json(json::Input in, SuggestCategorizationsArgs& out);

struct CategorizationSuggestion {
  std::string id;
  std::string merchant;
  std::optional<std::string> current_category;
  std::string suggested_category;
  SuggestionConfidence confidence = SuggestionConfidence::low;
  std::string reason;
  int64_t amount_cents = 0;
  std::string date_iso;
};

struct SuggestCategorizationsReply {
  std::vector<CategorizationSuggestion> suggestions;
  int64_t total_uncategorized = 0;
};

json::Value to_json(const CategorizationSuggestion& s);
// With the 30 standard category names as standardCategories.
json::Value to_json(const SuggestCategorizationsReply& r);

// An `other` status with the cause (for the command's log) when the transactions or
// the rules cannot be read.
core::Result<SuggestCategorizationsReply> suggest_categorizations(db::Connection& conn, int64_t user_id,
                                                                  const SuggestCategorizationsArgs& args);

struct CategorizationAssignment {
  std::string id;
  std::optional<std::string> category;  // none (or blank) clears
};

struct ApplyCategorizationsArgs {
  std::vector<CategorizationAssignment> assignments;
  bool create_rules = false;
};

json::Status from_json(json::Input in, CategorizationAssignment& out);
json::Status from_json(json::Input in, ApplyCategorizationsArgs& out);

struct ApplyCategorizationsReply {
  int64_t applied = 0;
  int64_t rules_created = 0;
  int64_t requested = 0;
};

json::Value to_json(const ApplyCategorizationsReply& r);

core::Result<ApplyCategorizationsReply> apply_categorizations(db::Connection& conn, int64_t user_id,
                                                              const ApplyCategorizationsArgs& args);

}  // namespace tobrink::services::categorization
