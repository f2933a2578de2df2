/*
 * Wraps SQLite's default VFS so that opening a main database file, or writing to a watched one,
 * can end the process with SIGKILL at a chosen moment. Installing copies the default VFS, swaps in
 * its own open and makes the copy the default; a successful open then gives SQLite a method table
 * that forwards to the inner file. The countdowns and the watch predicate are process-wide and
 * start unarmed. run_in_child supplies the process that may be killed and turns its end into text
 * a test can compare.
 */
#include "support/killing_vfs.hpp"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace tobrink::testing {

namespace {

sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs{};
sqlite3_io_methods methods{};
std::atomic<int> writes_left{-1};  // -1: not armed
std::atomic<WatchedFile> watched{nullptr};
std::atomic<int> main_opens_left{-1};

// Our part of each open file; the default VFS's own file follows it.
struct File {
  // Must stay the first member: SQLite holds only a sqlite3_file pointer, which of() casts back to
  // File.
  sqlite3_file base;
  const char* path;  // SQLite keeps the name valid until the file closes
  int flags;
  sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* in(sqlite3_file* f) { return of(f)->inner(); }

// True once, then disarmed: from 2, two calls answer false and leave 0, the third answers true and
// leaves -1. A negative count is not touched.
bool counts_down(std::atomic<int>& left) { return left.load() >= 0 && left.fetch_sub(1) == 0; }

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  // The flag is tested first, so opening a journal or WAL file does not use up the count.
  if ((flags & SQLITE_OPEN_MAIN_DB) && counts_down(main_opens_left)) ::raise(SIGKILL);
  File* file = of(f);
  file->path = name;
  file->flags = flags;
  // SQLite calls xClose on any file whose pMethods is set, even after a failed open, so this stays
  // null until the inner open has succeeded.
  file->base.pMethods = nullptr;
  int rc = real->xOpen(real, name, file->inner(), flags, out_flags);
  if (rc == SQLITE_OK && file->inner()->pMethods) file->base.pMethods = &methods;
  return rc;
}

int x_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  const WatchedFile w = watched.load();
  // The kill comes before the forwarding, so the fatal write never reaches the file while the
  // earlier ones have. Unwatched writes leave the count alone.
  if (w && w(of(f)->path, of(f)->flags) && counts_down(writes_left)) ::raise(SIGKILL);
  return in(f)->pMethods->xWrite(in(f), data, n, offset);
}

}  // namespace

void KillingVfs::install() {
  // After the first call the default VFS is this wrapper; taking it as the real one would make
  // x_open call itself without end.
  if (real) return;
  real = sqlite3_vfs_find(nullptr);
  vfs = *real;
  vfs.zName = "killing";
  // SQLite allocates this many bytes per open file: one block for File and, right behind it, the
  // structure inner() points at.
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.xOpen = x_open;
  // Every other method forwards to the inner file.
  methods.iVersion = 3;
  methods.xClose = [](sqlite3_file* f) { return in(f)->pMethods->xClose(in(f)); };
  methods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return in(f)->pMethods->xRead(in(f), d, n, o); };
  methods.xWrite = x_write;
  methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return in(f)->pMethods->xTruncate(in(f), s); };
  methods.xSync = [](sqlite3_file* f, int fl) { return in(f)->pMethods->xSync(in(f), fl); };
  methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return in(f)->pMethods->xFileSize(in(f), s); };
  methods.xLock = [](sqlite3_file* f, int l) { return in(f)->pMethods->xLock(in(f), l); };
  methods.xUnlock = [](sqlite3_file* f, int l) { return in(f)->pMethods->xUnlock(in(f), l); };
  methods.xCheckReservedLock = [](sqlite3_file* f, int* r) { return in(f)->pMethods->xCheckReservedLock(in(f), r); };
  methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return in(f)->pMethods->xFileControl(in(f), op, a); };
  methods.xSectorSize = [](sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); };
  methods.xDeviceCharacteristics = [](sqlite3_file* f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); };
  methods.xShmMap = [](sqlite3_file* f, int i, int sz, int ext, void volatile** p) { return in(f)->pMethods->xShmMap(in(f), i, sz, ext, p); };
  methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return in(f)->pMethods->xShmLock(in(f), o, n, fl); };
  methods.xShmBarrier = [](sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); };
  methods.xShmUnmap = [](sqlite3_file* f, int d) { return in(f)->pMethods->xShmUnmap(in(f), d); };
  methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return in(f)->pMethods->xFetch(in(f), o, n, p); };
  methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return in(f)->pMethods->xUnfetch(in(f), o, p); };
  sqlite3_vfs_register(&vfs, 1);
}

void KillingVfs::kill_at_write(int n, WatchedFile which) {
  watched = which;
  writes_left = n;
}

void KillingVfs::kill_at_main_open(int n) { main_opens_left = n; }

std::string run_in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  // Both ways out of the child use _exit, so it neither returns into the caller's code nor runs
  // the exit handlers inherited from the parent.
  if (child == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(4);
    }
    ::_exit(3);
  }
  // A child forked beside the runtime's threads can inherit a lock one of them held at the
  // fork and never end: it is ended as a kill at that moment, which the checks take like any.
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return "wait failed";
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      // Reaps the child and fills status, so a child ended here is reported below as kKilled.
      if (::waitpid(child, &status, 0) != child) return "wait failed";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? kKilled : fmt::format("signal {}", WTERMSIG(status));
  return fmt::format("exit status {}", WEXITSTATUS(status));
}

}  // namespace tobrink::testing
