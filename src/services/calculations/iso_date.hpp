// The shape check of the date texts of the federal pay and TSP calculators, as a
// service error (the readers themselves are core/dates/ymd.hpp). Pure; safe on any
// thread.
#pragma once
#include <string_view>

#include "core/status.hpp"

namespace tobrink::services::calculations {

// core::dates::is_ymd_shape ("DDDD-DD-DD"; 2026-02-30 passes), used where a text is
// stored or compared as text. The invalid-input error's message is the text followed
// by " is not YYYY-MM-DD".
core::Result<void> validate_iso_date(std::string_view text);
inline constexpr std::string_view kNotIsoDateSuffix = " is not YYYY-MM-DD";

}  // namespace tobrink::services::calculations
