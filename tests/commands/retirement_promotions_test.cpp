/*
 * Checks the planned-promotion commands from JSON payload to stored row and back, over an
 * in-memory SQLite database that the fixture builds afresh for each test. Payloads go through the
 * IPC harness, while the fixture's SQL helpers reach the connection held by the managed DbHandle,
 * so a test can compare a command's reply with what the table really holds. The helpers take the
 * connection's lock only for their own statement, and no guard is held across a command call. The
 * last test breaks the schema and then closes the connection to see which error text the caller
 * gets and what goes to the log.
 */
#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "core/log.hpp"
#include "support/ipc.hpp"

using tobrink::testing::IpcHarness;
namespace db = tobrink::db;
namespace tlog = tobrink::log;

namespace {

// The users table starts empty. With foreign keys on and user_id NOT NULL, a first insert can
// succeed only if the command has put a user row in place itself.
class PlannedPromotions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handle is managed while still empty; the try_state call below finds it again and fills
    // in the connection.
    h.app.manage(std::make_shared<db::DbHandle>());
    auto conn = db::Connection::open_in_memory();
    ASSERT_TRUE(conn);
    // SQLite keeps foreign_keys per connection, not in the schema, so it has to be switched on
    // here for the REFERENCES clause to be enforced.
    ASSERT_TRUE(conn->execute_batch(
        "PRAGMA foreign_keys = ON;"
        "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, password TEXT NOT NULL,"
        " created_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "CREATE TABLE user_planned_promotions (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL "
        "REFERENCES users(id) ON DELETE CASCADE, effective_date TEXT NOT NULL, target_grade TEXT NOT NULL, target_step "
        "INTEGER NOT NULL, notes TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')), annual_salary_override_cents "
        "INTEGER);"
        "CREATE INDEX idx_user_planned_promotions_user_date ON user_planned_promotions (user_id, effective_date);"));
    auto guard = h.app.try_state<db::DbHandle>()->conn.lock();
    **guard = std::move(*conn);
  }

  // Gives back the reply text, which is the new row's id, or else the error text, so one EXPECT_EQ
  // can cover either outcome. The input is pasted in as raw JSON and must be a complete value.
  std::string insert(const std::string& input) {
    auto r = h.call("planned_promotions_insert", R"({"input":)" + input + "}");
    return r.ok ? r.text() : r.error();
  }

  // Reads column 0 as text, so a query for a number has to turn it into text first. Without a
  // result it answers "(none)", which fails the caller's comparison instead of dereferencing
  // nothing.
  std::string query(const std::string& sql) {
    auto guard = h.app.try_state<db::DbHandle>()->conn.lock();
    auto v = (**guard)->query_row(sql, {}, [](const db::Row& r) { return r.get_text(0); });
    return v ? *v : "(none)";
  }

  // ASSERT_TRUE needs a void function and returns from this helper only: a failed batch marks the
  // test as failed, but the caller carries on.
  void exec(const std::string& sql) {
    auto guard = h.app.try_state<db::DbHandle>()->conn.lock();
    ASSERT_TRUE((**guard)->execute_batch(sql));
  }

  IpcHarness h;
};

}  // namespace

