// TwinError: the error of the twin services. Database carries the database layer's
// own message, Json a JSON reading or writing failure. The twin commands log the
// display text and never send it to the pages. Plain value; safe on any thread.
#pragma once
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::twin {

struct TwinError {
  enum class Kind { Database, Json };
  Kind kind = Kind::Database;
  std::string text;

  static TwinError database(std::string text) { return {Kind::Database, std::move(text)}; }
  static TwinError json(std::string text) { return {Kind::Json, std::move(text)}; }

  // "database error: …" or "json error: …".
  std::string message() const;
  friend bool operator==(const TwinError&, const TwinError&) = default;
};

TwinError twin_error_from_db(const db::SqlError& error);

}  // namespace tobrink::services::twin
