// The error values of the core's cryptography (CryptoError) and of the
// configuration store (AppConfigError). Small copyable values; message() gives
// the display text. Safe to share between threads once made.
#pragma once
#include <cstddef>
#include <string>
#include <utility>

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

// The configuration store's error. `text` is the database error's own text for
// Database and the offending key name for InvalidKey; Crypto carries nothing.
struct AppConfigError {
  enum class Kind { Database, InvalidKey, Crypto };

  Kind kind;
  std::string text;

  static AppConfigError database(std::string db_error_text) { return {Kind::Database, std::move(db_error_text)}; }
  static AppConfigError invalid_key(std::string key) { return {Kind::InvalidKey, std::move(key)}; }
  // A sealed value that did not open; the cause is deliberately dropped.
  static AppConfigError crypto() { return {Kind::Crypto, {}}; }

  std::string message() const;

  friend bool operator==(const AppConfigError&, const AppConfigError&) = default;
};

}  // namespace tobrink::crypto
