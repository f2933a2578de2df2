// dbHandle: the one optional database connection behind a mutex, and beside it a
// reader: a second connection to the same file under the same key, which commands
// that only read use so that they never wait for a long write (in WAL mode a reader
// sees the last commit while a write goes on). lock_db_handle is the only way
// commands and tasks reach either; a lock poisoned by a programming-error stop is an
// internal status.
//
// The reader is open only while the writer is, on its file and key: whatever closes
// the writer, re-keys the file or replaces it closes the reader first, holding the
// writer's lock (writer, then reader: never the other way round). It takes no writes
// (query_only), so a database whose writes were stopped stays stopped.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/guarded.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::db {

// Managed state, held by shared_ptr: work left to the runtime after a command has
// answered keeps the handle alive through shared_from_this.
struct DbHandle : std::enable_shared_from_this<DbHandle> {
  Guarded<std::optional<db::Connection>> conn;
  Guarded<std::optional<db::Connection>> reader;
};

using DbGuard = Guarded<std::optional<db::Connection>>::Guard;

// A command that only reads runs inside one. Its first lock_db_handle or
// lock_open_db of `handle` on this thread takes the reader, when one is open and
// holds the local user, and keeps it until the scope ends, inside one read
// transaction: every statement of the command sees the same last commit, and
// nothing of a write still going on. Without a reader the locks are the writer's, as
// always. The work inside must never write, nor wait for any other lock while it
// holds this one.
class ReadScope {
 public:
  // A null handle: the scope reads through the writer.
  explicit ReadScope(DbHandle* handle);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  friend core::Result<DbGuard> lock_db_handle(DbHandle& handle);
  // The reader's lock for this scope, taken on first use; false: use the writer.
  bool borrow();

  DbHandle* handle_;
  ReadScope* previous_;
  enum class State { unused, reading, writer } state_ = State::unused;
  std::optional<Guarded<std::optional<db::Connection>>::Guard> slot_;
  // The reader while this scope has it, behind a lock of its own.
  Guarded<std::optional<db::Connection>> borrowed_;
};

core::Result<DbGuard> lock_db_handle(DbHandle& handle);

// The lock with a database open (`**guard` holds a connection); else internal or
// db_not_open.
core::Result<DbGuard> lock_open_db(DbHandle& handle);

// Opens the reader beside the writer `held` (the writer's lock), keyed with `key`;
// an open reader is closed first. A failure is logged and leaves none: reads then
// share the writer. A writer that is not in WAL mode, or not on a file, gets none.
void open_reader(DbHandle& handle, DbGuard& held, std::span<const unsigned char> key);
// Closes the reader, waiting for a read in progress; the caller holds the writer's
// lock, so none starts meanwhile.
void close_reader(DbHandle& handle);
// Whether a reader is open now.
bool reader_open(DbHandle& handle);
// Closes the reader, then the writer whose lock `held` is.
void close_database(DbHandle& handle, DbGuard& held);

}  // namespace tobrink::db
