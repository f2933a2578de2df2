/*
 * Refreshes the accounts of one bank item in three stages: refresh_target gathers identifiers and
 * secrets under the database lock, the proxy is asked without it, and the reply is stored under a
 * second hold. The RefreshTarget carries what the later stages need, so nothing from the first
 * hold is used after its release. Refusals found while storing travel out of the callback in a
 * local variable, and the event goes out only when there was none.
 */
#include "services/plaid/account_refresh.hpp"

#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json/write.hpp"
#include "db/local_user.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/accounts_upsert.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link.hpp"
#include "services/plaid/sync_common.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kTarget = kPlaidCommandsTarget;
constexpr const char* kCommand = "plaid_refresh_accounts";

// Owns its values, so it outlives the lock and the connection they were read with.
struct RefreshTarget {
  int64_t user = 0;
  int64_t item_pk = 0;
  core::SecretString token;
  core::SecretString credential;
};

// The lock lives in `locked` and so lasts until this function returns. The lookups have two levels
// of failure: a query that failed is logged and answered as internal, while a query that worked
// but found nothing is the caller's invalid_input.
core::Result<RefreshTarget> refresh_target(db::DbHandle& db, std::span<const std::uint8_t> key,
                                           const std::string& item_id) {
  auto locked = db::lock_local_user(db, kTarget, "plaid: get_or_create_user failed");
  if (!locked) return std::unexpected(std::move(locked.error()));
  db::Connection& conn = locked->conn();
  // While a limit is in force the refresh ends here, before a token is opened or the proxy is
  // asked.
  if (auto limited = rate_limit_in_force()) return std::unexpected(*limited);
  auto item = get_by_plaid_item_id(conn, locked->user, item_id);
  if (!item) return std::unexpected(logged_internal("plaid_refresh_accounts: get_by_plaid_item_id", item.error().detail));
  if (!*item) return std::unexpected(core::Status::invalid_input(kItemNotFound));
  if ((*item)->status == PlaidItemStatus::disconnected) return std::unexpected(core::Status::invalid_input(kItemDisconnected));
  auto stored = get_access_token_ciphertext(conn, (*item)->id);
  if (!stored)
    return std::unexpected(logged_internal("plaid_refresh_accounts: get_access_token_ciphertext", stored.error().detail));
  if (!*stored) return std::unexpected(core::Status::invalid_input(kNoAccessToken));
  // Set up before the token is opened, so it also covers the early returns below.
  WipeOnExit wipe_stored{**stored};
  auto token = open_stored_token(conn, key, (*item)->id, item_id, **stored, kCommand);
  if (!token) return std::unexpected(token.error());
  if (token->empty()) return std::unexpected(core::Status::invalid_input(kAccessTokenEmpty));
  auto cred = read_proxy_credential(conn, key);
  if (!cred) return std::unexpected(cred.error());
  return RefreshTarget{locked->user, (*item)->id, std::move(*token), std::move(*cred)};
}

}  // namespace

PlaidReply refresh_item_accounts(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                 platform::framework::App& app, std::string_view given_item_id) {
  const std::string item_id = transactions::trim_white_space(given_item_id);
  if (item_id.empty()) return std::unexpected(core::Status::invalid_input(kItemIdEmpty));
  auto target = refresh_target(db, master_key, item_id);
  if (!target) return std::unexpected(target.error());

  const std::string base = plaid_proxy_base_url();
  if (base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));
  auto reply = logged_failure(post_access_token(base, "/accounts/get", target->token.view(), target->credential.view()));
  // Done before the reply is looked at, so the token is cleared on the failure path too.
  target->token.clear();
  if (!reply) return std::unexpected(reply.error());

  int64_t persisted = 0;
  std::optional<core::Status> refused;
  // The callback returns nothing, so a refusal is left in `refused`; `stored` tells only whether
  // the database could be had. The item may have changed while no lock was held, yet the user and
  // item numbers of the first hold are used as they are.
  auto stored = with_open_db(db, [&](db::Connection& conn) {
    // Asked before the general test for success, which would otherwise turn a rate limit into a
    // plain internal error.
    if (is_rate_limit_refusal(*reply)) {
      refused = note_rate_limit(*reply);
      return;
    }
    if (!is_success(*reply)) {
      // The item's new state is stored as far as possible; if that write fails the caller is still
      // told needs_reauth, because the bank's answer stands regardless.
      if (auto code = reauth_code(reply->body, false)) {
        (void)record_item_error(conn, item_id, *code);
        refused = core::Status::of(core::Code::needs_reauth);
        return;
      }
      log_non_2xx(log::Level::Error, "plaid_refresh_accounts: non-2xx from proxy", *reply);
      refused = core::Status::internal();
      return;
    }
    // Nothing below runs when this fails, so the item is not marked as synced and today's snapshot
    // stays as it was.
    auto n = upsert_accounts_from_plaid_body(conn, target->user, target->item_pk, reply->body);
    if (!n) {
      refused = logged_internal("plaid_refresh_accounts: upsert", redact_json_error(n.error().detail));
      return;
    }
    persisted = *n;
    // By now the listed accounts are stored, so a failure to clear the others is logged and the
    // refresh still counts as a success.
    if (auto gone = clear_unlisted_account_balances(conn, target->item_pk, reply->body); !gone)
      log::warn(kTarget, "plaid_refresh_accounts: clearing the balances of unlisted accounts failed",
                {{"item_id", item_id}, {"error", gone.error().detail}});
    else if (*gone > 0)
      log::info(kTarget, "plaid_refresh_accounts: accounts no longer listed by the bank",
                {{"item_id", item_id}, {"accounts", *gone}});
    (void)mark_item_synced_active(conn, item_id, core::now_rfc3339_millis());
    log::info(kTarget, "plaid_refresh_accounts: success",
              {{"accounts_persisted", persisted}, {"plaid_item_pk", target->item_pk}, {"item_id", item_id}});
    refresh_todays_snapshot(conn, kSourceRefreshAccounts);
  });
  // `stored` comes first: when the database could not be had, the callback left no refusal to
  // report.
  if (!stored) return std::unexpected(stored.error());
  if (refused) return std::unexpected(std::move(*refused));
  emit_accounts_changed(app, kSourceRefreshAccounts);
  return json::ObjectWriter{}
      .field("itemId", item_id)
      .field("plaidItemPk", target->item_pk)
      .field("accountsPersisted", persisted)
      .done();
}

}  // namespace tobrink::services::plaid
