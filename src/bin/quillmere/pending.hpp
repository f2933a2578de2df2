// list-pending: stored brochures of a year without a successful extraction of that
// year, as a table or as JSON. Reads only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>

#include "db/connection.hpp"

namespace tobrink::quillmere {

std::expected<void, std::string> cmd_list_pending(db::Connection& conn, std::int32_t year, bool json, std::FILE* out);

}  // namespace tobrink::quillmere
