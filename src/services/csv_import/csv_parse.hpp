// The whole text of a bank or card-statement export read into the lines the CSV
// import can use, with a numbered warning for each line it cannot. Knows nothing of
// the database. Pure; safe on any thread.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::services::csv_import {

// One usable line.
struct CsvImportRow {
  std::string date;                     // "YYYY-MM-DD"
  std::string description;              // non-empty; stored as raw_description
  std::string merchant;                 // the description again; stored as merchant_name
  std::optional<std::string> category;  // stored as plaid_category
  double amount = 0;                    // dollars, never 0, positive = money leaving the account

  friend bool operator==(const CsvImportRow&, const CsvImportRow&) = default;
};

// `to` holds `from`, in the room it already has: a refilled row allocates only for a
// text longer than any before it.
void assign_text(std::optional<std::string>& to, std::optional<std::string_view> from);

// Which way the file's amounts were read. A bank file's signed amount counts as
// positive = money out unless the file itself shows otherwise.
struct AmountReading {
  // "positive_out" and "negative_out": the sign of the amount column says which way
  // (a negative_out file's amounts were negated); "per_row": each row's direction
  // came from a column of its own.
  std::string kind = "positive_out";
  // "assumed" (nothing in the file said), "balance" (the running balance moves with
  // or against the amounts), "category" (income categories carry one sign),
  // "card_type" (a card statement's charges written negative), "direction_column"
  // or "debit_credit_columns".
  std::string basis = "assumed";
  std::optional<std::string> column;  // the header that gave the evidence, as written

  friend bool operator==(const AmountReading&, const AmountReading&) = default;
};

// Where the file's columns are and how its amounts are read: what a second pass
// over the same text needs to give the rows again.
struct CsvLayout {
  std::size_t header = 0;  // record index of the header line
  std::optional<std::size_t> date, description, amount, debit, credit, category, balance, type, direction, status;
  bool negate = false;  // amounts without a direction cell are negated

  friend bool operator==(const CsvLayout&, const CsvLayout&) = default;
};

// What the text says, before any database work.
struct ParsedCsv {
  std::vector<std::string> detected_headers;
  std::vector<std::string> warnings;
  std::vector<CsvImportRow> rows;
  bool card_statement = false;
  // Whether the file itself says it is a card's or a bank account's: "credit",
  // "depository", or empty when nothing in it says. kind_basis names the evidence:
  // "type_column", "card_number_column", "issuer_headers", "payment_rows",
  // "balance_column", "direction_column", "income_category".
  std::string kind;
  std::string kind_basis;
  std::optional<double> balance;  // of the latest-dated line with a readable balance
  std::string balance_date;       // that line's date
  // A bank file's running balance before its oldest line, and its earliest date: the
  // next statement of an account begins where the last one ended.
  std::optional<int64_t> opening_balance_cents;
  std::string earliest_date;
  AmountReading reading;
  std::size_t records = 0;  // the non-blank records of the text
  // The data lines below the header, and how many of them were passed over for each
  // fault; the first bad date cell as written.
  std::size_t data_lines = 0, bad_dates = 0, pending = 0, empty_descriptions = 0, bad_amounts = 0;
  std::string first_bad_date;
  std::size_t row_count = 0;        // usable lines, kept in `rows` or not
  __int128 amount_sum_cents = 0;    // of the usable lines, in the stored sign
  CsvLayout layout;

  friend bool operator==(const ParsedCsv&, const ParsedCsv&) = default;
};

// Header roles come from CSV_HEADER_SYNONYMS. The header is the first line naming a
// date, a description and an amount (or debit or credit) column; lines above it (a
// bank's summary block) are skipped with one warning. When no line does, the line
// naming most of those roles (the first line when none names any) is the header, and
// the file gives one warning for the column it lacks and no rows.
ParsedCsv parse_csv_import(std::string_view csv_text);

// The same without keeping the rows (rows stays empty; row_count counts them), so a
// large file is read in a pass whose memory does not grow with its lines.
ParsedCsv scan_csv_import(std::string_view csv_text);
// parse_csv_import with the data lines walked as two parts, the later from the
// split-th data line, as a large file's are (for tests of the joined walk).
ParsedCsv parse_csv_import_in_parts(std::string_view csv_text, std::size_t split);

// Gives the usable lines of the text again, in order, as the scan of that same
// text read them; `each` answers false to stop. The row handed over is the walk's
// own, filled again for each line (so a large file allocates almost nothing): copy
// what is kept.
template <typename Each>
void for_each_csv_import_row(std::string_view csv_text, const ParsedCsv& scan, Each&& each);

// The untemplated walk under for_each_csv_import_row.
struct CsvRowSink {
  virtual ~CsvRowSink() = default;
  virtual bool row(CsvImportRow& row) = 0;
};
void walk_csv_import_rows(std::string_view csv_text, const ParsedCsv& scan, CsvRowSink& sink);

template <typename Each>
void for_each_csv_import_row(std::string_view csv_text, const ParsedCsv& scan, Each&& each) {
  struct Sink final : CsvRowSink {
    Each& f;
    explicit Sink(Each& e) : f(e) {}
    bool row(CsvImportRow& r) override { return f(r); }
  } sink{each};
  walk_csv_import_rows(csv_text, scan, sink);
}

// Why a text with no usable line was refused, in words for the user: the column the
// header row lacks (with that row as read), or what the lines lacked, quoting the
// first of them. Empty when the text has rows.
std::string refusal_text(const ParsedCsv& parsed);

}  // namespace tobrink::services::csv_import
