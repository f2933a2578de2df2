// Verification of minisign signatures over update packages, with libsodium.
//
// Public key (as the updater setting holds it): standard Base64 of the two-line
// minisign public-key text: "untrusted comment: …\n" and the Base64 of the 42-byte
// record "Ed" + 8-byte key id + 32-byte Ed25519 key.
// Signature (as the update manifest carries it): standard Base64 of the four-line
// minisign signature text: an untrusted comment, the Base64 of the 74-byte record
// (algorithm "Ed": Ed25519 over the file; "ED": over the file's BLAKE2b-512 hash) +
// 8-byte key id + 64-byte signature, "trusted comment: <text>", and the Base64 of the
// 64-byte signature over the first signature followed by the trusted comment text.
// Both signatures must verify and the key ids must match. Pure; safe on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tobrink::platform::plugins::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

std::expected<PublicKey, std::string> parse_public_key(std::string_view setting_base64);
std::expected<Signature, std::string> parse_signature(std::string_view manifest_base64);

// Plain Ed25519 signatures need the whole file in memory: files above this are refused.
inline constexpr std::uintmax_t kMaxUnhashedFileBytes = 512ull << 20;

std::expected<void, std::string> verify(std::span<const std::uint8_t> data, const Signature& signature,
                                        const PublicKey& key);
std::expected<void, std::string> verify_file(const std::filesystem::path& file, const Signature& signature,
                                             const PublicKey& key);

// Key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace tobrink::platform::plugins::minisign
