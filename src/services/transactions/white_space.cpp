#include "services/transactions/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tobrink::services::transactions {

namespace {

// Calls fn(start, end, is_space) for each code point; an invalid byte counts as one
// non-space unit so that nothing the caller typed is lost.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    fn(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c >= 0 && u_isUWhiteSpace(c));
  }
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  for_each_code_point(text, [&](std::size_t start, std::size_t end, bool space) {
    if (space) return;
    if (first == text.size()) first = start;
    last = end;
  });
  if (first == text.size()) return {};
  return std::string(text.substr(first, last - first));
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for_each_code_point(text, [&](std::size_t start, std::size_t end, bool space) {
    if (space) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, end - start));
  });
  return out;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](std::size_t, std::size_t, bool) { ++n; });
  return n;
}

}  // namespace tobrink::services::transactions
