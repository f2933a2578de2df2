// print-prompt: the extraction prompts of one plan as a Markdown document (for a run
// by hand in an outside chat tool), and optionally the stored brochure PDF, opened
// with the master key when it is sealed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"

namespace tobrink::quillmere {

struct PrintPromptInput {
  std::string plan_code;
  std::int32_t year = 0;
  std::optional<std::string> plan_name, enrollment_area;
  std::vector<std::string> gaps_to_fill;
  std::optional<std::string> out_path, write_brochure_to;
  std::span<const std::uint8_t> master_key;
};

// The document: 20 lines, the last fence ending in a line feed.
std::string prompt_document(const std::string& plan_name, const std::string& plan_code, std::int32_t year,
                            const std::string& area, const std::string& system_prompt, const std::string& user_message);

std::expected<void, std::string> cmd_print_prompt(db::Connection& conn, const PrintPromptInput& input, std::FILE* out,
                                                  std::FILE* err);

}  // namespace tobrink::quillmere
