#include "services/csv_import/csv_reader.hpp"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/text_case.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::csv_import {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_date_separator(char c) { return c == '-' || c == '/'; }

// An unsigned decimal number of ASCII digits. Values beyond 9999 are kept at
// 10000: no month or day is that large, so the answer stays "not valid".
std::optional<unsigned> read_unsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 10000u);
  }
  return v;
}

std::optional<std::string> make_date(std::string_view year_digits, std::optional<unsigned> month,
                                     std::optional<unsigned> day) {
  if (!month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const unsigned year = *read_unsigned(year_digits);
  // A date the calendar does not have is refused rather than stored as written.
  if (*day > core::dates::days_in_month(year, *month)) return std::nullopt;
  // Month and day have two digits each here; written by hand, as every line has one.
  std::string out;
  out.reserve(year_digits.size() + 6);
  out.append(year_digits);
  for (const unsigned part : {*month, *day}) {
    out.push_back('-');
    out.push_back(static_cast<char>('0' + part / 10));
    out.push_back(static_cast<char>('0' + part % 10));
  }
  return out;
}

std::optional<std::string> year_first(std::string_view t) {
  if (t.size() < 8) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i)
    if (!is_ascii_digit(t[i])) return std::nullopt;
  if (!is_date_separator(t[4])) return std::nullopt;
  std::size_t second = std::string_view::npos;
  for (std::size_t i = 5; i < t.size(); ++i) {
    if (is_date_separator(t[i])) {
      second = i;
      break;
    }
  }
  if (second == std::string_view::npos) return std::nullopt;
  return make_date(t.substr(0, 4), read_unsigned(t.substr(5, second - 5)), read_unsigned(t.substr(second + 1)));
}

std::optional<std::string> month_first(std::string_view t) {
  std::size_t seps[2] = {0, 0};
  int count = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!is_date_separator(t[i])) continue;
    if (count == 2) return std::nullopt;
    seps[count++] = i;
  }
  if (count != 2) return std::nullopt;
  const std::string_view year = t.substr(seps[1] + 1);
  if (year.size() != 4) return std::nullopt;
  for (char c : year)
    if (!is_ascii_digit(c)) return std::nullopt;
  return make_date(year, read_unsigned(t.substr(0, seps[0])), read_unsigned(t.substr(seps[0] + 1, seps[1] - seps[0] - 1)));
}

// digits [ "." [digits] ] | "." digits, then an optional exponent; an optional sign first.
bool is_decimal_float_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// strtod under the "C" locale, whatever locale the process runs in.
double read_c_double(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// The exact two-decimal form: digits, optionally "." and one or two digits, as
// signed cents; nothing for other forms or when the digits overflow.
std::optional<__int128> exact_cents(std::string_view rest, bool negative) {
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (whole.empty() || whole.size() > 30) return std::nullopt;
  if (dot != std::string_view::npos && (frac.empty() || frac.size() > 2)) return std::nullopt;
  __int128 cents = 0;
  for (char c : whole) {
    if (!is_ascii_digit(c)) return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  int fraction = 0;
  for (char c : frac) {
    if (!is_ascii_digit(c)) return std::nullopt;
    fraction = fraction * 10 + (c - '0');
  }
  if (frac.size() == 1) fraction *= 10;
  cents = cents * 100 + fraction;
  return negative ? -cents : cents;
}

}  // namespace

bool is_blank(std::string_view text) { return transactions::trim_white_space_view(text).empty(); }

std::string_view trim_text(std::string_view text) { return transactions::trim_white_space_view(text); }

std::string lower_case(std::string_view text) { return core::unicode_lower(text); }

std::vector<std::string_view> split_csv_records(std::string_view text) {
  std::vector<std::string_view> records;
  auto keep = [&](std::size_t begin, std::size_t end) {
    const std::string_view r = text.substr(begin, end - begin);
    if (!is_blank(r)) records.push_back(r);
  };
  std::size_t start = 0;
  bool quoted = false;
  // Only a quote that opens its cell makes a quoted field that may hold line
  // breaks. A quote inside a cell (an inch mark, say) must not join the following
  // lines into one record, silently losing the transactions on them.
  bool spans_lines = false;
  bool cell_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else if (quoted) {
        quoted = false;
      } else {
        quoted = true;
        spans_lines = cell_start;
      }
      cell_start = false;
    } else if (c == '\n' || c == '\r') {
      if (quoted && spans_lines) continue;
      keep(start, i);
      start = i + 1;
      quoted = false;
      cell_start = true;
    } else if (!quoted) {
      if (c == ',') cell_start = true;
      else if (c != ' ' && c != '\t') cell_start = false;
    }
  }
  if (quoted && spans_lines) {
    for (std::size_t i = start; i < text.size(); ++i) {
      if (text[i] == '\n' || text[i] == '\r') {
        keep(start, i);
        start = i + 1;
      }
    }
  }
  keep(start, text.size());
  return records;
}

