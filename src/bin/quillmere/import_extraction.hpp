// import-extraction: an extraction an operator got from an outside chat tool, read
// from a file (code fences stripped), checked as data from outside, stamped with the
// stored brochure's provenance and inserted as the plan's next attempt; an answer
// with gaps is refused unless allow_partial.
//
// generate-constant: the plan-benefits file of a year, from the newest successful
// attempt of every plan.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace tobrink::quillmere {

struct ImportInput {
  std::string plan_code;
  std::int32_t year = 0;
  std::string from_file;
  bool allow_partial = false;
  std::string model;
};

std::expected<void, std::string> cmd_import_extraction(db::Connection& conn, const ImportInput& input, std::FILE* out,
                                                       std::FILE* err);

std::expected<void, std::string> cmd_generate_constant(db::Connection& conn, std::int32_t year,
                                                       const std::optional<std::string>& out_path, std::FILE* out);

}  // namespace tobrink::quillmere
