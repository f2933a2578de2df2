#include "db/db_handle.hpp"

#include <exception>

#include "core/log.hpp"
#include "db/settings.hpp"
#include "db/user_lookup.hpp"

namespace tobrink::db {

namespace {

constexpr const char* kTarget = "tobrink_lib::db";
// A read waits up to this long for a checkpoint or a recovery of the log.
constexpr const char* kReaderPragmas = "PRAGMA busy_timeout = 10000; PRAGMA foreign_keys = ON; "
                                       "PRAGMA temp_store = MEMORY; PRAGMA query_only = ON;";

thread_local ReadScope* t_scope = nullptr;

SqlResult<Connection> open_reader_connection(const std::filesystem::path& path, std::span<const unsigned char> key) {
  auto conn = open_keyed(path, Connection::Mode::ReadWrite, key);
  if (!conn) return conn;
  if (auto p = conn->execute_batch(kReaderPragmas); !p) return std::unexpected(p.error());
  // Reads the first page, so a wrong key shows now rather than at the first command;
  // outside WAL a reader would hold up the writer's commit.
  auto mode = conn->query_row("PRAGMA journal_mode", {}, [](const Row& r) { return r.get_text(0); });
  if (!mode) return std::unexpected(mode.error());
  if (*mode != "wal") {
    SqlError e;
    e.kind = SqlError::Kind::Other;
    e.message = "the database is not in WAL mode (" + *mode + ")";
    return std::unexpected(e);
  }
  return conn;
}

}  // namespace

ReadScope::ReadScope(DbHandle* handle) : handle_(handle), previous_(t_scope) {
  // A scope inside another reads as the outer one does.
  if (previous_) handle_ = nullptr;
  else t_scope = this;
}

ReadScope::~ReadScope() {
  if (t_scope == this) t_scope = previous_;
  if (state_ != State::reading) return;
  auto conn = borrowed_.lock();
  if (conn && **conn) {
    Connection& c = ***conn;
    if (!c.is_autocommit() && !c.execute_batch("COMMIT;")) (void)c.execute_batch("ROLLBACK;");
    // A read stopped by a programming error gives the connection up rather than
    // leave it behind a lock that no one can take again.
    if (std::uncaught_exceptions() == 0) **slot_ = std::move(**conn);
    else (void)c.close();
  }
  slot_.reset();
}

bool ReadScope::borrow() {
  if (state_ != State::unused) return state_ == State::reading;
  state_ = State::writer;
  if (!handle_) return false;
  auto slot = handle_->reader.lock();
  if (!slot || !**slot) return false;
  Connection& reader = ***slot;
  // A user still to be made is made by the writer.
  if (!find_local_user(reader)) return false;
  if (!reader.execute_batch("BEGIN;")) return false;
  auto held = borrowed_.lock();
  if (!held) return false;
  **held = std::move(**slot);
  (**slot).reset();
  slot_.emplace(std::move(*slot));
  state_ = State::reading;
  return true;
}

core::Result<DbGuard> lock_db_handle(DbHandle& handle) {
  if (ReadScope* scope = t_scope; scope && scope->handle_ == &handle && scope->borrow()) {
    if (auto g = scope->borrowed_.lock()) return std::move(*g);
    return std::unexpected(core::Status::internal());
  }
  auto guard = handle.conn.lock();
  if (!guard) return std::unexpected(core::Status::internal());
  return std::move(*guard);
}

core::Result<DbGuard> lock_open_db(DbHandle& handle) {
  auto guard = lock_db_handle(handle);
  if (guard && !(**guard).has_value()) return std::unexpected(core::Status::db_not_open());
  return guard;
}

void open_reader(DbHandle& handle, DbGuard& held, std::span<const unsigned char> key) {
  close_reader(handle);
  auto& writer = *held;
  if (!writer) return;
  const std::filesystem::path path = writer->file_path();
  if (path.empty()) return;
  auto opened = open_reader_connection(path, key);
  if (!opened) {
    log::warn(kTarget, "reader connection not opened; reads share the writer", {{"error", opened.error().message}});
    return;
  }
  auto slot = handle.reader.lock();
  if (!slot) return;
  **slot = std::move(*opened);
}

void close_reader(DbHandle& handle) {
  auto slot = handle.reader.lock();
  if (!slot) return;
  if (auto& conn = **slot) (void)conn->close();
  (**slot).reset();
}

bool reader_open(DbHandle& handle) {
  auto slot = handle.reader.lock();
  return slot && (**slot).has_value();
}

void close_database(DbHandle& handle, DbGuard& held) {
  close_reader(handle);
  (*held).reset();
}

}  // namespace tobrink::db
