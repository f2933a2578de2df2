// A stand-in for a power cut in the middle of a database operation: a VFS over the
// default one that kills the process with SIGKILL at the n-th write to the files a
// test watches, or at the n-th opening of a main database file. Install it only in
// a child process (run_in_child): it becomes that process's default VFS.
#pragma once
#include <cstring>
#include <functional>
#include <string>

namespace tobrink::testing {

// Whether a file's writes count: its path (nullptr for a temporary file) and the
// SQLITE_OPEN_* flags it was opened with.
using WatchedFile = bool (*)(const char* path, int open_flags);

// The live database's own files; backups are written elsewhere.
inline bool live_file(const char* path, int) { return path && std::strstr(path, "/backups/") == nullptr; }

class KillingVfs {
 public:
  static void install();
  // Kills at the n-th write from now (0: the next one) to a watched file.
  static void kill_at_write(int n, WatchedFile watched);
  // Kills at the n-th opening from now of a main database file.
  static void kill_at_main_open(int n);
};

// What run_in_child answers when SIGKILL ended the child.
inline constexpr const char* kKilled = "killed";

// Runs `body` in a forked child, which exits with status 3 when `body` returns and
// with 4 when it throws. Answers kKilled, "signal N" or "exit status N".
std::string run_in_child(const std::function<void()>& body);

}  // namespace tobrink::testing
