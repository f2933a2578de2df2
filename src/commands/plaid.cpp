// The bank-link commands: the item list and removal, the account refresh, the linking
// flow (link token, session status, public-token exchange, update-mode finalisation),
// the transactions, liabilities and holdings syncs with their lists, and the webhook
// poll. Commands that call the proxy hold dbHandle only around their database
// steps, never across a request, and check "db_not_open" again after re-locking. The
// master key is copied into a wiping holder for the command's run; access tokens, the
// proxy credential and public tokens stay in wiping holders and never reach a log.
#include <optional>
#include <string>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "crypto/row_wrap.hpp"
#include "platform/net/capped_body.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/accounts_upsert.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/product_sync.hpp"
#include "services/plaid/proxy_credential.hpp"
#include "services/plaid/sync_common.hpp"
#include "services/plaid/transactions_sync.hpp"
#include "services/plaid/webhook_dispatch.hpp"
#include "services/transactions/white_space.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace plaid = services::plaid;
using services::transactions::trim_white_space;

namespace {

constexpr const char* kTarget = plaid::kPlaidCommandsTarget;
constexpr UserLookup kUser{kTarget, "plaid: get_or_create_user failed"};
constexpr const char* kNotConfigured = "not_configured";
constexpr const char* kNeedsReauth = "needs_reauth";
constexpr const char* kItemIdEmpty = "item_id is empty";
constexpr const char* kItemNotFound = "item not found";
constexpr const char* kItemDisconnected = "item is disconnected";
constexpr const char* kNoAccessToken = "item has no access_token";
constexpr const char* kAccessTokenEmpty = "access_token is empty";
constexpr const char* kLinkTokenEmpty = "link_token is empty";
constexpr const char* kPublicTokenEmpty = "public_token is empty";
constexpr const char* kReauthCodes[] = {"ITEM_LOGIN_REQUIRED", "PENDING_EXPIRATION", "PENDING_DISCONNECT"};

using MasterKey = core::SecretArray<32>;

Error plaid_internal_error(std::string_view context, std::string_view cause) { return logged(kTarget, context, cause); }

std::string body_summary(const std::string& body) {
  return platform::net::summarize_error_body(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

void log_non_2xx(log::Level level, std::string_view message, const plaid::ProxyResponse& r) {
  log::emit(level, kTarget, message, {{"status", r.status}, {"body", body_summary(r.body)}});
}

// A text wiped when the command ends.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { core::secure_wipe(text); }
};

// ---- the proxy's credential and the preflight ----

std::expected<core::SecretString, Error> credential(db::Connection& conn, const MasterKey& key) {
  auto c = plaid::proxy_credential(conn, key);
  if (!c) return std::unexpected(plaid_internal_error("plaid: proxy credential failed", c.error()));
  return std::move(*c);
}

struct Preflight {
  int64_t user = 0;
  core::SecretString credential;
};

// Lock, "db_not_open", the local user and the proxy credential; the lock is released
// before returning.
std::expected<Preflight, Error> plaid_link_preflight(db::DbHandle& handle, const MasterKey& key) {
  auto guard = db::lock_db_handle(handle);
  if (!guard) return std::unexpected(internal());
  auto& slot = **guard;
  if (!slot) return std::unexpected(db_not_open());
  auto user = local_user(*slot, kUser);
  if (!user) return std::unexpected(user.error());
  auto cred = credential(*slot, key);
  if (!cred) return std::unexpected(cred.error());
  return Preflight{*user, std::move(*cred)};
}

// The unsealed token of a stored value. One stored in the clear is used once more and
// sealed in place.
std::expected<core::SecretString, Error> open_access_token(db::Connection& conn, const MasterKey& key, int64_t item_pk,
                                                           std::string_view item_label, const std::string& stored,
                                                           std::string_view context) {
  auto plain = crypto::maybe_decrypt(key, stored);
  if (!plain) return std::unexpected(plaid_internal_error(std::string(context) + ": maybe_decrypt failed", plain.error().message()));
  core::SecretString token(std::move(*plain));
  if (!stored.starts_with(crypto::kEncV1Prefix) && !token.empty()) {
    auto sealed = crypto::wrap_enc_v1(key, token.view());
    auto w = sealed ? plaid::replace_access_token(conn, item_pk, *sealed) : db::SqlResult<int64_t>(0);
    if (sealed && w) {
      log::warn(kTarget, "plaid: access token was stored in the clear; sealed in place", {{"item", item_label}});
    } else {
      log::warn(kTarget, "plaid: access token stored in the clear could not be sealed",
                {{"item", item_label}, {"error", sealed ? w.error().message : sealed.error().message()}});
    }
  }
  return token;
}

std::string rate_limited_reply(const plaid::ProxyResponse& r) { return plaid::note_rate_limit(r); }

// The preflight and the proxy's address, which every linking step needs before posting.
struct LinkStep {
  Preflight pre;
  std::string base;
};
std::expected<LinkStep, CommandResult> begin_link_step(db::DbHandle& db, const MasterKey& key) {
  auto pre = plaid_link_preflight(db, key);
  if (!pre) return std::unexpected(fail(pre.error()));
  std::string base = plaid::plaid_proxy_base_url();
  if (base.empty()) return std::unexpected(err(kNotConfigured));
  return LinkStep{std::move(*pre), std::move(base)};
}

// One linking request to the proxy; a network failure, a rate-limit refusal or another
// non-2xx answer comes back as the command's reply. The body is wiped once sent.
std::expected<plaid::ProxyResponse, CommandResult> post_link_step(const LinkStep& step, std::string_view path,
                                                                  json::Value& body, log::Level level,
                                                                  std::string_view non_2xx_message) {
  auto reply = plaid::post_to_proxy(step.base, path, body, step.pre.credential.view());
  body.wipe();
  if (!reply) return std::unexpected(err(reply.error()));
  if (plaid::is_rate_limit_refusal(*reply)) return std::unexpected(err(rate_limited_reply(*reply)));
  if (!plaid::is_success(*reply)) {
    log_non_2xx(level, non_2xx_message, *reply);
    return std::unexpected(fail(internal()));
  }
  return std::move(*reply);
}

// ---- args ----

struct PlaidItemsListArgs {
  std::optional<bool> include_disconnected;
};
json::Status from_json(json::Input in, PlaidItemsListArgs& out) {
  json::ObjectReader r(in, "PlaidItemsListArgs");
  r.optional("includeDisconnected", out.include_disconnected);
  return r.finish();
}

// The item commands' argument records: the same one field, each record under its own
// name in the reader's messages.
struct ItemIdArgs {
  std::string item_id;
};
json::Status read_item_id_args(json::Input in, ItemIdArgs& out, std::string_view record) {
  json::ObjectReader r(in, record);
  r.required("itemId", out.item_id);
  return r.finish();
}
struct PlaidItemsDisconnectArgs : ItemIdArgs {};
struct PlaidRefreshAccountsArgs : ItemIdArgs {};
struct PlaidItemRemoveArgs : ItemIdArgs {};
json::Status from_json(json::Input in, PlaidItemsDisconnectArgs& out) {
  return read_item_id_args(in, out, "PlaidItemsDisconnectArgs");
}
json::Status from_json(json::Input in, PlaidRefreshAccountsArgs& out) {
  return read_item_id_args(in, out, "PlaidRefreshAccountsArgs");
}
json::Status from_json(json::Input in, PlaidItemRemoveArgs& out) { return read_item_id_args(in, out, "PlaidItemRemoveArgs"); }

struct CreateLinkTokenArgs {
  std::optional<int64_t> item_id;
  bool account_selection_enabled = false;
  std::optional<std::string> redirect_uri;
  bool hosted = false;
};
json::Status from_json(json::Input in, CreateLinkTokenArgs& out) {
  json::ObjectReader r(in, "CreateLinkTokenArgs");
  r.optional("itemId", out.item_id);
  r.defaulted("accountSelectionEnabled", out.account_selection_enabled);
  r.optional("redirectUri", out.redirect_uri);
  r.defaulted("hosted", out.hosted);
  return r.finish();
}

struct LinkTokenGetArgs {
  std::string link_token;
};
json::Status from_json(json::Input in, LinkTokenGetArgs& out) {
  json::ObjectReader r(in, "LinkTokenGetArgs");
  r.required("linkToken", out.link_token);
  return r.finish();
}

struct ExchangePublicTokenArgs {
  std::string public_token;
  std::optional<std::string> institution_id;
  std::optional<std::string> institution_name;
  std::optional<json::Value> metadata;
};
json::Status from_json(json::Input in, ExchangePublicTokenArgs& out) {
  json::ObjectReader r(in, "ExchangePublicTokenArgs");
  r.required("publicToken", out.public_token);
  r.optional("institutionId", out.institution_id);
  r.optional("institutionName", out.institution_name);
  r.optional("metadata", out.metadata);
  return r.finish();
}

struct FinalizeUpdateModeArgs {
  std::string item_id;
  bool accounts_added = false;
};
json::Status from_json(json::Input in, FinalizeUpdateModeArgs& out) {
  json::ObjectReader r(in, "PlaidFinalizeUpdateModeArgs");
  r.required("itemId", out.item_id);
  r.defaulted("accountsAdded", out.accounts_added);
  return r.finish();
}

// ---- item list and local removal ----

CommandResult plaid_items_list(std::optional<PlaidItemsListArgs> args, db::DbHandle& db) {
  const bool include = args ? args->include_disconnected.value_or(true) : true;
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_plaid_items_for_user(conn, user, include);
    if (!rows) return fail(plaid_internal_error("plaid_items_list", rows.error().message));
    return ok(*rows);
  });
}

