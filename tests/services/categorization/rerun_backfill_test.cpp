#include <gtest/gtest.h>

#include "services/categorization/bank_category_rerun.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/rules/rules_db.hpp"

using namespace tobrink;
using namespace tobrink::services::categorization;
namespace tr = tobrink::testing::rules;

namespace {

class Passes : public ::testing::Test {
 protected:
  Passes() : conn(tr::schema_db()), seed(conn) {
    seed.standard_accounts();
    user = seed.local_user();
  }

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

TEST_F(Passes, RerunDerivesCategoriesAndIsIdempotent) {
  seed.txn({.id = "coffee", .category = "FOOD_AND_DRINK", .subcategory = "FOOD_AND_DRINK_COFFEE"});
  seed.txn({.id = "outflow", .amount_cents = 700});
  seed.txn({.id = "inflow", .amount_cents = -700});
  seed.txn({.id = "zero", .amount_cents = 0});
  seed.txn({.id = "removed", .category = "TRAVEL", .removed = true});
  EXPECT_EQ(rerun(), 3);
  EXPECT_EQ(tr::stored_overlay(conn, "coffee").user_category, "Food & Dining");
  EXPECT_EQ(tr::stored_overlay(conn, "coffee").categorized_by, "rule");
  EXPECT_EQ(tr::stored_overlay(conn, "outflow").user_category, "Other");
  EXPECT_EQ(tr::stored_overlay(conn, "inflow").user_category, "Income");
  EXPECT_FALSE(tr::stored_overlay(conn, "zero").exists);
  EXPECT_FALSE(tr::stored_overlay(conn, "removed").exists);
  EXPECT_EQ(rerun(), 0);
}

TEST_F(Passes, UserChoicesAndRuleCategoriesAreLeftAlone) {
  seed.txn({.id = "mine", .category = "TRAVEL"});
  seed.overlay({.txn = "mine", .user_category = "Business", .categorized_by = "user", .excluded = 1, .is_transfer = 1});
  seed.txn({.id = "ruled", .category = "TRAVEL"});
  seed.overlay({.txn = "ruled", .user_category = "Gifts", .categorized_by = "rule", .rule_id = "rule_x"});
  seed.txn({.id = "passed", .category = "TRAVEL"});
  seed.overlay({.txn = "passed", .user_category = "Other", .categorized_by = "rule"});
  seed.txn({.id = "card", .description = "PAYMENT THANK YOU"});
  seed.overlay({.txn = "card", .user_category = "Groceries", .categorized_by = "user"});
  EXPECT_EQ(rerun(), 1);
  EXPECT_EQ(tr::stored_overlay(conn, "mine").user_category, "Business");
  EXPECT_EQ(tr::stored_overlay(conn, "ruled").user_category, "Gifts");
  EXPECT_EQ(tr::stored_overlay(conn, "passed").user_category, "Travel");
  EXPECT_EQ(backfill(), 0);
  const auto mine = tr::stored_overlay(conn, "mine");
  EXPECT_EQ(mine.excluded, 1);
  EXPECT_EQ(mine.is_transfer, 1);
  EXPECT_EQ(tr::stored_overlay(conn, "card").excluded, 0);
}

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
  EXPECT_EQ(rerun(), 2);  // the clearing and the new category
  EXPECT_EQ(backfill(), 0);
  const auto o = tr::stored_overlay(conn, "t");
  EXPECT_EQ(o.user_category, "Other");
  EXPECT_EQ(o.excluded, 0);
  EXPECT_EQ(o.is_transfer, 0);
}

TEST_F(Passes, FlagSkipsOtherUsersAndEmptyLists) {
  const int64_t other = seed.other_user();
  seed.account("acct-x", other, seed.item(other, "item-x"));
  seed.txn({.id = "theirs", .account = "acct-x", .description = "PAYMENT THANK YOU", .user = other});
  auto n = flag_credit_card_payment(conn, user, {{"theirs", std::nullopt, std::nullopt, std::nullopt, "PAYMENT THANK YOU"}});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  EXPECT_FALSE(tr::stored_overlay(conn, "theirs").exists);
  EXPECT_EQ(*flag_credit_card_payment(conn, user, {}), 0);
}
