// accounts_import_csv through the dispatcher: the checks before the database, the
// replies and log events of each outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/import_db.hpp"

using namespace tobrink;
using tobrink::testing::csv::ImportIpc;

namespace {

// The log events are looked up by message and by this target together, so both are fixed by these
// tests.
constexpr const char* kTarget = "tobrink_lib::commands::accounts";
constexpr const char* kSmallFile = "Date,Description,Amount\n2025-01-01,Coffee,4.50\n";

// The small file padded with white space to exactly `bytes` bytes.
std::string padded_file(std::size_t bytes) {
  // resize keeps the text and appends spaces, provided that the size asked for is not below the
  // text's own length; a smaller one would cut the file short. The added spaces form a last line
  // that gives no transaction.
  std::string text = kSmallFile;
  text.resize(bytes, ' ');
  return text;
}

}  // namespace

// No test step opens the database here, so csv_empty instead of db_not_open shows which check runs
// first. White space includes the no-break space and the ideographic space, not just the ASCII
// kinds.
TEST_F(ImportIpc, EmptyTextBeforeTheDatabase) {
  for (const char* text : {"", " \n\t\r\n ", "\u00A0\u3000"}) EXPECT_EQ(import(text).error(), "csv_empty") << text;
}

TEST_F(ImportIpc, SizeCap) {
  log::CaptureSink logs;
  // One byte over the cap is refused before the database (which is not even open).
  EXPECT_EQ(import(padded_file(services::csv_import::kCsvMaxBytes + 1)).error(), "csv_too_large");
  const auto warned = logs.find("accounts_import_csv: payload exceeds size cap", kTarget);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  // The cap is 50 * 1024 * 1024 = 52428800 bytes, and the refused file is one byte longer.
  EXPECT_EQ(*warned[0].field("bytes"), "52428801");
  EXPECT_EQ(*warned[0].field("cap"), "52428800");

  open();
  // A file of exactly the cap is accepted, so the limit is inclusive. The padding adds no row, and
  // the import still counts one.
  auto r = import(padded_file(services::csv_import::kCsvMaxBytes));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("imported")->as_integer(), 1);
}

// The same file imports once a database is open, so the refusal comes from the database alone,
// after the text checks have let the file through.
TEST_F(ImportIpc, DatabaseNotOpen) { EXPECT_EQ(import(kSmallFile).error(), "db_not_open"); }

TEST_F(ImportIpc, SuccessReplyAndLog) {
  open();
  log::CaptureSink logs;
  // One good line and one with an unreadable date: a bad line is skipped with a warning and does
  // not stop the import. The label comes back without its outer spaces.
  auto r = import("Date,Description,Amount\n2025-01-01,Coffee,4.50\nsoon,Tea,1\n", "  Checking ");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.value.as_object()) keys.push_back(k);
  // The keys are compared as a list, so their order counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "plaidItemId", "label", "imported", "skipped",
                                            "detectedHeaders", "warnings", "amountReading", "accountType",
                                            "duplicatesSkipped", "existingAccount"}));
  // Both ids are made during the import, so they are read from the reply and placed into the
  // expected text below. Rows in the warnings are numbered with the header as row 1: Coffee is row
  // 2 and "soon" is row 3.
  const std::string account_id = r.value.find("accountId")->as_string();
  const int64_t item = static_cast<int64_t>(r.value.find("plaidItemId")->as_integer());
  EXPECT_EQ(r.text(), R"({"accountId":")" + account_id + R"(","plaidItemId":)" + std::to_string(item) +
                          R"(,"label":"Checking","imported":1,"skipped":1,)"
                          R"("detectedHeaders":["Date","Description","Amount"],)"
                          R"("warnings":["Row 3: bad date \"soon\""],)"
                          R"("amountReading":{"kind":"positive_out","basis":"assumed","column":null},)"
                          R"("accountType":"depository","duplicatesSkipped":0,"existingAccount":false})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 1);

  const auto done = logs.find("accounts_import_csv: import succeeded", kTarget);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, log::Level::Info);
  EXPECT_EQ(*done[0].field("imported"), "1");
  EXPECT_EQ(*done[0].field("skipped"), "1");
  EXPECT_EQ(*done[0].field("account_id"), account_id);
}

