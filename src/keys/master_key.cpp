/*
 * Loads the master key from the data folder, or creates and stores one when the file does not
 * exist. The file is one mode byte followed by either the raw key or its base64 text sealed by the
 * platform; encode_master_key_file writes that layout and load reads it back. A new key is
 * returned only once atomic_write has put it on disk. The file and sealing helpers are shared with
 * the conversion of older key files.
 */
#include "keys/master_key.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "platform/protect/protect.hpp"

namespace tobrink::crypto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSealedStatus = "safeStorage";
constexpr std::string_view kPlaintextStatus = "plaintext-fallback";
constexpr std::string_view kWriteFailed = "atomic_write: write_all failed";
constexpr std::string_view kSyncFailed = "atomic_write: sync_all failed";
constexpr std::string_view kRenameFailed = "atomic_write: rename failed";
constexpr std::string_view kTmpSuffix = ".tmp";

std::unexpected<CryptoError> dpapi_error() { return std::unexpected(CryptoError::of(CryptoError::Kind::Dpapi)); }

// Reads errno, so it must be called before any other call that could change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<LoadedMasterKey, CryptoError> load(const fs::path& path) {
  auto content = read_whole_file(path);
  // An empty file has no mode byte, and both subspan(1) and the switch below need one.
  if (!content || content->empty()) return dpapi_error();
  const auto body = content->view().subspan(1);

  switch (content->data()[0]) {
    case kMasterKeyModePlaintext: {
      // The raw key must fill the body exactly; one byte more or less is refused.
      if (body.size() != kMasterKeyLen)
        return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, body.size()));
      return LoadedMasterKey{MasterKey(body.first<kMasterKeyLen>()), true};
    }
    case kMasterKeyModeSealed: {
      auto text = dpapi_unprotect(body);
      if (!text) return std::unexpected(text.error());
      // What was sealed is the key's base64 text, so unsealing yields text that still has to be
      // decoded.
      const std::string_view b64(reinterpret_cast<const char*>(text->data()), text->size());
      auto decoded = base64_decode_secret(b64);
      if (!decoded) return dpapi_error();
      if (decoded->size() != kMasterKeyLen)
        return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, decoded->size()));
      return LoadedMasterKey{MasterKey(decoded->view().first<kMasterKeyLen>()), false};
    }
    // An unknown mode is an error and does not lead to a new key.
    default: return dpapi_error();
  }
}

std::expected<LoadedMasterKey, CryptoError> create(const fs::path& path, ProtectionProbe probe) {
  MasterKey key;
  fill_system_random(key.span());
  const bool protection = probe();
  if (!protection) log::warn(kMasterKeyLogTarget, kPlaintextFallbackWarning);
  auto content = encode_master_key_file(key.view(), protection);
  if (!content) return std::unexpected(content.error());
  // If the write fails the new key is dropped. Returning it would let data be encrypted under a
  // key that is gone after the next start.
  if (auto written = atomic_write(path, content->bytes.view()); !written) return std::unexpected(written.error());
  return LoadedMasterKey{std::move(key), content->plaintext_fallback};
}

// Logs the failure of one writer step and removes its temporary file.
std::unexpected<CryptoError> write_step_failed(std::string_view message, std::error_code ec, const fs::path& tmp,
                                               int fd) {
  ::unlink(tmp.c_str());
  log::error(kMasterKeyLogTarget, message, {{"error", ec.message()}});
  // A descriptor of -1 means the file was already closed, as after a failed rename.
  if (fd >= 0) ::close(fd);
  return dpapi_error();
}

}  // namespace

std::string_view status_text(MasterKeyMode mode) {
  return mode == MasterKeyMode::Sealed ? kSealedStatus : kPlaintextStatus;
}

std::expected<LoadedMasterKey, CryptoError> load_or_create() { return load_or_create(&probe_dpapi); }

