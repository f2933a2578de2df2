#include "platform/plugins/updater.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "fakes/loopback_server.hpp"
#include "platform/plugins/plugins.hpp"
#include "plugin_support.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::platform::plugins;
using platform::framework::App;
using platform::framework::WindowConfig;
using tobrink::testing::call;
using tobrink::testing::EnvScope;
using tobrink::testing::LoopbackServer;
using tobrink::testing::MinisignKey;
using tobrink::testing::TempDir;
using tobrink::testing::text_of;

namespace {

std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
  json::Value entry = json::Value::object();
  entry.set("url", json::Value(url));
  entry.set("signature", json::Value(signature));
  json::Value platforms = json::Value::object();
  platforms.set("windows-x86_64", entry);
  platforms.set(updater::platform_target(), entry);
  json::Value m = json::Value::object();
  m.set("version", json::Value(version));
  m.set("notes", json::Value("Fixes"));
  m.set("pub_date", json::Value("2026-12-01T10:00:00Z"));
  m.set("platforms", platforms);
  return json::dump(m);
}

// An update server on loopback offering `version` with a package signed by `key`, as
// the file of `signed_version` (the offered one when empty).
class UpdateServer {
 public:
  UpdateServer(std::string version, std::string package, const MinisignKey& key, bool tamper = false,
               std::string signed_version = {})
      : package_(std::move(package)),
        server_([this](httplib::Server& s) {
          s.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard l(mutex_);
            res.set_content(manifest_text_, "application/json");
          });
          s.Get("/pkg/tobrink_2.0.0_amd64.deb", [this](const httplib::Request&, httplib::Response& res) {
            downloads_++;
            res.set_content(served_, "application/octet-stream");
          });
        }) {
    served_ = package_;
    if (tamper) served_[served_.size() / 2] ^= 0x01;
    const std::string trusted =
        "timestamp:1\tfile:tobrink_" + (signed_version.empty() ? version : signed_version) + "_amd64.deb";
    manifest_text_ = manifest(version, server_.url("/pkg/tobrink_2.0.0_amd64.deb"), key.sign(package_, true, trusted));
  }
  std::string endpoint() const { return server_.url("/latest.json"); }
  int downloads() const { return downloads_; }

 private:
  std::string package_;
  std::string served_;
  std::mutex mutex_;
  std::string manifest_text_;
  std::atomic<int> downloads_{0};
  LoopbackServer server_;
};

std::string package_bytes() {
  std::string p(600 * 1024, '\0');
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = char(i * 31 + 7);
  return p;
}

}  // namespace

TEST(UpdaterVersions, SemanticOrder) {
  struct Case {
    std::string_view a, b;
    int want;  // sign of a <=> b
  } cases[] = {
      {"1.0.1", "1.0.1", 0},         {"1.0.2", "1.0.1", 1},          {"1.1.0", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},       {"1.0.10", "1.0.9", 1},         {"1.0.0", "1.0.1", -1},
      {"v1.0.2", "1.0.1", 1},        {"1.0.1+build.5", "1.0.1", 0},  {"1.0.2-beta.1", "1.0.1", 1},
      {"1.0.1-rc.1", "1.0.1", -1},   {"1.0.1-alpha", "1.0.1-alpha.1", -1},
      {"1.0.1-alpha.1", "1.0.1-alpha.beta", -1},                     {"1.0.1-beta.2", "1.0.1-beta.11", -1},
      {"1.0.1-rc.1", "1.0.1-beta.11", 1},
  };
  for (const auto& c : cases) {
    auto a = updater::parse_version(c.a), b = updater::parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto order = updater::compare_versions(*a, *b);
    const int got = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
  }
  for (std::string_view bad : {"", "1", "1.0", "1.0.1.2", "01.0.1", "1.0.x", "1.0.1-", "1.0.1-01", "1..1", "-1.0.0"})
    EXPECT_FALSE(updater::parse_version(bad)) << bad;
}

