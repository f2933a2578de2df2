// vantreel run as a separate process against temporary data folders, and its raw-file
// check in-process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bin/vantreel/self_test.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using tobrink::testing::TempDir;
using tobrink::testing::read_file;
using tobrink::testing::write_file;
namespace vt = tobrink::vantreel;

namespace {

struct VantreelRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with HOME, XDG_CONFIG_HOME and TMPDIR inside `root`; `data_dir`
// unset means TOBRINK_DATA_DIR is removed from the environment.
VantreelRun run_vantreel(const fs::path& root, std::optional<std::string> data_dir, std::vector<std::string> args = {},
                 std::optional<std::string> config_home = std::nullopt) {
  fs::create_directories(root / "tmp");
  const fs::path out = root / "stdout.txt", err = root / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_home ? config_home->c_str() : (root / "config").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    unsetenv("TOBRINK_LOG");
    if (data_dir) setenv("TOBRINK_DATA_DIR", data_dir->c_str(), 1);
    else unsetenv("TOBRINK_DATA_DIR");
    std::vector<char*> argv{const_cast<char*>("vantreel")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(TOBRINK_VANTREEL, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

std::string passing_output(const std::string& data_dir, std::string_view mode) {
  return "[vantreel] starting (data_dir=" + data_dir + ")\n" + "[vantreel] master key loaded (32 bytes, status=" +
         std::string(mode) + ")\n" +
         "[vantreel] master key reload round-trips\n"
         "[vantreel] enc:v1: row wrap round-trips\n"
         "[vantreel] master-only SQLCipher key derivation deterministic\n"
         "[vantreel] hybrid SQLCipher key distinct from master-only\n"
         "[vantreel] on-disk DB carries no plaintext magic / sentinel bytes\n"
         "[vantreel] keyed reopen round-trips; unkeyed open refused\n"
         "[vantreel] all checks passed\n";
}

TEST(Vantreel, PassesInAGivenFolderAndAgainOnItsOwnKeyAndProbe) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  // The first run creates the key; the second reads it and replaces its own probe.
  // Arguments change nothing.
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--help", "x"}}) {
    VantreelRun r = run_vantreel(tmp.path(), data.string(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, passing_output(data.string(), "safeStorage"));
    // Neither the migrations' progress nor SQLCipher's report of the refused unkeyed open.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(data / "master.key.enc"));
    EXPECT_TRUE(fs::exists(data / "vantreel-probe.db"));
  }
}

TEST(Vantreel, WithoutAUsableDataFolderWorksInAPrivateTemporaryOneAndRemovesIt) {
  for (std::optional<std::string> given : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    TempDir tmp;
    VantreelRun r = run_vantreel(tmp.path(), given);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first_line = r.out.substr(0, r.out.find('\n'));
    const std::string prefix = "[vantreel] starting (data_dir=" + (tmp / "tmp").string() + "/tobrink-verify-";
    EXPECT_TRUE(first_line.starts_with(prefix)) << first_line;
    const std::string folder = first_line.substr(std::string("[vantreel] starting (data_dir=").size(),
                                                 first_line.size() - 1 - std::string("[vantreel] starting (data_dir=").size());
    EXPECT_EQ(r.out, passing_output(folder, "safeStorage"));
    EXPECT_TRUE(fs::is_empty(tmp / "tmp")) << "the temporary data folder was left behind";
  }
}

TEST(Vantreel, AnUnreadableMasterKeyIsAReturnedErrorWithSafeAdvice) {
  struct Case {
    const char* name;
    std::string key_file;
    const char* kind;
  };
  const Case cases[] = {
      {"unknown mode byte", std::string("\x02", 1), "Dpapi"},
      {"short plaintext-fallback key", std::string("\x01", 1) + std::string(10, 'k'), "MasterKeyInvalid"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path data = tmp / "data";
    fs::create_directories(data);
    write_file(data / "master.key.enc", c.key_file);
    VantreelRun r = run_vantreel(tmp.path(), data.string());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.starts_with("Error: \"load_or_create failed in " + data.string() + ": ")) << c.name << r.err;
    EXPECT_NE(r.err.find(c.kind), std::string::npos) << c.name << r.err;
    EXPECT_NE(r.err.find("set TOBRINK_DATA_DIR to an empty directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("delete the file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "[vantreel] starting (data_dir=" + data.string() + ")\n") << c.name;
    EXPECT_EQ(read_file(data / "master.key.enc"), c.key_file) << "the key file must never be replaced";
  }
}

TEST(Vantreel, WithoutKeyProtectionPassesOnThePlaintextFallbackAndWarns) {
  TempDir tmp;
  write_file(tmp / "not-a-folder", "x");
  const fs::path data = tmp / "data";
  VantreelRun r = run_vantreel(tmp.path(), data.string(), {}, (tmp / "not-a-folder").string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, passing_output(data.string(), "plaintext-fallback"));
  EXPECT_NE(r.err.find("PLAINTEXT-FALLBACK"), std::string::npos) << r.err;
}

TEST(Vantreel, AStaleProbeAndItsWriteAheadLogAreReplaced) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  write_file(data / "vantreel-probe.db", std::string("SQLite format 3\0plain", 21));
  write_file(data / "vantreel-probe.db-wal", std::string(vt::kSentinel));
  write_file(data / "vantreel-probe.db-shm", "stale");
  VantreelRun r = run_vantreel(tmp.path(), data.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, passing_output(data.string(), "safeStorage"));
}

TEST(VantreelRawCheck, FindsTheMagicAndTheSentinelInTheFileOrItsLog) {
  TempDir tmp;
  const fs::path probe = tmp / "vantreel-probe.db";
  const std::string sealed(64, '\x5a');

  write_file(probe, sealed);
  EXPECT_TRUE(vt::check_raw_probe_files(probe).has_value());
  write_file(probe, "short");  // under 16 bytes: no magic test, the search still runs
  EXPECT_TRUE(vt::check_raw_probe_files(probe).has_value());

  write_file(probe, std::string("SQLite format 3\0", 16) + sealed);
  EXPECT_EXIT((void)vt::check_raw_probe_files(probe), ::testing::ExitedWithCode(vt::kCheckFailedStatus),
              "keyed DB must not carry the plaintext SQLite magic header");

  write_file(probe, sealed + std::string(vt::kSentinel) + sealed);
  EXPECT_EXIT((void)vt::check_raw_probe_files(probe), ::testing::ExitedWithCode(vt::kCheckFailedStatus),
              "sentinel row must not be recoverable from raw DB file bytes");

  write_file(probe, sealed);
  write_file(tmp / "vantreel-probe.db-wal", "log " + std::string(vt::kSentinel));
  EXPECT_EXIT((void)vt::check_raw_probe_files(probe), ::testing::ExitedWithCode(vt::kCheckFailedStatus),
              "sentinel row must not be recoverable from raw DB file bytes");
}

TEST(VantreelRawCheck, AMissingProbeFileIsAReturnedError) {
  TempDir tmp;
  auto r = vt::check_raw_probe_files(tmp / "absent.db");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().debug.starts_with("Os { code: ")) << r.error().debug;
}

TEST(VantreelQuoting, EscapesBackslashesQuotesAndControls) {
  EXPECT_EQ(vt::quote_text(R"(C:\Users\a "b")" "\n"), R"("C:\\Users\\a \"b\"\n")");
}

}  // namespace
