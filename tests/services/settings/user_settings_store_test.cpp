#include <functional>

#include <gtest/gtest.h>

#include "services/settings/user_settings_store.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
namespace st = tobrink::services::settings;
namespace ledger = tobrink::testing::ledger;

namespace {

class UserSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override { user = ledger::add_user(conn, "local@example.invalid"); }
  std::optional<std::string> text(const char* column) {
    return ledger::query_text(conn, (std::string("SELECT ") + column + " FROM user_settings WHERE user_id = ?1").c_str(),
                              {user});
  }
  db::Connection conn = ledger::open_ledger_db();
  int64_t user = 0;
};

TEST_F(UserSettingsStore, ReadsNoneWithoutARow) {
  EXPECT_EQ(st::read_birth_date(conn, user).value(), std::nullopt);
  EXPECT_EQ(st::read_fers_start_date(conn, user).value(), std::nullopt);
  EXPECT_EQ(st::read_tsp_contribution(conn, user).value(), std::nullopt);
  const auto dates = st::read_service_dates(conn, user).value();
  EXPECT_EQ(dates.birth_date, std::nullopt);
  EXPECT_EQ(dates.fers_start_date, std::nullopt);
  EXPECT_EQ(st::read_notification_columns(conn, user).value(), std::nullopt);
  // The assistant's context tells a user without a row from a failed read by this code.
  st::PromptColumns prompt;
  auto read = st::read_prompt_columns(conn, user, prompt);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, core::Code::not_found);
}

// Every setter shares the row with the others: an upsert that replaced the row would
// wipe what the other pages saved.
TEST_F(UserSettingsStore, EachSetterLeavesTheOtherColumnsAlone) {
  ledger::check(conn.execute("INSERT INTO user_settings (user_id, birth_date, fers_start_date, display_name) "
                             "VALUES (?1, '1970-02-03', '2001-05-06', 'Ann')",
                             {user}),
                "seed");
  const struct {
    const char* name;
    std::function<core::Result<void>()> write;
  } setters[] = {
      {"area override", [&] { return st::write_area_override(conn, user, std::string("dc")); }},
      {"social security mirror",
       [&] { return st::write_social_security_mirror(conn, user, 1234.5, std::string("2026-01-01")); }},
      {"notification columns", [&] { return st::write_notification_columns(conn, user, "21:00", "07:30", 5, false); }},
  };
  for (const auto& s : setters) {
    ASSERT_TRUE(s.write()) << s.name;
    EXPECT_EQ(st::read_birth_date(conn, user).value(), "1970-02-03") << s.name;
    EXPECT_EQ(st::read_fers_start_date(conn, user).value(), "2001-05-06") << s.name;
    EXPECT_EQ(st::read_display_name(conn, user).value(), "Ann") << s.name;
  }
  EXPECT_EQ(st::read_area_override(conn, user).value(), "dc");
  EXPECT_EQ(text("ss_pia_as_of"), "2026-01-01");
  const auto n = st::read_notification_columns(conn, user).value();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->quiet_hours_start, "21:00");
  EXPECT_EQ(n->quiet_hours_end, "07:30");
  EXPECT_EQ(n->os_toast_daily_cap, 5);
  EXPECT_EQ(n->os_toast_enabled, 0);

  ASSERT_TRUE(st::write_display_name(conn, user, std::nullopt));
  EXPECT_EQ(st::read_display_name(conn, user).value(), std::nullopt);
  EXPECT_EQ(st::read_area_override(conn, user).value(), "dc");
}

TEST_F(UserSettingsStore, SetterCreatesTheRowWhenMissing) {
  ASSERT_TRUE(st::write_display_name(conn, user, std::string("Bo")));
  EXPECT_EQ(st::read_display_name(conn, user).value(), "Bo");
  EXPECT_EQ(st::read_birth_date(conn, user).value(), std::nullopt);
}

}  // namespace
