// Folders of the current user alone, for sockets other users must not reach.
#pragma once
#include <expected>
#include <filesystem>
#include <system_error>

namespace tobrink::platform {

// A real directory (not a symlink), owned by us, with no access for group or others.
bool is_private_folder(const std::filesystem::path& path);

// "<temp>/tobrink-<uid>", created 0700 when missing; refused when it is a symlink or
// someone else's, and closed again when its mode lets others in.
std::expected<std::filesystem::path, std::error_code> private_temp_folder();

}  // namespace tobrink::platform
