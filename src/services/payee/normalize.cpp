#include "services/payee/normalize.hpp"

#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "core/programming_error.hpp"
#include "core/text_case.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::payee {

namespace {

// RE2's \s, \d, \w and \b are ASCII only; bank texts are not. The classes below
// are the Unicode ones: White_Space, decimal digits, and the word characters of
// a Unicode \b (Alphabetic, marks, decimal digits, connector punctuation,
// joiners), the last taken from ICU's property data.
constexpr const char* kSpace = R"([\t\n\x{0B}\x{0C}\r\x{85}\pZ])";
constexpr const char* kDigit = R"(\p{Nd})";

std::string word_ranges() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeSet set(
      icu::UnicodeString(u"[[:Alphabetic:][:Mark:][:Decimal_Number:][:Connector_Punctuation:][:Join_Control:]]"),
      status);
  if (U_FAILURE(status)) throw ProgrammingError("payee word class: " + std::string(u_errorName(status)));
  std::string out;
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    const UChar32 a = set.getRangeStart(i), b = set.getRangeEnd(i);
    out += fmt::format("\\x{{{:x}}}", a);
    if (b != a) out += fmt::format("-\\x{{{:x}}}", b);
  }
  return out;
}

// The pattern text with \s and \d spelt as the Unicode classes.
std::string unicode_pattern(std::string_view perl) {
  std::string out;
  for (std::size_t i = 0; i < perl.size(); ++i) {
    if (perl[i] == '\\' && i + 1 < perl.size() && (perl[i + 1] == 's' || perl[i + 1] == 'd')) {
      out += perl[i + 1] == 's' ? kSpace : kDigit;
      ++i;
    } else {
      out += perl[i];
    }
  }
  return out;
}

std::unique_ptr<RE2> compile(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) throw ProgrammingError("payee pattern " + pattern + ": " + re->error());
  return re;
}

// "\b,?\s*" + tail, without look-behind: the character before the boundary is
// matched too, and the cut starts at whichever group matched. At a boundary the
// suffix either starts with a word character after a non-word one (or at the
// start), or starts with "," or white space after a word character.
std::unique_ptr<RE2> company_suffix(std::string_view tail, const std::string& word) {
  const std::string t = unicode_pattern(tail);
  return compile("(?:^|[^" + word + "])(" + t + ")|[" + word + "]((?:," + kSpace + "*|" + kSpace + "+)" + t + ")");
}

struct Patterns {
  std::unique_ptr<RE2> pipe_suffix, city_state_suffix, trailing_numeric;
  std::array<std::unique_ptr<RE2>, 6> company;  // llc, inc, corp, co, ltd, company
  std::unique_ptr<RE2> trailing_punct, whitespace;

  Patterns() {
    const std::string word = word_ranges();
    pipe_suffix = compile(unicode_pattern(R"(\s*\|[^|]+$)"));
    city_state_suffix = compile(unicode_pattern(R"(\s+[a-z]{3,}\s+[a-z]{2}\s*$)"));
    trailing_numeric = compile(unicode_pattern(R"(\s+#?\d{4,}\s*$)"));
    company = {company_suffix(R"(l\.?\s*l\.?\s*c\.?\s*$)", word), company_suffix(R"(inc\.?\s*$)", word),
               company_suffix(R"(corp\.?\s*$)", word),            company_suffix(R"(co\.?\s*$)", word),
               company_suffix(R"(ltd\.?\s*$)", word),             company_suffix(R"(company\s*$)", word)};
    trailing_punct = compile(R"([.,;:!?\-\t\n\x{0B}\x{0C}\r\x{85}\pZ]+$)");
    whitespace = compile(unicode_pattern(R"(\s+)"));
  }
};

const Patterns& patterns() {
  static const Patterns p;  // built once; thread-safe static initialisation
  return p;
}

// Every pattern but `whitespace` ends at the end of the text, so it matches at
// most once and replacing it by nothing cuts the text where its kept part starts.
void cut_suffix(std::string& s, const RE2& re) {
  std::array<re2::StringPiece, 3> m;
  const int groups = re.NumberOfCapturingGroups();
  if (!re.Match(s, 0, s.size(), RE2::UNANCHORED, m.data(), groups + 1)) return;
  const re2::StringPiece kept = groups == 0 ? m[0] : (m[1].data() != nullptr ? m[1] : m[2]);
  s.resize(static_cast<std::size_t>(kept.data() - s.data()));
}

void cut_and_trim(std::string& s, const RE2& re) {
  cut_suffix(s, re);
  s = transactions::trim_white_space(s);
}

}  // namespace

std::string normalize_payee(std::string_view text) {
  std::string s = core::unicode_lower(transactions::trim_white_space(text));
  if (s.empty()) return s;
  const Patterns& p = patterns();
  cut_and_trim(s, *p.pipe_suffix);
  cut_and_trim(s, *p.city_state_suffix);
  cut_and_trim(s, *p.trailing_numeric);
  // Two passes: a second suffix that only became last after the first goes too.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& suffix : p.company) cut_and_trim(s, *suffix);
  cut_and_trim(s, *p.trailing_punct);
  RE2::GlobalReplace(&s, *p.whitespace, " ");
  return transactions::trim_white_space(s);
}

}  // namespace tobrink::services::payee
