/*
 * Guards and runs the regex operator. Length and nesting are checked before RE2 parses the
 * pattern, so an oversized text never reaches its parser. RegexCache::get compiles on a miss and
 * lends out a pointer that pattern_search takes by reference once the caller has ruled out null.
 */
#include "services/rules/rule_regex.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace tobrink::services::rules {

namespace {

// Deepest nesting of groups (and bracketed classes) in the pattern text. RE2 has
// no option for it, so the text is walked once before compiling.
int nesting_depth(std::string_view p) {
  int depth = 0, deepest = 0;
  std::size_t i = 0;
  const std::size_t n = p.size();
  // For "(a(b)[c])" the depth runs 1, 2, 1, 2, 1, 0, so the result is 2.
  auto enter = [&] { deepest = std::max(deepest, ++depth); };
  while (i < n) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < n && p[i + 1] == 'Q') {  // literal text up to \E
        // Brackets between \Q and \E are plain text; without \E the rest of the pattern is
        // literal.
        const std::size_t end = p.find("\\E", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == '[') {
      enter();
      ++i;
      if (i < n && p[i] == '^') ++i;
      if (i < n && p[i] == ']') ++i;  // a leading ] is a literal
      while (i < n && p[i] != ']') {
        if (p[i] == '\\') i += 2;
        else if (p[i] == '[' && i + 1 < n && p[i + 1] == ':') {  // [:alpha:]
          const std::size_t end = p.find(":]", i + 2);
          i = end == std::string_view::npos ? i + 1 : end + 2;
        } else ++i;
      }
      --depth;
      ++i;
      continue;
    }
    if (c == '(') enter();
    else if (c == ')' && depth > 0) --depth;
    ++i;
  }
  return deepest;
}

}  // namespace

// Defined here because delete needs the complete RE2 type, which the header only forward-declares.
void RegexDeleter::operator()(re2::RE2* re) const { delete re; }

std::expected<CompiledPattern, PatternProblem> compile_rule_pattern(std::string_view pattern) {
  if (pattern.size() > kMaxPatternBytes) return std::unexpected(PatternProblem::too_long);
  if (nesting_depth(pattern) > kMaxPatternNesting) return std::unexpected(PatternProblem::invalid);
  RE2::Options options;
  options.set_max_mem(kMaxProgramBytes);
  options.set_log_errors(false);
  CompiledPattern re(new RE2(re2::StringPiece(pattern.data(), pattern.size()), options));
  if (!re->ok()) return std::unexpected(PatternProblem::invalid);
  return re;
}

bool pattern_search(const re2::RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

const re2::RE2* RegexCache::get(std::string_view pattern) {
  auto it = compiled_.find(pattern);
  if (it == compiled_.end()) {
    auto re = compile_rule_pattern(pattern);
    // A pattern that fails is kept as a null entry, so it is not compiled again for each row.
    // Entries stay until the cache is destroyed, and so do the pointers given out.
    it = compiled_.emplace(std::string(pattern), re ? std::move(*re) : CompiledPattern{}).first;
  }
  return it->second.get();
}

}  // namespace tobrink::services::rules
