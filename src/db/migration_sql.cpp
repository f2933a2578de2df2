#include "db/migration_sql.hpp"

namespace tobrink::db {

std::optional<std::string_view> embedded_sql(std::string_view file_name) {
  for (const auto& f : embedded_migration_sql())
    if (f.file_name == file_name) return f.text;
  return std::nullopt;
}

}  // namespace tobrink::db