// The file's cells (a description typed in the date column, a header) never reach the
// log: it gets the size and the record count.
// The reply says in words why the file was refused; the log keeps counts, never cells.
TEST_F(ImportIpc, NoRowsParsedSaysWhyAndLogsCountsNotCells) {
  open();
  // Each case is refused for a different kind of reason or file. A cell may be quoted in the
  // reply, which goes back to the person who chose the file, but must stay out of the log.
  struct Case {
    const char* text;
    // A piece of the file's content that no log event may contain.
    const char* secret;
    // The expected record count as the log writes it. The header counts and blank lines do not: a
    // header with one line below gives 2, and a header followed by blank lines gives 1.
    const char* records;
    // The sentence that follows the error code and a colon in the reply.
    const char* why;
  } cases[] = {
      {"When,Description,Amount\n2025-01-01,A,1\n", "When", "2",
       "No column of the header row is named as a date (such as Date, Posted Date or Transaction Date). The header "
       "row read was: When, Description, Amount."},
      {"Date,Description,Amount\nRent to Jane Doe 555-0100,Coffee,1\nx,y,2\n", "Jane Doe", "3",
       "None of the 2 lines below the header has a date Tobrink can read (the first is \"Rent to Jane Doe "
       "555-0100\"). Dates need a four-digit year and no time of day, as in 01/31/2025 or 2025-01-31."},
      {"Trans Date,Payee,Amount\r\n1/3/25,Jane's Bakery,-4.50\r\n", "Jane", "2",
       "The line below the header has no date Tobrink can read (the first is \"1/3/25\"). Dates need a four-digit "
       "year and no time of day, as in 01/31/2025 or 2025-01-31."},
      {"Date,Payee,Debit,Credit\n2025-01-02,Jane Doe,,\n2025-01-03,Jane Doe,0.00,\n", "Jane", "3",
       "None of the 2 lines below the header has an amount Tobrink can read: each needs a number other than zero, "
       "such as -12.50, $1,234.56 or (12.00)."},
      {"Date,Payee,Amount\n2025-01-02,,4\nsoon,Jane Doe,1\n", "Jane", "3",
       "None of the 2 lines below the header could be used. Row 2: empty description."},
      {"Date,Description,Amount\n\n \n", "Description", "1", "The file has no transaction lines below its header row."},
      // A spreadsheet or a PDF picked by mistake.
      {"PK\x03\x04\x14 xl/workbook.xml\nabc\n", "workbook", "2",
       "This is not a CSV file: it looks like a spreadsheet (.xlsx) or a PDF. Download the transactions as CSV from "
       "your bank, or save the spreadsheet as CSV, and import that."},
      {"%PDF-1.7\n1 0 obj\n", "obj", "2",
       "This is not a CSV file: it looks like a spreadsheet (.xlsx) or a PDF. Download the transactions as CSV from "
       "your bank, or save the spreadsheet as CSV, and import that."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new sink for each case keeps the events apart, so exactly one warning can be expected
    // every time.
    log::CaptureSink logs;
    EXPECT_EQ(import(c.text).error(), std::string("csv_no_rows_parsed: ") + c.why);
    const auto warned = logs.find("accounts_import_csv: no rows parsed", kTarget);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    // The size is that of the raw text, 17 bytes for the PDF case. It is measured up to the first
    // NUL, so a case text must not contain one.
    EXPECT_EQ(*warned[0].field("bytes"), std::to_string(std::string_view(c.text).size()));
    EXPECT_EQ(*warned[0].field("records"), c.records);
    // Looks through every captured event and each of its fields, not just the warning, because a
    // cell could also slip out through another message.
    for (const auto& e : logs.events()) {
      EXPECT_EQ(e.message.find(c.secret), std::string::npos) << e.message;
      for (const auto& f : e.fields) EXPECT_EQ(f.value.find(c.secret), std::string::npos) << f.key << "=" << f.value;
    }
  }
  // Checked after all the cases: a refused file leaves neither an account nor an item behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 0);
}

TEST_F(ImportIpc, DatabaseFailureIsAnInternalError) {
  open();
  with_db([](db::Connection& c) {
    // The trigger makes SQLite abort any insert into accounts, which gives a failure in the middle
    // of the import with a message that can be recognised later.
    ASSERT_TRUE(c.execute_batch("CREATE TRIGGER refuse_accounts BEFORE INSERT ON accounts "
                                "BEGIN SELECT RAISE(ABORT, 'no accounts today'); END;"));
  });
  log::CaptureSink logs;
  EXPECT_EQ(import(kSmallFile).error(), "internal_error");
  const auto failed = logs.find("accounts_import_csv: failed", kTarget);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Error);
  // The database's own message goes to the log, while the reply carries just the general code.
  EXPECT_NE(failed[0].field("error")->find("no accounts today"), std::string::npos);
  // An item is needed for an account, so a failed account insert must not leave an item without
  // one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plaid_items"), 0);
}

