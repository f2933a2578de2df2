#include "platform/crash/watcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "core/clock.hpp"
#include "platform/crash/crash_support.hpp"

namespace tobrink::platform::crash {
namespace {

using namespace std::chrono;
using testing::crash::CrashScope;
namespace fs = std::filesystem;

core::TimePoint march_first_noon() { return sys_days{year{2026} / 3 / 1} + hours{12}; }

TEST(CrashWatcher, SidecarTextIsCompactWithShortestFraction) {
  EXPECT_EQ(sidecar_text(march_first_noon() + milliseconds{250}),
            R"({"app_version":"1.0.1","created_at":"2026-03-01T12:00:00.250+00:00"})");
  EXPECT_EQ(sidecar_text(march_first_noon()), R"({"app_version":"1.0.1","created_at":"2026-03-01T12:00:00+00:00"})");
}

bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST(CrashWatcher, DumpIdsAreRandomVersion4Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = new_dump_id();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(CrashWatcher, DumpFileIsNewPrivateAndNamedByUuid) {
  CrashScope scope;
  auto file = create_minidump_file();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path().parent_path(), scope.crash_dir());
  EXPECT_EQ(file->path().extension(), ".dmp");
  EXPECT_TRUE(is_uuid_v4(file->path().stem().string())) << file->path();
  EXPECT_EQ(file->path().filename().string().size(), 40u);
  struct stat st {};
  ASSERT_EQ(::stat(file->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashWatcher, WrittenDumpGetsItsSidecarAndStopsServing) {
  CrashScope scope;
  core::set_fixed_now(march_first_noon() + milliseconds{250});
  auto file = create_minidump_file();
  ASSERT_TRUE(file);
  const fs::path dump = file->path();
  ASSERT_EQ(::write(file->fd(), "MDMP", 4), 4);
  EXPECT_EQ(on_minidump_created(std::move(*file)), ServeStep::Stop);
  core::set_fixed_now(std::nullopt);
  fs::path sidecar = dump;
  sidecar.replace_extension(".json");
  auto text = testing::crash::read_bytes(sidecar);
  EXPECT_EQ(std::string(text.begin(), text.end()), sidecar_text(march_first_noon() + milliseconds{250}));
  EXPECT_EQ(fs::file_size(dump), 4u);
}

TEST(CrashWatcher, FailedDumpGetsNoSidecarAndStillStops) {
  CrashScope scope;
  EXPECT_EQ(on_minidump_created(std::unexpected(std::make_error_code(std::errc::operation_not_permitted))), ServeStep::Stop);
  EXPECT_TRUE(!fs::exists(scope.crash_dir()) || fs::is_empty(scope.crash_dir()));
}

TEST(CrashWatcher, ParentWatchEndsEarlyWhenStopped) {
  std::atomic<bool> gone{false};
  std::stop_source stop;
  std::thread t([&] { watch_parent_process(static_cast<std::uint32_t>(::getpid()), gone, stop.get_token()); });
  stop.request_stop();
  t.join();
  EXPECT_FALSE(gone.load());
}

}  // namespace
}  // namespace tobrink::platform::crash
