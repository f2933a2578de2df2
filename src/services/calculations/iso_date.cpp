#include "services/calculations/iso_date.hpp"

#include <string>

#include "core/dates/ymd.hpp"

namespace tobrink::services::calculations {

core::Result<void> validate_iso_date(std::string_view text) {
  if (!core::dates::is_ymd_shape(text))
    return std::unexpected(core::Status::invalid_input(std::string(text) + std::string(kNotIsoDateSuffix)));
  return {};
}

}  // namespace tobrink::services::calculations
