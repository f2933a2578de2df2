/*
 * Runs the three stages of linking a bank: asking for a link token, polling the link session, and
 * exchanging a public token for a stored item. Each stage gets its user, proxy base and credential
 * from begin_proxy_step and posts through post_step. Items are read and written inside
 * with_open_db callbacks, while the requests to the proxy are made outside them. Once
 * upsert_from_link has succeeded, trouble with accounts or old items is only logged and the link
 * still counts. Tokens live in SecretString or in strings that are wiped after use.
 */
#include "services/plaid/link_flow.hpp"

#include "core/json/write.hpp"
#include "services/plaid/accounts_upsert.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link.hpp"
#include "services/plaid/sync_common.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kTarget = kPlaidCommandsTarget;
using transactions::trim_white_space;

// Update mode: the stored item's opened token.
core::Result<core::SecretString> update_mode_token(db::DbHandle& db, std::span<const std::uint8_t> key,
                                                   int64_t user, int64_t item_pk) {
  // Starts as an error, so a path that assigns nothing cannot pass for a token.
  core::Result<core::SecretString> out = std::unexpected(core::Status::internal());
  auto locked = with_open_db(db, [&](db::Connection& conn) {
    // The lookup is limited to the user's own rows, so an id belonging to someone else gets the
    // same reply as an item with no token.
    auto stored = get_access_token_ciphertext_for_user(conn, user, item_pk);
    if (!stored) {
      out = std::unexpected(logged_internal("plaid_create_link_token: get_access_token_ciphertext", stored.error().detail));
      return;
    }
    if (!*stored) {
      out = std::unexpected(core::Status::invalid_input(kNoAccessToken));
      return;
    }
    // The stored text may be a token in the clear, as rows not yet sealed can exist, so it is
    // wiped on leaving the callback.
    WipeOnExit wipe_stored{**stored};
    out = open_stored_token(conn, key, item_pk, std::to_string(item_pk), **stored, "plaid_create_link_token");
    // An opened but empty token is refused here, before a link token is requested with it.
    if (out && out->empty()) out = std::unexpected(core::Status::invalid_input(kAccessTokenEmpty));
  });
  if (!locked) return std::unexpected(locked.error());
  return out;
}

// The vendor holds an item this program could not store: ask for its removal.
void remove_orphaned_item(const ProxyStep& step, std::string_view access_token, const std::string& item_id) {
  // The outcome is only logged. The caller goes on to return the failure that led here, whether or
  // not the removal worked.
  auto reply = logged_failure(post_access_token(step.base, "/item/remove", access_token, step.credential.view()));
  if (reply && is_success(*reply)) {
    log::info(kTarget, "plaid_exchange_public_token: removed the unstored item at the vendor", {{"item_id", item_id}});
  } else {
    log::warn(kTarget, "plaid_exchange_public_token: could not remove the unstored item at the vendor",
              {{"item_id", item_id}, {"status", reply ? std::to_string(reply->status) : std::string("none")}});
  }
}

// Returns nothing on purpose: the item is already stored, so a failed fetch or upsert leaves it
// linked without populated accounts instead of undoing the link.
void store_accounts(db::Connection& conn, int64_t user, int64_t item_pk, const std::string& item_id,
                    const core::Result<ProxyResponse>& accounts) {
  if (!accounts) {
    log::warn(kTarget, "plaid_exchange_public_token: /accounts/get network failure; accounts not populated",
              {{"error", accounts.error().message()}});
    return;
  }
  if (!is_success(*accounts)) {
    log_non_2xx(log::Level::Warn, "plaid_exchange_public_token: /accounts/get returned non-2xx; accounts not populated",
                *accounts);
    return;
  }
  auto n = upsert_accounts_from_plaid_body(conn, user, item_pk, accounts->body);
  if (!n) {
    // The detail may quote a value from the accounts reply, so it is redacted before logging.
    log::error(kTarget, "plaid_exchange_public_token: upsert_accounts_from_plaid_body failed",
               {{"error", redact_json_error(n.error().detail)}});
    return;
  }
  log::info(kTarget, "plaid_exchange_public_token: accounts populated",
            {{"accounts_upserted", *n}, {"plaid_item_id", item_id}});
}