CommandResult plaid_items_disconnect(PlaidItemsDisconnectArgs args, db::DbHandle& db) {
  const std::string item_id = trim_white_space(args.item_id);
  if (item_id.empty()) return fail(invalid_input(kItemIdEmpty));
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = plaid::delete_for_remove(conn, user, item_id);
    if (!n) return fail(plaid_internal_error("plaid_items_disconnect", n.error().message));
    return json::ObjectWriter{}.field("updated", *n > 0).done();
  });
}

// ---- account refresh ----

struct RefreshTarget {
  int64_t user = 0;
  int64_t item_pk = 0;
  core::SecretString token;
  core::SecretString credential;
};

std::expected<RefreshTarget, Error> refresh_target(db::Connection& conn, const MasterKey& key,
                                                   const std::string& item_id) {
  auto user = local_user(conn, kUser);
  if (!user) return std::unexpected(user.error());
  if (auto limited = plaid::rate_limit_in_force()) return std::unexpected(code(*limited));
  auto item = plaid::get_by_plaid_item_id(conn, *user, item_id);
  if (!item) return std::unexpected(plaid_internal_error("plaid_refresh_accounts: get_by_plaid_item_id", item.error().message));
  if (!*item) return std::unexpected(invalid_input(kItemNotFound));
  if ((*item)->status == plaid::PlaidItemStatus::disconnected) return std::unexpected(invalid_input(kItemDisconnected));
  auto stored = plaid::get_access_token_ciphertext(conn, (*item)->id);
  if (!stored)
    return std::unexpected(plaid_internal_error("plaid_refresh_accounts: get_access_token_ciphertext", stored.error().message));
  if (!*stored) return std::unexpected(invalid_input(kNoAccessToken));
  WipeOnExit wipe_stored{**stored};
  auto token = open_access_token(conn, key, (*item)->id, item_id, **stored, "plaid_refresh_accounts");
  if (!token) return std::unexpected(token.error());
  if (token->empty()) return std::unexpected(invalid_input(kAccessTokenEmpty));
  auto cred = credential(conn, key);
  if (!cred) return std::unexpected(cred.error());
  return RefreshTarget{*user, (*item)->id, std::move(*token), std::move(*cred)};
}

