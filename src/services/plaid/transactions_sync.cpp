/*
 * Brings the bank's transactions into the ledger in three steps: it reads each item's cursor,
 * token and account ids under the lock, fetches the pages without it, and stores them under the
 * lock again. Each item is stored in a transaction of its own together with its new cursor, so an
 * item that fails to store is fetched again from the old one. A failing item becomes an entry in
 * the report and the others go on. Categorisation and today's snapshot follow once all items are
 * done, and the event goes out after the lock is released.
 */
#include "services/plaid/transactions_sync.hpp"

#include <fmt/format.h>

#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "db/row_read.hpp"
#include "platform/framework/app.hpp"
#include "services/accounts/accounts.hpp"
#include "services/categorization/bank_category_rerun.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/money/dollars.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/accounts_upsert.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/sync_common.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/linking.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kCommand = "plaid_sync_transactions";
// This code and the next are searched for in the raw text of a failed reply, so they are found
// whatever the shape of the body.
constexpr const char* kMutation = "TRANSACTIONS_SYNC_MUTATION_DURING_PAGINATION";
constexpr const char* kProductNotReady = "PRODUCT_NOT_READY";
// The error_type of bodies made here, which sets them apart from the vendor's own.
constexpr const char* kLocalType = "TOBRINK_LOCAL";
constexpr const char* kParseError = "PARSE_ERROR";
constexpr const char* kInternalPrefix = "plaid transactions-sync internal: ";

// Stores the new cursor and clears the error of an earlier run in the same statement.
constexpr const char* kCursorSql =
    "INSERT INTO plaid_sync_cursors (item_id, cursor, last_synced_at, last_sync_error) VALUES (?1, ?2, ?3, NULL) "
    "ON CONFLICT(item_id) DO UPDATE SET cursor = excluded.cursor, last_synced_at = excluded.last_synced_at, "
    "last_sync_error = NULL";
// For a run in which no page gave a cursor: an existing row keeps the one it has.
constexpr const char* kCursorTouchSql =
    "INSERT INTO plaid_sync_cursors (item_id, cursor, last_synced_at, last_sync_error) VALUES (?1, NULL, ?2, NULL) "
    "ON CONFLICT(item_id) DO UPDATE SET last_synced_at = excluded.last_synced_at, last_sync_error = NULL";
// Leaves a stored cursor alone, so that the run after a failure goes on from the last stored
// position.
constexpr const char* kSyncErrorSql =
    "INSERT INTO plaid_sync_cursors (item_id, cursor, last_synced_at, last_sync_error) VALUES (?1, NULL, ?2, ?3) "
    "ON CONFLICT(item_id) DO UPDATE SET last_synced_at = excluded.last_synced_at, last_sync_error = "
    "excluded.last_sync_error";
// "+user_id": without table statistics SQLite would walk all of the user's rows through
// the user index for every chunk instead of looking the ids up by key.
constexpr const char* kBillCandidatesSql =
    "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transaction_display WHERE "
    "+user_id = ?1 AND removed = 0 AND (excluded IS NULL OR excluded = 0) AND (is_transfer IS NULL OR is_transfer = 0) "
    "AND amount_cents > 0 AND recurring_bill_id IS NULL AND (bill_link_cleared IS NULL OR bill_link_cleared = 0) AND "
    "id IN (";

// ---- the fetch ----

struct ItemSyncState {
  std::string item_id;
  std::optional<std::string> institution;
  std::optional<core::SecretString> access_token;
  // None makes the fetch start from the beginning: nothing stored, a failed read, or a reset asked
  // for.
  std::optional<std::string> cursor;
  int64_t item_pk = 0;
  // The accounts stored for the item before the fetch; accounts_missing compares the pages with
  // them.
  std::unordered_set<std::string> account_ids;
};

// A failed fetch as status and body. Failures that arise here get a body with the vendor's member
// names, so apply_sync_outcome reads both kinds with the same functions.
struct FetchError {
  std::uint16_t status = 0;
  std::string body;
};

// What the fetch of one item gave, in one of three states: error set, fetched true, or neither,
// which means the item had no usable token.
struct ItemSyncFetch {
  std::string item_id;
  int64_t item_pk = 0;
  std::optional<std::string> institution;
  // Filled only together with fetched; pages collected before an error are not handed on.
  std::vector<TransactionsSyncResponse> pages;
  bool fetched = false;
  // The pages are valid but not the whole backlog.
  bool page_limit_reached = false;
  std::optional<FetchError> error;
  // Accounts the pages name that the item lacks, with the accounts reply to add them from.
  std::vector<std::string> missing_accounts;
  // None when no account is missing and also when the request for the accounts failed.
  std::optional<std::string> accounts_body;
};

