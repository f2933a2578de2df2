#include "platform/plugins/opener.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/plugins/plugins.hpp"
#include "plugin_support.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using platform::framework::App;
using platform::framework::WindowConfig;
using tobrink::testing::call;
using tobrink::testing::text_of;

namespace {

// Records what would have been launched; nothing is started.
class Recorder {
 public:
  Recorder() {
    previous_ = platform::plugins::set_uri_launcher([this](const std::string& uri) -> std::expected<void, std::string> {
      uris.push_back(uri);
      if (fail) return std::unexpected("no handler");
      return {};
    });
  }
  ~Recorder() { platform::plugins::set_uri_launcher(previous_); }
  std::vector<std::string> uris;
  bool fail = false;

 private:
  platform::plugins::UriLauncher previous_;
};

json::Value args(std::string_view key, std::string_view value) {
  json::Value a = json::Value::object();
  a.set(key, json::Value(value));
  return a;
}

}  // namespace

TEST(Opener, OpenUrlScope) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://example.com/page?q=1#f", true},
      {"HTTPS://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234567", true},
      {"http://example.com", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"tobrink://x", false},
      {"data:text/html,hi", false},
      {"https:example.com", false},
      {"https://exa mple.com", false},
      {" https://example.com", false},
      {"https://example.com/\n", false},
      {"", false},
  };
  App app({WindowConfig{.label = "main"}});
  platform::plugins::install_plugins(app, {});
  for (const auto& c : cases) {
    Recorder recorder;
    auto answer = call(app, "plugin:opener|open_url", "main", args("url", c.url));
    EXPECT_EQ(answer.ok, c.allowed) << c.url << ": " << text_of(answer.value);
    if (c.allowed) {
      EXPECT_EQ(recorder.uris, std::vector<std::string>{std::string(c.url)});
    } else {
      EXPECT_TRUE(recorder.uris.empty()) << c.url;
      EXPECT_EQ(text_of(answer.value), platform::plugins::open_url_refused(c.url));
    }
  }
}

TEST(Opener, NamedProgramAndLaunchFailureAreRefused) {
  App app({WindowConfig{.label = "main"}});
  platform::plugins::install_plugins(app, {});
  Recorder recorder;
  json::Value with = args("url", "https://example.com");
  with.set("with", json::Value("/bin/sh"));
  EXPECT_FALSE(call(app, "plugin:opener|open_url", "main", with).ok);
  EXPECT_TRUE(recorder.uris.empty());

  recorder.fail = true;
  auto failed = call(app, "plugin:opener|open_url", "main", args("url", "https://example.com"));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(text_of(failed.value), "no handler");
}

TEST(Opener, RevealOpensTheContainingFolder) {
  tobrink::testing::TempDir dir;
  std::filesystem::create_directory(dir / "my files");
  const auto file = dir / "my files" / "report 100%.pdf";
  std::ofstream(file) << "x";

  App app({WindowConfig{.label = "main"}});
  platform::plugins::install_plugins(app, {});
  Recorder recorder;
  auto shown = call(app, "plugin:opener|reveal_item_in_dir", "main", args("path", file.string()));
  ASSERT_TRUE(shown.ok) << text_of(shown.value);
  ASSERT_EQ(recorder.uris.size(), 1u);
  const auto folder = std::filesystem::canonical(dir / "my files");
  EXPECT_EQ(recorder.uris[0], platform::plugins::file_uri(folder));
  EXPECT_TRUE(recorder.uris[0].ends_with("/my%20files")) << recorder.uris[0];

  for (const std::string bad : {(dir / "absent").string(), std::string("relative/path")}) {
    EXPECT_FALSE(call(app, "plugin:opener|reveal_item_in_dir", "main", args("path", bad)).ok) << bad;
  }
  EXPECT_EQ(recorder.uris.size(), 1u);
}

TEST(Opener, FileUriEscapesEverythingButPlainBytes) {
  EXPECT_EQ(platform::plugins::file_uri("/a b/c#d?e%f/ü"), "file:///a%20b/c%23d%3Fe%25f/%C3%BC");
}
