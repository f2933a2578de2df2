/*
 * Removes a bank item in three phases: read what is needed under the lock, ask the vendor without
 * it, then delete under a new lock. remove_target does the first phase and returns a RemoveTarget,
 * which carries user, token and credential across the unlocked gap. remove_item then decides from
 * the vendor's answer whether the local delete may go ahead. The two flags of the reply are
 * independent, so either side can succeed without the other.
 */
#include "services/plaid/item_remove.hpp"

#include <optional>
#include <string>

#include "core/json/write.hpp"
#include "crypto/row_wrap.hpp"
#include "db/local_user.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/sync_common.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kTarget = kPlaidCommandsTarget;

// `token` is set only when the stored value opened and was not empty, and `credential` is filled
// only along with it.
struct RemoveTarget {
  int64_t user = 0;
  bool found = false;
  std::optional<core::SecretString> token;
  core::SecretString credential;
};

core::Result<RemoveTarget> remove_target(db::DbHandle& db, std::span<const std::uint8_t> key,
                                         const std::string& item_id) {
  auto locked = db::lock_local_user(db, kTarget, "plaid: get_or_create_user failed");
  if (!locked) return std::unexpected(std::move(locked.error()));
  db::Connection& conn = locked->conn();
  RemoveTarget target;
  target.user = locked->user;
  auto item = get_by_plaid_item_id(conn, target.user, item_id);
  if (!item) return std::unexpected(logged_internal("plaid_item_remove: get_by_plaid_item_id", item.error().detail));
  if (!*item) return target;
  target.found = true;
  auto stored = get_access_token_ciphertext(conn, (*item)->id);
  if (!stored)
    return std::unexpected(logged_internal("plaid_item_remove: get_access_token_ciphertext", stored.error().detail));
  if (*stored) {
    // The stored value may itself be a token in the clear, so it is wiped when this block ends.
    WipeOnExit wipe_stored{**stored};
    auto plain = crypto::maybe_decrypt(key, **stored);
    // A value that cannot be opened is no error here: `token` stays unset and the item can still
    // be deleted locally.
    if (plain && !plain->empty()) target.token.emplace(std::move(*plain));
  }
  if (target.token) {
    auto cred = read_proxy_credential(conn, key);
    if (!cred) return std::unexpected(cred.error());
    target.credential = std::move(*cred);
  }
  return target;
}

json::Value removal_reply(bool upstream, bool local) {
  return json::ObjectWriter{}.field("removedUpstream", upstream).field("deletedLocal", local).done();
}

}  // namespace

PlaidReply remove_item(db::DbHandle& db, std::span<const std::uint8_t> master_key, std::string_view given_item_id) {
  const std::string item_id = transactions::trim_white_space(given_item_id);
  if (item_id.empty()) return std::unexpected(core::Status::invalid_input(kItemIdEmpty));
  auto target = remove_target(db, master_key, item_id);
  if (!target) return std::unexpected(target.error());
  if (!target->found) return removal_reply(false, false);

  bool upstream = false;
  if (target->token) {
    const std::string base = plaid_proxy_base_url();
    // Returns before the local delete, so the row and its token remain for another try once an
    // address is configured.
    if (base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));
    auto sent = post_access_token(base, "/item/remove", target->token->view(), target->credential.view());
    target->token.reset();
    if (!sent) {
      log::warn(kTarget, "plaid_item_remove: network failure; falling back to local delete", {{"error", sent.error().text()}});
    } else if (is_rate_limit_refusal(*sent)) {
      // Also leaves the row in place, since its token is needed to ask the vendor again.
      return std::unexpected(note_rate_limit(*sent));
    } else if (is_success(*sent)) {
      upstream = true;
    } else {
      log_non_2xx(log::Level::Warn, "plaid_item_remove: Plaid returned non-2xx; falling back to local delete", *sent);
    }
  }

  bool local = false;
  // The callback returns nothing, so a failed delete travels out in `failed`, while `locked`
  // carries the failure of with_open_db itself.
  std::optional<core::Status> failed;
  auto locked = with_open_db(db, [&](db::Connection& conn) {
    // The item may have vanished while no lock was held; the count is then 0 and deletedLocal
    // false, even if the vendor accepted the removal.
    auto n = delete_for_remove(conn, target->user, item_id);
    if (!n) {
      failed = logged_internal("plaid_item_remove: delete_for_remove", n.error().detail);
      return;
    }
    local = *n > 0;
    // Today's figure still holds the removed accounts' balances until it is taken again.
    if (local) refresh_todays_snapshot(conn, kSourceItemRemove);
  });
  if (!locked) return std::unexpected(locked.error());
  if (failed) return std::unexpected(std::move(*failed));
  return removal_reply(upstream, local);
}

}  // namespace tobrink::services::plaid
