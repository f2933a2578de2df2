// The assistant's commands: the extended context the page shows before asking, and
// the two analysis bodies (one answer, or a stream of events), which run in
// services/ai/analysis on a runtime task. The question is wiped once answered.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/secret.hpp"
#include "services/ai/analysis.hpp"
#include "services/ai/extended_context_build.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

namespace {

using namespace shell::ipc;
namespace an = ai::analysis;

constexpr UserLookup kUser{an::kTarget, "ai_extended_context: user lookup failed"};

CommandResult ai_extended_context(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto built = ai::build_extended_context(conn, user, core::now());
    if (!built) return fail(logged_as(built.error(), an::kTarget, "ai_extended_context: build failed"));
    return ai::to_json(*built);
  });
}

CommandResult answer_of(core::Result<an::AiAnalyzeResult> r) {
  if (!r) return fail(r.error());
  return an::to_json(*r);
}

CommandResult ai_analyze(an::AiAnalyzeArgs args, db::DbHandle& db, shell::BootContext& boot) {
  auto r = an::analyze(args, db, boot.master_key.view(), ai::build_ai_http_client);
  core::secure_wipe(args.user_question);
  return answer_of(std::move(r));
}

CommandResult ai_analyze_stream(an::AiAnalyzeStreamArgs args, db::DbHandle& db, shell::BootContext& boot,
                                platform::framework::App& app) {
  auto r = an::analyze_stream(args, db, boot.master_key.view(), app, ai::build_ai_http_client, to_ipc);
  core::secure_wipe(args.user_question);
  return answer_of(std::move(r));
}

}  // namespace

ipc_commands ai_analysis_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::BootContext> boot{"boot"};
  ipc_commands c;
  c.push_back(make_command("ai_extended_context", RunMode::in_place, ai_extended_context, db));
  c.push_back(make_command("ai_analyze", RunMode::task, ai_analyze, Arg<an::AiAnalyzeArgs>{"args"}, db, boot));
  c.push_back(make_command("ai_analyze_stream", RunMode::task, ai_analyze_stream, Arg<an::AiAnalyzeStreamArgs>{"args"}, db,
                           boot, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
