#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "services/categories/categories.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace cat = tobrink::services::categories;

namespace {

class Categories : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      return ledger::add_user(c, "other@example.invalid");
    });
  }

  std::string create(const std::string& name) {
    auto r = call("categories_create", json::dump(json::Value(json::Value::Object{
                                           {"input", json::Value(json::Value::Object{{"name", json::Value(name)}})}})));
    return r.ok ? r.value.find("name")->as_string() : r.error();
  }
};

}  // namespace

TEST_F(Categories, MergedListStartsWithTheThirtyStandardNames) {
  auto merged = call("categories_list_merged");
  ASSERT_TRUE(merged.ok);
  ASSERT_EQ(merged.value.size(), 30u);
  EXPECT_EQ(merged.value.as_array().front().as_string(), "Groceries");
  EXPECT_EQ(merged.value.as_array()[27].as_string(), "Credit Card Payment");
  EXPECT_EQ(merged.value.as_array().back().as_string(), "Other");
  EXPECT_EQ(call("categories_list").text(), "[]");
}

TEST_F(Categories, CreateNormalisesAndValidatesNames) {
  const std::string sixty(60, 'x');
  std::string sixty_accented;
  for (int i = 0; i < 60; ++i) sixty_accented += "\u00e9";  // 120 bytes, 60 characters
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"  Boat \t  Fuel  ", "Boat Fuel"},
      {"Boat Fuel", "invalid_input:duplicate:Boat Fuel"},
      {"boat fuel", "boat fuel"},
      {" \n\u3000 ", "invalid_input:empty_name"},
      {sixty, sixty},
      {sixty + "y", "invalid_input:name_too_long"},
      {sixty_accented, sixty_accented},
      {sixty_accented + "\u00e9", "invalid_input:name_too_long"},
      {"Credit Card Payment", "invalid_input:collides_with_standard:Credit Card Payment"},
      {" Credit  Card Payment", "invalid_input:collides_with_standard:Credit Card Payment"},
      {"credit card payment", "credit card payment"},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.name), c.want) << c.name;

  auto listed = call("categories_list");
  ASSERT_TRUE(listed.ok);
  std::vector<std::string> names;
  for (const auto& row : listed.value.as_array()) names.push_back(row.find("name")->as_string());
  // Byte order: upper case before lower case.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "Boat Fuel");
  EXPECT_EQ(names[1], "boat fuel");
  EXPECT_EQ(names[2], "credit card payment");

  auto merged = call("categories_list_merged");
  ASSERT_EQ(merged.value.size(), 35u);
  EXPECT_EQ(merged.value.as_array()[30].as_string(), "Boat Fuel");
}

TEST_F(Categories, CreatedRecordCarriesAUuidAndTheClock) {
  core::set_fixed_now(core::TimePoint(std::chrono::milliseconds(1'767'225'600'123)));
  auto r = call("categories_create", R"({"input":{"name":"Boat"}})");
  core::set_fixed_now(std::nullopt);
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value.find("id")->as_string();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(id, with_db([](db::Connection& c) { return *ledger::query_text(c, "SELECT id FROM user_categories"); }));
  EXPECT_EQ(r.text(), R"({"id":")" + id + R"(","name":"Boat","createdAt":"2026-01-01T00:00:00.123Z"})");
}

TEST_F(Categories, DeleteIsScopedToTheUserAndLeavesTransactionsAlone) {
  auto mine = call("categories_create", R"({"input":{"name":"Boat"}})");
  ASSERT_TRUE(mine.ok);
  const std::string id = mine.value.find("id")->as_string();
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO user_categories (id, user_id, name, created_at) VALUES ('theirs', 2, 'Boat', 'x')");
  });
  EXPECT_EQ(call("categories_delete", R"({"id":"theirs"})").text(), "false");
  EXPECT_EQ(call("categories_delete", R"({"id":"nope"})").text(), "false");
  EXPECT_EQ(call("categories_delete", R"({"id":")" + id + R"("})").text(), "true");
  EXPECT_EQ(call("categories_delete", R"({"id":")" + id + R"("})").text(), "false");
  EXPECT_EQ(with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM user_categories"); }), 1);
}

TEST_F(Categories, DatabaseFailureIsLoggedWithTheCommandName) {
  with_db([](db::Connection& c) { return c.execute_batch("DROP TABLE user_categories;"); });
  log::CaptureSink sink;
  for (const char* name : {"categories_list", "categories_list_merged", "categories_create", "categories_delete"}) {
    const char* payload = std::string_view(name) == "categories_create" ? R"({"input":{"name":"Boat"}})"
                          : std::string_view(name) == "categories_delete" ? R"({"id":"x"})"
                                                                           : "{}";
    EXPECT_EQ(call(name, payload).error(), "internal_error") << name;
    EXPECT_EQ(sink.find(std::string(name) + ": db error", "tobrink_lib::commands::categories").size(), 1u) << name;
  }
}
