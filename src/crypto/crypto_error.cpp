/*
 * Turns a CryptoError into text in two forms, one for display and one that spells out the kind for
 * diagnostics. Both methods switch on kind and print only the number fields that kind carries, so
 * the zeros the factories put in the other fields never show. Neither switch has a default label,
 * which lets compiler warnings point at a new kind that has no text yet.
 */
#include "crypto/crypto_error.hpp"

#include <fmt/format.h>

namespace tobrink::crypto {

namespace {
// Filled in the order expected, got: 32 and 31 give "master key invalid: expected 32 bytes, got
// 31".
constexpr const char kMasterKeyInvalidText[] = "master key invalid: expected {} bytes, got {}";
constexpr const char kInstallSaltInvalidText[] = "install salt invalid: expected {} bytes, got {}";
constexpr const char kPasswordEmptyText[] = "password is empty";
constexpr const char kPasswordTooLongText[] = "password exceeds {} chars";
constexpr const char kArgon2FailureText[] = "argon2id failure";
constexpr const char kHkdfFailureText[] = "HKDF failure";
constexpr const char kAeadAuthText[] = "AES-256-GCM authentication tag failed";
constexpr const char kMalformedWrapText[] = "malformed enc:v1: payload";
constexpr const char kDpapiText[] = "DPAPI seal/unseal failed";
constexpr const char kPlatformUnsupportedText[] = "safeStorage unavailable on this platform";
}  // namespace

std::string CryptoError::message() const {
  switch (kind) {
    case Kind::MasterKeyInvalid: return fmt::format(kMasterKeyInvalidText, expected, got);
    case Kind::InstallSaltInvalid: return fmt::format(kInstallSaltInvalidText, expected, got);
    case Kind::PasswordEmpty: return kPasswordEmptyText;
    case Kind::PasswordTooLong: return fmt::format(kPasswordTooLongText, limit);
    case Kind::Argon2Failure: return kArgon2FailureText;
    case Kind::HkdfFailure: return kHkdfFailureText;
    case Kind::AeadAuth: return kAeadAuthText;
    case Kind::MalformedWrap: return kMalformedWrapText;
    case Kind::Dpapi: return kDpapiText;
    case Kind::PlatformUnsupported: return kPlatformUnsupportedText;
  }
  // Reached only if kind holds a value outside the enumerators; the text is then empty.
  return {};
}

std::string CryptoError::debug_string() const {
  switch (kind) {
    // Doubled braces print as single ones in fmt, so only the inner {} take values.
    case Kind::MasterKeyInvalid: return fmt::format("MasterKeyInvalid {{ expected: {}, got: {} }}", expected, got);
    case Kind::InstallSaltInvalid: return fmt::format("InstallSaltInvalid {{ expected: {}, got: {} }}", expected, got);
    case Kind::PasswordEmpty: return "PasswordEmpty";
    case Kind::PasswordTooLong: return fmt::format("PasswordTooLong({})", limit);
    case Kind::Argon2Failure: return "Argon2Failure";
    case Kind::HkdfFailure: return "HkdfFailure";
    case Kind::AeadAuth: return "AeadAuth";
    case Kind::MalformedWrap: return "MalformedWrap";
    case Kind::Dpapi: return "Dpapi";
    case Kind::PlatformUnsupported: return "PlatformUnsupported";
  }
  return {};
}

}  // namespace tobrink::crypto