std::string local_error_body(std::string_view code, std::string_view message) {
  return json::dump(json::ObjectWriter{}
                        .field("error_code", code)
                        .field("error_message", message)
                        .field("error_type", kLocalType)
                        .done());
}

FetchError local_error(std::string_view code, std::string_view message) {
  return {kLocalFailureStatus, local_error_body(code, message)};
}

// The default wait. It blocks the calling thread, which is acceptable only because no database
// lock is held during the fetch.
void sleep_on_thread(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Each round of the outer loop is one attempt from the stored cursor, and the inner loop walks the
// pages of that attempt. A retryable refusal on page 3 drops pages 1 and 2 and begins again at
// page 1. The function returns with all pages up to the end or the page limit, or with an error
// and no pages.
ItemSyncFetch sync_item_transactions(const std::string& base, std::string_view credential, const ItemSyncState& item,
                                     const Sleeper& sleep) {
  ItemSyncFetch out{item.item_id, item.item_pk, item.institution, {}, false, false, std::nullopt, {}, std::nullopt};
  // Neither fetched nor error is set, which apply_sync_outcome reports as a missing token.
  if (!item.access_token) return out;
  // Both counters live outside the loops, so a new attempt does not renew the allowance and the
  // retries of one item stay bounded.
  int restarts = 0;
  std::size_t waits = 0;
  std::vector<TransactionsSyncResponse> pages;
  while (true) {
    // Pages of an abandoned attempt must not be mixed with those of the next, which covers the
    // same range again.
    pages.clear();
    std::optional<std::string> cursor = item.cursor;
    bool restart = false;
    while (!restart) {
      json::Value body = json::Value::object();
      body.push_member("access_token", std::string(item.access_token->view()));
      // Without a cursor the member is sent as null rather than left out.
      body.push_member("cursor", cursor ? json::Value(*cursor) : json::Value());
      body.push_member("count", kSyncPageSize);
      auto reply = send_to_proxy("POST", base, "/transactions/sync", &body, credential);
      // The tree holds the access token, and a new one is built for every page.
      body.wipe();
      if (!reply) {
        out.error = local_error(kNetworkError, kInternalPrefix + reply.error().text());
        return out;
      }
      if (!is_success(*reply)) {
        // Remembered for later commands, which begin_sync then refuses; the reply itself is still
        // handled below like any other failure.
        if (is_rate_limit_refusal(*reply)) (void)note_rate_limit(*reply);
        const std::string& text = reply->body;
        if (text.find(kMutation) != std::string::npos && restarts < kMaxMutationRestarts) {
          ++restarts;
          // The continue goes to the inner loop's test, which now fails, so the outer loop starts
          // a new attempt.
          restart = true;
          continue;
        }
        // waits counts the delays used and is also the index of the next one. When the table is
        // used up, the same reply falls through and becomes the item's error.
        if (text.find(kProductNotReady) != std::string::npos && waits < std::size(kProductNotReadyWaits)) {
          const auto delay = kProductNotReadyWaits[waits];
          log::info(kTransactionsSyncTarget, "transactions_sync: PRODUCT_NOT_READY, backing off and retrying",
                    {{"item_id", item.item_id},
                     {"attempt", waits + 1},
                     {"max_attempts", std::size(kProductNotReadyWaits)},
                     {"delay_ms", delay.count()}});
          sleep(delay);
          ++waits;
          restart = true;
          continue;
        }
        // text refers to this body and must not be read after the move.
        out.error = FetchError{reply->status, std::move(reply->body)};
        return out;
      }
      auto page = json::from_text<TransactionsSyncResponse>(reply->body);
      // One unreadable page fails the whole item; the pages read before it are dropped with the
      // local list.
      if (!page) {
        out.error = local_error(kParseError, page.error().message);
        return out;
      }
      cursor = page->next_cursor;
      const bool more = page->has_more;
      pages.push_back(std::move(*page));
      if (!more) {
        out.pages = std::move(pages);
        out.fetched = true;
        return out;
      }
      // A longer backlog goes on from this page's cursor at the next run.
      if (pages.size() == kMaxPaginationPages) {
        out.pages = std::move(pages);
        out.fetched = true;
        out.page_limit_reached = true;
        return out;
      }
    }
  }
}

// Accounts named by the pages that the item does not have yet, in first-seen order.
std::vector<std::string> accounts_missing(const ItemSyncState& item, const std::vector<TransactionsSyncResponse>& pages) {
  // Removed entries carry only a transaction id, so the added and modified lists are the ones that
  // can name an account.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& p : pages)
    for (const auto* list : {&p.added, &p.modified})
      for (const auto& t : *list)
        if (!item.account_ids.contains(t.account_id) && seen.insert(t.account_id).second) out.push_back(t.account_id);
  return out;
}

// ---- storing ----

struct CategoryColumns {
  std::optional<std::string> category;
  std::optional<std::string> subcategory;
};

// The structured category wins as soon as it has either part, and its missing part is then not
// filled from the old list. From the list the first and the last entry are taken: three entries A,
// B, C give A with subcategory C, and a single entry gives no subcategory.
CategoryColumns category_of(const PlaidTransactionRaw& t) {
  if (t.personal_finance_category && (t.personal_finance_category->primary || t.personal_finance_category->detailed))
    return {t.personal_finance_category->primary, t.personal_finance_category->detailed};
  if (t.category && !t.category->empty()) {
    CategoryColumns c{t.category->front(), std::nullopt};
    if (t.category->size() >= 2) c.subcategory = t.category->back();
    return c;
  }
  return {};
}

// Executes a prepared statement for its effect and drops the row count.
core::Result<void> run(db::Statement& st, db::Params params) {
  auto n = st.execute(params);
  if (!n) return std::unexpected(n.error());
  return {};
}

// Links the item's new outflows to the user's enabled bills; failures are warnings.
void match_bills(db::Connection& conn, int64_t user_id, const std::vector<std::string>& candidates) {
  auto warn = [](std::string_view error) {
    log::warn(kTransactionsSyncTarget, "transactions_sync: bill matching failed (non-fatal)", {{"error", error}});
  };
  // Reached after the item is committed, so each early return below leaves the stored transactions
  // as they are.
  if (candidates.empty()) return;
  auto bills = recurrence::list_recurring_bills(conn, user_id);
  if (!bills) return warn(bills.error().detail);
  // With disabled bills gone the list may be empty, and the candidate query is then not needed.
  std::erase_if(*bills, [](const recurrence::RecurringBill& b) { return !b.enabled; });
  if (bills->empty()) return;
  std::vector<recurrence::BillMatchTransaction> rows;
  // The ids go out in chunks to bound the parameters of one statement. With a chunk of 2, five ids
  // would run as 2, 2 and 1.
  for (std::size_t start = 0; start < candidates.size(); start += kBillCandidateChunk) {
    const std::size_t n = std::min(kBillCandidateChunk, candidates.size() - start);
    std::string sql = kBillCandidatesSql;
    // SQLite gives a bare ? the number after the largest one used so far. The fixed part uses ?1,
    // so the ids become ?2, ?3 and so on, in the order of params.
    for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")";
    std::vector<db::Param> params;
    params.reserve(n + 1);
    params.emplace_back(user_id);
    for (std::size_t i = 0; i < n; ++i) params.emplace_back(candidates[start + i]);
    auto st = conn.prepare(sql);
    if (!st) return warn(st.error().message);
    if (auto b = st->bind(params); !b) return warn(b.error().message);
    while (true) {
      auto s = st->step();
      if (!s) return warn(s.error().message);
      if (!*s) break;
      const db::Row r = st->row();
      auto id = r.get_text(0);
      auto account = r.get_text(1);
      auto amount = r.get_i64(2);
      auto date = r.get_text(3);
      auto merchant = r.get_opt_text(4);
      auto raw = r.get_opt_text(5);
      // One unreadable row ends the matching. Nothing is linked at that point, since linking
      // starts only after all chunks are read.
      if (!id || !account || !amount || !date || !merchant || !raw) return warn("unreadable candidate row");
      rows.push_back({std::move(*id), std::move(*account), *amount, std::move(*date), std::move(*merchant), std::move(*raw)});
    }
  }
  if (rows.empty()) return;
  if (auto linked = recurrence::scan_and_link_transactions(conn, std::move(rows), *bills); !linked)
    warn(linked.error().detail);
}

// One entry of the results array. Callers pass zero counters for every outcome other than applied.
json::Value result_json(const ItemSyncFetch& f, PlaidItemSyncOutcome outcome, const ItemCounters& c,
                        const std::optional<std::string>& code, const std::optional<std::string>& message) {
  return json::ObjectWriter{}
      .field("itemIdPk", f.item_pk)
      .field("itemId", f.item_id)
      .field("institution", f.institution)
      .field("outcome", outcome_text(outcome))
      .field("transactionsAdded", c.added)
      .field("transactionsModified", c.modified)
      .field("transactionsRemoved", c.removed)
      .field("transactionsGenuinelyNew", c.genuinely_new)
      .field("errorCode", code)
      .field("message", message)
      .done();
}

// Collects the answer of the command: one counter per outcome, the summed transaction counts and
// the entries in item order.
struct Report {
  std::uint64_t applied = 0, errored = 0, needs_reauth = 0, skipped = 0;
  ItemCounters totals;
  json::Value results = json::Value::array();

  void add(PlaidItemSyncOutcome o, const ItemCounters& c, json::Value result) {
    switch (o) {
      case PlaidItemSyncOutcome::applied: ++applied; break;
      case PlaidItemSyncOutcome::needs_reauth: ++needs_reauth; break;
      case PlaidItemSyncOutcome::errored: ++errored; break;
      // Both raise itemsSkipped, while the entry itself keeps its own outcome text.
      case PlaidItemSyncOutcome::no_access_token:
      case PlaidItemSyncOutcome::skipped: ++skipped; break;
    }
    totals.added += c.added;
    totals.modified += c.modified;
    totals.removed += c.removed;
    totals.genuinely_new += c.genuinely_new;
    results.push_back(std::move(result));
  }

  // Moves the results out, so it is meant to be called once. The size is read before the move
  // because chained calls are evaluated from left to right.
  json::Value done() {
    return json::ObjectWriter{}
        .field("itemsProcessed", static_cast<std::uint64_t>(results.size()))
        .field("itemsApplied", applied)
        .field("itemsErrored", errored)
        .field("itemsNeedsReauth", needs_reauth)
        .field("itemsSkipped", skipped)
        .field("totalTransactionsAdded", totals.added)
        .field("totalTransactionsModified", totals.modified)
        .field("totalTransactionsRemoved", totals.removed)
        .field("totalTransactionsGenuinelyNew", totals.genuinely_new)
        .field("results", std::move(results))
        .done();
  }
};

// Stores or records each fetched item and adds exactly one entry per item. The error is tested
// before fetched, because an item without a token has neither and must not be taken for a failed
// request.
void apply_sync_outcome(db::Connection& conn, int64_t user_id, std::vector<ItemSyncFetch>& fetches, Report& report) {
  const ItemCounters zero;
  for (auto& f : fetches) {
    if (f.error) {
      const std::string& body = f.error->body;
      PlaidItemSyncOutcome outcome = PlaidItemSyncOutcome::errored;
      std::string code;
      // Tested first, because a sign-in reply usually carries an error_code as well and would
      // otherwise count as a plain error.
      if (auto reauth = reauth_code(body)) {
        outcome = PlaidItemSyncOutcome::needs_reauth;
        code = std::move(*reauth);
      } else {
        // A 503 reply without a readable code becomes HTTP_503; failures made here bring their own
        // code, such as NETWORK_ERROR.
        code = vendor_error_code(body).value_or("HTTP_" + std::to_string(f.error->status));
      }
      (void)record_sync_error(conn, f.item_id, code);
      (void)record_item_error(conn, f.item_id, code);
      // The message is read from the body as it stands and is none when the body is not an error
      // object.
      report.add(outcome, zero, result_json(f, outcome, zero, code, vendor_error_message(body)));
      continue;
    }
    if (!f.fetched) {
      report.add(PlaidItemSyncOutcome::no_access_token, zero,
                 result_json(f, PlaidItemSyncOutcome::no_access_token, zero, std::string(kMissingAccessToken), std::nullopt));
      continue;
    }
    auto applied = apply_item_pages(conn, user_id, f.item_id, f.item_pk, f.pages, f.accounts_body, f.missing_accounts);
    // apply_item_pages has already recorded this failure for the item, so only the report is left
    // to fill.
    if (!applied) {
      report.add(PlaidItemSyncOutcome::errored, zero,
                 result_json(f, PlaidItemSyncOutcome::errored, zero, std::string(kApplyError), applied.error().detail));
      continue;
    }
    if (f.page_limit_reached)
      log::info(kTransactionsSyncTarget, "transactions_sync: page limit reached; the next run goes on from the stored cursor",
                {{"item_id", f.item_id}, {"pages", f.pages.size()}});
    report.add(PlaidItemSyncOutcome::applied, *applied,
               result_json(f, PlaidItemSyncOutcome::applied, *applied, std::nullopt, std::nullopt));
  }
}

}  // namespace

