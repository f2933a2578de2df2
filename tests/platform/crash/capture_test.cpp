// Crash capture end to end: a small program attaches capture and crashes, and its
// watcher (the same program) leaves a minidump and a sidecar in the data folder.
#include "platform/crash/capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/crash/crash_support.hpp"
#include "platform/crash/minidump.hpp"
#include "platform/crash/paths.hpp"
#include "platform/crash/protocol.hpp"

namespace tobrink::platform::crash {
namespace {

using namespace testing::crash;
namespace fs = std::filesystem;

const std::string kCrasher = TOBRINK_TEST_CRASHER;

// The error_code form of directory_iterator yields an empty range when `dir` does not exist, so a
// crash folder that was never made counts as holding no files. `ext` includes its dot, and the
// order of the result is unspecified.
std::vector<fs::path> files_with(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  return out;
}

// Reads the number after the first "tid " in the crasher's output; stoul stops at the first
// non-digit, so "tid 4711\n" gives 4711. 0 stands for "not announced", which no Linux thread can
// have as its id.
std::uint32_t announced_tid(const std::string& out) {
  auto at = out.find("tid ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(out.substr(at + 4)));
}

// `pid` is the watched parent's, not the watcher's own.
fs::path socket_of(const CrashScope& scope, pid_t pid) { return scope.run_dir() / ("tobrink-crash-dumper-" + std::to_string(pid)); }

// The watcher of `parent`, found by its command line.
std::optional<pid_t> watcher_of(pid_t parent) {
  const std::string flag = "--crash-dumper-pid=" + std::to_string(parent);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    // Entries that are not processes, or that ended meanwhile, read as an empty string and fail
    // the NUL test below.
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto nul = cmdline.find('\0');
    // Arguments in cmdline are each ended by a NUL. Comparing all that follows argv[0], final NUL
    // included, requires the flag to be the sole argument and keeps parent 42 from matching
    // "--crash-dumper-pid=421".
    if (nul != std::string::npos && cmdline.compare(nul + 1, std::string::npos, flag + '\0') == 0) {
      return static_cast<pid_t>(std::stol(e.path().filename().string()));
    }
  }
  return std::nullopt;
}

// `mode` is both the crasher's argument and the test's name suffix, so it may hold only characters
// gtest accepts in names.
struct CrashCase {
  const char* mode;
  int signal;
};

class CrashCapture : public ::testing::TestWithParam<CrashCase> {};

// Yama's "admin only" and "no attach" modes leave a watcher nothing to read; its
// default mode is what PR_SET_PTRACER is for.
bool ptrace_possible() {
  std::ifstream in("/proc/sys/kernel/yama/ptrace_scope");
  int scope = 0;
  // Without Yama the file does not exist and this limit does not apply.
  if (!(in >> scope)) return true;
  return scope < 2 || (scope == 2 && ::geteuid() == 0);
}

TEST_P(CrashCapture, CrashLeavesOneDumpOfTheFailingThread) {
  if (!ptrace_possible()) GTEST_SKIP() << "ptrace is restricted to administrators here";
  CrashScope scope;
  RunResult run = run_program(kCrasher, {GetParam().mode});
  ASSERT_NE(run.status, -1) << "the crasher hung";
  EXPECT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), GetParam().signal);
  EXPECT_NE(run.out.find(kAttachedMessage), std::string::npos) << run.out;
  const std::uint32_t tid = announced_tid(run.out);
  ASSERT_NE(tid, 0u) << run.out;
  // The watcher ends after the dump and takes its socket with it.
  EXPECT_TRUE(eventually([&] { return !fs::exists(socket_of(scope, run.pid)); }));

