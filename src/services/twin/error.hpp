// The twin services fail with a database status carrying the database layer's own
// text. The twin commands log describe()'s text and never send it to the pages.
#pragma once
#include <string>

#include "core/status.hpp"

namespace tobrink::services::twin {

// "database error: …" for a database status; any other as its message().
std::string describe(const core::Status& s);

}  // namespace tobrink::services::twin
