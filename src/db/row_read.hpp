// Small helpers of row mappers that read many columns: keep the first column error,
// and the error of a stored text that names no known value.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "db/connection.hpp"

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

// A text column whose value did not convert: a database error with that text.
inline SqlError conversion_error(std::string message) {
  SqlError e;
  e.kind = SqlError::Kind::ColumnType;
  e.message = std::move(message);
  return e;
}

}  // namespace tobrink::db
