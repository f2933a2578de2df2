// The desktop program as a separate process, driven through its browser host: one
// folder holds its data, config, runtime folder and logs. Each start writes its own
// log, so the window lines of a start are never those of the one before.
//
//   ProgramRoot root(dir);
//   RunningProgram p(root, "start-1.log");
//   auto main = p.window("main");          // waits for the window line
//   p.kill_hard();                          // SIGKILL, and waits for the watcher too
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/browser_client.hpp"

namespace tobrink::testing {

struct ProgramRoot {
  std::filesystem::path dir;
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path config() const { return dir / "config"; }
  std::filesystem::path run() const { return dir / "run"; }
};

class RunningProgram {
 public:
  RunningProgram(const ProgramRoot& root, const std::string& log_name) : log_(root.dir / log_name) {
    std::filesystem::create_directories(root.run());
    std::filesystem::permissions(root.run(), std::filesystem::perms::owner_all);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("TOBRINK_DATA_DIR", root.data().c_str(), 1);
      setenv("XDG_CONFIG_HOME", root.config().c_str(), 1);
      setenv("HOME", root.dir.c_str(), 1);
      setenv("TOBRINK_WEBVIEW", "browser", 1);
      setenv("NO_COLOR", "1", 1);
      setenv("XDG_RUNTIME_DIR", root.run().c_str(), 1);
      execl(TOBRINK_BINARY, "tobrink", nullptr);
      _exit(127);
    }
  }
  ~RunningProgram() { stop(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The window line of `label`, waiting up to 30 s (a loaded machine).
  std::optional<WindowAddress> window(const std::string& label, int tries = 1500) {
    for (int i = 0; i < tries && pid_ > 0; ++i) {
      std::ifstream in(log_);
      std::string line;
      while (std::getline(in, line))
        if (auto a = parse_window_line(line); a && a->label == label) return a;
      if (exited()) return std::nullopt;
      usleep(20'000);
    }
    return std::nullopt;
  }

  std::string log_text() const {
    std::ifstream in(log_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // SIGKILL, as a power cut or the task manager would; then waits for it and for the
  // children it had started (its crash watcher), which must end on their own.
  void kill_hard() {
    if (pid_ <= 0) return;
    const auto children = children_of(pid_);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    for (pid_t child : children) {
      int i = 0;
      for (; i < 1200 && ::kill(child, 0) == 0 && !is_zombie(child); ++i) usleep(10'000);
      if (i == 1200) {
        lingering_children_.push_back(child);
        ::kill(child, SIGKILL);
      }
    }
  }

  // Children that outlived the program by 12 s: the watcher looks for its parent
  // every 5 s, and a loaded machine can add a few more.
  const std::vector<pid_t>& lingering_children() const { return lingering_children_; }

  // The exit status once it has ended by itself, waiting up to 60 s; none while it
  // runs on, or when a signal ended it.
  std::optional<int> wait_exit(int tries = 6000) {
    for (int i = 0; i < tries && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
      usleep(10'000);
    }
    return std::nullopt;
  }

  // SIGTERM and wait.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(10'000);
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool exited() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

  static std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream in(task.path() / "children");
      for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
  }

  static bool is_zombie(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
  }

  pid_t pid_ = -1;
  std::filesystem::path log_;
  std::vector<pid_t> lingering_children_;
};

}  // namespace tobrink::testing