TEST_F(PlannedPromotions, InsertListUpdateDelete) {
  EXPECT_EQ(insert(R"({"effectiveDate":"2028-03-01","targetGrade":"GS-13","targetStep":1})"), "1");
  // Step 10 and 100000000 cents are the highest values accepted, and the unknown key "other" must
  // be ignored, not refused.
  EXPECT_EQ(insert(R"({"effectiveDate":"2027-06-15","targetGrade":"GS-12","targetStep":10,"notes":"ladder",)"
                   R"("annualSalaryOverrideCents":100000000,"other":true})"),
            "2");
  auto list = h.call("planned_promotions_list");
  ASSERT_TRUE(list.ok) << list.error();
  // Fatal, because the lines below index elements 0 and 1.
  ASSERT_EQ(list.value.size(), 2u);
  const std::string first = tobrink::json::dump(list.value.as_array()[0]);
  // createdAt comes from SQLite's clock, so the text is cut just before it. Row 2 is listed first
  // because 2027-06-15 precedes 2028-03-01: the order follows the effective date, not the id.
  EXPECT_EQ(first.substr(0, first.find(R"(,"createdAt")")),
            R"({"id":2,"effectiveDate":"2027-06-15","targetGrade":"GS-12","targetStep":10,"notes":"ladder",)"
            R"("annualSalaryOverrideCents":100000000)");
  const std::string second = tobrink::json::dump(list.value.as_array()[1]);
  // The quote that ends the pattern shows createdAt to be a string, while the two omitted optional
  // fields come back as null.
  EXPECT_NE(second.find(R"("notes":null,"annualSalaryOverrideCents":null,"createdAt":")"), std::string::npos) << second;

  auto updated = h.call("planned_promotions_update",
                        R"({"id":1,"input":{"effectiveDate":"2029-01-01","targetGrade":"GS-14","targetStep":2}})");
  ASSERT_TRUE(updated.ok) << updated.error();
  EXPECT_EQ(updated.text(), "null");
  // The update answers only null, so the change is confirmed in the table.
  EXPECT_EQ(query("SELECT target_grade || '/' || effective_date FROM user_planned_promotions WHERE id = 1"), "GS-14/2029-01-01");

  EXPECT_EQ(h.call("planned_promotions_delete", R"({"id":1})").text(), "true");
  // Deleting a row that is gone is a normal answer of false, whereas updating it is an error.
  EXPECT_EQ(h.call("planned_promotions_delete", R"({"id":1})").text(), "false");
  EXPECT_EQ(h.call("planned_promotions_update",
                   R"({"id":1,"input":{"effectiveDate":"2029-01-01","targetGrade":"GS-14","targetStep":2}})").error(),
            "not_found");
}

// Dates written without leading zeros used to be stored as written and then sorted as text.
TEST_F(PlannedPromotions, EffectiveDatesAreStoredZeroPadded) {
  EXPECT_EQ(insert(R"({"effectiveDate":"2027-2-1","targetGrade":"GS-12","targetStep":1})"), "1");
  // As text, "2027-2-1" would sort after "2027-10-01" because '2' is greater than '1'. Stored as
  // "2027-02-01" it sorts first, which the list check below relies on.
  EXPECT_EQ(insert(R"({"effectiveDate":"2027-10-01","targetGrade":"GS-13","targetStep":1})"), "2");
  EXPECT_EQ(query("SELECT effective_date FROM user_planned_promotions WHERE id = 1"), "2027-02-01");
  auto list = h.call("planned_promotions_list");
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(*list.value.as_array()[0].find("effectiveDate"), tobrink::json::Value("2027-02-01"));
  // An update has to pad the date just as an insert does.
  ASSERT_TRUE(h.call("planned_promotions_update",
                     R"({"id":2,"input":{"effectiveDate":"2026-9-3","targetGrade":"GS-13","targetStep":1}})").ok);
  EXPECT_EQ(query("SELECT effective_date FROM user_planned_promotions WHERE id = 2"), "2026-09-03");
}

TEST_F(PlannedPromotions, Validation) {
  struct Case {
    std::string input;
    std::string error;
  };
  // The last two cases fail while the arguments are being decoded, so their text names the
  // command. A step of 0 or 11 decodes as u32 and is then refused by the range check, but -1 does
  // not get that far.
  const Case cases[] = {
      {R"({"effectiveDate":"2027-02-30","targetGrade":"GS-12","targetStep":1})",
       "invalid_input:effective_date '2027-02-30' is not YYYY-MM-DD"},
      {R"({"effectiveDate":"2027-02-01T00:00","targetGrade":"GS-12","targetStep":1})",
       "invalid_input:effective_date '2027-02-01T00:00' is not YYYY-MM-DD"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":0})", "invalid_input:target_step must be 1..=10; got 0"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":11})", "invalid_input:target_step must be 1..=10; got 11"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-16","targetStep":1})",
       "invalid_input:target_grade 'GS-16' is not a valid GS grade (expected GS-1..GS-15)"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"13","targetStep":1})",
       "invalid_input:target_grade '13' is not a valid GS grade (expected GS-1..GS-15)"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":1,"annualSalaryOverrideCents":0})",
       "invalid_input:annual_salary_override_cents must be positive when set; got 0"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":1,"annualSalaryOverrideCents":-4})",
       "invalid_input:annual_salary_override_cents must be positive when set; got -4"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":1,"annualSalaryOverrideCents":100000001})",
       "invalid_input:annual_salary_override_cents 100000001 exceeds the $1000000 maximum"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12"})",
       "invalid args `input` for command `planned_promotions_insert`: missing field `targetStep`"},
      {R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":-1})",
       "invalid args `input` for command `planned_promotions_insert`: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert(c.input), c.error) << c.input;
  // Appending '' turns the count into text for the helper.
  EXPECT_EQ(query("SELECT COUNT(*) || '' FROM user_planned_promotions"), "0");
  // AUTOINCREMENT does not hand out a used id again, so getting 1 also shows that no refused input
  // was stored and then deleted. GS-15 step 10 is the top of both ranges.
  EXPECT_EQ(insert(R"({"effectiveDate":"2027-02-01","targetGrade":"GS-15","targetStep":10})"), "1");
}

TEST_F(PlannedPromotions, OtherUsersRowsAreUntouched) {
  // The two users get ids 1 and 2 in insertion order, and the promotion belongs to user 2. The
  // commands must treat it as if it did not exist.
  exec("INSERT INTO users (email, password) VALUES ('a@x', ''), ('b@x', '');"
       "INSERT INTO user_planned_promotions (user_id, effective_date, target_grade, target_step) VALUES "
       "(2, '2027-01-01', 'GS-11', 1);");
  EXPECT_EQ(h.call("planned_promotions_update",
                   R"({"id":1,"input":{"effectiveDate":"2029-01-01","targetGrade":"GS-14","targetStep":2}})").error(),
            "not_found");
  EXPECT_EQ(h.call("planned_promotions_delete", R"({"id":1})").text(), "false");
  EXPECT_EQ(h.call("planned_promotions_list").text(), "[]");
  EXPECT_EQ(query("SELECT target_grade FROM user_planned_promotions WHERE id = 1"), "GS-11");
}

TEST_F(PlannedPromotions, ClosedDatabaseAndDatabaseErrors) {
  // The users table stays for now, so resolving the user still works and the failure comes from
  // the promotions statement itself.
  exec("DROP TABLE user_planned_promotions");
  tlog::CaptureSink sink;
  EXPECT_EQ(insert(R"({"effectiveDate":"2027-02-01","targetGrade":"GS-12","targetStep":1})"), "internal_error");
  EXPECT_EQ(h.call("planned_promotions_list").error(), "internal_error");
  EXPECT_EQ(sink.find("planned_promotions_insert: db error", "tobrink_lib::commands::planned_promotions").size(), 1u);
  EXPECT_EQ(sink.find("planned_promotions_list: db error", "tobrink_lib::commands::planned_promotions").size(), 1u);
  // Now the step before it fails, which is logged under a different message although the caller
  // sees the same "internal_error".
  exec("DROP TABLE users");
  EXPECT_EQ(h.call("planned_promotions_delete", R"({"id":1})").error(), "internal_error");
  EXPECT_EQ(sink.find("planned_promotions: user resolve failed", "tobrink_lib::commands::planned_promotions").size(), 1u);
  {
    // Empties the managed handle without removing it. The inner block releases the guard before
    // the next command needs the connection.
    auto guard = h.app.try_state<db::DbHandle>()->conn.lock();
    (**guard).reset();
  }
  EXPECT_EQ(h.call("planned_promotions_list").error(), "db_not_open");
}
