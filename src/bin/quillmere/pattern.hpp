// A fixed pattern of ours compiled once with PCRE2 (UTF, UCP so that \s and \d are the
// Unicode classes, DOLLAR_ENDONLY so that "$" is only the end of the text), with match
// and depth limits. A pattern that does not compile is a programming error. A compiled
// pattern is read-only: any thread may match with it at the same time.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::quillmere {

struct Match {
  std::size_t begin = 0, end = 0;                // the whole match
  std::vector<std::optional<std::string_view>> groups;  // 1..n; unset groups are none
};

class Pattern {
 public:
  Pattern(std::string_view pattern, std::string_view label);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match at or after `from`, or none (also when a limit is hit).
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  bool matches(std::string_view text) const { return find(text).has_value(); }
  // Every successive non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view text) const;
  // The texts between matches, the piece before the first and after the last included.
  std::vector<std::string_view> split(std::string_view text) const;
  // Every match replaced by nothing.
  std::string remove_all(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tobrink::quillmere
