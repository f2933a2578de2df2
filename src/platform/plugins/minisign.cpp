/*
 * Checks update packages against minisign signatures with libsodium, which is loaded at run time.
 * The parse functions unwrap a Base64 text into its lines, decode the record inside and fill a
 * PublicKey or a Signature. The verify functions take both, compare the key ids, check the
 * signature over the package and finish with the one over the trusted comment; success needs all
 * three. The library's function table is shared and filled once, and each public path that uses it
 * tests its readiness first, because the pointers may be null otherwise.
 */
#include "platform/plugins/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/shared_library.hpp"

namespace tobrink::platform::plugins::minisign {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

// libsodium is opened the first time a signature is read: only an update needs it.
constexpr const char* kSodiumSoname = "libsodium.so.23";

struct Sodium {
  // decltype takes the type from the header without calling the function, so no link-time
  // reference to the library arises.
  decltype(&::sodium_init) init = nullptr;
  decltype(&::sodium_base642bin) base642bin = nullptr;
  decltype(&::crypto_sign_verify_detached) sign_verify_detached = nullptr;
  decltype(&::crypto_generichash) generichash = nullptr;
  decltype(&::crypto_generichash_init) generichash_init = nullptr;
  decltype(&::crypto_generichash_update) generichash_update = nullptr;
  decltype(&::crypto_generichash_final) generichash_final = nullptr;
  bool ready = false;
};

Sodium load_sodium() {
  Sodium s;
  SharedLibrary lib(kSodiumSoname);
  lib.bind("sodium_init", s.init);
  lib.bind("sodium_base642bin", s.base642bin);
  lib.bind("crypto_sign_verify_detached", s.sign_verify_detached);
  lib.bind("crypto_generichash", s.generichash);
  lib.bind("crypto_generichash_init", s.generichash_init);
  lib.bind("crypto_generichash_update", s.generichash_update);
  lib.bind("crypto_generichash_final", s.generichash_final);
  // The order matters: init is called only once every name was bound, since its pointer may be
  // null otherwise. sodium_init returns 0 on success, 1 when it was already done and -1 on
  // failure.
  s.ready = lib.ok() && s.init() >= 0;
  return s;
}

// The first caller loads; any other waits for it.
const Sodium& sodium() {
  static const Sodium s = load_sodium();
  return s;
}

bool sodium_ready() { return sodium().ready; }

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text, std::string_view what) {
  // Four characters hold three bytes, and the extra three cover an incomplete last group: 56
  // characters get room for 45 bytes and decode to at most 42. The true length is set afterwards.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium can stop at a foreign character and still report success,
  // so the end must be compared with the text's end. No characters are ignored, so a line break
  // inside the text is an error too.
  if (sodium().base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string(what) + " is not valid Base64");
  out.resize(len);
  return out;
}

// Splits on '\n', dropping a '\r' before it; a final line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\\r\\nb\\n" gives two
  // lines, an empty line in the middle counts as one, and empty text gives none.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::expected<void, std::string> verify_global(const Signature& s, const PublicKey& key) {
  // The second signature covers the 64 bytes of the first followed by the comment without its
  // prefix, so a 20-byte comment makes 84 bytes. That ties the comment to this one package
  // signature.
  std::vector<std::uint8_t> signed_part(s.signature.begin(), s.signature.end());
  signed_part.insert(signed_part.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (sodium().sign_verify_detached(s.global_signature.data(), signed_part.data(), signed_part.size(),
                                    key.key.data()) != 0)
    return std::unexpected("the update signature's trusted comment does not verify");
  return {};
}