std::string reauth_code(const std::string& body) {
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object())
    if (const auto* c = parsed->find("error_code"); c && c->is_string()) return c->as_string();
  return kReauthCodes[0];
}

CommandResult plaid_refresh_accounts(PlaidRefreshAccountsArgs args, db::DbHandle& db, shell::BootContext& boot,
                                     platform::framework::App& app) {
  const std::string item_id = trim_white_space(args.item_id);
  if (item_id.empty()) return fail(invalid_input(kItemIdEmpty));
  const MasterKey key = boot.master_key.clone();

  std::optional<RefreshTarget> target;
  {
    auto r = with_connection(db, [&](db::Connection& conn) -> CommandResult {
      auto t = refresh_target(conn, key, item_id);
      if (!t) return fail(t.error());
      target.emplace(std::move(*t));
      return ok();
    });
    if (!r) return r;
  }

  const std::string base = plaid::plaid_proxy_base_url();
  if (base.empty()) return err(kNotConfigured);
  json::Value body = json::Value::object();
  body.push_member("access_token", std::string(target->token.view()));
  auto reply = plaid::post_to_proxy(base, "/accounts/get", body, target->credential.view());
  body.wipe();
  target->token.clear();
  if (!reply) return err(reply.error());

  int64_t persisted = 0;
  auto r = with_connection(db, [&](db::Connection& conn) -> CommandResult {
    if (plaid::is_rate_limit_refusal(*reply)) return err(rate_limited_reply(*reply));
    if (!plaid::is_success(*reply)) {
      for (const char* c : kReauthCodes) {
        if (reply->body.find(c) == std::string::npos) continue;
        (void)plaid::record_item_error(conn, item_id, reauth_code(reply->body));
        return err(kNeedsReauth);
      }
      log_non_2xx(log::Level::Error, "plaid_refresh_accounts: non-2xx from proxy", *reply);
      return fail(internal());
    }
    auto n = plaid::upsert_accounts_from_plaid_body(conn, target->user, target->item_pk, reply->body);
    if (!n) return fail(plaid_internal_error("plaid_refresh_accounts: upsert", plaid::redact_json_error(n.error())));
    persisted = *n;
    (void)plaid::mark_item_synced_active(conn, item_id, core::now_rfc3339_millis());
    log::info(kTarget, "plaid_refresh_accounts: success",
              {{"accounts_persisted", persisted}, {"plaid_item_pk", target->item_pk}, {"item_id", item_id}});
    plaid::refresh_todays_snapshot(conn, plaid::kSourceRefreshAccounts);
    return ok();
  });
  if (!r) return r;
  plaid::emit_accounts_changed(app, plaid::kSourceRefreshAccounts);
  return json::ObjectWriter{}
      .field("itemId", item_id)
      .field("plaidItemPk", target->item_pk)
      .field("accountsPersisted", persisted)
      .done();
}