std::expected<LoadedMasterKey, CryptoError> load_or_create(ProtectionProbe probe) {
  auto dir = core::ensure_data_dir();
  if (!dir) return dpapi_error();
  const fs::path path = *dir / kMasterKeyFileName;
  struct stat st {};
  // A file that exists is loaded or reported as an error, but not replaced, even when its content
  // is damaged.
  if (::stat(path.c_str(), &st) == 0) return load(path);
  // Only a file that is surely absent gets a new key; any other doubt must not
  // lead to replacing a key that may still be there.
  if (errno != ENOENT) return dpapi_error();
  return create(path, probe);
}

std::expected<std::vector<std::uint8_t>, CryptoError> dpapi_protect(std::span<const std::uint8_t> bytes) {
  auto blob = platform::protect::protect(bytes);
  if (!blob) return dpapi_error();
  return std::move(*blob);
}

std::expected<core::SecretBytes, CryptoError> dpapi_unprotect(std::span<const std::uint8_t> blob) {
  auto plain = platform::protect::unprotect(blob);
  if (!plain) return dpapi_error();
  return std::move(*plain);
}

bool probe_dpapi() { return platform::protect::probe(); }

std::expected<MasterKeyFileContent, CryptoError> encode_master_key_file(std::span<const std::uint8_t, kMasterKeyLen> key,
                                                                        bool dpapi_available) {
  // The plaintext form is chosen only by this flag. If sealing fails later, the error is returned
  // and the key is not stored unsealed instead.
  if (!dpapi_available) {
    MasterKeyFileContent out{core::SecretBytes(1 + kMasterKeyLen), true};
    out.bytes.data()[0] = kMasterKeyModePlaintext;
    std::copy(key.begin(), key.end(), out.bytes.data() + 1);
    return out;
  }
  const core::SecretString text = base64_encode_secret(key);
  auto blob = dpapi_protect(text.bytes());
  if (!blob) return std::unexpected(blob.error());
  MasterKeyFileContent out{core::SecretBytes(1 + blob->size()), false};
  out.bytes.data()[0] = kMasterKeyModeSealed;
  std::copy(blob->begin(), blob->end(), out.bytes.data() + 1);
  return out;
}

// Writes a temporary file beside the target, flushes it and renames it over the target, so that
// path names either the old content or the complete new one.
std::expected<void, CryptoError> atomic_write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path tmp(path.native() + std::string(kTmpSuffix));
  ::unlink(tmp.c_str());  // a leftover of an interrupted run; absence is fine

  // O_EXCL insists on a new file, so the owner-only mode 0600 holds from the start; an existing
  // file would keep its own mode.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return dpapi_error();

  for (std::size_t done = 0; done < bytes.size();) {
    // write may accept only part of the data: if 20 of 45 bytes go out, the next round offers the
    // remaining 25. An interrupted call is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_step_failed(kWriteFailed, last_error(), tmp, fd);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return write_step_failed(kSyncFailed, last_error(), tmp, fd);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return write_step_failed(kRenameFailed, last_error(), tmp, -1);

  // Make the rename itself survive a power loss.
  core::sync_parent_dir(path);
  return {};
}

std::expected<core::SecretBytes, std::error_code> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // Grow by doubling; every buffer given up on the way is wiped by its holder.
  core::SecretBytes buffer(4096);
  std::size_t size = 0;
  for (;;) {
    // A full buffer must grow before the next read: asking for zero bytes returns 0, which would
    // pass for the end of the file. A 5000-byte file fills 4096, grows to 8192, reads 904 more and
    // then gets the real 0.
    if (size == buffer.size()) {
      core::SecretBytes bigger(buffer.size() * 2);
      std::memcpy(bigger.data(), buffer.data(), size);
      buffer = std::move(bigger);
    }
    const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      const auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cut to the bytes actually read, since callers judge the file by this size, for instance in the
  // empty-file and key-length checks.
  core::SecretBytes out(buffer.view().first(size));
  return out;
}

}  // namespace tobrink::crypto
