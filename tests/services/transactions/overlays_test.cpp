/*
 * Checks how user edits are merged into a transaction's overlay row, one at a time and in bulk,
 * and how the JSON patch behind a single edit is parsed. The database tests apply edits as user 1
 * to a freshly seeded ledger, then read the table directly to see what was stored. The clock is
 * fixed during those tests, so update times can be compared as exact text. Failure cases also look
 * at the table afterwards, because a refused edit must leave it as it was.
 */
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/ledger_db.hpp"
#include "services/transactions/overlays.hpp"

using namespace tobrink;
using namespace tobrink::services::transactions;
namespace ledger = tobrink::testing::ledger;

namespace {

// Joins the overlay into one string so that a single comparison covers eight columns. In SQL, ||
// with a NULL operand gives NULL, so the nullable columns go through COALESCE; the '<null>' marker
// also keeps NULL apart from empty text.
constexpr const char* kOverlayRow =
    "SELECT COALESCE(user_category, '<null>') || '|' || COALESCE(tax_category, '<null>') || '|' || "
    "COALESCE(user_note, '<null>') || '|' || excluded || '|' || COALESCE(categorized_by, '<null>') || '|' || "
    "COALESCE(categorized_by_rule_id, '<null>') || '|' || updated_at || '|' || COALESCE(recurring_bill_id, '<null>') "
    "FROM transaction_overlays WHERE transaction_id = ?1";

// A new fixture object is built for each test, so no overlay carries over. The literal ids 1 and 2
// rely on the order of the inserts into an empty database.
class Overlays : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger::add_user(conn, "local@example.invalid");
    ledger::add_user(conn, "other@example.invalid");
    ledger::add_item(conn, 1, "item-1");
    ledger::add_item(conn, 2, "item-2");
    ledger::add_account(conn, {.id = "acct-1", .user = 1, .item = 1});
    ledger::add_account(conn, {.id = "acct-2", .user = 2, .item = 2});
    for (const char* id : {"t1", "t2", "t3"}) ledger::add_txn(conn, {.id = id, .plaid_category = "GENERAL"});
    ledger::add_txn(conn, {.id = "foreign", .account = "acct-2", .user = 2});
    // The odd 123 milliseconds make a lost or rounded fraction show up in the expected strings.
    core::set_fixed_now(core::TimePoint(std::chrono::milliseconds(1'767'225'600'123)));  // 2026-01-01T00:00:00.123Z
  }
  // The fixed time is set through a free function and outlives the fixture, so it is reset here;
  // this also runs after a failed ASSERT in the test body.
  void TearDown() override { core::set_fixed_now(std::nullopt); }

  // Gives nullopt when there is no overlay row. A failed query gives nullopt too, but records a
  // test failure first.
  std::optional<std::string> row(const std::string& id) {
    auto v = conn.query_optional(kOverlayRow, {id}, [](const db::Row& r) { return r.get_text(0); });
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }

  db::Connection conn = ledger::open_ledger_db();
};

// Uses EXPECT because ASSERT needs a function returning void; after a parse failure the test goes
// on with an empty patch. The streamed error is evaluated only on failure, so error() is not read
// from a good result.
OverlayPatch patch_from(const std::string& text) {
  auto p = json::from_text<OverlayPatch>(text);
  EXPECT_TRUE(p) << text << ": " << p.error().message;
  return p ? *p : OverlayPatch{};
}

}  // namespace

// A given user category (even null), a note or an exclusion value marks the row as edited by the
// user and drops the rule id. A tax category alone, or a null exclusion, leaves the stamp as it
// was. The recurring bill link survives each of these patches.
TEST_F(Overlays, PatchMergesThreeStateFieldsAndStampsUserEdits) {
  struct Case {
    const char* name;
    const char* existing;  // overlay columns to start from, or nullptr for no overlay
    const char* patch;
    const char* want;
  } cases[] = {
      {"tax only keeps the rule stamp", "'Groceries', 'rule', 'r-1'", R"({"taxCategory":"medical"})",
       "Groceries|medical|<null>|0|rule|r-1|2026-01-01T00:00:00.123Z|bill-1"},
      {"null category clears and stamps user", "'Groceries', 'rule', 'r-1'", R"({"userCategory":null})",
       "<null>|<null>|<null>|0|user|<null>|2026-01-01T00:00:00.123Z|bill-1"},
      {"exclusion stamps user and keeps the category", "'Groceries', 'rule', 'r-1'", R"({"excluded":true})",
       "Groceries|<null>|<null>|1|user|<null>|2026-01-01T00:00:00.123Z|bill-1"},
      {"null exclusion changes nothing but the time", "'Groceries', 'rule', 'r-1'", R"({"excluded":null})",
       "Groceries|<null>|<null>|0|rule|r-1|2026-01-01T00:00:00.123Z|bill-1"},
      {"note stamps user", "'Groceries', 'rule', 'r-1'", R"({"userNote":"gift"})",
       "Groceries|<null>|gift|0|user|<null>|2026-01-01T00:00:00.123Z|bill-1"},
      {"empty patch creates a bare overlay", nullptr, "{}",
       "<null>|<null>|<null>|0|<null>|<null>|2026-01-01T00:00:00.123Z|<null>"},
      {"empty text is stored, not NULL", nullptr, R"({"userCategory":""})",
       "|<null>|<null>|0|user|<null>|2026-01-01T00:00:00.123Z|<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one connection, so the row left by the previous case has to go first.
    ASSERT_TRUE(conn.execute("DELETE FROM transaction_overlays"));
    if (c.existing) {
      // existing holds three SQL literals in column order, which is why it is spliced in and not
      // bound. 'old' must be replaced by the fixed time, even when the patch changes nothing else.
      const std::string sql =
          std::string("INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, "
                      "categorized_by_rule_id, recurring_bill_id, updated_at) VALUES ('t1', ") +
          c.existing + ", 'bill-1', 'old')";
      ASSERT_TRUE(conn.execute(sql));
    }
    auto r = apply_overlay_patch(conn, 1, "t1", patch_from(c.patch));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(row("t1"), c.want);
  }
}

TEST_F(Overlays, ClearedUserCategoryFallsBackToTheBankCategory) {
  ASSERT_TRUE(apply_overlay_patch(conn, 1, "t1", patch_from(R"({"userCategory":null})")));
  ListTransactionsFilter f;
  f.limit = 1;
  // t1, t2 and t3 share a date and the category GENERAL, so the category alone would not show
  // which row the limit let through. The source "user" does, as only t1 has an overlay; the test
  // relies on t1 coming first.
  auto rows = query_transaction_display(conn, 1, f);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].effective_category, "GENERAL");
  EXPECT_EQ((*rows)[0].effective_source, "user");
}

