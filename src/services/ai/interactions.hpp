// The log of answered AI requests (table ai_interactions): prompt version, model, mode,
// and the question, structured input and answer sealed under the master key. Pruned by
// the retention setting AI_RETENTION_DAYS (90 days when unset) after every insert and
// by the start-up sweep. Callers hold the dbHandle lock for the whole operation.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/ai/user_context.hpp"

namespace tobrink::ai {

inline constexpr const char* kInteractionsTarget = "tobrink_lib::commands::ai";
inline constexpr std::int64_t kChatHistoryLimit = 6;

struct NewAiInteraction {
  std::int64_t user_id = 0;
  std::string prompt_version;
  std::string model_used;
  AiMode mode = AiMode::brief;
  std::optional<std::string> user_question;
  std::string structured_input;
  std::string ai_response;
};

struct AiInteraction {
  std::int64_t id = 0;
  std::string created_at;
  std::string prompt_version;
  std::string model_used;
  std::optional<std::string> mode;
  std::optional<std::string> user_question;
  std::string structured_input;
  std::string ai_response;
};
json::Value to_json(const AiInteraction& row);

struct AiInteractionsListArgs {
  std::optional<std::vector<AiMode>> modes;
  std::optional<std::int64_t> limit;
};
json::Status from_json(json::Input in, AiInteractionsListArgs& out);

// Validates, seals the three texts (always: a text that merely looks sealed is sealed
// again, so nothing goes in clear), inserts, then prunes the user's rows older than the
// retention. A failing retention read or prune is logged and the new id returned: the
// answer is already stored. A failure is invalid_input, other (sealing) or database.
core::Result<std::int64_t> log_interaction(db::Connection& conn, std::span<const std::uint8_t> master_key,
                                           const NewAiInteraction& row);

// Newest first; limit 100 when absent, else clamped to 1..500. A non-empty mode list
// keeps only rows of those modes (never rows without a mode).
core::Result<std::vector<AiInteraction>> list_interactions(
    db::Connection& conn, std::span<const std::uint8_t> master_key, std::int64_t user_id,
    const std::optional<std::vector<AiMode>>& modes, std::optional<std::int64_t> limit);

// The eight selected columns of one row, unsealed ("" for what does not open).
db::SqlResult<AiInteraction> map_ai_interaction_row(const db::Row& row, std::span<const std::uint8_t> master_key);

// The SQLite modifier for the retention: "-90 days".
std::string retention_modifier(std::int64_t days);

// Every user's rows older than the retention; 0 without deleting when pruning is off.
// A failed read of the retention is an `other` status, a failed delete a `database` one.
core::Result<std::int64_t> sweep_interactions(db::Connection& conn);
// The user's newest brief by its time: when it was made and the answer as stored
// (sealed or not), for the dashboard to open; none before the first.
struct StoredBrief {
  std::string created_at;
  std::string ai_response;
};
core::Result<std::optional<StoredBrief>> latest_brief(db::Connection& conn, std::int64_t user_id);

// The user's chat rows.
core::Result<std::int64_t> clear_chat_history(db::Connection& conn, std::int64_t user_id);

}  // namespace tobrink::ai
