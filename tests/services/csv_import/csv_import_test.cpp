/*
 * Feeds CSV text through the import service and compares what it leaves in the database, down to
 * each stored row, account balance and warning, with hand-worked expectations. Most tests are
 * tables walked by one loop: import the text, check the reply, then read the account back by the
 * id the reply gives. Amounts are integer cents, and a positive amount is money out, so a bank
 * account's balance falls by the sum of its rows while a card's debt grows by it. Each test gets a
 * fresh fixture with its own connection and user, but the cases inside one loop share them, which
 * is why some loops import every file as a new account and others depend on the order of their
 * imports.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "db/local_user.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/import_db.hpp"

using namespace tobrink;
using services::csv_import::import_csv_transactions;

// The tables below import many files into one database: each as a new account,
// as the user's "import them all" does, so that earlier cases' rows are no duplicates.
const services::csv_import::ImportChoices kImportAll{.skip_duplicates = false};

namespace {

// What a test reads back for one account, in plain types, so that a whole account can be compared
// with literals from a table.
struct Stored {
  std::string type;
  // Stays empty when the stored balance is NULL or the account was not found. An empty optional is
  // unequal to any number, so neither can pass for a balance of 0.
  std::optional<int64_t> balance_cents;
  std::vector<std::string> rows;  // "date|cents|category or -|description"
};

// GoogleTest builds a new object of this class for every TEST_F, so accounts and rows never carry
// over from one test to the next. Within one test they pile up, and a loop that checks absolute
// counts has to allow for that.
class CsvImport : public ::testing::Test {
 protected:
  // EXPECT is used here because the fatal ASSERT macros return from the function they stand in and
  // cannot be used in a constructor. When no user can be made, the failure is recorded and the
  // test body still runs with user 0.
  CsvImport() : conn(tobrink::testing::csv::schema_db()) {
    auto id = db::get_or_create_user(conn);
    EXPECT_TRUE(id);
    user = id ? *id : 0;
  }

  // Reads the account first and its rows second. A missing account is recorded as a failure and
  // leaves the type empty, so the caller's comparisons fail too. The function returns a value,
  // which rules out the ASSERT macros here as well.
  Stored stored(const std::string& account_id) {
    Stored s;
    auto acct = conn.query_row("SELECT type, current_balance_cents FROM accounts WHERE id = ?1", {account_id},
                               [&](const db::Row& r) -> db::SqlResult<void> {
                                 s.type = *r.get_text(0);
                                 s.balance_cents = *r.get_opt_i64(1);
                                 return {};
                               });
    EXPECT_TRUE(acct) << account_id;
    // Ordering by rowid gives the rows in the order they were inserted, not by date. Comparing the
    // list therefore also checks that the import keeps the order of the file's lines, and that
    // rows joining an account later come after those already there.
    auto rows = conn.query_all(
        "SELECT date, amount_cents, plaid_category, raw_description FROM transactions_raw WHERE account_id = ?1 "
        "ORDER BY rowid",
        {account_id}, [](const db::Row& r) {
          // A NULL category prints as "-", as in "2025-01-15|-450|-|Coffee". An empty string
          // stored instead of NULL would print as "||" and fail the comparison, so the two cannot
          // be mixed up.
          return fmt::format("{}|{}|{}|{}", *r.get_text(0), *r.get_i64(1), r.get_opt_text(2)->value_or("-"),
                             *r.get_text(3));
        });
    EXPECT_TRUE(rows);
    if (rows) s.rows = *rows;
    return s;
  }

  // Runs a query that gives a single integer. On failure it returns -1, which no COUNT can give,
  // so a comparison with a literal count fails as well. A before-and-after comparison could see -1
  // twice, and then it is the EXPECT_TRUE here that fails the test.
  int64_t count(const char* sql) {
    auto v = conn.query_row(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(v) << sql;
    return v ? *v : -1;
  }

  // Shared by the importer and by the reads that check it, so the tests see just what the importer
  // left on this very connection, including a transaction it might have left open.
  db::Connection conn;
  int64_t user = 0;
};

// One file and what must come of it. The defaults let a case name only what differs from an empty
// bank account, and designated initializers must follow the order of the fields, so a new field
// has to be placed with the existing cases in mind. A case expects either a kept file or a
// refusal, and a non-empty no_rows chooses the refusal.
struct Case {
  const char* name;
  std::string csv;
  // A kept file:
  std::string type = "depository";
  // In cents. Without a balance column this is the negated sum of the rows for a bank account and
  // the plain sum for a card: a row of -450 gives a bank account 450, and a row of 450 gives a
  // card 450.
  int64_t balance = 0;
  // In file order. The number of entries is also the expected count of imported rows, so a line
  // that is kept or dropped by mistake shows up twice.
  std::vector<std::string> rows = {};
  // One entry for each skipped line, and the size is compared with the reply's skipped count. Row
  // numbers count the header as row 1 and leave blank lines out, so the second data line is row 3
  // even with empty lines above it.
  std::vector<std::string> warnings = {};
  // A file with no usable line: the error's message.
  std::string no_rows = {};
};

}  // namespace

// All cases go into one database, so a refusal is judged by counts taken just before it rather
// than by zero. With nothing in a file to say how its signs run, a positive amount is taken as
// money out, which is why a coffee of -4.50 is stored as -450 in the first case.
TEST_F(CsvImport, EdgeCases) {
  // In the debit and credit case a zero debit gives way to the credit, a line with both keeps the
  // debit (10.00 and 20.00 store 1000), and a sign inside either column is ignored (-7.00 as a
  // debit stores 700, -3.00 as a credit stores -300). The rows sum to 2500 - 2500 - 2500 + 1000 +
  // 700 - 300 = -1100, so the balance is 1100. Where a balance column exists, only kept lines with
  // a readable balance count: 999 and n/a are passed over, and 1,030.25 gives 103025.
  const std::vector<Case> cases = {
      {.name = "bank amount keeps the file's sign",
       .csv = "Transaction Date,Description,Amount\n01/15/2025,Coffee,-4.50\n",
       .balance = 450,
       .rows = {"2025-01-15|-450|-|Coffee"}},
      {.name = "card statement by its Type column",
       .csv = "Transaction Date,Description,Type,Amount\n01/15/2025,Coffee,Sale,-4.50\n",
       .type = "credit",
       .balance = 450,
       .rows = {"2025-01-15|450|Sale|Coffee"}},
      {.name = "debit and credit columns",
       .csv = "Date,Description,Debit,Credit\n2025-01-01,A,25.00,\n2025-01-02,B,,25.00\n2025-01-03,C,0,25.00\n"
              "2025-01-04,D,10.00,20.00\n2025-01-05,E,-7.00,\n2025-01-06,F,,-3.00\n2025-01-07,G,0,0\n",
       .balance = 1100,
       .rows = {"2025-01-01|2500|-|A", "2025-01-02|-2500|-|B", "2025-01-03|-2500|-|C", "2025-01-04|1000|-|D",
                "2025-01-05|700|-|E", "2025-01-06|-300|-|F"},
       .warnings = {"Row 8: zero or unparseable amount"}},
      {.name = "amount texts",
       .csv = "Date,Description,Amount\n2025-01-01,A,\"(1,234.56)\"\n2025-01-02,B,$-1234.56\n2025-01-03,C,-1234.56\n"
              "2025-01-04,D,5.5\n2025-01-05,E,-\n2025-01-06,F,abc\n2025-01-07,G,inf\n2025-01-08,H,\n",
       .balance = 369818,
       .rows = {"2025-01-01|-123456|-|A", "2025-01-02|-123456|-|B", "2025-01-03|-123456|-|C", "2025-01-04|550|-|D"},
       .warnings = {"Row 6: zero or unparseable amount", "Row 7: zero or unparseable amount",
                    "Row 8: zero or unparseable amount", "Row 9: zero or unparseable amount"}},
      {.name = "date forms",
       .csv = "Date,Description,Amount\n2025/1/5,A,1\n2025-01-05,B,1\n1/5/2025,C,1\n01-05-2025,D,1\n1/5/25,E,1\n"
              "2025-13-01,F,1\n2025-01-05 10:00,G,1\n2025-02-31,H,1\n",
       .balance = -400,
       .rows = {"2025-01-05|100|-|A", "2025-01-05|100|-|B", "2025-01-05|100|-|C", "2025-01-05|100|-|D"},
       .warnings = {R"(Row 6: bad date "1/5/25")", R"(Row 7: bad date "2025-13-01")",
                    R"(Row 8: bad date "2025-01-05 10:00")", R"(Row 9: bad date "2025-02-31")"}},
      {.name = "blank lines do not count",
       .csv = "Date,Description,Amount\n\n   \n2025-01-01,A,1\r\n\t\r\n2025-01-02,,1\n",
       .balance = -100,
       .rows = {"2025-01-01|100|-|A"},
       .warnings = {"Row 3: empty description"}},
      {.name = "quoted commas, doubled quotes, quoted line breaks",
       .csv = "Date,Description,Amount\n2025-01-01,\"Smith, John\",1\n2025-01-02,\"The \"\"Best\"\" Diner\",2\n"
              "2025-01-03,\"Memo line one\nline two\",3\n2025-01-04,D,4\n",
       .balance = -1000,
       .rows = {"2025-01-01|100|-|Smith, John", "2025-01-02|200|-|The \"Best\" Diner",
                "2025-01-03|300|-|Memo line one\nline two", "2025-01-04|400|-|D"}},
      {.name = "quotes inside cells never join lines: each line is kept or warned about",
       .csv = "Date,Description,Amount\n2025-01-01,TV 55\" screen,10.00\n2025-01-02,Coffee,4.50\n"
              "2025-01-03,Cable 6\" long,5.00\n",
       .balance = -450,
       .rows = {"2025-01-02|450|-|Coffee"},
       .warnings = {"Row 2: zero or unparseable amount", "Row 4: zero or unparseable amount"}},
      {.name = "balance of the latest date, later line among equals",
       .csv = "Date,Description,Amount,Balance\n2025-01-03,A,1,50.00\n2025-01-05,B,1,40.00\n"
              "2025-01-05,C,1,\"1,030.25\"\n2025-01-04,D,1,10\n2025-01-06,E,x,999\n2025-01-07,F,1,n/a\n",
       .balance = 103025,
       .rows = {"2025-01-03|100|-|A", "2025-01-05|100|-|B", "2025-01-05|100|-|C", "2025-01-04|100|-|D",
                "2025-01-07|100|-|F"},
       .warnings = {"Row 6: zero or unparseable amount"}},
      {.name = "newest first: the balance of the latest date is its first line",
       .csv = "Date,Description,Amount,Balance\n2025-01-05,Zelle,-50.00,100.00\n2025-01-05,Pay,1000.00,150.00\n"
              "2025-01-02,Rent,-850.00,-850.00\n",
       .balance = 10000,
       .rows = {"2025-01-05|5000|-|Zelle", "2025-01-05|-100000|-|Pay", "2025-01-02|85000|-|Rent"}},
      {.name = "card balance is the sum itself",
       .csv = "Date,Description,Type,Amount\n2025-01-01,A,Sale,-10\n2025-01-02,B,Payment,5\n2025-01-03,C,sale,-1.50\n",
       .type = "credit",
       .balance = 650,
       .rows = {"2025-01-01|1000|Sale|A", "2025-01-02|-500|Payment|B", "2025-01-03|150|sale|C"}},
      // The payment is for charges before the file: no credit is made up from it.
      {.name = "card debit and credit columns keep their direction",
       .csv = "Date,Description,Type,Debit,Credit\n2025-01-01,Store,Sale,12.00,\n2025-01-02,Thank you,Payment,,100.00\n",
       .type = "credit",
       .balance = 0,
       .rows = {"2025-01-01|1200|Sale|Store", "2025-01-02|-10000|Payment|Thank you"}},
      {.name = "type column without card words",
       .csv = "Date,Description,Type,Amount\n2025-01-01,A,DEBIT,-5\n2025-01-02,B,ACH_CREDIT,20\n",
       .balance = -1500,
       .rows = {"2025-01-01|-500|DEBIT|A", "2025-01-02|2000|ACH_CREDIT|B"}},
      {.name = "a category column takes precedence over Type",
       .csv = "Date,Description,Category,Type,Amount\n2025-01-01,A,,Sale,-5\n2025-01-02,B,Food,Sale,-2\n",
       .type = "credit",
       .balance = 700,
       .rows = {"2025-01-01|500|-|A", "2025-01-02|200|Food|B"}},
      {.name = "card test reads skipped lines too",
       .csv = "Date,Description,Type,Amount\nbad,X,Return,1\n2025-01-01,A,Other,-5\n2025-01-02,B,Sale,-1\n",
       .type = "credit",
       .balance = 600,
       .rows = {"2025-01-01|500|Other|A", "2025-01-02|100|Sale|B"},
       .warnings = {R"(Row 2: bad date "bad")"}},
      // A bank's Type column may name a fee or a payment among its other lines.
      {.name = "card words on a minority of lines",
       .csv = "Date,Description,Type,Amount\n2025-01-01,Pay,Deposit,100\n2025-01-02,Fee,Fee,-5\n"
              "2025-01-03,Rent,Withdrawal,-50\n2025-01-04,Loan,Payment,-20\n2025-01-05,Check,,-1\n",
       .balance = -2400,
       .rows = {"2025-01-01|10000|Deposit|Pay", "2025-01-02|-500|Fee|Fee", "2025-01-03|-5000|Withdrawal|Rent",
                "2025-01-04|-2000|Payment|Loan", "2025-01-05|-100|-|Check"}},
      {.name = "short and long lines",
       .csv = "Date,Description,Amount,Category\n2025-01-01,A,3\n2025-01-02\n2025-01-03,C,1,Cat,extra,more\n",
       .balance = -400,
       .rows = {"2025-01-01|300|-|A", "2025-01-03|100|Cat|C"},
       .warnings = {"Row 3: empty description"}},
      {.name = "Date before Posted Date",
       .csv = "Posted Date,Date,Memo,Description,Amount\n2025-01-02,2025-01-01,memo,desc,1\n",
       .balance = -100,
       .rows = {"2025-01-01|100|-|desc"}},
      {.name = "below half a cent: dropped without a warning",
       .csv = "Date,Description,Amount\n2025-01-01,A,0.004\n2025-01-02,B,0.005\n",
       .balance = -1,
       .rows = {"2025-01-02|1|-|B"}},
      {.name = "byte-order mark",
       .csv = "\xEF\xBB\xBF" "Date,Description,Amount\n2025-01-01,A,1\n",
       .balance = -100,
       .rows = {"2025-01-01|100|-|A"}},
      {.name = "only a header",
       .csv = "Date,Description,Amount\n\n",
       .no_rows = R"(csv_no_rows_parsed: detected_headers=[]; warnings=["CSV has no data rows."])"},
      {.name = "no date column",
       .csv = "When,Description,Amount\n2025-01-01,A,1\n",
       .no_rows = R"(csv_no_rows_parsed: detected_headers=["When", "Description", "Amount"]; )"
                  R"(warnings=["Could not find a date column."])"},
      {.name = "no description column",
       .csv = "Date,Amount\n2025-01-01,1\n",
       .no_rows = R"(csv_no_rows_parsed: detected_headers=["Date", "Amount"]; )"
                  R"(warnings=["Could not find a description column."])"},
      {.name = "no amount column",
       .csv = "Date,Description,Note\n2025-01-01,A,1\n",
       .no_rows = R"(csv_no_rows_parsed: detected_headers=["Date", "Description", "Note"]; )"
                  R"(warnings=["Could not find an amount, debit, or credit column."])"},
      {.name = "every line bad",
       .csv = "Date,Description,Amount\nsoon,A,1\n2025-01-01,B,0\n",
       .no_rows = R"(csv_no_rows_parsed: detected_headers=["Date", "Description", "Amount"]; )"
                  R"(warnings=["Row 2: bad date \"soon\"", "Row 3: zero or unparseable amount"])"},
  };

  // The cases run in table order against a growing database. None may rely on an earlier one,
  // since each file becomes an account of its own.
  for (const auto& c : cases) {
    // Adds the case's name to each failure reported below it. Without it a failing line would not
    // say which entry of the table it belongs to.
    SCOPED_TRACE(c.name);
    // Taken before each import, because the kept files before it have already added accounts and
    // rows.
    const int64_t accounts_before = count("SELECT COUNT(*) FROM accounts");
    const int64_t rows_before = count("SELECT COUNT(*) FROM transactions_raw");
    auto r = import_csv_transactions(conn, user, c.csv, "Case", kImportAll);
    if (!c.no_rows.empty()) {
      // The error is read on the next lines and exists only when the import failed, so this check
      // must be fatal. It ends the whole test, and the cases after this one do not run.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, core::Code::invalid_input);
      EXPECT_EQ(r.error().detail, c.no_rows);
      // A refused file must leave no empty account behind. Only an unchanged number of accounts
      // and rows shows that.
      EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts_before);
      EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), rows_before);
      continue;
    }
    // Fatal for the same reason the other way round: the reply is read below and exists only on
    // success. The import's own message is printed to show why it failed.
    ASSERT_TRUE(r) << r.error().message();
    const Stored s = stored(r->account_id);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.balance_cents, c.balance);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(r->warnings, c.warnings);
    EXPECT_EQ(r->imported, c.rows.size());
    // This holds only because no case in this table has lines above its header, which add a
    // warning without being a skipped row. An amount that rounds to zero is neither imported nor
    // counted: 0.004 leaves no trace in either number, while 0.005 rounds up to 1 cent and is
    // kept.
    EXPECT_EQ(r->skipped, c.warnings.size());
  }
}

// The reply must show the column names as the user wrote them, without the byte-order mark, the
// outer quotes and the spaces around them, but with their upper and lower case and the comma
// inside a quoted name.
TEST_F(CsvImport, DetectedHeadersAsWritten) {
  // The space after the mark is part of the test, and it also ends the last hex escape: a D
  // directly after \xBF would be read as one more hex digit. Two headers resemble an amount here.
  // "AMOUNT" is the one used, so the line is stored as 200 and the x under "Amount, USD" does no
  // harm.
  auto r = import_csv_transactions(conn, user, "\xEF\xBB\xBF \"Date\" ,Description,\"Amount, USD\",AMOUNT\n2025-01-01,A,x,2\n", "");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->detected_headers, (std::vector<std::string>{"Date", "Description", "Amount, USD", "AMOUNT"}));
  EXPECT_EQ(stored(r->account_id).rows, std::vector<std::string>{"2025-01-01|200|-|A"});
}

// Checks each column the import writes for the item, the accounts and the rows, where the other
// tests look at a few. A column added to the import's inserts needs its place here too.
TEST_F(CsvImport, RowsAndItemAsStored) {
  // A fixed clock makes the stamps and the generated label predictable. 56'789 milliseconds are
  // added to 12:34, so the stamp must read 12:34:56.789, which also shows that milliseconds are
  // kept.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12) +
                                      std::chrono::minutes(34) + std::chrono::milliseconds(56'789)));
  const std::string text = "Date,Description,Amount,Category\n2025-01-01,Coffee,4.50,Dining\n2025-01-02,Tea,2,\n";
  // The spaces around this name must be gone from the stored label, which is compared with "My
  // Checking" below.
  auto first = import_csv_transactions(conn, user, text, "  My Checking  ");
  // The text is the same as in the first call, so without kImportAll its rows would count as
  // duplicates and join the first account. The name is only white space, which must count as no
  // name and give the label made from the time, "CSV import 2026-03-01 12:34".
  auto second = import_csv_transactions(conn, user, text, " \t ", kImportAll);
  // The clock is set back before the first ASSERT. An ASSERT that fails leaves the function at
  // once, and with the reset after it the fixed time would stay in force for the tests that follow
  // in the same process.
  core::set_fixed_now(std::nullopt);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();

  // One pseudo-item for every import of the user.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 1);
  // The item belongs to the user and not to the file: the second import must find the row the
  // first one made instead of adding another.
  EXPECT_EQ(first->plaid_item_id, second->plaid_item_id);
  auto item = conn.query_row(
      "SELECT id, user_id, item_id, access_token, institution, institution_id IS NULL, status, linked_at "
      "FROM plaid_items",
      {}, [](const db::Row& r) {
        // The columns are joined into one string so that a single comparison covers the whole row,
        // and a mismatch prints all of it. The IS NULL test comes back as the integer 1 when the
        // column is NULL.
        return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", *r.get_i64(0), *r.get_i64(1), *r.get_text(2), *r.get_text(3),
                           *r.get_text(4), *r.get_i64(5), *r.get_text(6), *r.get_text(7));
      });
  ASSERT_TRUE(item);
  // The user's number appears twice on purpose, once as user_id and once inside item_id, which is
  // "manual:csv:" followed by that number.
  EXPECT_EQ(*item, fmt::format("{}|{}|manual:csv:{}||Manual import|1|active|2026-03-01T12:34:56.789Z",
                               first->plaid_item_id, user, user));

  // Two accounts, each with its own copy of the rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 2);
  // Two files of two lines each. A count of 2 would mean that the second import was taken for a
  // repeat.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 4);
  EXPECT_NE(first->account_id, second->account_id);
  EXPECT_EQ(first->label, "My Checking");
  EXPECT_EQ(second->label, "CSV import 2026-03-01 12:34");
  // Both replies go through the same checks. The loop takes pointers to the two results, which
  // avoids copying them and lets the label differ while everything else is held equal.
  for (const auto* r : {&*first, &*second}) {
    EXPECT_TRUE(r->account_id.starts_with("manual-acct-")) << r->account_id;
    EXPECT_EQ(r->account_id.size(), std::string("manual-acct-").size() + 36);
    auto acct = conn.query_row(
        "SELECT user_id, plaid_item_id, name, official_name IS NULL, type, subtype IS NULL, mask IS NULL, "
        "current_balance_cents, available_balance_cents IS NULL, iso_currency_code, included_in_aggregations, "
        "last_synced_at FROM accounts WHERE id = ?1",
        {r->account_id}, [](const db::Row& row) {
          return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", *row.get_i64(0), *row.get_i64(1),
                             *row.get_text(2), *row.get_i64(3), *row.get_text(4), *row.get_i64(5), *row.get_i64(6),
                             *row.get_i64(7), *row.get_i64(8), *row.get_text(9), *row.get_i64(10), *row.get_text(11));
        });
    ASSERT_TRUE(acct);
    // The single 1s stand for NULL columns (official_name, subtype, mask and
    // available_balance_cents), except the one after USD, which is the included_in_aggregations
    // flag. The balance is -650 because the rows took out 450 + 200 and the file has no balance
    // column.
    EXPECT_EQ(*acct, fmt::format("{}|{}|{}|1|depository|1|1|-650|1|USD|1|2026-03-01T12:34:56.789Z", user,
                                 r->plaid_item_id, r->label));
    auto rows = conn.query_all(
        "SELECT id, user_id, item_id, plaid_category, plaid_subcategory IS NULL, amount_cents, iso_currency_code, "
        "date, posted_date IS NULL, merchant_name, raw_description, pending, removed, first_seen_at, last_synced_at "
        "FROM transactions_raw WHERE account_id = ?1 ORDER BY rowid",
        {r->account_id}, [](const db::Row& row) {
          // The id differs from row to row, so only its prefix is checked and it is left out of
          // the string below, which starts at column 1.
          EXPECT_TRUE(row.get_text(0)->starts_with("manual-txn-"));
          return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", *row.get_i64(1), *row.get_text(2),
                             row.get_opt_text(3)->value_or("NULL"), *row.get_i64(4), *row.get_i64(5),
                             *row.get_text(6), *row.get_text(7), *row.get_i64(8), *row.get_text(9),
                             *row.get_text(10), *row.get_i64(11), *row.get_i64(12), *row.get_text(13),
                             *row.get_text(14));
        });
    ASSERT_TRUE(rows);
    const std::string stamp = "2026-03-01T12:34:56.789Z";
    // The file's description fills both merchant_name and raw_description, hence "Coffee|Coffee".
    // The Tea line ends in an empty category cell, and that must be stored as NULL and not as
    // empty text. Pending and removed are both 0, and the two stamps are equal because the row is
    // new.
    EXPECT_EQ(*rows, (std::vector<std::string>{
                         fmt::format("{}|manual:csv:{}|Dining|1|450|USD|2025-01-01|1|Coffee|Coffee|0|0|{}|{}", user,
                                     user, stamp, stamp),
                         fmt::format("{}|manual:csv:{}|NULL|1|200|USD|2025-01-02|1|Tea|Tea|0|0|{}|{}", user, user,
                                     stamp, stamp)}));
  }
  // No overlay: the file's category is the effective one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays"), 0);
}

// A failure part-way leaves nothing of the call behind, the pseudo-item included. The
// rows are read a few batches ahead of their inserts: an insert failing with batches
// still to come, or waiting, or none left, stops the reading too.
TEST_F(CsvImport, AnInsertFailingPartWayRollsEverythingBack) {
  // The trigger makes the insert of one chosen description fail with the text "refused". In
  // SQLite, RAISE(ABORT) undoes only the statement that failed and leaves the transaction open
  // with its earlier inserts in it, so the removal of those rows has to come from the import's own
  // rollback.
  ASSERT_TRUE(conn.execute_batch("CREATE TRIGGER refuse_boom BEFORE INSERT ON transactions_raw "
                                 "WHEN NEW.raw_description = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  // One file size and the place where its insert fails.
  struct FailCase {
    // fail_at counts from 0, so for 2 rows a value of 1 is the last row.
    int rows, fail_at;
    // Sets how many rows travel together from the reading to the inserting side. Small values give
    // many hand-overs for few rows.
    std::size_t batch_rows;
    // Runs the failure with and without the categorizing step, since that step is also checked for
    // leaving nothing in transaction_overlays.
    bool categorize;
  };
  // 20000 rows in batches of 2000 make 10 batches. Row 0 fails with nine batches still to come,
  // row 9000 fails inside the fifth (rows 8000 to 9999), and row 19999 is the last row of the last
  // one. With batches of 7, 3000 rows make 428 full batches and one of 4 rows, and row 2999 ends
  // that short batch. Batches of 1 put a hand-over between each row and the next.
  for (const FailCase c : {FailCase{2, 1, services::csv_import::kImportBatchRows, false},
                           FailCase{20000, 0, 2000, false}, FailCase{20000, 9000, 2000, true},
                           FailCase{20000, 19999, 2000, true}, FailCase{3000, 1500, 1, false},
                           FailCase{3000, 2999, 7, true}}) {
    SCOPED_TRACE(fmt::format("{} rows, the {}th failing, batches of {}", c.rows, c.fail_at, c.batch_rows));
    std::string file = "Date,Description,Amount\n";
    // Each generated line has to be importable, or the failing row might be dropped before it
    // reaches the trigger. The day 1 + i % 28 stays between 1 and 28, which January always has,
    // and the ".25" keeps the amount above zero even when i % 50 is 0.
    for (int i = 0; i < c.rows; ++i)
      file += fmt::format("2025-01-{:02},{},{}.25\n", 1 + i % 28, i == c.fail_at ? "boom" : "SHOP", i % 50);
    auto r = import_csv_transactions(conn, user, file, "x",
                                     {.categorize = c.categorize, .batch_rows = c.batch_rows});
    ASSERT_FALSE(r);
    // The file itself is fine, so the error must be of the database kind and not invalid_input,
    // the code a refused file gets.
    EXPECT_EQ(r.error().code, core::Code::database);
    // The trigger's own text has to reach the caller. Its absence would mean that the import
    // failed for some other reason and that this case proved nothing.
    EXPECT_NE(r.error().message().find("refused"), std::string::npos) << r.error().message();
    // Zero is the right count after each round, not just after the first: no import in this test
    // succeeds, so anything found here was left by a failed call. The item is included because it
    // is created for the first import and has to go with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays"), 0);
    // SQLite is in autocommit mode only while no transaction is open. If the failed call left its
    // transaction open, the counts above could still read 0 from inside it, and the next import
    // would start within it.
    EXPECT_TRUE(conn.is_autocommit());
  }
}

// Exports as banks and card issuers write them (made-up rows): the rows as stored,
// the account, and every warning.
TEST_F(CsvImport, BankExports) {
  // As in the table of edge cases, but the text comes from a fixture file, whose name also serves
  // as the account's name.
  struct Export {
    const char* file;
    std::string type;
    // In cents, and for the bank files not the negated sum of the rows. The rows of
    // checking_jan.csv sum to -300609, yet 400609 is expected: the other 100000 can only come from
    // what the file says about its balance.
    int64_t balance;
    std::vector<std::string> rows;
    std::vector<std::string> warnings = {};
  };
  // For the card file the rows sum to 2399 + 575 - 2399 - 50000 + 9500 - 3900 = -43825, and the
  // balance is held at 0. The limit applies to the whole sum: stopping at 0 after the payment and
  // going on from there would give 9500 - 3900 = 5600. The equal lines of one file, such as the
  // two cafe visits, must both be stored.
  const std::vector<Export> exports = {
      {"checking_debit_credit.csv",
       "depository",
       254787,
       {"2025-01-02|-324518|-|PAYROLL DFAS-CLEVELAND OH", "2025-01-03|8742|-|SAFEWAY #1234 BETHESDA MD",
        "2025-01-05|120000|-|CHECK 1043", "2025-01-07|6000|-|ATM WITHDRAWAL 7-ELEVEN",
        "2025-01-10|-41|-|INTEREST PAYMENT", "2025-01-15|14267|-|PEPCO BILL PAY",
        "2025-01-15|-2500|-|ZELLE FROM J SMITH"}},
      {"card_type_column.csv",
       "credit",
       0,  // the $500 payment is for charges before the file
       {"2025-01-03|2399|Shopping|AMAZON MKTP US*2K4LL1", "2025-01-04|575|Food & Drink|STARBUCKS STORE 12345",
        "2025-01-06|-2399|Shopping|AMAZON MKTP US*2K4LL1", "2025-01-10|-50000|-|AUTOMATIC PAYMENT - THANK",
        "2025-01-12|9500|Fees & Adjustments|ANNUAL MEMBERSHIP FEE",
        "2025-01-14|-3900|Fees & Adjustments|LATE FEE REVERSAL"}},
      {"quoted_commas_bom.csv",
       "depository",
       119825,
       {"2025-02-01|-150000|-|SMITH, JOHN & ASSOCIATES, LLC", "2025-02-03|8416|-|WHOLE FOODS MARKET, ARLINGTON VA",
        "2025-02-04|1250|-|Cafe \"Le Monde\"", "2025-02-05|100000|-|TRANSFER TO SAVINGS\r\nREF 88812, ONLINE",
        "2025-02-06|1549|-|NETFLIX.COM, INC."}},
      // Two equal coffees on one day are two rows: lines are not compared.
      {.file = "checking_jan.csv",
       .type = "depository",
       .balance = 400609,
       .rows = {"2025-01-02|-324518|-|PAYROLL DFAS", "2025-01-10|450|-|CORNER CAFE", "2025-01-10|450|-|CORNER CAFE",
                "2025-01-20|14267|-|PEPCO BILL PAY", "2025-01-28|8742|-|SAFEWAY #1234"}},
      // A minus behind the amount is no amount form: that line is warned about, not
      // imported with the wrong sign.
      // Column names credit unions write: Withdrawals / Deposits, Amount Debit / Amount
      // Credit (debits written negative), below an account block.
      {.file = "checking_withdrawals_deposits.csv",
       .type = "depository",
       .balance = 295776,
       .rows = {"2025-01-02|-324518|-|PAYROLL NIH BETHESDA MD", "2025-01-03|8742|-|GIANT #0782 SILVER SPRING MD",
                "2025-01-05|120000|-|ZELLE TO SMITH, JOHN"}},
      {.file = "credit_union_debit_credit.csv",
       .type = "depository",
       .balance = 241077,
       .rows = {"2025-01-31|6318|-|GIANT FOOD #212 \"FRESH\" ROCKVILLE MD", "2025-01-15|-324518|-|DFAS-CLEVELAND NET PAY",
                "2025-01-10|120000|-|CHECK 1043", "2025-01-02|14267|-|PEPCO BILL PAY"},
       .warnings = {"Lines 1 to 3 come before the header and were skipped."}},
      {.file = "savings_trailing_minus.csv",
       .type = "depository",
       .balance = 1237912,
       .rows = {"2025-01-02|-250000|-|TRANSFER FROM CHECKING", "2025-01-31|-412|-|INTEREST PAID"},
       .warnings = {"Row 3: zero or unparseable amount"}},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.file);
    auto r = import_csv_transactions(conn, user, tobrink::testing::csv::read_fixture(e.file), e.file, kImportAll);
    ASSERT_TRUE(r) << r.error().message();
    // The full list is compared, and it may hold a note on lines above the header next to those on
    // single rows. For that reason the number of warnings is not compared with the skipped count
    // in this loop.
    EXPECT_EQ(r->warnings, e.warnings);
    const Stored s = stored(r->account_id);
    EXPECT_EQ(s.type, e.type);
    EXPECT_EQ(s.balance_cents, e.balance);
    EXPECT_EQ(s.rows, e.rows);
  }
}

// Exports the import refuses whole, with the detail it gives: M/D/YY dates (one
// bad-date warning per line, the total line included) and an amount column named by
// none of the synonyms.
TEST_F(CsvImport, BankExportsWithNoUsableLine) {
  // The detail is compared as a whole: the headers that were found, then the warnings, each in
  // quotes with inner quotes escaped by a backslash. Someone reading the error can tell from it
  // whether a column was not recognized or each line failed. The headers are listed even when the
  // lines are at fault, as with 1/3/25, whose two-digit year is no accepted date form.
  const std::pair<const char*, std::string> exports[] = {
      {"card_positive_purchases.csv",
       R"(csv_no_rows_parsed: detected_headers=["Transaction Date", "Post Date", "Description", "Category", )"
       R"("Amount"]; warnings=["Row 2: bad date \"1/3/25\"", "Row 3: bad date \"1/5/25\"", )"
       R"("Row 4: bad date \"1/8/25\"", "Row 5: bad date \"1/12/25\"", "Row 6: bad date \"1/15/25\"", )"
       R"("Row 7: bad date \"Total\""])"},
      {"checking_transaction_type.csv",
       R"(csv_no_rows_parsed: detected_headers=["Account Number", "Transaction Date", "Transaction Amount", )"
       R"("Transaction Type", "Transaction Description", "Balance"]; )"
       R"(warnings=["Row 2: bad date \"01/06/25\"", "Row 3: bad date \"01/03/25\"", "Row 4: bad date \"01/02/25\""])"},
      // No line names every role: the line naming most of them is taken for the header.
      {"account_block_no_amount.csv",
       R"(csv_no_rows_parsed: detected_headers=["Date", "Description", "Withdrawn", "Balance"]; )"
       R"(warnings=["Line 1 comes before the header and was skipped.", )"
       R"("Could not find an amount, debit, or credit column."])"},
  };
  for (const auto& [file, detail] : exports) {
    SCOPED_TRACE(file);
    // The default choices are enough here, since no file of this test is ever stored and there is
    // nothing for its rows to be duplicates of.
    auto r = import_csv_transactions(conn, user, tobrink::testing::csv::read_fixture(file), file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::Code::invalid_input);
    EXPECT_EQ(r.error().detail, detail);
  }
  // Checked once after the loop and against zero, which works because each file in the list is
  // refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 0);
}

// Checking and card exports as banks lay them out (made-up rows): the direction of
// every row as stored (positive = money out) and the reading the reply names.
TEST_F(CsvImport, ExportLayouts) {
  // One layout and how its amounts must be read. The stored rows show the result, and the reading
  // shows which evidence led to it, so that a right result reached by the wrong rule still fails.
  struct Layout {
    const char* name;
    std::string csv;
    std::vector<std::string> rows;
    // negative_out means that a negative amount is money out, so -5.75 is stored as 575.
    // positive_out keeps the sign of the file. per_row means that each line carries its own
    // direction, in a word or in the column it uses.
    std::string reading;  // kind|basis|column
    std::vector<std::string> warnings = {};
  };
  // A balance column settles the sign by its movement: from 4,245.18 to 4,239.43 is -5.75, the
  // same as the amount, so negative is out, while 1000.00 to 995.50 against an amount of 4.50
  // means positive is out. A direction word beats the sign, so a Withdrawal of 60.00 is stored as
  // 6000. A line without that word follows its neighbours: the Debit of -40.00 shows that minus is
  // out, and the cafe's -6.00 becomes 600. With no evidence the reading is "assumed" and names no
  // column.
  const std::vector<Layout> layouts = {
      {.name = "checking with Details and a running balance, newest first",
       .csv = "Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #\n"
              "DEBIT,01/06/2025,\"STARBUCKS STORE 123\",-4.50,DEBIT_CARD,4016.50,,\n"
              "CHECK,01/05/2025,\"CHECK 1043\",-120.00,CHECK_PAID,4021.00,1043,\n"
              "CREDIT,01/03/2025,\"PAYROLL DFAS-CLEVELAND\",3245.18,ACH_CREDIT,4141.00,,\n",
       .rows = {"2025-01-06|450|DEBIT_CARD|STARBUCKS STORE 123", "2025-01-05|12000|CHECK_PAID|CHECK 1043",
                "2025-01-03|-324518|ACH_CREDIT|PAYROLL DFAS-CLEVELAND"},
       .reading = "per_row|direction_column|Details"},
      {.name = "aggregator export: income categories carry the sign",
       .csv = "Date,Description,Original Description,Category,Amount,Status\n"
              "2025-01-02,DFAS Payroll,PAYROLL DFAS-CLEVELAND,Paychecks,3245.18,Posted\n"
              "2025-01-03,Starbucks,STARBUCKS STORE 123,Restaurants,-5.75,Posted\n"
              "2025-01-04,Safeway,SAFEWAY #1234,Groceries,-87.42,Pending\n",
       .rows = {"2025-01-02|-324518|Paychecks|DFAS Payroll", "2025-01-03|575|Restaurants|Starbucks"},
       .reading = "negative_out|category|Category",
       .warnings = {"Row 4: pending, not imported until it posts"}},
      // A pending charge comes back posted (here with a tip) in the next export.
      {.name = "card with a Status column: pending lines wait until they post",
       .csv = "Status,Date,Description,Debit,Credit\nCleared,01/02/2025,SHELL OIL 1234,41.10,\n"
              "Pending,01/05/2025,SQ *BLUE MOON CAFE,18.50,\nCleared,01/06/2025,ONLINE PAYMENT,,-41.10\n",
       .rows = {"2025-01-02|4110|-|SHELL OIL 1234", "2025-01-06|-4110|-|ONLINE PAYMENT"},
       .reading = "per_row|debit_credit_columns|-",
       .warnings = {"Row 3: pending, not imported until it posts"}},
      // Bank of America's card export writes charges negative and says so nowhere but in its headers.
      {.name = "Bank of America card",
       .csv = "Posted Date,Reference Number,Payee,Address,Amount\n"
              "12/02/2026,24492156336000000000001,SAFEWAY #1234,DENVER CO,-44.20\n"
              "12/05/2026,24492156336000000000002,BA ELECTRONIC PAYMENT,,171.70\n"
              "12/06/2026,24492156336000000000003,AMAZON MKTPL REFUND,SEATTLE WA,20.00\n",
       .rows = {"2026-12-02|4420|-|SAFEWAY #1234", "2026-12-05|-17170|-|BA ELECTRONIC PAYMENT",
                "2026-12-06|-2000|-|AMAZON MKTPL REFUND"},
       .reading = "negative_out|issuer_headers|Amount"},
      {.name = "a Type of Withdrawal / Deposit decides whatever the sign",
       .csv = "Date, Time, Amount, Type, Description\n01/02/2025, 09:15, 3245.18, Deposit, PAYROLL DFAS\n"
              "01/03/2025, 12:01, -5.75, Withdrawal, COFFEE SHOP\n01/04/2025, 18:30, 60.00, Withdrawal, ATM\n",
       .rows = {"2025-01-02|-324518|Deposit|PAYROLL DFAS", "2025-01-03|575|Withdrawal|COFFEE SHOP",
                "2025-01-04|6000|Withdrawal|ATM"},
       .reading = "per_row|direction_column|Type"},
      {.name = "a Credit Debit Indicator, and a row without one follows the others' sign",
       .csv = "Date,Description,Amount,Credit Debit Indicator\n2025-01-02,Salary,3245.18,Credit\n"
              "2025-01-03,Grocer,-40.00,Debit\n2025-01-04,Cafe,-6.00,\n",
       .rows = {"2025-01-02|-324518|-|Salary", "2025-01-03|4000|-|Grocer", "2025-01-04|600|-|Cafe"},
       .reading = "per_row|direction_column|Credit Debit Indicator"},
      {.name = "summary block above the header; the running balance moves with the amounts",
       .csv = "Description,,Summary Amt.\nBeginning balance as of 01/01/2025,,\"1,000.00\"\n"
              "Total credits,,\"3,245.18\"\nTotal debits,,\"-93.17\"\nEnding balance as of 01/31/2025,,\"4,152.01\"\n\n"
              "Date,Description,Amount,Running Bal.\n01/01/2025,Beginning balance as of 01/01/2025,,\"1,000.00\"\n"
              "01/02/2025,\"PAYROLL DFAS\",\"3,245.18\",\"4,245.18\"\n01/03/2025,\"STARBUCKS\",\"-5.75\",\"4,239.43\"\n"
              "01/04/2025,\"SAFEWAY\",\"-87.42\",\"4,152.01\"\n",
       .rows = {"2025-01-02|-324518|-|PAYROLL DFAS", "2025-01-03|575|-|STARBUCKS", "2025-01-04|8742|-|SAFEWAY"},
       .reading = "negative_out|balance|Running Bal.",
       // The "Beginning balance" line states the balance: nothing was left out.
       .warnings = {"Lines 1 to 5 come before the header and were skipped."}},
      {.name = "a running balance moving against the amounts keeps positive = out",
       .csv = "Date,Description,Amount,Balance\n2025-01-01,Opening,-1000,1000.00\n2025-01-02,Coffee,4.50,995.50\n"
              "2025-01-03,Refund,-10,1005.50\n",
       .rows = {"2025-01-01|-100000|-|Opening", "2025-01-02|450|-|Coffee", "2025-01-03|-1000|-|Refund"},
       .reading = "positive_out|balance|Balance"},
      {.name = "card statement with positive charges and no other evidence",
       .csv = "Date,Description,Amount\n01/03/2025,AMAZON MKTP,23.99\n01/10/2025,AUTOPAY PAYMENT - THANK YOU,-500.00\n",
       .rows = {"2025-01-03|2399|-|AMAZON MKTP", "2025-01-10|-50000|-|AUTOPAY PAYMENT - THANK YOU"},
       .reading = "positive_out|assumed|-"},
      {.name = "card statement whose categories name credits, not income",
       .csv = "Trans. Date,Post Date,Description,Amount,Category\n01/03/2025,01/04/2025,WHOLE FOODS,84.16,Supermarkets\n"
              "01/08/2025,01/08/2025,INTERNET PAYMENT - THANK YOU,-200.00,Payments and Credits\n"
              "01/09/2025,01/09/2025,CASHBACK BONUS,-10.00,Awards and Rebate Credits\n",
       .rows = {"2025-01-03|8416|Supermarkets|WHOLE FOODS",
                "2025-01-08|-20000|Payments and Credits|INTERNET PAYMENT - THANK YOU",
                "2025-01-09|-1000|Awards and Rebate Credits|CASHBACK BONUS"},
       .reading = "positive_out|assumed|-"},
      {.name = "card statement by its Type column",
       .csv = "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n"
              "01/03/2025,01/05/2025,AMAZON,Shopping,Sale,-23.99,\n01/10/2025,01/10/2025,PAYMENT,,Payment,500.00,\n",
       .rows = {"2025-01-03|2399|Shopping|AMAZON", "2025-01-10|-50000|-|PAYMENT"},
       .reading = "negative_out|card_type|Type"},
      {.name = "debit and credit columns",
       .csv = "Date,Description,Debit,Credit,Balance\n2025-01-02,Coffee,4.50,,995.50\n2025-01-03,Pay,,100,1095.50\n",
       .rows = {"2025-01-02|450|-|Coffee", "2025-01-03|-10000|-|Pay"},
       .reading = "per_row|debit_credit_columns|-"},
  };
  // Account type and balance are not looked at in this loop. It is about direction alone, and each
  // file gets its own account so that equal lines in two layouts do not meet.
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    auto r = import_csv_transactions(conn, user, l.csv, "Layout", kImportAll);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(stored(r->account_id).rows, l.rows);
    EXPECT_EQ(r->warnings, l.warnings);
    const auto& a = r->amount_reading;
    // The column is optional, because a reading from two columns or from an assumption has no
    // single one to name. It prints as "-" in that case.
    EXPECT_EQ(fmt::format("{}|{}|{}", a.kind, a.basis, a.column.value_or("-")), l.reading);
  }

  // A file without a header row is still refused: nothing says which cell is what.
  auto headless = import_csv_transactions(conn, user, "\"01/02/2025\",\"-4.50\",\"*\",\"\",\"STARBUCKS\"\n"
                                                      "\"01/03/2025\",\"3245.18\",\"*\",\"\",\"PAYROLL\"\n", "x");
  // Fatal because the detail is read next. Only the beginning of the detail is compared, so the
  // wording of what follows may change without breaking this check.
  ASSERT_FALSE(headless);
  EXPECT_TRUE(headless.error().detail.starts_with("csv_no_rows_parsed")) << headless.error().detail;
}

// What kind of account a file is from, by the evidence real exports carry; a file
// that says nothing leaves the question to the user.
TEST_F(CsvImport, AccountKindFromTheFile) {
  // One export, the kind of account its text points to, and what an import makes of it when the
  // user gives no answer.
  struct Kind {
    const char* name;
    std::string csv;
    std::string kind_basis;  // kind|basis, "|" when the file does not say
    // Differs from the kind in kind_basis only when the file says nothing: the scan then reports
    // no kind, and the import falls back to depository.
    std::string type;        // the account an import without a choice makes
    int64_t balance;
    std::vector<std::string> rows;
  };
  // Payment lines count as evidence only when they run against the other lines. A charge of 18.20
  // beside a payment of -250.00 marks a card, and so does -18.20 beside 250.00, where the signs
  // are turned and the charge is still stored as 1820. A grocer's 80.00 beside a payment of 400.00
  // goes the same way, so the file says nothing and its balance becomes -(8000 + 40000) = -48000.
  // The card sums that fall below zero, such as 1820 - 25000, give a balance of 0.
  const std::vector<Kind> kinds = {
      {"Discover: its own header set",
       "Trans. Date,Post Date,Description,Amount,Category\n01/03/2025,01/04/2025,WHOLE FOODS,84.16,Supermarkets\n"
       "01/05/2025,01/06/2025,SHELL OIL,40.00,Gasoline\n",
       "credit|issuer_headers", "credit", 12416,
       {"2025-01-03|8416|Supermarkets|WHOLE FOODS", "2025-01-05|4000|Gasoline|SHELL OIL"}},
      {"Capital One: a card-number column, debits and credits",
       "Transaction Date,Posted Date,Card No.,Description,Category,Debit,Credit\n"
       "2025-01-02,2025-01-03,1234,STARBUCKS,Dining,5.75,\n2025-01-10,2025-01-11,1234,CAPITAL ONE MOBILE PYMT,Payment/Credit,,100.00\n"
       "2025-01-12,2025-01-13,1234,TARGET,Merchandise,60.00,\n",
       "credit|card_number_column", "credit", 0,
       {"2025-01-02|575|Dining|STARBUCKS", "2025-01-10|-10000|Payment/Credit|CAPITAL ONE MOBILE PYMT",
        "2025-01-12|6000|Merchandise|TARGET"}},
      {"American Express: its payments named as such",
       "Date,Description,Amount\n01/04/2025,UBER TRIP,18.20\n01/15/2025,AUTOPAY PAYMENT RECEIVED - THANK YOU,-250.00\n",
       "credit|payment_rows", "credit", 0,
       {"2025-01-04|1820|-|UBER TRIP", "2025-01-15|-25000|-|AUTOPAY PAYMENT RECEIVED - THANK YOU"}},
      {"American Express: its extended layout",
       "Date,Description,Amount,Extended Details,Appears On Your Statement As,Address\n"
       "01/04/2025,UBER TRIP,18.20,x,UBER,SF\n",
       "credit|issuer_headers", "credit", 1820, {"2025-01-04|1820|-|UBER TRIP"}},
      {"a card whose payments are written positive: its charges are the negative ones",
       "Date,Description,Amount\n01/04/2025,UBER TRIP,-18.20\n01/15/2025,PAYMENT - THANK YOU,250.00\n",
       "credit|payment_rows", "credit", 0,
       {"2025-01-04|1820|-|UBER TRIP", "2025-01-15|-25000|-|PAYMENT - THANK YOU"}},
      {"a checking export with a running balance",
       "Date,Description,Amount,Balance\n2025-01-02,PAYROLL,3245.18,4245.18\n2025-01-03,COFFEE,-4.50,4240.68\n",
       "depository|balance_column", "depository", 424068,
       {"2025-01-02|-324518|-|PAYROLL", "2025-01-03|450|-|COFFEE"}},
      {"a file that does not say", "Date,Description,Amount\n2025-01-03,COFFEE,4.50\n", "|", "depository", -450,
       {"2025-01-03|450|-|COFFEE"}},
      {"a payment line going the way of every other line says nothing",
       "Date,Description,Amount\n2025-01-03,GROCER,80.00\n2025-01-05,PAYMENT THANK YOU,400.00\n", "|", "depository",
       -48000, {"2025-01-03|8000|-|GROCER", "2025-01-05|40000|-|PAYMENT THANK YOU"}},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // The scan works from the text alone, without connection or user, so the kind it reports
    // cannot depend on what is already stored.
    const auto scan = services::csv_import::scan_csv_import(k.csv);
    // When the file does not say, both strings are empty and the joined text is just "|".
    EXPECT_EQ(scan.kind + "|" + scan.kind_basis, k.kind_basis);
    auto r = import_csv_transactions(conn, user, k.csv, k.name, kImportAll);
    ASSERT_TRUE(r) << r.error().message();
    const Stored s = stored(r->account_id);
    EXPECT_EQ(s.type, k.type);
    // The reply has to name the type that was really stored, including the depository fallback,
    // because a caller may show it without reading the account.
    EXPECT_EQ(r->account_type, k.type);
    EXPECT_EQ(s.balance_cents, k.balance);
    EXPECT_EQ(s.rows, k.rows);
  }

  // The user's answer decides: the card's charges then count as what is owed.
  const std::string plain = "Date,Description,Amount\n2025-02-03,GROCER,80.00\n2025-02-04,REFUND,-5.00\n";
  // The same text is imported under both answers. Its rows sum to 8000 - 500 = 7500, which is a
  // debt of 7500 on a card and a balance of -7500 at a bank.
  for (const char* kind : {"credit", "depository"}) {
    // Duplicates must not be skipped here: in the second round the file's lines already stand in
    // the account of the first, and they would join it instead of making one of the other type.
    auto r = import_csv_transactions(conn, user, plain, kind, {.account_kind = kind, .skip_duplicates = false});
    ASSERT_TRUE(r) << r.error().message();
    const Stored s = stored(r->account_id);
    EXPECT_EQ(s.type, kind);
    // kind is a const char*, so comparing it directly with a literal would compare addresses. The
    // string_view makes it a comparison of the text.
    EXPECT_EQ(s.balance_cents, std::string_view(kind) == "credit" ? 7500 : -7500);
  }
}

// The lines of a file that already stand in an imported account are found before
// anything is written; by default they are skipped and the new ones join that account.
// A card export without a balance: its autopay paid a statement of charges from before the
// file, so its rows sum to a credit the card does not have. The next export's new charges
// are what is owed.
TEST_F(CsvImport, ACardWithoutABalanceOwesNoLessThanNothing) {
  // Three files of one card arrive as middle, newest and oldest, and the balance is checked after
  // each. The first file sums to 12201 - 64218 = -52017, which must be stored as 0.
  const std::string first_file = "Date,Description,Amount\n11/02/2026,WHOLEFDS,122.01\n"
                                 "11/20/2026,AUTOPAY PAYMENT RECEIVED - THANK YOU,-642.18\n";
  // Repeats the autopay line of the first file. That one shared line is what ties the two files to
  // the same account, and the two lines after it are new.
  const std::string next_file = "Date,Description,Amount\n11/20/2026,AUTOPAY PAYMENT RECEIVED - THANK YOU,-642.18\n"
                                "12/03/2026,SHELL OIL,41.10\n12/05/2026,AMAZON MKTP REFUND,-20.00\n";
  auto first = import_csv_transactions(conn, user, first_file, "Amex");
  ASSERT_TRUE(first) << first.error().message();
  // The limit at zero is for cards, so the test makes sense only if the payment line marks this
  // file as one.
  ASSERT_EQ(first->account_type, "credit");
  EXPECT_EQ(stored(first->account_id).balance_cents, 0);
  auto next = import_csv_transactions(conn, user, next_file, "Amex");
  ASSERT_TRUE(next) << next.error().message();
  ASSERT_TRUE(next->existing_account);
  // The new rows are added to the stored 0. Had the first import kept -52017, this would be -49907
  // instead of 2110.
  EXPECT_EQ(stored(first->account_id).balance_cents, 4110 - 2000);
  // An older export adds its months before the account's first row: already paid, they do
  // not move what is owed today, whatever order the files come in.
  const std::string older_file = "Date,Description,Amount\n09/02/2026,AUTOPAY PAYMENT RECEIVED - THANK YOU,-480.97\n"
                                 "09/05/2026,SAFEWAY,30.00\n11/02/2026,WHOLEFDS,122.01\n";
  auto older = import_csv_transactions(conn, user, older_file, "Amex");
  ASSERT_TRUE(older) << older.error().message();
  ASSERT_TRUE(older->existing_account);
  // The purchase of 11/02 is held already. The two September lines are new as rows, but they are
  // dated before the account's first row.
  EXPECT_EQ(older->imported, 2u);
  // Counting the September lines would move the balance by 3000 - 48097 = -45097 and wipe out the
  // 2110 that is owed.
  EXPECT_EQ(stored(first->account_id).balance_cents, 4110 - 2000);
}

// Follows one account through a first import, a check, an overlapping import, a full repeat and a
// forced copy. Each step relies on the rows left by the one before, so the order is part of the
// test.
TEST_F(CsvImport, RowsAlreadyImportedAreSkipped) {
  const std::string jan =
      "Date,Description,Amount\n2025-01-10,CORNER CAFE,4.50\n2025-01-10,CORNER CAFE,4.50\n2025-01-20,PEPCO,142.67\n";
  // A newer export: the same January lines (one coffee of the two), then February's.
  const std::string newer = "Date,Description,Amount\n2025-01-10,CORNER CAFE,4.50\n2025-01-20,PEPCO,142.67\n"
                            "2025-02-10,CORNER CAFE,4.50\n2025-02-10,CORNER CAFE,4.50\n2025-02-20,PEPCO,130.00\n";
  auto first = import_csv_transactions(conn, user, jan, "Checking");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->existing_account);
  // The two equal coffees in this file are not duplicates of each other. Only rows that were
  // stored before the import count.
  EXPECT_EQ(first->duplicates_skipped, 0u);

  // The check writes nothing and names the account.
  const int64_t rows_before = count("SELECT COUNT(*) FROM transactions_raw");
  auto check = services::csv_import::check_csv_import(conn, user, newer);
  ASSERT_TRUE(check) << check.error().message();
  EXPECT_EQ(check->rows, 5u);
  // Equal lines are matched one for one. The file has one coffee of January 10 against two in the
  // account, so that is one duplicate, and the bill of January 20 is the other. The two February
  // coffees equal each other but nothing stored, so they are new.
  EXPECT_EQ(check->duplicates, 2u);
  EXPECT_EQ(check->account_id, first->account_id);
  EXPECT_EQ(check->account_name, "Checking");
  // The check answers a question before the user decides, so it must leave the rows as they were.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), rows_before);

  // The name given here differs on purpose. When the file joins an account, the account's own name
  // stays, and the reply must carry that one.
  auto second = import_csv_transactions(conn, user, newer, "Checking (2)");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->existing_account);
  EXPECT_EQ(second->account_id, first->account_id);
  EXPECT_EQ(second->label, "Checking");
  EXPECT_EQ(second->imported, 3u);
  EXPECT_EQ(second->duplicates_skipped, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
  const Stored s = stored(first->account_id);
  // The three new rows stand after the old ones, and January's second coffee is still there
  // although the newer file lists only one: an import adds rows and does not take away those the
  // file lacks.
  EXPECT_EQ(s.rows, (std::vector<std::string>{"2025-01-10|450|-|CORNER CAFE", "2025-01-10|450|-|CORNER CAFE",
                                              "2025-01-20|14267|-|PEPCO", "2025-02-10|450|-|CORNER CAFE",
                                              "2025-02-10|450|-|CORNER CAFE", "2025-02-20|13000|-|PEPCO"}));
  // The bank balance moves by what the new rows took out.
  EXPECT_EQ(s.balance_cents, -(450 * 4 + 14267 + 13000));

  // The same file again adds nothing; "import them all" makes a new account.
  auto again = import_csv_transactions(conn, user, newer, "Checking");
  ASSERT_TRUE(again) << again.error().message();
  // A file that adds nothing is a success with a count of 0, not the error that a file without
  // usable lines gives.
  EXPECT_EQ(again->imported, 0u);
  EXPECT_EQ(again->duplicates_skipped, 5u);
  auto all = import_csv_transactions(conn, user, newer, "Checking copy", kImportAll);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_FALSE(all->existing_account);
  EXPECT_NE(all->account_id, first->account_id);
  EXPECT_EQ(all->imported, 5u);
  // The six rows of the first account and five in the copy.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 11);
}

// An export's running balance is the account's only when it is the latest: an older
// export joining the account adds its rows and leaves the newer balance.
TEST_F(CsvImport, AnOlderExportLeavesTheNewerBalance) {
  // The three texts overlap around the fall file: the summer file shares its two September lines,
  // and the winter file shares its December line. Each brings one new row, so both join the
  // account by shared lines and differ only in how recent their balance is.
  const std::string fall = "Date,Description,Amount,Balance\n2025-09-15,PEPCO,-142.67,6100.00\n"
                           "2025-09-18,GROCER,-77.51,6022.49\n2025-12-11,PAYROLL,2612.48,14667.85\n";
  const std::string summer = "Date,Description,Amount,Balance\n2025-06-26,GROCER,-50.00,5000.00\n"
                             "2025-09-15,PEPCO,-142.67,6100.00\n2025-09-18,GROCER,-77.51,6022.49\n";
  const std::string winter = "Date,Description,Amount,Balance\n2025-12-11,PAYROLL,2612.48,14667.85\n"
                             "2025-12-19,PEPCO,-130.00,14537.85\n";
  auto first = import_csv_transactions(conn, user, fall, "Checking");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(stored(first->account_id).balance_cents, 1'466'785);
  // Hides the Case of the outer namespace inside this test. The text is held by reference, so the
  // strings above must outlive the array.
  struct Case {
    const char* name;
    const std::string& text;
    uint32_t imported;
    int64_t balance_cents;
  } cases[] = {{"older", summer, 1, 1'466'785}, {"newer", winter, 1, 1'453'785}};
  // Both files go into the same account, one after the other. The summer file ends on 2025-09-18
  // with 6022.49, which is older than the stored balance of 2025-12-11, so 14667.85 stays. The
  // winter file ends on 2025-12-19 and replaces it with 14537.85.
  for (const auto& c : cases) {
    auto r = import_csv_transactions(conn, user, c.text, "Checking");
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->account_id, first->account_id) << c.name;
    EXPECT_EQ(r->imported, c.imported) << c.name;
    EXPECT_EQ(stored(first->account_id).balance_cents, c.balance_cents) << c.name;
  }
}

// The next statement of a bank account shares no line with the last one: it joins the
// account whose balance it begins from, to the cent, whichever way round it lists its
// lines. A file beginning a cent away, or before the account's last line, is another.
TEST_F(CsvImport, TheNextStatementJoinsTheAccountItContinues) {
  // Closes at 8712.48 on 2025-11-28. The date and the balance of this last line are what the
  // following files are measured against.
  const std::string november = "Date,Description,Amount,Balance\n2025-11-03,PEPCO,-142.67,6100.00\n"
                               "2025-11-28,PAYROLL,2612.48,8712.48\n";
  // joins tells whether the file must end up in November's account or in a new one.
  struct Case {
    const char* name;
    std::string text;
    bool joins;
  } cases[] = {
      {"oldest first", "Date,Description,Amount,Balance\n2025-12-02,GROCER,-77.51,8634.97\n"
                       "2025-12-12,PAYROLL,2612.48,11247.45\n", true},
      {"newest first", "Date,Description,Amount,Balance\n2025-12-12,PAYROLL,2612.48,11247.45\n"
                       "2025-12-02,GROCER,-77.51,8634.97\n", true},
      {"a cent away", "Date,Description,Amount,Balance\n2025-12-02,GROCER,-77.51,8634.96\n", false},
      {"begins before the account's last line", "Date,Description,Amount,Balance\n2025-11-20,GROCER,-77.51,8634.97\n",
       false},
  };
  // The first December line takes out 77.51 and leaves 8634.97, so the file begins from 8634.97 +
  // 77.51 = 8712.48, November's closing balance. That holds whether the line is written first or
  // last. With 8634.96 the beginning is 8712.47, and the file is another account's. The last case
  // has the right balance, but its date of 2025-11-20 lies before November's last line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the accounts of the earlier cases, so that the file can only continue the account
    // made on the next line.
    ASSERT_TRUE(conn.execute("DELETE FROM accounts"));
    auto first = import_csv_transactions(conn, user, november, "Checking");
    ASSERT_TRUE(first) << first.error().message();
    auto check = services::csv_import::check_csv_import(conn, user, c.text);
    ASSERT_TRUE(check) << check.error().message();
    // No line is shared in any case, so a join here can rest on the balance alone and not on the
    // matching of rows.
    EXPECT_EQ(check->duplicates, 0u);
    EXPECT_EQ(check->account_id == first->account_id, c.joins);
    auto next = import_csv_transactions(conn, user, c.text, "Checking December");
    ASSERT_TRUE(next) << next.error().message();
    // The check and the import must come to the same answer, because the user decides on the first
    // and gets the second.
    EXPECT_EQ(next->existing_account, c.joins);
    EXPECT_EQ(next->account_id == first->account_id, c.joins);
    // The closing balance is that of the latest date, 11247.45, in both orders of the lines.
    // Taking the last line of the file would give 8634.97 for the one that runs newest first.
    if (c.joins) EXPECT_EQ(stored(first->account_id).balance_cents, 1'124'745);
  }
}

// Another card of the same weeks that shares one purchase by chance is a new account,
// its coffee kept: an account is the file's own when it holds half the file's lines of
// its dates or more.
TEST_F(CsvImport, AChanceMatchIsNotTheSameAccount) {
  // These dates run from 2025-09-02 to 2025-11-30, and all lines of the two files below fall
  // between them. Each of those lines therefore counts when the share of known lines is worked
  // out.
  const std::string jane = "Date,Description,Amount\n2025-09-02,GROCER,80.00\n2025-09-20,STARBUCKS 01234,5.75\n"
                           "2025-10-05,SHELL OIL,41.20\n2025-11-30,BOOKSTORE,22.00\n";
  const std::string john = "Date,Description,Amount\n2025-09-10,HARDWARE,19.99\n2025-09-20,STARBUCKS 01234,5.75\n"
                           "2025-10-12,PHARMACY,12.40\n2025-11-02,CINEMA,20.26\n";
  auto first = import_csv_transactions(conn, user, jane, "Amex Gold");
  ASSERT_TRUE(first) << first.error().message();
  // Half of its lines of those dates make it the same account.
  const std::string half = "Date,Description,Amount\n2025-09-20,STARBUCKS 01234,5.75\n2025-10-12,PHARMACY,12.40\n";
  auto same = services::csv_import::check_csv_import(conn, user, half);
  ASSERT_TRUE(same) << same.error().message();
  // One of two lines is held, exactly half, and that is enough. This pins the limit as inclusive.
  EXPECT_EQ(same->duplicates, 1u);
  EXPECT_EQ(same->account_id, first->account_id);
  auto check = services::csv_import::check_csv_import(conn, user, john);
  ASSERT_TRUE(check) << check.error().message();
  // One of four lines is held, which is less than half. The shared coffee is then no duplicate at
  // all, not a duplicate in an account that was turned down.
  EXPECT_EQ(check->duplicates, 0u);
  auto second = import_csv_transactions(conn, user, john, "Amex Blue");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(second->existing_account);
  // All four lines are stored, the shared coffee among them, so it now stands once in each
  // account.
  EXPECT_EQ(second->imported, 4u);
}

// Three Amex exports of one card, imported newest, oldest, then the middle one. The
// oldest shares no row with the newest, so it is an account of its own; the middle one
// overlaps both and joins the newest (3 of its rows there, 2 in the oldest's). Rows the
// oldest's account holds are that card's already: skipped, not charged twice. The
// spouse's card holds the same coffee on the same day, but only 1 of the file's 5 lines
// of its dates: another card, so the coffee is imported.
TEST_F(CsvImport, AFileOverlappingTwoImportsOfOneCardAddsNeitherAgain) {
  // Shared by the four files, so they differ only in their lines and not in how their columns are
  // read.
  const std::string head = "Date,Description,Card Member,Account #,Amount\n";
  const std::string newest = head +
                             "12/14/2026,AMAZON MKTP US*2K4LL1 AMZN.COM/BILL WA,JANE DOE,-41007,63.99\n"
                             "11/20/2026,SHELL OIL 57444 DENVER CO,JANE DOE,-41007,41.10\n"
                             "11/18/2026,COSTCO WHSE #0681 DENVER CO,JANE DOE,-41007,212.77\n"
                             "11/16/2026,CHIPOTLE 2231 DENVER CO,JANE DOE,-41007,14.85\n";
  const std::string oldest = head +
                             "10/24/2026,KING SOOPERS #0123 DENVER CO,JANE DOE,-41007,96.14\n"
                             "10/22/2026,XCEL ENERGY,JANE DOE,-41007,118.40\n"
                             "10/02/2026,SAFEWAY #1532 DENVER CO,JANE DOE,-41007,54.30\n";
  const std::string middle = head +
                             "11/20/2026,SHELL OIL 57444 DENVER CO,JANE DOE,-41007,41.10\n"
                             "11/18/2026,COSTCO WHSE #0681 DENVER CO,JANE DOE,-41007,212.77\n"
                             "11/16/2026,CHIPOTLE 2231 DENVER CO,JANE DOE,-41007,14.85\n"
                             "11/03/2026,STARBUCKS STORE 10234 DENVER CO,JANE DOE,-41007,6.45\n"
                             "10/24/2026,KING SOOPERS #0123 DENVER CO,JANE DOE,-41007,96.14\n"
                             "10/22/2026,XCEL ENERGY,JANE DOE,-41007,118.40\n";
  const std::string spouse = head +
                             "11/19/2026,TARGET 00012 DENVER CO,JOHN DOE,-52009,37.62\n"
                             "11/03/2026,STARBUCKS STORE 10234 DENVER CO,JOHN DOE,-52009,6.45\n"
                             "10/20/2026,WALGREENS #7761 DENVER CO,JOHN DOE,-52009,18.09\n";
  // What each file's own account owes with no balance column: its charges' sum.
  struct First {
    const std::string& text;
    const char* label;
    int64_t balance_cents;
  } firsts[] = {{newest, "Amex", 6399 + 4110 + 21277 + 1485},          // 332.71
                {spouse, "Amex John", 3762 + 645 + 1809},               // 62.16
                {oldest, "Amex October", 9614 + 11840 + 5430}};         // 268.84
  // Filled in the order of the array above: 0 is the newest file's account, 1 the spouse's and 2
  // the oldest's. The checks below use these positions, so the array must not be reordered on its
  // own.
  std::vector<std::string> ids;
  for (const auto& f : firsts) {
    auto r = import_csv_transactions(conn, user, f.text, f.label);
    ASSERT_TRUE(r) << f.label << ": " << r.error().message();
    // No two of these three files share a line, so each must open an account of its own, even
    // where their dates overlap.
    EXPECT_FALSE(r->existing_account) << f.label;
    EXPECT_EQ(r->account_type, "credit") << f.label;
    EXPECT_EQ(stored(r->account_id).balance_cents, f.balance_cents) << f.label;
    ids.push_back(r->account_id);
  }

  // The question asked before the import counts what it will skip: the 3 rows in the
  // newest's account and the 2 in the oldest's, not the 3 alone.
  auto check = services::csv_import::check_csv_import(conn, user, middle);
  ASSERT_TRUE(check) << check.error().message();
  // Only the lines within an account's own dates count. The newest account runs from 11/16 to
  // 12/14 and holds 3 of the file's 3 lines there. The oldest runs from 10/02 to 10/24 and holds 2
  // of 2. The spouse's runs from 10/20 to 11/19, where the file has 5 lines and 1 is held. The
  // first two qualify, and the one with more shared rows is joined.
  EXPECT_EQ(check->account_id, ids[0]);
  EXPECT_EQ(check->duplicates, 5u);
  // Names the other account of the same card, so that the user can be told where the rest of the
  // duplicates are. The spouse's account must not be listed.
  EXPECT_EQ(check->same_card_names, std::vector<std::string>{"Amex October"});

  auto r = import_csv_transactions(conn, user, middle, "Amex");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->account_id, ids[0]);
  // Compares the import with the earlier answer instead of with a literal, because the two must
  // agree whatever the number is.
  EXPECT_EQ(r->duplicates_skipped, check->duplicates);
  EXPECT_TRUE(r->existing_account);
  // 6 lines: 3 in the newest's account, 2 in the oldest's, the coffee new.
  EXPECT_EQ(r->imported, 1u);
  EXPECT_EQ(r->duplicates_skipped, 5u);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{
                             "2 of the rows left out were in Amex October, another import of this card: this "
                             "file overlaps both accounts, which stay separate."}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 3);
  const Stored joined = stored(ids[0]);
  EXPECT_EQ(joined.rows.size(), 5u);
  // The coffee has the earliest date in this account, but it was inserted last, and the rows are
  // read in the order of insertion.
  EXPECT_EQ(joined.rows.back(), "2026-11-03|645|-|STARBUCKS STORE 10234 DENVER CO");
  // The coffee is dated before the account's first row, so already in what it owes.
  EXPECT_EQ(joined.balance_cents, 33271);
  // The oldest account gains nothing: its two shared lines are skipped, and the new row goes to
  // the joined account only. The spouse's is untouched as well, checked on the next line.
  EXPECT_EQ(stored(ids[2]).rows.size(), 3u);
  EXPECT_EQ(stored(ids[1]).rows.size(), 3u);
  // The card's charges, each once: 54.30 + 118.40 + 96.14 + 6.45 + 14.85 + 212.77 + 41.10
  // + 63.99 = 608.00 (counting the oldest's two again would make it 822.54).
  auto card_cents = conn.query_row("SELECT SUM(amount_cents) FROM transactions_raw WHERE account_id IN (?1, ?2)",
                                   {ids[0], ids[2]}, [](const db::Row& row) { return row.get_i64(0); });
  ASSERT_TRUE(card_cents);
  EXPECT_EQ(*card_cents, 60800);

  // The same file again: all 6 lines are held, 4 in the one account and 2 in the other.
  auto check_again = services::csv_import::check_csv_import(conn, user, middle);
  ASSERT_TRUE(check_again) << check_again.error().message();
  // The coffee is held by the joined account since the last import, which makes 4 there and 2 in
  // the oldest. One account alone could not account for all 6.
  EXPECT_EQ(check_again->duplicates, 6u);
  auto again = import_csv_transactions(conn, user, middle, "Amex");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->imported, 0u);
  EXPECT_EQ(again->duplicates_skipped, 6u);
}

// The write pass reads the text again: it must give the rows the one-pass reader keeps.
TEST_F(CsvImport, SecondPassGivesTheRowsOfTheFirst) {
  // The fixtures bring quoted line breaks, lines above the header, a byte-order mark and a skipped
  // row, which are places where two readings of one text could drift apart.
  for (const char* file : {"checking_debit_credit.csv", "card_type_column.csv", "quoted_commas_bom.csv",
                           "credit_union_debit_credit.csv", "savings_trailing_minus.csv"}) {
    SCOPED_TRACE(file);
    const std::string text = tobrink::testing::csv::read_fixture(file);
    // This reader keeps the rows in memory and serves as the reference. The scan on the next line
    // learns the same about the file but keeps only the count.
    const auto parsed = services::csv_import::parse_csv_import(text);
    const auto scan = services::csv_import::scan_csv_import(text);
    EXPECT_TRUE(scan.rows.empty());
    EXPECT_EQ(scan.row_count, parsed.rows.size());
    std::vector<services::csv_import::CsvImportRow> again;
    // The scan goes in together with the very text it was made from, since the second pass works
    // from what the scan found. The rows are copied out in the callback and compared below.
    services::csv_import::for_each_csv_import_row(text, scan, [&](services::csv_import::CsvImportRow& r) {
      again.push_back(r);
      return true;
    });
    // Fatal because the loop indexes both lists by the size of one.
    ASSERT_EQ(again.size(), parsed.rows.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
      // The fields are compared one by one, so that a failure names the field that differs.
      EXPECT_EQ(again[i].date, parsed.rows[i].date);
      EXPECT_EQ(again[i].description, parsed.rows[i].description);
      EXPECT_EQ(again[i].category, parsed.rows[i].category);
      EXPECT_EQ(again[i].amount, parsed.rows[i].amount);
    }
  }
}

// A large file's lines are walked as two parts at once: split anywhere, the joined walk
// reads as one walk does, on a date repeated across the split, a balance that falls
// back, skipped lines either side and a file that runs newest first.
TEST_F(CsvImport, AFileWalkedInTwoPartsReadsAsOneWalk) {
  // The balance moves by the skipped lines too: 1600.00 goes to 1596.00 over the line with the bad
  // date and to 1593.00 over the one without a description. A split next to such a line shows
  // whether the second part still starts from the right place. The refund is dated 01/04 after
  // lines of 01/06, so neither part can take its last line for the latest date.
  const std::string crafted =
      "Date,Description,Amount,Balance,Category\n"
      "01/05/2026,Opening balance,,1000.00,\n"
      "01/05/2026,Paycheck,2000.00,3000.00,Income\n"
      "01/05/2026,Rent,-1400.00,1600.00,Housing\n"
      "bad,Coffee,-4.00,1596.00,\n"
      "01/06/2026,,-3.00,1593.00,\n"
      "01/06/2026,Groceries,-120.00,1473.00,Groceries\n"
      "01/06/2026,Zero,0,1473.00,\n"
      "01/04/2026,Refund,15.00,1488.00,\n"
      "01/06/2026,Fuel,-40.00,1448.00,Auto\n";
  std::vector<std::string> texts = {crafted};
  for (const char* file : {"checking_debit_credit.csv", "card_type_column.csv", "quoted_commas_bom.csv",
                           "credit_union_debit_credit.csv", "savings_trailing_minus.csv"})
    texts.push_back(tobrink::testing::csv::read_fixture(file));
  for (const std::string& text : texts) {
    const auto whole = services::csv_import::parse_csv_import(text);
    // Two empty results would also be equal. This makes sure that there are rows to compare before
    // the splits are tried.
    ASSERT_GT(whole.row_count, 0u);
    // Both ends are included: a split at 0 leaves the first part empty and one at data_lines
    // leaves the second empty, and an empty part must not change the result.
    for (std::size_t split = 0; split <= whole.data_lines; ++split) {
      // The first 40 characters are enough to tell which text failed, and substr stops at the end
      // of a shorter one.
      SCOPED_TRACE(text.substr(0, 40) + " split " + std::to_string(split));
      // Compares the complete results and not just the rows, so whatever the equality covers has
      // to survive the joining of the two parts.
      EXPECT_TRUE(services::csv_import::parse_csv_import_in_parts(text, split) == whole);
    }
  }
}