// ---- records ----

constexpr auto personal_finance_category_fields = [](auto& x, auto& f) {
  f.optional("primary", x.primary);
  f.optional("detailed", x.detailed);
};

json::Status from_json(json::Input in, PersonalFinanceCategory& out) {
  return json::read_fields(in, out, "PersonalFinanceCategory", personal_finance_category_fields);
}

// Only the two ids are required. The rest may be missing because storing has a substitute or keeps
// the gap: no amount becomes 0 cents, no currency USD, no date today's.
constexpr auto plaid_transaction_raw_fields = [](auto& x, auto& f) {
  f.required("transaction_id", x.transaction_id);
  f.required("account_id", x.account_id);
  f.optional("amount", x.amount);
  f.optional("iso_currency_code", x.iso_currency_code);
  f.optional("date", x.date);
  f.optional("authorized_date", x.authorized_date);
  f.optional("merchant_name", x.merchant_name);
  f.optional("name", x.name);
  f.optional("pending", x.pending);
  f.optional("pending_transaction_id", x.pending_transaction_id);
  f.optional("personal_finance_category", x.personal_finance_category);
  f.optional("category", x.category);
};

json::Status from_json(json::Input in, PlaidTransactionRaw& out) {
  return json::read_fields(in, out, "PlaidTransactionRaw", plaid_transaction_raw_fields);
}

