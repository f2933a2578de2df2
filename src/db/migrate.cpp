#include "db/migrate.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "db/code_migrations.hpp"
#include "db/migration_sql.hpp"

namespace tobrink::db {

namespace {

constexpr std::string_view kLogTarget = "tobrink_lib::db";
constexpr std::string_view kInsertVersionSql = "INSERT INTO schema_version (version, name) VALUES (?1, ?2)";

struct Entry {
  uint32_t version;
  std::string_view name;
  CodeStep code = nullptr;  // nullptr: the SQL file "NNNN_<name>.sql"
  bool foreign_keys_off = false;
};

// Versions 29, 34 and 35 are retired steps that change no table; they keep their
// places so that recorded versions stay contiguous.
constexpr Entry kRegistry[] = {
    {1, "init_schema"},
    {2, "budget_and_app_config"},
    {3, "encryption_backfill", &migrations::encryption_backfill},
    {4, "tsp_profile_and_salary_history"},
    {5, "transactions_layered_and_rules"},
    {6, "recurring_bills_and_savings_goals"},
    {7, "cash_flow_forecast"},
    {8, "multi_institution_accounts"},
    {9, "dashboard_v2_briefing_state"},
    {10, "sqlcipher_app_config_and_security_events"},
    {11, "ai_interactions_structured_input_encryption", &migrations::ai_interactions_structured_input_encryption},
    {12, "transaction_overlay_is_transfer_flag"},
    {13, "transactions_splits_and_tags"},
    {14, "plaid_item_new_accounts_available"},
    {15, "plaid_liabilities_and_holdings"},
    {16, "ai_interactions_mode"},
    {17, "phase20_parse_attempts"},
    {18, "phase20_encrypted_pdf_blobs"},
    {19, "phase20_sf50_records"},
    {20, "phase20_les_records"},
    {21, "phase20_remediation_channels"},
    {22, "phase20_anomalies"},
    {23, "phase20_notifications"},
    {24, "phase20_remediation_drafts"},
    {25, "phase21_twin_snapshots"},
    {26, "phase21_drift_thresholds"},
    {27, "phase21_scenario_and_monte_carlo_runs"},
    {28, "phase22_decisions"},
    {29, "retired_v29"},
    {30, "phase22_brochure_storage"},
    {31, "phase22_fehb_filter_user_settings"},
    {32, "phase22_decision_ai_explanations"},
    {33, "manual_fehb_premium"},
    {34, "retired_v34"},
    {35, "retired_v35"},
    {36, "investment_transactions"},
    {37, "plaid_items_institution_index"},
    {38, "plaid_webhook_state"},
    {39, "purge_soft_disconnected_items"},
    {40, "ai_interactions_question_response_encryption", &migrations::ai_interactions_question_response_encryption},
    {41, "transactions_raw_fk_retrofit", nullptr, true},
    {42, "legacy_money_cents_shadow"},
    {43, "state_enum_triggers"},
    {44, "users_password_lock"},
    {45, "dismissed_income_signatures"},
    {46, "gs_step_anchor_and_planned_promotions"},
    {47, "retirement_inputs"},
    {48, "fegli_elections"},
    {49, "social_security_estimates"},
    {50, "user_categories"},
    {51, "drop_payroll_schema", nullptr, true},
    {52, "recurring_bill_skips"},
    {53, "retirement_inputs_system_override"},
    {54, "transaction_overlay_bill_link_cleared"},
    {55, "transactions_raw_pending_link"},
    {56, "backfill_retirement_settings_projection", &migrations::backfill_retirement_settings_projection},
    {57, "recurring_bill_occurrence_skips"},
    {58, "prefer_authorized_transaction_date"},
    {59, "promotion_salary_override"},
    {60, "fehb_current_plan"},
    {61, "social_security_full_age_estimate"},
    {62, "transaction_overlay_rule_applied_at"},
    {63, "transaction_overlay_partial_indexes"},
    {64, "retirement_inputs_non_deduction"},
    {65, "transaction_overlays_without_rowid", nullptr, true},
};

std::vector<Migration> build_registry() {
  std::vector<Migration> out;
  out.reserve(std::size(kRegistry));
  for (const Entry& e : kRegistry) {
    if (e.code) {
      out.push_back({e.version, e.name, e.code, e.foreign_keys_off});
      continue;
    }
    std::string file = fmt::format("{:04}_{}.sql", e.version, e.name);
    auto text = embedded_sql(file);
    // The build embeds every file of src/db/migrations/; a missing one is a build fault.
    if (!text) throw ProgrammingError(fmt::format("migration v{}: embedded SQL file {} is missing", e.version, file));
    out.push_back({e.version, e.name, SqlBody{*text}, e.foreign_keys_off});
  }
  return out;
}

DbResult<void> set_foreign_keys(Connection& conn, bool on) {
  return lift(conn.execute_batch(on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF"));
}

DbResult<void> apply_in_transaction(Connection& conn, const MigrationContext& ctx, const Migration& m) {
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(DbError::db(tx.error()));
  if (const auto* sql = std::get_if<SqlBody>(&m.body)) {
    if (auto r = conn.execute_batch(sql->text); !r) return std::unexpected(DbError::db(r.error()));
  } else {
    if (auto r = std::get<CodeStep>(m.body)(*tx, ctx); !r) return r;
  }
  if (auto r = conn.execute(kInsertVersionSql, {m.version, m.name}); !r) return std::unexpected(DbError::db(r.error()));
  return lift(tx->commit());
}

DbResult<void> apply_one(Connection& conn, const MigrationContext& ctx, const Migration& m) {
  if (!m.foreign_keys_off) return apply_in_transaction(conn, ctx, m);
  if (auto r = set_foreign_keys(conn, false); !r) return r;
  auto result = apply_in_transaction(conn, ctx, m);
  auto restored = set_foreign_keys(conn, true);
  if (!result) return result;
  return restored;
}

DbResult<void> run(Connection& conn, const MigrationContext& ctx, std::span<const Migration> registry,
                   std::optional<uint32_t> up_to) {
  auto applied = lift(read_applied_versions(conn));
  if (!applied) return std::unexpected(applied.error());
  std::sort(applied->begin(), applied->end());
  for (size_t i = 0; i < applied->size(); ++i) {
    if ((*applied)[i] != i + 1) {
      return std::unexpected(DbError::invalid(fmt::format(
          "schema_version is non-contiguous: missing v{} (applied = [{}]). Refusing to apply pending migrations out "
          "of order; restore from backup.",
          i + 1, fmt::join(*applied, ", "))));
    }
  }
  uint32_t current = applied->empty() ? 0 : applied->back();

  std::vector<const Migration*> ordered;
  ordered.reserve(registry.size());
  for (const auto& m : registry) ordered.push_back(&m);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Migration* a, const Migration* b) { return a->version < b->version; });
  for (size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i]->version != i + 1) {
      std::vector<uint32_t> declared;
      for (const auto* m : ordered) declared.push_back(m->version);
      return std::unexpected(DbError::invalid(fmt::format(
          "MIGRATIONS registry is non-contiguous: missing v{} (declared = [{}]). Number the entries of the registry "
          "in src/db/migrate.cpp 1, 2, 3, ... without gap.",
          i + 1, fmt::join(declared, ", "))));
    }
  }