TEST_F(ImportIpc, UserLookupFailure) {
  open();
  with_db([](db::Connection& c) {
    // SQLite checks references when a table is dropped while foreign keys are enforced, so
    // enforcement is turned off first. The missing table then makes the lookup of the user fail.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = OFF; DROP TABLE users;"));
  });
  log::CaptureSink logs;
  EXPECT_EQ(import(kSmallFile).error(), "internal_error");
  // The lookup has a log message of its own, apart from the "failed" event of the import, so the
  // two failures can be told apart although their replies are the same.
  EXPECT_EQ(logs.find("accounts: get_or_create_user failed", kTarget).size(), 1u);
}

// An imported checking account's card payment is money moved, not spent: the
// figures leave it out from the import on, with no other step.
TEST_F(ImportIpc, CardPaymentIsNoSpendingAfterTheImport) {
  open();
  // Positive amounts are money out in this file: the payroll comes in, and the groceries, the card
  // payment and the cafe go out.
  auto r = import("Date,Description,Amount\n2025-03-01,DFAS PAYROLL,-3245.18\n2025-03-03,SAFEWAY #1234,87.42\n"
                  "2025-03-05,CHASE CREDIT CRD AUTOPAY PAYMENT,500.00\n2025-03-06,CORNER CAFE,6.50\n");
  ASSERT_TRUE(r.ok) << r.error();
  // The flags are read directly from the overlay, with nothing called between the import and this
  // query.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays o JOIN transactions_raw t ON t.id = o.transaction_id "
                  "WHERE t.raw_description LIKE 'CHASE%' AND o.excluded = 1 AND o.is_transfer = 1"),
            1);
  auto trends = h.call("trends_summary", R"({"args":{"startDate":"2025-03-01","endDate":"2025-03-31"}})");
  ASSERT_TRUE(trends.ok) << trends.error();
  // 87.42 + 6.50 = 93.92. With the card payment of 500.00 counted in, it would be 593.92.
  EXPECT_EQ(trends.value.find("totalSpend")->as_double(), 93.92);
  EXPECT_EQ(trends.value.find("cumulativeSpendDollars")->as_double(), 93.92);
}

