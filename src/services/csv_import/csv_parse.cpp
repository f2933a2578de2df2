#include "services/csv_import/csv_parse.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "services/csv_import/csv_reader.hpp"
#include "services/money/dollars.hpp"

namespace tobrink::services::csv_import {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr std::size_t kHeaderSearchLines = 64;

constexpr const char* kNoDataRows = "CSV has no data rows.";
constexpr const char* kNoDateColumn = "Could not find a date column.";
constexpr const char* kNoDescriptionColumn = "Could not find a description column.";
constexpr const char* kNoAmountColumn = "Could not find an amount, debit, or credit column.";

// A cell of the record, or empty text past the end of a short record.
std::string_view cell_at(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  if (!column || *column >= cells.size()) return {};
  return cells[*column];
}

// The cell's amount, 0 when the column is missing or the cell does not parse.
double amount_or_zero(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  if (!column) return 0;
  return parse_csv_amount(cell_at(cells, column)).value_or(0);
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

struct Columns {
  std::optional<std::size_t> date, description, amount, debit, credit, category, balance, type, status;
  bool usable() const { return date && description && (amount || debit || credit); }
  int roles() const { return int(date.has_value()) + int(description.has_value()) + int(amount || debit || credit); }
};

Columns find_columns(std::span<const std::string> headers) {
  const auto find = [&](std::span<const std::string_view> synonyms) { return find_csv_header(headers, synonyms); };
  const auto& synonyms = CSV_HEADER_SYNONYMS;
  return Columns{.date = find(synonyms.date),
                 .description = find(synonyms.description),
                 .amount = find(synonyms.amount),
                 .debit = find(synonyms.debit),
                 .credit = find(synonyms.credit),
                 .category = find(synonyms.category),
                 .balance = find(synonyms.balance),
                 .type = find(synonyms.type),
                 .status = find(synonyms.status)};
}

// +1: the word says money out, -1: money in, 0: not a direction word.
int direction_of(std::string_view cell) {
  const std::string w = lower_case(trim_text(cell));
  if (one_of(CSV_DIRECTION_OUT, w)) return 1;
  if (one_of(CSV_DIRECTION_IN, w)) return -1;
  return 0;
}

// Columns that may say each row's direction: the candidate headers present, in
// their order, other than those serving as date, description, amount or balance.
struct DirectionCandidate {
  std::size_t col = 0;
  bool any = false;  // some data cell is not empty
  bool all = true;   // every non-empty data cell is a direction word
};

std::vector<DirectionCandidate> direction_candidates(std::span<const std::string> headers, const Columns& cols) {
  std::vector<DirectionCandidate> out;
  for (std::string_view name : CSV_DIRECTION_HEADERS) {
    const std::string_view one[] = {name};
    const auto col = find_csv_header(headers, one);
    if (!col || col == cols.date || col == cols.description || col == cols.amount || col == cols.balance) continue;
    out.push_back(DirectionCandidate{.col = *col});
  }
  return out;
}

void observe_direction_cells(std::vector<DirectionCandidate>& candidates, const std::vector<std::string>& cells) {
  for (auto& c : candidates) {
    const std::string_view cell = cell_at(cells, c.col);
    if (!c.all || trim_text(cell).empty()) continue;
    c.any = true;
    c.all = direction_of(cell) != 0;
  }
}

// What a set of signed observations proves: +1 when the file writes money out as
// negative amounts, -1 when as positive ones, 0 when it does not say. One
// contradiction and the evidence counts for nothing.
int verdict(int negative_out, int positive_out) {
  if (negative_out > 0 && positive_out == 0) return 1;
  if (positive_out > 0 && negative_out == 0) return -1;
  return 0;
}

struct BalancePoint {
  std::string date;
  int64_t amount_cents = 0;  // 0 for a line without an amount (an opening-balance line)
  int64_t balance_cents = 0;
};

// Whether the running balance moves with the amounts (after = before + amount: money
// out is negative) or against them (after = before - amount), in file order read
// forward in time. Pairs matching neither (a gap, a pending line) do not count, but
// most pairs must match.
int balance_verdict(std::vector<BalancePoint> points) {
  if (points.size() < 2) return 0;
  if (points.front().date > points.back().date) std::reverse(points.begin(), points.end());
  const auto earlier = [](const BalancePoint& a, const BalancePoint& b) { return a.date < b.date; };
  // A bank's export is mostly in date order already.
  if (!std::is_sorted(points.begin(), points.end(), earlier)) std::stable_sort(points.begin(), points.end(), earlier);
  int with = 0, against = 0, pairs = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const int64_t a = points[i].amount_cents;
    if (a == 0) continue;
    ++pairs;
    const __int128 moved = static_cast<__int128>(points[i].balance_cents) - points[i - 1].balance_cents;
    if (moved == a) ++with;
    else if (moved == -static_cast<__int128>(a)) ++against;
  }
  if (2 * std::max(with, against) < pairs) return 0;
  return verdict(with, against);
}

// True when the category text names income ("Paychecks", "Salary", "Interest
// Income" …): a word of it, split at anything but letters and digits.
bool is_income_category(std::string_view category) {
  static constexpr std::array<std::string_view, 6> kIncomeWords{"income", "paycheck", "paychecks",
                                                               "salary", "payroll",  "wages"};
  const std::string lower = lower_case(category);
  std::string word;
  for (std::size_t i = 0; i <= lower.size(); ++i) {
    const char c = i < lower.size() ? lower[i] : ' ';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
      continue;
    }
    if (one_of(kIncomeWords, word)) return true;
    word.clear();
  }
  return false;
}

}  // namespace

