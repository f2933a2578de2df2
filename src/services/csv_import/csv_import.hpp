// The CSV import: the text of a bank or card-statement export becomes one new
// account with its transactions, under the user's manual pseudo-item (created by
// the first import, reused by every later one). Lines that cannot be used become
// numbered warnings; a file with no usable line writes nothing. All writes of one
// import run in one database transaction. The file's lines that already stand in
// an imported account (same date, amount and description) are found before
// anything is written: by default they are skipped and the new ones join that
// account, so a newer export of the same account adds only its new rows. A file
// overlapping two imports of one card joins the one holding most of its lines and
// skips the other's too, with a warning saying so; the accounts stay apart.
//
// The text is read twice: a scan that keeps no rows, then the write pass, whose
// reading runs on a thread of its own a few batches of rows ahead of the inserts.
//
// The text is read by parse_csv_import (csv_parse.hpp); this file only writes what
// it found. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/categorization/bank_category_rerun.hpp"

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
  std::string account_type;      // "credit" or "depository"
  uint32_t duplicates_skipped = 0;
  bool existing_account = false;  // the rows joined an account imported before
  std::vector<std::string> transaction_ids;  // of the rows written; not on the wire
  // With ImportChoices::categorize: what the passes did, or why they did not. Not on
  // the wire.
  std::optional<core::Result<categorization::PassCounts>> passes;
};

inline constexpr std::size_t kImportBatchRows = 2000;

// What the user decides before the import writes.
struct ImportChoices {
  // "credit" or "depository"; none: what the file says, else "depository".
  std::optional<std::string> account_kind;
  // Lines already standing in an imported account are skipped (and the new ones
  // join it) unless this is false.
  bool skip_duplicates = true;
  // The categorisation passes a bank sync runs after new rows, run over the rows
  // written as they are written and stored in the import's own transaction, so no
  // reader sees them uncategorised. A failing pass is rolled back alone: the rows
  // are imported all the same.
  bool categorize = false;
  // Called in the import's write transaction, its rows written, just before the
  // commit; none in the program (tests hold an import there).
  std::function<void()> before_commit;
  // The write pass reads ahead of the inserts by batches of this many rows (tests
  // make it small).
  std::size_t batch_rows = kImportBatchRows;
};

inline constexpr std::string_view kKindCredit = "credit";
inline constexpr std::string_view kKindDepository = "depository";

// What an import of the text would do, read without writing anything.
struct CsvImportCheck {
  std::optional<std::string> kind;        // what the file says it is from; none when it does not say
  std::optional<std::string> kind_basis;  // the evidence (ParsedCsv::kind_basis)
  uint32_t rows = 0;                      // usable lines
  uint32_t duplicates = 0;                // of them, the import would skip as already imported
  std::optional<std::string> account_id;  // the imported account holding most of them
  std::optional<std::string> account_name;
  std::optional<std::string> account_type;
  // Other imports of the same card holding some of the duplicates.
  std::vector<std::string> same_card_names;
};

json::Value to_json(const CsvImportCheck& c);

// Errors: as import_csv_transactions, nothing written either way.
core::Result<CsvImportCheck> check_csv_import(db::Connection& conn, int64_t user_id, std::string_view csv_text);

json::Value to_json(const AmountReading& r);

json::Value to_json(const CsvImportResult& r);

// Imports the text for the user. Errors: invalid input whose reason begins with
// "csv_no_rows_parsed" when no line is usable (nothing written), or a database
// error (everything of this call rolled back).
core::Result<CsvImportResult> import_csv_transactions(db::Connection& conn, int64_t user_id,
                                                      std::string_view csv_text, std::string_view label,
                                                      const ImportChoices& choices = {});

// The same for a text already scanned with scan_csv_import.
core::Result<CsvImportResult> import_scanned_csv(db::Connection& conn, int64_t user_id, std::string_view csv_text,
                                                 const ParsedCsv& scan, std::string_view label,
                                                 const ImportChoices& choices = {});

}  // namespace tobrink::services::csv_import
