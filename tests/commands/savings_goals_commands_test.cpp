/*
 * Runs the savings goal commands against a seeded ledger with two users and checks their JSON
 * replies, the rows they leave behind and the errors they log. The commands act for user 1, so
 * data of user 2 serves to show that foreign goals and transactions are answered as not_found.
 * Goals are normally made through create() or manual(), while insert_goal() writes the row
 * directly where the command would refuse it or assign it to the wrong user. The later tests
 * follow a goal's balance from its source, which is snapshots, assigned transactions, tags or a
 * linked account, to the computed status.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

class Goals : public ledger::LedgerIpc {
 protected:
  // The users come first because items and accounts refer to them as 1 and 2, in the order they
  // were added. acct-out belongs to user 1 but is not included, and acct-2 is the foreign account.
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      ledger::add_item(c, 1, "item-1");
      ledger::add_item(c, 2, "item-2");
      ledger::add_account(c, {.id = "acct-1", .user = 1, .item = 1});
      ledger::add_account(c, {.id = "acct-out", .user = 1, .item = 1, .included = false});
      ledger::add_account(c, {.id = "acct-2", .user = 2, .item = 2});
      return 0;
    });
  }

  // Creates a goal from the JSON members given and answers its id.
  std::string create(const std::string& members) {
    // members is the inside of a JSON object, without its braces. On an error the failure is
    // recorded and the id comes back empty.
    auto r = call("savings_goals_create", R"({"input":{)" + members + "}}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }

  std::string manual(const std::string& name) {
    return create(R"("name":")" + name + R"(","targetAmountCents":1000,"progressSource":"manual")");
  }

  // Bypasses the command's validation and its choice of user, so a test can store a goal of user 2
  // or a progress source text that the command would not write.
  void insert_goal(const std::string& id, int64_t user, const std::string& source) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO savings_goals (id, user_id, name, target_amount_cents, progress_source, "
                              "created_at, updated_at) VALUES (?1, ?2, 'G', 100, ?3, 't', 't')",
                              {id, user, source}),
                    "goal");
      return 0;
    });
  }
};

}  // namespace

TEST_F(Goals, DefaultPriorityGoesTenPastTheHighest) {
  std::vector<int64_t> got;
  // Traced: no goals gives 0, then 0 + 10 = 10. The explicit 3 is kept as sent, and since the
  // highest is still 10 the last goal gets 20. Each extra starts with its own comma because it is
  // appended to the members.
  for (const char* extra : {"", "", R"(,"priority":3)", ""}) {
    auto id = create(std::string(R"("name":"G","targetAmountCents":1,"progressSource":"manual")") + extra);
    auto g = call("savings_goals_get", R"({"id":")" + id + R"("})");
    got.push_back(static_cast<int64_t>(g.value.find("priority")->as_integer()));
  }
  EXPECT_EQ(got, (std::vector<int64_t>{0, 10, 3, 20}));
}

TEST_F(Goals, CreateValidatesInOrderAndStoresTrimmedName) {
  struct Case {
    const char* members;
    const char* error;
  };
  // The first case has a blank name and a negative target, and the name is what gets reported,
  // which fixes the order of those checks. An empty linkedAccountId counts as missing, and a date
  // without zero padding is refused.
  const Case cases[] = {
      {R"("name":"   ","targetAmountCents":-1,"progressSource":"manual")", "invalid_input:goal name is required"},
      {R"("name":"G","targetAmountCents":-1,"progressSource":"manual")",
       "invalid_input:target amount must be a non-negative number of cents"},
      {R"("name":"G","targetAmountCents":1,"progressSource":"linked_account","linkedAccountId":"")",
       "invalid_input:linked_account progress source requires linkedAccountId"},
      {R"("name":"G","targetAmountCents":1,"progressSource":"tagged_transactions")",
       "invalid_input:tagged_transactions progress source requires contributionTag"},
      {R"("name":"G","targetAmountCents":1,"progressSource":"manual","targetDate":"2025-1-5")",
       "invalid_input:2025-1-5 is not YYYY-MM-DD"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("savings_goals_create", std::string(R"({"input":{)") + c.members + "}}").error(), c.error);
  // None of the refused goals may leave a row behind.
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM savings_goals"); }), 0);

  // The target date is checked for its shape and not against the calendar, so 2025-02-30 is
  // accepted and returned as sent. A linkedAccountId is kept even though the source is manual.
  auto r = call("savings_goals_create",
                R"({"input":{"name":"  Trip  ","targetAmountCents":1,"progressSource":"manual","targetDate":"2025-02-30","linkedAccountId":"acct-1"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("name")->as_string(), "Trip");
  EXPECT_EQ(r.value.find("targetDate")->as_string(), "2025-02-30");
  EXPECT_EQ(r.value.find("linkedAccountId")->as_string(), "acct-1");
  EXPECT_TRUE(r.value.find("templateYear")->is_null());
  EXPECT_TRUE(r.value.find("archivedAt")->is_null());
  EXPECT_EQ(r.value.find("id")->as_string().size(), 5u + 36u);
}

TEST_F(Goals, TspSourceHasTwoTextsAndOnlyTheStoredOneReads) {
  auto id = create(R"("name":"TSP","targetAmountCents":1,"progressSource":"phase10_tsp_ytd")");
  // Reads the column directly, since the replies show only the wire text phase10_tsp_ytd and would
  // hide that the stored text has one more underscore.
  EXPECT_EQ(with_db([&](db::Connection& c) {
              return *ledger::query_text(c, "SELECT progress_source FROM savings_goals WHERE id = ?1", {id});
            }),
            "phase_10_tsp_ytd");
  auto list = call("savings_goals_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.value.as_array()[0].find("progressSource")->as_string(), "phase10_tsp_ytd");
  // The page's spelling is not a wire text.
  EXPECT_FALSE(call("savings_goals_create",
                    R"({"input":{"name":"T","targetAmountCents":1,"progressSource":"phase_10_tsp_ytd"}})").ok);

  // Puts the wire text into the column, where it is not recognized. The list then fails as a
  // whole, although the goal created above is readable.
  insert_goal("goal_bad", 1, "phase10_tsp_ytd");
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(call("savings_goals_list").error(), "internal_error");
  const auto* e = logs.find("savings_goals_list: query failed");
  // The assertion must stop the test here, because the next line dereferences the entry.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->field("error"), "unknown progress_source: phase10_tsp_ytd");
}

TEST_F(Goals, UpdateMergesKeepsClearsAndValidatesStoredDate) {
  auto id = create(R"("name":"G","targetAmountCents":5,"progressSource":"manual","targetDate":"2026-01-01","notes":"n")");
  auto update = [&](const std::string& input) {
    return call("savings_goals_update", R"({"id":")" + id + R"(","input":)" + input + "}");
  };
  // Null means different things by field: for name it keeps the stored value, for notes and
  // targetDate it clears it. A field left out, as targetDate is here, stays as it was.
  auto kept = update(R"({"name":null,"notes":null})");
  ASSERT_TRUE(kept.ok) << kept.error();
  EXPECT_EQ(kept.value.find("name")->as_string(), "G");
  EXPECT_EQ(kept.value.find("targetDate")->as_string(), "2026-01-01");
  EXPECT_TRUE(kept.value.find("notes")->is_null());
  EXPECT_TRUE(update(R"({"targetDate":null})").value.find("targetDate")->is_null());
  // Validation looks at the merged goal. The stored goal has no contributionTag and the input
  // brings none, so changing the source alone is refused.
  EXPECT_EQ(update(R"({"progressSource":"tagged_transactions"})").error(),
            "invalid_input:tagged_transactions progress source requires contributionTag");
  EXPECT_EQ(call("savings_goals_update", R"({"id":"goal_none","input":{}})").error(), "not_found");

  // Plants a badly shaped date that the commands would refuse.
  with_db([&](db::Connection& c) {
    return c.execute("UPDATE savings_goals SET target_date = '2026/01/01' WHERE id = ?1", {id}).value();
  });
  // Only the name is sent, yet the stored date is validated again as part of the merged goal, so
  // the update is refused.
  EXPECT_EQ(update(R"({"name":"H"})").error(), "invalid_input:2026/01/01 is not YYYY-MM-DD");
}

TEST_F(Goals, ArchiveHidesFromTheDefaultList) {
  auto a = manual("A");
  manual("B");
  // Archiving reports whether a goal was changed: an unknown id gives false and not a not_found
  // error.
  EXPECT_EQ(call("savings_goals_archive", R"({"id":")" + a + R"("})").text(), "true");
  EXPECT_EQ(call("savings_goals_archive", R"({"id":"goal_none"})").text(), "false");
  EXPECT_EQ(call("savings_goals_list").value.as_array().size(), 1u);
  EXPECT_EQ(call("savings_goals_list", R"({"includeArchived":true})").value.as_array().size(), 2u);
  EXPECT_EQ(call("savings_goals_unarchive", R"({"id":")" + a + R"("})").text(), "true");
  EXPECT_EQ(call("savings_goals_list").value.as_array().size(), 2u);
}

TEST_F(Goals, SnapshotCommandsOnlyTouchTheUsersGoals) {
  auto id = manual("A");
  insert_goal("goal_theirs", 2, "manual");
  // mine and theirs are JSON members without braces, so each call can add its own fields after
  // them.
  const std::string mine = R"("goalId":")" + id + R"(")";
  auto add = [&](const std::string& goal, const char* date) {
    return call("savings_goals_snapshots_add", "{" + goal + R"(,"balanceCents":-5,"asOfDate":")" + date + R"("})");
  };
  auto first = add(mine, "2026-02-01");
  ASSERT_TRUE(first.ok) << first.error();
  // Added second but dated earlier, so the list below can show that snapshots are ordered by
  // asOfDate and not by insertion. The negative balance in these calls is accepted.
  add(mine, "2026-01-01");
  EXPECT_EQ(add(mine, "2026-2-01").error(), "invalid_input:2026-2-01 is not YYYY-MM-DD");

  const std::string theirs = R"("goalId":"goal_theirs")";
  EXPECT_EQ(add(theirs, "2026-02-01").error(), "not_found");
  EXPECT_EQ(add(R"("goalId":"goal_none")", "2026-02-01").error(), "not_found");
  EXPECT_EQ(call("savings_goals_snapshots_list", "{" + theirs + "}").error(), "not_found");
  // This row is the third snapshot stored, as the refused adds wrote nothing, so its id is 3. The
  // delete below therefore names a real snapshot and is refused because of the goal's owner. The
  // final count confirms that the row is still there.
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO savings_goal_manual_snapshots (goal_id, balance_cents, as_of_date, created_at) "
                     "VALUES ('goal_theirs', 1, '2026-01-01', 't')").value();
  });
  EXPECT_EQ(call("savings_goals_snapshots_delete", "{" + theirs + R"(,"id":3})").error(), "not_found");

  auto list = call("savings_goals_snapshots_list", "{" + mine + "}");
  ASSERT_EQ(list.value.as_array().size(), 2u);
  EXPECT_EQ(list.value.as_array()[0].find("asOfDate")->as_string(), "2026-01-01");
  EXPECT_TRUE(list.value.as_array()[0].find("note")->is_null());
  // The add command answers with the bare snapshot id, which fits into the payload as a JSON
  // number. Deleting it again gives false, because the goal is the user's own but the snapshot is
  // gone.
  EXPECT_EQ(call("savings_goals_snapshots_delete", "{" + mine + R"(,"id":)" + first.text() + "}").text(), "true");
  EXPECT_EQ(call("savings_goals_snapshots_delete", "{" + mine + R"(,"id":)" + first.text() + "}").text(), "false");
  EXPECT_EQ(with_db([](db::Connection& c) {
              return ledger::query_i64(c, "SELECT COUNT(*) FROM savings_goal_manual_snapshots WHERE goal_id = 'goal_theirs'");
            }),
            1);
}

TEST_F(Goals, ContributionsFollowAssignmentAndCountingRules) {
  auto id = create(R"("name":"T","targetAmountCents":100000,"progressSource":"tagged_transactions","contributionTag":"x")");
  insert_goal("goal_theirs", 2, "manual");
  // Only a and b can count towards the goal. The others each break one rule: an account that is
  // not included, a removed transaction and a transaction of user 2.
  with_db([](db::Connection& c) {
    ledger::add_txn(c, {.id = "a", .amount_cents = 300, .date = "2026-02-02"});
    ledger::add_txn(c, {.id = "b", .amount_cents = 200, .date = "2026-02-01"});
    ledger::add_txn(c, {.id = "out", .account = "acct-out", .amount_cents = 50});
    ledger::add_txn(c, {.id = "gone", .amount_cents = 50, .removed = true});
    ledger::add_txn(c, {.id = "foreign", .account = "acct-2", .amount_cents = 50, .user = 2});
    return 0;
  });
  // goal is passed as JSON text, either a quoted id or null, where null takes the assignment away.
  auto link = [&](const char* txn, const std::string& goal) {
    return call("savings_goals_link_transaction", std::string(R"({"transactionId":")") + txn + R"(","goalId":)" + goal + "}");
  };
  const std::string g = "\"" + id + "\"";
  // Linking succeeds for out and gone too. They are filtered when contributions are counted, not
  // when they are assigned.
  for (const char* t : {"a", "b", "out", "gone"}) EXPECT_TRUE(link(t, g).ok) << t;
  EXPECT_EQ(link("foreign", g).error(), "not_found");
  EXPECT_EQ(link("missing", g).error(), "not_found");
  // Both sides must belong to the user: here the transaction does and the goal does not.
  EXPECT_EQ(link("a", "\"goal_theirs\"").error(), "not_found");

  // Contributions come oldest first, although a, the later one, was added before b.
  EXPECT_EQ(call("savings_goals_contributions", R"({"goalId":)" + g + "}").text(),
            R"([{"date":"2026-02-01","amountCents":200},{"date":"2026-02-02","amountCents":300}])");
  // A tagged goal uses its contributions, 200 + 300 = 500, and ignores the external balance of 99.
  auto status = call("savings_goals_compute_status", R"({"args":{"goalId":)" + g + R"(,"externalBalanceCents":99}})");
  ASSERT_TRUE(status.ok) << status.error();
  EXPECT_EQ(status.value.find("currentBalanceCents")->as_integer(), 500);

  // Unassigning keeps the overlay row and its exclusion flag.
  with_db([](db::Connection& c) { return c.execute("UPDATE transaction_overlays SET excluded = 1 WHERE transaction_id = 'b'").value(); });
  // The flag set just above gives the row something to lose, so deleting the overlay instead of
  // clearing its goal would be noticed.
  EXPECT_TRUE(link("b", "null").ok);
  EXPECT_EQ(with_db([](db::Connection& c) {
              return ledger::query_i64(c, "SELECT excluded FROM transaction_overlays WHERE transaction_id = 'b' AND "
                                          "savings_goal_id IS NULL");
            }),
            1);
}

TEST_F(Goals, TaggedGoalCountsTransactionsCarryingItsTagOnce) {
  // The tag has outer spaces and mixed case, while the labels below are all lower or all upper
  // case, so a match needs trimming and case folding.
  auto id = create(R"("name":"E","targetAmountCents":100000,"progressSource":"tagged_transactions",)"
                   R"("contributionTag":" Emergency Fund ")");
  with_db([](db::Connection& c) {
    // Each amount that should count fills its own decimal digit, so the sum shows which
    // transaction went wrong: 1000 + 200 + 30 + 4 = 1234. Counting twice a second time would give
    // 1264, and the amounts that must stay out are far larger.
    const struct {
      const char* id;
      int64_t amount_cents;
    } txns[] = {{"tagged", 1000}, {"both", 200}, {"twice", 30}, {"linked", 4}, {"other", 50000}, {"excluded", 60000}};
    for (const auto& t : txns) ledger::add_txn(c, {.id = t.id, .amount_cents = t.amount_cents});
    ledger::add_txn(c, {.id = "foreign", .account = "acct-2", .amount_cents = 70000, .user = 2});
    // Tags are inserted before the links that refer to them. Label 3 is only part of the goal's
    // tag and must not match, and label 4 has the right text but belongs to user 2.
    for (const char* sql : {
             "INSERT INTO transaction_tags (id, user_id, label) VALUES (1, 1, 'emergency fund'), (2, 1, 'EMERGENCY FUND'), "
             "(3, 1, 'Emergency'), (4, 2, 'Emergency Fund')",
             "INSERT INTO transaction_tag_links (txn_id, tag_id) VALUES ('tagged', 1), ('both', 2), ('twice', 1), "
             "('twice', 2), ('other', 3), ('excluded', 1), ('foreign', 4)",
             "INSERT INTO transaction_overlays (transaction_id, excluded, updated_at) VALUES ('excluded', 1, 't')"})
      ledger::check(c.execute(sql), sql);
    return 0;
  });
  const std::string g = "\"" + id + "\"";
  // both now qualifies by tag and by assignment and must still count once. linked has no tag and
  // qualifies by assignment alone.
  for (const char* t : {"both", "linked"})
    EXPECT_TRUE(call("savings_goals_link_transaction", std::string(R"({"transactionId":")") + t + R"(","goalId":)" + g + "}").ok);

  auto status = call("savings_goals_compute_status", R"({"args":{"goalId":)" + g + "}}");
  ASSERT_TRUE(status.ok) << status.error();
  EXPECT_EQ(status.value.find("currentBalanceCents")->as_integer(), 1234);
  EXPECT_EQ(call("savings_goals_contributions", R"({"goalId":)" + g + "}").value.size(), 4u);

  // The tag counts only for a tagged-transactions goal.
  EXPECT_TRUE(call("savings_goals_update", R"({"id":)" + g + R"(,"input":{"progressSource":"manual"}})").ok);
  // With the source set to manual the tag no longer counts, so tagged and twice drop out and the
  // two assigned transactions remain.
  EXPECT_EQ(call("savings_goals_contributions", R"({"goalId":)" + g + "}").value.size(), 2u);
}

TEST_F(Goals, StatusOfManualAndLinkedGoals) {
  auto m = manual("M");
  EXPECT_TRUE(call("savings_goals_snapshots_add", R"({"goalId":")" + m + R"(","balanceCents":400,"asOfDate":"2026-01-01"})").ok);
  // A manual goal takes its balance from the snapshot, 400, and ignores the external balance of
  // 999.
  auto s = call("savings_goals_compute_status", R"({"args":{"goalId":")" + m + R"(","externalBalanceCents":999}})");
  EXPECT_EQ(s.value.find("currentBalanceCents")->as_integer(), 400);

  auto l = create(R"("name":"L","targetAmountCents":100,"progressSource":"linked_account","linkedAccountId":"acct-1")");
  // No external balance is sent for the linked goal, and its current balance is then 0 and not an
  // error.
  auto ls = call("savings_goals_compute_status", R"({"args":{"goalId":")" + l + R"("}})");
  EXPECT_EQ(ls.value.find("currentBalanceCents")->as_integer(), 0);
  EXPECT_EQ(call("savings_goals_compute_status", R"({"args":{"goalId":"goal_none"}})").error(), "not_found");
}