namespace {

// Headers only card exports carry: the card's number or its holder.
constexpr std::array<std::string_view, 8> kCardNumberHeaders{"card no.", "card no",     "card number", "card #",
                                                             "card member", "cardmember", "card ending", "member name"};

// Header sets an issuer's own export writes, lower-cased; all must be present.
struct IssuerHeaders {
  std::array<std::string_view, 5> headers;
  bool charges_negative = false;  // the issuer writes its charges as negative amounts
};
constexpr std::array<IssuerHeaders, 4> kIssuerHeaderSets{{
    {{"trans. date", "post date", "description", "amount", "category"}},  // Discover
    {{"date", "description", "amount", "appears on your statement as", ""}},  // American Express
    {{"date", "description", "amount", "extended details", ""}},              // American Express
    {{"posted date", "reference number", "payee", "address", "amount"}, true},  // Bank of America card
}};

bool has_header(std::span<const std::string> lowered, std::string_view name) {
  return std::find(lowered.begin(), lowered.end(), name) != lowered.end();
}

// A card statement's own line for the user's payment ("PAYMENT - THANK YOU",
// "AUTOPAY PAYMENT RECEIVED - THANK YOU"); a bank's line for paying a card names
// the card instead, never thanks.
bool is_card_side_payment(std::string_view description) {
  // ASCII case is enough for these words, and spares a Unicode mapping per line.
  std::string d(description);
  for (char& c : d)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return (d.find("payment") != std::string::npos || d.find("pymt") != std::string::npos) &&
         d.find("thank") != std::string::npos;
}

enum class LineKind { bad_date, pending, empty_description, balance_only, bad_amount, row };

// One data line as the layout reads it; the amount as written (before `negate`).
struct LineRead {
  LineKind kind = LineKind::row;
  std::string date;
  std::optional<double> balance, written, amount;
  int direction = 0;  // +1 out, -1 in, 0 none
};

LineRead read_line(const std::vector<std::string>& cells, const CsvLayout& l) {
  LineRead out;
  std::optional<std::string> date = parse_csv_date(cell_at(cells, l.date));
  if (!date) {
    out.kind = LineKind::bad_date;
    return out;
  }
  out.date = std::move(*date);
  // A charge not yet posted comes back posted, often for another amount (a tip
  // added), in the next export: imported now, it would be counted twice.
  if (l.status && lower_case(trim_text(cell_at(cells, l.status))) == "pending") {
    out.kind = LineKind::pending;
    return out;
  }
  out.balance = l.balance ? parse_csv_amount(cell_at(cells, l.balance)) : std::nullopt;
  out.written = l.amount ? parse_csv_amount(cell_at(cells, l.amount)) : std::nullopt;
  if (cell_at(cells, l.description).empty()) {
    out.kind = LineKind::empty_description;
    return out;
  }
  if (l.amount) {
    out.amount = out.written;
    if (out.amount && *out.amount != 0) out.direction = l.direction ? direction_of(cell_at(cells, l.direction)) : 0;
  } else {
    // A debit is an outflow and a credit an inflow, whatever sign the file wrote.
    if (const double debit = amount_or_zero(cells, l.debit); debit != 0) {
      out.amount = std::fabs(debit);
    } else if (const double credit = amount_or_zero(cells, l.credit); credit != 0) {
      out.amount = -std::fabs(credit);
    }
  }
  if (!out.amount || *out.amount == 0) {
    // Bank of America opens its export with "Beginning balance as of …", a balance and no
    // amount: a statement of the balance, not a transaction the import left out.
    const bool no_amount = l.amount ? trim_text(cell_at(cells, l.amount)).empty()
                                    : trim_text(cell_at(cells, l.debit)).empty() && trim_text(cell_at(cells, l.credit)).empty();
    const bool balance_line = out.balance && no_amount &&
                              lower_case(cell_at(cells, l.description)).find("balance") != std::string::npos;
    out.kind = balance_line ? LineKind::balance_only : LineKind::bad_amount;
  }
  return out;
}

double stored_amount(const LineRead& r, bool negate) {
  if (r.direction != 0) return r.direction * std::fabs(*r.amount);
  return negate ? -*r.amount : *r.amount;
}

}  // namespace

