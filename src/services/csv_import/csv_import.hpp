// The CSV import: the text of a bank or card-statement export becomes one new
// account with its transactions, under the user's manual pseudo-item (created by
// the first import, reused by every later one). Lines that cannot be used become
// numbered warnings; a file with no usable line writes nothing. All writes of one
// import run in one database transaction. Every import makes a new account: no
// line is compared with earlier imports.
//
// The text is read by parse_csv_import (csv_parse.hpp); this file only writes what
// it found. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::csv_import {

// The item ids of imported accounts' pseudo-items begin with this: such an item is no
// bank link (it is never synced and never needs reconnecting).
inline constexpr std::string_view kImportedItemIdPrefix = "manual:";

// Limit of the import's text, in bytes.
inline constexpr std::size_t kCsvMaxBytes = 52'428'800;

struct CsvImportResult {
  std::string account_id;
  int64_t plaid_item_id = 0;
  std::string label;
  uint32_t imported = 0;
  uint32_t skipped = 0;
  std::vector<std::string> detected_headers;
  std::vector<std::string> warnings;
  AmountReading amount_reading;  // last on the wire: readers of the keys above are unaffected
};

json::Value to_json(const AmountReading& r);

json::Value to_json(const CsvImportResult& r);

// Imports the text for the user. Errors: invalid input whose reason begins with
// "csv_no_rows_parsed" when no line is usable (nothing written), or a database
// error (everything of this call rolled back).
core::Result<CsvImportResult> import_csv_transactions(db::Connection& conn, int64_t user_id,
                                                      std::string_view csv_text, std::string_view label);

// The same for a text already read with parse_csv_import.
core::Result<CsvImportResult> import_parsed_csv(db::Connection& conn, int64_t user_id, ParsedCsv parsed,
                                                std::string_view label);

}  // namespace tobrink::services::csv_import