TEST(UpdaterManifest, OffersOnlyNewerVersions) {
  auto newer = updater::read_manifest(manifest("1.2.0", "https://u.example/p.deb", "sig"));
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_TRUE(*newer);
  EXPECT_EQ((*newer)->version, "1.2.0");
  EXPECT_EQ((*newer)->url, "https://u.example/p.deb");
  EXPECT_EQ((*newer)->notes, "Fixes");
  EXPECT_EQ((*newer)->date, "2026-12-01T10:00:00Z");
  for (std::string_view v : {"1.0.1", "1.0.0", "1.0.1-rc.9"}) {
    auto same = updater::read_manifest(manifest(v, "https://u.example/p.deb", "sig"));
    ASSERT_TRUE(same) << v;
    EXPECT_FALSE(*same) << v;
  }
  EXPECT_FALSE(updater::read_manifest(R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"));
  EXPECT_FALSE(updater::read_manifest(R"({"version":"two"})"));
  EXPECT_FALSE(updater::read_manifest("{"));
}

TEST(UpdaterCheck, AgainstAnUpdateServer) {
  const auto key = MinisignKey::generate();
  UpdateServer newer("2.0.0", "p", key), same("1.0.1", "p", key), older("0.9.0", "p", key);
  auto found = updater::check({newer.endpoint(), key.setting()});
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "2.0.0");
  for (auto* s : {&same, &older}) {
    auto none = updater::check({s->endpoint(), key.setting()});
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
  }

  std::string closed;
  {
    LoopbackServer gone([](httplib::Server&) {});
    closed = gone.url("/latest.json");
  }
  EXPECT_FALSE(updater::check({closed, key.setting()}));
  auto unconfigured = updater::check({"", ""});
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error(), updater::kNotConfigured);
  // Plain http only to this machine.
  EXPECT_FALSE(updater::check({"http://updates.example.com/latest.json", key.setting()}));
}

TEST(UpdaterDownload, KeepsOnlyVerifiedPackages) {
  const auto key = MinisignKey::generate();
  const std::string package = package_bytes();
  TempDir dir;
  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper ? "tampered" : "intact");
    UpdateServer server("2.0.0", package, key, tamper);
    const updater::Settings settings{server.endpoint(), key.setting()};
    auto offer = updater::check(settings);
    ASSERT_TRUE(offer && *offer);
    const auto folder = dir / (tamper ? "bad" : "good");
    std::uint64_t chunks = 0;
    bool started = false, finished = false;
    updater::Progress progress{[&](std::optional<std::uint64_t> n) { started = n == package.size(); },
                               [&](std::uint64_t n) { chunks += n; }, [&] { finished = true; }};
    auto kept = updater::download(**offer, settings, folder, progress);
    EXPECT_TRUE(started && finished);
    EXPECT_EQ(chunks, package.size());
    if (tamper) {
      EXPECT_FALSE(kept);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    } else {
      ASSERT_TRUE(kept) << kept.error();
      EXPECT_EQ(kept->filename(), "tobrink_2.0.0_amd64.deb");
      EXPECT_EQ(std::filesystem::file_size(*kept), package.size());
    }
  }
  // Signed by another key: nothing is kept either.
  UpdateServer other("2.0.0", package, MinisignKey::generate());
  const updater::Settings settings{other.endpoint(), key.setting()};
  auto offer = updater::check(settings);
  ASSERT_TRUE(offer && *offer);
  EXPECT_FALSE(updater::download(**offer, settings, dir / "other"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "other"));
}

TEST(UpdaterDownload, APackageSignedAsAnotherVersionOrOlderThanThisBuildIsNotKept) {
  const auto key = MinisignKey::generate();
  const std::string package = package_bytes();
  TempDir dir;
  // A signed 0.9.0 offered as 2.0.0.
  UpdateServer relabelled("2.0.0", package, key, false, "0.9.0");
  const updater::Settings settings{relabelled.endpoint(), key.setting()};
  auto offer = updater::check(settings);
  ASSERT_TRUE(offer && *offer);
  auto kept = updater::download(**offer, settings, dir / "relabelled");
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "the update package is signed as \"tobrink_0.9.0_amd64.deb\", not as version 2.0.0");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "relabelled"));

  // Signed as itself, but older than the running build: refused before any fetch.
  UpdateServer older("0.9.0", package, key);
  auto old_offer = updater::read_manifest(manifest("0.9.0", "u", "s"), "0.1.0");
  ASSERT_TRUE(old_offer && *old_offer);
  updater::Offer stale = **old_offer;
  stale.url = older.endpoint();
  auto refused = updater::download(stale, {older.endpoint(), key.setting()}, dir / "older", {}, "1.0.1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the update 0.9.0 is not newer than this build's 1.0.1");
  EXPECT_EQ(older.downloads(), 0);
}

