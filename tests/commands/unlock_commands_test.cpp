// db_unlock, db_unlock_quit and verify_unlock_window_integrity through the dispatcher.
#include <gtest/gtest.h>

#include "commands/unlock.hpp"
#include "core/log.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/lockout.hpp"
#include "shell/unlock_test_support.hpp"

using namespace tobrink;
using namespace tobrink::shell::unlock;
using tobrink::commands::unlock::kCommandsTarget;
using namespace std::chrono_literals;
using tobrink::testing::read_file;
using tobrink::testing::write_file;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "correct horse battery staple";

// A configured installation whose password is kPassword, with cheap hashing costs so that the many
// unlock attempts stay quick. The pinned clock moves only when a test advances it, which lets
// exact lockout seconds be checked. Each test makes its own instance and so starts without
// failures.
struct UnlockWindow : tobrink::testing::ShellFixture {
  tobrink::testing::PinnedClock clock;
  UnlockWindow() : ShellFixture(tobrink::testing::kCheapPasswordCosts) {
    tobrink::testing::configure_in_boot(*boot, kPassword, costs);
  }

  std::span<const std::uint8_t> master() const { return boot->master_key.view(); }
  // A state that cannot be loaded fails the test, then reads as the default one so that the caller
  // can go on.
  LockoutState state_on_disk() {
    auto s = load_lockout_state(master());
    EXPECT_TRUE(s);
    return s.value_or(LockoutState{});
  }
  // Returns 0 both for a valid floor of zero and for a floor that is absent or unreadable. A test
  // that needs to know the file is there has to check for it separately.
  std::uint32_t floor_on_disk() {
    const FloorRead f = read_floor(master());
    return f.kind == FloorRead::Kind::Valid ? f.floor : 0;
  }
  // n wrong passwords, each past any running lockout.
  void fail(int n) {
    for (int i = 0; i < n; ++i) {
      // 25 hours is longer than the longest lockout of 24, so each attempt is really checked and
      // counted. After fail(n) on a new fixture the count is exactly n, and the lockout of the
      // last failure has only just begun.
      clock.advance(std::chrono::hours(25));
      auto r = unlock("wrong");
      // A fatal check inside a helper ends the helper, not the test that called it.
      ASSERT_EQ(r.value.find("ok")->as_bool(), false);
    }
  }
};

// When there is no text reason, as on success where it is null, the whole reply is returned, so a
// failed comparison prints what really came back.
std::string reason(const tobrink::testing::Reply& r) {
  const auto* v = r.value.find("reason");
  return v && v->is_string() ? v->as_string() : r.text();
}

}  // namespace

// The three commands refuse a foreign window in different ways: db_unlock gives an ordinary reply
// with invalid_payload, the integrity check gives an error, and quit answers null as usual but
// does not exit.
TEST(UnlockCommands, OnlyTheUnlockWindowMayCall) {
  UnlockWindow w;
  log::CaptureSink sink;
  auto r = w.h.call("db_unlock", R"({"password":"x"})", "main");
  EXPECT_EQ(r.text(), R"({"ok":false,"reason":"invalid_payload"})");
  EXPECT_EQ(*sink.find("db_unlock invoked from non-unlock window — rejecting", kCommandsTarget).at(0).field("label"), "main");
  EXPECT_EQ(w.h.call("verify_unlock_window_integrity", "{}", "setup").error(), "unauthorized_caller");
  EXPECT_EQ(w.h.call("db_unlock_quit", "{}", "main").text(), "null");
  EXPECT_EQ(sink.find("db_unlock_quit invoked from non-unlock window — ignoring").size(), 1u);
  EXPECT_FALSE(w.h.app.exit_requested());
  EXPECT_FALSE(fs::exists(w.dir.path()));  // nothing written anywhere
}

