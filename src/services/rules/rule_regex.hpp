// The "regex" operator of user rules. Patterns come from outside, so they are
// compiled with RE2 (matching in linear time) under fixed limits: at most 4,096
// bytes of pattern, 10 MiB of compiled program and a group nesting depth of 250.
// Options are RE2's defaults: UTF-8, case-sensitive unless the pattern says (?i),
// "." not matching a line feed, no multi-line mode. RE2's \b \s \d \w are ASCII.
// Validation and matching use the same compile step, so a pattern is accepted
// exactly when it can match.
// compile_rule_pattern is safe on any thread; a RegexCache belongs to one caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace re2 {
class RE2;
}

namespace tobrink::services::rules {

inline constexpr std::size_t kMaxPatternBytes = 4096;
inline constexpr int64_t kMaxProgramBytes = int64_t{10} << 20;
inline constexpr int kMaxPatternNesting = 250;

enum class PatternProblem {
  too_long,  // over kMaxPatternBytes
  invalid,   // a syntax error, or the program or nesting limit broken
};

struct RegexDeleter {
  void operator()(re2::RE2* re) const;
};
using CompiledPattern = std::unique_ptr<re2::RE2, RegexDeleter>;

std::expected<CompiledPattern, PatternProblem> compile_rule_pattern(std::string_view pattern);

// Whether the pattern finds a match anywhere in the text.
bool pattern_search(const re2::RE2& re, std::string_view text);

// Compiled patterns by text, for the many rows of one pass.
class RegexCache {
 public:
  // The compiled pattern, or nullptr when it does not compile.
  const re2::RE2* get(std::string_view pattern);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Looked up by view, so a hit allocates nothing.
  std::unordered_map<std::string, CompiledPattern, TextHash, std::equal_to<>> compiled_;
};

}  // namespace tobrink::services::rules
