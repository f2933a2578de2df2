#include "db/code_migrations.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates/years.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/row_wrap.hpp"

namespace tobrink::db::migrations {

namespace {

constexpr std::string_view kLogTarget = "tobrink_lib::db::migrations";

using IdValue = std::pair<int64_t, std::optional<std::string>>;

SqlResult<IdValue> read_id_value(const Row& row) {
  auto id = row.get_i64(0);
  if (!id) return std::unexpected(id.error());
  auto value = row.get_opt_text(1);
  if (!value) return std::unexpected(value.error());
  return IdValue{*id, std::move(*value)};
}

bool needs_seal(const std::optional<std::string>& value) {
  return value && !value->empty() && !value->starts_with(crypto::kEncV1Prefix);
}

DbResult<std::string> seal(crypto::KeyView key, std::string_view value) {
  auto sealed = crypto::wrap_enc_v1(key, value);
  if (!sealed) return std::unexpected(DbError::crypto(sealed.error()));
  return std::move(*sealed);
}

// Reads every (id, value) row of `select_sql` first, then rewrites each value that
// is still in the clear through `update_sql` (?1 the sealed value, ?2 the id).
DbResult<int64_t> seal_column(Connection& conn, crypto::KeyView key, std::string_view select_sql,
                              std::string_view update_sql) {
  auto rows = conn.query_all(select_sql, {}, read_id_value);
  if (!rows) return std::unexpected(DbError::db(rows.error()));
  auto update = conn.prepare(update_sql);
  if (!update) return std::unexpected(DbError::db(update.error()));
  int64_t rewritten = 0;
  for (const auto& [id, value] : *rows) {
    if (!needs_seal(value)) continue;
    auto sealed = seal(key, *value);
    if (!sealed) return std::unexpected(sealed.error());
    if (auto r = update->execute({*sealed, id}); !r) return std::unexpected(DbError::db(r.error()));
    ++rewritten;
  }
  return rewritten;
}

struct ProfileDates {
  std::optional<std::string> birth_date;
  std::optional<std::string> retirement_date;
};

constexpr auto profile_dates_fields = [](auto& x, auto& f) {
  f.optional("birthDate", x.birth_date);
  f.optional("retirementDate", x.retirement_date);
};

json::Status from_json(json::Input in, ProfileDates& out) {
  return json::read_fields(in, out, "ProfileDates", profile_dates_fields);
}

}  // namespace

DbResult<void> encryption_backfill(Transaction& tx, const MigrationContext& ctx) {
  if (!ctx.master_key) {
    log::info(kLogTarget, "v3 encryption_backfill: no master key — skipping (rows remain plaintext)");
    return {};
  }
  Connection& conn = tx.connection();
  auto tokens = seal_column(conn, *ctx.master_key, "SELECT id, access_token FROM plaid_items",
                            "UPDATE plaid_items SET access_token = ?1 WHERE id = ?2");
  if (!tokens) return std::unexpected(tokens.error());

  int64_t config_values = 0;
  for (std::string_view key : {"PLAID_CLIENT_ID", "PLAID_SECRET", "ANTHROPIC_API_KEY"}) {
    auto value = conn.query_optional("SELECT value FROM app_config WHERE key = ?1", {key},
                                     [](const Row& row) { return row.get_opt_text(0); });
    if (!value) return std::unexpected(DbError::db(value.error()));
    if (!*value || !needs_seal(**value)) continue;
    auto sealed = seal(*ctx.master_key, ***value);
    if (!sealed) return std::unexpected(sealed.error());
    auto r = conn.execute("UPDATE app_config SET value = ?1, updated_at = datetime('now') WHERE key = ?2",
                          {*sealed, key});
    if (!r) return std::unexpected(DbError::db(r.error()));
    ++config_values;
  }

  if (*tokens > 0 || config_values > 0) {
    log::info(kLogTarget, "v3 encryption_backfill: migrated plaintext rows to enc:v1:",
              {{"tokens", *tokens}, {"config_values", config_values}});
  }
  return {};
}

DbResult<void> ai_interactions_structured_input_encryption(Transaction& tx, const MigrationContext& ctx) {
  if (!ctx.master_key) {
    log::info(kLogTarget, "v11 ai_structured_input_encryption: no master key — skipping");
    return {};
  }
  auto rows = seal_column(tx.connection(), *ctx.master_key,
                          "SELECT id, structured_input FROM ai_interactions WHERE structured_input IS NOT NULL",
                          "UPDATE ai_interactions SET structured_input = ?1 WHERE id = ?2");
  if (!rows) return std::unexpected(rows.error());
  if (*rows > 0) log::info(kLogTarget, "v11 ai_structured_input_encryption: wrapped existing rows", {{"rows", *rows}});
  return {};
}

DbResult<void> ai_interactions_question_response_encryption(Transaction& tx, const MigrationContext& ctx) {
  if (!ctx.master_key) {
    log::info(kLogTarget, "v40 ai_question_response_encryption: no master key — skipping");
    return {};
  }
  Connection& conn = tx.connection();
  auto questions = seal_column(conn, *ctx.master_key,
                               "SELECT id, user_question FROM ai_interactions WHERE user_question IS NOT NULL",
                               "UPDATE ai_interactions SET user_question = ?1 WHERE id = ?2");
  if (!questions) return std::unexpected(questions.error());
  auto responses = seal_column(conn, *ctx.master_key, "SELECT id, ai_response FROM ai_interactions",
                               "UPDATE ai_interactions SET ai_response = ?1 WHERE id = ?2");
  if (!responses) return std::unexpected(responses.error());
  if (*questions > 0 || *responses > 0) {
    log::info(kLogTarget, "v40 ai_question_response_encryption: wrapped existing rows",
              {{"questions", *questions}, {"responses", *responses}});
  }
  return {};
}

DbResult<void> backfill_retirement_settings_projection(Transaction& tx, const MigrationContext& /*ctx*/) {
  Connection& conn = tx.connection();

  auto profiles = conn.query_all("SELECT user_id, user_specified_return_json FROM user_tsp_profile", {},
                                 read_id_value);
  if (!profiles) return std::unexpected(DbError::db(profiles.error()));
  int64_t ages = 0;
  for (const auto& [user_id, text] : *profiles) {
    if (!text) continue;
    // JSON that does not read as the record counts as having neither date.
    ProfileDates dates;
    if (auto read = json::from_text<ProfileDates>(*text)) dates = std::move(*read);
    std::optional<std::string_view> birth, retirement;
    if (dates.birth_date) birth = *dates.birth_date;
    if (dates.retirement_date) retirement = *dates.retirement_date;
    auto age = core::dates::whole_years_between(birth, retirement);
    if (!age) continue;
    auto r = conn.execute(
        "UPDATE user_settings SET planned_retirement_age = ?1 WHERE user_id = ?2 AND planned_retirement_age IS NULL",
        {*age, user_id});
    if (!r) return std::unexpected(DbError::db(r.error()));
    ages += *r;
  }

  struct Estimate {
    int64_t user_id;
    std::optional<double> amount;
    std::optional<std::string> as_of;
  };
  auto estimates = conn.query_all(
      "SELECT user_id, pia_at_62_dollars, estimate_as_of_date FROM social_security_estimates", {},
      [](const Row& row) -> SqlResult<Estimate> {
        auto id = row.get_i64(0);
        if (!id) return std::unexpected(id.error());
        auto amount = row.get_opt_f64(1);
        if (!amount) return std::unexpected(amount.error());
        auto as_of = row.get_opt_text(2);
        if (!as_of) return std::unexpected(as_of.error());
        return Estimate{*id, *amount, std::move(*as_of)};
      });
  if (!estimates) return std::unexpected(DbError::db(estimates.error()));
  int64_t pias = 0;
  for (const auto& e : *estimates) {
    if (!e.amount || !std::isfinite(*e.amount) || *e.amount <= 0) continue;
    // The stored estimate is a yearly amount at 62, and the benefit at 62 is taken
    // as 70 % of the one at full retirement age.
    double monthly_at_fra = *e.amount / 12.0 / 0.7;
    auto r = conn.execute(
        "UPDATE user_settings SET ss_pia_fra_monthly = ?1, ss_pia_as_of = COALESCE(ss_pia_as_of, ?2) "
        "WHERE user_id = ?3 AND ss_pia_fra_monthly IS NULL",
        {monthly_at_fra, e.as_of, e.user_id});
    if (!r) return std::unexpected(DbError::db(r.error()));
    pias += *r;
  }

  if (ages > 0 || pias > 0) {
    log::info(kLogTarget, "v56 backfill: synced retirement-input projections into user_settings",
              {{"planned_retirement_age", ages}, {"ss_pia_fra_monthly", pias}});
  }
  return {};
}

}  // namespace tobrink::db::migrations
