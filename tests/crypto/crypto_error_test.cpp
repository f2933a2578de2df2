#include "crypto/crypto_error.hpp"

#include <gtest/gtest.h>

namespace tobrink::crypto {
namespace {

using Kind = CryptoError::Kind;

struct ErrorCase {
  CryptoError error;
  const char* message;
  const char* debug;
};

TEST(CryptoError, MessagesAndDebugFormsOfEveryKind) {
  const ErrorCase cases[] = {
      {CryptoError::master_key_invalid(32, 31), "master key invalid: expected 32 bytes, got 31",
       "MasterKeyInvalid { expected: 32, got: 31 }"},
      {CryptoError::install_salt_invalid(16, 17), "install salt invalid: expected 16 bytes, got 17",
       "InstallSaltInvalid { expected: 16, got: 17 }"},
      {CryptoError::of(Kind::PasswordEmpty), "password is empty", "PasswordEmpty"},
      {CryptoError::password_too_long(1024), "password exceeds 1024 chars", "PasswordTooLong(1024)"},
      {CryptoError::of(Kind::Argon2Failure), "argon2id failure", "Argon2Failure"},
      {CryptoError::of(Kind::HkdfFailure), "HKDF failure", "HkdfFailure"},
      {CryptoError::of(Kind::AeadAuth), "AES-256-GCM authentication tag failed", "AeadAuth"},
      {CryptoError::of(Kind::MalformedWrap), "malformed enc:v1: payload", "MalformedWrap"},
      {CryptoError::of(Kind::Dpapi), "DPAPI seal/unseal failed", "Dpapi"},
      {CryptoError::of(Kind::PlatformUnsupported), "safeStorage unavailable on this platform", "PlatformUnsupported"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST(CryptoError, KindsKeepTheirOrder) {
  EXPECT_EQ(static_cast<int>(Kind::MasterKeyInvalid), 0);
  EXPECT_EQ(static_cast<int>(Kind::AeadAuth), 6);
  EXPECT_EQ(static_cast<int>(Kind::PlatformUnsupported), 9);
}

TEST(CryptoError, EmptyKeyReportsZeroBytes) {
  EXPECT_EQ(CryptoError::master_key_invalid(32, 0).message(), "master key invalid: expected 32 bytes, got 0");
}

}  // namespace
}  // namespace tobrink::crypto
