#include "services/transactions/white_space.hpp"

#include <unicode/uchar.h>

#include "core/code_points.hpp"

namespace tobrink::services::transactions {

namespace {

bool is_white_space(std::int32_t code_point) { return code_point >= 0 && u_isUWhiteSpace(code_point); }

// Calls fn(start, end, is_space) for each code point; an invalid byte counts as one
// non-space unit so that nothing the caller typed is lost.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  core::for_each_code_point(text, [&](std::int32_t c, std::size_t start, std::size_t end) {
    fn(start, end, is_white_space(c));
  });
}

}  // namespace

std::string trim_white_space(std::string_view text) { return std::string(trim_white_space_view(text)); }

std::string_view trim_white_space_view(std::string_view text) {
  // Most texts begin and end in ASCII, whose bytes are their own code points: only the
  // ends need looking at, and each code point of the middle only when an end is not.
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t from = 0, to = text.size();
  while (from < to && ascii(text[from]) && ascii_space(text[from])) ++from;
  while (to > from && ascii(text[to - 1]) && ascii_space(text[to - 1])) --to;
  if (from == to) return {};
  if (ascii(text[from]) && ascii(text[to - 1])) return text.substr(from, to - from);

  std::size_t first = text.size(), last = 0;
  for_each_code_point(text, [&](std::size_t start, std::size_t end, bool space) {
    if (space) return;
    if (first == text.size()) first = start;
    last = end;
  });
  if (first == text.size()) return {};
  return text.substr(first, last - first);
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
