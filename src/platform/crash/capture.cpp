#include "platform/crash/capture.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <exception>
#include <memory>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "platform/crash/paths.hpp"
#include "platform/crash/protocol.hpp"

extern char** environ;

namespace tobrink::platform::crash {
namespace {

constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kHookedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kWatcherSwitch = "--crash-dumper-pid=";
constexpr int kWatcherNice = 10;
// The latest the watcher starts when nobody asks for it sooner.
constexpr time_t kWatcherStartBound = 2;

std::atomic<bool> g_started{false};
std::atomic<int> g_socket{-1};
std::atomic<pid_t> g_pid{0};
// The thread that is handling a crash now (0: none). Crashes are handled one at a time.
std::atomic<int> g_owner{0};
// The watcher serves one dump; later crashes go straight to the replaced handlers.
std::atomic<bool> g_served{false};
// The thread that starts the watcher, and whether it has: a crash on that thread before
// then has nobody to wait for.
std::atomic<int> g_starter_tid{0};
std::atomic<bool> g_watcher_started{false};
std::mutex g_start_mutex;
std::condition_variable g_start_done;
bool g_start_finished = false;
std::optional<pid_t> g_watcher;
// Posted when the watcher is wanted now: start-up is done, or a crash is waiting.
sem_t g_start_now;
std::atomic<bool> g_start_now_made{false};
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
CrashContext g_context;

int current_tid() { return static_cast<int>(::syscall(SYS_gettid)); }

// Whether a request from this thread can be answered.
bool watcher_can_answer(int tid) { return g_watcher_started.load() || g_starter_tid.load() != tid; }

void pause_briefly() {
  timespec t{0, 1'000'000};
  ::nanosleep(&t, nullptr);
}

enum class Guard { Taken, Recursive };

// A spin guard, since no lock may be taken in a signal handler.
Guard take_guard(int tid) {
  for (;;) {
    int expected = 0;
    if (g_owner.compare_exchange_strong(expected, tid)) return Guard::Taken;
    if (expected == tid) return Guard::Recursive;
    pause_briefly();
  }
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_all(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void fill_context(int tid, const siginfo_t* info, const ucontext_t* uc) {
  g_context.magic = kCrashContextMagic;
  g_context.tid = static_cast<std::uint32_t>(tid);
  g_context.siginfo = *info;
  g_context.ucontext = *uc;
  g_context.has_fpregs = uc->uc_mcontext.fpregs != nullptr;
  if (g_context.has_fpregs) g_context.fpregs = *uc->uc_mcontext.fpregs;
}

void on_crash_signal(int sig, siginfo_t* info, void* uc) {
  const int saved_errno = errno;
  const int tid = current_tid();
  // A forked child shares the connection, but the watcher serves this process only.
  if (::getpid() == g_pid.load() && !g_served.load() && watcher_can_answer(tid) && take_guard(tid) == Guard::Taken) {
    fill_context(tid, info, static_cast<const ucontext_t*>(uc));
    if (request_crash_dump(g_context)) g_served.store(true);
    g_owner.store(0);
  }
  // Pass the crash on: the replaced action takes over, and the process still ends by
  // this signal. A fault re-runs its instruction on return; a sent signal is re-sent.
  ::sigaction(sig, &g_previous[sig], nullptr);
  const bool fault = sig != SIGABRT && info->si_code > 0;
  if (!fault) ::syscall(SYS_tgkill, ::getpid(), tid, sig);
  errno = saved_errno;
}

void on_terminate() {
  const int tid = current_tid();
  if (::getpid() == g_pid.load() && !g_served.load() && watcher_can_answer(tid) && take_guard(tid) == Guard::Taken) {
    siginfo_t info{};
    info.si_signo = SIGABRT;
    info.si_code = SI_TKILL;
    ucontext_t uc;
    if (::getcontext(&uc) == 0) {
      fill_context(tid, &info, &uc);
      if (request_crash_dump(g_context)) g_served.store(true);
    }
    g_owner.store(0);
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// The watcher's start, with everything it needs made beforehand: run() takes no lock
// (no allocation either), so it cannot wait on a crashed thread that is waiting for it.
class WatcherSpawn {
 public:
  // `channel` becomes the watcher's descriptor kWatcherChannelFd; the spawn owns it.
  WatcherSpawn(const std::string& exe, pid_t self, int channel)
      : exe_(exe), flag_(kWatcherSwitch + std::to_string(self)), channel_(channel) {
    if (posix_spawn_file_actions_init(&actions_) != 0) return;
    if (posix_spawnattr_init(&attr_) != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      return;
    }
    // The watcher writes nothing and holds none of our files (database, pipes), only
    // its end of the channel.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, channel_, kWatcherChannelFd);
    posix_spawn_file_actions_addclosefrom_np(&actions_, kWatcherChannelFd + 1);
    // A blocked signal would stay blocked in the watcher; ignored ones (nohup) stay ignored.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK);
    ready_ = true;
  }
  ~WatcherSpawn() {
    if (channel_ >= 0) ::close(channel_);
    if (!ready_) return;
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  WatcherSpawn(const WatcherSpawn&) = delete;
  WatcherSpawn& operator=(const WatcherSpawn&) = delete;

  // Starts the watcher and closes our copy of its channel: on failure nobody holds
  // the other end, so a waiting request fails at once.
  std::optional<pid_t> run() {
    pid_t child = 0;
    char* argv[] = {exe_.data(), flag_.data(), nullptr};
    // /proc/self/exe is this very program even if its file was replaced since.
    const bool spawned = ready_ && posix_spawn(&child, "/proc/self/exe", &actions_, &attr_, argv, environ) == 0;
    ::close(std::exchange(channel_, -1));
    if (!spawned) return std::nullopt;
    return child;
  }

 private:
  std::string exe_, flag_;
  int channel_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool ready_ = false;
};

// `fd` moved above the watcher's channel number: a dup2 onto itself would keep its
// close-on-exec flag.
int above_channel_number(int fd) {
  if (fd > kWatcherChannelFd) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kWatcherChannelFd + 1);
  ::close(fd);
  return moved;
}

void install_alternate_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // someone set one already
  void* mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) ::munmap(mem, kAltStackSize);
}

void install_hooks() {
  install_alternate_stack();
  for (int sig : kHookedSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &g_previous[sig]);
  }
  g_previous_terminate = std::set_terminate(on_terminate);
}

void finish_watcher_start(std::optional<pid_t> watcher) {
  {
    std::lock_guard l(g_start_mutex);
    g_watcher = watcher;
    g_start_finished = true;
  }
  g_start_done.notify_all();
}

void start_watcher(WatcherSpawn& spawn) {
  auto watcher = spawn.run();
  // Under Yama's restricted ptrace only a named tracer may read us; elsewhere this fails harmlessly.
  if (watcher) ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(*watcher), 0, 0, 0);
  g_watcher_started.store(true);
  finish_watcher_start(watcher);
  if (auto folder = socket_folder()) sweep_stale_sockets(*folder);
}

// The starter thread takes no signal meant for the process, waits until the watcher
// is wanted, and runs niced so that the watcher, which inherits that, loads (the whole
// program again) without taking the processor from ours. False when the thread cannot
// be made.
bool start_watcher_in_background(std::shared_ptr<WatcherSpawn> spawn) {
  sigset_t all, previous;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
  bool started = true;
  try {
    std::thread([spawn] {
      g_starter_tid.store(current_tid());
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(current_tid()), kWatcherNice);
      timespec until{};
      ::clock_gettime(CLOCK_MONOTONIC, &until);
      until.tv_sec += kWatcherStartBound;
      while (::sem_clockwait(&g_start_now, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
      }
      start_watcher(*spawn);
    }).detach();
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace

void start_watcher_now() {
  if (g_start_now_made.load()) ::sem_post(&g_start_now);
}

bool request_crash_dump(const CrashContext& context) {
  const int fd = g_socket.load();
  if (fd < 0) return false;
  start_watcher_now();
  CrashRequest request;
  request.context_address = reinterpret_cast<std::uint64_t>(&context);
  request.pid = static_cast<std::uint32_t>(::getpid());
  request.tid = context.tid;
  request.code = static_cast<std::uint32_t>(context.siginfo.si_signo);
  auto bytes = encode_crash_request(request);
  if (!send_all(fd, bytes.data(), bytes.size())) return false;
  std::array<std::uint8_t, kHeaderSize> reply{};
  if (!recv_all(fd, reply.data(), reply.size())) return false;
  return decode_header(reply).kind == kKindAck;
}

void start_crash_capture() {
  if (g_started.exchange(true)) return;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    finish_watcher_start(std::nullopt);
    return;
  }
  const pid_t self = ::getpid();

  // The watcher gets the other end of a connected pair: a request sent before it is
  // up waits in the socket, so start-up never waits for the watcher.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    finish_watcher_start(std::nullopt);
    return;
  }
  const int ours = pair[0];
  const int theirs = above_channel_number(pair[1]);
  if (theirs < 0) {
    ::close(ours);
    finish_watcher_start(std::nullopt);
    return;
  }
  g_pid.store(self);
  g_socket.store(ours);
  install_hooks();
  log::info(kBootLogTarget, kAttachedMessage, {{"parent_pid", static_cast<std::int64_t>(self)}});
  // posix_spawn waits until the new process has executed: a thread of ours waits, not
  // start-up; and it starts the watcher only when asked, so that the watcher's own load
  // (the whole program again) stays out of the start.
  auto spawn = std::make_shared<WatcherSpawn>(exe.string(), self, theirs);
  if (::sem_init(&g_start_now, 0, 0) == 0) g_start_now_made.store(true);
  if (!g_start_now_made.load() || !start_watcher_in_background(spawn)) start_watcher(*spawn);
}

std::optional<pid_t> wait_for_watcher_start() {
  if (!g_started.load()) return std::nullopt;
  start_watcher_now();
  std::unique_lock l(g_start_mutex);
  g_start_done.wait(l, [] { return g_start_finished; });
  return g_watcher;
}

}  // namespace tobrink::platform::crash
