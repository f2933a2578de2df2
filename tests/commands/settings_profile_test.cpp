// Display name and enrollment-area override commands, against the real schema.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/recompute_spy.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;
using tobrink::testing::RecomputeSpy;

namespace {

class SettingsProfile : public ::testing::Test {
 protected:
  std::string set(const char* command, const std::string& args) {
    auto r = p.call(command, R"({"args":)" + args + "}");
    return r.ok ? r.text() : "ERR " + r.error();
  }
  std::string get(const char* command) {
    auto r = p.call(command);
    return r.ok ? r.text() : "ERR " + r.error();
  }
  PayHarness p;
};

}  // namespace

TEST_F(SettingsProfile, DisplayNameNormalising) {
  const std::string sixty_four(64, 'a');
  const std::string accented = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xC3\xA9";  // é, two bytes each
    return s;
  }();
  struct Case {
    std::string args;
    std::string stored;  // JSON of the getter afterwards, or the error
  } cases[] = {
      {R"({"value":"  Ada   Lovelace\tof  Byron "})", R"("Ada Lovelace of Byron")"},
      {R"({"value":""})", "null"},
      {R"({"value":"   \n "})", "null"},
      {R"({"value":null})", "null"},
      {R"({})", "null"},
      {R"({"value":")" + sixty_four + R"("})", "\"" + sixty_four + "\""},
      {R"({"value":")" + sixty_four + R"(a"})", "ERR invalid_input:display name exceeds 64-character limit"},
      {R"({"value":"  )" + std::string(63, 'b') + R"("})", "\"" + std::string(63, 'b') + "\""},
      {R"({"value":")" + accented + R"("})", "\"" + accented + "\""},
      {R"({"value":"x)" + std::string(70, ' ') + R"(y"})", "ERR invalid_input:display name exceeds 64-character limit"},
      {R"({"value":"Grace\u00A0\u2003Hopper"})", R"("Grace Hopper")"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(set("settings_set_display_name", R"({"value":"before"})"), "null");
    const std::string reply = set("settings_set_display_name", c.args);
    if (c.stored.rfind("ERR ", 0) == 0) {
      EXPECT_EQ(reply, c.stored) << c.args;
      EXPECT_EQ(get("settings_get_display_name"), R"("before")") << "a refused name writes nothing";
    } else {
      EXPECT_EQ(reply, "null") << c.args;
      EXPECT_EQ(get("settings_get_display_name"), c.stored) << c.args;
    }
  }
}

TEST_F(SettingsProfile, GettersWithoutARowAndFirstSetterCreatesIt) {
  EXPECT_EQ(get("settings_get_display_name"), "null");
  EXPECT_EQ(get("settings_get_fehb_area_override"), "null");
  EXPECT_EQ(set("settings_set_fehb_area_override", R"({"value":"va"})"), "null");
  EXPECT_EQ(p.with_conn([&](db::Connection& c) {
    return c.query_row("SELECT COUNT(*) FROM user_settings WHERE user_id = ?1", {p.user_id},
                       [](const db::Row& r) { return r.get_i64(0); }).value_or(-1);
  }), 1);
  EXPECT_EQ(get("settings_get_display_name"), "null");
  EXPECT_EQ(get("settings_get_fehb_area_override"), R"("va")");
}