// A transaction of user 2 gives user 1 the same error as an id that does not exist, with the
// requested id as the detail.
TEST_F(Overlays, UnknownOrForeignTransactionIsNotFound) {
  for (const char* id : {"nope", "foreign"}) {
    auto r = apply_overlay_patch(conn, 1, id, patch_from(R"({"userNote":"x"})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, core::Code::not_found);
    EXPECT_EQ(r.error().detail, id);
  }
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_overlays"), 0);
}

TEST_F(Overlays, UnreadableStoredOverlayFailsWithoutWriting) {
  // x'00' puts a blob in a text column. The patch touches only the tax category, yet it must fail,
  // because the stored overlay cannot be read.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, user_note, updated_at) VALUES ('t1', x'00', "
      "'keep me', 'old')"));
  auto r = apply_overlay_patch(conn, 1, "t1", patch_from(R"({"taxCategory":"medical"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::Code::database);
  // The note and the time are joined without a separator: "keep me" and "old" give "keep meold",
  // so an unchanged time is proved too.
  EXPECT_EQ(ledger::query_text(conn, "SELECT user_note || updated_at FROM transaction_overlays"), "keep meold");
}

TEST(OverlayPatchJson, ReadsThreeStatesAndRefusesRepeatsAndWrongTypes) {
  // given separates a key that was null from one that was absent; the unknown key "other" is
  // ignored.
  auto p = json::from_text<OverlayPatch>(R"({"userCategory":null,"userNote":"n","other":1})");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->user_category.given);
  EXPECT_FALSE(p->user_category.value);
  EXPECT_FALSE(p->tax_category.given);
  EXPECT_EQ(p->user_note.value, "n");
  EXPECT_FALSE(p->excluded);

  // A repeated key is refused whether it comes as text or as a built value.
  auto text = json::from_text<OverlayPatch>(R"({"userCategory":"a","userCategory":"b"})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "duplicate field `userCategory`");
  json::Value built = json::Value::object();
  built.push_member("userCategory", "a");
  built.push_member("userCategory", "b");
  auto repeated = json::from_value<OverlayPatch>(built);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message, "duplicate field `userCategory`");

  auto wrong = json::from_text<OverlayPatch>(R"({"excluded":"yes"})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid type: string \"yes\", expected a boolean");
}

TEST_F(Overlays, BulkUserCategoriesApplyAllOrNothing) {
  // The bad id comes after a valid one, so a write to t1 that was not undone would show in the
  // count below.
  std::vector<UserCategoryAssignment> batch = {{"t1", "Travel"}, {"nope", "Travel"}, {"t2", std::nullopt}};
  auto failed = apply_user_categories(conn, 1, batch);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, core::Code::not_found);
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_overlays"), 0);

  // Removes "nope", leaving t1 and t2. The missing category for t2 still creates a row, stamped as
  // a user edit.
  batch.erase(batch.begin() + 1);
  auto n = apply_user_categories(conn, 1, batch);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(row("t1"), "Travel|<null>|<null>|0|user|<null>|2026-01-01T00:00:00.123Z|<null>");
  EXPECT_EQ(row("t2"), "<null>|<null>|<null>|0|user|<null>|2026-01-01T00:00:00.123Z|<null>");

  auto none = apply_user_categories(conn, 1, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

TEST_F(Overlays, BulkTaxCategoryKeepsStampsAndFailsWhole) {
  ASSERT_TRUE(conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, categorized_by_rule_id, "
      "updated_at) VALUES ('t1', 'Groceries', 'rule', 'r-1', 'old')"));
  auto n = apply_tax_category(conn, 1, {"t1", "t2"}, std::string("medical"));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  // Setting a tax category keeps the rule stamp on t1 and gives the new row for t2 no stamp at
  // all.
  EXPECT_EQ(row("t1"), "Groceries|medical|<null>|0|rule|r-1|2026-01-01T00:00:00.123Z|<null>");
  EXPECT_EQ(row("t2"), "<null>|medical|<null>|0|<null>|<null>|2026-01-01T00:00:00.123Z|<null>");

  // The third id fails: the first two keep their tax category.
  auto failed = apply_tax_category(conn, 1, {"t1", "t2", "foreign"}, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, core::Code::not_found);
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_overlays WHERE tax_category = 'medical'"), 2);

  auto cleared = apply_tax_category(conn, 1, {"t1", "t2"}, std::nullopt);
  ASSERT_TRUE(cleared);
  // Clearing sets the column to NULL and keeps the rows, so both are still counted.
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_overlays WHERE tax_category IS NULL"), 2);
}
