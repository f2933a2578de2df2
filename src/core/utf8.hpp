// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once
#include <string_view>

namespace tobrink::core {

bool is_valid_utf8(std::string_view text);

}  // namespace tobrink::core
