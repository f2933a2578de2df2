// Whole-file reads of the data-folder files of this module, telling a missing file
// from every other failure.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tobrink::shell::unlock {

// The file's bytes; std::errc::no_such_file_or_directory when it does not exist.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace tobrink::shell::unlock
