// Whole-file writes of the stages: create or truncate, one write, the system's words
// on failure. Missing folders are not created.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tobrink::quillmere {

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tobrink::quillmere
