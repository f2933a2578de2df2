// Our stand-in for Windows DPAPI in its current-user scope: protect() seals
// bytes so that only the same user of this machine can get them back with
// unprotect().
//
// Linux form: AES-256-GCM under a per-user wrapping key (32 random bytes) kept
// outside the data folder, in $XDG_CONFIG_HOME/tobrink/ (else
// $HOME/.config/tobrink/), folder 0700, file 0600, created on first protect().
// A copied data folder alone reveals nothing; but anyone who can read that file
// as this user can unseal, so this is weaker than DPAPI (no login secret takes
// part).
//
// A blob is: version byte 0x01 | nonce (12) | tag (16) | ciphertext; the
// version byte is authenticated too. An altered byte anywhere, or a blob sealed
// under another user's wrapping key, does not unseal.
//
// Thread-safe: the only shared state is the key file (created with an exclusive
// link, so concurrent first uses agree on one key) and the once-only probe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"

namespace tobrink::platform::protect {

inline constexpr std::uint8_t kBlobVersion = 0x01;
inline constexpr std::size_t kWrappingKeyLen = 32;
inline constexpr std::string_view kConfigFolderName = "tobrink";
inline constexpr std::string_view kWrappingKeyFileName = "wrapping.key";

// Why sealing or unsealing failed; for diagnostics only, callers report their
// own error kind.
struct ProtectError {
  std::string message;
};

// $XDG_CONFIG_HOME/tobrink/wrapping.key when that variable is an absolute path,
// else $HOME/.config/tobrink/wrapping.key (HOME, then the user database).
std::expected<std::filesystem::path, ProtectError> wrapping_key_path();

// Seals bytes for the current user; creates the wrapping key on first use.
std::expected<std::vector<std::uint8_t>, ProtectError> protect(std::span<const std::uint8_t> bytes);

// Opens a blob made by protect() for this user. Never creates a wrapping key.
std::expected<core::SecretBytes, ProtectError> unprotect(std::span<const std::uint8_t> blob);

// True when sealing one byte 0xAB and unsealing it gives that byte back. The
// first caller computes the answer; every later caller, on any thread, gets the
// same answer without running it again.
bool probe();

}  // namespace tobrink::platform::protect