// ---- link token ----

CommandResult plaid_create_link_token(std::optional<CreateLinkTokenArgs> given, db::DbHandle& db,
                                      shell::BootContext& boot) {
  const CreateLinkTokenArgs args = given.value_or(CreateLinkTokenArgs{});
  const MasterKey key = boot.master_key.clone();
  auto step = begin_link_step(db, key);
  if (!step) return step.error();
  const Preflight* pre = &step->pre;
  std::string webhook = step->base;
  while (!webhook.empty() && webhook.back() == '/') webhook.pop_back();
  webhook += "/webhook";

  std::optional<core::SecretString> token;
  if (args.item_id) {
    auto r = with_connection(db, [&](db::Connection& conn) -> CommandResult {
      auto stored = plaid::get_access_token_ciphertext_for_user(conn, pre->user, *args.item_id);
      if (!stored)
        return fail(plaid_internal_error("plaid_create_link_token: get_access_token_ciphertext", stored.error().message));
      if (!*stored) return fail(invalid_input(kNoAccessToken));
      WipeOnExit wipe_stored{**stored};
      auto t = open_access_token(conn, key, *args.item_id, std::to_string(*args.item_id), **stored,
                                 "plaid_create_link_token");
      if (!t) return fail(t.error());
      if (t->empty()) return fail(invalid_input(kAccessTokenEmpty));
      token.emplace(std::move(*t));
      return ok();
    });
    if (!r) return r;
  }

  plaid::LinkTokenRequest req;
  req.user_id = pre->user;
  req.webhook = webhook;
  if (token) req.access_token = token->view();
  req.account_selection_enabled = args.account_selection_enabled;
  if (args.redirect_uri) {
    std::string trimmed = trim_white_space(*args.redirect_uri);
    if (!trimmed.empty()) req.redirect_uri = std::move(trimmed);
  }
  req.hosted = args.hosted;
  json::Value body = plaid::link_token_request_body(req);
  auto reply = post_link_step(*step, "/link/token/create", body, log::Level::Error,
                              "plaid_create_link_token: non-2xx from proxy");
  token.reset();
  if (!reply) return reply.error();
  auto parsed = plaid::parse_link_token_response(reply->body);
  if (!parsed) return fail(plaid_internal_error("plaid_create_link_token: parse failed", plaid::redact_json_error(parsed.error())));
  if (trim_white_space(parsed->link_token).empty()) return fail(internal());
  if (args.hosted && !parsed->hosted_link_url) {
    return fail(logged(kTarget, "plaid_create_link_token: hosted=true requested but proxy response missing hosted_link_url",
                       "no hosted_link_url"));
  }
  // The page opens this address outside the program: only the vendor's hosted pages.
  if (parsed->hosted_link_url && !plaid::is_hosted_link_url(*parsed->hosted_link_url)) {
    return fail(logged(kTarget, "plaid_create_link_token: hosted_link_url is not a hosted-link page",
                       "hosted_link_url refused"));
  }
  return json::ObjectWriter{}
      .field("linkToken", parsed->link_token)
      .field("expiration", parsed->expiration.value_or(""))
      .field_if_present("hostedLinkUrl", parsed->hosted_link_url)
      .done();
}

