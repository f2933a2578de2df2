// A nullable field of a patch record in three states: absent (keep the stored value),
// null (clear it), a value (replace it). Read with ObjectReader::defaulted and
// read_clearable, so that an absent key leaves `given` false.
#pragma once
#include <optional>
#include <utility>

#include "core/json/read.hpp"

namespace tobrink::services::forecast {

template <typename T>
struct Clearable {
  bool given = false;
  std::optional<T> value;
  std::optional<T> merged(const std::optional<T>& stored) const { return given ? value : stored; }
};

template <typename T>
json::Status read_clearable(json::Input in, Clearable<T>& out) {
  out.given = true;
  return json::read(in, out.value);
}

}  // namespace tobrink::services::forecast
