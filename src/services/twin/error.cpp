#include "services/twin/error.hpp"

namespace tobrink::services::twin {

std::string TwinError::message() const {
  return (kind == Kind::Database ? "database error: " : "json error: ") + text;
}

TwinError twin_error_from_db(const db::SqlError& error) { return TwinError::database(error.message); }

}  // namespace tobrink::services::twin
