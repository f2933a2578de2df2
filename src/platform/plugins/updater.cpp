#include "platform/plugins/updater.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/json/json.hpp"
#include "core/text_case.hpp"
#include "platform/plugins/minisign.hpp"
#include "platform/net/capped_body.hpp"
#include "platform/net/client.hpp"
#include "platform/net/url.hpp"

namespace tobrink::platform::plugins::updater {

namespace http = platform::net;

namespace {

constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

std::string env_or(const char* name, std::string_view built_in) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(built_in);
}

// https anywhere; plain http only to this machine (local test and staging servers).
bool transport_allowed(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = core::ascii_lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  const std::string authority = core::ascii_lower(rest.substr(0, rest.find_first_of("/?#")));
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  std::string host = authority.front() == '[' ? authority.substr(0, authority.find(']') + 1)
                                              : authority.substr(0, authority.find(':'));
  return http::is_loopback_host(host);
}

bool numeric(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_ok(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

std::optional<std::uint64_t> core_number(std::string_view text) {
  if (!numeric(text) || (text.size() > 1 && text.front() == '0') || text.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) v = v * 10 + std::uint64_t(c - '0');
  return v;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

struct PlatformEntry {
  std::string url;
  std::string signature;
};

constexpr auto platform_entry_fields = [](auto& x, auto& f) {
  f.required("url", x.url);
  f.required("signature", x.signature);
};

json::Status from_json(json::Input in, PlatformEntry& out) {
  return json::read_fields(in, out, "PlatformEntry", platform_entry_fields);
}

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<json::Value> platforms;
};

constexpr auto manifest_fields = [](auto& x, auto& f) {
  f.required("version", x.version);
  f.optional("notes", x.notes);
  f.optional("pub_date", x.pub_date);
  f.optional("platforms", x.platforms);
};

json::Status from_json(json::Input in, Manifest& out) { return json::read_fields(in, out, "Manifest", manifest_fields); }

// A file name of our own choosing when the address's last segment is not a plain one.
std::string package_file_name(const Offer& offer) {
  std::string_view url = offer.url;
  url = url.substr(0, url.find_first_of("?#"));
  std::string name(url.substr(url.rfind('/') + 1));
  for (char& c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
          c == '_' || c == '+'))
      c = '_';
  if (name.empty() || name.front() == '.' || name.size() > 200)
    name = "tobrink-" + offer.version + "-" + std::string(platform_target()) + ".package";
  return name;
}

// Removes the half-written or unverified file unless released.
class FileGuard {
 public:
  explicit FileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~FileGuard() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// The value of the "file:" field of a trusted comment ("timestamp:…\tfile:…").
std::optional<std::string_view> signed_file_name(std::string_view trusted) {
  constexpr std::string_view key = "file:";
  while (!trusted.empty()) {
    const std::size_t tab = trusted.find('\t');
    const std::string_view field = trusted.substr(0, tab);
    if (field.starts_with(key)) return field.substr(key.size());
    if (tab == std::string_view::npos) break;
    trusted.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

}  // namespace

bool file_name_has_version(std::string_view name, std::string_view version) {
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
  if (version.empty()) return false;
  auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = name.find(version); at != std::string_view::npos; at = name.find(version, at + 1)) {
    std::size_t begin = at;
    // "v2.0.0" names 2.0.0 as well.
    if (begin > 0 && (name[begin - 1] == 'v' || name[begin - 1] == 'V') && (begin == 1 || !alnum(name[begin - 2])))
      --begin;
    if (begin > 0 && (alnum(name[begin - 1]) || name[begin - 1] == '.')) continue;
    const std::size_t end = at + version.size();
    if (end == name.size() || name[end] == '_') return true;
    if (name[end] == '.' && end + 1 < name.size() && !digit(name[end + 1])) return true;
  }
  return false;
}

Settings settings_from_env() {
  // No update server or key is built in: a build must be given both.
  return Settings{env_or(kEndpointEnv, ""), env_or(kPubkeyEnv, "")};
}

std::string_view platform_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split_dots(text.substr(plus + 1)))
      if (!identifier_ok(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = text.substr(dash + 1);
    for (auto id : split_dots(pre))
      if (!identifier_ok(id) || (numeric(id) && id.size() > 1 && id.front() == '0')) return std::nullopt;
    v.pre = std::string(pre);
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = core_number(core[0]), minor = core_number(core[1]), patch = core_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any pre-release of the same version.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  const auto pa = split_dots(a.pre), pb = split_dots(b.pre);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      if (auto c = pa[i].size() <=> pb[i].size(); c != 0) return c;  // no leading zeros
      if (auto c = pa[i] <=> pb[i]; c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pa[i] <=> pb[i]; c != 0) {
      return c;
    }
  }
  return pa.size() <=> pb.size();
}

std::expected<std::optional<Offer>, std::string> read_manifest(std::string_view text, std::string_view current) {
  auto manifest = json::from_text<Manifest>(text);
  if (!manifest) return std::unexpected("the update manifest is malformed: " + manifest.error().message);
  const auto offered = parse_version(manifest->version);
  if (!offered) return std::unexpected("the update manifest's version \"" + manifest->version + "\" is not a version");
  const auto running = parse_version(current);
  if (!running) return std::unexpected("this build's version is not a version");
  if (compare_versions(*offered, *running) <= 0) return std::optional<Offer>{};

  const std::string target(platform_target());
  const json::Value* entry = manifest->platforms ? manifest->platforms->find(target) : nullptr;
  if (!entry) return std::unexpected("the update manifest offers no package for " + target);
  auto package = json::from_value<PlatformEntry>(*entry);
  if (!package) return std::unexpected("the update manifest's " + target + " entry is malformed: " + package.error().message);
  return std::optional<Offer>(Offer{manifest->version, manifest->pub_date, manifest->notes, package->url,
                                    package->signature});
}

std::expected<std::optional<Offer>, std::string> check(const Settings& settings, std::string_view current) {
  if (!settings.configured()) return std::unexpected(std::string(kNotConfigured));
  if (!transport_allowed(settings.endpoint)) return std::unexpected("the update endpoint must be an https address");
  http::Request request;
  request.url = settings.endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.timeouts.connect = std::chrono::seconds(30);
  request.timeouts.total = std::chrono::seconds(60);
  auto response = http::send(request);
  if (!response) return std::unexpected("the update server could not be reached: " + response.error());
  const int status = response->status();
  if (status == 204) return std::optional<Offer>{};
  if (status < 200 || status > 299)
    return std::unexpected("the update server answered HTTP " + std::to_string(status));
  auto body = http::read_capped_text(std::move(*response), kMaxManifestBytes);
  if (!body) return std::unexpected("the update manifest could not be read: " + body.error());
  return read_manifest(*body, current);
}

std::filesystem::path package_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::filesystem::path(cache) / "tobrink" / "updates";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".cache" / "tobrink" / "updates";
  // Never the shared temp folder, where another user could swap a package once it
  // is verified; without a home folder there is nowhere to keep one.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return {};
  return std::filesystem::path(found->pw_dir) / ".cache" / "tobrink" / "updates";
}

std::expected<std::filesystem::path, std::string> download(const Offer& offer, const Settings& settings,
                                                           const std::filesystem::path& folder,
                                                           const Progress& progress, std::string_view current) {
  if (!settings.configured()) return std::unexpected(std::string(kNotConfigured));
  const auto offered = parse_version(offer.version);
  const auto running = parse_version(current);
  if (!offered || !running) return std::unexpected("the update's version \"" + offer.version + "\" is not a version");
  if (compare_versions(*offered, *running) <= 0)
    return std::unexpected("the update " + offer.version + " is not newer than this build's " + std::string(current));
  // Key and signature are read first: nothing is fetched that could not be verified.
  auto key = minisign::parse_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = minisign::parse_signature(offer.signature);
  if (!signature) return std::unexpected(signature.error());
  if (!transport_allowed(offer.url)) return std::unexpected("the update package's address must be an https address");

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("the update folder cannot be created: " + ec.message());
  ::chmod(folder.c_str(), 0700);

  http::Request request;
  request.url = offer.url;
  request.timeouts.connect = std::chrono::seconds(30);
  request.timeouts.idle = std::chrono::seconds(60);
  auto response = http::send(request);
  if (!response) return std::unexpected("the update package could not be downloaded: " + response.error());
  const int status = response->status();
  if (status < 200 || status > 299)
    return std::unexpected("the update server answered HTTP " + std::to_string(status) + " for the package");
  const auto length = response->content_length();
  if (length && *length > kMaxPackageBytes) return std::unexpected("the update package is too large");

  std::string temp = (folder / ".download-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected("the update package cannot be written");
  FileGuard guard{std::filesystem::path(temp)};
  auto fail = [fd](std::string text) {
    ::close(fd);
    return std::unexpected(std::move(text));
  };

  if (progress.started) progress.started(length);
  std::uint64_t total = 0;
  while (true) {
    auto chunk = response->next_chunk();
    if (!chunk) return fail("the update package could not be downloaded: " + chunk.error());
    if (!*chunk) break;
    const auto& bytes = **chunk;
    total += bytes.size();
    if (total > kMaxPackageBytes) return fail("the update package is too large");
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("the update package cannot be written");
      done += std::size_t(n);
    }
    if (progress.chunk && !bytes.empty()) progress.chunk(bytes.size());
  }
  if (::fsync(fd) != 0) return fail("the update package cannot be written");
  ::close(fd);
  if (progress.finished) progress.finished();

  if (auto verified = minisign::verify_file(temp, *signature, *key); !verified)
    return std::unexpected(verified.error());
  // The signature is good, but only its trusted comment says which release was signed.
  const auto signed_name = signed_file_name(signature->trusted_comment);
  if (!signed_name || !file_name_has_version(*signed_name, offer.version))
    return std::unexpected("the update package is signed as \"" + std::string(signed_name.value_or("")) +
                           "\", not as version " + offer.version);
  const auto target = folder / package_file_name(offer);
  std::filesystem::rename(temp, target, ec);
  if (ec) return std::unexpected("the verified update package cannot be kept: " + ec.message());
  guard.release();
  return target;
}

}  // namespace tobrink::platform::plugins::updater
