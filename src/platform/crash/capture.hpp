// The application's side of crash capture. start_crash_capture installs the crash
// hooks at once: handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate signal stack, and a terminate handler. It then starts this executable as
// the crash watcher (--crash-dumper-pid=<own pid>) from a thread of its own, with one
// end of a connected socket pair as the watcher's descriptor 3, and lets it trace this
// process. That start comes with start_watcher_now (start-up's window is up), the
// first crash or 2 s, whichever is first; start-up waits neither for it nor for the
// watcher to be up. A hooked crash asks the watcher for a dump, waits for its answer
// (a request sent before the watcher is up waits in the socket), then passes the crash
// on to the handler it replaced, so the process still ends by its signal. Every
// failure is silent and leaves the program without capture: a crash then passes on at
// once. start_crash_capture runs once per process (later calls do nothing);
// start_watcher_now and request_crash_dump are async-signal-safe.
#pragma once
#include <sys/types.h>

#include <optional>

#include "platform/crash/context.hpp"

namespace tobrink::platform::crash {

inline constexpr const char* kBootLogTarget = "tobrink_lib::boot";
inline constexpr const char* kAttachedMessage = "native crash handler attached";

void start_crash_capture();

// Start-up is done: the watcher is started now if it is not yet.
void start_watcher_now();

// Starts the watcher now if it is not yet and waits until that start has been tried;
// the watcher's process id, or nothing when none was started (or capture never was).
std::optional<pid_t> wait_for_watcher_start();

// Sends the crash request for `context` (which must live in this process's memory
// until the answer) and waits for the watcher's acknowledgement. True when the
// watcher acknowledged it.
bool request_crash_dump(const CrashContext& context);

}  // namespace tobrink::platform::crash
