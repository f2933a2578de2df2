// Re-keying the open database for the password commands: the SQLCipher rekey of the
// connection in dbHandle with the key held beside it, checked on a connection of its
// own and undone on this one when the file did not take it; the way back to the key
// the database had; and what follows a re-key (its security event and a backup under
// the new key). Lock order: dbHandle, then the held key; both are released before
// any function here returns. Logs under the password commands' target.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.hpp"
#include "core/status.hpp"
#include "crypto/key_derivation.hpp"
#include "db/db_handle.hpp"

namespace tobrink::services::password {

inline constexpr const char* kTarget = "tobrink_lib::commands::password";

// The key of the open database (keyHandle's value).
using HeldKey = Guarded<std::optional<crypto::DatabaseKey>>;

// A refused re-key is db_not_open (no open database), db_not_encrypted (opened
// without a key: a rekey cannot encrypt it) or internal (a poisoned lock, a refused
// or unapplied rekey; logged).

// What rekey would refuse before touching anything, so that no key file is written
// for a re-key that cannot happen.
std::optional<core::Status> rekey_refusal(db::DbHandle& db, HeldKey& held);

// Re-keys the open database to `new_key` and holds it; answers the key it had.
core::Result<crypto::DatabaseKey> rekey(db::DbHandle& db, HeldKey& held, const crypto::DatabaseKey& new_key);

// Back to `previous` after a later step failed; false (after logging `failed_text`
// with the cause) when even that did not take.
bool rekey_back(db::DbHandle& db, HeldKey& held, const crypto::DatabaseKey& previous, const char* failed_text);

// Records the event for the local user; otherwise a status whose message() is the
// cause to log.
core::Result<void> record_password_event(db::DbHandle& db, std::string_view event_type);

// One regular backup under the held key; its outcome is only logged.
void post_rekey_backup(db::DbHandle& db, HeldKey& held);

}  // namespace tobrink::services::password