// ---- link session status ----

CommandResult plaid_link_token_get(LinkTokenGetArgs args, db::DbHandle& db, shell::BootContext& boot) {
  std::string link_token = trim_white_space(args.link_token);
  WipeOnExit wipe_token{link_token};
  if (link_token.empty()) return fail(invalid_input(kLinkTokenEmpty));
  const MasterKey key = boot.master_key.clone();
  auto step = begin_link_step(db, key);
  if (!step) return step.error();
  json::Value body = json::Value::object();
  body.push_member("link_token", link_token);
  auto reply = post_link_step(*step, "/link/token/get", body, log::Level::Warn, "plaid_link_token_get: non-2xx from proxy");
  if (!reply) return reply.error();
  const std::size_t body_chars = services::transactions::count_scalar_values(reply->body);
  auto summary = plaid::summarize_link_sessions(reply->body);
  if (!summary) {
    log::error(kTarget, "plaid_link_token_get: parse failed",
               {{"error", plaid::redact_json_error(summary.error())}, {"body_chars", body_chars}});
    return fail(internal());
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
  CommandResult out = json::ObjectWriter{}.field("status", summary->status).field("linkedItems", summary->linked_items).done();
  for (auto& i : summary->linked_items) core::secure_wipe(i.public_token);
  core::secure_wipe(reply->body);
  return out;
}

// ---- public-token exchange ----

// The vendor holds an item this program could not store: ask for its removal.
void remove_orphaned_item(const std::string& base, std::string_view access_token, std::string_view credential,
                          const std::string& item_id) {
  json::Value body = json::Value::object();
  body.push_member("access_token", std::string(access_token));
  auto reply = plaid::post_to_proxy(base, "/item/remove", body, credential);
  body.wipe();
  if (reply && plaid::is_success(*reply)) {
    log::info(kTarget, "plaid_exchange_public_token: removed the unstored item at the vendor", {{"item_id", item_id}});
  } else {
    log::warn(kTarget, "plaid_exchange_public_token: could not remove the unstored item at the vendor",
              {{"item_id", item_id}, {"status", reply ? std::to_string(reply->status) : std::string("none")}});
  }
}

void store_accounts(db::Connection& conn, int64_t user, int64_t item_pk, const std::string& item_id,
                    const std::expected<plaid::ProxyResponse, std::string>& accounts) {
  if (!accounts) {
    log::warn(kTarget, "plaid_exchange_public_token: /accounts/get network failure; accounts not populated",
              {{"error", accounts.error()}});
    return;
  }
  if (!plaid::is_success(*accounts)) {
    log_non_2xx(log::Level::Warn, "plaid_exchange_public_token: /accounts/get returned non-2xx; accounts not populated",
                *accounts);
    return;
  }
  auto n = plaid::upsert_accounts_from_plaid_body(conn, user, item_pk, accounts->body);
  if (!n) {
    log::error(kTarget, "plaid_exchange_public_token: upsert_accounts_from_plaid_body failed",
               {{"error", plaid::redact_json_error(n.error())}});
    return;
  }
  log::info(kTarget, "plaid_exchange_public_token: accounts populated",
            {{"accounts_upserted", *n}, {"plaid_item_id", item_id}});
}

void clear_disconnected_siblings(db::Connection& conn, int64_t user, const std::string& institution_id,
                                 const std::string& item_id) {
  auto stale = plaid::list_disconnected_for_institution(conn, user, institution_id, item_id);
  if (!stale) {
    log::error(kTarget, "plaid_exchange_public_token: list_disconnected_for_institution failed",
               {{"error", stale.error().message}});
    return;
  }
  for (const auto& old : *stale) {
    auto n = plaid::delete_for_remove(conn, user, old);
    if (!n) {
      log::error(kTarget, "plaid_exchange_public_token: delete_for_remove of disconnected sibling failed",
                 {{"stale_item_id", old}, {"error", n.error().message}});
      continue;
    }
    log::info(kTarget, "plaid_exchange_public_token: cleared disconnected sibling",
              {{"stale_item_id", old}, {"new_item_id", item_id}, {"institution_id", institution_id}, {"rows_deleted", *n}});
  }
}

CommandResult plaid_exchange_public_token(ExchangePublicTokenArgs args, db::DbHandle& db, shell::BootContext& boot) {
  WipeOnExit wipe_given{args.public_token};
  std::string public_token = trim_white_space(args.public_token);
  WipeOnExit wipe_public{public_token};
  if (public_token.empty()) return fail(invalid_input(kPublicTokenEmpty));
  const MasterKey key = boot.master_key.clone();
  auto step = begin_link_step(db, key);
  if (!step) return step.error();
  const Preflight* pre = &step->pre;
  const std::string& base = step->base;

  json::Value body = json::Value::object();
  body.push_member("public_token", public_token);
  auto reply = post_link_step(*step, "/item/public_token/exchange", body, log::Level::Error,
                              "plaid_exchange_public_token: non-2xx from proxy");
  if (!reply) return reply.error();
  auto parsed = plaid::parse_exchange_response(reply->body);
  core::secure_wipe(reply->body);
  if (!parsed) return fail(plaid_internal_error("plaid_exchange_public_token: parse failed", parsed.error()));
  core::SecretString access_token(std::move(parsed->access_token));
  const std::string item_id = std::move(parsed->item_id);
  if (trim_white_space(access_token.view()).empty() || trim_white_space(item_id).empty()) return fail(internal());

  json::Value accounts_body = json::Value::object();
  accounts_body.push_member("access_token", std::string(access_token.view()));
  auto accounts = plaid::post_to_proxy(base, "/accounts/get", accounts_body, pre->credential.view());
  accounts_body.wipe();

  bool stored = false;
  auto r = with_connection(db, [&](db::Connection& conn) -> CommandResult {
    plaid::LinkedItemInput in;
    in.user_id = pre->user;
    in.item_id = item_id;
    in.access_token = access_token.view();
    in.institution_name = args.institution_name;
    in.institution_id = args.institution_id;
    auto pk = plaid::upsert_from_link(conn, in, key);
    if (!pk) return fail(plaid_internal_error("plaid_exchange_public_token: upsert_from_link", pk.error()));
    stored = true;
    store_accounts(conn, pre->user, *pk, item_id, accounts);
    if (args.institution_id) {
      const std::string institution = trim_white_space(*args.institution_id);
      if (!institution.empty()) clear_disconnected_siblings(conn, pre->user, institution, item_id);
    }
    return ok();
  });
  if (!r) {
    if (!stored) remove_orphaned_item(base, access_token.view(), pre->credential.view(), item_id);
    return r;
  }
  return json::ObjectWriter{}.field("plaidItemId", item_id).field("status", "active").done();
}

// ---- update-mode finalisation ----

CommandResult plaid_finalize_update_mode(FinalizeUpdateModeArgs args, db::DbHandle& db) {
  const std::string item_id = trim_white_space(args.item_id);
  if (item_id.empty()) return fail(invalid_input(kItemIdEmpty));
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto repaired = plaid::mark_item_login_repaired(conn, user, item_id);
    if (!repaired) return fail(plaid_internal_error("plaid_finalize_update_mode: mark_item_login_repaired", repaired.error().message));
    int64_t cleared = 0;
    if (args.accounts_added) {
      auto c = plaid::clear_item_new_accounts_available(conn, user, item_id);
      if (!c)
        return fail(plaid_internal_error("plaid_finalize_update_mode: clear_item_new_accounts_available", c.error().message));
      cleared = *c;
    }
    return json::ObjectWriter{}.field("updated", *repaired > 0 || cleared > 0).done();
  });
}

