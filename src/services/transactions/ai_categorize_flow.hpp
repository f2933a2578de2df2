// What transactions_ai_categorize runs: the newest uncategorised transactions of the
// lookback range, the first batch of them sent to a small model through the
// assistant's Messages client, and the proposals read from its answer. It writes
// nothing; the page applies accepted proposals with the categorisation assistant's
// apply command. dbHandle is held only to read the candidates and to resolve AI
// access, never across the model call. Neither prompt nor answer is logged, and both
// are wiped once read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/db_handle.hpp"
#include "services/transactions/ai_categorize.hpp"

namespace tobrink::services::transactions {

struct AiCategorizeReply {
  std::vector<AiCategorizationSuggestion> suggestions;
  std::size_t total_candidates = 0;
  std::size_t ai_processed = 0;
};
json::Value to_json(const AiCategorizeReply& r);

// The error is internal (logged), db_not_open, ai_unavailable with the reason or
// ai_transport_error.
core::Result<AiCategorizeReply> ai_categorize(const TransactionsAiCategorizeArgs& args, db::DbHandle& db,
                                              std::span<const std::uint8_t> master_key);

}  // namespace tobrink::services::transactions
