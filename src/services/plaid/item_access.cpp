/*
 * Prepares and sends the requests to the proxy and turns their failures into statuses.
 * begin_proxy_step collects user, credential and address, and post_step takes that bundle to send
 * one body. open_stored_token serves callers that already hold a connection and need an item's
 * token. Causes go to the log through logged_internal and log_non_2xx, while the status handed
 * back for them is a bare internal one.
 */
#include "services/plaid/item_access.hpp"

#include "crypto/row_wrap.hpp"
#include "db/local_user.hpp"
#include "platform/net/capped_body.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/proxy_credential.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kTarget = kPlaidCommandsTarget;
constexpr const char* kUserFailure = "plaid: get_or_create_user failed";

std::string body_summary(const std::string& body) {
  return platform::net::summarize_error_body(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

}  // namespace

core::Status logged_internal(std::string_view message, std::string_view cause) {
  log::error(kTarget, message, {{"error", cause}});
  return core::Status::internal();
}

void log_non_2xx(log::Level level, std::string_view message, const ProxyResponse& r) {
  log::emit(level, kTarget, message, {{"status", r.status}, {"body", body_summary(r.body)}});
}

core::Result<core::SecretString> read_proxy_credential(db::Connection& conn,
                                                       std::span<const std::uint8_t> master_key) {
  auto c = proxy_credential(conn, master_key);
  if (!c) return std::unexpected(logged_internal("plaid: proxy credential failed", c.error().detail));
  return std::move(*c);
}

core::Result<core::SecretString> open_stored_token(db::Connection& conn,
                                                   std::span<const std::uint8_t> master_key,
                                                   int64_t item_pk, std::string_view item_label,
                                                   const std::string& stored, std::string_view context) {
  auto plain = crypto::maybe_decrypt(master_key, stored);
  if (!plain) return std::unexpected(logged_internal(std::string(context) + ": maybe_decrypt failed", plain.error().message()));
  core::SecretString token(std::move(*plain));
  // A value without the prefix that still came through maybe_decrypt was stored in the clear. An
  // empty token is left alone, as there is nothing to seal.
  if (!stored.starts_with(crypto::kEncV1Prefix) && !token.empty()) {
    auto sealed = crypto::wrap_enc_v1(master_key, token.view());
    // When wrapping fails, `w` is only a placeholder 0, so the warning below takes its error from
    // `sealed` and looks at `w` only if wrapping worked.
    auto w = sealed ? replace_access_token(conn, item_pk, *sealed) : core::Result<int64_t>(0);
    if (sealed && w) {
      log::warn(kTarget, "plaid: access token was stored in the clear; sealed in place", {{"item", item_label}});
    } else {
      log::warn(kTarget, "plaid: access token stored in the clear could not be sealed",
                {{"item", item_label}, {"error", sealed ? w.error().detail : sealed.error().message()}});
    }
  }
  return token;
}

core::Result<ProxyStep> begin_proxy_step(db::DbHandle& db, std::span<const std::uint8_t> master_key) {
  ProxyStep step;
  {
    // The enclosing block ends the lock's life before the address is resolved, so user and
    // credential must be put into `step` inside it.
    auto locked = db::lock_local_user(db, kTarget, kUserFailure);
    if (!locked) return std::unexpected(std::move(locked.error()));
    step.user = locked->user;
    auto cred = read_proxy_credential(locked->conn(), master_key);
    if (!cred) return std::unexpected(cred.error());
    step.credential = std::move(*cred);
  }
  step.base = plaid_proxy_base_url();
  if (step.base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));
  return step;
}

core::Result<ProxyResponse> post_step(const ProxyStep& step, std::string_view path, json::Value& body,
                                      log::Level level, std::string_view non_2xx_message) {
  auto reply = post_to_proxy(step.base, path, body, step.credential.view());
  // Wiped before the reply is looked at, so the error returns below leave no secret in the body
  // either.
  body.wipe();
  if (!reply) return std::unexpected(reply.error());
  // Tested before the general non-2xx branch, which would turn the refusal into a plain internal
  // status and lose the waiting time.
  if (is_rate_limit_refusal(*reply)) return std::unexpected(note_rate_limit(*reply));
  if (!is_success(*reply)) {
    log_non_2xx(level, non_2xx_message, *reply);
    return std::unexpected(core::Status::internal());
  }
  return std::move(*reply);
}

}  // namespace tobrink::services::plaid