TEST(UnlockCommands, PasswordLengths) {
  UnlockWindow w;
  log::CaptureSink sink;
  // Over the payload cap: refused before anything is read or written.
  EXPECT_EQ(reason(w.unlock(std::string(8'193, 'a'))), "invalid_length");
  EXPECT_EQ(*sink.find("db_unlock: password payload exceeds hard byte cap").at(0).field("bytes"), "8193");
  EXPECT_FALSE(fs::exists(w.dir.path()));
  // Outside 1 to 1,024 bytes: refused after the file checks, unchanged state saved, no event.
  for (const std::string& pw : {std::string(), std::string(1'025, 'a'), std::string(8'192, 'a')}) {
    EXPECT_EQ(reason(w.unlock(pw)), "invalid_length") << pw.size();
    EXPECT_EQ(w.state_on_disk(), LockoutState{});
  }
  EXPECT_TRUE(fs::exists(w.file(kFloorFile)));
  // The helper also gives 0 for a floor that is not there, which is why the file's existence is
  // checked first.
  EXPECT_EQ(w.floor_on_disk(), 0u);
  EXPECT_FALSE(fs::exists(w.file(db::kPendingEventsFile)));
  // 1,024 bytes is the longest password accepted, so this one is really compared and found wrong.
  EXPECT_EQ(reason(w.unlock(std::string(1'024, 'a'))), "wrong_password");
}

TEST(UnlockCommands, MissingSidecars) {
  struct Case {
    bool salt, hash;
    const char* log;
    const char* missing;
  };
  const Case cases[] = {
      {false, true, "db_unlock: install salt sidecar missing (surfacing as internal_error)", "install_salt"},
      {true, false, "db_unlock: password hash sidecar missing (surfacing as internal_error)", "password_hash"},
  };
  for (const auto& c : cases) {
    UnlockWindow w;
    // Only the copy held in the boot context is dropped. The password sent is the right one, so
    // the refusal can only come from the missing item.
    if (!c.salt) w.boot->install_salt.reset();
    if (!c.hash) w.boot->password_hash.reset();
    log::CaptureSink sink;
    EXPECT_EQ(reason(w.unlock(kPassword)), "internal_error");
    EXPECT_EQ(sink.find(c.log).size(), 1u);
    const auto q = w.queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].event_type, "unlock_sidecar_missing");
    EXPECT_EQ(json::dump(*q[0].metadata), std::string(R"({"missing":")") + c.missing + "\"}");
    // The installation is at fault and not the user, so no attempt is recorded and no lockout file
    // appears.
    EXPECT_FALSE(fs::exists(w.file(kLockoutFile)));
  }
}

TEST(UnlockCommands, CorrectPasswordAfterALockout) {
  UnlockWindow w;
  w.fail(4);
  // 31 seconds outlast the lockout of the fourth failure, so the right password is checked instead
  // of being refused unread.
  w.clock.advance(31s);
  ASSERT_TRUE(fs::exists(w.file(kFloorFile)));
  // Removes the events queued by the four failures, so that the queue below holds only what this
  // unlock adds.
  fs::remove(w.file(db::kPendingEventsFile));
  auto r = w.unlock(kPassword);
  EXPECT_EQ(r.text(), R"({"ok":true,"reason":null})");
  // The end of the lockout is queued before the success and carries the number of failures it
  // followed.
  EXPECT_EQ(w.queued_types(), (std::vector<std::string>{"unlock_lockout_end", "unlock_success"}));
  EXPECT_EQ(json::dump(*w.queued()[0].metadata), R"({"attempts":4})");
  EXPECT_EQ(json::dump(*w.queued()[1].metadata), R"({"source":"unlock-window"})");
  EXPECT_EQ(w.state_on_disk(), LockoutState{});
  // Success resets the lockout state and deletes the floor. A floor left behind would bring the
  // four old failures back if the lockout file were lost later.
  EXPECT_FALSE(fs::exists(w.file(kFloorFile)));
  // The session holds the password database key.
  auto want = derive_password_key(w.costs, w.master(), w.boot->install_salt->view(), kPassword);
  ASSERT_TRUE(want);
  auto held = w.session->key.lock();
  ASSERT_TRUE(**held);
  EXPECT_TRUE(std::equal(want->view().begin(), want->view().end(), (**held)->view().begin(), (**held)->view().end()));
  EXPECT_FALSE(w.h.app.window_visible("unlock"));
  EXPECT_TRUE(w.h.app.window_visible("main"));
}

TEST(UnlockCommands, EveryFailureFromTheEighthOnIsADay) {
  UnlockWindow w;
  w.fail(7);
  w.clock.advance(3'601s);  // the seventh lockout has run out
  for (std::uint32_t n = 8; n <= 9; ++n) {
    auto r = w.unlock("wrong");
    EXPECT_EQ(r.text(), R"({"ok":false,"reason":"locked_out","remainingSeconds":86400})") << n;
    EXPECT_EQ(w.state_on_disk().attempts, n);
    EXPECT_EQ(w.floor_on_disk(), n);
    // Moves to the exact end of the 86,400 seconds. The next attempt is checked and counted, so a
    // lockout is already over at its last instant.
    w.clock.advance(std::chrono::hours(24));
  }
  // A correct password while locked is refused the same way, unchecked.
  w.unlock("wrong");
  w.clock.advance(10s);
  // The tenth failure started a new day and 10 seconds have passed: 86,400 - 10 = 86,390. A
  // refusal during a lockout does not start the day again.
  EXPECT_EQ(w.unlock(kPassword).text(), R"({"ok":false,"reason":"locked_out","remainingSeconds":86390})");
}

TEST(UnlockCommands, TamperedFilesLockForADayAndAreLeftAlone) {
  struct Case {
    const char* name;
    const char* file;
    const char* log;
    std::string metadata;
  };
  const Case cases[] = {
      {"lockout file", kLockoutFile, "db_unlock: lockout file tampered — refusing with max backoff", "null"},
      {"floor file", kFloorFile, "db_unlock: lockout floor tampered — refusing with max backoff", R"({"source":"floor"})"},
  };
  for (const auto& c : cases) {
    UnlockWindow w;
    // Two failures are enough to put both files on disk, so one can be damaged while the other is
    // still whole.
    w.fail(2);
    fs::remove(w.file(db::kPendingEventsFile));
    std::string bytes = read_file(w.file(c.file));
    bytes.pop_back();  // torn
    write_file(w.file(c.file), bytes);
    // Keeps the bytes of the undamaged file to show that a refusal rewrites neither. The
    // std::string makes this a comparison of text; two char pointers would compare addresses.
    const std::string other = read_file(w.file(c.file == std::string(kFloorFile) ? kLockoutFile : kFloorFile));
    log::CaptureSink sink;
    // An hour passes before each try, yet both answer the full 86,400. Nothing is written, so
    // there is no start time to count down from, and the refusal lasts as long as the file stays
    // damaged.
    for (int i = 0; i < 2; ++i) {
      w.clock.advance(1h);
      EXPECT_EQ(w.unlock(kPassword).text(), R"({"ok":false,"reason":"locked_out","remainingSeconds":86400})") << c.name;
    }
    EXPECT_EQ(sink.find(c.log, kCommandsTarget).size(), 2u) << c.name;
    const auto q = w.queued();
    ASSERT_EQ(q.size(), 2u) << c.name;
    EXPECT_EQ(q[1].event_type, "unlock_lockout_tampered");
    EXPECT_EQ(json::dump(json::to_value(q[1].metadata)), c.metadata) << c.name;
    EXPECT_EQ(read_file(w.file(c.file)), bytes) << c.name;
    EXPECT_EQ(read_file(w.file(c.file == std::string(kFloorFile) ? kLockoutFile : kFloorFile)), other) << c.name;
    EXPECT_FALSE(w.session_holds_key());
  }
}

TEST(UnlockCommands, DeletedLockoutFileRestartsFromTheFloor) {
  UnlockWindow w;
  w.fail(5);
  // An hour is well past the 120 seconds of the fifth lockout. With the lockout file still in
  // place the right password would be accepted here, so the refusal below comes from the floor
  // alone.
  w.clock.advance(std::chrono::hours(1));
  fs::remove(w.file(kLockoutFile));
  w.clock.advance(7s);
  // The floor's five failures stand: the lockout of the fifth begins now.
  EXPECT_EQ(w.unlock(kPassword).text(), R"({"ok":false,"reason":"locked_out","remainingSeconds":120})");
  const LockoutState s = w.state_on_disk();
  EXPECT_EQ(s.attempts, 5u);
  // The end is counted from this attempt and saved, so the next call finds a normal lockout file
  // again.
  EXPECT_EQ(s.lockout_until, time_text(w.clock.now() + 120s));
  // A later lockout already on disk is kept.
  w.clock.advance(1s);
  EXPECT_EQ(reason(w.unlock(kPassword)), "locked_out");
  // The stored end must not move when someone tries again during the lockout, or repeated attempts
  // would extend it.
  EXPECT_EQ(w.state_on_disk().lockout_until, s.lockout_until);
}

TEST(UnlockCommands, AFailedSaveWinsOverTheOutcome) {
  UnlockWindow w;
  w.fail(1);
  fs::remove(w.file(db::kPendingEventsFile));
  const std::string floor = read_file(w.file(kFloorFile));
  // A non-empty directory takes the name of the temporary file, so the save can neither write that
  // file nor simply remove what is in its way.
  fs::create_directories(w.file(std::string(kLockoutFile) + ".tmp") / "blocked");
  log::CaptureSink sink;
  // The password is right, but the state could not be saved, so the unlock is refused before it
  // has any effect: no key in the session, no event queued and the floor unchanged.
  EXPECT_EQ(reason(w.unlock(kPassword)), "internal_error");
  EXPECT_EQ(sink.find("db_unlock: failed to persist lockout state").size(), 1u);
  EXPECT_FALSE(w.session_holds_key());
  EXPECT_FALSE(fs::exists(w.file(db::kPendingEventsFile)));
  EXPECT_EQ(read_file(w.file(kFloorFile)), floor);
  EXPECT_EQ(w.state_on_disk().attempts, 1u);  // the old file is whole
  EXPECT_TRUE(w.h.app.window_exists("unlock"));
}

TEST(UnlockCommands, FloorAndQueueFailuresOnlyLog) {
  UnlockWindow w;
  // The same blocking directory, this time for the floor and the event queue. Neither of them
  // decides the outcome: the failure is still counted in the lockout file, and the right password
  // still opens afterwards.
  fs::create_directories(w.file(std::string(kFloorFile) + ".tmp") / "blocked");
  fs::create_directories(w.file(std::string(db::kPendingEventsFile) + ".tmp") / "blocked");
  log::CaptureSink sink;
  EXPECT_EQ(reason(w.unlock("wrong")), "wrong_password");
  EXPECT_EQ(sink.find("db_unlock: failed to update lockout floor").size(), 1u);
  EXPECT_EQ(sink.find("db_unlock: failed to queue boot event").size(), 1u);
  EXPECT_EQ(w.state_on_disk().attempts, 1u);
  EXPECT_EQ(w.unlock(kPassword).text(), R"({"ok":true,"reason":null})");
}

TEST(UnlockCommands, PoisonedSessionIsAnInternalError) {
  UnlockWindow w;
  try {
    // The guard is destroyed while the exception unwinds, which marks the mutex as poisoned. The
    // unlock must then report an error and not store a key through it.
    auto g = w.session->key.lock();
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  log::CaptureSink sink;
  EXPECT_EQ(reason(w.unlock(kPassword)), "internal_error");
  EXPECT_EQ(sink.find("db_unlock: session mutex poisoned").size(), 1u);
  // A failed unlock must not bring up the main window, even though the password was right.
  EXPECT_TRUE(w.h.app.window_visible("unlock") == false && w.h.app.window_visible("main") == false);
}

TEST(UnlockCommands, QuitQueuesItsEventAndExits) {
  UnlockWindow w;
  EXPECT_EQ(w.h.call("db_unlock_quit", "{}", "unlock").text(), "null");
  EXPECT_EQ(w.h.app.exit_requested(), 0);
  const auto q = w.queued();
  ASSERT_EQ(q.size(), 1u);
  // Quitting before the database is open is recorded as an unlock failure, told apart from a wrong
  // password by its reason. The time comes from the pinned clock.
  EXPECT_EQ(q[0].event_type, "unlock_failure");
  EXPECT_EQ(q[0].occurred_at, time_text(w.clock.now()));
  EXPECT_EQ(json::dump(*q[0].metadata), R"({"reason":"user_quit_before_open"})");
}

TEST(UnlockCommands, PageIntegrity) {
  namespace assets = platform::assets;
  UnlockWindow w;
  assets::install_page_protocol(w.h.app, assets::embedded_assets(), assets::production_policy());
  EXPECT_EQ(w.h.call("verify_unlock_window_integrity", "{}", "unlock").text(), "null");
  // An altered page, and no page at all.
  const std::string served = [&] {
    auto a = w.h.app.asset("unlock.html");
    return a ? std::string(a->body.begin(), a->body.end()) : std::string();
  }();
  ASSERT_FALSE(served.empty());
  // The first case adds a few bytes to the served page, and the second has no page at all. Both
  // must give the same error, so an absent page is not taken as unchanged.
  for (std::optional<std::string> page : {std::optional<std::string>(served + "<p>x</p>"), std::optional<std::string>()}) {
    // The page is captured by value because the app keeps the provider after this iteration's
    // variable is gone.
    w.h.app.set_asset_provider([page](std::string_view path) -> std::optional<platform::framework::Asset> {
      if (path != "unlock.html" || !page) return std::nullopt;
      platform::framework::Asset a;
      a.body.assign(page->begin(), page->end());
      return a;
    });
    EXPECT_EQ(w.h.call("verify_unlock_window_integrity", "{}", "unlock").error(), "integrity_failed");
  }
}
