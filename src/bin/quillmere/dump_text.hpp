// dump-text: the text of one stored brochure, page by page, into a file, through
// PDFium bound at run time when a library is found, else the built-in poppler reader.
// Sealed brochures open with the master key.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "db/connection.hpp"
#include "platform/pdf/pdfium.hpp"

namespace tobrink::quillmere {

struct DumpTextInput {
  std::string plan_code;
  std::int32_t year = 0;
  std::string out_path;
  std::optional<std::string> page_break;  // default: two line feeds
  std::span<const std::uint8_t> master_key;  // empty: only unsealed brochures open
  platform::pdf::PdfiumSearch search = platform::pdf::PdfiumSearch::from_environment();
};

// Writes the file and prints the summary line (on `err`, a warning when the library
// TOBRINK_PDFIUM_LIB names is not used); the failure text of the stage.
std::expected<void, std::string> cmd_dump_text(db::Connection& conn, const DumpTextInput& input, std::FILE* out,
                                               std::FILE* err);

}  // namespace tobrink::quillmere
