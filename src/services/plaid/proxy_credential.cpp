/*
 * Hands out the installation's credential, opening the stored one or making a new one when the
 * stored value is absent or empty. A stored value without the sealing prefix is sealed and written
 * back on the way. Every write has to succeed before the credential is returned.
 */
#include "services/plaid/proxy_credential.hpp"

#include "crypto/random.hpp"
#include "crypto/row_wrap.hpp"
#include "services/app_config/app_config.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr std::size_t kCredentialBytes = 32;

core::SecretString fresh_credential() {
  core::SecretBytes raw(kCredentialBytes);
  crypto::fill_random(raw.span());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kCredentialBytes * 2, '0');
  for (std::size_t i = 0; i < kCredentialBytes; ++i) {
    // High half of the byte first: 0xAF becomes "af" at positions 2i and 2i + 1.
    text[2 * i] = kHex[raw.data()[i] >> 4];
    text[2 * i + 1] = kHex[raw.data()[i] & 0x0F];
  }
  return core::SecretString(std::move(text));
}

}  // namespace

core::Result<core::SecretString> proxy_credential(db::Connection& conn,
                                                  std::span<const std::uint8_t> master_key) {
  auto stored = app_config::read_stored_value(conn, kProxyCredentialKey);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && !(*stored)->empty()) {
    auto opened = crypto::maybe_decrypt(master_key, **stored);
    // A value that cannot be opened stays stored and is an error; putting a fresh one in its place
    // would present the installation to the proxy under another credential.
    if (!opened) return std::unexpected(core::Status::other(std::string("proxy credential cannot be unsealed: ") + opened.error().message()));
    core::SecretString out(std::move(*opened));
    // A value stored in the clear is sealed in place.
    if (!(*stored)->starts_with(crypto::kEncV1Prefix)) {
      auto sealed = crypto::wrap_enc_v1(master_key, out.view());
      if (!sealed) return std::unexpected(core::Status::other(std::string("proxy credential cannot be sealed: ") + sealed.error().message()));
      auto w = app_config::write_stored_value(conn, kProxyCredentialKey, *sealed);
      if (!w) return std::unexpected(w.error());
    }
    return out;
  }
  core::SecretString fresh = fresh_credential();
  auto sealed = crypto::wrap_enc_v1(master_key, fresh.view());
  if (!sealed) return std::unexpected(core::Status::other(std::string("proxy credential cannot be sealed: ") + sealed.error().message()));
  auto w = app_config::write_stored_value(conn, kProxyCredentialKey, *sealed);
  if (!w) return std::unexpected(w.error());
  // Returned only once it is stored, since otherwise the next call would make a different one.
  return fresh;
}

}  // namespace tobrink::services::plaid