void parse_csv_import_row_fields(std::string_view line, std::vector<std::string>& cells) {
  // Each cell is read into the string already there, and runs of plain characters are
  // copied whole: a large file's lines then allocate almost nothing.
  std::size_t n = 0;
  const auto next_cell = [&]() -> std::string& {
    std::string& cell = n < cells.size() ? cells[n] : cells.emplace_back();
    ++n;
    cell.clear();
    return cell;
  };
  const auto trim = [](std::string& cell) {
    const std::string_view t = trim_text(cell);
    if (t.empty()) return cell.clear();
    const auto lead = static_cast<std::size_t>(t.data() - cell.data());
    cell.erase(lead + t.size());
    cell.erase(0, lead);
  };
  std::string* cell = &next_cell();
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t stop = quoted ? line.find('"', i) : line.find_first_of(",\"", i);
    const std::size_t end = stop == std::string_view::npos ? line.size() : stop;
    cell->append(line.substr(i, end - i));
    if (end == line.size()) break;
    i = end + 1;
    if (quoted) {
      if (i < line.size() && line[i] == '"') {
        cell->push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (line[end] == '"') {
      quoted = true;
    } else {
      trim(*cell);
      cell = &next_cell();
    }
  }
  trim(*cell);
  cells.resize(n);
}

std::vector<std::string> parse_csv_import_row_fields(std::string_view line) {
  std::vector<std::string> cells;
  parse_csv_import_row_fields(line, cells);
  return cells;
}

std::optional<std::size_t> find_csv_header(std::span<const std::string> headers,
                                           std::span<const std::string_view> synonyms) {
  std::vector<std::string> lowered;
  lowered.reserve(headers.size());
  for (const auto& h : headers) lowered.push_back(lower_case(h));
  for (std::string_view synonym : synonyms)
    for (std::size_t i = 0; i < lowered.size(); ++i)
      if (lowered[i] == synonym) return i;
  return std::nullopt;
}

std::optional<std::string> parse_csv_date(std::string_view cell) {
  const std::string_view t = trim_text(cell);
  if (auto d = year_first(t)) return d;
  return month_first(t);
}

std::optional<double> parse_csv_amount(std::string_view cell) {
  std::string stripped;
  stripped.reserve(cell.size());
  for (char c : cell)
    if (c != '\t' && c != ' ' && c != '$' && c != ',') stripped.push_back(c);
  std::string text(trim_text(stripped));
  if (text.empty()) return std::nullopt;
  if (text.front() == '(' && text.back() == ')') text = "-" + text.substr(1, text.size() - 2);

  std::string_view rest = trim_text(text);
  bool negative = false;
  if (!rest.empty() && rest.front() == '-') {
    negative = true;
    rest.remove_prefix(1);
  } else if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
  }
  if (auto cents = exact_cents(rest, negative)) return static_cast<double>(*cents) / 100.0;

  if (!is_decimal_float_text(text)) return std::nullopt;
  const double value = read_c_double(text);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace tobrink::services::csv_import