  auto dumps = files_with(scope.crash_dir(), ".dmp");
  auto sidecars = files_with(scope.crash_dir(), ".json");
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_EQ(sidecars.size(), 1u);
  EXPECT_EQ(sidecars[0].stem(), dumps[0].stem());
  auto sidecar = read_bytes(sidecars[0]);
  // rfind with position 0 can match only at the start, so this is a prefix test; the prefix stops
  // where the varying time begins.
  EXPECT_EQ(std::string(sidecar.begin(), sidecar.end()).rfind(R"({"app_version":"1.0.1","created_at":")", 0), 0u);

  auto bytes = read_bytes(dumps[0]);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MDMP");
  auto d = parse_dump(bytes);
  ASSERT_TRUE(d.exception);
  EXPECT_EQ(d.exception->tid, tid);
  // The exception code carries the plain signal number, for example 11 for SIGSEGV.
  EXPECT_EQ(d.exception->code, static_cast<std::uint32_t>(GetParam().signal));
  EXPECT_NE(d.exception->rip, 0u);
  const DumpThread* crashed = nullptr;
  for (const auto& t : d.threads)
    if (t.tid == tid) crashed = &t;
  ASSERT_NE(crashed, nullptr);
  EXPECT_EQ(crashed->rip, d.exception->rip);
  EXPECT_GT(crashed->stack_size, 0u);
  // The stack grows downwards, so the saved memory has to begin at or below rsp to contain the
  // innermost frame.
  EXPECT_LE(crashed->stack_start, crashed->rsp);
  // The "null" case must show a second thread too, which proves the dump covers more than the one
  // that failed.
  EXPECT_GE(d.threads.size(), GetParam().signal == SIGSEGV ? 2u : 1u);
  bool program_listed = false;
  // Module names are compared as resolved paths, so a symlink in the build path does not matter.
  for (const auto& m : d.modules) program_listed = program_listed || m.name == fs::canonical(kCrasher).string();
  EXPECT_TRUE(program_listed);
  if (GetParam().signal == SIGSEGV) {
    EXPECT_EQ(d.exception->address, 0u);  // the null write's address
  }
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashCapture,
                         ::testing::Values(CrashCase{"null", SIGSEGV}, CrashCase{"abort", SIGABRT},
                                           CrashCase{"terminate", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST(CrashCaptureWatcher, WithoutAWatcherTheCrashPassesOnAndNothingIsWritten) {
  CrashScope scope;
  RunResult run = run_program(kCrasher, {"unwatched"});
  ASSERT_NE(run.status, -1) << "the crasher hung";
  // The announced tid shows that the program got as far as its own crash code and did not fail
  // earlier.
  EXPECT_NE(run.out.find("tid "), std::string::npos) << run.out;
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV) << run.status;
  EXPECT_TRUE(files_with(scope.crash_dir(), ".dmp").empty());
  EXPECT_TRUE(files_with(scope.crash_dir(), ".json").empty());
}

TEST(CrashCaptureWatcher, EndsAfterItsParentAndRemovesItsSocket) {
  CrashScope scope;
  RunResult run = run_program(kCrasher, {"exit"});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  // Start-up does not wait for the watcher, so it may come up (and take its own
  // command line) after its parent ended.
  std::optional<pid_t> watcher;
  // The predicate stores the pid it finds, so the outcome is checked through `watcher` on the next
  // line.
  eventually([&] { return (watcher = watcher_of(run.pid)).has_value(); });
  ASSERT_TRUE(watcher) << "no watcher for " << run.pid;
  EXPECT_TRUE(eventually([&] { return fs::exists(socket_of(scope, run.pid)); }));
  EXPECT_TRUE(eventually([&] { return !process_running(static_cast<std::uint32_t>(*watcher)); }));
  // Checked only once the watcher is gone, when nothing is left that could still remove the
  // socket.
  EXPECT_FALSE(fs::exists(socket_of(scope, run.pid)));
  // is_empty throws on a missing path, hence the exists test first; the same holds for the last
  // check in this file.
  EXPECT_TRUE(!fs::exists(scope.crash_dir()) || fs::is_empty(scope.crash_dir()));
}

TEST(CrashCaptureWatcher, StartedByHandForAMissingProcessEndsAndLeavesNoSocket) {
  CrashScope scope;
  // Fits a signed 32-bit pid (at most 2147483647) but lies above Linux's highest possible pid,
  // 4194304, so no process can have it.
  const std::string missing = "2147480000";
  RunResult run = run_program(TOBRINK_BINARY, {"--crash-dumper-pid=" + missing});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_FALSE(fs::exists(scope.run_dir() / ("tobrink-crash-dumper-" + missing)));
  EXPECT_TRUE(fs::is_directory(scope.crash_dir()));
}

TEST(CrashCaptureWatcher, OnlyTheParentMayConnect) {
  CrashScope scope;
  // A watcher whose parent is some other live process (pid 1) takes no request from us.
  pid_t watcher = 0;
  std::string flag = "--crash-dumper-pid=1";
  // argv keeps pointers into `flag` and `kCrasher`, so both must stay unchanged until the spawn;
  // the null entry ends the list.
  std::vector<char*> argv{const_cast<char*>(kCrasher.c_str()), flag.data(), nullptr};
  ASSERT_EQ(posix_spawn(&watcher, kCrasher.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  const fs::path path = socket_of(scope, 1);
  // posix_spawn returns before the watcher has bound its socket, and connecting too early would
  // fail.
  ASSERT_TRUE(eventually([&] { return fs::exists(path); }));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = socket_address(path);
  ASSERT_TRUE(addr);
  // Connecting succeeds even for a peer that will be refused, since the kernel completes it from
  // the listen queue; the refusal shows only at recv.
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0);
  auto request = encode_crash_request({0, 1, 1, SIGSEGV});
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::uint8_t reply[8];
  EXPECT_LE(::recv(fd, reply, sizeof reply, 0), 0);  // closed (or reset) without an answer
  ::close(fd);
  ::kill(watcher, SIGTERM);
  int status = 0;
  ::waitpid(watcher, &status, 0);
  // Pid 1 outlives the test, so the watcher is stopped by signal and reaped first; after that it
  // can no longer write a dump.
  EXPECT_TRUE(!fs::exists(scope.crash_dir()) || fs::is_empty(scope.crash_dir()));
}

}  // namespace
}  // namespace tobrink::platform::crash