// ---- syncs and their lists ----

struct SyncTransactionsArgs {
  bool reset_cursor = false;
};
json::Status from_json(json::Input in, SyncTransactionsArgs& out) {
  json::ObjectReader r(in, "SyncTransactionsArgs");
  r.defaulted("resetCursor", out.reset_cursor);
  return r.finish();
}

CommandResult answer(std::expected<json::Value, std::string> r) {
  if (!r) return err(r.error());
  return std::move(*r);
}

CommandResult plaid_sync_transactions(std::optional<SyncTransactionsArgs> args, db::DbHandle& db,
                                      shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  plaid::TransactionsSyncOptions options;
  options.reset_cursor = args && args->reset_cursor;
  return answer(plaid::sync_transactions(db, key, app, options));
}

CommandResult plaid_sync_liabilities(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  return answer(plaid::sync_liabilities(db, key, app));
}

CommandResult plaid_sync_holdings(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  return answer(plaid::sync_holdings(db, key, app));
}

CommandResult plaid_liabilities_list(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_liabilities_for_user(conn, user);
    if (!rows) return fail(plaid_internal_error("plaid_liabilities_list", rows.error()));
    return std::move(*rows);
  });
}

CommandResult plaid_holdings_list(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_holdings_for_user(conn, user);
    if (!rows) return fail(plaid_internal_error("plaid_holdings_list", rows.error()));
    return std::move(*rows);
  });
}

