// Shared pieces of the unlock and password tests: cheap Argon2id costs for the
// password derivations and an environment that carries them, a pinned clock, an application with the three windows and
// every managed state, and the start-up's reading of the key files from disk.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/data_dir.hpp"
#include "db/db_handle.hpp"
#include "core/json/json.hpp"
#include "crypto/key_derivation.hpp"
#include "db/security_events.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/page_checks.hpp"
#include "shell/unlock/password_kdf.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::testing {

// Argon2id at its smallest costs.
inline constexpr crypto::PasswordHashParams kCheapPasswordCosts{0x13, 8, 1, 1, 32};

// The real environment but for the password derivations' costs.
inline shell::Environment environment_with(const shell::unlock::PasswordCosts& costs) {
  shell::Environment env;
  env.password_hash_params = costs;
  return env;
}

// core::now() pinned for the lifetime of the scope, movable by hand.
class PinnedClock {
 public:
  explicit PinnedClock(core::TimePoint start = core::TimePoint(std::chrono::seconds(1'797'000'000)))
      : now_(start) {
    core::set_fixed_now(now_);
  }
  ~PinnedClock() { core::set_fixed_now(std::nullopt); }
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  core::TimePoint now() const { return now_; }
  void advance(std::chrono::nanoseconds d) {
    now_ += std::chrono::duration_cast<core::TimePoint::duration>(d);
    core::set_fixed_now(now_);
  }

 private:
  core::TimePoint now_;
};

inline void fill_master_key(shell::BootContext& boot, unsigned char seed = 1) {
  for (size_t i = 0; i < 32; ++i) boot.master_key.data()[i] = static_cast<unsigned char>(seed + 7 * i);
}

// What start-up reads: the same master key, and the two key files when present.
inline std::shared_ptr<shell::BootContext> boot_from_disk(const shell::BootContext& previous) {
  auto boot = std::make_shared<shell::BootContext>();
  boot->master_key = previous.master_key.clone();
  (void)services::password::settle_password_files(boot->master_key.view());
  const auto salt = read_file(core::data_file_path(crypto::kInstallSaltFileName));
  const auto hash = read_file(core::data_file_path(crypto::kPasswordHashFileName));
  if (salt.size() == 16) boot->install_salt = core::SecretArray<16>::from_span(crypto::as_bytes(salt));
  if (hash.size() == 32) boot->password_hash = core::SecretArray<32>::from_span(crypto::as_bytes(hash));
  return boot;
}

// Salt and verifier of `password` in boot (made at `costs`), nothing on disk.
inline void configure_in_boot(shell::BootContext& boot, std::string_view password,
                              const shell::unlock::PasswordCosts& costs) {
  const auto salt = crypto::generate_install_salt();
  auto verifier = shell::unlock::compute_verifier(costs, password, salt);
  ASSERT_TRUE(verifier);
  boot.install_salt.emplace(std::span<const std::uint8_t, 16>(salt));
  boot.password_hash = verifier->clone();
}

// The application with main, unlock and setup windows and every managed state; its
// commands derive at `costs` (the stored format's unless a test lowers them).
struct ShellFixture {
  shell::unlock::PasswordCosts costs;
  DataDirScope dir;
  IpcHarness h{{{.label = "main"}, {.label = "unlock"}, {.label = "setup"}}};
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::KeyHandle> keys = std::make_shared<shell::KeyHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::shared_ptr<shell::UnlockSession> session = std::make_shared<shell::UnlockSession>();

  explicit ShellFixture(const shell::unlock::PasswordCosts& password_costs = std::nullopt) : costs(password_costs) {
    fill_master_key(*boot);
    h.use(environment());
    manage_all();
  }
  // The environment the fixture's commands run in; a test that hands over another
  // starts from this one.
  shell::Environment environment() const { return environment_with(costs); }
  void manage_all() {
    h.app.manage(db);
    h.app.manage(keys);
    h.app.manage(boot);
    h.app.manage(session);
  }
  // A restart: fresh states, boot read from the files on disk.
  void restart() {
    h.call("db_close");
    boot = boot_from_disk(*boot);
    session = std::make_shared<shell::UnlockSession>();
    db = std::make_shared<db::DbHandle>();
    keys = std::make_shared<shell::KeyHandle>();
    manage_all();
  }
  Reply unlock(const std::string& password) {
    return h.call("db_unlock", json::dump(json::ObjectWriter{}.field("password", password).done()), "unlock");
  }
  std::string status() {
    auto r = h.call("db_status");
    const auto* s = r.value.find("state");
    return s && s->is_string() ? s->as_string() : r.error();
  }
  bool session_holds_key() { return (**session->key.lock()).has_value(); }
  std::optional<crypto::DatabaseKey> held_key() {
    auto k = keys->key.lock();
    if (!**k) return std::nullopt;
    return (**k)->clone();
  }
  std::filesystem::path file(const std::string& name) const { return dir.file(name); }
  std::vector<db::PendingEvent> queued() {
    auto q = db::read_pending_events();
    EXPECT_TRUE(q);
    return q ? *q : std::vector<db::PendingEvent>{};
  }
  std::vector<std::string> queued_types() {
    std::vector<std::string> out;
    for (const auto& e : queued()) out.push_back(e.event_type);
    return out;
  }
};

}  // namespace tobrink::testing
