// The schema's numbered migrations (the registry) and the runner that applies them.
//
// Each migration runs once, in version order, in its own deferred transaction that
// also records its schema_version row; a failure rolls back that migration only and
// leaves the earlier ones committed. A migration is a batch of SQL (one embedded file
// of src/db/migrations/) or a code step (code_migrations.hpp).
//
// The runner uses the caller's connection and expects it configured as the database
// open leaves it (keyed, foreign keys on) with schema_version present; one thread,
// under the dbHandle lock.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/settings.hpp"

namespace tobrink::db {

// A code step: runs inside the migration's open transaction.
using CodeStep = DbResult<void> (*)(Transaction& tx, const MigrationContext& ctx);

struct SqlBody {
  std::string_view text;  // one or more statements, executed as one batch
};

struct Migration {
  uint32_t version;
  std::string_view name;  // recorded in schema_version
  std::variant<SqlBody, CodeStep> body;
  // The SQL rebuilds tables that others reference: the whole transaction runs with
  // foreign-key enforcement off (SQLite ignores the pragma inside a transaction).
  bool foreign_keys_off = false;
};

inline constexpr uint32_t kLatestSchemaVersion = 65;

// Migrations that delete or rebuild user data: a failed pre-migration backup blocks them.
inline constexpr std::array<uint32_t, 5> kDestructiveMigrations{39, 41, 51, 55, 58};

// MIGRATIONS: versions 1 to kLatestSchemaVersion in order.
std::span<const Migration> migration_registry();

// Applies every registry migration above the database's current version.
DbResult<void> run_migrations(Connection& conn, const MigrationContext& ctx);
// The same with another registry (tests of faulty or failing registries).
DbResult<void> run_migrations(Connection& conn, const MigrationContext& ctx, std::span<const Migration> registry);

// Test hook: creates schema_version when missing and applies the registry's
// migrations up to and including `target_version` (nothing above the current one is
// undone). Builds fixture databases that stand at an older version.
DbResult<void> migrate_up_to(Connection& conn, const MigrationContext& ctx, uint32_t target_version);

// The registry versions not among `applied`, in registry order.
std::vector<uint32_t> pending_migration_versions(std::span<const Migration> registry,
                                                 std::span<const uint32_t> applied);
// Those of `pending` that are destructive, in the same order.
std::vector<uint32_t> destructive_pending_versions(std::span<const uint32_t> pending);
// Decimal texts of versions, for joining into messages.
std::vector<std::string> version_texts(std::span<const uint32_t> versions);

}  // namespace tobrink::db
