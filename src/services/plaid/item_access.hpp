// What the requests about one bank item and the linking steps share: the reply texts
// they answer with, the first database period (local user, proxy credential) after
// which no lock is held while the proxy is asked, an item's stored token opened (one
// stored in the clear is sealed in place on the way), and one POST whose network,
// rate-limit and other non-2xx answers become the reply. Every error is the status the
// command answers.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "db/db_handle.hpp"
#include "services/plaid/proxy_client.hpp"

namespace tobrink::services::plaid {

inline constexpr const char* kItemIdEmpty = "item_id is empty";
inline constexpr const char* kNoAccessToken = "item has no access_token";
inline constexpr const char* kAccessTokenEmpty = "access_token is empty";

// A bank-link operation's answer, or the status of its failure.
using PlaidReply = core::Result<json::Value>;
// Logs `message` at error level with `cause` in field "error"; an internal status.
core::Status logged_internal(std::string_view message, std::string_view cause);
// One line with the status and a summary of the body, never the body itself.
void log_non_2xx(log::Level level, std::string_view message, const ProxyResponse& r);

// A text wiped when the scope ends, however it ends.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { core::secure_wipe(text); }
};

// The proxy credential, or an internal status after logging "plaid: proxy credential
// failed". The caller holds dbHandle.
core::Result<core::SecretString> read_proxy_credential(db::Connection& conn,
                                                       std::span<const std::uint8_t> master_key);

// The unsealed token of a stored value. One stored in the clear is used once more and
// sealed in place (a failure to seal is logged and does not stop the request). A value
// that cannot be opened is an internal status, logged as "<context>: maybe_decrypt failed".
core::Result<core::SecretString> open_stored_token(db::Connection& conn,
                                                   std::span<const std::uint8_t> master_key,
                                                   int64_t item_pk, std::string_view item_label,
                                                   const std::string& stored, std::string_view context);

// Lock, db_not_open, the local user and the proxy credential, then the proxy's
// address (not_configured when there is none). The lock is released on return.
struct ProxyStep {
  int64_t user = 0;
  core::SecretString credential;
  std::string base;
};
core::Result<ProxyStep> begin_proxy_step(db::DbHandle& db, std::span<const std::uint8_t> master_key);

// One request of a linking step. A network failure is internal (logged), a rate-limit
// refusal rate_limited with the seconds, another non-2xx internal after a line at
// `level`. The body is wiped once sent.
core::Result<ProxyResponse> post_step(const ProxyStep& step, std::string_view path, json::Value& body,
                                      log::Level level, std::string_view non_2xx_message);

}  // namespace tobrink::services::plaid
