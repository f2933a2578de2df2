// The desktop program driven from a separate process through the browser host, the
// way automation and the end-to-end tests reach it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/browser_client.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;

namespace {

class Program {
 public:
  explicit Program(const std::filesystem::path& root, std::vector<std::string> extra_env = {},
                   std::vector<std::string> args = {}, std::string log_name = "stdout.log") {
    out_ = root / log_name;
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("TOBRINK_DATA_DIR", (root / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
      setenv("HOME", root.c_str(), 1);
      setenv("TOBRINK_WEBVIEW", "browser", 1);
      setenv("NO_COLOR", "1", 1);
      setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
      for (const auto& e : extra_env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>("tobrink")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TOBRINK_BINARY, argv.data());
      _exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the window line of `label`.
  std::optional<tobrink::testing::WindowAddress> window(const std::string& label) {
    for (int i = 0; i < 1500; ++i) {  // up to 30 s on a loaded machine
      std::ifstream in(out_);
      std::string line;
      while (std::getline(in, line))
        if (auto a = tobrink::testing::parse_window_line(line); a && a->label == label) return a;
      usleep(20'000);
    }
    return std::nullopt;
  }
  // The exit status, waiting up to a few seconds.
  std::optional<int> exit_status() {
    for (int i = 0; i < 1500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(20'000);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_;
};

}  // namespace

TEST(Program, CommandsThroughTheBrowserHost) {
  tobrink::testing::TempDir root;
  Program p(root.path());
  auto main = p.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  EXPECT_EQ(c.call("tobrink_version").text(), R"("1.0.1")");
  EXPECT_EQ(c.call("users_get_or_create").error(), "db_not_open");
  EXPECT_EQ(c.call("accounts_get").error(),
            "invalid args `accountId` for command `accounts_get`: command accounts_get missing required key accountId");
  EXPECT_EQ(c.call("accounts_get", "raw", {}, "application/octet-stream").error(),
            "invalid args `accountId` for command `accounts_get`: command accounts_get expected a value for key accountId "
            "but the IPC call used a bytes payload");
  EXPECT_EQ(c.call("db_open%20").error(), "Command db_open  not found");
  EXPECT_EQ(c.call("db_open").text(), R"({"state":"open"})");
  auto first = c.call("users_get_or_create");
  ASSERT_TRUE(first.ok) << first.body;
  EXPECT_EQ(c.call("users_get_or_create").text(), first.text());
  // Without a token, or with a forged one, nothing reaches the dispatcher.
  EXPECT_EQ(tobrink::testing::BrowserClient(main->port, "00").call("tobrink_version").status, 401);
}

namespace {

// The shared objects mapped into a process.
std::string mapped_files(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) out.push_back(child);
  }
  return out;
}

std::size_t thread_count(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) ++n;
  return n;
}

}  // namespace

// The browser host's start loads what it serves with and nothing more: the network
// client, the desktop bus and the windows' toolkit are opened when first needed, in
// the program and in its crash watcher alike; the text, pattern, page and password
// libraries are linked in, not loaded; and the server and the task pool start their
// threads as work comes.
TEST(Program, ABrowserHostStartLoadsNoNetworkBusOrWindowLibraries) {
  tobrink::testing::TempDir root;
  Program p(root.path());
  auto main = p.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  EXPECT_EQ(c.call("tobrink_version").text(), R"("1.0.1")");
  // The watcher is started once the window is up, from a thread of its own.
  std::vector<pid_t> watchers = children(p.pid());
  for (int i = 0; watchers.empty() && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watchers = children(p.pid());
  }
  std::vector<pid_t> processes{p.pid()};
  processes.insert(processes.end(), watchers.begin(), watchers.end());
  EXPECT_GE(processes.size(), 2u) << "the program and its watcher";
  for (pid_t pid : processes) {
    const std::string maps = mapped_files(pid);
    ASSERT_FALSE(maps.empty());
    for (const char* library : {"libcurl", "libgio-2.0", "libglib-2.0", "libgtk-3", "libwebkit2gtk", "libicuuc", "libicudata",
                                "libre2", "libgumbo", "libargon2"})
      EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded in process " << pid;
  }
  // Far fewer than the server's 32 and the pool's size: only what has been asked for.
  EXPECT_LE(thread_count(p.pid()), 12u);
}

TEST(Program, MalformedWatcherSwitchExitsAtOnce) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(TOBRINK_BINARY, "tobrink", "--crash-dumper-pid=12a", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Program, CorruptSaltSidecarExitsWithStatusOne) {
  tobrink::testing::TempDir root;
  std::filesystem::create_directories(root.path() / "data");
  std::ofstream(root.path() / "data" / "sqlcipher-salt.bin") << std::string(15, 'x');
  Program p(root.path());
  EXPECT_EQ(p.exit_status(), 1);
  std::ifstream in(root.path() / "stdout.log");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("Error: install salt sidecar is corrupt (got 15 bytes, expected 16)"), std::string::npos);
}

TEST(Program, SecondStartHandsItsLinkToTheFirstAndEnds) {
  tobrink::testing::TempDir root;
  Program first(root.path());
  auto main = first.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  EXPECT_EQ(c.call("plugin:deep-link|get_current").text(), "null");

  Program second(root.path(), {}, {"tobrink://accounts/7"}, "second.log");
  EXPECT_EQ(second.exit_status(), 0);
  std::string current;
  for (int i = 0; i < 250 && current != R"(["tobrink://accounts/7"])"; ++i) {
    current = c.call("plugin:deep-link|get_current").text();
    usleep(20'000);
  }
  EXPECT_EQ(current, R"(["tobrink://accounts/7"])");
  // The second start opened no window of its own.
  std::ifstream in(root.path() / "second.log");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all.find("tobrink: window"), std::string::npos) << all;
}

// A clean exit (SIGTERM, as closing the window) leaves the data in tobrink.db alone,
// with no write-ahead log beside it, and no link socket behind.
TEST(Program, ACleanExitFoldsTheLogIntoTheDatabaseAndRemovesTheLinkSocket) {
  tobrink::testing::TempDir root;
  Program p(root.path());
  auto main = p.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  ASSERT_EQ(c.call("db_open").text(), R"({"state":"open"})");
  ASSERT_TRUE(c.call("users_get_or_create").ok);
  const auto data = root.path() / "data";
  auto sockets = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(root.path() / "run" / "tobrink"))
      if (e.path().filename().string().starts_with("deep-link-") && e.path().extension() == ".sock") ++n;
    return n;
  };
  ASSERT_EQ(sockets(), 1);
  ::kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.exit_status(), 0);
  const auto wal = data / "tobrink.db-wal";
  EXPECT_EQ(std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0u, 0u) << "the log still holds pages";
  // The schema alone is far more than the one page an empty database has.
  EXPECT_GT(std::filesystem::file_size(data / "tobrink.db"), 16u * 1024);
  EXPECT_EQ(sockets(), 0);
}

// One program per data folder: a later start without a link hands over to the running
// one, which comes forward, and ends without a window of its own.
TEST(Program, ASecondStartWithoutALinkHandsOverAndEnds) {
  tobrink::testing::TempDir root;
  Program first(root.path());
  ASSERT_TRUE(first.window("main"));
  Program second(root.path(), {}, {}, "second.log");
  EXPECT_EQ(second.exit_status(), 0);
  std::ifstream in(root.path() / "second.log");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all.find("tobrink: window"), std::string::npos) << all;
  std::string first_log;
  for (int i = 0; i < 250 && first_log.find("a later start handed over") == std::string::npos; ++i) {
    std::ifstream f(root.path() / "stdout.log");
    first_log.assign((std::istreambuf_iterator<char>(f)), {});
    usleep(20'000);
  }
  EXPECT_NE(first_log.find("a later start handed over; bringing the window forward"), std::string::npos) << first_log;
}

namespace {

// AddressSanitizer's allocator keeps freed memory in quarantine and ignores the heap
// settings, so resident sizes say nothing under it.
bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// An import of `rows` rows with long descriptions, as one call.
void import_bulk_rows(tobrink::testing::BrowserClient& c, int rows) {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < rows; ++i)
    csv += fmt::format("2025-{:02}-{:02},\"{} {}\",{}.{:02}\n", 1 + i % 12, 1 + i % 28, std::string(40 + i % 60, 'm'), i,
                       1 + i % 900, i % 100);
  json::Value args = json::Value::object();
  args.set("csvText", csv);
  args.set("label", "Bulk");
  auto imported = c.call("accounts_import_csv", json::dump(args));
  ASSERT_TRUE(imported.ok) << imported.body.substr(0, 300);
}

long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

// A few calls of a large page warm the program's heap; later calls of the same page
// must not keep adding to it. Unbounded, each call leaves more than a page behind
// (the page's text, its copies and its rows in the arena of whichever thread
// handled it), twelve pages or more over twelve calls; the bound allows a
// warm-up that ends late under load.
TEST(Program, RepeatedLargePagesKeepTheResidentSizeBounded) {
  if (under_address_sanitizer())
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine and ignores the heap settings";
  tobrink::testing::TempDir root;
  Program p(root.path());
  auto main = p.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  ASSERT_EQ(c.call("db_open").text(), R"({"state":"open"})");
  ASSERT_NO_FATAL_FAILURE(import_bulk_rows(c, 10'000));

  const std::string payload = R"({"filter":{"limit":10000}})";
  auto first = c.call("transactions_list", payload);
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(first.value.size(), 10'000u);
  const std::size_t page = first.body.size();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.call("transactions_list", payload).ok);
  const long warm = resident_kib(p.pid());
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(c.call("transactions_list", payload).ok);
  const long grown = resident_kib(p.pid()) - warm;
  EXPECT_LT(grown, static_cast<long>(4 * page / 1024)) << "KiB grown over 12 calls of a " << page / 1024 << " KiB page";
}

namespace {

// The resident size once it has stopped falling for three seconds (the idle trim
// comes 1.5 s after the last answer), or the last reading after 60 s.
long settled_resident_kib(pid_t pid) {
  long last = resident_kib(pid);
  int steady = 0;
  for (int i = 0; i < 240 && steady < 12; ++i) {
    usleep(250'000);
    const long now = resident_kib(pid);
    steady = last - now > 256 ? 0 : steady + 1;
    last = now;
  }
  return last;
}

}  // namespace

// Once calls stop, the heap a large page needed goes back to the system: whichever
// thread wrote the page, the program idles at the size it had before the first one.
TEST(Program, AnIdleProgramGivesBackWhatLargePagesTook) {
  if (under_address_sanitizer())
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine and ignores the heap settings";
  tobrink::testing::TempDir root;
  Program p(root.path());
  auto main = p.window("main");
  ASSERT_TRUE(main);
  tobrink::testing::BrowserClient c(*main);
  ASSERT_EQ(c.call("db_open").text(), R"({"state":"open"})");
  ASSERT_NO_FATAL_FAILURE(import_bulk_rows(c, 20'000));
  const long before = settled_resident_kib(p.pid());

  std::size_t page = 0;
  for (int i = 0; i < 4; ++i) {
    auto listed = c.call("transactions_list", R"({"filter":{"limit":20000}})");
    ASSERT_TRUE(listed.ok);
    page = listed.body.size();
  }
  const long after = settled_resident_kib(p.pid());
  EXPECT_LT(after - before, static_cast<long>(page / 2 / 1024))
      << "KiB kept after four calls of a " << page / 1024 << " KiB page (" << before << " KiB before)";
}
