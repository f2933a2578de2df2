// One program per data folder: the folder's lock is refused to a second holder, in
// this process or another, until the first lets it go.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;

TEST(DataFolderLock, OneHolderAtATime) {
  tobrink::testing::DataDirScope dir;
  auto first = core::lock_data_folder();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->held());

  auto second = core::lock_data_folder();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);

  // Another process is refused as well.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = core::lock_data_folder();
    ::_exit(!other && other.error() == std::errc::resource_unavailable_try_again ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  *first = core::DataFolderLock{};
  auto again = core::lock_data_folder();
  EXPECT_TRUE(again) << again.error().message();
}
