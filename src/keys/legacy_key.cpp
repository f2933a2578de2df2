/*
 * Recovers the master key from an older build's key file and stores it again in the current
 * format. The path runs from the file's shape to the session key in Local State, then through GCM
 * decryption and base64 decoding to the key itself. Until that key has passed its length check
 * nothing on disk changes; then come the backup, the re-sealed file and the removal of the old
 * lockout file, in that order. Most failures are logged where they arise and reach the caller as a
 * CryptoError.
 */
#include "keys/legacy_key.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "core/data_dir.hpp"
#include "core/json/text.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "crypto/base64.hpp"
#include "crypto/aes_gcm.hpp"

namespace tobrink::crypto {

namespace fs = std::filesystem;
namespace gcm = crypto;

namespace {

constexpr std::string_view kOlderMagic = "v10";
constexpr std::string_view kDpapiPrefix = "DPAPI";
// The nonce starts after the zero byte and the three magic characters, at offset 4; with its 12
// bytes the body starts at 16.
constexpr std::size_t kNonceOffset = 1 + kOlderMagic.size();
constexpr std::size_t kBodyOffset = kNonceOffset + gcm::kGcmNonceLen;
constexpr std::size_t kSessionKeyLen = 32;

constexpr std::string_view kKeyUnreadable = "electron migrate: master.key.enc unreadable";
constexpr std::string_view kNotOlderShape = "electron migrate: key file is not OSCrypt-shaped";
constexpr std::string_view kLocalStateMissing =
    "electron migrate: Local State missing — cannot recover the OSCrypt session key";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kLocalStateNotJson = "electron migrate: Local State is not valid JSON";
constexpr std::string_view kNoEncryptedKey = "electron migrate: Local State has no os_crypt.encrypted_key";
constexpr std::string_view kEncryptedKeyNotBase64 = "electron migrate: encrypted_key is not valid base64";
constexpr std::string_view kNoDpapiPrefix = "electron migrate: encrypted_key lacks the DPAPI prefix";
constexpr std::string_view kSessionKeyLength = "electron migrate: session key is not 32 bytes";
constexpr std::string_view kBodyTooShort = "electron migrate: OSCrypt body too short";
constexpr std::string_view kGcmFailed = "electron migrate: GCM auth failed on master.key.enc";
constexpr std::string_view kPayloadNotBase64 = "electron migrate: decrypted payload is not base64";
constexpr std::string_view kBackupFailed = "electron migrate: backup copy failed — aborting before re-seal";
constexpr std::string_view kResealFailed = "electron migrate: re-seal write failed";
constexpr std::string_view kLockoutRemoved = "electron migrate: removed legacy unlock-attempts.json";
constexpr std::string_view kLockoutNotRemoved = "electron migrate: could not remove legacy lockout file";
constexpr std::string_view kConverted = "electron migrate: master key converted and re-sealed in the current format";

// Puts the details in the log and gives the caller only the error kind, so failures of the same
// kind can be told apart only by their log message.
std::unexpected<CryptoError> failed(CryptoError::Kind kind, std::string_view message,
                                    std::vector<log::Field> fields = {}) {
  log::error(kLegacyKeyLogTarget, message, std::move(fields));
  return std::unexpected(CryptoError::of(kind));
}

bool has_older_shape(std::span<const std::uint8_t> content) {
  // The length test comes first because the rest reads four bytes. A file of just those four bytes
  // passes here; the missing nonce and body are caught in migrate_older_build_key.
  return content.size() >= kNonceOffset && content[0] == 0x00 &&
         std::string_view(reinterpret_cast<const char*>(content.data()) + 1, kOlderMagic.size()) == kOlderMagic;
}

// A view, not a copy, so no unwiped string of secret bytes arises; it must not outlive the bytes
// it points into.
std::string_view as_text(const core::SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Steps up to the session key: Local State, its encrypted_key, the unsealing.
std::expected<core::SecretBytes, CryptoError> session_key() {
  auto raw = read_whole_file(core::data_file_path(kLocalStateFileName));
  if (!raw) return failed(CryptoError::Kind::Dpapi, kLocalStateMissing, {{"error", raw.error().message()}});
  // Bad UTF-8 is logged under the same message as an unreadable file, and only the error field
  // tells them apart.
  if (!core::is_valid_utf8(as_text(*raw))) return failed(CryptoError::Kind::Dpapi, kLocalStateMissing, {{"error", kNotUtf8}});

  auto doc = json::parse(as_text(*raw));
  if (!doc) return failed(CryptoError::Kind::Dpapi, kLocalStateNotJson, {{"error", doc.error().message}});
  const json::Value* os_crypt = doc->find("os_crypt");
  const json::Value* encrypted = os_crypt ? os_crypt->find("encrypted_key") : nullptr;
  // A missing os_crypt, a missing encrypted_key and one that is not a string all end here.
  if (encrypted == nullptr || !encrypted->is_string()) return failed(CryptoError::Kind::Dpapi, kNoEncryptedKey);

  auto sealed = base64_decode(encrypted->as_string());
  if (!sealed) return failed(CryptoError::Kind::Dpapi, kEncryptedKeyNotBase64);
  if (sealed->size() < kDpapiPrefix.size() ||
      std::string_view(reinterpret_cast<const char*>(sealed->data()), kDpapiPrefix.size()) != kDpapiPrefix)
    return failed(CryptoError::Kind::Dpapi, kNoDpapiPrefix);

  // The prefix is only a marker in front of the sealed data, so its five bytes are cut off before
  // unsealing.
  auto key = dpapi_unprotect(std::span<const std::uint8_t>(*sealed).subspan(kDpapiPrefix.size()));
  if (!key) return std::unexpected(key.error());
  // AES-256 takes a key of exactly 32 bytes, so another length is refused before any decryption.
  if (key->size() != kSessionKeyLen)
    return failed(CryptoError::Kind::Dpapi, kSessionKeyLength, {{"got", key->size()}});
  return key;
}

// Removes the older build's lockout state; the migration goes on whatever happens.
void remove_legacy_lockout_file() {
  const fs::path path = core::data_file_path(kLegacyLockoutFileName);
  if (::unlink(path.c_str()) == 0) {
    log::info(kLegacyKeyLogTarget, kLockoutRemoved);
    return;
  }
  // Having no lockout file is the normal case and is not logged.
  if (errno == ENOENT) return;
  // Captures errno before the logging call can change it.
  const std::error_code ec(errno, std::generic_category());
  log::warn(kLegacyKeyLogTarget, kLockoutNotRemoved, {{"error", ec.message()}});
}

}  // namespace

bool is_older_build_key_file() {
  auto content = read_whole_file(core::data_file_path(kMasterKeyFileName));
  // An unreadable file also gives false, so false does not prove that the file is in the current
  // format.
  return content && has_older_shape(content->view());
}

std::expected<LoadedMasterKey, CryptoError> migrate_older_build_key() { return migrate_older_build_key(&probe_dpapi); }

std::expected<LoadedMasterKey, CryptoError> migrate_older_build_key(ProtectionProbe probe) {
  const fs::path key_path = core::data_file_path(kMasterKeyFileName);
  auto file = read_whole_file(key_path);
  if (!file) return failed(CryptoError::Kind::Dpapi, kKeyUnreadable, {{"error", file.error().message()}});
  // Tests the bytes read by this call, so the conversion does not rely on an earlier
  // is_older_build_key_file.
  if (!has_older_shape(file->view())) return failed(CryptoError::Kind::Dpapi, kNotOlderShape);

  auto session = session_key();
  if (!session) return std::unexpected(session.error());

  const auto content = file->view();
  // At least one byte must follow the nonce, which makes 17 the shortest length let through. Up to
  // 16 bytes is a malformed file; a longer one without room for a full tag is reported below as
  // failed authentication.
  if (content.size() < kBodyOffset + 1) return failed(CryptoError::Kind::MalformedWrap, kBodyTooShort);
  const auto body = content.subspan(kBodyOffset);
  // Without this check the subtraction below would wrap around for a body shorter than the tag.
  if (body.size() < gcm::kGcmTagLen) return failed(CryptoError::Kind::AeadAuth, kGcmFailed);
  auto payload = gcm::aes256_gcm_open(session->view(), content.subspan(kNonceOffset, gcm::kGcmNonceLen), {},
                                      body.first(body.size() - gcm::kGcmTagLen), body.last(gcm::kGcmTagLen));
  if (!payload) return failed(CryptoError::Kind::AeadAuth, kGcmFailed);

  // The decrypted payload is the key as base64 text, so it needs one more decoding step.
  auto decoded = base64_decode_secret(as_text(*payload));
  if (!decoded) return failed(CryptoError::Kind::Dpapi, kPayloadNotBase64);
  // The fixed-size first() below requires at least that many bytes, so the length must be settled
  // before it.
  if (decoded->size() != kMasterKeyLen)
    return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, decoded->size()));
  MasterKey key(decoded->view().first<kMasterKeyLen>());

