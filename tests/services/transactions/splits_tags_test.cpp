/*
 * Checks that splits and tags on a transaction are validated, normalised and replaced as a whole.
 * Each test works as user 1 on a fresh ledger that also holds a transaction of user 2, so
 * ownership checks can be told from plain lookups. Refused calls are followed by a read that shows
 * the earlier splits or links still in place. The clock is not fixed here, so creation times are
 * cut off or copied from the result before text is compared.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/transactions/ledger_db.hpp"
#include "services/transactions/splits.hpp"
#include "services/transactions/tags.hpp"

using namespace tobrink;
using namespace tobrink::services::transactions;
namespace ledger = tobrink::testing::ledger;

namespace {

// "out" and "in" have the same size and opposite signs, 5000 and -5000 cents, so the same split
// amounts fit either one. "foreign" also has 5000, so a split that adds up can fail there only on
// ownership.
class SplitsAndTags : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger::add_user(conn, "local@example.invalid");
    ledger::add_user(conn, "other@example.invalid");
    ledger::add_item(conn, 1, "item-1");
    ledger::add_item(conn, 2, "item-2");
    ledger::add_account(conn, {.id = "acct-1", .user = 1, .item = 1});
    ledger::add_account(conn, {.id = "acct-2", .user = 2, .item = 2});
    ledger::add_txn(conn, {.id = "out", .amount_cents = 5000});
    ledger::add_txn(conn, {.id = "in", .amount_cents = -5000});
    ledger::add_txn(conn, {.id = "foreign", .account = "acct-2", .amount_cents = 5000, .user = 2});
  }

  // Counts in the table itself, so the check does not lean on the service's own listing.
  int64_t splits_of(const char* parent) {
    return ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_splits WHERE parent_txn_id = ?1", {parent});
  }

  db::Connection conn = ledger::open_ledger_db();
};

// Setup helper that creates a tag without a colour; on failure it records the error and returns a
// default tag, so the test goes on.
TransactionTag tag(db::Connection& conn, int64_t user, const char* label) {
  auto t = create_tag(conn, user, {label, std::nullopt});
  EXPECT_TRUE(t) << t.error().message();
  return t ? *t : TransactionTag{};
}

}  // namespace

// The checks on single splits come before the total: one split of 0 cents is reported for its
// amount, not for missing the 5000. Within a split the category comes first, so a blank one with
// amount 0 reports the category. The ideographic space U+3000 counts as blank. In the last case
// 1000 + 3999 = 4999, one cent short.
TEST_F(SplitsAndTags, SplitValidationStopsAtTheFirstFailure) {
  struct Case {
    std::vector<SplitInput> splits;
    const char* message;
  } cases[] = {
      {{{"Food", 0, std::nullopt}}, "split amount must be a positive integer (cents); got 0"},
      {{{"Food", -20, std::nullopt}}, "split amount must be a positive integer (cents); got -20"},
      {{{"   ", 0, std::nullopt}}, "split category required"},
      {{{"Food", 5000, std::nullopt}, {"\t\u3000", 0, std::nullopt}}, "split category required"},
      {{{"Food", 1000, std::nullopt}, {"Fun", 3999, std::nullopt}}, "sum of splits (4999) must equal parent amount (5000)"},
  };
  // Stores a valid split first, so a refused replacement that had already deleted the old rows
  // would be noticed at the end.
  ASSERT_TRUE(replace_transaction_splits(conn, 1, "out", {{"Kept", 5000, std::nullopt}}));
  for (const auto& c : cases) {
    auto r = replace_transaction_splits(conn, 1, "out", c.splits);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, core::Code::invalid_input);
    EXPECT_EQ(r.error().detail, c.message);
  }
  auto kept = list_transaction_splits(conn, "out");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].category, "Kept");
}

TEST_F(SplitsAndTags, SplitsOfAnInflowAreStoredTrimmedInOrder) {
  // The parent is -5000 and the splits add up to 1500 + 3500 = 5000, so the total is matched
  // against the size of the amount without its sign. The category is trimmed, while the note keeps
  // its spaces.
  auto stored = replace_transaction_splits(conn, 1, "in", {{"  Groceries ", 1500, "  as typed "}, {"Home", 3500, std::nullopt}});
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_EQ(stored->size(), 2u);
  const auto& first = (*stored)[0];
  EXPECT_EQ(first.parent_txn_id, "in");
  EXPECT_EQ(first.category, "Groceries");
  EXPECT_EQ(first.note, "  as typed ");
  // Rising ids show that the rows were inserted in the order given.
  EXPECT_LT(first.id, (*stored)[1].id);
  const std::string text = json::to_text(first);
  // Cuts the text before createdAt, which depends on the clock; what remains also pins the order
  // of the JSON fields.
  EXPECT_EQ(text.substr(0, text.find(",\"createdAt\"")),
            fmt::format(R"({{"id":{},"parentTxnId":"in","category":"Groceries","amountCents":1500,"note":"  as typed ")",
                        first.id));
  // A missing note is written as an explicit null member, not left out.
  EXPECT_EQ(json::to_value((*stored)[1]).find("note")->is_null(), true);

  // An empty list removes every split.
  auto emptied = replace_transaction_splits(conn, 1, "in", {});
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->empty());
  EXPECT_EQ(splits_of("in"), 0);
}

TEST_F(SplitsAndTags, SplitsOfMissingOrForeignParentsAreNotFound) {
  for (const char* parent : {"nope", "foreign"}) {
    // The empty list is tried as well: clearing the splits must go through the same ownership
    // check as storing them.
    for (const auto& splits : {std::vector<SplitInput>{}, std::vector<SplitInput>{{"A", 5000, std::nullopt}}}) {
      auto r = replace_transaction_splits(conn, 1, parent, splits);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, core::Code::not_found);
    }
  }
  EXPECT_EQ(splits_of("foreign"), 0);
}

TEST_F(SplitsAndTags, DeletingSplitsCountsRows) {
  ASSERT_TRUE(replace_transaction_splits(conn, 1, "out", {{"A", 2500, std::nullopt}, {"B", 2500, std::nullopt}}));
  auto n = delete_transaction_splits(conn, "out");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  // Deleting when nothing is left succeeds with a count of 0 and is not an error.
  auto again = delete_transaction_splits(conn, "out");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

TEST_F(SplitsAndTags, TagLabelsAreTrimmedUniqueCaseSensitivelyAndListedIgnoringCase) {
  const auto travel = tag(conn, 1, "  Travel \n");
  EXPECT_EQ(travel.label, "Travel");
  EXPECT_EQ(travel.user_id, 1);

  // A different colour does not make the label new; only the trimmed label and the user count.
  auto again = create_tag(conn, 1, {"Travel", "#fff"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, core::Code::invalid_input);
  EXPECT_EQ(again.error().detail, "tag label 'Travel' already exists for this user");

  for (const char* blank : {"", "  \t "}) {
    auto r = create_tag(conn, 1, {blank, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "tag label required");
  }

  // Differs from "Travel" only in case, so it is accepted. The colour is stored as given, without
  // a format check.
  auto lower = create_tag(conn, 1, {"travel", "not a colour"});
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->color, "not a colour");
  tag(conn, 1, "alpha");
  tag(conn, 1, "Beta");
  tag(conn, 2, "Travel");  // another user's label is no collision

  auto tags = list_tags(conn, 1);
  ASSERT_TRUE(tags);
  std::vector<std::string> labels;
  for (const auto& t : *tags) labels.push_back(t.label);
  ASSERT_EQ(labels.size(), 4u);
  // A bytewise sort would put "Beta" before "alpha", since capitals come first in ASCII. The order
  // of "Travel" and "travel" is left unchecked.
  EXPECT_EQ(labels[0], "alpha");
  EXPECT_EQ(labels[1], "Beta");
  EXPECT_EQ(json::to_text(travel), fmt::format(R"({{"id":{},"userId":1,"label":"Travel","color":null,"createdAt":"{}"}})",
                                               travel.id, travel.created_at));
}

TEST_F(SplitsAndTags, DeletingATagReportsOnceAndTakesItsLinks) {
  const auto t = tag(conn, 1, "Work");
  const auto foreign = tag(conn, 2, "Theirs");
  ASSERT_TRUE(set_tags_for_transaction(conn, 1, "out", {t.id}));

  // Another user's tag gives false, the same answer as a tag already deleted, and not an error.
  auto theirs = delete_tag(conn, 1, foreign.id);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(*theirs);
  auto first = delete_tag(conn, 1, t.id);
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = delete_tag(conn, 1, t.id);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // The link made above must disappear with its tag; no separate call removes it.
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM transaction_tag_links"), 0);
}

TEST_F(SplitsAndTags, SettingTagLinksIsAllOrNothingAndOwnerChecked) {
  const auto a = tag(conn, 1, "a");
  const auto b = tag(conn, 1, "B");
  const auto theirs = tag(conn, 2, "theirs");
  // Links B before a, so the listing at the end cannot simply echo this order.
  ASSERT_TRUE(set_tags_for_transaction(conn, 1, "out", {b.id, a.id}));

  struct Case {
    const char* txn;
    std::vector<int64_t> ids;
    core::Code kind;
  } cases[] = {
      {"out", {a.id, a.id}, core::Code::invalid_input},  // refused before the key breaks
      {"out", {a.id, theirs.id}, core::Code::not_found},
      {"out", {a.id, 9999}, core::Code::not_found},
      {"foreign", {a.id}, core::Code::not_found},
      {"nope", {}, core::Code::not_found},
  };
  // Three of the lists start with a valid tag on "out", so a replacement applied halfway would
  // change the links read below. "nope" with an empty list shows that the transaction is checked
  // even when there is nothing to link.
  for (const auto& c : cases) {
    auto r = set_tags_for_transaction(conn, 1, c.txn, c.ids);
    ASSERT_FALSE(r) << c.txn;
    EXPECT_EQ(r.error().code, c.kind) << c.txn;
  }
  auto linked = tags_for_transaction(conn, "out");
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked->size(), 2u);
  // Tags come back by label, ignoring case; a bytewise order would give "B" first.
  EXPECT_EQ((*linked)[0].label, "a");
  EXPECT_EQ((*linked)[1].label, "B");

  // For an owned transaction an empty list is valid and removes the links.
  ASSERT_TRUE(set_tags_for_transaction(conn, 1, "out", {}));
  auto none = tags_for_transaction(conn, "out");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}
