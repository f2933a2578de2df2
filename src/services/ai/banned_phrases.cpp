#include "services/ai/banned_phrases.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "core/json/write.hpp"
#include "core/programming_error.hpp"

namespace tobrink::ai {

namespace {

bool is_dropped_mark(UChar32 c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool is_letter_or_digit(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  (void)error;  // a scalar value always fits
  out.append(buf, static_cast<std::size_t>(n));
}

// Text with, for every byte, the offset of the input character it came from.
struct Mapped {
  std::string text;
  std::vector<std::size_t> map;
  void push(UChar32 c, std::size_t from) {
    const std::size_t before = text.size();
    append_utf8(text, c);
    map.insert(map.end(), text.size() - before, from);
  }
};

const icu::Normalizer2& nfkc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw ProgrammingError("ICU NFKC data is missing");
  return *n;
}

// Lower case of one character with the full mapping.
icu::UnicodeString lower_one(UChar32 c) {
  icu::UnicodeString s(c);
  s.toLower(icu::Locale::getRoot());
  return s;
}

struct Normalised {
  Mapped collapsed;
  bool had_marks = false;
};

// The normalised characters of one input character, in order: NFKC of the character on
// its own, white space as one space, each result lower-cased with the full mapping.
// Dropped marks give nothing. Context-free, so a stream can be normalised piece by piece.
template <typename Sink>
void normalise_char(const icu::Normalizer2& norm, UChar32 c, Sink&& sink) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString one(c);
  icu::UnicodeString composed = norm.normalize(one, status);
  if (U_FAILURE(status)) composed = one;
  for (int32_t k = 0; k < composed.length();) {
    UChar32 d = composed.char32At(k);
    k += U16_LENGTH(d);
    if (u_hasBinaryProperty(d, UCHAR_WHITE_SPACE)) d = ' ';
    const icu::UnicodeString lower = lower_one(d);
    for (int32_t m = 0; m < lower.length();) {
      const UChar32 e = lower.char32At(m);
      m += U16_LENGTH(e);
      sink(e);
    }
  }
}

Normalised normalise(std::string_view text) {
  const icu::Normalizer2& norm = nfkc();
  Mapped out;
  bool had_marks = false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    const std::size_t start = static_cast<std::size_t>(i);
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) c = 0xFFFD;
    if (is_dropped_mark(c)) {
      had_marks = true;
      continue;
    }
    normalise_char(norm, c, [&](UChar32 e) { out.push(e, start); });
  }
  Normalised n;
  n.had_marks = had_marks;
  for (std::size_t b = 0; b < out.text.size(); ++b) {
    if (out.text[b] == ' ' && !n.collapsed.text.empty() && n.collapsed.text.back() == ' ') continue;
    n.collapsed.text.push_back(out.text[b]);
    n.collapsed.map.push_back(out.map[b]);
  }
  return n;
}

// The character ending just before byte `at`, or none.
bool letter_or_digit_before(const std::string& t, std::size_t at) {
  if (at == 0) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(t.data()), 0, i, c);
  return c >= 0 && is_letter_or_digit(c);
}

bool letter_or_digit_at(const std::string& t, std::size_t at) {
  if (at >= t.size()) return false;
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), i, static_cast<int32_t>(t.size()), c);
  return c >= 0 && is_letter_or_digit(c);
}

}  // namespace

json::Value to_json(const BannedPhraseFinding& f) {
  return json::ObjectWriter{}.field("phrase", f.phrase).field("byteOffset", static_cast<uint64_t>(f.byte_offset)).done();
}

std::vector<BannedPhraseFinding> scan_banned_phrases(std::string_view text) {
  const Normalised n = normalise(text);
  const std::string& t = n.collapsed.text;
  std::vector<BannedPhraseFinding> found;
  for (std::string_view phrase : kBannedPhrases) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = t.find(phrase, from);
      if (at == std::string::npos) break;
      const std::size_t end = at + phrase.size();
      if (!letter_or_digit_before(t, at) && !letter_or_digit_at(t, end)) {
        found.push_back({std::string(phrase), n.collapsed.map[at]});
        from = end;
      } else {
        from = at + 1;  // phrases begin with an ASCII letter: one byte is one character
      }
    }
  }
  if (n.had_marks) {
    Mapped tight;
    for (std::size_t b = 0; b < t.size(); ++b) {
      if (t[b] == ' ') continue;
      tight.text.push_back(t[b]);
      tight.map.push_back(n.collapsed.map[b]);
    }
    for (std::string_view phrase : kBannedPhrases) {
      std::string compact;
      for (char ch : phrase)
        if (ch != ' ') compact.push_back(ch);
      for (std::size_t at = tight.text.find(compact); at != std::string::npos;
           at = tight.text.find(compact, at + compact.size()))
        found.push_back({std::string(phrase), tight.map[at]});
    }
  }
  std::sort(found.begin(), found.end(), [](const BannedPhraseFinding& a, const BannedPhraseFinding& b) {
    if (a.byte_offset != b.byte_offset) return a.byte_offset < b.byte_offset;
    return a.phrase < b.phrase;
  });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

