#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "db/local_user.hpp"
#include "services/categorization/bank_category_rerun.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/import_db.hpp"

using namespace tobrink;
namespace csv = services::csv_import;
namespace cat = services::categorization;

namespace {

// A bank file with every case the passes tell apart among new rows: a bank code, a
// keyword category, card payments by description and by category hint, a payment
// that only looks like one, money in, money out with no signal, a repeated line.
constexpr const char* kPassesMixedFile =
    "Date,Description,Amount,Category\n"
    "2026-01-02,STARBUCKS #12,4.50,FOOD_AND_DRINK_COFFEE\n"
    "2026-01-03,SAFEWAY #99,52.10,Groceries\n"
    "2026-01-04,PAYMENT THANK YOU,-400.00,\n"
    "2026-01-05,ONLINE BANKING PAYMENT TO CREDIT CARD 9876,250.00,\n"
    "2026-01-06,TRANSFER OUT,100.00,Credit Card\n"
    "2026-01-07,AUTOPAY PAYMENT - THANK YOU,-80.00,Credit Card Payment\n"
    "2026-01-08,PAYROLL ACME,-2100.00,\n"
    "2026-01-09,CORNER SHOP,12.00,\n"
    "2026-01-10,CORNER SHOP,12.00,\n"
    "2026-01-11,Interest,-0.42,Income\n"
    "2026-01-12,GROCER,9.99,Credit Card Payment\n";

// A newer export of the same account: two lines already stored, three new.
constexpr const char* kPassesNewerFile =
    "Date,Description,Amount,Category\n"
    "2026-01-09,CORNER SHOP,12.00,\n"
    "2026-01-10,CORNER SHOP,12.00,\n"
    "2026-01-13,PAYMENT THANK YOU,-90.00,\n"
    "2026-01-14,SHELL OIL 123,40.00,\n"
    "2026-01-15,TRANSFER,5.00,\n";

// The same texts again and again, under either sign and with and without a category
// hint: each line is decided as if it were the only one.
constexpr const char* kPassesRepeatedTextsFile =
    "Date,Description,Amount,Category\n"
    "2026-02-01,CORNER SHOP,12.00,\n"
    "2026-02-02,CORNER SHOP,-12.00,\n"
    "2026-02-03,CORNER SHOP,12.00,Groceries\n"
    "2026-02-04,CORNER SHOP,-12.00,Groceries\n"
    "2026-02-05,CORNER SHOP,7.00,\n"
    "2026-02-06,PAYMENT THANK YOU,-90.00,\n"
    "2026-02-07,PAYMENT THANK YOU,90.00,\n"
    "2026-02-08,PAYMENT THANK YOU,90.00,Groceries\n"
    "2026-02-09,GROCER,9.99,Credit Card Payment\n"
    "2026-02-10,GROCER,-9.99,Credit Card Payment\n"
    "2026-02-11,GROCER,9.99,\n";

struct PassLedger {
  db::Connection conn = tobrink::testing::csv::schema_db();
  int64_t user = *db::get_or_create_user(conn);

  std::vector<std::string> overlays() {
    auto rows = conn.query_all(
        "SELECT t.raw_description, t.date, o.user_category, o.categorized_by, o.categorized_by_rule_id, o.excluded, "
        "o.is_transfer, o.updated_at FROM transaction_overlays o JOIN transactions_raw t ON t.id = o.transaction_id "
        "ORDER BY t.date, t.raw_description",
        {}, [](const db::Row& r) {
          std::string line;
          for (int i = 0; i < 8; ++i) {
            auto t = r.get_opt_text(i);
            auto n = r.get_opt_i64(i);
            line += (t && *t ? **t : n && *n ? std::to_string(**n) : std::string("NULL")) + "|";
          }
          return line;
        });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
};

}  // namespace

TEST(ImportPasses, LeaveTheRowsAsThePassesAfterTheImportDid) {
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 9)));
  PassLedger after, within;
  for (const char* file : {kPassesMixedFile, kPassesNewerFile, kPassesRepeatedTextsFile}) {
    SCOPED_TRACE(file);
    // The passes as a second step over the rows written, then run with them.
    auto imported = csv::import_csv_transactions(after.conn, after.user, file, "Checking");
    ASSERT_TRUE(imported);
    auto old_counts = cat::categorize_transactions(after.conn, after.user, imported->transaction_ids);
    ASSERT_TRUE(old_counts);
    auto result = csv::import_csv_transactions(within.conn, within.user, file, "Checking", {.categorize = true});
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->passes);
    ASSERT_TRUE(*result->passes) << result->passes->error().detail;
    EXPECT_EQ((*result->passes)->rerun, old_counts->rerun);
    EXPECT_EQ((*result->passes)->backfill, old_counts->backfill);
    EXPECT_EQ(result->imported, imported->imported);
    EXPECT_EQ(result->duplicates_skipped, imported->duplicates_skipped);
    EXPECT_EQ(within.overlays(), after.overlays());
  }
  EXPECT_GT(within.overlays().size(), 10u);
  // Without the choice nothing is categorised.
  PassLedger plain;
  auto result = csv::import_csv_transactions(plain.conn, plain.user, kPassesMixedFile, "Checking");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->passes);
  EXPECT_TRUE(plain.overlays().empty());
  core::set_fixed_now(std::nullopt);
}

