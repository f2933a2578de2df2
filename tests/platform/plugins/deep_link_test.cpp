#include "platform/plugins/deep_link.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/plugins/plugins.hpp"
#include "plugin_support.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::platform::plugins;
using platform::framework::App;
using platform::framework::WindowConfig;
using tobrink::testing::call;
using tobrink::testing::EnvScope;
using tobrink::testing::TempDir;

namespace {

// A private runtime folder for the test, so instances of other tests never meet.
class DeepLink : public ::testing::Test {
 protected:
  DeepLink() : runtime_("XDG_RUNTIME_DIR", dir_.path().string()) { ::chmod(dir_.path().c_str(), 0700); }

  TempDir dir_;
  EnvScope runtime_;
};

// Collects the events of an App until one arrives.
struct Events {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json::Value>> seen;

  explicit Events(App& app) {
    app.listen([this](const std::string& e, const json::Value& p) {
      std::lock_guard l(mutex);
      seen.emplace_back(e, p);
      cv.notify_all();
    });
  }
  std::vector<std::pair<std::string, json::Value>> snapshot() {
    std::lock_guard l(mutex);
    return seen;
  }
};

json::Value list(std::initializer_list<const char*> urls) {
  json::Value v = json::Value::array();
  for (auto u : urls) v.push_back(json::Value(u));
  return v;
}

// Sends raw bytes as a client would and answers the listener's reply.
std::string raw_exchange(const std::filesystem::path& socket, std::string_view message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, std::size_t(n));
  ::close(fd);
  return reply;
}

}  // namespace

TEST(DeepLinkArgs, OnlyTobrinkLinksCount) {
  EXPECT_EQ(deep_links_in({"--flag", "tobrink://open/a", "https://x", "TOBRINK:b", "tobrink:", "tobrink://a b",
                           "xtobrink://c"}),
            (std::vector<std::string>{"tobrink://open/a", "TOBRINK:b"}));
}

TEST_F(DeepLink, SecondStartHandsItsLinkToTheFirst) {
  App first({WindowConfig{.label = "main"}});
  install_plugins(first, {});
  Events events(first);
  auto listener = start_deep_link_listener(first);
  ASSERT_TRUE(listener) << listener.error();

  // The second start, as main() sees it: links forwarded, so it exits.
  EXPECT_TRUE(forward_to_running_instance({"tobrink://x"}));

  const auto seen = events.snapshot();  // delivered before the listener confirmed
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "deep-link://new-url");
  EXPECT_EQ(seen[0].second, list({"tobrink://x"}));
  // A page that loads later still finds the link.
  auto current = call(first, "plugin:deep-link|get_current", "main");
  ASSERT_TRUE(current.ok);
  EXPECT_EQ(current.value, list({"tobrink://x"}));
}

// Peers that connect and say nothing must not hold up a later start's hand-over:
// with the peers served one after another, each silent one held the listener for
// longer than the later start waits for its answer.
TEST_F(DeepLink, SilentPeersDoNotHoldUpTheHandOver) {
  App first({WindowConfig{.label = "main"}});
  install_plugins(first, {});
  Events events(first);
  auto listener = start_deep_link_listener(first);
  ASSERT_TRUE(listener) << listener.error();
  auto path = deep_link_socket_path();
  ASSERT_TRUE(path);
  std::vector<int> silent;
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path->c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    silent.push_back(fd);
  }
  EXPECT_TRUE(forward_to_running_instance({"tobrink://after-silent-peers"}));
  const auto seen = events.snapshot();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, list({"tobrink://after-silent-peers"}));
  for (int fd : silent) ::close(fd);
}

