#include "core/json/write.hpp"

#include "core/programming_error.hpp"

namespace tobrink::json {

void ObjectWriter::add(std::string_view key, Value value) {
  if (object_.find(key)) throw ProgrammingError("json: key written twice: " + std::string(key));
  object_.push_member(std::string(key), std::move(value));
}

}  // namespace tobrink::json
