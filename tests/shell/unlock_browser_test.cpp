// The lockout as the unlock page meets it: over the browser host, with the clock
// pinned and moved by the test.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/lockout.hpp"
#include "support/browser_client.hpp"
#include "unlock_test_support.hpp"

using namespace tobrink;
using namespace tobrink::shell::unlock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBrowserPassword = "correct horse battery staple";

struct UnlockPage {
  tobrink::testing::DataDirScope dir;
  tobrink::testing::PinnedClock clock;
  tobrink::testing::BrowserHarness h{app::build_command_table(),
                                     {{.label = "main", .page = "index.html"}, {.label = "unlock", .page = "unlock.html"}}};
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::shared_ptr<shell::UnlockSession> session = std::make_shared<shell::UnlockSession>();

  UnlockPage() {
    tobrink::testing::fill_master_key(*boot);
    tobrink::testing::configure_in_boot(*boot, kBrowserPassword, tobrink::testing::kCheapPasswordCosts);
    h.app.manage(boot);
    h.app.manage(session);
    use_costs(tobrink::testing::kCheapPasswordCosts);
  }
  // The Argon2id costs db_unlock derives at from here on.
  void use_costs(const crypto::PasswordHashParams& costs) {
    h.app.manage(std::make_shared<shell::Environment>(tobrink::testing::environment_with(costs)));
  }
  std::string attempt(const std::string& password) {
    auto r = h.client("unlock").call("db_unlock", json::dump(json::ObjectWriter{}.field("password", password).done()));
    EXPECT_EQ(r.status, 200);
    return r.text();
  }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    const auto events = db::read_pending_events().value();
    for (const auto& e : events) out.push_back(e.event_type + " " + json::dump(json::to_value(e.metadata)));
    return out;
  }
};

constexpr const char* kWrong = R"({"ok":false,"reason":"wrong_password"})";
std::string locked(int seconds) {
  return R"({"ok":false,"reason":"locked_out","remainingSeconds":)" + std::to_string(seconds) + "}";
}

}  // namespace

TEST(UnlockBrowser, LockoutScript) {
  UnlockPage p;
  ASSERT_TRUE(p.h.host) << p.h.start_error;

  // Three wrong passwords, then the fourth locks for 30 s.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.attempt("wrong"), kWrong) << i;
  EXPECT_EQ(p.attempt("wrong"), locked(30));
  EXPECT_EQ(p.queued().back(), R"(unlock_lockout_begin {"attempts":4,"lockout_seconds":30})");
  EXPECT_EQ(p.queued().at(3), R"(unlock_failure {"attempts":4,"now_locked":true})");
  const auto events_so_far = p.queued().size();

  // Ten seconds later: refused without a check, nothing counted.
  p.clock.advance(10s);
  EXPECT_EQ(p.attempt(kBrowserPassword), locked(20));
  EXPECT_EQ(p.queued().size(), events_so_far);
  EXPECT_EQ(load_lockout_state(p.boot->master_key.view())->attempts, 4u);

  // Run out: the fifth failure locks for 120 s at once.
  p.clock.advance(21s);
  EXPECT_EQ(p.attempt("wrong"), locked(120));
  EXPECT_EQ(p.queued().at(events_so_far), R"(unlock_lockout_end {"attempts":4})");

  // Deleting the lockout file after five failures: the floor's count stands.
  p.clock.advance(1h);
  fs::remove(p.dir.file(kLockoutFile));
  EXPECT_EQ(p.attempt(kBrowserPassword), locked(120));
  p.clock.advance(121s);

  // Sixth, seventh and eighth failures.
  EXPECT_EQ(p.attempt("wrong"), locked(600));
  p.clock.advance(601s);
  EXPECT_EQ(p.attempt("wrong"), locked(3'600));
  p.clock.advance(3'601s);
  EXPECT_EQ(p.attempt("wrong"), locked(86'400));

  // An edited lockout file: a day, whatever is typed, and a tamper event each time.
  p.clock.advance(std::chrono::hours(25));
  std::string text = tobrink::testing::read_file(p.dir.file(kLockoutFile));
  text.replace(text.find("\"attempts\": 8"), 13, "\"attempts\": 0");
  tobrink::testing::write_file(p.dir.file(kLockoutFile), text);
  EXPECT_EQ(p.attempt(kBrowserPassword), locked(86'400));
  EXPECT_EQ(p.queued().back(), "unlock_lockout_tampered null");

  // Without the file the floor (8) still locks for a day from the next attempt on.
  fs::remove(p.dir.file(kLockoutFile));
  EXPECT_EQ(p.attempt(kBrowserPassword), locked(86'400));
  p.clock.advance(std::chrono::hours(24));
  EXPECT_EQ(p.attempt(kBrowserPassword), R"({"ok":true,"reason":null})");
  EXPECT_EQ(p.queued().back(), R"(unlock_success {"source":"unlock-window"})");
  EXPECT_TRUE(p.h.host->shown("main"));
  EXPECT_FALSE(p.h.host->shown("unlock"));
  EXPECT_EQ(p.h.host->focused(), "main");
  EXPECT_TRUE((**p.session->key.lock()).has_value());
  EXPECT_FALSE(fs::exists(p.dir.file(kFloorFile)));

  // From the main window the command is refused.
  EXPECT_EQ(p.h.client("main").call("db_unlock", R"({"password":"x"})").text(),
            R"({"ok":false,"reason":"invalid_payload"})");
}

// Attempts sent all at once count one by one, as typed: none reads the lockout file
// before the one ahead of it has saved its count.
TEST(UnlockBrowser, AttemptsSentTogetherCountOneByOne) {
  UnlockPage p;
  ASSERT_TRUE(p.h.host) << p.h.start_error;
  // A check that takes a little while, as a real one does (every attempt is wrong).
  p.use_costs(crypto::PasswordHashParams{0x13, 1024, 1, 1, 32});
  constexpr int kCallers = 8;
  std::vector<std::string> answers(kCallers);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) callers.emplace_back([&, i] { answers[i] = p.attempt("wrong"); });
  }
  // Three failures, the fourth locks, and the rest are refused unchecked.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), kWrong), 3);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), locked(30)), kCallers - 3);
  EXPECT_EQ(load_lockout_state(p.boot->master_key.view())->attempts, 4u);
}
