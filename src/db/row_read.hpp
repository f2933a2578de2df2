// Small helpers of row mappers that read many columns: keep the first column error,
// and the error of a stored text that names no known value.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/connection.hpp"
#include "db/named_row.hpp"

namespace tobrink::db {

// Stores *v in out unless an error is kept already; keeps v's error otherwise. False
// once an error is kept.
template <typename T>
bool take(SqlResult<T>&& v, T& out, std::optional<SqlError>& err) {
  if (err) return false;
  if (!v) {
    err = std::move(v.error());
    return false;
  }
  out = std::move(*v);
  return true;
}

// Reads the column at `index` (or named `name`) into out, as take above; the column is
// not read once an error is kept.
template <typename T>
bool take(const Row& row, int index, T& out, std::optional<SqlError>& err) {
  return !err && take(row.get<T>(index), out, err);
}
template <typename T>
bool take(const NamedRow& row, std::string_view name, T& out, std::optional<SqlError>& err) {
  return !err && take(row.get<T>(name), out, err);
}

// The first error among column reads, in the order given; null when all were read.
template <typename... R>
const SqlError* first_error(const R&... results) {
  const SqlError* found = nullptr;
  ((found = found ? found : results ? nullptr : &results.error()), ...);
  return found;
}

// A text column whose value did not convert: a database error with that text.
inline SqlError conversion_error(std::string message) {
  SqlError e;
  e.kind = SqlError::Kind::ColumnType;
  e.message = std::move(message);
  return e;
}

// A row this program cannot use for a reason of its own, not SQLite's: an error with
// that text.
inline SqlError other_error(std::string message) {
  SqlError e;
  e.kind = SqlError::Kind::Other;
  e.message = std::move(message);
  return e;
}

}  // namespace tobrink::db