void assign_text(std::optional<std::string>& to, std::optional<std::string_view> from) {
  if (!from) to.reset();
  else if (to) to->assign(*from);
  else to.emplace(*from);
}

namespace {

// The line into `row`, its texts assigned into the strings already there, so a walk
// that refills one row allocates only for a text longer than any before it.
void fill_row(const LineRead& r, const std::vector<std::string>& cells, const CsvLayout& l, CsvImportRow& row) {
  const std::string_view description = cell_at(cells, l.description);
  row.date.assign(r.date);
  row.description.assign(description);
  row.merchant.assign(description);
  const std::string_view category = cell_at(cells, l.category);
  assign_text(row.category, category.empty() ? std::nullopt : std::optional(category));
  row.amount = stored_amount(r, l.negate);
}

CsvImportRow make_row(const LineRead& r, const std::vector<std::string>& cells, const CsvLayout& l) {
  CsvImportRow row;
  fill_row(r, cells, l, row);
  return row;
}

std::string_view strip_bom(std::string_view text) {
  // Spreadsheet programs write a byte-order mark; it is no part of the first header.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  return text;
}

// Files with at least this many data lines are walked as two parts at once: the walk
// is most of the time the import spends before its first write.
constexpr std::size_t kLinesWalkedInParts = 20'000;

// What the walk over a run of data lines gathers (skipped ones included), joined to a
// later run's as if walked in one.
struct LineTally {
  std::size_t bad_dates = 0, pending = 0, empty_descriptions = 0, bad_amounts = 0, row_count = 0;
  std::string first_bad_date;
  std::vector<std::string> warnings;
  std::vector<BalancePoint> balances;
  int dir_negative_out = 0, dir_positive_out = 0;
  int income_positive = 0, income_negative = 0;
  int payments_positive = 0, payments_negative = 0, others_positive = 0, others_negative = 0;
  __int128 written_sum = 0, directed_sum = 0;
  // The balance of the latest date: its first line's and its last line's (`balance`).
  std::optional<double> balance, first_on_latest;
  std::string balance_date;
  std::string first_row_date, last_row_date, earliest_date;
  // The first and the last line of the earliest date that carry a balance.
  std::optional<LineRead> first_on_earliest, last_on_earliest;
  // Kept rows hold the amount as written until the file's reading is known; beside
  // each, its direction cell: +1 out, -1 in, 0 none.
  std::vector<CsvImportRow> rows;
  std::vector<signed char> directions;

