#include "services/ai/interactions.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "crypto/row_wrap.hpp"
#include "db/row_read.hpp"
#include "services/app_config/app_config.hpp"

namespace tobrink::ai {

namespace {

constexpr const char* kColumns =
    "SELECT id, created_at, prompt_version, model_used, mode, user_question, structured_input, ai_response "
    "FROM ai_interactions ";

core::Result<std::string> seal(std::span<const std::uint8_t> key, const std::string& text) {
  auto sealed = crypto::wrap_enc_v1(key, text);
  if (!sealed) return std::unexpected(core::Status::other(sealed.error().message()));
  return std::move(*sealed);
}

}  // namespace

constexpr auto ai_interaction_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("createdAt", x.created_at);
  f.required("promptVersion", x.prompt_version);
  f.required("modelUsed", x.model_used);
  f.optional("mode", x.mode);
  f.optional("userQuestion", x.user_question);
  f.required("structuredInput", x.structured_input);
  f.required("aiResponse", x.ai_response);
};

json::Value to_json(const AiInteraction& r) { return json::write_fields(r, ai_interaction_fields); }

constexpr auto ai_interactions_list_args_fields = [](auto& x, auto& f) {
  f.optional("modes", x.modes);
  f.optional("limit", x.limit);
};

json::Status from_json(json::Input in, AiInteractionsListArgs& out) {
  return json::read_fields(in, out, "AiInteractionsListArgs", ai_interactions_list_args_fields);
}

std::string retention_modifier(std::int64_t days) { return "-" + std::to_string(days) + " days"; }

core::Result<std::int64_t> log_interaction(db::Connection& conn, std::span<const std::uint8_t> master_key,
                                           const NewAiInteraction& row) {
  using core::Status;
  if (row.user_id < 1) return std::unexpected(Status::invalid_input("user_id must be > 0"));
  if (row.prompt_version.empty()) return std::unexpected(Status::invalid_input("prompt_version is required"));
  if (row.model_used.empty()) return std::unexpected(Status::invalid_input("model_used is required"));

  auto input = seal(master_key, row.structured_input);
  if (!input) return std::unexpected(input.error());
  std::optional<std::string> question;
  if (row.user_question) {
    auto q = seal(master_key, *row.user_question);
    if (!q) return std::unexpected(q.error());
    question = std::move(*q);
  }
  auto response = seal(master_key, row.ai_response);
  if (!response) return std::unexpected(response.error());

  auto inserted = conn.execute(
      "INSERT INTO ai_interactions (user_id, prompt_version, model_used, mode, user_question, structured_input, "
      "ai_response) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {row.user_id, row.prompt_version, row.model_used, ai_mode_text(row.mode), question, *input, *response});
  if (!inserted) return std::unexpected(db::to_status(inserted.error()));
  const std::int64_t id = conn.last_insert_rowid();

  // The answer is stored (and paid for): a failing prune must not lose it.
  auto days = services::app_config::ai_retention_days(conn);
  if (!days) {
    log::warn(kInteractionsTarget, "log_interaction: retention read failed; row kept, nothing pruned",
              {{"error", days.error().message()}});
    return id;
  }
  if (*days >= 1) {
    auto pruned = conn.execute("DELETE FROM ai_interactions WHERE user_id = ?1 AND created_at < datetime('now', ?2)",
                               {row.user_id, retention_modifier(*days)});
    if (!pruned)
      log::warn(kInteractionsTarget, "log_interaction: retention prune failed; row kept",
                {{"error", pruned.error().message}});
  }
  return id;
}

db::SqlResult<AiInteraction> map_ai_interaction_row(const db::Row& row, std::span<const std::uint8_t> master_key) {
  AiInteraction out;
  auto id = row.get_i64(0);
  auto created = row.get_text(1);
  auto version = row.get_text(2);
  auto model = row.get_text(3);
  auto mode = row.get_opt_text(4);
  auto question = row.get_opt_text(5);
  auto input = row.get_text(6);
  auto response = row.get_text(7);
  if (const db::SqlError* e = db::first_error(id, created, version, model, mode, question, input, response))
    return std::unexpected(*e);
  const std::optional<crypto::KeyView> key = master_key;
  out.id = *id;
  out.created_at = std::move(*created);
  out.prompt_version = std::move(*version);
  out.model_used = std::move(*model);
  out.mode = std::move(*mode);
  if (*question) out.user_question = crypto::decrypt_or_empty(key, **question);
  out.structured_input = crypto::decrypt_or_empty(key, *input);
  out.ai_response = crypto::decrypt_or_empty(key, *response);
  return out;
}

core::Result<std::vector<AiInteraction>> list_interactions(
    db::Connection& conn, std::span<const std::uint8_t> master_key, std::int64_t user_id,
    const std::optional<std::vector<AiMode>>& modes, std::optional<std::int64_t> limit) {
  std::int64_t n = 100;
  if (limit) n = *limit < 2 ? 1 : (*limit > 500 ? 500 : *limit);
  auto map = [&](const db::Row& r) { return map_ai_interaction_row(r, master_key); };
  if (!modes || modes->empty())
    return conn.query_all(std::string(kColumns) + "WHERE user_id = ?1 ORDER BY created_at DESC LIMIT ?2", {user_id, n},
                          map);
  std::string sql = std::string(kColumns) + "WHERE user_id = ? AND mode IN (";
  for (std::size_t i = 0; i < modes->size(); ++i) sql += i ? ", ?" : "?";
  sql += ") ORDER BY created_at DESC LIMIT ?";
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<db::Param> params;
  params.emplace_back(user_id);
  for (AiMode m : *modes) params.emplace_back(ai_mode_text(m));
  params.emplace_back(n);
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  std::vector<AiInteraction> rows;
  while (true) {
    auto s = stmt->step();
    if (!s) return std::unexpected(s.error());
    if (!*s) break;
    auto r = map(stmt->row());
    if (!r) return std::unexpected(r.error());
    rows.push_back(std::move(*r));
  }
  return rows;
}

core::Result<std::int64_t> sweep_interactions(db::Connection& conn) {
  auto days = services::app_config::ai_retention_days(conn);
  if (!days) return std::unexpected(core::Status::other(days.error().message()));
  if (*days < 1) return 0;
  auto n = conn.execute("DELETE FROM ai_interactions WHERE created_at < datetime('now', ?1)", {retention_modifier(*days)});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

core::Result<std::optional<StoredBrief>> latest_brief(db::Connection& conn, std::int64_t user_id) {
  auto row = conn.query_optional(
      "SELECT created_at, ai_response FROM ai_interactions WHERE user_id = ?1 AND mode = 'brief' ORDER BY "
      "datetime(created_at) DESC LIMIT 1",
      {user_id}, [](const db::Row& r) -> db::SqlResult<StoredBrief> {
        auto a = r.get_text(0);
        if (!a) return std::unexpected(a.error());
        auto b = r.get_text(1);
        if (!b) return std::unexpected(b.error());
        return StoredBrief{std::move(*a), std::move(*b)};
      });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

core::Result<std::int64_t> clear_chat_history(db::Connection& conn, std::int64_t user_id) {
  return conn.execute("DELETE FROM ai_interactions WHERE user_id = ?1 AND mode = 'chat'", {user_id});
}

}  // namespace tobrink::ai