std::expected<void, std::string> check_key(const Signature& s, const PublicKey& key) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  // Equal ids prove nothing by themselves; the comparison gives a clear message when the key is
  // simply another one, before any costly reading or hashing.
  if (s.key_id != key.key_id)
    return std::unexpected("the update is signed with key " + key_id_text(s.key_id) + ", not the configured key " +
                           key_id_text(key.key_id));
  return {};
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The id is stored with its lowest byte first and shown as one number, so it is read from the
  // end: bytes 01 to 08 become "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    out += kHex[key_id[i] >> 4];
    out += kHex[key_id[i] & 0xf];
  }
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view setting_base64) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  auto text = base64_decode(setting_base64, "the update public key");
  if (!text) return std::unexpected(text.error());
  const std::string decoded = as_text(*text);
  const auto lines = lines_of(decoded);
  // Exactly two lines are accepted, the comment and the key. A final line feed adds no third line.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return std::unexpected("the update public key is not a minisign public key");
  auto record = base64_decode(lines[1], "the update public key's key line");
  if (!record) return std::unexpected(record.error());
  // The record is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. This exact size is
  // what makes the fixed copies below stay in range.
  if (record->size() != 42 || (*record)[0] != 'E' || (*record)[1] != 'd')
    return std::unexpected("the update public key is not an Ed25519 minisign key");
  PublicKey key;
  std::memcpy(key.key_id.data(), record->data() + 2, 8);
  std::memcpy(key.key.data(), record->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view manifest_base64) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  auto text = base64_decode(manifest_base64, "the update signature");
  if (!text) return std::unexpected(text.error());
  const std::string decoded = as_text(*text);
  const auto lines = lines_of(decoded);
  // The four lines are the untrusted comment, the signature record, the trusted comment and the
  // signature over it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected("the update signature is not a minisign signature");
  auto record = base64_decode(lines[1], "the update signature's signature line");
  if (!record) return std::unexpected(record.error());
  // Here the sizes are 2 + 8 + 64 = 74. The second letter tells what was signed: 'd' the package
  // itself, 'D' its hash.
  if (record->size() != 74 || (*record)[0] != 'E' || ((*record)[1] != 'd' && (*record)[1] != 'D'))
    return std::unexpected("the update signature is not an Ed25519 minisign signature");
  auto global = base64_decode(lines[3], "the update signature's trusted-comment signature");
  if (!global) return std::unexpected(global.error());
  if (global->size() != 64) return std::unexpected("the update signature's trusted-comment signature is malformed");
  Signature s;
  s.prehashed = (*record)[1] == 'D';
  std::memcpy(s.key_id.data(), record->data() + 2, 8);
  std::memcpy(s.signature.data(), record->data() + 10, 64);
  // Copied out because the line only points into a local string. The prefix is cut off since the
  // signature does not cover it.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::expected<void, std::string> verify(std::span<const std::uint8_t> data, const Signature& signature,
                                        const PublicKey& key) {
  if (auto ok = check_key(signature, key); !ok) return ok;
  int rc;
  // A prehashed signature was made over the package's 64-byte BLAKE2b hash, computed without a
  // key, so the same hash must be rebuilt here; the other kind is checked against the data itself.
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    sodium().generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    rc = sodium().sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    rc = sodium().sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected("the update package's signature does not verify");
  // Reached only after the package's own signature has passed, so a wrong package is reported as
  // such and not as a bad comment.
  return verify_global(signature, key);
}

std::expected<void, std::string> verify_file(const std::filesystem::path& file, const Signature& signature,
                                             const PublicKey& key) {
  if (auto ok = check_key(signature, key); !ok) return ok;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("the update package cannot be read");
  std::vector<std::uint8_t> buffer(1 << 16);
  // The unhashed kind needs the whole package in memory at once, hence the size limit before the
  // allocation. The hashed kind can be read in pieces of any length.
  if (!signature.prehashed) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::unexpected("the update package cannot be read");
    if (size > kMaxUnhashedFileBytes) return std::unexpected("the update package is too large for its signature kind");
    std::vector<std::uint8_t> all(size);
    // An empty file skips the read. A file that became shorter since its size was taken fails
    // here, because fewer bytes arrive than were asked for.
    if (size && !in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(size)))
      return std::unexpected("the update package cannot be read");
    return verify(all, signature, key);
  }
  crypto_generichash_state state;
  // Must use the same output length and absence of a key as the one-step hash in verify, or the
  // two functions would disagree about one package.
  sodium().generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and marks the stream as failed, yet its bytes still
    // count. A package of 150000 bytes arrives as 65536, 65536 and 18928.
    const auto got = in.gcount();
    if (got > 0) sodium().generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  // Reaching the end also sets the fail state, so only bad() tells a real read error from a normal
  // finish.
  if (in.bad()) return std::unexpected("the update package cannot be read");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  sodium().generichash_final(&state, hash.data(), hash.size());
  if (sodium().sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return std::unexpected("the update package's signature does not verify");
  return verify_global(signature, key);
}

}  // namespace tobrink::platform::plugins::minisign
