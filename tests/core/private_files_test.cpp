#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/private_files.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::TempDir;

TEST(ReadWholeFile, GivesEveryByteOrTellsAMissingFile) {
  TempDir tmp;
  std::string bytes(200'000, '\0');  // longer than one read, with NULs in it
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  {
    std::ofstream f(tmp / "big", std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  { std::ofstream f(tmp / "empty", std::ios::binary); }

  auto big = core::read_whole_file(tmp / "big");
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, bytes);
  auto empty = core::read_whole_file(tmp / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto missing = core::read_whole_file(tmp / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(core::read_whole_file(tmp.path()));  // a folder is not a file
}
