#include "core/json/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "core/json/positional.hpp"

namespace tobrink::json {

namespace {

using u128 = unsigned __int128;

// Containers open at once; deeper text is refused rather than risking the stack in the
// recursive walks over a Value (the limit of the reader the wire was written against).
constexpr std::size_t kMaxDepth = 127;

constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Objects longer than this get a hash index for the repeated-key check.
constexpr std::size_t kLinearKeyScan = 16;

std::optional<__int128> parse_i128(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const u128 limit = (u128(1) << 127) - (negative ? 0 : 1);
  u128 magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = unsigned(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<__int128>(u128(0) - magnitude) : static_cast<__int128>(magnitude);
}

// Our wording for what nlohmann's parser met (its own message names the token).
std::string parse_error_text(const nlohmann::detail::exception& ex) {
  if (ex.id == 406) return std::string(kNumberOutOfRange);
  const std::string_view what = ex.what();
  const auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
  if (has("; expected end of input")) return std::string(kTrailingCharacters);
  if (has("missing closing quote")) return "EOF while parsing a string";
  if (has("unexpected end of input")) return "EOF while parsing a value";
  if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("surrogate")) return "lone leading surrogate in hex escape";
  if (has("invalid string")) return "invalid escape";
  if (has("invalid number")) return "invalid number";
  if (has("invalid literal")) return "expected ident";
  if (has("; expected string literal")) return "key must be a string";
  if (has("; expected ':'")) return "expected `:`";
  if (has("; expected ']'")) return "expected `,` or `]`";
  if (has("; expected '}'")) return "expected `,` or `}`";
  return std::string(kExpectedValue);
}

// Builds a Value from nlohmann's SAX events, checking repeated keys as they come.
class Builder {
 public:
  using Nl = nlohmann::json;

  explicit Builder(Duplicates duplicates) : duplicates_(duplicates) {}

  bool null() { return place(Value()); }
  bool boolean(bool b) { return place(Value(b)); }
  bool number_integer(Nl::number_integer_t v) { return place(Value(v)); }
  bool number_unsigned(Nl::number_unsigned_t v) { return place(Value(v)); }
  bool number_float(Nl::number_float_t v, const std::string& text) {
    // An integer too long for 64 bits arrives here; keep it exact when 128 bits hold it.
    if (text.find_first_of(".eE") == std::string::npos)
      if (auto big = parse_i128(text)) return place(Value(*big));
    return place(Value(v));
  }
  bool string(std::string& s) { return place(Value(std::move(s))); }
  bool binary(Nl::binary_t&) { return fail(std::string(kExpectedValue)); }  // not in JSON text
  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    auto& members = frame.container->as_object();
    if (auto existing = find_key(frame, key)) {
      if (duplicates_ == Duplicates::reject) return fail(duplicate_field(key).message);
      frame.slot = *existing;
      return true;
    }
    if (!frame.index.empty()) frame.index.emplace(key, members.size());
    frame.slot = members.size();
    members.emplace_back(std::move(key), Value());
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(parse_error_text(ex));
  }

  Value take() { return std::move(root_); }
  const std::optional<std::string>& error() const { return error_; }

 private:
  struct Frame {
    Value* container;
    std::size_t slot = 0;  // objects: member the next value goes to
    std::unordered_map<std::string, std::size_t> index;  // built once the object is long
  };