TEST_F(SettingsProfile, AreaOverrideValuesAndRecompute) {
  struct Case {
    const char* args;
    const char* reply;
    const char* stored;  // getter afterwards
    bool recompute;
  } cases[] = {
      {R"({"value":" VA "})", "null", R"("va")", true},
      {R"({"value":"Nationwide"})", "null", R"("nationwide")", true},
      {R"({"value":"Virginia"})", R"(ERR invalid_input:unknown enrollment area: Virginia)", R"("nationwide")", false},
      {R"({"value":"  zz "})", R"(ERR invalid_input:unknown enrollment area:   zz )", R"("nationwide")", false},
      {R"({"value":"DC"})", "null", R"("dc")", true},
      {R"({"value":null})", "null", "null", true},
      {R"({"value":"  "})", "null", "null", true},
  };
  for (const auto& c : cases) {
    RecomputeSpy spy(p.h);
    EXPECT_EQ(set("settings_set_fehb_area_override", c.args), c.reply) << c.args;
    EXPECT_EQ(get("settings_get_fehb_area_override"), c.stored) << c.args;
    if (c.recompute) {
      ASSERT_EQ(spy.requests.size(), 1u) << c.args;
      EXPECT_EQ(spy.requests[0].user, p.user_id);
      EXPECT_EQ(spy.requests[0].reason, "settings_set_fehb_area_override");
      EXPECT_TRUE(spy.requests[0].lock_was_free) << "the recompute is requested after the lock is released";
    } else {
      EXPECT_TRUE(spy.requests.empty()) << c.args;
    }
  }
}

TEST_F(SettingsProfile, DisplayNameRequestsNoRecompute) {
  RecomputeSpy spy(p.h);
  EXPECT_EQ(set("settings_set_display_name", R"({"value":"Ada"})"), "null");
  EXPECT_TRUE(spy.requests.empty());
}

TEST_F(SettingsProfile, FailedUpsertIsLoggedAndInternal) {
  p.exec("CREATE TRIGGER refuse_names BEFORE INSERT ON user_settings BEGIN SELECT RAISE(ABORT, 'nope'); END");
  log::CaptureSink logs;
  RecomputeSpy spy(p.h);
  EXPECT_EQ(set("settings_set_display_name", R"({"value":"Ada"})"), "ERR internal_error");
  EXPECT_EQ(set("settings_set_fehb_area_override", R"({"value":"va"})"), "ERR internal_error");
  auto events = logs.find("settings command failed", "tobrink_lib::commands::settings");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, log::Level::Error);
  ASSERT_NE(events[0].field("error"), nullptr);
  EXPECT_NE(events[0].field("error")->find("nope"), std::string::npos);
  EXPECT_TRUE(spy.requests.empty());
}

TEST_F(SettingsProfile, UnreadableStoredValueReadsAsNull) {
  p.exec("INSERT INTO user_settings (user_id, display_name) VALUES (?1, x'4142')", {p.user_id});
  log::CaptureSink logs;
  EXPECT_EQ(get("settings_get_display_name"), "null");
  EXPECT_TRUE(logs.events().empty());
}

TEST(SettingsNoDatabase, EveryCommandAnswersDbNotOpen) {
  tobrink::testing::IpcHarness h;
  h.app.manage(std::make_shared<db::DbHandle>());
  const std::string long_name = R"({"args":{"value":")" + std::string(80, 'a') + R"("}})";
  const std::pair<const char*, std::string> calls[] = {
      {"settings_get_display_name", "{}"},
      {"settings_set_display_name", long_name},
      {"settings_get_fehb_area_override", "{}"},
      {"settings_set_fehb_area_override", R"({"args":{"value":"Virginia"}})"},
      {"settings_get_gs_profile", "{}"},
      {"settings_set_gs_profile", R"({"args":{"profile":{"gsStep":11}}})"},
      {"gs_project_salary_schedule", R"({"args":{"asOfDate":"2025-13-01","targetDate":"2030-01-01"}})"},
      {"calendar_fehb_find_plans_by_state", R"({"args":{"stateCode":"va"}})"},
      {"calendar_fehb_is_plan_available_somewhere", R"({"args":{"planCode":"72-004"}})"},
  };
  for (const auto& [name, payload] : calls) {
    auto r = h.call(name, payload);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error(), "db_not_open") << name;
  }
  // Malformed args are refused before the lock.
  auto bad = h.call("settings_set_display_name", R"({"args":{"value":5}})");
  EXPECT_NE(bad.error(), "db_not_open");
  EXPECT_NE(bad.error().find("invalid args `args` for command `settings_set_display_name`"), std::string::npos)
      << bad.error();
}
