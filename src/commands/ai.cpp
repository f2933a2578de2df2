// The assistant's commands besides the analysis itself: which access mode is in force,
// the prompt preview with its phrase findings, and the interactions log (list, start-up
// sweep, chat-history clear). Each answers once; the database ones hold dbHandle only
// for their statements.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/banned_phrases.hpp"
#include "services/ai/interactions.hpp"
#include "services/ai/system_prompt.hpp"
#include "services/ai/user_context.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kTarget = ai::kInteractionsTarget;

struct ResolveAuthArgs {};

json::Status from_json(json::Input in, ResolveAuthArgs&) {
  json::ObjectReader r(in, "ResolveAuthArgs");
  return r.finish();
}

struct AiSystemPromptPreviewArgs {
  ai::AiMode mode = ai::AiMode::brief;
  std::optional<ai::UserContext> user_context;
};

constexpr auto ai_system_prompt_preview_fields = [](auto& a, auto& f) {
  f.required("mode", a.mode);
  f.optional("userContext", a.user_context);
};
json::Status from_json(json::Input in, AiSystemPromptPreviewArgs& out) {
  return json::read_fields(in, out, "AiSystemPromptPreviewArgs", ai_system_prompt_preview_fields);
}

CommandResult ai_resolve_auth(std::optional<ResolveAuthArgs>, db::DbHandle& db, shell::BootContext& boot) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto mode = ai::resolve_ai_auth(conn, boot.master_key.view());
    if (!mode) return fail(logged_as(mode.error(), kTarget, "ai_resolve_auth: resolver failed"));
    return ai::auth_resolution_json(*mode);
  });
}

CommandResult ai_system_prompt_preview(AiSystemPromptPreviewArgs args) {
  const std::string text = ai::render_system_prompt(args.user_context.value_or(ai::UserContext{}), args.mode);
  return json::ObjectWriter{}
      .field("promptVersion", ai::kPromptVersion)
      .field("systemText", text)
      .field("bannedPhraseFindings", ai::scan_banned_phrases(text))
      .done();
}

CommandResult ai_interactions_list(std::optional<ai::AiInteractionsListArgs> args, db::DbHandle& db,
                                   shell::BootContext& boot) {
  const ai::AiInteractionsListArgs a = args.value_or(ai::AiInteractionsListArgs{});
  return with_user(db, UserLookup{kTarget, "ai_interactions_list: user lookup failed"},
                   [&](db::Connection& conn, int64_t user) -> CommandResult {
                     auto rows = ai::list_interactions(conn, boot.master_key.view(), user, a.modes, a.limit);
                     if (!rows) return fail(logged(kTarget, "ai_interactions_list: query failed", rows.error().detail));
                     return ok(*rows);
                   });
}

CommandResult ai_interactions_startup_sweep(db::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto n = ai::sweep_interactions(conn);
    if (!n) return fail(logged_as(n.error(), kTarget, "ai_interactions_startup_sweep: failed"));
    return json::Value(*n);
  });
}

CommandResult ai_chat_history_clear(db::DbHandle& db) {
  return with_user(db, UserLookup{kTarget, "ai_chat_history_clear: user lookup failed"},
                   [&](db::Connection& conn, int64_t user) -> CommandResult {
                     auto n = ai::clear_chat_history(conn, user);
                     if (!n) return fail(logged(kTarget, "ai_chat_history_clear: delete failed", n.error().detail));
                     log::info(kTarget, "ai_chat_history_clear: removed rows", {{"rows", *n}});
                     return json::Value(*n);
                   });
}

}  // namespace

ipc_commands ai_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::BootContext> boot{"boot"};
  ipc_commands c;
  c.push_back(make_command("ai_resolve_auth", RunMode::in_place, ai_resolve_auth, OptArg<ResolveAuthArgs>{"args"}, db, boot));
  c.push_back(make_command("ai_system_prompt_preview", RunMode::in_place, ai_system_prompt_preview,
                           Arg<AiSystemPromptPreviewArgs>{"args"}));
  c.push_back(make_command("ai_interactions_list", RunMode::in_place, ai_interactions_list,
                           OptArg<ai::AiInteractionsListArgs>{"args"}, db, boot));
  c.push_back(make_command("ai_interactions_startup_sweep", RunMode::in_place, ai_interactions_startup_sweep, db));
  c.push_back(make_command("ai_chat_history_clear", RunMode::in_place, ai_chat_history_clear, db));
  return c;
}

}  // namespace tobrink::commands
