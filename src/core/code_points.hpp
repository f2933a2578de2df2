// The one walk over a UTF-8 text's code points. Header-only; safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace tobrink::core {

// Calls fn(code_point, start, end) for each code point of the text in order, start and
// end its byte offsets. An ill-formed sequence is one step with code point -1, as ICU's
// U8_NEXT reads it, so every byte is passed over exactly once.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    fn(static_cast<std::int32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
  }
}

}  // namespace tobrink::core
