// DbError: the error of the database and crypto layer (open, migrations, code
// migrations, snapshots). Each variant displays with its own fixed prefix.
#pragma once
#include <string>
#include <system_error>

#include "db/connection.hpp"

namespace tobrink::crypto {
struct CryptoError;
}

namespace tobrink::db {

struct DbError {
  enum class Kind { Crypto, Io, Db, Json, Base64, Hex, Invalid };
  Kind kind;
  std::string detail;  // the carried error's own text
  int sqlite_code = 0;  // for Db

  static DbError crypto(const crypto::CryptoError& e);
  static DbError io(const std::error_code& ec);
  static DbError io(std::string text);
  static DbError db(const SqlError& e);
  static DbError json(std::string text);
  static DbError base64(std::string text);
  static DbError hex(std::string text);
  static DbError invalid(std::string message);

  std::string message() const;
};

template <typename T>
using DbResult = std::expected<T, DbError>;

// Lifts an SqlResult into a DbResult.
template <typename T>
DbResult<T> lift(SqlResult<T>&& r) {
  if (!r) return std::unexpected(DbError::db(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace tobrink::db
