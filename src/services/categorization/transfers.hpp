// Transfers between the user's own accounts: pairing an outflow with an inflow (both
// legs marked as transfers and excluded from aggregation), dissolving a pair, and
// proposing likely pairs between accounts of different bank-link items (imported
// files, which share one pseudo-item, count by account). Marking
// and unmarking write both legs in one database transaction; suggestions write
// nothing. Callers hold dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::services::categorization {

inline constexpr int64_t kDefaultTransferWindowDays = 3;
inline constexpr double kDefaultAmountTolerance = 0.01;
inline constexpr int64_t kTransferReadLimit = 25'000;

core::Result<void> mark_transfer_pair(db::Connection& conn, int64_t user_id,
                                      std::string_view outflow_id, std::string_view inflow_id);

// Clears the pairing (and the exclusion marking set) on the transaction and its
// partner; nothing when the transaction is not a transfer.
core::Result<void> unmark_transfer_pair(db::Connection& conn, int64_t user_id,
                                        std::string_view transaction_id);

struct SuggestCrossInstitutionTransfersOptions {
  std::optional<std::string> start_date;  // none: today (local) minus 90 days
  std::optional<std::string> end_date;    // none: today (local)
  std::optional<int64_t> window_days;     // none: 3
  std::optional<double> amount_tolerance_pct;  // a fraction; none: 0.01
};

json::Status from_json(json::Input in, SuggestCrossInstitutionTransfersOptions& out);

struct TransferPairSuggestion {
  std::string outflow_id;
  std::string inflow_id;
  int64_t days_apart = 0;
  double amount_ratio = 0;
  double score = 0;
};

json::Value to_json(const TransferPairSuggestion& s);

// Whether the merchant name, else the effective category, upper-cased, contains one
// of TRANSFER, XFER, ACH, WIRE, ZELLE, VENMO, PAYPAL, CASH APP, CASHAPP.
bool transfer_keyword_hit(const std::optional<std::string>& merchant_name,
                          const std::optional<std::string>& effective_category);

// Best pairs first, each transaction in at most one pair.
core::Result<std::vector<TransferPairSuggestion>> suggest_cross_institution_transfers(
    db::Connection& conn, int64_t user_id, const SuggestCrossInstitutionTransfersOptions& options);

}  // namespace tobrink::services::categorization
