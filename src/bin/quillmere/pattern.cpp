/*
 * Runs PCRE2 patterns over UTF-8 text and reports matches as byte offsets and views. The
 * constructor compiles the pattern and sets the limits; find makes one match, find_all repeats it
 * along the text, split cuts the text around those matches, and remove_all joins the pieces that
 * split leaves. Group views and split pieces point into the caller's text, which must outlive
 * them.
 */
#include "bin/quillmere/pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/programming_error.hpp"

namespace tobrink::quillmere {

namespace {
// When a match exceeds either limit, pcre2_match returns a negative code, and find then reports no
// match rather than an error.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
}  // namespace

struct Pattern::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  // Both free functions accept null, which matters when compilation fails: the constructor throws
  // before a context exists, and compiled_ is still destroyed.
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Pattern::Pattern(std::string_view pattern, std::string_view label) : compiled_(std::make_unique<Compiled>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  if (!compiled_->code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    throw ProgrammingError(std::string(label) + ": " + reinterpret_cast<const char*>(buffer));
  }
  compiled_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(compiled_->context, kMatchLimit);
  pcre2_set_depth_limit(compiled_->context, kDepthLimit);
}

// Defaulted here because unique_ptr can delete Compiled only where its full definition is known.
Pattern::~Pattern() = default;

std::optional<Match> Pattern::find(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  // The text is valid UTF-8 (decoded lossily by the caller), and `from` is always at a
  // character boundary, so the per-call check is skipped.
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             PCRE2_NO_UTF_CHECK, data, compiled_->context);
  std::optional<Match> out;
  if (rc > 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    Match m;
    m.begin = ov[0];
    m.end = ov[1];
    std::uint32_t groups = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    for (std::uint32_t g = 1; g <= groups; ++g) {
      // rc is one more than the highest group that was set. For (a)|(b), matching "a" gives rc 2,
      // so group 2 fails the first test; matching "b" gives rc 3 and group 1 is PCRE2_UNSET.
      if (int(g) < rc && ov[2 * g] != PCRE2_UNSET) m.groups.emplace_back(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      else m.groups.emplace_back(std::nullopt);
    }
    out = std::move(m);
  }
  pcre2_match_data_free(data);
  return out;
}

std::vector<Match> Pattern::find_all(std::string_view text) const {
  std::vector<Match> out;
  std::size_t from = 0;
  while (auto m = find(text, from)) {
    from = m->end;
    if (m->end == m->begin) {
      // An empty match moves on by one whole character.
      ++from;
      while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    }
    out.push_back(std::move(*m));
    // An empty match at the very end leaves from at size + 1, which ends the loop here.
    if (from > text.size()) break;
  }
  return out;
}

std::vector<std::string_view> Pattern::split(std::string_view text) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  for (const auto& m : find_all(text)) {
    out.push_back(text.substr(last, m.begin - last));
    last = m.end;
  }
  // This last piece is pushed even when empty, so n matches give n + 1 pieces, and a text without
  // a match comes back whole.
  out.push_back(text.substr(last));
  return out;
}

// What is left is the pieces between the matches.
std::string Pattern::remove_all(std::string_view text) const {
  std::string out;
  for (std::string_view piece : split(text)) out.append(piece);
  return out;
}

}  // namespace tobrink::quillmere