TEST(ImportPasses, AFailingPassLeavesTheImportStanding) {
  PassLedger l;
  // Every overlay write fails, the passes' first among them.
  ASSERT_TRUE(l.conn.execute_batch("CREATE TRIGGER no_overlays BEFORE INSERT ON transaction_overlays BEGIN "
                                   "SELECT RAISE(ABORT, 'overlays refused'); END;"));
  auto result = csv::import_csv_transactions(l.conn, l.user, kPassesMixedFile, "Checking", {.categorize = true});
  ASSERT_TRUE(result) << result.error().detail;
  ASSERT_TRUE(result->passes);
  EXPECT_FALSE(*result->passes);
  EXPECT_EQ(result->imported, 11u);
  EXPECT_TRUE(l.conn.is_autocommit());
  auto stored = l.conn.query_row("SELECT COUNT(*) FROM transactions_raw WHERE account_id = ?1", {result->account_id},
                                 [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, 11);
  EXPECT_TRUE(l.overlays().empty());
}

TEST(ImportPasses, APassFailingPartWayTakesBackWhatItWrote) {
  // Enough rows that the overlays take several statements; the one reaching the
  // failing overlay fails, after earlier ones went in: within the first statement,
  // or in a later one with whole blocks written before it.
  struct Case {
    int rows;
    int fail_at;
  };
  for (const Case c : {Case{400, 299}, Case{9000, 8500}}) {
    SCOPED_TRACE(c.rows);
    PassLedger l;
    std::string file = "Date,Description,Amount,Category\n";
    for (int i = 0; i < c.rows; ++i)
      file += "2026-01-" + std::to_string(10 + i % 18) + ",SHOP " + std::to_string(i) + ",1.00,\n";
    ASSERT_TRUE(l.conn.execute_batch("CREATE TRIGGER late_overlay BEFORE INSERT ON transaction_overlays "
                                     "WHEN (SELECT COUNT(*) FROM transaction_overlays) >= " +
                                     std::to_string(c.fail_at) + " BEGIN SELECT RAISE(ABORT, 'overlays refused'); END;"));
    auto result = csv::import_csv_transactions(l.conn, l.user, file, "Checking", {.categorize = true});
    ASSERT_TRUE(result) << result.error().detail;
    ASSERT_TRUE(result->passes);
    EXPECT_FALSE(*result->passes);
    EXPECT_EQ(result->imported, static_cast<uint32_t>(c.rows));
    EXPECT_EQ(result->transaction_ids.size(), static_cast<std::size_t>(c.rows));
    EXPECT_TRUE(l.conn.is_autocommit());
    EXPECT_TRUE(l.overlays().empty());
    // Rows and overlays both committed: the next import's passes write again.
    ASSERT_TRUE(l.conn.execute_batch("DROP TRIGGER late_overlay;"));
    auto newer = csv::import_csv_transactions(l.conn, l.user, kPassesNewerFile, "Checking", {.categorize = true});
    ASSERT_TRUE(newer);
    ASSERT_TRUE(newer->passes);
    EXPECT_TRUE(*newer->passes);
    EXPECT_EQ(newer->imported, 5u);
    EXPECT_EQ(l.overlays().size(), 5u);
  }
}

namespace {

// A large bank file of few texts, each under both signs and with and without a
// category hint, among texts seen once: lines first..last of one endless export,
// so two ranges that overlap share those lines.
std::string repeated_texts_export(int first, int last) {
  static constexpr const char* kTexts[] = {"STARBUCKS #12", "PAYMENT THANK YOU", "CORNER SHOP", "PAYROLL ACME",
                                           "ONLINE BANKING PAYMENT TO CREDIT CARD 9876", "GROCER", "SHELL OIL 123"};
  static constexpr const char* kHints[] = {"", "Groceries", "Credit Card Payment", "FOOD_AND_DRINK_COFFEE", "Income"};
  std::string file = "Date,Description,Amount,Category\n";
  for (int i = first; i < last; ++i) {
    const std::string text = i % 5 == 0 ? fmt::format("SHOP {}", i) : kTexts[i % 7];
    file += fmt::format("2026-{:02}-{:02},{},{}{}.{:02},{}\n", 1 + i / 28 % 12, 1 + i % 28, text, i % 3 == 0 ? "-" : "",
                        1 + i % 40, i % 100, kHints[i % 5]);
  }
  return file;
}

// What an import leaves, bar the ids' random bits: the rows in the order written,
// their overlays, and the counts the reply gives.
struct ImportPicture {
  std::vector<std::string> rows, overlays, counts;
  bool operator==(const ImportPicture&) const = default;
};

}  // namespace

// Rows are read and decided a few batches ahead of their inserts: however the file
// falls into batches, the import writes what one pass row by row would.
TEST(ImportPasses, ABatchedImportWritesWhatARowByRowOneWould) {
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 9)));
  // An account's export, then a newer one whose first half is already in it.
  const std::string older = repeated_texts_export(0, 5000), newer = repeated_texts_export(2500, 7500);
  auto picture = [&](std::size_t batch_rows, bool within) {
    PassLedger l;
    ImportPicture p;
    std::vector<std::string> ids;
    for (const std::string* file : {&older, &newer}) {
      auto r = csv::import_csv_transactions(l.conn, l.user, *file, "Checking",
                                            {.categorize = within, .batch_rows = batch_rows});
      EXPECT_TRUE(r);
      if (!r) return p;
      EXPECT_EQ(r->passes.has_value(), within);
      // The passes as a second step over the rows written.
      auto counts = within ? (r->passes ? *r->passes : core::Result<cat::PassCounts>{})
                           : cat::categorize_transactions(l.conn, l.user, r->transaction_ids);
      EXPECT_TRUE(counts);
      EXPECT_TRUE(std::is_sorted(r->transaction_ids.begin(), r->transaction_ids.end()));
      ids.insert(ids.end(), r->transaction_ids.begin(), r->transaction_ids.end());
      p.counts.push_back(fmt::format("{} {} {} {} {}", r->imported, r->duplicates_skipped, r->existing_account,
                                     counts ? counts->rerun : -1, counts ? counts->backfill : -1));
    }
    auto stored = l.conn.query_all(
        "SELECT id, date, amount_cents, plaid_category, merchant_name, raw_description, user_id, item_id, "
        "first_seen_at, last_synced_at, account_id = (SELECT MIN(id) FROM accounts) FROM transactions_raw "
        "ORDER BY rowid",
        {}, [&](const db::Row& r) {
          p.rows.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", *r.get_text(1), *r.get_i64(2),
                                       r.get_opt_text(3)->value_or("-"), *r.get_text(4), *r.get_text(5),
                                       *r.get_i64(6), *r.get_text(7), *r.get_text(8), *r.get_text(9),
                                       *r.get_i64(10)));
          return *r.get_text(0);
        });
    EXPECT_TRUE(stored);
    if (stored) EXPECT_EQ(*stored, ids);
    auto balance = l.conn.query_row("SELECT current_balance_cents FROM accounts", {},
                                    [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(balance);
    p.counts.push_back(fmt::format("balance {}", balance ? *balance : 0));
    p.overlays = l.overlays();
    return p;
  };
  const ImportPicture expected = picture(csv::kImportBatchRows, false);
  ASSERT_EQ(expected.rows.size(), 7500u);
  EXPECT_EQ(expected.counts[1].substr(0, 10), "2500 2500 ");
  for (const std::size_t batch_rows : {std::size_t{1}, std::size_t{7}, csv::kImportBatchRows, std::size_t{1} << 20}) {
    SCOPED_TRACE(batch_rows);
    EXPECT_EQ(picture(batch_rows, true), expected);
  }
  core::set_fixed_now(std::nullopt);
}
