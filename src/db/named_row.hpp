// Reading a result row by column name instead of position, so one row mapper
// serves every statement that selects the columns it needs, in any order and with
// extra columns. The getters are Row's strict ones; an absent name is an error
// "Invalid column name: <name>". Valid as long as the row is.
#pragma once
#include <array>
#include <cstddef>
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

// Where each of `names` stands in the row, looked up once for a whole result; the first
// name the row lacks is an error "no column named <name>".
template <std::size_t N>
SqlResult<std::array<int, N>> column_indexes(const Row& row, const std::array<std::string_view, N>& names) {
  std::array<int, N> at{};
  for (std::size_t want = 0; want < N; ++want) {
    at[want] = -1;
    for (int i = 0, n = row.column_count(); i < n && at[want] < 0; ++i)
      if (row.column_name(i) == names[want]) at[want] = i;
    if (at[want] < 0) {
      SqlError e;
      e.kind = SqlError::Kind::Other;
      e.message = "no column named " + std::string(names[want]);
      return std::unexpected(e);
    }
  }
  return at;
}

}  // namespace tobrink::db
