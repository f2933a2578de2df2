// The updater: asks the update server whether a newer version than this one is
// offered, downloads that package and verifies its minisign signature against the
// configured public key. On Linux the program does not install packages itself: a
// verified package is kept for the system's package manager, and an unverifiable one
// is deleted at once, never run.
//
// Settings come from the environment (TOBRINK_UPDATE_ENDPOINT, TOBRINK_UPDATE_PUBKEY);
// the built-in values are empty, so an unconfigured build answers "updater is not
// configured". The endpoint and the package addresses must be https (plain http only
// to a loopback host, for local test servers).
//
// The network functions block the calling thread; run them on a runtime task. They are
// safe to call from several threads at once.
#pragma once
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::platform::plugins::updater {

inline constexpr std::string_view kCurrentVersion = "1.0.1";
inline constexpr const char* kEndpointEnv = "TOBRINK_UPDATE_ENDPOINT";
inline constexpr const char* kPubkeyEnv = "TOBRINK_UPDATE_PUBKEY";
inline constexpr std::string_view kNotConfigured = "updater is not configured";
inline constexpr std::string_view kNoUpdatePending = "no update to download: check for updates first";
// What install and download_and_install answer once the package is verified.
inline constexpr std::string_view kInstallLeftToSystem =
    "Tobrink does not install updates itself on Linux: install the verified package with your system's package "
    "manager";

struct Settings {
  std::string endpoint;
  std::string pubkey;  // Base64 of the minisign public-key text
  bool configured() const { return !endpoint.empty() && !pubkey.empty(); }
};

// The built-in settings (empty) overridden by the environment variables when set.
Settings settings_from_env();

// The manifest's name of this machine's package, e.g. "linux-x86_64".
std::string_view platform_target();

// ---- versions ----
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // dot-separated identifiers without the '-'; empty: a release
};
// Semantic version "MAJOR.MINOR.PATCH[-pre][+build]"; a leading 'v' is accepted.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence; build metadata plays no part.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// ---- the manifest ----
struct Offer {
  std::string version;
  std::optional<std::string> date;   // pub_date as given
  std::optional<std::string> notes;
  std::string url;                   // of this platform's package
  std::string signature;             // Base64 of the minisign signature text
};

// Reads the manifest text: {version, notes?, pub_date?, platforms: {<target>: {url,
// signature}}}. Answers none when the version is not newer than `current`.
std::expected<std::optional<Offer>, std::string> read_manifest(std::string_view text,
                                                               std::string_view current = kCurrentVersion);

// Fetches and reads the manifest from the endpoint.
std::expected<std::optional<Offer>, std::string> check(const Settings& settings,
                                                       std::string_view current = kCurrentVersion);

// ---- the package ----
struct Progress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// Largest package accepted.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;

// Downloads the offer's package into `folder` (created 0700 when missing), verifies
// it and answers the verified file's path. A package that fails verification, or a
// download that fails, leaves no file behind.
// The signature's trusted comment must name a file of the offered version
// ("file:tobrink_2.0.0_amd64.deb" for 2.0.0), and that version must be newer than
// `current`: a validly signed older package offered under a new number is refused.
std::expected<std::filesystem::path, std::string> download(const Offer& offer, const Settings& settings,
                                                           const std::filesystem::path& folder,
                                                           const Progress& progress = {},
                                                           std::string_view current = kCurrentVersion);

// Whether the file name carries exactly this version as one of its parts: bounded by
// the name's start or a separator before it, and by its end, '_' or an extension after.
bool file_name_has_version(std::string_view file_name, std::string_view version);

// Where verified packages are kept: $XDG_CACHE_HOME/tobrink/updates, else
// .cache/tobrink/updates in $HOME or the account's home folder; empty (a download then
// fails) when there is no home folder.
std::filesystem::path package_folder();

}  // namespace tobrink::platform::plugins::updater
