// transactions_ai_categorize: proposes standard categories for the newest uncategorised
// transactions by asking a small model; the work runs in
// services/transactions/ai_categorize_flow on a runtime task.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/transactions/ai_categorize_flow.hpp"
#include "services/transactions/error.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tx = services::transactions;

namespace {

constexpr const char* kTarget = tx::kCommandsTarget;

CommandResult transactions_ai_categorize(tx::TransactionsAiCategorizeArgs args, db::DbHandle& db,
                                         platform::framework::App& app) {
  auto boot = app.try_state<shell::BootContext>();
  if (!boot) return fail(logged(kTarget, "transactions_ai_categorize: boot state missing", "not managed"));
  auto r = tx::ai_categorize(args, db, boot->master_key.view());
  if (!r) return fail(r.error());
  return tx::to_json(*r);
}

}  // namespace

ipc_commands transactions_ai_commands() {
  ipc_commands c;
  c.push_back(make_command("transactions_ai_categorize", RunMode::task, transactions_ai_categorize,
                           Arg<tx::TransactionsAiCategorizeArgs>{"args"}, State<db::DbHandle>{"dbHandle"}, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
