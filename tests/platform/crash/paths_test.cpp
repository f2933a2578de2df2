#include "platform/crash/paths.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/crash/crash_support.hpp"

namespace tobrink::platform::crash {
namespace {

using testing::crash::CrashScope;
namespace fs = std::filesystem;

constexpr std::uint32_t kNoSuchPid = 2147480000;  // beyond any pid_max

TEST(CrashPaths, SocketLivesInThePrivateRuntimeFolder) {
  CrashScope scope;
  auto path = crash_socket_path(77);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, scope.run_dir() / "tobrink-crash-dumper-77");
}

TEST(CrashPaths, RuntimeFolderOthersCanEnterIsNotUsed) {
  CrashScope scope;
  ::chmod(scope.run_dir().c_str(), 0755);
  auto folder = socket_folder();
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, scope.run_dir());
  struct stat st {};
  ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(CrashPaths, AddressNeedsUtf8AndFewerThan108Bytes) {
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"/" + std::string(106, 'a'), true},   // 107 bytes
      {"/" + std::string(107, 'a'), false},  // 108 bytes
      {"/tmp/r\xc3\xa9sum\xc3\xa9", true},
      {"/tmp/\xff\xfe", false},
      {"/tmp/\xc3", false},          // cut short
      {"/tmp/\xc0\xaf", false},      // overlong
      {"/tmp/\xed\xa0\x80", false},  // surrogate
  };
  for (const auto& c : cases) {
    auto addr = socket_address(c.path);
    EXPECT_EQ(addr.has_value(), c.ok) << c.path;
    if (addr) {
      EXPECT_EQ(addr->sun_family, AF_UNIX);
      EXPECT_EQ(std::string(addr->sun_path), c.path);
    }
  }
}

TEST(CrashPaths, CrashFolderIsCreatedWithItsParents) {
  CrashScope scope;
  auto dir = crash_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, scope.crash_dir());
  EXPECT_TRUE(fs::is_directory(*dir));
}

void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = socket_address(path);
  ASSERT_TRUE(addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0) << path;
  ::close(fd);  // the file stays
}

TEST(CrashPaths, SweepRemovesOnlySocketsOfEndedProcesses) {
  CrashScope scope;
  const fs::path dir = scope.run_dir();
  const fs::path dead = dir / ("tobrink-crash-dumper-" + std::to_string(kNoSuchPid));
  const fs::path live = dir / ("tobrink-crash-dumper-" + std::to_string(::getpid()));
  const fs::path other_name = dir / "tobrink-crash-dumper-12x";
  make_socket(dead);
  make_socket(live);
  make_socket(other_name);
  // A plain file and a symlink with a dead pid's name are not sockets of ours.
  const fs::path plain = dir / "tobrink-crash-dumper-2147480001";
  std::ofstream(plain) << "x";
  const fs::path target = dir / "target";
  make_socket(target);
  const fs::path link = dir / "tobrink-crash-dumper-2147480002";
  fs::create_symlink(target, link);

  sweep_stale_sockets(dir);

  EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
  for (const auto& kept : {live, other_name, plain, target, link}) EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
}

TEST(CrashPaths, ProcessRunning) {
  EXPECT_TRUE(process_running(static_cast<std::uint32_t>(::getpid())));
  EXPECT_FALSE(process_running(kNoSuchPid));
  EXPECT_FALSE(process_running(0));
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Ended but not yet collected: a zombie counts as gone.
  ASSERT_TRUE(testing::crash::eventually([&] { return !process_running(static_cast<std::uint32_t>(child)); }));
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace tobrink::platform::crash
