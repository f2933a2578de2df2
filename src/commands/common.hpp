// What the command files share: the error a command answers and its one wire text
// (to_ipc), and the shapes most database commands take: lock dbHandle
// ("internal_error" when poisoned), "db_not_open" when no database is open, then
// the area's statements on the connection, after resolving the local user for
// with_user. The lock is released before the answer is written.
//
// A failure whose cause the page must not see (a statement, a file, a derivation)
// is logged where it happens and answered ErrorKind::internal; everything else
// carries the detail its wire text is built from.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/status.hpp"
#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "shell/ipc/command.hpp"

namespace tobrink::commands {

// A command's error is the services' Status; to_ipc below is its one wire text.
using ErrorKind = core::Code;
using Error = core::Status;

inline Error internal() { return Error::internal(); }
inline Error db_not_open() { return Error::db_not_open(); }
inline Error not_found() { return Error::not_found(); }
inline Error invalid_input(std::string why) { return Error::invalid_input(std::move(why)); }
// A code of the list (csv_empty, wrong_password …), or a calculator's complete text.
inline Error code(ErrorKind c) { return {c, {}}; }
inline Error code(std::string text) { return Error::text(std::move(text)); }

// The wire text of an error.
std::string to_ipc(const Error& e);
// The fault a cause's text names that the user can act on: the disk is full, the
// data folder cannot be written, the database file is damaged (with the newest
// backup). None for any other cause.
std::optional<Error> fault_of(std::string_view cause);

inline shell::ipc::CommandResult fail(const Error& e) { return std::unexpected(to_ipc(e)); }

// Logs `message` at error level with `cause` in field "error" and gives internal().
Error logged(std::string_view target, std::string_view message, std::string_view cause);

// A service's answer as the command's reply.
shell::ipc::CommandResult reply(core::Result<json::Value> r);

// ---- the service errors the command files answer ----
// The status as it stands, or internal() after logging "<label>: db error" /
// "<label>: json error" / "<label>: error" with the cause of a database, json or
// other status.
Error to_error(const core::Status& e, std::string_view target, std::string_view label);
// The status as it stands, or internal() after logging `message` with the cause of a
// database, json or other status.
Error logged_as(const core::Status& e, std::string_view target, std::string_view message);

// ---- database shapes ----

template <typename Fn>
shell::ipc::CommandResult with_connection(db::DbHandle& handle, Fn&& fn) {
  auto guard = db::lock_open_db(handle);
  if (!guard) return fail(guard.error());
  return std::forward<Fn>(fn)(***guard);
}

// Where a failed user lookup is logged: its target and message.
struct UserLookup {
  std::string_view target;
  std::string_view failure;
};

// The local user's id, or internal() after logging the lookup's failure.
std::expected<int64_t, Error> local_user(db::Connection& conn, const UserLookup& lookup);

// Runs fn(conn, user) under the lock, after resolving the local user.
template <typename Fn>
shell::ipc::CommandResult with_user(db::DbHandle& handle, const UserLookup& lookup, Fn&& fn) {
  auto locked = db::lock_local_user(handle, lookup.target, lookup.failure);
  if (!locked) return fail(locked.error());
  return std::forward<Fn>(fn)(locked->conn(), locked->user);
}

}  // namespace tobrink::commands