constexpr auto plaid_removed_transaction_fields = [](auto& x, auto& f) {
  f.required("transaction_id", x.transaction_id);
};

json::Status from_json(json::Input in, PlaidRemovedTransaction& out) {
  return json::read_fields(in, out, "PlaidRemovedTransaction", plaid_removed_transaction_fields);
}

// added and modified hold the same record type, which lets apply_added_or_modified serve both.
constexpr auto transactions_sync_response_fields = [](auto& x, auto& f) {
  f.defaulted("added", x.added);
  f.defaulted("modified", x.modified);
  f.defaulted("removed", x.removed);
  f.optional("next_cursor", x.next_cursor);
  f.defaulted("has_more", x.has_more);
};

json::Status from_json(json::Input in, TransactionsSyncResponse& out) {
  return json::read_fields(in, out, "TransactionsSyncResponse", transactions_sync_response_fields);
}

// ---- storing ----

core::Result<ListApplied> apply_added_or_modified(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                                   const std::vector<PlaidTransactionRaw>& list) {
  if (list.empty()) return ListApplied{};
  // Noted before the first write, so that a transaction that ended on the way can be told from a
  // call made without one.
  const bool in_transaction = !conn.is_autocommit();
  // These sets hold views into the strings of list, which must stay unchanged until the function
  // returns.
  std::unordered_set<std::string_view> live_ids, live_pending;
  // What is live has to be read for the whole list before the first upsert; afterwards the ids
  // just written could no longer be told from those known before.
  for (const auto& t : list) {
    auto l = transactions::is_live_transaction(conn, t.transaction_id);
    if (!l) return std::unexpected(l.error());
    if (*l) live_ids.insert(t.transaction_id);
    if (t.pending_transaction_id) {
      auto p = transactions::is_live_transaction(conn, *t.pending_transaction_id);
      if (!p) return std::unexpected(p.error());
      if (*p) live_pending.insert(*t.pending_transaction_id);
    }
  }
  const std::string now = core::now_rfc3339_millis();
  // The first ten characters of an RFC 3339 timestamp are its date; it serves entries that carry
  // none.
  const std::string today = now.substr(0, 10);
  std::vector<categorization::CardPaymentRow> candidates;
  candidates.reserve(list.size());
  std::unordered_set<std::string_view> counted_new;
  ListApplied out;
  for (const auto& t : list) {
    const CategoryColumns cat = category_of(t);
    // A missing amount is stored as 0 cents rather than refused.
    const int64_t cents = t.amount ? money::dollars_to_cents(*t.amount) : 0;
    const std::string currency = t.iso_currency_code && !t.iso_currency_code->empty() ? *t.iso_currency_code : "USD";
    // The authorised date comes first, then the posted date, then today. The posted date is also
    // kept in a column of its own, so choosing the other loses nothing.
    const std::string date = t.authorized_date ? *t.authorized_date : t.date ? *t.date : today;
    transactions::SyncedRow row{.id = t.transaction_id,
                                .user_id = user_id,
                                .item_id = item_id,
                                .account_id = t.account_id,
                                .plaid_category = cat.category,
                                .plaid_subcategory = cat.subcategory,
                                .amount_cents = cents,
                                .currency = currency,
                                .date = date,
                                .posted_date = t.date,
                                .merchant_name = t.merchant_name,
                                .raw_description = t.name,
                                .pending = t.pending.value_or(false),
                                .pending_transaction_id = t.pending_transaction_id};
    if (auto r = transactions::upsert_synced_transaction(conn, row, now); !r) return std::unexpected(r.error());
    // Collected in the same order as the list; the card-payment rule runs over all of them at once
    // further down.
    candidates.push_back({t.transaction_id, cat.category, cat.subcategory, t.merchant_name, t.name});
    // A posted entry that replaces a live pending one is not new to the user, even though its own
    // id is. If P was live and A names P as its pending id, A does not count.
    const bool seen = live_ids.contains(t.transaction_id) ||
                      (t.pending_transaction_id && live_pending.contains(*t.pending_transaction_id));
    // An id repeated within the list is new once at most.
    if (!seen && counted_new.insert(t.transaction_id).second) ++out.genuinely_new;
  }
  // A second pass after all upserts, so a pending row that is in the same list is retired after it
  // was written, not before.
  auto move_overlay = transactions::prepare_overlay_move(conn);
  if (!move_overlay) return std::unexpected(move_overlay.error());
  for (const auto& t : list) {
    if (!t.pending_transaction_id) continue;
    // The overlay moves to the new id first and the pending row is retired second; the other way
    // round the move would start from a row already retired.
    if (auto r = run(*move_overlay, {t.transaction_id, *t.pending_transaction_id}); !r) return std::unexpected(r.error());
    if (auto r = transactions::retire_transaction(conn, *t.pending_transaction_id, now); !r)
      return std::unexpected(r.error());
  }
  // A failure of this rule is tolerated as long as the surrounding transaction is still open; the
  // rows above are kept and the sync goes on.
  if (auto flagged = categorization::flag_credit_card_payment(conn, user_id, candidates); !flagged) {
    log::warn(kTransactionsSyncTarget, "auto_classify: credit-card payment rule failed; continuing sync",
              {{"error", flagged.error().detail}});
    // The failure rolled the item's transaction back: what follows would be written unprotected.
    if (in_transaction && conn.is_autocommit()) {
      // As an error this makes apply_item_pages give the item up, which keeps the cursor from
      // moving past rows that were rolled back.
      core::Status e = flagged.error();
      e.detail = "credit-card payment rule ended the transaction: " + e.detail;
      return std::unexpected(e);
    }
  }
  // Counts entries, repeats included: a list A, A, B gives 3 here but at most 2 genuinely new.
  out.upserted = list.size();
  return out;
}

