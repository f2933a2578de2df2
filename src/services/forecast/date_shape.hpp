// The "YYYY-MM-DD" shape check of the forecast's stored records: ten bytes, "-" at
// the 5th and 8th, ASCII digits elsewhere; the calendar is not consulted, so
// 2026-13-45 passes. Pure.
#pragma once
#include <string_view>

#include "core/status.hpp"

namespace tobrink::services::forecast {

// InvalidInput "<field> must be YYYY-MM-DD, got \"<value>\"" when the shape is wrong.
core::Result<void> check_ymd_shape(std::string_view value, std::string_view field);

}  // namespace tobrink::services::forecast
