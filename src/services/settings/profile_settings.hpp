// The display name and the FEHB enrollment-area override of the local user's
// user_settings row: how a value sent by the page becomes the stored value, and the
// reads and upserts of the two columns. The database routines run on the caller's
// connection (the caller holds dbHandle); the rest is pure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "core/status.hpp"

namespace tobrink::services::settings {

inline constexpr std::size_t kDisplayNameMaxChars = 64;

// None, empty or white space only: no name. Otherwise trimmed, at most 64 scalar
// values (counted before inner white space is collapsed), inner runs of white space
// collapsed to one space.
core::Result<std::optional<std::string>> normalize_display_name(const std::optional<std::string>& value);

// None or empty after trimming: no override. Otherwise the trimmed, lower-cased text,
// which must be a selectable enrollment area; the refusal quotes the value as sent.
core::Result<std::optional<std::string>> normalize_area_override(const std::optional<std::string>& value);

// The stored value; none also when the read fails.
std::optional<std::string> load_display_name(db::Connection& conn, int64_t user_id);
std::optional<std::string> load_area_override(db::Connection& conn, int64_t user_id);

// Upserts only that column (NULL for none); updated_at is left alone.
core::Result<void> store_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name);
core::Result<void> store_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code);

}  // namespace tobrink::services::settings