// Marks the failure beside the item's cursor. Callers use it as best effort and ignore its result,
// since they are already reporting an error.
core::Result<void> record_sync_error(db::Connection& conn, std::string_view item_id, std::string_view error) {
  auto n = conn.execute(kSyncErrorSql, {item_id, core::now_rfc3339_millis(), error});
  if (!n) return std::unexpected(n.error());
  return {};
}

// Writes everything one item brought, in one transaction: missing accounts, the pages, the cursor
// and the item's mark. On failure it returns the cause after recording kApplyError for the item;
// on success it tries to link bills and gives the counters.
core::Result<ItemCounters> apply_item_pages(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                             int64_t item_pk, const std::vector<TransactionsSyncResponse>& pages,
                                             const std::optional<std::string>& accounts_body,
                                             const std::vector<std::string>& missing_accounts) {
  // Raised while the transaction is still open, so the values count only if the commit succeeds;
  // the failure path does not return them.
  ItemCounters counters;
  std::vector<std::string> candidates;
  // A lambda gives the transaction a scope of its own. It has ended by the time the failure is
  // recorded below, so the error mark is not part of the work being given up.
  auto stored = [&]() -> core::Result<void> {
    auto tx = conn.transaction();
    if (!tx) return std::unexpected(tx.error());
    // Accounts go in before the pages, so the transactions that name them find them stored.
    if (accounts_body && !missing_accounts.empty()) {
      const std::unordered_set<std::string_view> wanted(missing_accounts.begin(), missing_accounts.end());
      // The reply covers the item's accounts, but the filter admits only the missing ones; those
      // already stored are not rewritten by this sync.
      auto n = upsert_accounts_from_plaid_body(conn, user_id, item_pk, *accounts_body,
                                               [&](std::string_view id) { return wanted.contains(id); });
      if (!n) return std::unexpected(db::other_error(n.error().detail));
    }
    std::optional<std::string> cursor;
    // The set keeps an id from being remembered twice across lists and pages, while the vector
    // keeps first-seen order for the bill matching.
    std::unordered_set<std::string> candidate_set;
    auto remember = [&](const std::vector<PlaidTransactionRaw>& list) {
      for (const auto& t : list)
        if (candidate_set.insert(t.transaction_id).second) candidates.push_back(t.transaction_id);
    };
    // Order matters between pages and within one: added, modified, then removed. A transaction
    // added on page 1 and removed on page 2 ends up removed.
    for (const auto& page : pages) {
      auto added = apply_added_or_modified(conn, user_id, item_id, page.added);
      if (!added) return std::unexpected(added.error());
      counters.added += added->upserted;
      counters.genuinely_new += added->genuinely_new;
      remember(page.added);
      auto modified = apply_added_or_modified(conn, user_id, item_id, page.modified);
      if (!modified) return std::unexpected(modified.error());
      counters.modified += modified->upserted;
      // A modified entry counts as new too when its id was not live here, for instance because its
      // addition was never stored.
      counters.genuinely_new += modified->genuinely_new;
      remember(page.modified);
      if (!page.removed.empty()) {
        const std::string now = core::now_rfc3339_millis();
        for (const auto& r : page.removed) {
          // The item id goes along with the transaction id, which ties the removal to the item
          // being synced.
          auto n = transactions::remove_item_transaction(conn, r.transaction_id, item_id, now);
          if (!n) return std::unexpected(n.error());
          // Adds what the store reports, not the number of entries in the list.
          counters.removed += static_cast<std::uint64_t>(*n);
        }
      }
      // The last cursor given wins; a page without one does not erase that of an earlier page.
      if (page.next_cursor) cursor = page.next_cursor;
    }
    const std::string now = core::now_rfc3339_millis();
    // The cursor is written after all pages and before the commit. Written on its own earlier, it
    // could point past transactions that were never stored.
    auto c = cursor ? conn.execute(kCursorSql, {item_id, *cursor, now}) : conn.execute(kCursorTouchSql, {item_id, now});
    if (!c) return std::unexpected(c.error());
    if (auto m = mark_item_synced_active(conn, item_id, core::now_rfc3339_millis()); !m) return std::unexpected(m.error());
    return tx->commit();
  }();
  if (!stored) {
    (void)record_sync_error(conn, item_id, kApplyError);
    (void)record_item_error(conn, item_id, kApplyError);
    return std::unexpected(stored.error());
  }
  // Runs after the commit, so a failure here can neither undo the stored pages nor make the item
  // count as errored.
  match_bills(conn, user_id, candidates);
  return counters;
}

