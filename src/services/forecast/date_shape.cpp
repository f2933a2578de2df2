/*
 * Turns the date shape test into a Result, so that a caller can pass on an error quoting its own
 * field name and the rejected value.
 */
#include "services/forecast/date_shape.hpp"

#include "core/dates/ymd.hpp"

namespace tobrink::services::forecast {

core::Result<void> check_ymd_shape(std::string_view value, std::string_view field) {
  if (core::dates::is_ymd_shape(value)) return {};
  return std::unexpected(core::Status::invalid_input(std::string(field) + " must be YYYY-MM-DD, got \"" +
                                                     std::string(value) + "\""));
}

}  // namespace tobrink::services::forecast
