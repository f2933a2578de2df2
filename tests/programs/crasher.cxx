// A program that attaches crash capture and then fails on purpose, for the crash
// capture tests. Like the desktop program it is its own watcher when started with
// --crash-dumper-pid=<pid>. Modes: "null" (null write on a second thread), "abort",
// "terminate", "unwatched" (kill the watcher, then write to null), "exit" (attach,
// wait until the watcher is started, then end normally). It prints "tid <n>" for the
// thread that is about to fail.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/capture.hpp"
#include "platform/crash/watcher.hpp"
#include "app/entry.hpp"

namespace {

void announce() {
  std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
  std::fflush(stdout);
}

[[gnu::noinline]] void write_null() {
  volatile int* volatile p = nullptr;  // volatile twice: the store must stay
  *p = 42;
}

void kill_watcher() {
  if (auto watcher = tobrink::platform::crash::wait_for_watcher_start()) {
    ::kill(*watcher, SIGKILL);
    ::waitpid(*watcher, nullptr, 0);
  }
}

}  // namespace

// Under AddressSanitizer the crash must reach crash capture's handlers (and, unwatched,
// end the process by its signal) as it does in the program, not the sanitizer's report.
#if defined(__SANITIZE_ADDRESS__)
#define CRASHER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRASHER_UNDER_ASAN 1
#endif
#endif
#ifdef CRASHER_UNDER_ASAN
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
}
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto role = tobrink::app::decide_role(args);
  if (role.kind == tobrink::app::Role::Kind::Malformed) return 0;
  if (role.kind == tobrink::app::Role::Kind::Watcher) {
    tobrink::platform::crash::serve_crash_requests(role.parent_pid);
    return 0;
  }
  tobrink::platform::crash::start_crash_capture();
  std::fflush(stdout);
  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "null") {
    std::thread t([] {
      announce();
      write_null();
    });
    t.join();
  } else if (mode == "abort") {
    announce();
    std::abort();
  } else if (mode == "terminate") {
    announce();
    std::terminate();
  } else if (mode == "unwatched") {
    kill_watcher();
    announce();
    write_null();
  } else if (mode == "exit") {
    // Started, not necessarily up: the watcher may still be loading when we end.
    tobrink::platform::crash::wait_for_watcher_start();
    announce();
    return 0;
  }
  return 2;
}
