#include "platform/protect/protect.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "crypto/aes_gcm.hpp"

namespace tobrink::platform::protect {

namespace fs = std::filesystem;

namespace {

using WrappingKey = core::SecretArray<kWrappingKeyLen>;

constexpr std::size_t kHeaderLen = 1 + crypto::kGcmNonceLen + crypto::kGcmTagLen;
constexpr std::uint8_t kProbeByte = 0xAB;

std::unexpected<ProtectError> fail(std::string message) { return std::unexpected(ProtectError{std::move(message)}); }

std::unexpected<ProtectError> fail_errno(std::string_view what, const fs::path& path) {
  const std::error_code ec(errno, std::generic_category());
  return fail(fmt::format("{} {}: {}", what, path.string(), ec.message()));
}

// An environment value usable as a base folder: set, not empty, absolute.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

std::expected<fs::path, ProtectError> config_folder() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return *xdg / kConfigFolderName;
  auto home = absolute_env("HOME");
  if (!home) home = home_from_user_database();
  if (!home) return fail("no home folder to keep the wrapping key in");
  return *home / ".config" / kConfigFolderName;
}

// Creates every missing folder of the path with mode 0700, then makes sure the
// last one belongs to this user and is closed to everyone else.
std::expected<void, ProtectError> ensure_private_folder(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    struct stat existing {};
    if (::stat(partial.c_str(), &existing) == 0) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail_errno("cannot create folder", partial);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail_errno("cannot inspect folder", dir);
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", dir.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail_errno("cannot restrict folder", dir);
  return {};
}

std::expected<void, ProtectError> write_all(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("cannot write", path);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The key when the file exists; nothing when it does not. A file that is not
// ours, not a regular file or not exactly 32 bytes is refused, never replaced:
// blobs sealed under it would be lost for good.
std::expected<std::optional<WrappingKey>, ProtectError> read_key(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<WrappingKey>();
    return fail_errno("cannot open wrapping key", path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno("cannot inspect wrapping key", path);
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} is not a regular file", path.string()));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", path.string()));
  if (st.st_size != static_cast<off_t>(kWrappingKeyLen))
    return fail(fmt::format("{} holds {} bytes, expected {}", path.string(), st.st_size, kWrappingKeyLen));
  // Someone widened the mode: close it again before using the key.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return fail_errno("cannot restrict", path);

  WrappingKey key;
  std::size_t done = 0;
  while (done < kWrappingKeyLen) {
    const ssize_t n = ::read(fd.get(), key.data() + done, kWrappingKeyLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno("cannot read wrapping key", path);
    if (n == 0) return fail(fmt::format("{} ended early", path.string()));
    done += static_cast<std::size_t>(n);
  }
  return std::optional<WrappingKey>(std::move(key));
}

// Writes a fresh key through a private temporary file and links it into place;
// the link fails when another process got there first, and then its key wins.
std::expected<WrappingKey, ProtectError> create_key(const fs::path& dir, const fs::path& path) {
  WrappingKey key;
  crypto::fill_random(key.span());

  std::string tmpl = (dir / (std::string(kWrappingKeyFileName) + ".tmp.XXXXXX")).string();
  Fd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) return fail_errno("cannot create", fs::path(tmpl));
  const fs::path tmp(tmpl);
  auto cleanup = [&] { ::unlink(tmp.c_str()); };
  if (::fchmod(fd.get(), 0600) != 0) {
    cleanup();
    return fail_errno("cannot restrict", tmp);
  }
  if (auto w = write_all(fd.get(), key.view(), tmp); !w) {
    cleanup();
    return std::unexpected(w.error());
  }
  if (::fsync(fd.get()) != 0) {
    cleanup();
    return fail_errno("cannot flush", tmp);
  }
  const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
  const int link_errno = errno;
  cleanup();
  if (!linked) {
    if (link_errno != EEXIST) {
      errno = link_errno;
      return fail_errno("cannot place wrapping key", path);
    }
    auto existing = read_key(path);
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) return fail(fmt::format("{} vanished while being created", path.string()));
    return std::move(**existing);
  }
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return key;
}

std::expected<WrappingKey, ProtectError> wrapping_key(bool create) {
  auto dir = config_folder();
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = *dir / kWrappingKeyFileName;
  if (create) {
    if (auto ok = ensure_private_folder(*dir); !ok) return std::unexpected(ok.error());
  }
  auto existing = read_key(path);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::move(**existing);
  if (!create) return fail(fmt::format("no wrapping key at {}", path.string()));
  return create_key(*dir, path);
}

bool run_probe() {
  const std::array<std::uint8_t, 1> data{kProbeByte};
  auto blob = protect(data);
  if (!blob) return false;
  auto back = unprotect(*blob);
  return back && back->size() == 1 && back->data()[0] == kProbeByte;
}

}  // namespace

std::expected<fs::path, ProtectError> wrapping_key_path() {
  auto dir = config_folder();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kWrappingKeyFileName;
}

std::expected<std::vector<std::uint8_t>, ProtectError> protect(std::span<const std::uint8_t> bytes) {
  auto key = wrapping_key(true);
  if (!key) return std::unexpected(key.error());

  std::array<std::uint8_t, crypto::kGcmNonceLen> nonce{};
  crypto::fill_random(nonce);
  const std::array<std::uint8_t, 1> header{kBlobVersion};
  auto sealed = crypto::aes256_gcm_seal(key->view(), nonce, header, bytes);
  if (!sealed) return fail("the cipher refused to seal");

  std::vector<std::uint8_t> blob;
  blob.reserve(kHeaderLen + sealed->ciphertext.size());
  blob.push_back(kBlobVersion);
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), sealed->tag.begin(), sealed->tag.end());
  blob.insert(blob.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
  return blob;
}

std::expected<core::SecretBytes, ProtectError> unprotect(std::span<const std::uint8_t> blob) {
  if (blob.size() < kHeaderLen) return fail(fmt::format("blob of {} bytes is too short", blob.size()));
  if (blob[0] != kBlobVersion) return fail(fmt::format("unknown blob version {}", blob[0]));
  auto key = wrapping_key(false);
  if (!key) return std::unexpected(key.error());

  const auto header = blob.first(1);
  const auto nonce = blob.subspan(1, crypto::kGcmNonceLen);
  const auto tag = blob.subspan(1 + crypto::kGcmNonceLen, crypto::kGcmTagLen);
  const auto ciphertext = blob.subspan(kHeaderLen);
  auto plain = crypto::aes256_gcm_open(key->view(), nonce, header, ciphertext, tag);
  if (!plain) return fail("blob does not open under this user's wrapping key");
  return std::move(*plain);
}

bool probe() {
  static const bool answer = run_probe();
  return answer;
}

}  // namespace tobrink::platform::protect
