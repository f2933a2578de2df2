#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/csv_import/csv_reader.hpp"

using namespace tobrink::services::csv_import;

TEST(CsvReader, AmountForms) {
  struct Case {
    const char* cell;
    std::optional<double> dollars;
  };
  const Case cases[] = {
      {"(1,234.56)", -1234.56}, {"$-1234.56", -1234.56}, {"-1234.56", -1234.56}, {"5.5", 5.5},
      {"  $ 1 234.00 ", 1234.0}, {"+3", 3.0},            {"\t-0.07", -0.07},      {"1.005", 1.005},
      {"12.", 12.0},            {".5", 0.5},             {"1e3", 1000.0},         {"-2.5E-1", -0.25},
      {"\u00A012.34\u00A0", 12.34},  // Unicode white space at the ends is trimmed
      {"0", 0.0},               {"-", std::nullopt},     {"abc", std::nullopt},   {"inf", std::nullopt},
      {"NaN", std::nullopt},    {"1e999", std::nullopt}, {"", std::nullopt},      {"$", std::nullopt},
      {"()", std::nullopt},     {"--5", std::nullopt},   {"1.2.3", std::nullopt}, {"0x10", std::nullopt},
      {"12 USD", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv_amount(c.cell), c.dollars) << "cell: " << c.cell;
  // The plain two-decimal form is exact to the cent: 0.07 is 7 cents divided by
  // 100, not a parse that could round elsewhere.
  EXPECT_EQ(*parse_csv_amount("1234567890123.45"), 123456789012345.0 / 100.0);
}

TEST(CsvReader, DateForms) {
  struct Case {
    const char* cell;
    std::optional<std::string> date;
  };
  const Case cases[] = {
      {"2025/1/5", "2025-01-05"},   {"2025-01-05", "2025-01-05"}, {"1/5/2025", "2025-01-05"},
      {"01-05-2025", "2025-01-05"}, {" 12/31/2024 ", "2024-12-31"}, {"2025-1/5", "2025-01-05"},
      {"2024-02-29", "2024-02-29"}, {"2/29/2000", "2000-02-29"},
      {"1/5/25", std::nullopt},      // two-digit year
      {"2025-13-01", std::nullopt},  // no month 13
      {"2025-01-05 10:00", std::nullopt}, {"2025-01-05T10:00:00Z", std::nullopt},
      {"2025-02-31", std::nullopt},  // not in the calendar
      {"2023-02-29", std::nullopt},  {"1900-02-29", std::nullopt}, {"4/31/2025", std::nullopt},
      {"2025-00-10", std::nullopt},  {"2025-01-00", std::nullopt}, {"1/5/2025/1", std::nullopt},
      {"Jan 5 2025", std::nullopt},  {"", std::nullopt},           {"20250105", std::nullopt},
      {"2025--05", std::nullopt},    {"/5/2025", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv_date(c.cell), c.date) << "cell: " << c.cell;
}

TEST(CsvReader, CellsOfARecord) {
  struct Case {
    const char* line;
    std::vector<std::string> cells;
  };
  const std::vector<Case> cases = {
      {"a,b,c", {"a", "b", "c"}},
      {" a , b ,", {"a", "b", ""}},
      {"", {""}},
      {R"("Smith, John",5)", {"Smith, John", "5"}},
      {R"("say ""hi""",x)", {R"(say "hi")", "x"}},
      {R"(ab"c,d"e,f)", {"abc,de", "f"}},  // quotes may open and close inside a cell
      {R"("  padded  ")", {"padded"}},
      {"\"line one\nline two\",9", {"line one\nline two", "9"}},
      {R"("unclosed, still one cell)", {"unclosed, still one cell"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv_import_row_fields(c.line), c.cells) << "line: " << c.line;
  // Read one after another into the same cells, as a file's lines are, each line
  // leaves nothing of the one before.
  std::vector<std::string> reused;
  for (const auto& c : cases) {
    parse_csv_import_row_fields(c.line, reused);
    EXPECT_EQ(reused, c.cells) << "line after another: " << c.line;
  }
}

TEST(CsvReader, RecordsOfAText) {
  struct Case {
    const char* text;
    std::vector<std::string_view> records;
  };
  const std::vector<Case> cases = {
      {"h\r\na\r\n\r\nb", {"h", "a", "b"}},
      {"h\n   \n\t\na\n", {"h", "a"}},
      {"h\ra\rb", {"h", "a", "b"}},
      // A quoted cell may hold a line break; a doubled quote does not end quoting.
      {"h\n\"x\ny\",1\n\"a\"\"\nb\",2", {"h", "\"x\ny\",1", "\"a\"\"\nb\",2"}},
      // A stray quote that never closes is read line by line.
      {"h\na,1\n\"b,2\nc,3", {"h", "a,1", "\"b,2", "c,3"}},
      // Quotes inside a cell end at their line: they never join records.
      {"h\na,TV 55\" screen,10\nb,ok,2\nc,Cable 6\" long,5",
       {"h", "a,TV 55\" screen,10", "b,ok,2", "c,Cable 6\" long,5"}},
      {"h\na,x\"y\nz\"w,1", {"h", "a,x\"y", "z\"w,1"}},
      // A quote after a cell's leading spaces still opens a quoted field.
      {"h\na, \"x\ny\",1", {"h", "a, \"x\ny\",1"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_csv_records(c.text), c.records) << "text: " << c.text;
}

TEST(CsvReader, HeaderRoles) {
  const std::vector<std::string> headers = {"Posted Date", "Memo", "DATE", "Description", "Type"};
  EXPECT_EQ(find_csv_header(headers, CSV_HEADER_SYNONYMS.date), 2u);         // "date" is tried first
  EXPECT_EQ(find_csv_header(headers, CSV_HEADER_SYNONYMS.description), 3u);  // before "memo"
  EXPECT_EQ(find_csv_header(headers, CSV_HEADER_SYNONYMS.category), 4u);     // Type stands in for a category
  EXPECT_EQ(find_csv_header(headers, CSV_HEADER_SYNONYMS.amount), std::nullopt);
  const std::vector<std::string> twice = {"Amount", "amount"};
  EXPECT_EQ(find_csv_header(twice, CSV_HEADER_SYNONYMS.amount), 0u);  // the leftmost equal header
  const std::vector<std::string> unicode = {"\u00C9TAT", "DEPOSIT"};
  EXPECT_EQ(lower_case(unicode[0]), "\u00E9tat");
  EXPECT_EQ(find_csv_header(unicode, CSV_HEADER_SYNONYMS.credit), 1u);
}
