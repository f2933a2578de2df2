// Income streams found in money coming in: inflows grouped by payer key (the
// normalised merchant or description), a cadence from the day gaps between payments
// (the semi-monthly rule first, then the shared cadence bands), the stability of the
// amounts, a confidence score and the next expected date. Also the dismissed payer
// keys (dismissed_income_signatures) and the keys of configured incomes that the
// suggestions leave out.
//
// The detection is pure apart from reading the UTC date when no as-of is given; the
// store functions run on the caller's connection while the caller holds dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/inputs.hpp"
#include "services/recurrence/inflow_transaction.hpp"

namespace tobrink::services::forecast {

inline constexpr int64_t kIncomeLookBackDays = 548;
inline constexpr uint64_t kIncomeMinOccurrences = 3;
inline constexpr double kIncomeMinConfidence = 0.5;
// Longer look-backs count as this many days, so the cut-off stays a calendar date.
inline constexpr int64_t kMaxLookBackDays = 36'500;

// Sorted by confidence, highest first (stable).
std::vector<IncomeStreamSuggestion> detect_income_streams(std::span<const recurrence::InflowTransactionLike> transactions,
                                                          const DetectIncomeOptions& options);

struct DetectIncomeStreamsArgs {
  std::vector<recurrence::InflowTransactionLike> transactions;
  DetectIncomeOptions options;
};
json::Status from_json(json::Input in, DetectIncomeStreamsArgs& out);

// ---- dismissed payer keys ----

struct DismissedIncomeSignature {
  std::string normalized_merchant;
  std::string dismissed_at;
};
json::Value to_json(const DismissedIncomeSignature& s);

// Latest dismissal first.
core::Result<std::vector<DismissedIncomeSignature>> load_dismissed_signatures(db::Connection& conn, int64_t user_id);
// Records the key as given (again: refreshes its time).
core::Result<void> dismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key);
// true when a dismissal went.
core::Result<bool> undismiss_income_signature(db::Connection& conn, int64_t user_id, std::string_view key);

// A payer that pays federal salaries: DFAS, a "FED SAL" entry, or the Treasury when the
// entry is not one of its benefit or refund payments. ASCII case is ignored.
bool is_federal_payer(std::string_view payer);

// The non-empty normalised names of the incomes, enabled or not.
std::set<std::string> income_payee_keys(std::span<const IncomeRecurrence> incomes);

struct IncomeSuggestions {
  std::vector<IncomeStreamSuggestion> suggestions;
  uint64_t total_detected = 0;
};
json::Value to_json(const IncomeSuggestions& s);

// Keeps the order; drops dismissed and configured keys and those below the minimum, and
// a payer an enabled stream of `streams` already counts under another name: the same
// kind of income on the same cadence, its amount within a tenth of the stream's.
IncomeSuggestions filter_income_suggestions(std::vector<IncomeStreamSuggestion> detected,
                                            const std::set<std::string>& dismissed,
                                            const std::set<std::string>& configured, double min_confidence,
                                            std::span<const IncomeRecurrence> streams = {});

}  // namespace tobrink::services::forecast
