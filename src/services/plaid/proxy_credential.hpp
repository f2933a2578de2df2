// The installation's credential toward the bank-link proxy: 32 random bytes made on
// first use, sent as a bearer token on every request and kept sealed under the master
// key in app_config (a key the app-config commands neither show nor set). The caller
// holds dbHandle.
#pragma once
#include <expected>
#include <span>
#include <string>

#include "core/secret.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::plaid {

inline constexpr const char* kProxyCredentialKey = "PLAID_PROXY_INSTALLATION_SECRET";

// The credential as 64 lower-case hex digits, made and stored when there is none;
// the failure's detail is for the log and never holds the credential.
core::Result<core::SecretString> proxy_credential(db::Connection& conn,
                                                  std::span<const std::uint8_t> master_key);

}  // namespace tobrink::services::plaid
