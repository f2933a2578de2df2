// The SQL migration files, embedded at build time (cmake/EmbedMigrations.cmake):
// each file's name ("0001_init_schema.sql") and its text, sorted by name.
// Immutable data: safe on any thread.
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace tobrink::db {

struct EmbeddedSql {
  std::string_view file_name;
  std::string_view text;
};

std::span<const EmbeddedSql> embedded_migration_sql();

// The text of one embedded file, or nothing.
std::optional<std::string_view> embedded_sql(std::string_view file_name);

}  // namespace tobrink::db