// A card statement's own payment rows ("AUTOMATIC PAYMENT - THANK", type Payment) are the
// card being paid: money moved, not income. The forecast offers the paychecks as income
// and not the card's payments.
TEST_F(ImportIpc, CardStatementPaymentsAreNoIncome) {
  open();
  // The dates are counted back from today's UTC date, so the rows stay recent whenever the test
  // runs; fixed dates would drift into the past.
  const auto today = *core::dates::parse_ymd_calendar(core::dates::utc_today_text());
  const auto day = [&](int back) { return core::dates::format_ymd(*core::dates::add_days(today, -back)); };
  std::string checking = "Date,Description,Amount\n";
  // Five equal paychecks, each 14 days after the one before, make a regular income for the
  // forecast to find.
  for (int back : {60, 46, 32, 18, 4}) checking += day(back) + ",US TREASURY 220 FED SAL,-3012.44\n";
  ASSERT_TRUE(import(checking, "Checking").ok);
  std::string card = "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n";
  // The card payments are regular as well, 30 days apart and equal in amount, so regularity alone
  // would not keep them out of the suggestions.
  for (int back : {65, 35, 5}) {
    // The signs are the reverse of the checking file: here a payment is positive and a sale
    // negative. The fields follow the header, with Category and Memo left empty.
    card += day(back) + "," + day(back) + ",AUTOMATIC PAYMENT - THANK,,Payment,987.05,\n";
    card += day(back + 1) + "," + day(back) + ",GIANT FOOD #0123,Groceries,Sale,-87.08,\n";
  }
  auto r = import(card, "Card");
  ASSERT_TRUE(r.ok) << r.error();
  // All three payments must be marked as transfers by the import itself, before the forecast is
  // asked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays o JOIN transactions_raw t ON t.id = o.transaction_id "
                  "WHERE t.raw_description LIKE 'AUTOMATIC PAYMENT%' AND o.is_transfer = 1"),
            3);
  auto offered = h.call("forecast_detect_income_suggestions", "{}");
  ASSERT_TRUE(offered.ok) << offered.error();
  std::vector<std::string> payers;
  for (const auto& s : offered.value.find("suggestions")->as_array()) payers.push_back(s.find("displayName")->as_string());
  // Comparing the whole list shows both that the paychecks are offered as one payer and that no
  // card payment is offered beside them.
  EXPECT_EQ(payers, std::vector<std::string>{"US TREASURY 220 FED SAL"});
}

// The page asks before it writes: the check reads the file's kind and the rows an
// imported account already holds; the user's answers travel with the import.
TEST_F(ImportIpc, CheckThenImportWithTheUsersAnswers) {
  open();
  const std::string plain = "Date,Description,Amount\n2025-01-02,GROCER,80.00\n2025-01-03,REFUND,-5.00\n";
  // The file is dumped as a JSON value so that its line breaks are escaped inside the payload.
  const std::string check_payload = R"({"csvText":)" + json::dump(json::Value(plain)) + "}";
  auto first_check = h.call("accounts_import_csv_check", check_payload);
  ASSERT_TRUE(first_check.ok) << first_check.error();
  // Nothing in this file tells a bank account from a card, so the kind and its basis are null and
  // the answer is left to the user.
  EXPECT_EQ(first_check.text(), R"({"kind":null,"kindBasis":null,"rows":2,"duplicates":0,"accountId":null,)"
                                R"("accountName":null,"accountType":null,"sameCardNames":[]})");
  // The check writes nothing, so it can be asked before the user has decided.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);

  json::Value as_card = json::Value::object();
  as_card.set("csvText", plain);
  as_card.set("label", "Card");
  // The user's answer to the open question; the reply must then carry it as the account's type.
  as_card.set("accountKind", "credit");
  auto card = h.call("accounts_import_csv", json::dump(as_card));
  ASSERT_TRUE(card.ok) << card.error();
  EXPECT_EQ(card.value.find("accountType")->as_string(), "credit");
  const std::string account_id = card.value.find("accountId")->as_string();

  // The same payload as the first check gives a different answer, because both rows are now held
  // by the new account, which is named in the reply.
  auto again = h.call("accounts_import_csv_check", check_payload);
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_EQ(again.value.find("duplicates")->as_integer(), 2);
  EXPECT_EQ(again.value.find("accountId")->as_string(), account_id);
  EXPECT_EQ(again.value.find("accountName")->as_string(), "Card");

  // The default skips them; "import" brings them all in as a new account.
  auto skipped = import(plain, "Card");
  ASSERT_TRUE(skipped.ok) << skipped.error();
  // A file of nothing but duplicates is a success with no rows imported, not the
  // csv_no_rows_parsed error.
  EXPECT_EQ(skipped.value.find("imported")->as_integer(), 0);
  EXPECT_EQ(skipped.value.find("duplicatesSkipped")->as_integer(), 2);
  json::Value all = json::Value::object();
  all.set("csvText", plain);
  all.set("label", "Card again");
  all.set("duplicates", "import");
  auto imported = h.call("accounts_import_csv", json::dump(all));
  ASSERT_TRUE(imported.ok) << imported.error();
  EXPECT_EQ(imported.value.find("imported")->as_integer(), 2);
  // The skipped import made no account, so there are two: "Card" and "Card again". The
  // transactions add up as 2 + 0 + 2 = 4.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions_raw"), 4);
}