// Runs both passes over the user's transactions and logs what they did. Failures end in the log
// and not in a result, so a caller cannot tell from here whether the passes worked.
void run_categorization_passes(db::Connection& conn, int64_t user_id, std::string_view log_target,
                               std::string_view log_context) {
  const auto text = [&](std::string_view what) { return fmt::format("{}: {}", log_context, what); };
  // One commit for the two passes instead of one per overlay they write; a failing
  // step leaves the writes before it, as it would without the transaction.
  auto tx = conn.transaction();
  // Only a warning: the passes still run, just without a common commit.
  if (!tx) log::warn(log_target, text("begin failed"), {{"error", tx.error().message}});
  if (auto n = categorization::rerun_plaid_categorization(conn, user_id); !n) {
    log::error(log_target, text("rerun_plaid_categorization failed"), {{"error", n.error().detail}});
  } else if (*n > 0) {
    log::info(log_target, text("auto-categorized transactions"), {{"updated", *n}});
  }
  // Runs even when the first pass failed, as the two report separately.
  if (auto n = categorization::backfill_credit_card_payment_flags(conn, user_id); !n) {
    log::error(log_target, text("backfill_credit_card_payment_flags failed"), {{"error", n.error().detail}});
  } else if (*n > 0) {
    log::info(log_target, text("credit-card-payment rule touched overlays"), {{"touched", *n}});
  }
  // A failing pass may have ended the transaction already; there is then nothing left to commit,
  // and trying would only add a second error.
  if (tx && !conn.is_autocommit())
    if (auto c = tx->commit(); !c)
      log::error(log_target, text("commit of the categorisation passes failed"), {{"error", c.error().message}});
}

