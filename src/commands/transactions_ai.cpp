// transactions_ai_categorize: proposes standard categories for the newest uncategorised
// transactions by asking a small model, through the assistant's Messages client. It
// writes nothing; the page applies accepted proposals with the categorisation
// assistant's apply command. The task holds dbHandle only to read the candidates and
// to resolve AI access, never across the model call.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"
#include "services/ai/client/messages.hpp"
#include "services/categorization/suggestions.hpp"
#include "services/rules/matching.hpp"
#include "services/transactions/ai_categorize.hpp"
#include "services/transactions/error.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tx = services::transactions;

namespace {

constexpr const char* kTarget = tx::kCommandsTarget;
constexpr UserLookup kUser{kTarget, "transactions: get_or_create_user failed"};

json::Value reply(std::vector<tx::AiCategorizationSuggestion> suggestions, std::size_t candidates, std::size_t sent) {
  return json::ObjectWriter{}
      .field("suggestions", suggestions)
      .field("totalCandidates", static_cast<int64_t>(candidates))
      .field("aiProcessed", static_cast<int64_t>(sent))
      .field("model", tx::kAiCategorizeModel)
      .done();
}

CommandResult transactions_ai_categorize(tx::TransactionsAiCategorizeArgs args, db::DbHandle& db,
                                         platform::framework::App& app) {
  auto boot = app.try_state<shell::BootContext>();
  if (!boot) return fail(logged(kTarget, "transactions_ai_categorize: boot state missing", "not managed"));
  auto [start, end] = services::rules::default_lookback_range(args.start_date, args.end_date);

  std::vector<tx::TransactionDisplay> batch;
  std::size_t candidates = 0;
  {
    auto locked = db::lock_local_user(db, kUser.target, kUser.failure);
    if (!locked) return err(locked.error());
    tx::ListTransactionsFilter filter;
    filter.start_date = std::move(start);
    filter.end_date = std::move(end);
    filter.limit = services::categorization::kSuggestionReadLimit;
    filter.offset = 0;
    auto rows = tx::query_transaction_display(locked->conn(), locked->user, filter);
    if (!rows) return fail(logged(kTarget, "transactions_ai_categorize: list", rows.error().message));
    for (auto& t : *rows) {
      if (!services::categorization::is_uncategorized(t.user_category)) continue;
      ++candidates;
      if (batch.size() < tx::kAiCategorizeBatch) batch.push_back(std::move(t));
    }
  }
  if (candidates == 0) return reply({}, 0, 0);

  std::expected<ai::AiAuthMode, std::string> auth;
  {
    auto guard = db::lock_open_db(db);
    if (!guard) return err(guard.error());
    auth = ai::resolve_ai_auth(***guard, boot->master_key.view());
  }
  if (!auth) return fail(logged(kTarget, "transactions_ai_categorize: auth", auth.error()));
  if (!auth->usable()) return err("ai_unavailable:" + auth->reason);

  auto http = ai::build_ai_http_client();
  if (!http)
    return fail(logged(kTarget, "transactions_ai_categorize: default_client", ai::client::log_form(http.error())));

  ai::client::MessagesRequest request;
  request.model = tx::kAiCategorizeModel;
  request.max_tokens = tx::kAiCategorizeMaxTokens;
  request.system = tx::ai_categorize_system_prompt();
  request.messages = {{"user", tx::ai_categorize_user_prompt(batch)}};
  auto response = ai::client::send_messages_request(*http, *auth, request);
  core::secure_wipe(request.messages[0].content);
  if (!response) {
    log::warn(kTarget, "transactions_ai_categorize: anthropic call", {{"error", ai::client::log_summary(response.error())}});
    return err("ai_transport_error");
  }
  auto results = tx::read_ai_categorize_answer(response->text);
  core::secure_wipe(response->text);
  return reply(tx::ai_suggestions(batch, results), candidates, batch.size());
}

}  // namespace

ipc_commands transactions_ai_commands() {
  ipc_commands c;
  c.push_back(make_command("transactions_ai_categorize", RunMode::task, transactions_ai_categorize,
                           Arg<tx::TransactionsAiCategorizeArgs>{"args"}, State<db::DbHandle>{"dbHandle"}, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
