// Reading a result row by column name instead of position, so one row mapper
// serves every statement that selects the columns it needs, in any order and with
// extra columns. The getters are Row's strict ones; an absent name is an error
// "Invalid column name: <name>". Valid as long as the row is.
#pragma once
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace tobrink::db {

class NamedRow {
 public:
  explicit NamedRow(const Row& row) : row_(row) {}

  template <typename T>
  SqlResult<T> get(std::string_view name) const {
    auto idx = index(name);
    if (!idx) return std::unexpected(idx.error());
    return row_.get<T>(*idx);
  }

  SqlResult<int> index(std::string_view name) const {
    for (int i = 0, n = row_.column_count(); i < n; ++i)
      if (row_.column_name(i) == name) return i;
    SqlError e;
    e.kind = SqlError::Kind::Other;
    e.message = "Invalid column name: " + std::string(name);
    return std::unexpected(e);
  }

 private:
  const Row& row_;
};

}  // namespace tobrink::db