// An imported account's name and kind are corrected afterwards; its balance turns
// with the kind (what a bank account holds is what a card's owner owes).
TEST_F(ImportIpc, CorrectAnImportedAccount) {
  open();
  auto r = import("Date,Description,Amount\n2025-01-02,GROCER,80.00\n2025-01-03,REFUND,-5.00\n", "Checking");
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value.find("accountId")->as_string();
  // Sends name and type together for the imported account, so each call below states both even
  // when one of them stays the same.
  const auto correct = [&](const std::string& name, const std::string& type) {
    json::Value v = json::Value::object();
    v.set("accountId", id);
    v.set("name", name);
    v.set("type", type);
    return h.call("accounts_correct_imported", json::dump(v));
  };
  auto card = correct("  Discover it  ", "credit");
  ASSERT_TRUE(card.ok) << card.error();
  EXPECT_EQ(card.value.find("name")->as_string(), "Discover it");
  EXPECT_EQ(card.value.find("type")->as_string(), "credit");
  // The file has 80.00 out and 5.00 back, so 75.00 net went out. On a card that is 7500 cents
  // owed; on a bank account it is a balance of -7500.
  EXPECT_EQ(card.value.find("currentBalanceCents")->as_integer(), 7500);
  auto back = correct("Discover it", "depository");
  ASSERT_TRUE(back.ok) << back.error();
  // Turning the kind back restores the first sign, so the two corrections cancel out.
  EXPECT_EQ(back.value.find("currentBalanceCents")->as_integer(), -7500);

  // The name is trimmed before it is tested, so a single space counts as empty.
  EXPECT_EQ(correct(" ", "credit").error(), "account_name_empty");
  // An imported account can be corrected to a credit or depository account; "loan" is refused even
  // with a valid name.
  EXPECT_EQ(correct("X", "loan").error(), "account_type_invalid");
  // Only the user's imported accounts: a bank link's account is the bank's to name.
  with_db([](db::Connection& c) {
    EXPECT_TRUE(c.execute("INSERT INTO plaid_items (user_id, item_id, access_token, institution, status, linked_at) "
                          "VALUES (1, 'bank-1', '', 'Acme', 'active', '2026-03-09T08:00:00Z')"));
    // The account takes its item's generated id through the SELECT, so the item has to be inserted
    // first.
    EXPECT_TRUE(c.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, iso_currency_code) "
                          "SELECT 'linked', 1, id, 'Linked', 'depository', 'USD' FROM plaid_items WHERE item_id = "
                          "'bank-1'"));
    return 0;
  });
  json::Value v = json::Value::object();
  v.set("accountId", "linked");
  v.set("name", "Mine");
  v.set("type", "credit");
  // The name and type are valid ones, so the refusal is about the account. A linked account gets
  // the plain not_found answer.
  EXPECT_EQ(h.call("accounts_correct_imported", json::dump(v)).error(), "not_found");
}
