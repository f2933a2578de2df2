// The dashboard commands over a fresh ledger with one local user, a pinned clock and
// a pinned local time zone (UTC unless a test sets another with local_zone).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"
#include "shell/state.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::testing::dashboard {

inline core::TimePoint at(int y, unsigned m, unsigned d, int h, int min = 0) {
  using namespace std::chrono;
  return core::TimePoint(sys_days(year(y) / m / d)) + hours(h) + minutes(min);
}

class Dashboard : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    tz_.emplace("TZ", "UTC0");
    tzset();
    h.app.manage(boot);
    core::set_fixed_now(at(2026, 3, 10, 9));
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      return 0;
    });
  }
  void TearDown() override {
    core::set_fixed_now(std::nullopt);
    tz_.reset();
    tzset();
  }

  // The zone the local calendar date is taken in (a POSIX TZ text).
  static void local_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();

  void sql(const std::string& text) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute(text), text.c_str());
      return 0;
    });
  }
  std::optional<std::string> stored_ids() {
    return with_db([](db::Connection& c) {
      auto v = c.query_optional("SELECT dismissed_attention_ids_json FROM user_settings WHERE user_id = 1", {},
                                [](const db::Row& r) { return r.get_opt_text(0); });
      return v && *v ? **v : std::optional<std::string>();
    });
  }
  int64_t settings_rows() {
    return with_db([](db::Connection& c) {
      return *c.query_row("SELECT COUNT(*) FROM user_settings", {}, [](const db::Row& r) { return r.get_i64(0); });
    });
  }

  // The briefing's reply; a rejected call fails the test and gives null.
  json::Value briefing() {
    auto b = call("dashboard_assemble_briefing");
    EXPECT_TRUE(b.ok) << b.error();
    return b.ok ? b.value : json::Value();
  }

 private:
  std::optional<EnvScope> tz_;
};

// The compact JSON of the member at a path of keys ("" when it is missing).
inline std::string member(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (auto key : path) {
    at = at->is_object() ? at->find(key) : nullptr;
    if (!at) return "";
  }
  return json::dump(*at);
}

}  // namespace tobrink::testing::dashboard