  std::error_code ec;
  // Overwriting lets a retry succeed when an earlier attempt made the backup and then failed.
  // key_path still holds the old file here.
  fs::copy_file(key_path, core::data_file_path(kOlderBuildBackupFileName), fs::copy_options::overwrite_existing, ec);
  if (ec) return failed(CryptoError::Kind::Dpapi, kBackupFailed, {{"error", ec.message()}});

  // The answer selects the new format: sealed when protection works, otherwise the plaintext
  // fallback with a warning in the log.
  const bool protection = probe();
  if (!protection) log::warn(kLegacyKeyLogTarget, kPlaintextFallbackWarning);
  auto encoded = encode_master_key_file(key.view(), protection);
  if (!encoded) return std::unexpected(encoded.error());
  if (auto written = core::write_file_atomic(key_path, encoded->bytes.view()); !written)
    return failed(CryptoError::Kind::Dpapi, kResealFailed, {{"error", written.error().message()}});

  // Comes after the new key file is in place, so a failed conversion leaves the lockout file
  // alone.
  remove_legacy_lockout_file();
  log::info(kLegacyKeyLogTarget, kConverted, {{"mode", status_text(encoded->plaintext_fallback
                                                                        ? MasterKeyMode::PlaintextFallback
                                                                        : MasterKeyMode::Sealed)}});
  return LoadedMasterKey{std::move(key), encoded->plaintext_fallback};
}

}  // namespace tobrink::crypto