TEST(UpdaterDownload, TheSignedFileNameMustCarryTheOfferedVersion) {
  struct Case {
    std::string_view name, version;
    bool want;
  } cases[] = {
      {"tobrink_2.0.0_amd64.deb", "2.0.0", true},      {"Tobrink_2.0.0_amd64.AppImage", "2.0.0", true},
      {"tobrink-v2.0.0.tar.gz", "2.0.0", true},        {"tobrink_2.0.0-rc.1_amd64.deb", "2.0.0-rc.1", true},
      {"tobrink_12.0.0_amd64.deb", "2.0.0", false},    {"tobrink_2.0.0.1_amd64.deb", "2.0.0", false},
      {"tobrink_2.0.0-rc.1_amd64.deb", "2.0.0", false}, {"tobrink_0.9.0_amd64.deb", "9.9.9", false},
      {"pkg", "2.0.0", false},                          {"", "2.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::file_name_has_version(c.name, c.version), c.want) << c.name << " " << c.version;
}

TEST(UpdaterDownload, WithoutAHomeVariableThePackageFolderIsNotInTheSharedTempFolder) {
  EnvScope cache("XDG_CACHE_HOME", std::nullopt);
  for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EnvScope unset("HOME", home);
    const std::string folder = updater::package_folder().string();
    // Others may write there: a verified package could be swapped before it is kept.
    EXPECT_FALSE(folder.starts_with("/tmp")) << folder;
    EXPECT_FALSE(folder.starts_with(std::filesystem::temp_directory_path().string())) << folder;
  }
}

TEST(UpdaterPlugin, CheckThenDownloadAndInstallThroughThePage) {
  const auto key = MinisignKey::generate();
  const std::string package = package_bytes();
  UpdateServer server("2.0.0", package, key);
  TempDir cache;
  EnvScope endpoint(updater::kEndpointEnv, server.endpoint());
  EnvScope pubkey(updater::kPubkeyEnv, key.setting());
  EnvScope xdg_cache("XDG_CACHE_HOME", cache.path().string());

  App app({WindowConfig{.label = "main"}});
  install_plugins(app, {});
  std::mutex mutex;
  std::vector<json::Value> progress;
  app.listen([&](const std::string& e, const json::Value& p) {
    std::lock_guard l(mutex);
    if (e == kDownloadProgressEvent) progress.push_back(p);
  });

  auto early = call(app, "plugin:updater|download_and_install", "main");
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(text_of(early.value), updater::kNoUpdatePending);

  auto info = call(app, "plugin:updater|check", "main");
  ASSERT_TRUE(info.ok) << text_of(info.value);
  EXPECT_EQ(json::dump(info.value), R"({"version":"2.0.0","date":"2026-12-01T10:00:00Z","body":"Fixes"})");

  auto installed = call(app, "plugin:updater|download_and_install", "main");
  EXPECT_FALSE(installed.ok);
  EXPECT_TRUE(text_of(installed.value).starts_with(updater::kInstallLeftToSystem)) << text_of(installed.value);
  EXPECT_TRUE(std::filesystem::exists(cache / "tobrink/updates/tobrink_2.0.0_amd64.deb"));

  std::lock_guard l(mutex);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(json::dump(progress.front()), R"({"event":"Started","data":{"contentLength":)" +
                                              std::to_string(package.size()) + "}}");
  EXPECT_EQ(json::dump(progress.back()), R"({"event":"Finished"})");
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i].find("event")->as_string(), "Progress");
    sum += std::uint64_t(progress[i].find("data")->find("chunkLength")->as_integer());
  }
  EXPECT_EQ(sum, package.size());
}

TEST(UpdaterPlugin, UnconfiguredUpdaterSaysSo) {
  EnvScope endpoint(updater::kEndpointEnv, std::nullopt);
  EnvScope pubkey(updater::kPubkeyEnv, std::nullopt);
  App app({WindowConfig{.label = "main"}});
  install_plugins(app, {});
  auto answer = call(app, "plugin:updater|check", "main");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer.value), updater::kNotConfigured);
}

TEST(UpdaterPlugin, ADownloadThatStopsIsAnsweredAndDoesNotBlockTheNext) {
  const auto key = MinisignKey::generate();
  UpdateServer server("2.0.0", package_bytes(), key);
  TempDir cache;
  EnvScope endpoint(updater::kEndpointEnv, server.endpoint());
  EnvScope pubkey(updater::kPubkeyEnv, key.setting());
  EnvScope xdg_cache("XDG_CACHE_HOME", cache.path().string());

  App app({WindowConfig{.label = "main"}});
  install_plugins(app, {});
  // The first progress event stops the task that downloads.
  std::atomic<bool> stop{true};
  app.listen([&](const std::string& e, const json::Value&) {
    if (e == kDownloadProgressEvent && stop.exchange(false)) throw std::runtime_error("listener stopped");
  });
  ASSERT_TRUE(call(app, "plugin:updater|check", "main").ok);

  auto stopped = call(app, "plugin:updater|download_and_install", "main");
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(text_of(stopped.value), "internal_error");
  auto again = call(app, "plugin:updater|download_and_install", "main");
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(text_of(again.value).starts_with(updater::kInstallLeftToSystem)) << text_of(again.value);
}
