// White-space handling of user-typed labels (tag labels, split and user category
// names): Unicode White_Space, as ICU classifies it, never an ASCII-only table.
// Pure functions, safe on any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tobrink::services::transactions {

// The text without leading and trailing white space.
std::string trim_white_space(std::string_view text);
// The same, as a view into `text`.
std::string_view trim_white_space_view(std::string_view text);
// The pieces between runs of white space, joined with one space.
std::string collapse_white_space(std::string_view text);
// Unicode scalar values in UTF-8 text.
std::size_t count_scalar_values(std::string_view text);

}  // namespace tobrink::services::transactions