  std::optional<std::size_t> find_key(Frame& frame, const std::string& key) {
    const auto& members = frame.container->as_object();
    if (members.size() <= kLinearKeyScan) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].first == key) return i;
      return std::nullopt;
    }
    if (frame.index.empty())
      for (std::size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
    if (auto it = frame.index.find(key); it != frame.index.end()) return it->second;
    return std::nullopt;
  }

  // Stores a finished value where the text puts it; returns where it now lives.
  Value* put(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) return &frame.container->push_back(std::move(v));
    Value& slot = frame.container->as_object()[frame.slot].second;
    slot = std::move(v);
    return &slot;
  }

  bool place(Value v) {
    put(std::move(v));
    return true;
  }

  bool open(Value container) {
    if (frames_.size() >= kMaxDepth) return fail(std::string(kRecursionLimit));
    // The parent grows only after this container closes, so the pointer stays valid.
    frames_.push_back(Frame{put(std::move(container)), 0, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  Duplicates duplicates_;
  Value root_;
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

void append_integer(std::string& out, __int128 value) {
  u128 m = value < 0 ? u128(0) - u128(value) : u128(value);
  char buf[40];
  char* p = buf + sizeof buf;
  // 64-bit steps where the value allows: a 128-bit division is a library call.
  while (m > u128(UINT64_MAX)) {
    *--p = char('0' + unsigned(m % 10));
    m /= 10;
  }
  auto n = static_cast<uint64_t>(m);
  do {
    *--p = char('0' + unsigned(n % 10));
    n /= 10;
  } while (n != 0);
  if (value < 0) *--p = '-';
  out.append(p, buf + sizeof buf);
}

// The bytes a string must escape: the controls, the quote and the backslash.
constexpr std::array<bool, 256> kMustEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t clean = 0;
  while (clean < s.size() && !kMustEscape[static_cast<unsigned char>(s[clean])]) ++clean;
  if (clean == s.size()) {
    // Most text needs no escape: its bytes go in whole.
    out += '"';
    out.append(s);
    out += '"';
    return;
  }
  out += '"';
  std::size_t run = 0;  // start of the bytes copied as they stand
  for (std::size_t i = clean; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (s[i]) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xf];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_value(std::string& out, const Value& v, const DumpOptions& options) {
  switch (v.kind()) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::integer: append_integer(out, v.as_integer()); return;
    case Value::Kind::floating: {
      const double d = v.as_double();
      if (!std::isfinite(d)) out += "null";
      else if (options.write_double) options.write_double(out, d);
      else append_shortest_double(out, d);
      return;
    }
    case Value::Kind::string: append_string(out, v.as_string()); return;
    case Value::Kind::array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.as_array()) {
        if (!first) out += ',';
        first = false;
        append_value(out, item, options);
      }
      out += ']';
      return;
    }
    case Value::Kind::object: {
      std::vector<const Value::Member*> members;
      members.reserve(v.size());
      for (const auto& m : v.as_object()) members.push_back(&m);
      if (options.sort_keys)
        std::stable_sort(members.begin(), members.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      bool first = true;
      for (const auto* m : members) {
        if (!first) out += ',';
        first = false;
        append_string(out, m->first);
        out += ':';
        append_value(out, m->second, options);
      }
      out += '}';
      return;
    }
  }
}

// Reads plain JSON (no fractions, exponents or integers past 18 digits) itself and
// feeds the builder the events nlohmann's reader would. That reader takes about
// 15 ns a byte on a long string, which on a 7 MB import payload is a tenth of the
// command; this one copies a string's plain bytes in runs. It gives up on anything
// else, valid or not, and the caller reads the text again from the start with
// nlohmann's, so every message and every rarer form stays that reader's.
class QuickReader {
 public:
  enum class Outcome { done, stopped, gave_up };

  QuickReader(std::string_view text, Builder& builder) : p_(text.data()), end_(text.data() + text.size()), b_(builder) {}

  Outcome run() {
    skip_space();
    if (!value()) return outcome_;
    skip_space();
    return p_ == end_ ? Outcome::done : Outcome::gave_up;
  }

 private:
  bool give_up() {
    outcome_ = Outcome::gave_up;
    return false;
  }
  bool took(bool accepted) {
    if (!accepted) outcome_ = Outcome::stopped;
    return accepted;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    if (p_ == end_) return give_up();
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': {
        std::string s;
        return string(s) && took(b_.string(s));
      }
      case 't': return literal("true") && took(b_.boolean(true));
      case 'f': return literal("false") && took(b_.boolean(false));
      case 'n': return literal("null") && took(b_.null());
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return give_up();
    p_ += word.size();
    return true;
  }

  bool number() {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* start = p_;
    uint64_t magnitude = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') magnitude = magnitude * 10 + uint64_t(*p_++ - '0');
    const auto digits = p_ - start;
    if (digits == 0 || digits > 18 || (*start == '0' && digits > 1)) return give_up();
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return give_up();
    if (negative) return took(b_.number_integer(-static_cast<int64_t>(magnitude)));
    return took(b_.number_unsigned(magnitude));
  }

  bool object() {
    ++p_;
    if (!took(b_.start_object(std::size_t(-1)))) return false;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return took(b_.end_object());
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return give_up();
      std::string key;
      if (!string(key) || !took(b_.key(key))) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return give_up();
      ++p_;
      skip_space();
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return give_up();
      if (*p_ == '}') {
        ++p_;
        return took(b_.end_object());
      }
      if (*p_ != ',') return give_up();
      ++p_;
      skip_space();
    }
  }

  bool array() {
    ++p_;
    if (!took(b_.start_array(std::size_t(-1)))) return false;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return took(b_.end_array());
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return give_up();
      if (*p_ == ']') {
        ++p_;
        return took(b_.end_array());
      }
      if (*p_ != ',') return give_up();
      ++p_;
      skip_space();
    }
  }

  // The bytes a string copies as they stand: printable ASCII but the quote and the
  // backslash.
  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
  }();

  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      out.append(run, p_);
      if (p_ == end_) return give_up();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!utf8(out)) return false;
      } else {
        return give_up();  // a control character
      }
    }
  }

  // One well-formed UTF-8 sequence (RFC 3629), copied.
  bool utf8(std::string& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(p_);
    const auto length = static_cast<int32_t>(std::min<std::ptrdiff_t>(end_ - p_, 4));
    int32_t n = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, n, length, c);
    if (c < 0) return give_up();
    out.append(p_, static_cast<std::size_t>(n));
    p_ += n;
    return true;
  }

  std::optional<uint32_t> hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = *p_++;
      v <<= 4;
      if (h >= '0' && h <= '9') v |= uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') v |= uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= uint32_t(h - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return give_up();
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return give_up();
    }
    auto cp = hex4();
    if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return give_up();
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return give_up();
      p_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return give_up();
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, static_cast<UChar32>(*cp));
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
    return true;
  }

  const char* p_;
  const char* end_;
  Builder& b_;
  Outcome outcome_ = Outcome::done;
};

