/*
 * Checks two passes over a user's transactions: the re-run, which derives an overlay category for
 * each transaction, and the backfill, which sets or clears the card payment flags. The fixture
 * tests seed one in-memory ledger, run a pass and read the stored overlays and the returned number
 * of writes. The batch test runs the passes beside row-by-row reference versions on two equal
 * databases and compares every overlay. The import tests do the same for categorize_transactions,
 * which does the work of both passes for a given set of ids. Where both passes run, the re-run
 * comes first.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.hpp"
#include "services/categorization/builtin_categories.hpp"
#include "services/transactions/overlay_store.hpp"

#include "services/categorization/bank_category_rerun.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/rules/rules_db.hpp"

using namespace tobrink;
using namespace tobrink::services::categorization;
namespace tr = tobrink::testing::rules;

namespace {

// The connection is declared before the seeder because the seeder is built from it, and members
// are initialised in order of declaration.
class Passes : public ::testing::Test {
 protected:
  Passes() : conn(tr::schema_db()), seed(conn) {
    seed.standard_accounts();
    user = seed.local_user();
  }

  // A failed pass reports its error detail and returns -1, which matches no expected count, so the
  // calling test fails on its own comparison as well instead of reading an absent value.
  int64_t rerun() {
    auto n = rerun_plaid_categorization(conn, user);
    EXPECT_TRUE(n) << (n ? "" : n.error().detail);
    return n.value_or(-1);
  }
  int64_t backfill() {
    auto n = backfill_credit_card_payment_flags(conn, user);
    EXPECT_TRUE(n) << (n ? "" : n.error().detail);
    return n.value_or(-1);
  }

  db::Connection conn;
  tr::Seeder seed;
  int64_t user = 0;
};

}  // namespace

// A Plaid category decides first; without one the sign of the amount does. A positive amount is
// money out and becomes Other, a negative one is Income, and zero gives no suggestion and so no
// overlay.
TEST_F(Passes, RerunDerivesCategoriesAndIsIdempotent) {
  seed.txn({.id = "coffee", .category = "FOOD_AND_DRINK", .subcategory = "FOOD_AND_DRINK_COFFEE"});
  seed.txn({.id = "outflow", .amount_cents = 700});
  seed.txn({.id = "inflow", .amount_cents = -700});
  seed.txn({.id = "zero", .amount_cents = 0});
  seed.txn({.id = "removed", .category = "TRAVEL", .removed = true});
  // Three writes from five rows: coffee, outflow and inflow. The zero row has nothing to store and
  // the removed row is not live.
  EXPECT_EQ(rerun(), 3);
  EXPECT_EQ(tr::stored_overlay(conn, "coffee").user_category, "Food & Dining");
  EXPECT_EQ(tr::stored_overlay(conn, "coffee").categorized_by, "rule");
  EXPECT_EQ(tr::stored_overlay(conn, "outflow").user_category, "Other");
  EXPECT_EQ(tr::stored_overlay(conn, "inflow").user_category, "Income");
  EXPECT_FALSE(tr::stored_overlay(conn, "zero").exists);
  EXPECT_FALSE(tr::stored_overlay(conn, "removed").exists);
  // Each derived category now equals the stored one, and an equal category is not written again.
  EXPECT_EQ(rerun(), 0);
}

// The owner of a category is read from two fields. A "user" overlay is closed to both passes, a
// "rule" overlay with a rule id belongs to that rule, and a "rule" overlay without an id came from
// an earlier pass and may be derived again.
TEST_F(Passes, UserChoicesAndRuleCategoriesAreLeftAlone) {
  seed.txn({.id = "mine", .category = "TRAVEL"});
  seed.overlay({.txn = "mine", .user_category = "Business", .categorized_by = "user", .excluded = 1, .is_transfer = 1});
  seed.txn({.id = "ruled", .category = "TRAVEL"});
  seed.overlay({.txn = "ruled", .user_category = "Gifts", .categorized_by = "rule", .rule_id = "rule_x"});
  seed.txn({.id = "passed", .category = "TRAVEL"});
  seed.overlay({.txn = "passed", .user_category = "Other", .categorized_by = "rule"});
  seed.txn({.id = "card", .description = "PAYMENT THANK YOU"});
  seed.overlay({.txn = "card", .user_category = "Groceries", .categorized_by = "user"});
  // The one write is "passed", which goes from Other to Travel.
  EXPECT_EQ(rerun(), 1);
  EXPECT_EQ(tr::stored_overlay(conn, "mine").user_category, "Business");
  EXPECT_EQ(tr::stored_overlay(conn, "ruled").user_category, "Gifts");
  EXPECT_EQ(tr::stored_overlay(conn, "passed").user_category, "Travel");
  // Two rows could tempt the backfill: "mine" carries both flags without looking like a card
  // payment, and "card" looks like one without being flagged. Both belong to the user, so neither
  // is cleared or flagged.
  EXPECT_EQ(backfill(), 0);
  const auto mine = tr::stored_overlay(conn, "mine");
  EXPECT_EQ(mine.excluded, 1);
  EXPECT_EQ(mine.is_transfer, 1);
  EXPECT_EQ(tr::stored_overlay(conn, "card").excluded, 0);
}

// A card payment is recognised either by its Plaid subcategory or by its description alone. The
// two rows get different categories from the re-run, and the backfill has to add the flags without
// making the categories alike.
TEST_F(Passes, CardPaymentsAreFlaggedKeepingTheirCategory) {
  seed.txn({.id = "coded", .subcategory = "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"});
  seed.txn({.id = "described", .description = "PAYMENT THANK YOU"});
  EXPECT_EQ(rerun(), 2);
  EXPECT_EQ(tr::stored_overlay(conn, "coded").user_category, "Credit Card Payment");
  EXPECT_EQ(tr::stored_overlay(conn, "described").user_category, "Transfer");
  EXPECT_EQ(backfill(), 2);
  for (const char* id : {"coded", "described"}) {
    const auto o = tr::stored_overlay(conn, id);
    EXPECT_EQ(o.excluded, 1) << id;
    EXPECT_EQ(o.is_transfer, 1) << id;
    EXPECT_EQ(o.categorized_by, "rule") << id;
  }
  EXPECT_EQ(tr::stored_overlay(conn, "described").user_category, "Transfer");
  EXPECT_EQ(backfill(), 0);  // flagged already
}

// Nothing about a corner shop marks a card payment, so the flags are stale. Clearing them also
// drops the category and its owner, which leaves the row open for a later re-run to categorise.
TEST_F(Passes, StaleFlagsAreClearedByTheBackfill) {
  seed.txn({.id = "t", .merchant = "Corner shop"});
  seed.overlay({.txn = "t", .user_category = "Credit Card Payment", .categorized_by = "rule", .excluded = 1,
                .is_transfer = 1});
  EXPECT_EQ(backfill(), 1);
  const auto o = tr::stored_overlay(conn, "t");
  EXPECT_FALSE(o.user_category);
  EXPECT_FALSE(o.categorized_by);
  EXPECT_EQ(o.excluded, 0);
  EXPECT_EQ(o.is_transfer, 0);
}

TEST_F(Passes, RerunTakesAStaleFlagOffBeforeReplacingTheCategory) {
  // The order after a synchronisation: the re-run first, then the backfill.
  seed.txn({.id = "t", .amount_cents = 900, .merchant = "Corner shop"});
  seed.overlay({.txn = "t", .user_category = "Credit Card Payment", .categorized_by = "rule", .excluded = 1,
                .is_transfer = 1});
  // One row counts twice here, because the clearing and the category are separate writes. The
  // count is therefore one of writes, not of transactions.
  EXPECT_EQ(rerun(), 2);  // the clearing and the new category
  EXPECT_EQ(backfill(), 0);
  const auto o = tr::stored_overlay(conn, "t");
  EXPECT_EQ(o.user_category, "Other");
  EXPECT_EQ(o.excluded, 0);
  EXPECT_EQ(o.is_transfer, 0);
}

// Calls the flagging step directly with a row that does look like a card payment, so that
// ownership is the one reason left to refuse it. The step has to check the user itself and not
// rely on the caller's list.
TEST_F(Passes, FlagSkipsOtherUsersAndEmptyLists) {
  const int64_t other = seed.other_user();
  seed.account("acct-x", other, seed.item(other, "item-x"));
  seed.txn({.id = "theirs", .account = "acct-x", .description = "PAYMENT THANK YOU", .user = other});
  // The fields are the id, Plaid category, Plaid subcategory, merchant and description, in that
  // order; the three empty ones leave the description as the only evidence.
  auto n = flag_credit_card_payment(conn, user, {{"theirs", std::nullopt, std::nullopt, std::nullopt, "PAYMENT THANK YOU"}});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  EXPECT_FALSE(tr::stored_overlay(conn, "theirs").exists);
  EXPECT_EQ(*flag_credit_card_payment(conn, user, {}), 0);
}

namespace {

// The passes as they ran before they wrote in batches: one statement per row. The
// batched passes must leave every overlay as these did.
int64_t rerun_row_by_row(db::Connection& conn, int64_t user_id) {
  auto rows = services::transactions::list_live_categorized_transactions(conn, user_id);
  EXPECT_TRUE(rows);
  // Taken once, so every overlay written in this pass carries the same time.
  const std::string now = core::now_rfc3339_millis();
  int64_t writes = 0;
  for (auto& t : *rows) {
    CardPaymentRow txn{t.id, t.plaid_category, t.plaid_subcategory, t.merchant_name, t.raw_description};
    // This check stands before the clearing below, so that a user's own "Credit Card Payment"
    // keeps its flags.
    if (t.categorized_by == "user") continue;
    // The local copy is reset along with the stored row. The checks further down then see an
    // unclaimed transaction and can give it a new category in the same pass.
    if (t.categorized_by == "rule" && t.user_category == "Credit Card Payment" && !row_is_card_payment(txn)) {
      auto cleared = clear_card_payment_flag(conn, t.id, now);
      if (cleared && *cleared > 0) {
        ++writes;
        t.user_category.reset();
        t.categorized_by.reset();
      }
    }
    // A rule id means one of the user's rules chose this category, and that choice outranks a
    // derived one.
    if (t.categorized_by == "rule" && t.categorized_by_rule_id) continue;
    CategorizationInput in{t.amount_cents, t.merchant_name, t.raw_description, t.plaid_category, t.plaid_subcategory,
                           std::nullopt};
    // The list stays unset when Plaid gave nothing. A subcategory equal to the category is left
    // out, so TRAVEL with TRAVEL gives one entry, while FOOD_AND_DRINK with FOOD_AND_DRINK_COFFEE
    // gives two.
    if (t.plaid_category || t.plaid_subcategory) {
      std::vector<std::string> categories;
      if (t.plaid_category) categories.push_back(*t.plaid_category);
      if (t.plaid_subcategory && t.plaid_subcategory != t.plaid_category) categories.push_back(*t.plaid_subcategory);
      in.categories = std::move(categories);
    }
    const CategorySuggestion s = suggest_category(in);
    // Skipping an equal category keeps the overlay's updated_at and makes a repeated pass count
    // zero.
    if (!s.category || s.category == t.user_category) continue;
    EXPECT_TRUE(services::transactions::set_rule_category_if_unclaimed(conn, t.id, *s.category, now));
    ++writes;
  }
  return writes;
}

// Clears before it flags, over the same list of live rows, and returns the sum of both counts. The
// batched backfill must reach the same total.
int64_t backfill_row_by_row(db::Connection& conn, int64_t user_id) {
  auto rows = conn.query_all(
      "SELECT id, plaid_category, plaid_subcategory, merchant_name, raw_description FROM transactions_raw WHERE "
      "user_id = ?1 AND removed = 0",
      {user_id}, [](const db::Row& r) {
        // The outer dereference unwraps the result of the read. For the optional columns an
        // optional remains, so a NULL stays an empty field.
        return CardPaymentRow{*r.get_text(0), *r.get_opt_text(1), *r.get_opt_text(2), *r.get_opt_text(3),
                              *r.get_opt_text(4)};
      });
  EXPECT_TRUE(rows);
  auto cleared = clear_stale_card_payment_flags(conn, user_id, *rows);
  auto flagged = flag_credit_card_payment(conn, user_id, *rows);
  EXPECT_TRUE(cleared && flagged);
  return *cleared + *flagged;
}

// A ledger with every case the passes tell apart.
void seed_mixed_ledger(tr::Seeder& seed) {
  seed.standard_accounts();
  seed.txn({.id = "coffee", .category = "FOOD_AND_DRINK", .subcategory = "FOOD_AND_DRINK_COFFEE"});
  seed.txn({.id = "outflow", .amount_cents = 700});
  seed.txn({.id = "inflow", .amount_cents = -700});
  seed.txn({.id = "zero", .amount_cents = 0});
  seed.txn({.id = "removed", .category = "TRAVEL", .removed = true});
  // Its category is already a plain name instead of a Plaid code, so the passes have to cope with
  // both forms.
  seed.txn({.id = "imported", .account = "acct-b", .description = "SAFEWAY #1234", .category = "Groceries", .item = "item-b"});
  seed.txn({.id = "mine", .category = "TRAVEL"});
  seed.overlay({.txn = "mine", .user_category = "Business", .categorized_by = "user", .excluded = 1, .is_transfer = 1});
  seed.txn({.id = "ruled", .category = "TRAVEL"});
  seed.overlay({.txn = "ruled", .user_category = "Gifts", .categorized_by = "rule", .rule_id = "rule_x"});
  seed.txn({.id = "passed", .category = "TRAVEL"});
  seed.overlay({.txn = "passed", .user_category = "Other", .categorized_by = "rule"});
  seed.txn({.id = "same", .category = "TRAVEL"});
  seed.overlay({.txn = "same", .user_category = "Travel", .categorized_by = "rule"});
  // An overlay can exist without any category. Writing one here must keep the note.
  seed.txn({.id = "noted", .category = "TRAVEL"});
  seed.overlay({.txn = "noted", .note = "kept"});
  seed.txn({.id = "card", .description = "PAYMENT THANK YOU"});
  seed.overlay({.txn = "card", .user_category = "Groceries", .categorized_by = "user"});
  seed.txn({.id = "coded", .subcategory = "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"});
  // The negative amount alone would make this Income, as for "inflow"; the description points to a
  // card payment.
  seed.txn({.id = "described", .amount_cents = -50000, .description = "AUTOPAY PAYMENT - THANK YOU"});
  seed.txn({.id = "already", .description = "CREDIT CARD PAYMENT"});
  seed.overlay({.txn = "already", .user_category = "Bills", .categorized_by = "rule", .excluded = 1, .is_transfer = 1});
  seed.txn({.id = "stale", .description = "GROCER"});
  seed.overlay({.txn = "stale", .user_category = "Credit Card Payment", .categorized_by = "rule", .excluded = 1,
                .is_transfer = 1});
  // The same overlay as "stale" on a transaction that is no longer live, which the row-by-row
  // passes do not read.
  seed.txn({.id = "stale_removed", .description = "GROCER", .removed = true});
  seed.overlay({.txn = "stale_removed", .user_category = "Credit Card Payment", .categorized_by = "rule",
                .excluded = 1, .is_transfer = 1});
  // Just one of the two flags is set, which tells a check for both flags from a check for either.
  seed.txn({.id = "half", .description = "ONLINE BANKING PAYMENT TO CREDIT CARD 1234"});
  seed.overlay({.txn = "half", .excluded = 1});
}

// Turns each overlay into one line of text so that two databases compare as plain lists, with the
// order fixed by the id. The time of the last update is included, so an unneeded write shows up
// once the clock has moved on.
std::vector<std::string> overlays(db::Connection& conn) {
  auto rows = conn.query_all(
      "SELECT transaction_id, user_category, categorized_by, categorized_by_rule_id, excluded, is_transfer, "
      "user_note, updated_at FROM transaction_overlays ORDER BY transaction_id",
      {}, [](const db::Row& r) {
        std::string line;
        for (int i = 0; i < 8; ++i) {
          // Each column is tried as text, then as an integer, and NULL stands for neither. The
          // "ruled" overlay starts as "ruled|Gifts|rule|rule_x|".
          auto t = r.get_opt_text(i);
          auto n = r.get_opt_i64(i);
          line += (t && *t ? **t : n && *n ? std::to_string(**n) : std::string("NULL")) + "|";
        }
        return line;
      });
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<std::string>{};
}

}  // namespace

TEST(PassesInBatches, LeaveEveryOverlayAsRowByRowDid) {
  // The overlays are compared with their update times, and the two databases are written at
  // different moments, so the clock has to stand still.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 9)));
  db::Connection old_conn = tr::schema_db(), new_conn = tr::schema_db();
  tr::Seeder old_seed(old_conn), new_seed(new_conn);
  seed_mixed_ledger(old_seed);
  seed_mixed_ledger(new_seed);
  // Both databases were seeded by the same steps, so one id serves for both.
  const int64_t user = new_seed.local_user();
  // Twice: the second run meets the overlays the first one wrote.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const int64_t old_rerun = rerun_row_by_row(old_conn, user);
    auto new_rerun = rerun_plaid_categorization(new_conn, user);
    ASSERT_TRUE(new_rerun);
    EXPECT_EQ(*new_rerun, old_rerun);
    const int64_t old_backfill = backfill_row_by_row(old_conn, user);
    auto new_backfill = backfill_credit_card_payment_flags(new_conn, user);
    ASSERT_TRUE(new_backfill);
    EXPECT_EQ(*new_backfill, old_backfill);
    EXPECT_EQ(overlays(new_conn), overlays(old_conn));
  }
  // Two empty lists would be equal too. The ledger seeds ten overlays, so more than ten proves
  // that the passes added some.
  EXPECT_GT(overlays(new_conn).size(), 10u);
  core::set_fixed_now(std::nullopt);
}

namespace {

// A second import's rows, beside the mixed ledger: every case the passes tell apart
// among new rows, and ids that are no live row of the user.
std::vector<std::string> seed_second_import(tr::Seeder& seed) {
  // The mixed ledger has already made the standard accounts; only the other user's account is new,
  // and it must exist before its transaction.
  const int64_t other = seed.other_user();
  seed.account("acct-x", other, seed.item(other, "item-x"));
  seed.txn({.id = "n_coffee", .category = "FOOD_AND_DRINK", .subcategory = "FOOD_AND_DRINK_COFFEE"});
  seed.txn({.id = "n_outflow", .amount_cents = 1200, .description = "CORNER SHOP"});
  seed.txn({.id = "n_inflow", .amount_cents = -1200, .description = "PAYROLL"});
  seed.txn({.id = "n_zero", .amount_cents = 0});
  seed.txn({.id = "n_grocer", .account = "acct-b", .description = "SAFEWAY #99", .category = "Groceries", .item = "item-b"});
  seed.txn({.id = "n_coded", .subcategory = "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"});
  seed.txn({.id = "n_thanks", .amount_cents = -40000, .description = "PAYMENT - THANK YOU"});
  seed.txn({.id = "n_hinted", .description = "TRANSFER OUT", .category = "Credit Card"});
  seed.txn({.id = "n_bank", .description = "ONLINE BANKING PAYMENT TO CREDIT CARD 9876"});
  seed.txn({.id = "n_removed", .description = "PAYMENT THANK YOU", .removed = true});
  seed.txn({.id = "n_theirs", .account = "acct-x", .description = "PAYMENT THANK YOU", .user = other});
  // Twelve ids, of which nine are live rows of the user. The last three are a removed row, another
  // user's row and an id that was not seeded at all.
  return {"n_coffee", "n_outflow", "n_inflow",  "n_zero",    "n_grocer", "n_coded",
          "n_thanks", "n_hinted",  "n_bank",    "n_removed", "n_theirs", "n_missing"};
}

}  // namespace

TEST(PassesOverAnImport, LeaveEveryRowAsTheWholeLedgerPassesDo) {
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 9)));
  db::Connection whole_conn = tr::schema_db(), scoped_conn = tr::schema_db();
  tr::Seeder whole_seed(whole_conn), scoped_seed(scoped_conn);
  seed_mixed_ledger(whole_seed);
  seed_mixed_ledger(scoped_seed);
  const int64_t user = scoped_seed.local_user();
  // The ledger as a first import or a sync leaves it: both passes over every row.
  for (db::Connection* conn : {&whole_conn, &scoped_conn}) {
    // Settling the old rows first matters for the counts below: the whole passes still visit them,
    // and any work left there would be counted on that side alone.
    ASSERT_TRUE(rerun_plaid_categorization(*conn, user));
    ASSERT_TRUE(backfill_credit_card_payment_flags(*conn, user));
  }
  ASSERT_EQ(overlays(scoped_conn), overlays(whole_conn));
  const auto before = overlays(scoped_conn);
  // The second import.
  seed_second_import(whole_seed);
  const std::vector<std::string> ids = seed_second_import(scoped_seed);
  auto whole_rerun = rerun_plaid_categorization(whole_conn, user);
  ASSERT_TRUE(whole_rerun);
  auto whole_backfill = backfill_credit_card_payment_flags(whole_conn, user);
  ASSERT_TRUE(whole_backfill);
  // One call does both passes for the listed ids and reports their counts separately.
  auto scoped = categorize_transactions(scoped_conn, user, ids);
  ASSERT_TRUE(scoped) << scoped.error().detail;
  EXPECT_EQ(scoped->rerun, *whole_rerun);
  EXPECT_EQ(scoped->backfill, *whole_backfill);
  EXPECT_EQ(overlays(scoped_conn), overlays(whole_conn));
  // Asks for at least six new overlays, so that the comparison above cannot succeed by both sides
  // doing nothing.
  EXPECT_GT(overlays(scoped_conn).size(), before.size() + 5);
  // A second time over the same rows changes nothing, as the whole passes would not.
  auto again = categorize_transactions(scoped_conn, user, ids);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rerun, *rerun_plaid_categorization(whole_conn, user));
  EXPECT_EQ(again->backfill, *backfill_credit_card_payment_flags(whole_conn, user));
  EXPECT_EQ(overlays(scoped_conn), overlays(whole_conn));
  core::set_fixed_now(std::nullopt);
}

TEST(PassesOverAnImport, TouchNoRowOutsideTheSet) {
  // Stale flags and uncategorised rows outside the set stay as they are, even
  // where a whole pass would change them; those inside are handled.
  db::Connection conn = tr::schema_db();
  tr::Seeder seed(conn);
  seed.standard_accounts();
  const int64_t user = seed.local_user();
  // Two rows alike in everything but the id, so a difference afterwards can come only from the
  // set.
  for (const char* id : {"out_stale", "in_stale"}) {
    seed.txn({.id = id, .merchant = "Corner shop"});
    seed.overlay({.txn = id, .user_category = "Credit Card Payment", .categorized_by = "rule", .excluded = 1,
                  .is_transfer = 1});
  }
  // A whole pass would give this row Other, and would categorise and flag the next one.
  seed.txn({.id = "out_plain", .amount_cents = 900});
  seed.txn({.id = "out_card", .description = "PAYMENT THANK YOU"});
  auto n = categorize_transactions(conn, user, std::vector<std::string>{"in_stale"});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->rerun, 2);  // the clearing and the new category
  EXPECT_EQ(n->backfill, 0);
  EXPECT_EQ(tr::stored_overlay(conn, "in_stale").excluded, 0);
  EXPECT_EQ(tr::stored_overlay(conn, "in_stale").user_category, "Other");
  EXPECT_EQ(tr::stored_overlay(conn, "out_stale").excluded, 1);
  EXPECT_EQ(tr::stored_overlay(conn, "out_stale").user_category, "Credit Card Payment");
  EXPECT_FALSE(tr::stored_overlay(conn, "out_plain").exists);
  EXPECT_FALSE(tr::stored_overlay(conn, "out_card").exists);
  // An empty set means no rows, not every row. The outside rows still have work waiting, so
  // nonzero counts here would show the set being ignored.
  auto none = categorize_transactions(conn, user, std::vector<std::string>{});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rerun, 0);
  EXPECT_EQ(none->backfill, 0);
}