  void walk(const std::vector<std::string_view>& records, std::size_t from, std::size_t to, const Columns& cols,
            const CsvLayout& layout, bool keep_rows) {
    std::vector<std::string> cells;
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t line = i + 1;
      parse_csv_import_row_fields(records[i], cells);
      LineRead r = read_line(cells, layout);
      if (r.kind == LineKind::bad_date) {
        const std::string_view date_cell = cell_at(cells, cols.date);
        if (bad_dates++ == 0) first_bad_date = std::string(date_cell);
        warnings.push_back(fmt::format("Row {}: bad date \"{}\"", line, date_cell));
        continue;
      }
      if (r.kind == LineKind::pending) {
        ++pending;
        warnings.push_back(fmt::format("Row {}: pending, not imported until it posts", line));
        continue;
      }
      // An opening-balance line without an amount still anchors the running balance.
      if (r.balance)
        balances.push_back(BalancePoint{.date = r.date,
                                        .amount_cents = r.written ? money::dollars_to_cents(*r.written) : 0,
                                        .balance_cents = money::dollars_to_cents(*r.balance)});
      if (r.kind == LineKind::balance_only) continue;
      if (r.kind == LineKind::empty_description) {
        ++empty_descriptions;
        warnings.push_back(fmt::format("Row {}: empty description", line));
        continue;
      }
      if (r.kind == LineKind::bad_amount) {
        ++bad_amounts;
        warnings.push_back(fmt::format("Row {}: zero or unparseable amount", line));
        continue;
      }
      const double amount = *r.amount;
      if (r.direction > 0) (amount < 0 ? dir_negative_out : dir_positive_out) += 1;
      if (r.direction < 0) (amount > 0 ? dir_negative_out : dir_positive_out) += 1;
      const std::string_view category = cell_at(cells, cols.category);
      if (!category.empty() && cols.amount && is_income_category(category))
        (amount > 0 ? income_positive : income_negative) += 1;
      if (is_card_side_payment(cell_at(cells, cols.description))) (amount > 0 ? payments_positive : payments_negative) += 1;
      else if (r.direction == 0) (amount > 0 ? others_positive : others_negative) += 1;

      if (r.balance && (!balance || r.date > balance_date)) {
        balance = first_on_latest = r.balance;
        balance_date = r.date;
      } else if (r.balance && r.date == balance_date) {
        balance = r.balance;
      }
      if (row_count == 0) first_row_date = r.date;
      last_row_date = r.date;
      if (row_count == 0 || r.date < earliest_date) earliest_date = r.date;
      if (r.balance) {
        if (!first_on_earliest || r.date < first_on_earliest->date) first_on_earliest = last_on_earliest = r;
        else if (r.date == first_on_earliest->date) last_on_earliest = r;
      }
      ++row_count;
      if (r.direction != 0) directed_sum += money::dollars_to_cents(stored_amount(r, false));
      else written_sum += money::dollars_to_cents(amount);
      if (keep_rows) {
        rows.push_back(make_row(r, cells, layout));
        directions.push_back(static_cast<signed char>(r.direction));
      }
    }
  }

