// Small helpers of the forecast row mappers: keep the first column error, and the
// error of a stored text that names no known value.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "db/connection.hpp"

namespace tobrink::services::forecast {

template <typename T>
void take(db::SqlResult<T>&& v, T& out, std::optional<db::SqlError>& err) {
  if (err) return;
  if (!v) err = std::move(v.error());
  else out = std::move(*v);
}

// A text column whose value did not convert: a database error with that text.
inline db::SqlError conversion_error(std::string message) {
  db::SqlError e;
  e.kind = db::SqlError::Kind::ColumnType;
  e.message = std::move(message);
  return e;
}

}  // namespace tobrink::services::forecast
