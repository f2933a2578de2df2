// One program per data folder. A second start hands over to the running program and
// ends; when the hand-over cannot happen it ends with a message, and in no case does
// it open the database or show a window of its own.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/plugins/deep_link.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::ProgramRoot;
using tobrink::testing::RunningProgram;

namespace one_program_test {
namespace {

int connect_silently(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(OneProgramPerDataFolder, ASecondStartNeverRunsBesideTheFirst) {
  struct Case {
    const char* what;
    bool socket_gone;  // the running program's link socket removed: no hand-over possible
    int want_status;
  };
  const Case cases[] = {
      {"two silent peers on the link socket", false, 0},
      {"no link socket to hand over through", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tobrink::testing::TempDir dir;
    ProgramRoot root{dir.path()};
    RunningProgram first(root, "first.log");
    ASSERT_TRUE(first.window("main")) << first.log_text();
    const auto socket = root.run() / "tobrink" / platform::plugins::socket_name_for(root.data());
    ASSERT_TRUE(std::filesystem::exists(socket));
    std::vector<int> silent;
    if (c.socket_gone) {
      std::filesystem::remove(socket);
    } else {
      for (int i = 0; i < 2; ++i) silent.push_back(connect_silently(socket));
      for (int fd : silent) ASSERT_GE(fd, 0);
    }

    RunningProgram second(root, "second.log");
    const auto status = second.wait_exit();
    EXPECT_EQ(status, std::optional<int>(c.want_status)) << second.log_text();
    const std::string log = second.log_text();
    EXPECT_EQ(log.find("tobrink: window"), std::string::npos) << log;
    if (c.socket_gone) EXPECT_NE(log.find("already running with the data folder"), std::string::npos) << log;
    for (int fd : silent) ::close(fd);
    // The first goes on serving its windows.
    EXPECT_TRUE(first.window("main"));
  }
}

}  // namespace one_program_test
