// The readers under the CSV import: records of a bank or card-statement export,
// the cells of one record, the header roles, and the date and money forms banks
// write. They know nothing of the database. Pure functions over UTF-8 text; safe
// on any thread.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::services::csv_import {

// For each column role, the lower-case header texts that name it, in the order
// they are tried. "type" names both the category and the type column.
struct CsvHeaderSynonyms {
  std::array<std::string_view, 7> date;
  std::array<std::string_view, 6> description;
  std::array<std::string_view, 2> amount;
  std::array<std::string_view, 6> debit;
  std::array<std::string_view, 6> credit;
  std::array<std::string_view, 3> category;
  std::array<std::string_view, 4> balance;
  std::array<std::string_view, 1> type;
  std::array<std::string_view, 2> status;
};

inline constexpr CsvHeaderSynonyms CSV_HEADER_SYNONYMS{
    // The day of the purchase comes before the day it posted: a file with both dates
    // dates each row by the first.
    .date = {"date", "transaction date", "trans date", "trans. date", "posted date", "posting date", "post date"},
    // The names after the first ones are those credit unions and card issuers write;
    // being last, they never displace a column an earlier name found.
    .description = {"description", "name", "payee", "memo", "transaction", "transaction description"},
    .amount = {"amount", "transaction amount"},
    .debit = {"debit", "withdrawal", "outflow", "debits", "withdrawals", "amount debit"},
    .credit = {"credit", "deposit", "inflow", "credits", "deposits", "amount credit"},
    .category = {"category", "categories", "type"},
    .balance = {"balance", "running balance", "ending balance", "running bal."},
    .type = {"type"},
    // A card's "Status" says "Pending" on a charge not yet posted (Citi).
    .status = {"status", "transaction status"},
};

// Headers of a column that may say each row's direction, in the order they are
// tried; one counts only when every non-empty cell of it is a direction word.
inline constexpr std::array<std::string_view, 5> CSV_DIRECTION_HEADERS{"credit debit indicator", "details",
                                                                       "transaction type", "type", "transaction"};
inline constexpr std::array<std::string_view, 4> CSV_DIRECTION_OUT{"debit", "withdrawal", "check", "dr"};
inline constexpr std::array<std::string_view, 4> CSV_DIRECTION_IN{"credit", "deposit", "dslip", "cr"};

// A file whose type column holds one of these on most of its non-empty cells is a
// card statement.
inline constexpr std::array<std::string_view, 5> CARD_TRANSACTION_TYPES{"sale", "payment", "return", "adjustment",
                                                                        "fee"};

// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim_text(std::string_view text);

// Full Unicode lower-casing (root locale), as the header and type comparisons use.
std::string lower_case(std::string_view text);

// The non-blank records of the text, in order. A record ends at "\n" or "\r"
// outside quotes; a cell that opens with a quote may hold line breaks (a quote
// inside a cell never carries the record past its line). If the text ends inside an
// open quote, that last record is read line by line instead, so one stray quote
// cannot swallow the rest of the file.
std::vector<std::string_view> split_csv_records(std::string_view text);

// The cells of one record: only the comma separates; a double quote opens and
// closes quoting anywhere in a cell, "" inside quotes is one quote; each cell is
// trimmed. Always at least one cell.
std::vector<std::string> parse_csv_import_row_fields(std::string_view line);
// The same into `cells`, whose strings are reused.
void parse_csv_import_row_fields(std::string_view line, std::vector<std::string>& cells);

// The index of the header that names the role: headers are lower-cased and compared
// exactly; synonyms are tried in order, the leftmost equal header wins.
std::optional<std::size_t> find_csv_header(std::span<const std::string> headers,
                                           std::span<const std::string_view> synonyms);

// "YYYY-MM-DD" from a year-first (2025-1-5, 2025/01/05) or month-first (1/5/2025,
// 01-05-2025) date; nothing for anything else, including dates that do not exist
// in the calendar (2025-02-31), two-digit years and dates with a time part.
std::optional<std::string> parse_csv_date(std::string_view cell);

// A finite dollar amount from texts such as "1,234.56", "$-12.00", "(4.50)", "+3",
// "1e3"; exact to the cent for plain two-decimal forms. Nothing otherwise.
std::optional<double> parse_csv_amount(std::string_view cell);

}  // namespace tobrink::services::csv_import