// ---- removal ----

struct RemoveTarget {
  int64_t user = 0;
  bool found = false;
  std::optional<core::SecretString> token;
  core::SecretString credential;
};

CommandResult plaid_item_remove(PlaidItemRemoveArgs args, db::DbHandle& db, shell::BootContext& boot) {
  const std::string item_id = trim_white_space(args.item_id);
  if (item_id.empty()) return fail(invalid_input(kItemIdEmpty));
  const MasterKey key = boot.master_key.clone();
  auto reply = [](bool upstream, bool local) {
    return json::ObjectWriter{}.field("removedUpstream", upstream).field("deletedLocal", local).done();
  };

  RemoveTarget target;
  auto first = with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    target.user = user;
    auto item = plaid::get_by_plaid_item_id(conn, user, item_id);
    if (!item) return fail(plaid_internal_error("plaid_item_remove: get_by_plaid_item_id", item.error().message));
    if (!*item) return ok();
    target.found = true;
    auto stored = plaid::get_access_token_ciphertext(conn, (*item)->id);
    if (!stored)
      return fail(plaid_internal_error("plaid_item_remove: get_access_token_ciphertext", stored.error().message));
    if (*stored) {
      WipeOnExit wipe_stored{**stored};
      auto plain = crypto::maybe_decrypt(key, **stored);
      if (plain && !plain->empty()) target.token.emplace(std::move(*plain));
    }
    if (target.token) {
      auto cred = credential(conn, key);
      if (!cred) return fail(cred.error());
      target.credential = std::move(*cred);
    }
    return ok();
  });
  if (!first) return first;
  if (!target.found) return reply(false, false);

  bool upstream = false;
  if (target.token) {
    const std::string base = plaid::plaid_proxy_base_url();
    if (base.empty()) return err(kNotConfigured);
    json::Value body = json::Value::object();
    body.push_member("access_token", std::string(target.token->view()));
    auto sent = plaid::send_to_proxy("POST", base, "/item/remove", &body, target.credential.view());
    body.wipe();
    target.token.reset();
    if (!sent) {
      log::warn(kTarget, "plaid_item_remove: network failure; falling back to local delete", {{"error", sent.error().text()}});
    } else if (plaid::is_rate_limit_refusal(*sent)) {
      return err(rate_limited_reply(*sent));
    } else if (plaid::is_success(*sent)) {
      upstream = true;
    } else {
      log_non_2xx(log::Level::Warn, "plaid_item_remove: Plaid returned non-2xx; falling back to local delete", *sent);
    }
  }

  bool local = false;
  auto second = with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto n = plaid::delete_for_remove(conn, target.user, item_id);
    if (!n) return fail(plaid_internal_error("plaid_item_remove: delete_for_remove", n.error().message));
    local = *n > 0;
    return ok();
  });
  if (!second) return second;
  return reply(upstream, local);
}

