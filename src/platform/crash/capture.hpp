// The application's side of crash capture. start_crash_capture starts this
// executable as the crash watcher (--crash-dumper-pid=<own pid>) with one end of a
// connected socket pair as its descriptor 3, lets it trace this process and installs
// the crash hooks at once, without waiting for the watcher to be up: handlers of SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate signal stack, and a terminate
// handler. A hooked crash asks the watcher for a dump, waits for its answer, then
// passes the crash on to the handler it replaced, so the process still ends by its
// signal. Every failure is silent and leaves the program without capture.
// start_crash_capture runs once per process (later calls do nothing);
// request_crash_dump is async-signal-safe.
#pragma once
#include "platform/crash/context.hpp"

namespace tobrink::platform::crash {

inline constexpr const char* kBootLogTarget = "tobrink_lib::boot";
inline constexpr const char* kAttachedMessage = "native crash handler attached";

void start_crash_capture();

// Sends the crash request for `context` (which must live in this process's memory
// until the answer) and waits for the watcher's acknowledgement. True when the
// watcher acknowledged it.
bool request_crash_dump(const CrashContext& context);

}  // namespace tobrink::platform::crash