// Linking a bank again can give a new item id, which would leave the user's old disconnected item
// for that institution beside the new one. The new id is excluded from the list.
void clear_disconnected_siblings(db::Connection& conn, int64_t user, const std::string& institution_id,
                                 const std::string& item_id) {
  auto stale = list_disconnected_for_institution(conn, user, institution_id, item_id);
  if (!stale) {
    log::error(kTarget, "plaid_exchange_public_token: list_disconnected_for_institution failed",
               {{"error", stale.error().detail}});
    return;
  }
  for (const auto& old : *stale) {
    // Each delete runs its own transaction, so this must not be called with one already open. A
    // failed delete is logged and the loop goes on with the next sibling.
    auto n = delete_for_remove(conn, user, old);
    if (!n) {
      log::error(kTarget, "plaid_exchange_public_token: delete_for_remove of disconnected sibling failed",
                 {{"stale_item_id", old}, {"error", n.error().detail}});
      continue;
    }
    log::info(kTarget, "plaid_exchange_public_token: cleared disconnected sibling",
              {{"stale_item_id", old}, {"new_item_id", item_id}, {"institution_id", institution_id}, {"rows_deleted", *n}});
  }
}

}  // namespace

PlaidReply create_link_token(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                             const LinkTokenOptions& options) {
  auto step = begin_proxy_step(db, master_key);
  if (!step) return std::unexpected(step.error());
  // Trailing slashes are removed before the path is added, so a base ending in "/api//" gives
  // "/api/webhook".
  std::string webhook = step->base;
  while (!webhook.empty() && webhook.back() == '/') webhook.pop_back();
  webhook += "/webhook";

  std::optional<core::SecretString> token;
  // An item id selects update mode; without one the request is for a new link.
  if (options.item_pk) {
    auto t = update_mode_token(db, master_key, step->user, *options.item_pk);
    if (!t) return std::unexpected(t.error());
    token.emplace(std::move(*t));
  }

  LinkTokenRequest req;
  req.user_id = step->user;
  req.webhook = webhook;
  // The request holds only a view of the token, so token must stay alive until the body has been
  // built from it.
  if (token) req.access_token = token->view();
  req.account_selection_enabled = options.account_selection_enabled;
  if (options.redirect_uri) {
    std::string trimmed = trim_white_space(*options.redirect_uri);
    if (!trimmed.empty()) req.redirect_uri = std::move(trimmed);
  }
  req.hosted = options.hosted;
  json::Value body = link_token_request_body(req);
  auto reply = post_step(*step, "/link/token/create", body, log::Level::Error, "plaid_create_link_token: non-2xx from proxy");
  // The opened token is dropped as soon as the call returns, ahead of the error checks, so no
  // later path keeps it. The view in req must not be read after this.
  token.reset();
  if (!reply) return std::unexpected(reply.error());
  auto parsed = parse_link_token_response(reply->body);
  if (!parsed)
    return std::unexpected(logged_internal("plaid_create_link_token: parse failed", redact_json_error(parsed.error().detail)));
  // The reader only requires the member to be present, so a blank link token still has to be
  // refused here.
  if (trim_white_space(parsed->link_token).empty()) return std::unexpected(core::Status::internal());
  if (options.hosted && !parsed->hosted_link_url)
    return std::unexpected(logged_internal(
        "plaid_create_link_token: hosted=true requested but proxy response missing hosted_link_url", "no hosted_link_url"));
  // The URL is checked whenever the proxy sends one, even if no hosted page was requested, because
  // it is handed on to the page.
  if (parsed->hosted_link_url && !is_hosted_link_url(*parsed->hosted_link_url))
    return std::unexpected(
        logged_internal("plaid_create_link_token: hosted_link_url is not a hosted-link page", "hosted_link_url refused"));
  // A missing expiration is sent as an empty text, so that member is there for the page in every
  // successful reply.
  return json::ObjectWriter{}
      .field("linkToken", parsed->link_token)
      .field("expiration", parsed->expiration.value_or(""))
      .field_if_present("hostedLinkUrl", parsed->hosted_link_url)
      .done();
}

