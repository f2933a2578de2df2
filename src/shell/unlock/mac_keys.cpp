/*
 * Derives one 32-byte MAC key from the master key and a label, and turns a refused derivation or a
 * wrong output length into ProgrammingError, so a caller gets a full key or an exception.
 */
#include "shell/unlock/mac_keys.hpp"

#include "core/programming_error.hpp"
#include "crypto/primitives.hpp"

namespace tobrink::shell::unlock {

core::SecretArray<32> mac_key(std::span<const std::uint8_t> master_key, std::string_view label) {
  auto okm = crypto::hkdf_sha256(master_key, std::nullopt, crypto::as_bytes(label), 32);
  if (!okm) throw ProgrammingError("lockout MAC key derivation failed: " + okm.error().message());
  auto key = core::SecretArray<32>::from_span(okm->view());
  if (!key) throw ProgrammingError("lockout MAC key has the wrong length");
  return std::move(*key);
}

}  // namespace tobrink::shell::unlock
