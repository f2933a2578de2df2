// Large and hostile batches through the dispatcher: repeated and huge lists, texts
// over their caps and far dates answer "invalid_input:…" or do the work, never
// "internal_error"; a repeated transaction in a batch is written once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

class Batches : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_two_owners(c);
      ledger::add_txn(c, {.id = "t1", .merchant = "Acme"});
      ledger::add_txn(c, {.id = "t2", .merchant = "Bolt"});
      ledger::add_txn(c, {.id = "foreign", .account = "acct-2", .user = 2});
      ledger::check(c.execute("INSERT INTO transaction_tags (user_id, label) VALUES (1, 'a'), (1, 'b')"), "tags");
      return 0;
    });
  }
  int64_t count(const char* sql) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql); });
  }
  std::optional<std::string> text(const char* sql) {
    return with_db([&](db::Connection& c) { return ledger::query_text(c, sql); });
  }
};

std::string repeated(const std::string& element, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + element;
  return out + "]";
}

}  // namespace

TEST_F(Batches, TagIdsRepeatedOrManyAnswerInvalidInputAndKeepTheLinks) {
  ASSERT_TRUE(call("transactions_tags_set_for_txn", R"({"txnId":"t1","tagIds":[1]})").ok);
  struct Case {
    std::string tag_ids;
    const char* error;
  } cases[] = {
      {"[1,1]", "invalid_input:tag id 1 is listed more than once"},
      {"[2,1,2]", "invalid_input:tag id 2 is listed more than once"},
      {repeated("2", 100'000), "invalid_input:tag id 2 is listed more than once"},
      // Distinct ids that name no tag of the user: the first one is reported.
      {[] {
         std::string out = "[";
         for (int i = 0; i < 100'000; ++i) out += (i ? "," : "") + std::to_string(1000 + i);
         return out + "]";
       }(),
       "not_found"},
  };
  for (const auto& c : cases) {
    auto r = call("transactions_tags_set_for_txn", R"({"txnId":"t1","tagIds":)" + c.tag_ids + "}");
    EXPECT_EQ(r.error(), c.error) << c.tag_ids.substr(0, 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tag_links WHERE txn_id = 't1' AND tag_id = 1"), 1);
  }
  EXPECT_TRUE(call("transactions_tags_set_for_txn", R"({"txnId":"t1","tagIds":[2,1]})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tag_links WHERE txn_id = 't1'"), 2);
}

TEST_F(Batches, OverlayTextsOverTheirCapsAnswerInvalidInput) {
  const std::string at_cap_category(60, 'c'), over_category(61, 'c');
  const std::string at_cap_note(500, 'n'), over_note(501, 'n');
  // Characters, not bytes: 60 two-byte letters are within the cap.
  std::string letters;
  for (int i = 0; i < 60; ++i) letters += "\xC3\xA9";
  struct Case {
    std::string patch;
    const char* error;  // "" when accepted
  } cases[] = {
      {R"({"userCategory":")" + at_cap_category + R"("})", ""},
      {R"({"userCategory":")" + letters + R"("})", ""},
      {R"({"userCategory":")" + over_category + R"("})", "invalid_input:userCategory max length is 60 characters"},
      {R"({"taxCategory":")" + over_category + R"("})", "invalid_input:taxCategory max length is 60 characters"},
      {R"({"userNote":")" + at_cap_note + R"("})", ""},
      {R"({"userNote":")" + over_note + R"("})", "invalid_input:userNote max length is 500 characters"},
      {R"({"userNote":")" + std::string(10'000'000, 'n') + R"("})",
       "invalid_input:userNote max length is 500 characters"},
  };
  for (const auto& c : cases) {
    auto r = call("transactions_set_user_overlay", R"({"transactionId":"t1","patch":)" + c.patch + "}");
    EXPECT_EQ(r.error(), c.error) << c.patch.substr(0, 40);
  }
  EXPECT_EQ(text("SELECT user_note FROM transaction_overlays WHERE transaction_id = 't1'"), at_cap_note);

  // The bulk commands refuse the same way and write nothing.
  EXPECT_EQ(call("transactions_bulk_set_user_category",
                 R"({"assignments":[{"id":"t2","userCategory":"A"},{"id":"t2","userCategory":")" + over_category + R"("}]})")
                .error(),
            "invalid_input:userCategory max length is 60 characters");
  EXPECT_EQ(call("transactions_bulk_set_tax_category", R"({"transactionIds":["t2"],"taxCategory":")" + over_category + R"("})")
                .error(),
            "invalid_input:taxCategory max length is 60 characters");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE transaction_id = 't2'"), 0);
}

TEST_F(Batches, RuleCategoriesOverTheirCapsAreRefused) {
  auto rule = [](const std::string& action) {
    return R"({"input":{"name":"r","condition":{"all_of":[{"field":"merchant_name","op":"equals_ci","value":"Acme"}]},"action":)" +
           action + "}}";
  };
  const std::string over(61, 'c');
  EXPECT_EQ(call("rules_create", rule(R"({"set_user_category":")" + over + R"("})")).error(),
            "invalid_rule: action.set_user_category max length is 60 characters");
  EXPECT_EQ(call("rules_create", rule(R"({"set_tax_category":")" + over + R"("})")).error(),
            "invalid_rule: action.set_tax_category max length is 60 characters");
  EXPECT_TRUE(call("rules_create", rule(R"({"set_user_category":")" + std::string(60, 'c') + R"("})")).ok);
}

TEST_F(Batches, RepeatedAssignmentsEndWithTheLastOneWrittenOnce) {
  // Many assignments of the same two transactions: the last of each wins.
  std::string assignments = "[";
  for (int i = 0; i < 100'000; ++i)
    assignments += fmt::format(R"({}{{"id":"t{}","userCategory":"C{}"}})", i ? "," : "", 1 + i % 2, i);
  assignments += "]";
  auto r = call("transactions_bulk_set_user_category", R"({"assignments":)" + assignments + "}");
  EXPECT_EQ(r.text(), "100000");
  EXPECT_EQ(text("SELECT user_category FROM transaction_overlays WHERE transaction_id = 't1'"), "C99998");
  EXPECT_EQ(text("SELECT user_category FROM transaction_overlays WHERE transaction_id = 't2'"), "C99999");

  // One unknown id among them still fails the whole batch.
  EXPECT_EQ(call("transactions_bulk_set_user_category",
                 R"({"assignments":[{"id":"t1","userCategory":"X"},{"id":"nope"},{"id":"t1","userCategory":"Y"}]})")
                .error(),
            "not_found");
  EXPECT_EQ(text("SELECT user_category FROM transaction_overlays WHERE transaction_id = 't1'"), "C99998");

  std::string ids = repeated(R"("t1")", 100'000);
  EXPECT_EQ(call("transactions_bulk_set_tax_category", R"({"transactionIds":)" + ids + R"(,"taxCategory":"T"})").text(),
            "100000");
  EXPECT_EQ(text("SELECT tax_category FROM transaction_overlays WHERE transaction_id = 't1'"), "T");
}

TEST_F(Batches, LearnedRulesFromMoreAssignmentsThanOneStatementCanBind) {
  // More distinct transactions than SQLite binds in one statement (32,766).
  constexpr int kTxns = 40'000;
  with_db([](db::Connection& c) {
    auto tx = c.transaction();
    for (int i = 0; i < kTxns; ++i)
      ledger::add_txn(c, {.id = fmt::format("m{}", i), .merchant = fmt::format("Merchant {}", i % 50)});
    ledger::check(tx->commit(), "commit");
    return 0;
  });
  std::string assignments = "[";
  for (int i = 0; i < kTxns; ++i)
    assignments += fmt::format(R"({}{{"id":"m{}","category":"Food"}})", i ? "," : "", i);
  assignments += "]";
  auto r = call("transactions_apply_categorizations", R"({"args":{"createRules":true,"assignments":)" + assignments + "}}");
  ASSERT_TRUE(r.ok) << r.text();
  EXPECT_EQ(r.text(), fmt::format(R"({{"applied":{},"rulesCreated":50,"requested":{}}})", kTxns, kTxns));
  EXPECT_EQ(count("SELECT COUNT(*) FROM categorization_rules"), 50);
}

TEST(FarDates, High3AnswersForDatesAtTheEdgeOfFourDigitYears) {
  tobrink::testing::IpcHarness h;
  struct Case {
    const char* pay;
    const char* as_of;
    const char* expect;  // the start of the answer
  } cases[] = {
      {R"([{"from":"2020-01-01","to":"2023-01-01","annualBasicPay":9000000}])", "9999-01-01", R"({"high3":9000000)"},
      {R"([{"from":"9990-01-01","to":"9999-12-31","annualBasicPay":9000000}])", "9999-12-31", R"({"high3":9000000)"},
      {R"([{"from":"0001-01-01","to":"9999-12-31","annualBasicPay":1}])", "9999-01-01", R"({"high3":1)"},
      // Signed years compare as text; only the absence of a stop is checked.
      {R"([{"from":"-999-01-01","to":"0002-01-01","annualBasicPay":100}])", "0005-01-01", R"({"high3")"},
  };
  for (const auto& c : cases) {
    auto r = h.call("retirement_compute_high3",
                    fmt::format(R"({{"args":{{"payHistory":{},"asOfDate":"{}"}}}})", c.pay, c.as_of));
    EXPECT_TRUE(r.text().starts_with(c.expect)) << c.pay << " " << c.as_of << " -> " << r.text();
  }
}