// ---- webhook poll ----

CommandResult plaid_webhook_poll(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  auto report = plaid::poll_webhook_events(app, db, key);
  if (!report) return err(report.error());
  return plaid::to_json(*report);
}

}  // namespace

ipc_commands plaid_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::BootContext> boot{"boot"};
  ipc_commands c;
  c.push_back(make_command("plaid_items_list", RunMode::in_place, plaid_items_list, OptArg<PlaidItemsListArgs>{"args"}, db));
  c.push_back(make_command("plaid_items_disconnect", RunMode::in_place, plaid_items_disconnect, Arg<PlaidItemsDisconnectArgs>{"args"}, db));
  c.push_back(make_command("plaid_refresh_accounts", RunMode::task, plaid_refresh_accounts, Arg<PlaidRefreshAccountsArgs>{"args"}, db,
                           boot, AppHandle{}));
  c.push_back(make_command("plaid_create_link_token", RunMode::task, plaid_create_link_token,
                           OptArg<CreateLinkTokenArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_link_token_get", RunMode::task, plaid_link_token_get, Arg<LinkTokenGetArgs>{"args"}, db,
                           boot));
  c.push_back(make_command("plaid_exchange_public_token", RunMode::task, plaid_exchange_public_token,
                           Arg<ExchangePublicTokenArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_finalize_update_mode", RunMode::in_place, plaid_finalize_update_mode,
                           Arg<FinalizeUpdateModeArgs>{"args"}, db));
  c.push_back(make_command("plaid_item_remove", RunMode::task, plaid_item_remove, Arg<PlaidItemRemoveArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_holdings_list", RunMode::in_place, plaid_holdings_list, db));
  c.push_back(make_command("plaid_liabilities_list", RunMode::in_place, plaid_liabilities_list, db));
  c.push_back(make_command("plaid_sync_holdings", RunMode::task, plaid_sync_holdings, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_sync_liabilities", RunMode::task, plaid_sync_liabilities, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_sync_transactions", RunMode::task, plaid_sync_transactions,
                           OptArg<SyncTransactionsArgs>{"args"}, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_webhook_poll", RunMode::task, plaid_webhook_poll, db, boot, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
