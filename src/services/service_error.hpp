// ServiceError: the error of the service modules, which each command maps to its
// error string.
#pragma once
#include <cstdint>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services {

struct ServiceError {
  enum class Kind { InvalidInput, NotFound, Database, Json };
  Kind kind;
  std::string detail;   // invalid input: the reason; db/json: the error's own text
  std::string entity;   // not found: what kind of thing
  std::string id;       // not found: its id

  static ServiceError invalid_input(std::string reason) { return {Kind::InvalidInput, std::move(reason), {}, {}}; }
  static ServiceError not_found(std::string entity, std::string id) { return {Kind::NotFound, {}, std::move(entity), std::move(id)}; }
  static ServiceError not_found(std::string entity, int64_t id) { return not_found(std::move(entity), std::to_string(id)); }
  static ServiceError database(const db::SqlError& e) { return {Kind::Database, e.message, {}, {}}; }
  static ServiceError json(std::string text) { return {Kind::Json, std::move(text), {}, {}}; }

  // "invalid input: …", "<kind> <id> not found for user", or the carried text.
  std::string message() const {
    switch (kind) {
      case Kind::InvalidInput: return "invalid input: " + detail;
      case Kind::NotFound: return entity + " " + id + " not found for user";
      case Kind::Database:
      case Kind::Json: return detail;
    }
    return detail;
  }
};

template <typename T>
using ServiceResult = std::expected<T, ServiceError>;

}  // namespace tobrink::services
