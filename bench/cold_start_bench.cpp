// Cold start of the desktop program through the browser host: from spawning the
// binary to its first window line on standard output, beside two peers measured the
// same way in the same run: a bare cpp-httplib server (bench/peers/) from spawn to its
// listening line, and the bare start of the same binary (a run that ends in main at
// once, before any start-up work: what the dynamic loader costs). Goal: the window
// line within 1.5x the bare cpp-httplib server, on an existing data folder and on a
// fresh one (a first start), each also measured as pairs of one start each, peer then
// program, whose ratio is the goal's figure. The existing-folder runs share one
// temporary data folder; a crash watcher that a start leaves behind ends on its own a
// few seconds later. TOBRINK_BENCH_BINARY names another build of the program to measure
// (with tobrink-browser.so beside it, for a build whose browser host is that module).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/temp_dir.hpp"
#include "median.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* binary() {
  const char* other = std::getenv("TOBRINK_BENCH_BINARY");
  return other && *other ? other : TOBRINK_BINARY;
}

struct Started {
  pid_t pid = 0;
  int out = -1;
};

Started spawn(const char* program, const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool replaced = false;
    for (const auto& x : extra_env) replaced = replaced || v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1);
    if (!replaced && !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=")) env_text.emplace_back(v);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  Started s;
  const int rc = posix_spawn(&s.pid, program, &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) throw std::runtime_error("spawn");
  s.out = pipefd[0];
  return s;
}

// Reads the child's output until `mark` shows (true) or it ends (false), 30 s at most.
bool wait_for_line(int fd, std::string_view mark) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.find(mark) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.find(mark) != std::string::npos;
}

std::vector<std::string> environment(const fs::path& dir) {
  return {"TOBRINK_WEBVIEW=browser", "TOBRINK_DATA_DIR=" + (dir / "data").string(),
          "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
          "XDG_RUNTIME_DIR=" + (dir / "run").string(), "TOBRINK_LOG=warn"};
}

void BM_BareStart(benchmark::State& state) {
  tobrink::testing::TempDir dir;
  const auto env = environment(dir.path());
  for (auto _ : state) {
    // A malformed watcher switch: main returns before anything starts.
    Started s = spawn(binary(), {"--crash-dumper-pid=x"}, env);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    ::close(s.out);
  }
}
BENCHMARK(BM_BareStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Spawns `program` until `mark` shows on its output, then kills it (untimed).
void start_to_line(benchmark::State& state, const char* program, std::string_view mark) {
  tobrink::testing::TempDir dir;
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const auto env = environment(dir.path());
  for (auto _ : state) {
    Started s = spawn(program, {}, env);
    const bool shown = wait_for_line(s.out, mark);
    state.PauseTiming();
    ::kill(s.pid, SIGKILL);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    ::close(s.out);
    state.ResumeTiming();
    if (!shown) {
      state.SkipWithError("no start line");
      break;
    }
  }
}

void BM_StartToWindowLine(benchmark::State& state) { start_to_line(state, binary(), "tobrink: window "); }
BENCHMARK(BM_StartToWindowLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_BareHttplibServerStart(benchmark::State& state) { start_to_line(state, TOBRINK_BARE_HTTPLIB, "peer: listening "); }
BENCHMARK(BM_BareHttplibServerStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Milliseconds from spawning `program` to `mark` on its output, which is then killed;
// a negative figure when the mark never shows.
double one_start(const char* program, std::string_view mark, const std::vector<std::string>& env) {
  const auto t0 = std::chrono::steady_clock::now();
  Started s = spawn(program, {}, env);
  const bool shown = wait_for_line(s.out, mark);
  const auto t1 = std::chrono::steady_clock::now();
  ::kill(s.pid, SIGKILL);
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  ::close(s.out);
  return shown ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0;
}

// The peer's start then the program's, kept as one pair; false when either printed no
// start line.
bool start_pair(benchmark::State& state, const std::vector<std::string>& env, tobrink::bench::Pairs& pairs) {
  const double p = one_start(TOBRINK_BARE_HTTPLIB, "peer: listening ", env);
  const double w = one_start(binary(), "tobrink: window ", env);
  if (p < 0 || w < 0) {
    state.SkipWithError("no start line");
    return false;
  }
  pairs.add(p, w);
  return true;
}

// The goal's two sides in turn, the peer's start then the program's, in every
// iteration: on a shared machine whose speed drifts, the ratio of each pair holds
// where blocks of runs apart do not. The counters give the medians of each side and
// of the pair ratios.
void BM_StartToWindowLineBesidePeer(benchmark::State& state) {
  tobrink::testing::TempDir dir;
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  const auto env = environment(dir.path());
  tobrink::bench::Pairs pairs;
  for (auto _ : state)
    if (!start_pair(state, env, pairs)) break;
  pairs.report(state, "peer_ms", "window_ms");
}
BENCHMARK(BM_StartToWindowLineBesidePeer)->Iterations(201)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pairs, each program start on a data folder of its own made just before
// (untimed): the first start of a new user, which creates its keys.
void BM_FreshFolderStartToWindowLineBesidePeer(benchmark::State& state) {
  tobrink::bench::Pairs pairs;
  for (auto _ : state) {
    tobrink::testing::TempDir dir;
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (!start_pair(state, environment(dir.path()), pairs)) break;
  }
  pairs.report(state, "peer_ms", "window_ms");
}
BENCHMARK(BM_FreshFolderStartToWindowLineBesidePeer)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