Result<Value> read_with_nlohmann(std::string_view text, const ParseOptions& options) {
  Builder builder(options.duplicates);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || builder.error())
    return std::unexpected(Error{builder.error().value_or(std::string(kExpectedValue))});
  // nlohmann's lexer takes a NUL byte outside a string for the end of input; whatever
  // follows it must not be dropped silently.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(Error{std::string(kTrailingCharacters)});
  return builder.take();
}

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
  if (text.starts_with(kUtf8Bom)) return std::unexpected(Error{std::string(kExpectedValue)});
  Builder builder(options.duplicates);
  switch (QuickReader(text, builder).run()) {
    case QuickReader::Outcome::done: return builder.take();
    case QuickReader::Outcome::stopped:
      return std::unexpected(Error{builder.error().value_or(std::string(kExpectedValue))});
    case QuickReader::Outcome::gave_up: break;
  }
  return read_with_nlohmann(text, options);
}

Result<Value> parse_with_full_reader(std::string_view text, const ParseOptions& options) {
  if (text.starts_with(kUtf8Bom)) return std::unexpected(Error{std::string(kExpectedValue)});
  return read_with_nlohmann(text, options);
}

std::string dump(const Value& value, const DumpOptions& options) {
  std::string out;
  append_value(out, value, options);
  return out;
}

void append_dump(std::string& out, const Value& value, const DumpOptions& options) {
  append_value(out, value, options);
}

ShortestDigits shortest_digits(double value) {
  ShortestDigits d;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));  // [-]d[.ddd]e±XX
  if (s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  d.digits.assign(1, s[0]);
  if (e > 1) d.digits.append(s.substr(2, e - 2));
  const std::string_view exp_text = s.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                  d.exponent);
  return d;
}

void append_positional(std::string& out, const ShortestDigits& d) {
  const int n = static_cast<int>(d.digits.size());
  const int k = d.exponent;
  if (n <= k + 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k + 1 - n), '0');
  } else if (k >= 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(k + 1));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(k + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-k - 1), '0');
    out += d.digits;
  }
}

// Digits and layout follow the shortest round-trip formatting of Rust's ryu crate, which
// the wire's writer used: plain decimals while the decimal exponent is within -5 .. 16,
// exponent form ("1e21", "1.5e-7") outside it.
void append_shortest_double(std::string& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDigits sd = shortest_digits(value);
  if (sd.negative) out += '-';
  const std::string& digits = sd.digits;
  const int exponent = sd.exponent;

  const int length = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    append_positional(out, sd);
    if (length <= exponent + 1) out += ".0";
    return;
  }
  out += digits[0];
  if (length > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exponent);
}

std::string format_double(double value) {
  std::string out;
  if (!std::isfinite(value)) return "null";
  append_shortest_double(out, value);
  return out;
}

void append_quoted(std::string& out, std::string_view text) { append_string(out, text); }
void append_integer_text(std::string& out, __int128 value) { append_integer(out, value); }

std::string format_integer(__int128 value) {
  std::string out;
  append_integer(out, value);
  return out;
}

}  // namespace tobrink::json
