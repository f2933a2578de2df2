// The CSV import's readers on any bytes: records, cells, dates and amounts, and the
// import parse over the whole text, never touching a database. Every row it keeps
// is usable as the import writes it, and a walk in two parts reads as one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "services/csv_import/csv_reader.hpp"

using namespace tobrink::services::csv_import;

namespace {

bool is_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// "YYYY-MM-DD", read back to itself.
void check_date(const std::string& date) {
  FUZZ_CHECK(date.size() == 10 && date[4] == '-' && date[7] == '-');
  FUZZ_CHECK(is_digits(std::string_view(date).substr(0, 4)) && is_digits(std::string_view(date).substr(5, 2)) &&
             is_digits(std::string_view(date).substr(8, 2)));
  auto again = parse_csv_date(date);
  FUZZ_CHECK(again && *again == date);
}

void check_cell(std::string_view cell) {
  FUZZ_CHECK(trim_text(cell) == cell);
  if (auto date = parse_csv_date(cell)) check_date(*date);
  if (auto amount = parse_csv_amount(cell)) FUZZ_CHECK(std::isfinite(*amount));
  (void)lower_case(cell);
  (void)is_blank(cell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (std::string_view record : split_csv_records(text)) {
    FUZZ_CHECK(!is_blank(record));
    FUZZ_CHECK(record.data() >= text.data() && record.data() + record.size() <= text.data() + text.size());
    auto cells = parse_csv_import_row_fields(record);
    FUZZ_CHECK(!cells.empty());
    for (const auto& cell : cells) check_cell(cell);
  }

  ParsedCsv parsed = parse_csv_import(text);
  for (const auto& row : parsed.rows) {
    check_date(row.date);
    FUZZ_CHECK(!row.description.empty());
    FUZZ_CHECK(std::isfinite(row.amount) && row.amount != 0);
  }
  if (parsed.balance) FUZZ_CHECK(std::isfinite(*parsed.balance));
  // A file with no usable line says why.
  if (parsed.rows.empty()) FUZZ_CHECK(!parsed.warnings.empty());
  // The import's scan and second pass give the rows the one-pass reader keeps.
  const ParsedCsv scan = scan_csv_import(text);
  FUZZ_CHECK(scan.row_count == parsed.rows.size());
  std::size_t i = 0;
  for_each_csv_import_row(text, scan, [&](CsvImportRow& row) {
    FUZZ_CHECK(i < parsed.rows.size());
    FUZZ_CHECK(row.date == parsed.rows[i].date && row.description == parsed.rows[i].description);
    FUZZ_CHECK(row.amount == parsed.rows[i].amount && row.category == parsed.rows[i].category);
    ++i;
    return true;
  });
  FUZZ_CHECK(i == parsed.rows.size());
  // A large file's walk in two parts reads as one walk, split anywhere.
  if (parsed.data_lines > 0) FUZZ_CHECK(parse_csv_import_in_parts(text, size % (parsed.data_lines + 1)) == parsed);
  return 0;
}
