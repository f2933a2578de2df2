/*
 * Runs one categorisation request from start to end. Candidates are read under the database lock,
 * AI access is resolved under a second, separate lock, and the model call then works on the copied
 * batch with no lock held. The answer is matched against that same batch, so changes made to the
 * rows during the call do not show in the proposals. Each step returns its error at once, and
 * nothing is retried here.
 */
#include "services/transactions/ai_categorize_flow.hpp"

#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "db/local_user.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"
#include "services/ai/client/messages.hpp"
#include "services/categorization/suggestions.hpp"
#include "services/rules/matching.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::services::transactions {

namespace {

constexpr const char* kTarget = kCommandsTarget;
constexpr const char* kUserFailure = "transactions: get_or_create_user failed";

// The cause goes to the log; the caller gets a plain internal status without it.
std::unexpected<core::Status> logged(std::string_view message, std::string_view cause) {
  log::error(kTarget, message, {{"error", cause}});
  return std::unexpected(core::Status::internal());
}

struct Candidates {
  std::vector<TransactionDisplay> batch;
  std::size_t count = 0;
};

// The uncategorised rows of the range, newest first; the first batch of them kept.
core::Result<Candidates> read_candidates(const TransactionsAiCategorizeArgs& args, db::DbHandle& db) {
  auto [start, end] = rules::default_lookback_range(args.start_date, args.end_date);
  auto locked = db::lock_local_user(db, kTarget, kUserFailure);
  if (!locked) return std::unexpected(std::move(locked.error()));
  ListTransactionsFilter filter;
  filter.start_date = std::move(start);
  filter.end_date = std::move(end);
  // The limit applies before categorised rows are dropped below, so count covers the uncategorised
  // rows among those read, not necessarily the whole range.
  filter.limit = categorization::kSuggestionReadLimit;
  filter.offset = 0;
  auto rows = query_transaction_display(locked->conn(), locked->user, filter);
  if (!rows) return logged("transactions_ai_categorize: list", rows.error().detail);
  Candidates out;
  for (auto& t : *rows) {
    if (!categorization::is_uncategorized(t.user_category)) continue;
    ++out.count;
    // Rows beyond the batch are counted but not kept: 70 uncategorised rows give a count of 70 and
    // a batch of 50.
    if (out.batch.size() < kAiCategorizeBatch) out.batch.push_back(std::move(t));
  }
  return out;
}

// The inner block ends the lock before the result is examined, which is why auth is declared
// outside it. Unusable access is reported with its reason and not logged as a failure.
core::Result<ai::AiAuthMode> resolve_auth(db::DbHandle& db, std::span<const std::uint8_t> master_key) {
  core::Result<ai::AiAuthMode> auth;
  {
    auto guard = db::lock_open_db(db);
    if (!guard) return std::unexpected(std::move(guard.error()));
    auth = ai::resolve_ai_auth(***guard, master_key);
  }
  if (!auth) return logged("transactions_ai_categorize: auth", auth.error().detail);
  if (!auth->usable()) return std::unexpected(core::Status::of(core::Code::ai_unavailable, auth->reason));
  return std::move(*auth);
}

}  // namespace

json::Value to_json(const AiCategorizeReply& r) {
  return json::ObjectWriter{}
      .field("suggestions", r.suggestions)
      .field("totalCandidates", static_cast<int64_t>(r.total_candidates))
      .field("aiProcessed", static_cast<int64_t>(r.ai_processed))
      .field("model", kAiCategorizeModel)
      .done();
}

core::Result<AiCategorizeReply> ai_categorize(const TransactionsAiCategorizeArgs& args, db::DbHandle& db,
                                              std::span<const std::uint8_t> master_key) {
  auto candidates = read_candidates(args, db);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // Checked before AI access is resolved, so an empty range succeeds with zero counts even when no
  // AI is set up.
  if (candidates->count == 0) return AiCategorizeReply{};
  const std::vector<TransactionDisplay>& batch = candidates->batch;

  auto auth = resolve_auth(db, master_key);
  if (!auth) return std::unexpected(std::move(auth.error()));
  auto http = ai::build_ai_http_client();
  if (!http) return logged("transactions_ai_categorize: default_client", ai::client::log_form(http.error()));

  ai::client::MessagesRequest request;
  request.model = kAiCategorizeModel;
  request.max_tokens = kAiCategorizeMaxTokens;
  request.system = ai_categorize_system_prompt();
  request.messages = {{"user", ai_categorize_user_prompt(batch)}};
  auto response = ai::client::send_messages_request(*http, *auth, request);
  // Wiped before the response is checked, so that a failed call clears the prompt too.
  core::secure_wipe(request.messages[0].content);
  if (!response) {
    log::warn(kTarget, "transactions_ai_categorize: anthropic call", {{"error", ai::client::log_summary(response.error())}});
    return std::unexpected(core::Status::of(core::Code::ai_transport_error));
  }
  auto results = read_ai_categorize_answer(response->text);
  // The results hold their own strings, so the text can be wiped before they are used.
  core::secure_wipe(response->text);
  return AiCategorizeReply{ai_suggestions(batch, results), candidates->count, batch.size()};
}

}  // namespace tobrink::services::transactions