TEST_F(DeepLink, OtherArgumentsAreNeitherForwardedNorDelivered) {
  App first({WindowConfig{.label = "main"}});
  Events events(first);
  auto listener = start_deep_link_listener(first);
  ASSERT_TRUE(listener) << listener.error();

  // Without links a later start still hands over (the first comes forward), but
  // nothing reaches the pages.
  EXPECT_TRUE(forward_to_running_instance({"https://example.com", "--verbose"}));
  EXPECT_TRUE(forward_to_running_instance({}));
  // Mixed: only the tobrink: link travels.
  EXPECT_TRUE(forward_to_running_instance({"https://example.com", "tobrink://y"}));
  // A client that sends foreign links is refused and nothing reaches the pages.
  auto path = deep_link_socket_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(raw_exchange(*path, R"(["https://evil.example","javascript:x"])"), "refused\n");
  EXPECT_EQ(raw_exchange(*path, "not json"), "refused\n");
  EXPECT_EQ(raw_exchange(*path, std::string(kMaxForwardBytes + 10, '[')), "refused\n");

  const auto seen = events.snapshot();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, list({"tobrink://y"}));
}

TEST_F(DeepLink, WithoutARunningInstanceTheProgramStartsItself) {
  EXPECT_FALSE(forward_to_running_instance({"tobrink://x"}));
  // Its own start links are what get_current answers.
  App app({WindowConfig{.label = "main"}});
  install_plugins(app, {"--x", "tobrink://started/1"});
  EXPECT_EQ(call(app, "plugin:deep-link|get_current", "main").value, list({"tobrink://started/1"}));
  App plain({WindowConfig{.label = "main"}});
  install_plugins(plain, {"https://example.com"});
  auto none = call(plain, "plugin:deep-link|get_current", "main");
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());
}

TEST_F(DeepLink, OneListenerAtATime) {
  App first({WindowConfig{.label = "main"}});
  App second({WindowConfig{.label = "main"}});
  auto a = start_deep_link_listener(first);
  ASSERT_TRUE(a) << a.error();
  auto b = start_deep_link_listener(second);
  EXPECT_FALSE(b);
  // Once the first is gone a new one may take over, and the socket it left is replaced.
  a->reset();
  auto c = start_deep_link_listener(second);
  ASSERT_TRUE(c) << c.error();
  Events events(second);
  EXPECT_TRUE(forward_to_running_instance({"tobrink://z"}));
  EXPECT_EQ(events.snapshot().size(), 1u);
}

// One program per data folder: a start on another folder finds no one to hand over
// to, and one on the same folder does.
TEST_F(DeepLink, AStartWithoutLinksHandsOverToTheProgramOfItsDataFolder) {
  TempDir data;
  EnvScope folder("TOBRINK_DATA_DIR", (data.path() / "one").string());
  App first({WindowConfig{.label = "main"}, WindowConfig{.label = "unlock"}});
  Events events(first);
  auto listener = start_deep_link_listener(first);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_TRUE(forward_to_running_instance({}));
  EXPECT_TRUE(events.snapshot().empty());
  {
    EnvScope other("TOBRINK_DATA_DIR", (data.path() / "two").string());
    EXPECT_FALSE(forward_to_running_instance({}));
    EXPECT_FALSE(forward_to_running_instance({"tobrink://x"}));
  }
  // The same folder by another spelling is the same program's.
  EnvScope spelled("TOBRINK_DATA_DIR", (data.path() / "two" / ".." / "one").string());
  EXPECT_TRUE(forward_to_running_instance({}));
  EXPECT_NE(socket_name_for(data.path() / "one"), socket_name_for(data.path() / "two"));
}

TEST_F(DeepLink, SocketFolderMustBePrivate) {
  auto dir = deep_link_socket_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, dir_.path() / "tobrink");
  struct stat st{};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder others can enter, or a link in its place, is not used.
  ::chmod(dir->c_str(), 0755);
  auto open_dir = deep_link_socket_dir();
  ASSERT_TRUE(open_dir);
  EXPECT_NE(*open_dir, *dir);
  std::filesystem::remove(*dir);
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), *dir);
  auto linked = deep_link_socket_dir();
  ASSERT_TRUE(linked);
  EXPECT_NE(*linked, *dir);
  EXPECT_EQ(linked->parent_path(), std::filesystem::temp_directory_path());
}

TEST_F(DeepLink, StartLinksSurviveEitherStartOrder) {
  App app({WindowConfig{.label = "main"}});
  auto listener = start_deep_link_listener(app);
  ASSERT_TRUE(listener) << listener.error();
  install_plugins(app, {"tobrink://first"});
  EXPECT_EQ(call(app, "plugin:deep-link|get_current", "main").value, list({"tobrink://first"}));
  EXPECT_TRUE(forward_to_running_instance({"tobrink://later"}));
  EXPECT_EQ(call(app, "plugin:deep-link|get_current", "main").value, list({"tobrink://later"}));
}
