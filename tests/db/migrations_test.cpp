// The migration runner and registry, and the shape of the schema they build.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "db/migrate.hpp"
#include "db/migration_sql.hpp"
#include "db/migrations_test_support.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::testing;

namespace {

std::vector<std::string> names_of(db::Connection& conn, std::string_view type) {
  auto r = conn.query_all("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name",
                          {type}, [](const db::Row& row) { return row.get_text(0); });
  EXPECT_TRUE(r);
  return r ? *r : std::vector<std::string>{};
}

std::vector<std::string> column_names(db::Connection& conn, std::string_view table) {
  auto r = conn.query_all("SELECT name FROM pragma_table_info(?1)", {table},
                          [](const db::Row& row) { return row.get_text(0); });
  EXPECT_TRUE(r);
  return r ? *r : std::vector<std::string>{};
}

std::vector<uint32_t> applied_in_log(const log::CaptureSink& sink) {
  std::vector<uint32_t> out;
  for (const auto& e : sink.find("applying migration", "tobrink_lib::db")) out.push_back(std::stoul(*e.field("version")));
  return out;
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t v = from; v <= to; ++v) out.push_back(v);
  return out;
}

TEST(MigrationRunner, FreshDatabaseReachesTheLatestSchema) {
  TempDir tmp;
  auto conn = open_keyed_file(tmp / "fresh.db");
  ASSERT_TRUE(conn.execute_batch(db::kSchemaVersionDdl));
  log::CaptureSink sink;
  auto r = db::run_migrations(conn, context_with_master());
  ASSERT_TRUE(r) << r.error().message();

  EXPECT_EQ(applied_in_log(sink), range(1, db::kLatestSchemaVersion));
  auto recorded = conn.query_all("SELECT version, name FROM schema_version ORDER BY version", {},
                                 [](const db::Row& row) -> db::SqlResult<std::pair<int64_t, std::string>> {
                                   return std::pair{*row.get_i64(0), *row.get_text(1)};
                                 });
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), std::size_t{db::kLatestSchemaVersion});
  auto registry = db::migration_registry();
  for (size_t i = 0; i < recorded->size(); ++i) {
    EXPECT_EQ((*recorded)[i].first, int64_t(i + 1));
    EXPECT_EQ((*recorded)[i].second, registry[i].name);
  }

  std::vector<std::string> tables = names_of(conn, "table");
  std::erase(tables, "schema_version");
  const std::vector<std::string> want_tables = {
      "account_holdings", "account_investment_transactions", "account_liabilities", "accounts", "ai_interactions",
      "analyses", "app_config", "brochure_extractions", "budget_categories", "categorization_rules", "decisions",
      "dismissed_income_signatures", "dismissed_recurrence_signatures", "fegli_elections", "forecast_scenarios",
      "forecast_user_settings", "income_recurrences", "manual_transactions", "monte_carlo_runs",
      "net_worth_snapshots", "notifications", "plaid_items", "plaid_sync_cursors", "plaid_webhook_state",
      "planned_events", "pslf_info", "pslf_payments", "recurring_bill_occurrence_skips", "recurring_bill_skips",
      "recurring_bills", "retirement_inputs", "savings_goal_manual_snapshots", "savings_goals", "security_events",
      "snapshots", "social_security_estimates", "system_pdf_blobs", "transaction_overlays", "transaction_splits",
      "transaction_tag_links", "transaction_tags", "transactions_raw", "twin_scenario_runs", "twin_snapshots",
      "user_categories", "user_planned_promotions", "user_salary_history", "user_settings", "user_tsp_profile",
      "users"};
  EXPECT_EQ(tables, want_tables);
  EXPECT_EQ(tables.size(), 50u);
  EXPECT_EQ(names_of(conn, "view"), std::vector<std::string>{"transaction_display"});
  EXPECT_EQ(names_of(conn, "trigger"),
            (std::vector<std::string>{"notifications_state_insert_check", "notifications_state_update_check",
                                      "plaid_items_status_insert_check", "plaid_items_status_update_check",
                                      "users_password_must_be_empty_insert", "users_password_must_be_empty_update"}));

  EXPECT_EQ(text_of(conn, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  // The four app_config rows of the earlier key scheme, and the poller's one row.
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM app_config WHERE value IS NULL"), 4);
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM plaid_webhook_state WHERE id = 1"), 1);

  // A database at the latest version runs nothing more.
  sink.clear();
  ASSERT_TRUE(db::run_migrations(conn, context_with_master()));
  EXPECT_TRUE(applied_in_log(sink).empty());
  EXPECT_EQ(applied_versions(conn).size(), std::size_t{db::kLatestSchemaVersion});
}

TEST(MigrationRunner, TransactionDisplayColumns) {
  auto conn = memory_db_at(59);
  EXPECT_EQ(column_names(conn, "transaction_display"),
            (std::vector<std::string>{
                "id", "user_id", "item_id", "account_id", "plaid_category", "plaid_subcategory", "amount_cents",
                "iso_currency_code", "date", "posted_date", "merchant_name", "raw_description", "pending", "removed",
                "first_seen_at", "last_synced_at", "user_category", "tax_category", "user_note", "excluded",
                "categorized_by", "categorized_by_rule_id", "recurring_bill_id", "savings_goal_id", "planned_event_id",
                "is_transfer", "transfer_partner_id", "bill_link_cleared", "overlay_updated_at", "effective_category",
                "effective_source"}));
}

TEST(MigrationRegistry, ShapeOfTheRegistry) {
  auto registry = db::migration_registry();
  ASSERT_EQ(registry.size(), size_t(db::kLatestSchemaVersion));
  std::set<uint32_t> code, fk_off;
  for (size_t i = 0; i < registry.size(); ++i) {
    const auto& m = registry[i];
    EXPECT_EQ(m.version, i + 1);
    if (std::holds_alternative<db::CodeStep>(m.body)) code.insert(m.version);
    if (m.foreign_keys_off) fk_off.insert(m.version);
  }
  EXPECT_EQ(code, (std::set<uint32_t>{3, 11, 40, 56}));
  EXPECT_EQ(fk_off, (std::set<uint32_t>{41, 51, 65}));
  EXPECT_EQ(std::vector<uint32_t>(db::kDestructiveMigrations.begin(), db::kDestructiveMigrations.end()),
            (std::vector<uint32_t>{39, 41, 51, 55, 58}));

  // Every embedded file belongs to exactly one SQL migration, named after it.
  std::set<std::string> expected_files, embedded_files;
  for (const auto& m : registry) {
    const auto* sql = std::get_if<db::SqlBody>(&m.body);
    if (!sql) continue;
    auto file = fmt::format("{:04}_{}.sql", m.version, m.name);
    expected_files.insert(file);
    EXPECT_EQ(db::embedded_sql(file), sql->text) << file;
  }
  for (const auto& f : db::embedded_migration_sql()) embedded_files.insert(std::string(f.file_name));
  EXPECT_EQ(embedded_files, expected_files);
  EXPECT_EQ(expected_files.size(), registry.size() - code.size());
}

TEST(MigrationRunner, RefusesAGapInTheAppliedVersions) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(db::kSchemaVersionDdl));
  for (int v : {1, 2, 4}) exec(*conn, "INSERT INTO schema_version (version, name) VALUES (?1, 'm')", {v});
  auto r = db::run_migrations(*conn, context_without_master());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, db::DbError::Kind::Invalid);
  EXPECT_EQ(r.error().message(),
            "invalid state: schema_version is non-contiguous: missing v3 (applied = [1, 2, 4]). Refusing to apply "
            "pending migrations out of order; restore from backup.");
  EXPECT_EQ(names_of(*conn, "table"), std::vector<std::string>{"schema_version"});
}

