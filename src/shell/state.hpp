// The managed states the setup hook registers and the handlers receive by type:
// boot (start-up key material), session (the unlocked key), keyHandle (the key of
// the open database) and locks (per-user projection locks). dbHandle lives in
// db/db_handle.hpp. Each is shared by reference and guarded as noted.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "db/db_handle.hpp"
#include "core/guarded.hpp"
#include "core/secret.hpp"

namespace tobrink::shell {

struct BootContext {
  core::SecretArray<32> master_key;  // immutable after start-up
  bool plaintext_fallback = false;   // immutable after start-up
  // Set by the wipe: the master key above no longer exists on disk, so no database
  // may be opened under it until the program restarts.
  std::atomic<bool> wiped{false};

  mutable std::shared_mutex hash_mutex;
  std::optional<core::SecretArray<32>> password_hash;  // under hash_mutex

  mutable std::shared_mutex salt_mutex;
  std::optional<core::SecretArray<16>> install_salt;  // under salt_mutex
};

struct UnlockSession {
  Guarded<std::optional<core::SecretBytes>> key;
};

struct KeyHandle : std::enable_shared_from_this<KeyHandle> {
  Guarded<std::optional<core::SecretArray<32>>> key;
};

// One lock per local user id, held for a whole TSP balance projection.
class ProjectionLocks {
 public:
  std::shared_ptr<std::mutex> for_user(int64_t user_id) {
    std::lock_guard<std::mutex> l(mutex_);
    auto& slot = locks_[user_id];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<std::mutex>> locks_;
};

using db::DbHandle;

}  // namespace tobrink::shell
