// Helpers of the crash capture tests: a small reader of the minidump streams the
// watcher writes, a runner for child programs, and a private socket folder.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/minidump.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tobrink::testing::crash {

struct DumpThread {
  std::uint32_t tid = 0;
  std::uint64_t stack_start = 0;
  std::uint32_t stack_size = 0;
  std::uint64_t rip = 0, rsp = 0;
};

struct DumpException {
  std::uint32_t tid = 0, code = 0, flags = 0;
  std::uint64_t address = 0, rip = 0;
};

struct DumpModule {
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::string name;  // ASCII part of the UTF-16 name
  std::vector<std::uint8_t> cv;
};

struct ParsedDump {
  std::uint32_t signature = 0, version = 0;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> streams;  // type -> (size, rva)
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> memory;  // start, size
  std::optional<DumpException> exception;
  std::uint16_t architecture = 0;
};

template <typename T>
T at(const std::vector<std::uint8_t>& d, std::size_t off) {
  T v{};
  if (off + sizeof(T) <= d.size()) std::memcpy(&v, d.data() + off, sizeof(T));
  return v;
}

inline ParsedDump parse_dump(const std::vector<std::uint8_t>& d) {
  ParsedDump p;
  p.signature = at<std::uint32_t>(d, 0);
  p.version = at<std::uint32_t>(d, 4) & 0xFFFF;
  auto n = at<std::uint32_t>(d, 8), dir = at<std::uint32_t>(d, 12);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t e = dir + i * 12;
    p.streams[at<std::uint32_t>(d, e)] = {at<std::uint32_t>(d, e + 4), at<std::uint32_t>(d, e + 8)};
  }
  using namespace tobrink::platform::crash;
  if (auto s = p.streams.find(kThreadListStream); s != p.streams.end()) {
    auto r = s->second.second;
    for (std::uint32_t i = 0, c = at<std::uint32_t>(d, r); i < c; ++i) {
      std::size_t t = r + 4 + i * 48;
      DumpThread th;
      th.tid = at<std::uint32_t>(d, t);
      th.stack_start = at<std::uint64_t>(d, t + 24);
      th.stack_size = at<std::uint32_t>(d, t + 32);
      auto ctx = at<std::uint32_t>(d, t + 44);
      th.rip = at<std::uint64_t>(d, ctx + kContextRipOffset);
      th.rsp = at<std::uint64_t>(d, ctx + kContextRspOffset);
      p.threads.push_back(th);
    }
  }
  if (auto s = p.streams.find(kModuleListStream); s != p.streams.end()) {
    auto r = s->second.second;
    for (std::uint32_t i = 0, c = at<std::uint32_t>(d, r); i < c; ++i) {
      std::size_t m = r + 4 + i * 108;
      DumpModule mod;
      mod.base = at<std::uint64_t>(d, m);
      mod.size = at<std::uint32_t>(d, m + 8);
      auto name = at<std::uint32_t>(d, m + 20);
      auto bytes = at<std::uint32_t>(d, name);
      for (std::uint32_t k = 0; k < bytes / 2; ++k) mod.name.push_back(static_cast<char>(at<std::uint16_t>(d, name + 4 + 2 * k)));
      auto cv_size = at<std::uint32_t>(d, m + 76), cv_rva = at<std::uint32_t>(d, m + 80);
      if (cv_size && cv_rva + cv_size <= d.size()) mod.cv.assign(d.begin() + cv_rva, d.begin() + cv_rva + cv_size);
      p.modules.push_back(mod);
    }
  }
  if (auto s = p.streams.find(kMemoryListStream); s != p.streams.end()) {
    auto r = s->second.second;
    for (std::uint32_t i = 0, c = at<std::uint32_t>(d, r); i < c; ++i)
      p.memory.emplace_back(at<std::uint64_t>(d, r + 4 + i * 16), at<std::uint32_t>(d, r + 4 + i * 16 + 8));
  }
  if (auto s = p.streams.find(kExceptionStream); s != p.streams.end()) {
    auto r = s->second.second;
    DumpException e;
    e.tid = at<std::uint32_t>(d, r);
    e.code = at<std::uint32_t>(d, r + 8);
    e.flags = at<std::uint32_t>(d, r + 12);
    e.address = at<std::uint64_t>(d, r + 24);
    e.rip = at<std::uint64_t>(d, at<std::uint32_t>(d, r + 164) + kContextRipOffset);
    p.exception = e;
  }
  if (auto s = p.streams.find(kSystemInfoStream); s != p.streams.end()) p.architecture = at<std::uint16_t>(d, s->second.second);
  return p;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  pid_t pid = 0;
  int status = -1;  // waitpid status; -1 when the program had to be killed
  std::string out;
};

// Runs a program with the current environment, collecting its standard output until
// it ends; a program still running after `limit` is killed.
inline RunResult run_program(const std::string& program, std::vector<std::string> args,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  RunResult r;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&r.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    pollfd p{pipefd[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      ssize_t n = ::read(pipefd[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(r.pid, SIGKILL);
      break;
    }
  }
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(r.pid, &status, 0);
  r.status = std::chrono::steady_clock::now() > deadline ? -1 : status;
  return r;
}

// Polls `done` until it holds or `limit` passes; answers whether it held.
template <typename F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A private folder for the sockets (XDG_RUNTIME_DIR) and a data folder.
class CrashScope {
 public:
  CrashScope() : runtime_env_("XDG_RUNTIME_DIR", (dir_.path() / "run").string()) {
    std::filesystem::create_directory(dir_.path() / "run");
    ::chmod((dir_.path() / "run").c_str(), 0700);
  }
  std::filesystem::path run_dir() const { return dir_.path() / "run"; }
  std::filesystem::path crash_dir() const { return data_.path() / "crashes"; }

 private:
  TempDir dir_;
  EnvScope runtime_env_;
  DataDirScope data_;
};

}  // namespace tobrink::testing::crash