// Writes log lines for passes that were run elsewhere and handed over as counts. A failure is one
// line for both passes, and a pass that changed nothing leaves no line.
void log_categorization_passes(const core::Result<categorization::PassCounts>& n, std::string_view log_target,
                               std::string_view log_context) {
  const auto text = [&](std::string_view what) { return fmt::format("{}: {}", log_context, what); };
  if (!n) {
    log::error(log_target, text("categorisation passes failed"), {{"error", n.error().detail}});
    return;
  }
  if (n->rerun > 0) log::info(log_target, text("auto-categorized transactions"), {{"updated", n->rerun}});
  if (n->backfill > 0) log::info(log_target, text("credit-card-payment rule touched overlays"), {{"touched", n->backfill}});
}

// The snapshot comes last, so it is taken from the data as the passes left it.
void run_after_sync_steps(db::Connection& conn, int64_t user_id) {
  run_categorization_passes(conn, user_id, kPlaidCommandsTarget, "plaid_sync_transactions");
  refresh_todays_snapshot(conn, kSourceSyncTransactions);
}

// ---- the command ----

core::Result<json::Value> sync_transactions(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                            platform::framework::App& app,
                                            const TransactionsSyncOptions& options) {
  // Filled by the callback below during begin_sync's lock period, one state per item in the same
  // order.
  std::vector<ItemSyncState> states;
  auto start = begin_sync(db, master_key, kCommand,
                          [&](db::Connection& conn, std::vector<SyncItem>& items) -> db::SqlResult<void> {
                            for (auto& item : items) {
                              ItemSyncState s;
                              s.item_id = item.item_id;
                              s.institution = item.institution;
                              // Cloned because the item still owns its token; the originals are
                              // dropped once begin_sync has returned.
                              if (item.access_token) s.access_token = item.access_token->clone();
                              s.item_pk = item.item_pk;
                              // A reset only ignores the stored cursor for this run. The row stays
                              // as it is until a successful store writes a new one.
                              if (!options.reset_cursor) {
                                auto c = conn.query_optional("SELECT cursor FROM plaid_sync_cursors WHERE item_id = ?1",
                                                             {item.item_id},
                                                             [](const db::Row& r) { return r.get_opt_text(0); });
                                // The three levels are a read that worked, a row that exists and a
                                // cursor that is not NULL.
                                if (c && *c && **c) s.cursor = ***c;  // a failing read starts from the beginning
                              }
                              auto ids = accounts::item_account_ids(conn, item.item_pk);
                              // Unlike the cursor this has no harmless substitute: with an empty
                              // set every account on the pages would look missing.
                              if (!ids) return std::unexpected(db::other_error(ids.error().detail));
                              s.account_ids.insert(ids->begin(), ids->end());
                              states.push_back(std::move(s));
                            }
                            return {};
                          });
  if (!start) return std::unexpected(start.error());
  // Nothing to sync is a success with zero counts; no passes run and no event is sent.
  if (start->items.empty()) return Report{}.done();
  start->items.clear();
  const std::string base = plaid_proxy_base_url();
  // Comes after the test for items, so a user without linked items gets the empty report even when
  // no proxy is configured.
  if (base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));
  const Sleeper sleep = options.sleeper ? options.sleeper : Sleeper(sleep_on_thread);

  std::vector<ItemSyncFetch> fetches;
  fetches.reserve(states.size());
  // Items are fetched one after another, waits included, so a slow item delays those behind it but
  // holds no lock.
  for (const auto& s : states) {
    ItemSyncFetch f = sync_item_transactions(base, start->credential.view(), s, sleep);
    if (f.fetched) {
      f.missing_accounts = accounts_missing(s, f.pages);
      if (!f.missing_accounts.empty()) {
        // The token is present here, because only an item with one can come back as fetched.
        auto accounts = post_access_token(base, "/accounts/get", s.access_token->view(), start->credential.view());
        if (accounts && is_success(*accounts)) {
          f.accounts_body = std::move(accounts->body);
        } else {
          // Not an error of the item: its pages are still stored, and without an accounts body the
          // step that adds accounts is passed over.
          log::warn(kTransactionsSyncTarget, "transactions_sync: accounts the pages name could not be fetched",
                    {{"item_id", s.item_id},
                     {"error", accounts ? "HTTP_" + std::to_string(accounts->status) : accounts.error().text()}});
        }
      }
    }
    fetches.push_back(std::move(f));
  }
  // The last request is done, so the token copies are dropped before the storing begins.
  states.clear();

  Report report;
  // One lock period covers all items and the steps after them. If the database was closed during
  // the fetch, nothing is stored and the command answers with that status.
  auto stored = with_open_db(db, [&](db::Connection& conn) {
    apply_sync_outcome(conn, start->user, fetches, report);
    run_after_sync_steps(conn, start->user);
  });
  if (!stored) return std::unexpected(stored.error());
  // Sent even when single items failed, since their error marks and the other items' rows may have
  // changed what is shown.
  emit_accounts_changed(app, kSourceSyncTransactions);
  return report.done();
}

}  // namespace tobrink::services::plaid