  // The later run's lines after this one's: each "first" stays this run's where it
  // has one, each "last" becomes the later run's, and a tie on a date goes as in one walk.
  void join(LineTally&& b) {
    if (bad_dates == 0) first_bad_date = std::move(b.first_bad_date);
    bad_dates += b.bad_dates;
    pending += b.pending;
    empty_descriptions += b.empty_descriptions;
    bad_amounts += b.bad_amounts;
    std::move(b.warnings.begin(), b.warnings.end(), std::back_inserter(warnings));
    std::move(b.balances.begin(), b.balances.end(), std::back_inserter(balances));
    dir_negative_out += b.dir_negative_out;
    dir_positive_out += b.dir_positive_out;
    income_positive += b.income_positive;
    income_negative += b.income_negative;
    payments_positive += b.payments_positive;
    payments_negative += b.payments_negative;
    others_positive += b.others_positive;
    others_negative += b.others_negative;
    written_sum += b.written_sum;
    directed_sum += b.directed_sum;
    if (b.balance && (!balance || b.balance_date > balance_date)) {
      balance = b.balance;
      first_on_latest = b.first_on_latest;
      balance_date = std::move(b.balance_date);
    } else if (b.balance && b.balance_date == balance_date) {
      balance = b.balance;
    }
    if (b.row_count > 0) {
      if (row_count == 0) first_row_date = std::move(b.first_row_date);
      last_row_date = std::move(b.last_row_date);
      if (row_count == 0 || b.earliest_date < earliest_date) earliest_date = std::move(b.earliest_date);
    }
    if (b.first_on_earliest && (!first_on_earliest || b.first_on_earliest->date < first_on_earliest->date)) {
      first_on_earliest = std::move(b.first_on_earliest);
      last_on_earliest = std::move(b.last_on_earliest);
    } else if (b.first_on_earliest && b.first_on_earliest->date == first_on_earliest->date) {
      last_on_earliest = std::move(b.last_on_earliest);
    }
    row_count += b.row_count;
    std::move(b.rows.begin(), b.rows.end(), std::back_inserter(rows));
    directions.insert(directions.end(), b.directions.begin(), b.directions.end());
  }
};

