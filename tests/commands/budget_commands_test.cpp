#include <gtest/gtest.h>

#include <climits>

#include "core/json/json.hpp"
#include "services/budget/budgets.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace bg = tobrink::services::budget;

namespace {

class Budgets : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      return 0;
    });
  }
  tobrink::testing::Reply create(const std::string& input) {
    return call("budget_create", R"({"args":{"input":)" + input + "}}");
  }
  int64_t create_ok(const std::string& input) {
    auto r = create(input);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? static_cast<int64_t>(r.value.as_integer()) : 0;
  }
  std::string get(int64_t id) { return call("budget_get", R"({"args":{"id":)" + std::to_string(id) + "}}").text(); }
  std::optional<std::string> stored(const char* column, int64_t id) {
    const std::string sql = std::string("SELECT ") + column + " FROM budget_categories WHERE id = ?1";
    return with_db([&](db::Connection& c) { return ledger::query_text(c, sql.c_str(), {id}); });
  }
};

}  // namespace

TEST_F(Budgets, CreateTrimsTheNameAndDefaultsColourAndCategories) {
  const int64_t id = create_ok(R"({"name":"  Groceries  ","limit":123.456,"color":"   "})");
  EXPECT_EQ(get(id), R"({"id":1,"name":"Groceries","limit":123.46,"color":"#16a34a","plaidCats":[]})");
  EXPECT_EQ(stored("plaid_cats", id), "[]");
  EXPECT_EQ(with_db([&](db::Connection& c) {
              return ledger::query_i64(c, "SELECT limit_amt_cents FROM budget_categories WHERE id = ?1", {id});
            }),
            12346);
  EXPECT_EQ(create(R"({"name":"   ","limit":1,"color":""})").error(), "invalid_input:name is required");
  // A negative limit is kept as sent.
  const int64_t neg = create_ok(R"({"name":"B","limit":-5,"color":"#ABCDEF","plaidCats":["Travel"]})");
  EXPECT_EQ(get(neg), R"({"id":2,"name":"B","limit":-5.0,"color":"#ABCDEF","plaidCats":["Travel"]})");
}

// The colour is drawn into page styles: only "#rrggbb" or blank (the default) is stored.
TEST_F(Budgets, ColourMustBeSixHexDigits) {
  for (const char* bad : {"red", "#12345", "#1234567", " #16a34a", "#16a34g", "#16a34a;background:url(x)",
                          "16a34a0", "#\xC3\xA9" "abcd"}) {
    const std::string input = std::string(R"({"name":"B","limit":1,"color":)") + json::dump(json::Value(bad)) + "}";
    EXPECT_EQ(create(input).error(), "invalid_input:color must be #rrggbb") << bad;
  }
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM budget_categories"); }), 0);

  const int64_t id = create_ok(R"({"name":"B","limit":1,"color":"#0891b2"})");
  auto patch = [&](const std::string& p) {
    return call("budget_update", R"({"args":{"id":)" + std::to_string(id) + R"(,"patch":)" + p + "}}");
  };
  EXPECT_EQ(patch(R"j({"color":"url(javascript:x)"})j").error(), "invalid_input:color must be #rrggbb");
  EXPECT_EQ(stored("color", id), "#0891b2");
  EXPECT_TRUE(patch(R"({"color":"#FFAA00"})").ok);
  EXPECT_EQ(stored("color", id), "#FFAA00");
  EXPECT_TRUE(patch(R"({"color":""})").ok);
  EXPECT_EQ(stored("color", id), "#16a34a");
}

TEST_F(Budgets, UpdateChecksOwnershipThenNameAndKeepsAbsentFields) {
  const int64_t id = create_ok(R"({"name":"Travel","limit":50,"color":"#1e3a8a","plaidCats":["Travel"]})");
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO budget_categories (user_id, name, limit_amt, color) VALUES (2, 'Theirs', 1, '#000000')");
  });
  EXPECT_EQ(call("budget_update", R"({"args":{"id":2,"patch":{"name":""}}})").error(), "not_found");
  EXPECT_EQ(call("budget_update", R"({"args":{"id":99,"patch":{}}})").error(), "not_found");
  EXPECT_EQ(call("budget_update", R"({"args":{"id":1,"patch":{"name":"  "}}})").error(),
            "invalid_input:name must not be empty");

  auto r = call("budget_update", R"({"args":{"id":1,"patch":{}}})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text(), "null");
  EXPECT_EQ(get(id), R"({"id":1,"name":"Travel","limit":50.0,"color":"#1e3a8a","plaidCats":["Travel"]})");

  EXPECT_TRUE(call("budget_update", R"({"args":{"id":1,"patch":{"name":" Trips ","limit":75.5,"plaidCats":[],"color":null}}})").ok);
  EXPECT_EQ(get(id), R"({"id":1,"name":"Trips","limit":75.5,"color":"#1e3a8a","plaidCats":[]})");
  EXPECT_EQ(stored("plaid_cats", id), "[]");
}

TEST_F(Budgets, ReadingRuleAndOrder) {
  with_db([](db::Connection& c) {
    return c.execute(
        "INSERT INTO budget_categories (user_id, name, limit_amt, limit_amt_cents, color, plaid_cats) VALUES "
        "(1, 'beta', 123.456, NULL, '#111111', 'Travel,Shops'), (1, 'Alpha', 9, 5000, '#222222', NULL), "
        "(1, 'alpha', 1, NULL, '#333333', '[\"A\",\"B\"]'), (2, 'aaa', 1, NULL, '#444444', NULL)");
  });
  auto list = call("budget_list");
  ASSERT_TRUE(list.ok) << list.error();
  EXPECT_EQ(list.text(), R"([{"id":2,"name":"Alpha","limit":50.0,"color":"#222222","plaidCats":[]},)"
                         R"({"id":3,"name":"alpha","limit":1.0,"color":"#333333","plaidCats":["A","B"]},)"
                         R"({"id":1,"name":"beta","limit":123.46,"color":"#111111","plaidCats":[]}])");
  EXPECT_EQ(get(4), "null");

  // A row the reader cannot map fails the whole read.
  with_db([](db::Connection& c) { return c.execute("UPDATE budget_categories SET color = NULL WHERE id = 3"); });
  EXPECT_EQ(call("budget_list").error(), "internal_error");
}

TEST_F(Budgets, DeleteOnlyTheUsersOwn) {
  create_ok(R"({"name":"Mine","limit":1,"color":""})");
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO budget_categories (user_id, name, limit_amt, color) VALUES (2, 'Theirs', 1, '#000000')");
  });
  EXPECT_EQ(call("budget_delete", R"({"args":{"id":2}})").text(), "false");
  EXPECT_EQ(call("budget_delete", R"({"args":{"id":77}})").text(), "false");
  EXPECT_EQ(call("budget_delete", R"({"args":{"id":1}})").text(), "true");
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM budget_categories"); }), 1);
}

TEST_F(Budgets, SeedDefaultsOnce) {
  EXPECT_EQ(call("budget_seed_defaults").text(), "6");
  EXPECT_EQ(call("budget_seed_defaults").text(), "0");
  auto cents = with_db([](db::Connection& c) {
    return c.query_all("SELECT limit_amt_cents, plaid_cats FROM budget_categories ORDER BY id", {},
                       [](const db::Row& r) { return std::to_string(*r.get_i64(0)) + " " + *r.get_text(1); });
  });
  ASSERT_TRUE(cents);
  EXPECT_EQ(*cents, (std::vector<std::string>{
                        R"(60000 ["Food and Drink"])", R"(40000 ["Travel","Transportation"])",
                        R"(20000 ["Recreation","Entertainment"])", R"(30000 ["Shops"])", R"(25000 ["Healthcare"])",
                        R"(30000 ["Service","Utilities","Rent and Utilities"])"}));
  EXPECT_EQ(call("budget_list").value.as_array()[0].find("name")->as_string(), "Entertainment");
}

TEST_F(Budgets, PureMatchingCommands) {
  const std::string food = R"({"name":"Food & Dining","plaidCats":["Food and Drink"]})";
  const std::string txn = R"({"amountCents":1250,"date":"2026-03-31","merchantName":"Corner Cafe","category":["Food and Drink"]})";
  EXPECT_EQ(call("budget_matches", R"({"args":{"budget":)" + food + R"(,"txn":)" + txn + "}}").text(), "true");
  EXPECT_EQ(call("budget_matches_bulk", R"({"args":{"budgets":[],"txns":[]}})").text(), "[]");
  EXPECT_EQ(call("budget_matches_bulk", R"({"args":{"budgets":[)" + food + R"(,{"name":"Housing"}],"txns":[)" + txn +
                                            R"(,{"amountCents":-5,"date":"2026-03-01","category":["Food and Drink"]}]}})")
                .text(),
            "[[true,false],[false,false]]");

  const std::string txns =
      R"([{"amountCents":1000,"date":"2026-03-31","category":["Food and Drink"]},)"
      R"({"amountCents":700,"date":"2026-3-31","category":["Food and Drink"]},)"
      R"({"amountCents":9223372036854775807,"date":"2026-03-02","category":["Food and Drink"]}])";
  auto sum = [&](const char* key, const std::string& list) {
    return call("budget_sum_spent_cents",
                R"({"args":{"budget":)" + food + R"(,"txns":)" + list + R"(,"monthKey":")" + key + R"("}})")
        .text();
  };
  EXPECT_EQ(sum("2026-03", txns), std::to_string(LLONG_MAX));
  EXPECT_EQ(sum("2026-03", R"([{"amountCents":1000,"date":"2026-03-31","category":["Food and Drink"]},)"
                           R"({"amountCents":700,"date":"2026-3-31","category":["Food and Drink"]}])"),
            "1000");
  EXPECT_EQ(sum("", R"([{"amountCents":1000,"date":"2026-03-31","category":["Food and Drink"]},)"
                    R"({"amountCents":700,"date":"2026-3-31","category":["Food and Drink"]}])"),
            "1700");
}

TEST_F(Budgets, StorageCommandsNeedAnOpenDatabase) {
  { **db::lock_db_handle(*handle) = std::nullopt; }
  EXPECT_EQ(call("budget_list").error(), "db_not_open");
  EXPECT_EQ(call("budget_seed_defaults").error(), "db_not_open");
  // The pure ones need none.
  EXPECT_EQ(call("budget_matches_bulk", R"({"args":{"budgets":[],"txns":[]}})").text(), "[]");
}