db::Migration sql_migration(uint32_t version, std::string_view name, std::string_view sql, bool fk_off = false) {
  return {version, name, db::SqlBody{sql}, fk_off};
}

TEST(MigrationRunner, RefusesARegistryWithAGap) {
  auto conn = memory_db_at(0);
  const db::Migration registry[] = {sql_migration(4, "d", "CREATE TABLE d (x)"), sql_migration(1, "a", "CREATE TABLE a (x)"),
                                    sql_migration(2, "b", "CREATE TABLE b (x)")};
  auto r = db::run_migrations(conn, context_without_master(), registry);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with(
      "invalid state: MIGRATIONS registry is non-contiguous: missing v3 (declared = [1, 2, 4])."))
      << r.error().message();
  EXPECT_TRUE(applied_versions(conn).empty());
}

db::DbResult<void> failing_step(db::Transaction& tx, const db::MigrationContext&) {
  auto r = tx.connection().execute("CREATE TABLE written_by_code (x)");
  if (!r) return std::unexpected(db::DbError::db(r.error()));
  return std::unexpected(db::DbError::invalid("step refused"));
}

TEST(MigrationRunner, AFailingMigrationLeavesNothingOfItself) {
  auto conn = memory_db_at(0);
  const db::Migration broken[] = {
      sql_migration(1, "first", "CREATE TABLE first_table (x)"),
      sql_migration(2, "second", "CREATE TABLE half_done (x); INSERT INTO no_such_table VALUES (1);"),
      sql_migration(3, "third", "CREATE TABLE third_table (x)"),
  };
  auto r = db::run_migrations(conn, context_without_master(), broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, db::DbError::Kind::Db);
  EXPECT_EQ(r.error().message(), "database error: no such table: no_such_table");
  EXPECT_EQ(applied_versions(conn), std::vector<uint32_t>{1});
  EXPECT_EQ(names_of(conn, "table"), (std::vector<std::string>{"first_table", "schema_version"}));

  // A code step's own error comes back unchanged, its writes rolled back.
  const db::Migration with_code[] = {broken[0], {2, "code", &failing_step, false}};
  r = db::run_migrations(conn, context_without_master(), with_code);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid state: step refused");
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'written_by_code'"), 0);

  // The next run resumes with the first missing version.
  const db::Migration fixed[] = {broken[0], sql_migration(2, "second", "CREATE TABLE second_table (x)"), broken[2]};
  ASSERT_TRUE(db::run_migrations(conn, context_without_master(), fixed));
  EXPECT_EQ(applied_versions(conn), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(MigrationRunner, ForeignKeysComeBackOnAfterARebuildMigrationFails) {
  auto conn = memory_db_at(0);
  const db::Migration registry[] = {
      sql_migration(1, "rebuild", "CREATE TABLE t (x); SELECT * FROM missing;", true)};
  ASSERT_FALSE(db::run_migrations(conn, context_without_master(), registry));
  EXPECT_EQ(int_of(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_TRUE(conn.is_autocommit());
}

TEST(MigrationRunner, ResumesFromFixturesStoppedAt40And58) {
  for (uint32_t stop : {40u, 58u}) {
    TempDir tmp;
    const auto path = tmp / "fixture.db";
    {
      auto conn = open_keyed_file(path);
      auto r = db::migrate_up_to(conn, context_without_master(), stop);
      ASSERT_TRUE(r) << r.error().message();
    }
    auto conn = open_keyed_file(path);
    EXPECT_EQ(applied_versions(conn), range(1, stop));
    log::CaptureSink sink;
    ASSERT_TRUE(db::run_migrations(conn, context_without_master()));
    EXPECT_EQ(applied_in_log(sink), range(stop + 1, db::kLatestSchemaVersion)) << stop;
    EXPECT_EQ(applied_versions(conn), range(1, db::kLatestSchemaVersion));
  }
}

struct PendingCase {
  uint32_t applied_through;
  std::vector<uint32_t> destructive;
  std::string joined;  // as the destructive gate joins them
};

TEST(MigrationRunner, PendingAndDestructiveVersions) {
  const PendingCase cases[] = {
      {0, {39, 41, 51, 55, 58}, "39, v41, v51, v55, v58"},
      {40, {41, 51, 55, 58}, "41, v51, v55, v58"},
      {52, {55, 58}, "55, v58"},
      {58, {}, ""},
      {59, {}, ""},
      {60, {}, ""},
  };
  for (const auto& c : cases) {
    auto applied = range(1, c.applied_through);
    auto pending = db::pending_migration_versions(db::migration_registry(), applied);
    EXPECT_EQ(pending, range(c.applied_through + 1, db::kLatestSchemaVersion)) << c.applied_through;
    auto destructive = db::destructive_pending_versions(pending);
    EXPECT_EQ(destructive, c.destructive) << c.applied_through;
    EXPECT_EQ(fmt::format("{}", fmt::join(db::version_texts(destructive), ", v")), c.joined);
  }
}

}  // namespace