  for (const Migration* m : ordered) {
    if (m->version <= current) continue;
    if (up_to && m->version > *up_to) break;
    if (m->version != current + 1) {
      return std::unexpected(
          DbError::invalid(fmt::format("migration order violation: expected v{} next, got v{}", current + 1, m->version)));
    }
    log::info(kLogTarget, "applying migration", {{"version", m->version}, {"name", m->name}});
    if (auto r = apply_one(conn, ctx, *m); !r) return r;
    current = m->version;
  }
  return {};
}

}  // namespace

std::span<const Migration> migration_registry() {
  static const std::vector<Migration> registry = build_registry();
  return registry;
}

DbResult<void> run_migrations(Connection& conn, const MigrationContext& ctx) {
  return run(conn, ctx, migration_registry(), std::nullopt);
}

DbResult<void> run_migrations(Connection& conn, const MigrationContext& ctx, std::span<const Migration> registry) {
  return run(conn, ctx, registry, std::nullopt);
}

DbResult<void> migrate_up_to(Connection& conn, const MigrationContext& ctx, uint32_t target_version) {
  if (auto r = conn.execute_batch(kSchemaVersionDdl); !r) return std::unexpected(DbError::db(r.error()));
  return run(conn, ctx, migration_registry(), target_version);
}

std::vector<uint32_t> pending_migration_versions(std::span<const Migration> registry,
                                                 std::span<const uint32_t> applied) {
  std::vector<uint32_t> out;
  for (const auto& m : registry)
    if (std::find(applied.begin(), applied.end(), m.version) == applied.end()) out.push_back(m.version);
  return out;
}

std::vector<uint32_t> destructive_pending_versions(std::span<const uint32_t> pending) {
  std::vector<uint32_t> out;
  for (uint32_t v : pending)
    if (std::find(kDestructiveMigrations.begin(), kDestructiveMigrations.end(), v) != kDestructiveMigrations.end())
      out.push_back(v);
  return out;
}

std::vector<std::string> version_texts(std::span<const uint32_t> versions) {
  std::vector<std::string> out;
  out.reserve(versions.size());
  for (uint32_t v : versions) out.push_back(std::to_string(v));
  return out;
}

}  // namespace tobrink::db