ParsedCsv read_csv(std::string_view csv_text, bool keep_rows, std::optional<std::size_t> split_at) {
  ParsedCsv out;
  csv_text = strip_bom(csv_text);
  const std::vector<std::string_view> records = split_csv_records(csv_text);
  out.records = records.size();
  if (records.size() < 2) {
    out.warnings.emplace_back(kNoDataRows);
    return out;
  }

  // Some banks open the file with a summary block; the header is the first line
  // that names the columns the import needs. Without one, the line naming most of
  // them is taken (the first line when none names any), so that the refusal names the
  // column the real header row lacks, not a summary line's. A summary block is a few
  // lines: the search stops early so that a refused file is not read twice.
  std::size_t header = 0;
  int best = 0;
  for (std::size_t i = 0; i < std::min(records.size(), kHeaderSearchLines); ++i) {
    const Columns c = find_columns(parse_csv_import_row_fields(records[i]));
    if (c.usable()) {
      header = i;
      break;
    }
    if (const int roles = c.roles(); roles > best) {
      best = roles;
      header = i;
    }
  }
  out.detected_headers = parse_csv_import_row_fields(records[header]);
  if (header == 1) {
    out.warnings.emplace_back("Line 1 comes before the header and was skipped.");
  } else if (header > 1) {
    out.warnings.push_back(fmt::format("Lines 1 to {} come before the header and were skipped.", header));
  }
  if (header + 1 == records.size()) {
    out.warnings.emplace_back(kNoDataRows);
    return out;
  }
  const Columns cols = find_columns(out.detected_headers);
  if (!cols.date) {
    out.warnings.emplace_back(kNoDateColumn);
    return out;
  }
  if (!cols.description) {
    out.warnings.emplace_back(kNoDescriptionColumn);
    return out;
  }
  if (!cols.amount && !cols.debit && !cols.credit) {
    out.warnings.emplace_back(kNoAmountColumn);
    return out;
  }

  // A first pass over the data lines (skipped ones included): is this a card
  // statement, and does a column say each row's direction? Only a column whose every
  // non-empty cell is a direction word counts: a "Type" of ACH_DEBIT, DEBIT_CARD …
  // names kinds of transaction, not directions. A card statement's Type column names
  // sales, payments and returns on nearly every line; a bank file's may name a fee or
  // a bill payment now and then among its deposits and withdrawals, which must not
  // turn the account into a card.
  std::vector<DirectionCandidate> candidates;
  if (cols.amount) candidates = direction_candidates(out.detected_headers, cols);
  std::size_t typed = 0, card_typed = 0;
  if (cols.type || !candidates.empty()) {
    std::vector<std::string> cells;
    for (std::size_t i = header + 1; i < records.size(); ++i) {
      parse_csv_import_row_fields(records[i], cells);
      if (const std::string_view t = cell_at(cells, cols.type); !t.empty()) {
        ++typed;
        if (one_of(CARD_TRANSACTION_TYPES, lower_case(t))) ++card_typed;
      }
      observe_direction_cells(candidates, cells);
    }
  }
  out.card_statement = 2 * card_typed > typed;
  std::optional<std::size_t> direction_col;
  for (const auto& c : candidates) {
    if (c.any && c.all) {
      direction_col = c.col;
      break;
    }
  }
  CsvLayout& layout = out.layout;
  layout = CsvLayout{.header = header,
                     .date = cols.date,
                     .description = cols.description,
                     .amount = cols.amount,
                     .debit = cols.debit,
                     .credit = cols.credit,
                     .category = cols.category,
                     .balance = cols.balance,
                     .type = cols.type,
                     .direction = direction_col,
                     .status = cols.status,
                     .negate = false};

  out.data_lines = records.size() - header - 1;
  // A large file's data lines are walked as two parts at once, joined in file order.
  const std::size_t first = header + 1;
  std::size_t split = records.size();
  if (split_at) split = std::min(records.size(), first + *split_at);
  else if (out.data_lines >= kLinesWalkedInParts) split = first + out.data_lines / 2;
  LineTally tally, later;
  if (split < records.size()) {
    std::thread second([&] { later.walk(records, split, records.size(), cols, layout, keep_rows); });
    tally.walk(records, first, split, cols, layout, keep_rows);
    second.join();
    tally.join(std::move(later));
  } else {
    tally.walk(records, first, records.size(), cols, layout, keep_rows);
  }
  out.bad_dates = tally.bad_dates;
  out.pending = tally.pending;
  out.empty_descriptions = tally.empty_descriptions;
  out.bad_amounts = tally.bad_amounts;
  out.first_bad_date = std::move(tally.first_bad_date);
  out.row_count = tally.row_count;
  out.earliest_date = std::move(tally.earliest_date);
  out.balance = tally.balance;
  out.balance_date = std::move(tally.balance_date);
  out.rows = std::move(tally.rows);
  std::move(tally.warnings.begin(), tally.warnings.end(), std::back_inserter(out.warnings));
  std::vector<signed char>& directions = tally.directions;
  std::vector<BalancePoint>& balances = tally.balances;
  const int dir_negative_out = tally.dir_negative_out, dir_positive_out = tally.dir_positive_out;
  const int income_positive = tally.income_positive, income_negative = tally.income_negative;
  const int payments_positive = tally.payments_positive, payments_negative = tally.payments_negative;
  const int others_positive = tally.others_positive, others_negative = tally.others_negative;
  const __int128 written_sum = tally.written_sum, directed_sum = tally.directed_sum;
  const std::string& first_row_date = tally.first_row_date;
  const std::string& last_row_date = tally.last_row_date;
  const std::optional<double>& first_on_latest = tally.first_on_latest;
  const std::optional<LineRead>& first_on_earliest = tally.first_on_earliest;
  const std::optional<LineRead>& last_on_earliest = tally.last_on_earliest;

  if (first_row_date > last_row_date) out.balance = first_on_latest;

  // What kind of account the file is from, by the first evidence it gives.
  std::vector<std::string> lowered;
  for (const auto& h : out.detected_headers) lowered.push_back(lower_case(h));
  const IssuerHeaders* issuer = nullptr;
  for (const auto& set : kIssuerHeaderSets) {
    if (std::all_of(set.headers.begin(), set.headers.end(),
                    [&](std::string_view h) { return h.empty() || has_header(lowered, h); })) {
      issuer = &set;
      break;
    }
  }
  const bool card_number = std::any_of(kCardNumberHeaders.begin(), kCardNumberHeaders.end(),
                                       [&](std::string_view h) { return has_header(lowered, h); });
  // A card's payments go the other way from most of its lines (its charges); a
  // payment line going the same way as the rest says nothing.
  const int payments_way = verdict(payments_negative, payments_positive);  // +1: payments written negative
  const int others_way = others_positive > others_negative ? 1 : others_negative > others_positive ? -1 : 0;
  const bool payment_rows = cols.amount && payments_way != 0 && payments_way == others_way;
  if (out.card_statement) out.kind_basis = "type_column";
  else if (card_number) out.kind_basis = "card_number_column";
  else if (issuer) out.kind_basis = "issuer_headers";
  else if (payment_rows) out.kind_basis = "payment_rows";
  if (!out.kind_basis.empty()) {
    out.kind = "credit";
  } else {
    if (direction_col) out.kind_basis = "direction_column";
    else if (cols.balance) out.kind_basis = "balance_column";
    else if (cols.category && verdict(income_positive, income_negative) != 0) out.kind_basis = "income_category";
    if (!out.kind_basis.empty()) out.kind = "depository";
  }

  // Which way the amount column runs: the first evidence the file gives, in this
  // order; without any, positive = money out, as a bank's own records have it.
  const auto header_of = [&](std::optional<std::size_t> col) { return out.detected_headers[*col]; };
  bool negate = false;
  if (!cols.amount) {
    out.reading = {.kind = "per_row", .basis = "debit_credit_columns", .column = std::nullopt};
  } else {
    int v = direction_col ? verdict(dir_negative_out, dir_positive_out) : 0;
    if (out.card_statement) {
      // A card statement (its Type column names sales and payments) shows charges as
      // negative amounts: flip them.
      negate = true;
      out.reading = {.kind = "negative_out", .basis = "card_type", .column = header_of(cols.type)};
    } else if (v != 0) {
      negate = v > 0;
    } else if (issuer && issuer->charges_negative && out.kind_basis == "issuer_headers") {
      negate = true;
      out.reading = {.kind = "negative_out", .basis = "issuer_headers", .column = header_of(cols.amount)};
    } else if (out.kind == "credit" && payment_rows && payments_way < 0) {
      // A card's own payment lines are money in: written positive, the file's
      // charges are negative.
      negate = true;
      out.reading = {.kind = "negative_out", .basis = "card_payments", .column = header_of(cols.description)};
    } else if (cols.balance && (v = balance_verdict(std::move(balances))) != 0) {
      negate = v > 0;
      out.reading = {.kind = negate ? "negative_out" : "positive_out", .basis = "balance", .column = header_of(cols.balance)};
    } else if (cols.category && (v = verdict(income_positive, income_negative)) != 0) {
      negate = v > 0;
      out.reading = {.kind = negate ? "negative_out" : "positive_out", .basis = "category", .column = header_of(cols.category)};
    }
    if (direction_col) out.reading = {.kind = "per_row", .basis = "direction_column", .column = header_of(direction_col)};
  }
  layout.negate = negate;
  out.amount_sum_cents = directed_sum + (negate ? -written_sum : written_sum);
  // A bank balance falls by what leaves the account (stored positive): before the
  // oldest line it stood at that line's balance plus its amount.
  if (const auto& oldest = first_row_date > last_row_date ? last_on_earliest : first_on_earliest;
      oldest && out.kind != "credit")
    out.opening_balance_cents =
        money::dollars_to_cents(*oldest->balance) + money::dollars_to_cents(stored_amount(*oldest, negate));

  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    double& a = out.rows[i].amount;
    if (directions[i] == 0 && negate) a = -a;
  }
  return out;
}

}  // namespace