namespace {

constexpr std::size_t longest_phrase() {
  std::size_t n = 0;
  for (auto p : kBannedPhrases) n = std::max(n, p.size());
  return n;
}

// Length of the complete characters at the start of text (an incomplete last character
// waits for the next delta; an invalid byte counts as one character, as the scan reads it).
std::size_t complete_prefix(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

// A first-pass hit (word boundaries) in t that begins at or after `from`.
bool spaced_hit_from(const std::string& t, std::size_t from) {
  for (std::string_view phrase : kBannedPhrases) {
    for (std::size_t at = t.find(phrase, from); at != std::string::npos; at = t.find(phrase, at + 1))
      if (!letter_or_digit_before(t, at) && !letter_or_digit_at(t, at + phrase.size())) return true;
  }
  return false;
}

// A second-pass hit (spaces ignored, no boundaries) in t that begins at or after `from`.
bool compact_hit_from(const std::string& t, std::size_t from) {
  for (std::string_view phrase : kBannedPhrases) {
    std::string compact;
    for (char ch : phrase)
      if (ch != ' ') compact.push_back(ch);
    if (t.find(compact, from) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The gate keeps the normalised text (and its space-free form) of what it has seen, so
// each delta normalises only its own characters and searches only the new tail plus an
// overlap of one phrase length: the whole answer is never scanned again. Earlier text
// held no hit when it was last searched, and an occurrence that ended at the old end
// passed its boundary test then, so a new hit must reach into the new bytes. The one
// exception is the space-free pass, which begins with the first dropped mark: then the
// whole space-free text is searched once.
std::string gate_stream_delta(StreamPhraseGate& gate, std::string_view delta) {
  if (gate.blocked) return {};
  gate.text.append(delta);

  const std::size_t end = gate.consumed + complete_prefix(std::string_view(gate.text).substr(gate.consumed));
  const std::size_t old_norm = gate.normalized.size();
  const std::size_t old_compact = gate.compact.size();
  const bool had_marks = gate.had_marks;
  const icu::Normalizer2& norm = nfkc();
  const auto* s = reinterpret_cast<const uint8_t*>(gate.text.data());
  auto i = static_cast<int32_t>(gate.consumed);
  const auto len = static_cast<int32_t>(end);
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) c = 0xFFFD;
    if (is_dropped_mark(c)) {
      gate.had_marks = true;
      continue;
    }
    normalise_char(norm, c, [&](UChar32 e) {
      if (e == ' ' && !gate.normalized.empty() && gate.normalized.back() == ' ') return;
      const std::size_t before = gate.normalized.size();
      append_utf8(gate.normalized, e);
      if (e != ' ') gate.compact.append(gate.normalized, before, std::string::npos);
    });
  }
  gate.consumed = end;

  constexpr std::size_t overlap = longest_phrase();
  bool hit = spaced_hit_from(gate.normalized, old_norm > overlap ? old_norm - overlap : 0);
  if (!hit && gate.had_marks)
    hit = compact_hit_from(gate.compact, !had_marks ? 0 : old_compact > overlap ? old_compact - overlap : 0);
  if (hit) {
    gate.blocked = true;
    return {};
  }
  if (gate.text.size() < kStreamHoldBack) return {};
  std::size_t safe = gate.text.size() - kStreamHoldBack;
  while (safe > 0 && (static_cast<unsigned char>(gate.text[safe]) & 0xC0) == 0x80) --safe;
  if (safe <= gate.released) return {};
  std::string out = gate.text.substr(gate.released, safe - gate.released);
  gate.released = safe;
  return out;
}

}  // namespace tobrink::ai
