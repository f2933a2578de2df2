// The whole text of a bank or card-statement export read into the lines the CSV
// import can use, with a numbered warning for each line it cannot. Knows nothing of
// the database. Pure; safe on any thread.
#pragma once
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
};

// What the text says, before any database work.
struct ParsedCsv {
  std::vector<std::string> detected_headers;
  std::vector<std::string> warnings;
  std::vector<CsvImportRow> rows;
  bool card_statement = false;
  std::optional<double> balance;  // of the latest-dated line with a readable balance
};

// Header roles come from CSV_HEADER_SYNONYMS; a file without a date, a description
// or any amount column gives one warning and no rows.
ParsedCsv parse_csv_import(std::string_view csv_text);

}  // namespace tobrink::services::csv_import
