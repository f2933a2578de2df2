#include "core/status.hpp"

#include <ostream>

namespace tobrink::core {

Status Status::not_found(std::string_view entity, std::string_view id) {
  return {Code::not_found, std::string(entity) + " " + std::string(id) + " not found for user"};
}

Status Status::not_found(std::string_view entity, std::int64_t id) { return not_found(entity, std::to_string(id)); }

std::string Status::message() const {
  switch (code) {
    case Code::invalid_input: return "invalid input: " + detail;
    case Code::internal:
    case Code::database:
    case Code::json:
    case Code::other:
    case Code::not_found:
    case Code::text:
      if (!detail.empty()) return detail;
      break;
    default:
      if (!detail.empty()) return std::string(code_info(code).text) + ":" + detail;
      break;
  }
  return std::string(code_info(code).text);
}

std::ostream& operator<<(std::ostream& os, const Status& s) { return os << s.message(); }

}  // namespace tobrink::core
