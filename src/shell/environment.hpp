// The one environment of the program: everything a command reaches beyond its own
// data that a test may want in another form, gathered per layer. Start-up builds it
// (a default-built one is the real behaviour) and manages it as state, and commands
// take it as they take dbHandle; no command reaches these parts around it. Immutable
// once managed; a test manages another one in its place.
#pragma once
#include <functional>

#include "core/environment.hpp"
#include "services/environment.hpp"
#include "shell/floor_sync.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/page_checks.hpp"
#include "shell/unlock/password_kdf.hpp"

namespace tobrink::shell {

struct Environment {
  core::Environment core;
  services::Environment services;
  // db_open's reconciliation of the lockout floor; empty counts it as in sync.
  FloorSyncFn floor_sync = &unlock::sync_floor_at_db_open;
  // The checks of the standalone unlock and setup pages.
  unlock::PageChecks page_checks = unlock::integrity_page_checks();
  // The Argon2id costs of the unlock check and of the password commands' verifiers
  // and keys; nullopt, the program's, is the stored format's. Tests lower them: no
  // verifier or key made under other costs opens a real installation.
  std::optional<crypto::PasswordHashParams> password_hash_params;
  // Called on db_open's start-up snapshot once its read is pinned and dbHandle is
  // released, before the copy is written; none in the program (tests hold it there).
  std::function<void()> startup_snapshot_pause;
  // Called on db_open's start-up integrity check before it reads the file; none in
  // the program (tests hold it there).
  std::function<void()> integrity_check_pause;
  // Called in a CSV import's write transaction just before its commit; none in the
  // program (tests hold an import there).
  std::function<void()> import_commit_pause;
  // Called between two of a password command's steps on disk; none in the program
  // (crash tests stop the process there).
  std::function<void()> password_step;
};

}  // namespace tobrink::shell
