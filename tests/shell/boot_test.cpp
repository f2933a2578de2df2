/*
 * Runs the start of the program in pieces: choosing a role from the arguments, reading the unlock
 * sidecars, booting, and building the app context on its own thread. The boot tests prepare a
 * private data folder first, then create an App, install the page protocol where pages are needed,
 * and call boot_setup last, because booting reads both the files and the pages. They judge the
 * result by the visible windows, the registered state, the key on disk, and the exception or exit
 * code that ends a refused start.
 */
#include "shell/boot.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "keys/master_key.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "app/entry.hpp"
#include "app/windows.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/state.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using app::Role;

// The cases fix how the pid is read: an optional plus sign, then digits up to 4294967295, the
// largest 32-bit value. An empty number, a minus sign, a trailing letter or one more than the
// maximum gives Malformed with pid 0. The flag may follow other arguments, and when it is repeated
// the first one decides.
TEST(Entry, RoleSwitch) {
  struct Case {
    std::vector<std::string> args;
    Role::Kind kind;
    uint32_t pid;
  };
  const Case cases[] = {
      {{}, Role::Kind::App, 0},
      {{"tobrink://open"}, Role::Kind::App, 0},
      {{"--crash-dumper-pid=77"}, Role::Kind::Watcher, 77},
      {{"x", "--crash-dumper-pid=+7"}, Role::Kind::Watcher, 7},
      {{"--crash-dumper-pid=4294967295"}, Role::Kind::Watcher, 4294967295u},
      {{"--crash-dumper-pid="}, Role::Kind::Malformed, 0},
      {{"--crash-dumper-pid=+"}, Role::Kind::Malformed, 0},
      {{"--crash-dumper-pid=-1"}, Role::Kind::Malformed, 0},
      {{"--crash-dumper-pid=12a"}, Role::Kind::Malformed, 0},
      {{"--crash-dumper-pid=4294967296"}, Role::Kind::Malformed, 0},
      {{"--crash-dumper-pid=5", "--crash-dumper-pid=x"}, Role::Kind::Watcher, 5},
  };
  for (const auto& c : cases) {
    auto role = app::decide_role(c.args);
    // The guard is needed because back() on the empty argument list of the first case would be
    // undefined.
    EXPECT_EQ(role.kind, c.kind) << (c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(role.parent_pid, c.pid);
  }
}

namespace {
// Gives a boot its own data and configuration folders. The config member is declared before the
// two environment scopes because their initialisers read its path.
struct BootDir {
  tobrink::testing::DataDirScope data;
  tobrink::testing::TempDir config;
  tobrink::testing::EnvScope xdg{"XDG_CONFIG_HOME", config.path().string()};
  tobrink::testing::EnvScope home{"HOME", config.path().string()};
  void write(const char* name, size_t bytes) {
    // Opening an output file does not create its folder, so the folder has to exist first.
    std::filesystem::create_directories(data.path());
    std::ofstream(data.file(name), std::ios::binary) << std::string(bytes, '\x01');
  }
};
}  // namespace

TEST(UnlockSidecars, LengthsAndOrder) {
  struct Case {
    int salt, hash;  // -1: absent
    const char* error;
  };
  const Case cases[] = {
      {-1, -1, nullptr},
      {16, -1, nullptr},
      {-1, 32, nullptr},
      {16, 32, nullptr},
      {15, 32,
       "install salt sidecar is corrupt (got 15 bytes, expected 16) — restore from backup or run wipe_all_data and "
       "reconfigure"},
      {15, 31,
       "install salt sidecar is corrupt (got 15 bytes, expected 16) — restore from backup or run wipe_all_data and "
       "reconfigure"},
      {16, 33,
       "password hash sidecar is corrupt (got 33 bytes, expected 32) — restore from backup or run wipe_all_data and "
       "reconfigure"},
  };
  for (const auto& c : cases) {
    BootDir d;
    if (c.salt >= 0) d.write("sqlcipher-salt.bin", size_t(c.salt));
    if (c.hash >= 0) d.write("sqlcipher-password-hash.bin", size_t(c.hash));
    auto r = shell::read_unlock_sidecars();
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->install_salt.has_value(), c.salt >= 0);
      EXPECT_EQ(r->password_hash.has_value(), c.hash >= 0);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(BootSetupDeathTest, CorruptSaltEndsWithTheSidecarMessage) {
  // In this style the child process starts the test binary again and runs this test from its
  // beginning, rather than continuing from a bare fork, which matters once threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BootDir d;
  d.write("sqlcipher-salt.bin", 15);
  // No page protocol is installed, although a boot that reaches its page check would refuse that.
  // The expected message therefore also shows that the sidecars are judged first.
  platform::framework::App app(app::declared_windows());
  // The expected text is a regular expression matched against standard error, so the parentheses
  // are escaped.
  EXPECT_EXIT(shell::boot_setup(app), ::testing::ExitedWithCode(1),
              "Error: install salt sidecar is corrupt \\(got 15 bytes, expected 16\\)");
}

TEST(BootSetup, FreshFolderRegistersStateAndKeepsUnlockHidden) {
  BootDir d;
  // The sink has to exist before the boot in order to catch the event that the boot logs.
  log::CaptureSink sink;
  platform::framework::App app(app::declared_windows());
  platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());
  shell::boot_setup(app);
  auto loaded = sink.find("boot context loaded");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(*loaded[0].field("configured_for_unlock"), "false");
  // Nothing was written to the folder beforehand, so the boot itself must have created the key
  // file.
  EXPECT_TRUE(std::filesystem::exists(d.data.file("master.key.enc")));
  for (bool present : {app.try_state<shell::BootContext>() != nullptr, app.try_state<shell::UnlockSession>() != nullptr,
                       app.try_state<shell::DbHandle>() != nullptr, app.try_state<shell::KeyHandle>() != nullptr,
                       app.try_state<shell::ProjectionLocks>() != nullptr})
    EXPECT_TRUE(present);
  EXPECT_FALSE(app.window_visible("unlock"));
  EXPECT_TRUE(app.window_visible("main"));
}

TEST(BootSetup, ConfiguredPasswordShowsUnlock) {
  BootDir d;
  // These are the two lengths the sidecar reader accepts; their content plays no part in choosing
  // the window.
  d.write("sqlcipher-salt.bin", 16);
  d.write("sqlcipher-password-hash.bin", 32);
  platform::framework::App app(app::declared_windows());
  platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());
  shell::boot_setup(app);
  EXPECT_TRUE(app.window_visible("unlock"));
}

