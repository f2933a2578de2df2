// The error value of the core's cryptography. A small copyable value; message()
// gives the display text. Safe to share between threads once made.
#pragma once
#include <cstddef>
#include <string>

namespace tobrink::crypto {

struct CryptoError {
  // The order is part of the contract: callers may switch on it.
  enum class Kind {
    MasterKeyInvalid,     // carries expected, got
    InstallSaltInvalid,   // carries expected, got
    PasswordEmpty,
    PasswordTooLong,      // carries limit
    Argon2Failure,
    HkdfFailure,
    AeadAuth,
    MalformedWrap,
    Dpapi,
    PlatformUnsupported,
  };

  Kind kind;
  std::size_t expected = 0;
  std::size_t got = 0;
  std::size_t limit = 0;

  static CryptoError master_key_invalid(std::size_t expected, std::size_t got) {
    return {Kind::MasterKeyInvalid, expected, got, 0};
  }
  static CryptoError install_salt_invalid(std::size_t expected, std::size_t got) {
    return {Kind::InstallSaltInvalid, expected, got, 0};
  }
  static CryptoError password_too_long(std::size_t limit) { return {Kind::PasswordTooLong, 0, 0, limit}; }
  // A kind that carries nothing.
  static CryptoError of(Kind kind) { return {kind, 0, 0, 0}; }

  // The display text.
  std::string message() const;
  // The kind's name with its fields, e.g. "MasterKeyInvalid { expected: 32, got: 31 }",
  // "PasswordTooLong(1024)", "AeadAuth"; for diagnostics of the console tools.
  std::string debug_string() const;

  friend bool operator==(const CryptoError&, const CryptoError&) = default;
};

}  // namespace tobrink::crypto
