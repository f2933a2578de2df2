/*
 * Gathers what a bank sync needs before it talks to the proxy, and reads the vendor's error bodies
 * afterwards. begin_sync does the gathering in one lock period, and with_open_db opens the later
 * one for storing. The error readers all rest on error_member, while the sign-in check searches
 * the raw text first.
 */
#include "services/plaid/sync_common.hpp"

#include "core/json/text.hpp"
#include "core/log.hpp"
#include "crypto/row_wrap.hpp"
#include "db/local_user.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/item_access.hpp"

namespace tobrink::services::plaid {

namespace {

// One member of the wrong type voids the whole body: with a text error_code and the number 5 as
// error_message, both keys read as none. Null or absent members do no harm.
std::optional<std::string> error_member(std::string_view body, std::string_view key, bool with_type) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  for (const char* member : {"error_type", "error_code", "error_message"}) {
    if (!with_type && std::string_view(member) == "error_type") continue;
    const json::Value* v = parsed->find(member);
    if (v && !v->is_null() && !v->is_string()) return std::nullopt;
  }
  const json::Value* v = parsed->find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

std::string_view outcome_text(PlaidItemSyncOutcome o) {
  switch (o) {
    case PlaidItemSyncOutcome::applied: return "applied";
    case PlaidItemSyncOutcome::needs_reauth: return "needs_reauth";
    case PlaidItemSyncOutcome::errored: return "errored";
    case PlaidItemSyncOutcome::no_access_token: return "no_access_token";
    case PlaidItemSyncOutcome::skipped: return "skipped";
  }
  return "errored";
}

core::Result<std::vector<PlaidItemRow>> list_syncable_items(db::Connection& conn, int64_t user_id) {
  auto rows = list_plaid_items_for_user(conn, user_id, false);
  if (!rows) return rows;
  std::erase_if(*rows, [](const PlaidItemRow& r) { return r.status == PlaidItemStatus::disconnected; });
  return rows;
}

core::Result<std::vector<SyncItem>> read_sync_items(db::Connection& conn, int64_t user_id,
                                                     std::span<const std::uint8_t> master_key) {
  auto rows = list_syncable_items(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  std::vector<SyncItem> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    SyncItem item{row.item_id, row.institution, std::nullopt, row.id};
    auto stored = get_access_token_ciphertext(conn, row.id);
    // A failing read ends the whole list, unlike a token that merely cannot be opened.
    if (!stored) return std::unexpected(stored.error());
    if (*stored && !(*stored)->empty()) {
      auto plain = crypto::maybe_decrypt(master_key, **stored);
      core::secure_wipe(**stored);
      // The item stays in the list without a token, so the sync can report it rather than lose it.
      if (plain && !plain->empty()) item.access_token.emplace(std::move(*plain));
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::string> vendor_error_code(std::string_view body, bool with_type) {
  auto code = error_member(body, "error_code", with_type);
  // An empty code counts as none, so that the callers' fallback codes apply.
  if (!code || code->empty()) return std::nullopt;
  return code;
}

std::optional<std::string> vendor_error_message(std::string_view body, bool with_type) {
  return error_member(body, "error_message", with_type);
}

std::optional<std::string> reauth_code(std::string_view body, bool with_type) {
  // The search works on bodies that are not JSON too. Plain text naming PENDING_EXPIRATION has no
  // error_code to read, so the answer is then the table's first entry, ITEM_LOGIN_REQUIRED.
  if (!first_code_in(body, kReauthErrorCodes)) return std::nullopt;
  return vendor_error_code(body, with_type).value_or(kReauthErrorCodes[0]);
}

core::Result<SyncStart> begin_sync(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                   std::string_view command, const PreReadExtra& extra) {
  auto locked = db::lock_local_user(db, kPlaidCommandsTarget, "plaid: get_or_create_user failed");
  if (!locked) return std::unexpected(std::move(locked.error()));
  db::Connection& conn = locked->conn();
  // Asked before any token is opened, so a refused command does no further reads.
  if (auto limited = rate_limit_in_force()) return std::unexpected(*limited);
  SyncStart start;
  start.user = locked->user;
  auto pre_read_failed = [&](std::string_view cause) {
    log::error(kPlaidCommandsTarget, std::string(command) + ": pre_read_sync_state failed", {{"error", cause}});
    return std::unexpected(core::Status::internal());
  };
  auto items = read_sync_items(conn, start.user, master_key);
  if (!items) return pre_read_failed(items.error().detail);
  start.items = std::move(*items);
  // The extra reads see the finished item list under the same lock, so both describe the same
  // state of the database.
  if (extra)
    if (auto e = extra(conn, start.items); !e) return pre_read_failed(e.error().detail);
  // Without items nothing will be sent, so no credential is read.
  if (!start.items.empty()) {
    auto cred = read_proxy_credential(conn, master_key);
    if (!cred) return std::unexpected(cred.error());
    start.credential = std::move(*cred);
  }
  return start;
}

core::Result<void> with_open_db(db::DbHandle& db, const std::function<void(db::Connection&)>& fn) {
  auto guard = db::lock_open_db(db);
  if (!guard) return std::unexpected(guard.error());
  // The result tells only whether a database was open; fn has to carry its own failures out.
  fn(***guard);
  return {};
}

}  // namespace tobrink::services::plaid