// With the key beside the windows, the window is chosen as in line, and once the
// answer is ready BootContext holds the key the files hold; a verifier on disk keeps
// the key in line, ready on return.
TEST(BootSetup, TheKeyBesideTheWindowsEndsInTheBootContext) {
  struct Case {
    const char* what;
    bool keys_made_before, verifier;
  };
  const Case cases[] = {
      {"first start", false, false},
      {"a later start", true, false},
      {"a password verifier on disk", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BootDir d;
    // Creating the key first makes the boot load an existing one. Otherwise the boot creates it,
    // and the later read from disk must find that same key.
    if (c.keys_made_before) ASSERT_TRUE(crypto::load_or_create());
    if (c.verifier) {
      d.write("sqlcipher-salt.bin", 16);
      d.write("sqlcipher-password-hash.bin", 32);
    }
    platform::framework::App app(app::declared_windows());
    platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());
    auto key_ready = shell::boot_setup(app, {}, shell::KeyLoad::beside_windows);
    // A zero wait asks for the state without blocking. The other cases make no claim here, because
    // their load may or may not have finished by now.
    if (c.verifier) EXPECT_EQ(key_ready.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The window is checked before waiting for the key, since its choice must not depend on the
    // load being finished.
    EXPECT_EQ(app.window_visible("unlock"), c.verifier);
    // The context is only read after this wait; until then the key may not have reached it.
    key_ready.get();
    auto on_disk = crypto::load_or_create();
    ASSERT_TRUE(on_disk);
    const auto held = app.try_state<shell::BootContext>()->master_key.view();
    const auto stored = on_disk->key.view();
    // The form with four iterators compares the lengths too, so a shorter key that matches at the
    // start does not pass.
    EXPECT_TRUE(std::equal(held.begin(), held.end(), stored.begin(), stored.end()));
  }
}

// A key file that does not open stops the start with the same dialog when its load
// ran beside the windows.
TEST(BootSetupDeathTest, AKeyFileThatDoesNotOpenBesideTheWindowsEndsWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BootDir d;
  std::filesystem::create_directories(d.data.path());
  // The file has a valid mode byte for a sealed key, followed by 40 filler bytes, so the failure
  // comes from opening the content and not from an unknown mode.
  std::ofstream(d.data.file(std::string(crypto::kMasterKeyFileName)), std::ios::binary)
      << static_cast<char>(crypto::kMasterKeyModeSealed) << std::string(40, '\x07');
  platform::framework::App app(app::declared_windows());
  platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());
  EXPECT_EXIT(
      {
        shell::boot_setup(app, {}, shell::KeyLoad::beside_windows).wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Tobrink couldn't open its encryption key file");
}

// The page check runs beside the rest of the start, but a refusal still stops it before
// the unlock window is shown, as the check made in line does.
TEST(BootSetup, APageRefusalStopsTheStartBeforeTheUnlockWindow) {
  for (bool started_early : {false, true}) {
    SCOPED_TRACE(started_early ? "started early" : "in line");
    BootDir d;
    d.write("sqlcipher-salt.bin", 16);
    d.write("sqlcipher-password-hash.bin", 32);
    platform::framework::App app(app::declared_windows());  // no page resolver: both pages are missing
    // Left without a state, this future tells the boot to do the page check itself. The app is
    // declared earlier, so it outlives the reference held by the lookup.
    std::future<shell::integrity::StartupPages> early;
    if (started_early) early = shell::integrity::start_page_check([&app](std::string_view path) { return app.asset(path); });
    // If nothing is thrown this stays empty, and the prefix check below fails.
    std::string refusal;
    try {
      shell::boot_setup(app, std::move(early));
    } catch (const ProgrammingError& e) {
      refusal = e.what();
    }
    EXPECT_TRUE(refusal.starts_with("Tobrink: unlock.html missing from asset resolver")) << refusal;
    EXPECT_FALSE(app.window_visible("unlock"));
  }
}

// The thread starts on the caller's processor but builds the context free to run
// anywhere the process may: threads it starts inherit that, not the start's pin.
TEST(Entry, ContextIsBuiltOnAnEightMebibyteThreadFreeToRunAnywhere) {
  std::size_t stack = 0;
  cpu_set_t caller, builder;
  ASSERT_EQ(sched_getaffinity(0, sizeof caller, &caller), 0);
  // Clearing the set first means that a failed query on the other thread shows up as a difference
  // instead of leftover memory.
  CPU_ZERO(&builder);
  auto made = app::create_context_on_thread([&] {
    pthread_attr_t attr;
    // The thread asks about itself, so the size is that of the stack really in use; the attributes
    // filled in here must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    sched_getaffinity(0, sizeof builder, &builder);
    return std::make_unique<platform::framework::App>();
  });
  ASSERT_TRUE(made.has_value());
  EXPECT_NE(made->get(), nullptr);
  EXPECT_GE(stack, app::kContextStackBytes);
  EXPECT_TRUE(CPU_EQUAL(&caller, &builder)) << CPU_COUNT(&builder) << " of " << CPU_COUNT(&caller) << " processors";
}

TEST(Entry, FailingContextAnswers101WithOneLine) {
  ::testing::internal::CaptureStderr();
  auto made = app::create_context_on_thread(
      []() -> std::unique_ptr<platform::framework::App> { throw std::runtime_error("asset set unreadable"); });
  // The capture ends before the first ASSERT, so an early return cannot leave standard error
  // redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(made.has_value());
  // An exception on the builder thread must not escape it: it comes back as the exit code 101,
  // with its text at the end of the printed line.
  EXPECT_EQ(made.error(), 101);
  EXPECT_EQ(err, "tobrink: the generated application context failed during creation: asset set unreadable\n");
}