PlaidReply link_session_status(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                               const core::SecretString& given) {
  std::string link_token = trim_white_space(given.view());
  // The guard is set before the first return, so the trimmed copy is wiped on the early exits as
  // well.
  WipeOnExit wipe_token{link_token};
  if (link_token.empty()) return std::unexpected(core::Status::invalid_input(kLinkTokenEmpty));
  auto step = begin_proxy_step(db, master_key);
  if (!step) return std::unexpected(step.error());
  json::Value body = json::Value::object();
  body.push_member("link_token", link_token);
  auto reply = post_step(*step, "/link/token/get", body, log::Level::Warn, "plaid_link_token_get: non-2xx from proxy");
  if (!reply) return std::unexpected(reply.error());
  // The session reply can contain public tokens, so its text is wiped on every path from here on,
  // including a failed parse.
  WipeOnExit wipe_reply{reply->body};
  // Only the length, in Unicode scalar values, goes to the log, which helps diagnose a bad reply
  // without showing its content.
  const std::size_t body_chars = transactions::count_scalar_values(reply->body);
  auto summary = summarize_link_sessions(reply->body);
  if (!summary) {
    log::error(kTarget, "plaid_link_token_get: parse failed",
               {{"error", redact_json_error(summary.error().detail)}, {"body_chars", body_chars}});
    return std::unexpected(core::Status::internal());
  }
  log::info(kTarget, "plaid_link_token_get: response parsed",
            {{"sessions", summary->sessions},
             {"has_finished_at", summary->has_finished_at},
             {"has_status", summary->has_status},
             {"has_results", summary->has_results},
             {"has_on_exit", summary->has_on_exit},
             {"has_error", summary->has_error},
             {"item_add_results", summary->item_add_results},
             {"body_chars", body_chars}});
  std::size_t with_institution = 0;
  for (const auto& i : summary->linked_items)
    if (i.institution_name || i.institution_id) ++with_institution;
  log::info(kTarget, "plaid_link_token_get: classified",
            {{"status", summary->status},
             {"public_tokens_emitted", summary->linked_items.size()},
             {"items_with_institution", with_institution}});
  json::Value out = json::ObjectWriter{}.field("status", summary->status).field("linkedItems", summary->linked_items).done();
  // The wipe has to follow the building of out, which needs the tokens for the page; done earlier,
  // it would send wiped text.
  for (auto& i : summary->linked_items) core::secure_wipe(i.public_token);
  return out;
}

// The order is exchange, fetch accounts, then store. From the exchange on, the vendor holds an
// item, so a failure to store it has to be followed by a removal request.
PlaidReply exchange_public_token(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                 const PublicTokenExchange& exchange) {
  std::string public_token = trim_white_space(exchange.public_token.view());
  WipeOnExit wipe_public{public_token};
  if (public_token.empty()) return std::unexpected(core::Status::invalid_input(kPublicTokenEmpty));
  auto step = begin_proxy_step(db, master_key);
  if (!step) return std::unexpected(step.error());

  json::Value body = json::Value::object();
  body.push_member("public_token", public_token);
  auto reply = post_step(*step, "/item/public_token/exchange", body, log::Level::Error,
                         "plaid_exchange_public_token: non-2xx from proxy");
  if (!reply) return std::unexpected(reply.error());
  auto parsed = parse_exchange_response(reply->body);
  // The parsed result owns its strings, so the raw reply can be wiped at once, before the parse is
  // even checked.
  core::secure_wipe(reply->body);
  // The detail needs no further redaction, since parse_exchange_response has already done it.
  if (!parsed) return std::unexpected(logged_internal("plaid_exchange_public_token: parse failed", parsed.error().detail));
  core::SecretString access_token(std::move(parsed->access_token));
  const std::string item_id = std::move(parsed->item_id);
  if (trim_white_space(access_token.view()).empty() || trim_white_space(item_id).empty())
    return std::unexpected(core::Status::internal());

  // Accounts are fetched before the database is opened, so its hold does not last through a
  // network call. A failure is kept in the result and dealt with by store_accounts.
  auto accounts =
      logged_failure(post_access_token(step->base, "/accounts/get", access_token.view(), step->credential.view()));

  std::optional<core::Status> failed;
  bool stored = false;
  auto locked = with_open_db(db, [&](db::Connection& conn) {
    LinkedItemInput in;
    in.user_id = step->user;
    in.item_id = item_id;
    in.access_token = access_token.view();
    in.institution_name = exchange.institution_name;
    in.institution_id = exchange.institution_id;
    auto pk = upsert_from_link(conn, in, master_key);
    if (!pk) {
      failed = logged_internal("plaid_exchange_public_token: upsert_from_link", pk.error().detail);
      return;
    }
    // Set as soon as upsert_from_link succeeds. The steps after it report nothing back, so they
    // can neither fail the exchange nor cause the new item to be removed.
    stored = true;
    store_accounts(conn, step->user, *pk, item_id, accounts);
    if (exchange.institution_id) {
      // Without a usable institution id there is nothing to match siblings on, so an absent or
      // blank one skips the cleanup.
      const std::string institution = trim_white_space(*exchange.institution_id);
      if (!institution.empty()) clear_disconnected_siblings(conn, step->user, institution, item_id);
    }
  });
  if (!locked) failed = locked.error();
  if (failed) {
    // Reached with stored false when the database could not be opened or upsert_from_link failed.
    // The request runs after with_open_db has returned, and the reply is still the original
    // failure.
    if (!stored) remove_orphaned_item(*step, access_token.view(), item_id);
    return std::unexpected(std::move(*failed));
  }
  return json::ObjectWriter{}.field("plaidItemId", item_id).field("status", "active").done();
}

}  // namespace tobrink::services::plaid