ParsedCsv parse_csv_import(std::string_view csv_text) { return read_csv(csv_text, true, std::nullopt); }

ParsedCsv scan_csv_import(std::string_view csv_text) { return read_csv(csv_text, false, std::nullopt); }

ParsedCsv parse_csv_import_in_parts(std::string_view csv_text, std::size_t split) {
  return read_csv(csv_text, true, split);
}

void walk_csv_import_rows(std::string_view csv_text, const ParsedCsv& scan, CsvRowSink& sink) {
  if (scan.row_count == 0) return;
  const CsvLayout& layout = scan.layout;
  csv_text = strip_bom(csv_text);
  const std::vector<std::string_view> records = split_csv_records(csv_text);
  std::vector<std::string> cells;
  CsvImportRow row;
  for (std::size_t i = layout.header + 1; i < records.size(); ++i) {
    parse_csv_import_row_fields(records[i], cells);
    const LineRead r = read_line(cells, layout);
    if (r.kind != LineKind::row) continue;
    fill_row(r, cells, layout, row);
    if (!sink.row(row)) return;
  }
}

std::string refusal_text(const ParsedCsv& parsed) {
  if (parsed.row_count > 0) return {};
  // A spreadsheet or a PDF picked by mistake: say so, not what its bytes read as.
  if (!parsed.detected_headers.empty()) {
    const std::string_view first = parsed.detected_headers.front();
    if (first.starts_with("PK\x03\x04") || first.starts_with("%PDF"))
      return "This is not a CSV file: it looks like a spreadsheet (.xlsx) or a PDF. Download the transactions as CSV "
             "from your bank, or save the spreadsheet as CSV, and import that.";
  }
  const std::string last = parsed.warnings.empty() ? std::string() : parsed.warnings.back();
  std::string header_row;
  for (const auto& h : parsed.detected_headers) header_row += (header_row.empty() ? "" : ", ") + h;
  const auto missing = [&](std::string_view what) {
    return fmt::format("No column of the header row is named as {}. The header row read was: {}.", what, header_row);
  };
  if (last == kNoDateColumn) return missing("a date (such as Date, Posted Date or Transaction Date)");
  if (last == kNoDescriptionColumn) return missing("a description (such as Description, Payee or Name)");
  if (last == kNoAmountColumn) return missing("an amount (such as Amount, or Debit and Credit)");
  const std::size_t n = parsed.data_lines;
  if (n == 0) return "The file has no transaction lines below its header row.";
  // "what" with its article; the single line reads "has no" before it without one.
  const auto none_has = [&](std::string_view article, std::string_view what) {
    return n == 1 ? fmt::format("The line below the header has no {}", what)
                  : fmt::format("None of the {} lines below the header has {} {}", n, article, what);
  };
  if (parsed.bad_dates == n)
    return fmt::format("{} (the first is \"{}\"). Dates need a four-digit year and no time of day, as in "
                       "01/31/2025 or 2025-01-31.",
                       none_has("a", "date Tobrink can read"), parsed.first_bad_date);
  if (parsed.bad_amounts == n)
    return none_has("an", "amount Tobrink can read") + ": each needs a number other than zero, such as -12.50, "
                                                        "$1,234.56 or (12.00).";
  if (parsed.empty_descriptions == n) return none_has("a", "description") + ".";
  if (parsed.pending == n)
    return "Every line below the header is still pending at the bank. Import the file again once they have posted.";
  const auto first = std::find_if(parsed.warnings.begin(), parsed.warnings.end(),
                                  [](const std::string& w) { return w.starts_with("Row "); });
  const std::string lines = n == 1 ? "The line below the header" : fmt::format("None of the {} lines below the header", n);
  return fmt::format("{} could be used. {}", lines, first == parsed.warnings.end() ? std::string() : *first + ".");
}

}  // namespace tobrink::services::csv_import
