/*
 * Fetches one product, liabilities or investment holdings, for the user's items through the proxy,
 * replaces the stored rows and reads them back for display. Both sync entry points fill a
 * ProductSync description and hand it to run_product_sync, which does its work in two passes:
 * first the requests, then, under one with_open_db call, the classification and storing of each
 * reply. One item's failure becomes an entry in the report and does not stop the others. A reply
 * is parsed in full before old rows are deleted, so a body that cannot be read leaves the earlier
 * rows in place. The list and read functions at the end use only the database.
 */
#include "services/plaid/product_sync.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "db/row_read.hpp"
#include "platform/framework/app.hpp"
#include "services/money/dollars.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/config.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/liabilities_store.hpp"
#include "services/plaid/proxy_client.hpp"
#include "services/plaid/sync_common.hpp"

namespace tobrink::services::plaid {

namespace {

// What the request pass leaves for the storing pass. Three states occur: had_token false with
// neither failure nor reply, had_token true with failure set, or had_token true with reply set.
// classify depends on this when it dereferences reply.
struct Fetch {
  std::string item_id;
  std::optional<std::string> institution;
  int64_t item_pk = 0;
  bool had_token = false;
  std::optional<std::string> failure;
  std::optional<ProxyResponse> reply;
};

// One item's entry in the report. persisted is above zero only for an applied item, and code and
// message stay empty there.
struct Result {
  PlaidItemSyncOutcome outcome = PlaidItemSyncOutcome::errored;
  int64_t persisted = 0;
  std::optional<std::string> code;
  std::optional<std::string> message;
};

// Turns one fetch into an outcome and, when the reply is a success, stores its rows through
// sync.store. It returns a Result rather than an error, so the caller's loop goes on to the next
// item. The order of the checks decides the outcome: transport failure, missing token, success,
// skip codes, reauth, then any other refusal.
Result classify(const ProductSync& sync, db::Connection& conn, const Fetch& f) {
  if (f.failure) {
    (void)record_item_error(conn, f.item_id, kNetworkError);
    return {PlaidItemSyncOutcome::errored, 0, std::string(kNetworkError), std::string(sync.internal_prefix) + *f.failure};
  }
  // An item without a token is only reported; unlike the error branches, this one records no item
  // error.
  if (!f.had_token) return {PlaidItemSyncOutcome::no_access_token, 0, std::string(kMissingAccessToken), std::nullopt};
  // Safe to dereference only after the two checks above: a fetch that had a token and no failure
  // holds a reply.
  const ProxyResponse& r = *f.reply;
  if (is_success(r)) {
    StoreOutcome stored = sync.store(conn, f.item_id, f.item_pk, r.body);
    // The same code is recorded whether the body did not parse or a statement failed; the message
    // carries the difference.
    if (stored.failure) {
      (void)record_item_error(conn, f.item_id, sync.parse_error);
      return {PlaidItemSyncOutcome::errored, 0, std::string(sync.parse_error), stored.failure};
    }
    // The rows are committed: a failing mark does not undo that.
    if (auto m = mark_item_synced_active(conn, f.item_id, core::now_rfc3339_millis()); !m)
      log::warn(kPlaidCommandsTarget, std::string(sync.command) + ": mark_item_synced_active failed after commit",
                {{"item_id", f.item_id}, {"error", m.error().detail}});
    return {PlaidItemSyncOutcome::applied, stored.persisted, std::nullopt, std::nullopt};
  }
  // The codes are searched as plain text in the whole body, so a match does not need the error
  // fields to parse; if no code can be read from them, kProductNotEnabled is reported. This comes
  // before the reauth check, so a body matching both is skipped, and no error is recorded against
  // the item.
  for (const char* c : sync.skip_codes)
    if (r.body.find(c) != std::string::npos)
      return {PlaidItemSyncOutcome::skipped, 0, vendor_error_code(r.body, sync.error_type_read).value_or(kProductNotEnabled),
              std::nullopt};
  if (auto code = reauth_code(r.body, sync.error_type_read)) {
    (void)record_item_error(conn, f.item_id, *code);
    return {PlaidItemSyncOutcome::needs_reauth, 0, *code, std::nullopt};
  }
  // Without a readable vendor code the HTTP status stands in: a 502 with a plain text body is
  // recorded as HTTP_502.
  std::string code = vendor_error_code(r.body, sync.error_type_read).value_or("HTTP_" + std::to_string(r.status));
  (void)record_item_error(conn, f.item_id, code);
  return {PlaidItemSyncOutcome::errored, 0, code, vendor_error_message(r.body, sync.error_type_read)};
}

// Tallies the outcomes and lists the items in fetch order. Each result raises exactly one of four
// counters, so they add up to itemsProcessed. With one item applied with 3 rows, one without a
// token and one errored, the report says processed 3, applied 1, skipped 1, errored 1 and a total
// of 3 rows.
json::Value report_json(const ProductSync& sync, const std::vector<std::pair<const Fetch*, Result>>& results) {
  std::uint64_t applied = 0, skipped = 0, errored = 0, reauth = 0, total = 0;
  json::Value list = json::Value::array();
  for (const auto& [f, r] : results) {
    switch (r.outcome) {
      case PlaidItemSyncOutcome::applied: ++applied; break;
      case PlaidItemSyncOutcome::skipped:
      // A missing token shares the skipped counter, while the item's own entry keeps its distinct
      // outcome text.
      case PlaidItemSyncOutcome::no_access_token: ++skipped; break;
      case PlaidItemSyncOutcome::errored: ++errored; break;
      case PlaidItemSyncOutcome::needs_reauth: ++reauth; break;
    }
    total += static_cast<std::uint64_t>(r.persisted);
    list.push_back(json::ObjectWriter{}
                       .field("itemIdPk", f->item_pk)
                       .field("itemId", f->item_id)
                       .field("institution", f->institution)
                       .field("outcome", outcome_text(r.outcome))
                       .field(sync.counter_key, static_cast<std::uint64_t>(r.persisted))
                       .field("errorCode", r.code)
                       .field("message", r.message)
                       .done());
  }
  return json::ObjectWriter{}
      .field("itemsProcessed", static_cast<std::uint64_t>(results.size()))
      .field("itemsApplied", applied)
      .field("itemsSkipped", skipped)
      .field("itemsErrored", errored)
      .field("itemsNeedsReauth", reauth)
      .field(sync.total_key, total)
      .field("results", std::move(list))
      .done();
}

// ---- liabilities ----

constexpr const char* kLiabilitySkipCodes[] = {"INVALID_PRODUCT_OR_ITEM_PRODUCT_NOT_ENABLED", "PRODUCT_NOT_ENABLED",
                                               "PRODUCT_NOT_READY", "PRODUCT_NOT_SUPPORTED", "NO_LIABILITY_ACCOUNTS"};
// The order must match the bucket array in store_liabilities, which picks the type by index.
// list_liabilities_for_user also accepts only these names, so a type added to the stored rows must
// be added here.
constexpr const char* kLiabilityTypes[] = {"credit", "student", "mortgage"};
// Starts both the transport failure messages and the parse failure messages of this product. It
// ends in a colon and a space because the pieces are joined without a separator.
constexpr const char* kLiabilitiesInternal = "plaid liabilities sync internal: ";

// Entries stay raw JSON, since the whole object is stored as the liability's details and only
// account_id is read out of it.
struct LiabilityBuckets {
  std::vector<json::Value> credit, student, mortgage;
};
struct LiabilitiesEnvelope {
  LiabilityBuckets liabilities;
};

// A bucket missing from the reply is left empty instead of failing the parse, as an item may have
// only some kinds of liability.
constexpr auto liability_buckets_fields = [](auto& x, auto& f) {
  f.defaulted("credit", x.credit);
  f.defaulted("student", x.student);
  f.defaulted("mortgage", x.mortgage);
};

json::Status from_json(json::Input in, LiabilityBuckets& out) {
  return json::read_fields(in, out, "PlaidLiabilitiesBuckets", liability_buckets_fields);
}

constexpr auto liabilities_envelope_fields = [](auto& x, auto& f) { f.defaulted("liabilities", x.liabilities); };

json::Status from_json(json::Input in, LiabilitiesEnvelope& out) {
  return json::read_fields(in, out, "PlaidLiabilitiesEnvelope", liabilities_envelope_fields);
}

// ---- holdings ----

constexpr const char* kHoldingSkipCodes[] = {"INVALID_PRODUCT_OR_ITEM_PRODUCT_NOT_ENABLED", "PRODUCT_NOT_ENABLED",
                                             "PRODUCT_NOT_READY", "PRODUCT_NOT_SUPPORTED", "NO_INVESTMENT_ACCOUNTS"};
constexpr const char* kHoldingsInternal = "plaid sync internal: ";

// Amounts are in dollars as received and become cents when the row is written. The optional ones
// may be absent; the ids and the quantity may not.
struct PlaidHoldingRaw {
  std::string account_id;
  std::string security_id;
  double quantity = 0;
  std::optional<double> institution_price;
  std::optional<double> institution_value;
  std::optional<double> cost_basis;
  std::optional<std::string> iso_currency_code;
};
struct PlaidSecurityRaw {
  std::string security_id;
  std::optional<std::string> name;
  std::optional<std::string> ticker_symbol;
  std::optional<std::string> type;
};
// Holdings name their security by id only, so store_holdings joins the two lists to get name,
// ticker and type.
struct HoldingsBody {
  std::vector<PlaidHoldingRaw> holdings;
  std::vector<PlaidSecurityRaw> securities;
};

// A holding lacking a required field fails the parse of the body, and then none of the item's
// holdings are replaced.
constexpr auto plaid_holding_raw_fields = [](auto& x, auto& f) {
  f.required("account_id", x.account_id);
  f.required("security_id", x.security_id);
  f.required("quantity", x.quantity);
  f.optional("institution_price", x.institution_price);
  f.optional("institution_value", x.institution_value);
  f.optional("cost_basis", x.cost_basis);
  f.optional("iso_currency_code", x.iso_currency_code);
};

json::Status from_json(json::Input in, PlaidHoldingRaw& out) {
  return json::read_fields(in, out, "PlaidHoldingRaw", plaid_holding_raw_fields);
}

constexpr auto plaid_security_raw_fields = [](auto& x, auto& f) {
  f.required("security_id", x.security_id);
  f.optional("name", x.name);
  f.optional("ticker_symbol", x.ticker_symbol);
  f.optional("type", x.type);
};

json::Status from_json(json::Input in, PlaidSecurityRaw& out) {
  return json::read_fields(in, out, "PlaidSecurityRaw", plaid_security_raw_fields);
}

constexpr auto holdings_body_fields = [](auto& x, auto& f) {
  f.defaulted("holdings", x.holdings);
  f.defaulted("securities", x.securities);
};

json::Status from_json(json::Input in, HoldingsBody& out) {
  return json::read_fields(in, out, "InvestmentsHoldingsResponseBody", holdings_body_fields);
}

// Plain concatenation: the holdings prefix, "holdings parse failed: " and the reader's error give
// "plaid sync internal: holdings parse failed: " followed by that error.
std::string parse_failure(std::string_view prefix, std::string_view what, std::string_view reader_error) {
  std::string out(prefix);
  out.append(what);
  out.append(reader_error);
  return out;
}

// Replaces the rows of the item's accounts: the delete, then each insert, in one
// transaction; nothing changes when a statement fails.
template <typename Delete, typename Insert>
core::Result<int64_t> replace_rows(db::Connection& conn, Delete&& remove, Insert&& insert) {
  // Each early return below leaves before commit, so the transaction ends uncommitted and the
  // deleted rows stay. The count from insert is returned only once the commit has succeeded.
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(tx.error());
  if (auto d = remove(); !d) return std::unexpected(d.error());
  auto n = insert();
  if (!n) return n;
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return n;
}

}  // namespace

// Runs one product over all items that begin_sync returns. An error comes back only when the run
// as a whole cannot proceed: begin_sync fails, no proxy address is set, or with_open_db fails.
// Trouble with a single item appears in the report instead.
core::Result<json::Value> run_product_sync(const ProductSync& sync, db::DbHandle& db,
                                           std::span<const std::uint8_t> master_key,
                                           platform::framework::App& app) {
  auto start = begin_sync(db, master_key, sync.command);
  if (!start) return std::unexpected(start.error());
  // Checked before the proxy address, so a user with no items gets an empty report even when the
  // proxy is not configured. No snapshot is refreshed and no event is sent on this path.
  if (start->items.empty()) return report_json(sync, {});
  const std::string base = plaid_proxy_base_url();
  if (base.empty()) return std::unexpected(core::Status::of(core::Code::not_configured));

  std::vector<Fetch> fetches;
  fetches.reserve(start->items.size());
  for (auto& item : start->items) {
    // had_token is taken here because the token itself is dropped right after its request, long
    // before classify asks whether there was one.
    Fetch f{item.item_id, item.institution, item.item_pk, item.access_token.has_value(), std::nullopt, std::nullopt};
    if (item.access_token) {
      auto reply = post_access_token(base, sync.path, item.access_token->view(), start->credential.view());
      // The token is not needed once the request has returned, so it is released before the next
      // item's request instead of living until the end of the run.
      item.access_token.reset();
      if (!reply) {
        f.failure = reply.error().text();
      } else {
        // The refusal is only noted here. The reply is still kept and classified like any other,
        // and the loop goes on with the remaining items.
        if (is_rate_limit_refusal(*reply)) (void)note_rate_limit(*reply);
        f.reply = std::move(*reply);
      }
    }
    fetches.push_back(std::move(f));
  }

  // The results point into fetches, so that vector must not grow or be moved from until the report
  // is built.
  std::vector<std::pair<const Fetch*, Result>> results;
  // All requests are finished by now, so the connection is not held during network waits. The
  // snapshot is refreshed once, after the last item, so that it sees the rows of every item stored
  // in this run.
  auto stored = with_open_db(db, [&](db::Connection& conn) {
    for (const auto& f : fetches) results.emplace_back(&f, classify(sync, conn, f));
    refresh_todays_snapshot(conn, sync.source);
  });
  if (!stored) return std::unexpected(stored.error());
  // Sent only after the storing pass has succeeded, so listeners that read again find the new
  // rows. It is sent even if no item was applied.
  emit_accounts_changed(app, sync.source);
  return report_json(sync, results);
}

// Replaces the item's liabilities with those in the body. Empty or missing buckets are a valid
// reply: the old rows are deleted, none are inserted, and the item counts as applied with 0 rows.
// A repeated key in the JSON is accepted and its last value is used.
StoreOutcome store_liabilities(db::Connection& conn, std::string_view, int64_t item_pk, std::string_view body) {
  auto parsed = json::from_text<LiabilitiesEnvelope>(body, json::ParseOptions{json::Duplicates::last_wins});
  if (!parsed) return {0, parse_failure(kLiabilitiesInternal, "liabilities parse failed: ", parsed.error().message)};
  struct Row {
    const char* type;
    std::string account_id;
    // Points into the parsed envelope, which therefore has to outlive the rows.
    const json::Value* details;
  };
  std::vector<Row> rows;
  const std::vector<json::Value>* buckets[] = {&parsed->liabilities.credit, &parsed->liabilities.student,
                                               &parsed->liabilities.mortgage};
  // The index b selects both the bucket and its type name: b = 1 reads the student bucket and
  // labels its rows "student".
  for (std::size_t b = 0; b < std::size(buckets); ++b)
    for (const auto& v : *buckets[b]) {
      // An entry that is not an object, or whose account_id is missing or not a string, is passed
      // over without failing the rest. It is not counted in the returned number.
      const json::Value* id = v.is_object() ? v.find("account_id") : nullptr;
      if (id && id->is_string()) rows.push_back({kLiabilityTypes[b], id->as_string(), &v});
    }
  const std::string now = core::now_rfc3339_millis();
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  // Sorted keys make the stored text independent of the order in which the vendor sends them.
  for (const auto& r : rows) texts.push_back(json::dump(*r.details, json::DumpOptions{.sort_keys = true}));
  std::vector<NewLiability> stored;
  for (std::size_t i = 0; i < rows.size(); ++i) stored.push_back({rows[i].account_id, rows[i].type, texts[i]});
  auto n = replace_rows(
      conn, [&] { return delete_item_liabilities(conn, item_pk); },
      [&] { return insert_liabilities(conn, stored, now); });
  if (!n) return {0, n.error().detail};
  return {*n, std::nullopt};
}

// Replaces the holdings of the item's accounts with those in the body. As with liabilities, a
// successful reply with no holdings clears the old rows.
StoreOutcome store_holdings(db::Connection& conn, std::string_view, int64_t item_pk, std::string_view body) {
  auto parsed = json::from_text<HoldingsBody>(body);
  if (!parsed) return {0, parse_failure(kHoldingsInternal, "holdings parse failed: ", parsed.error().message)};
  // Keys and values both refer to strings and objects inside parsed, so parsed must stay alive and
  // unchanged while the map is used.
  std::unordered_map<std::string_view, const PlaidSecurityRaw*> securities;
  for (const auto& s : parsed->securities) securities[s.security_id] = &s;  // the later one wins
  // One timestamp for the whole reply, so all rows written together carry the same last_synced_at.
  const std::string now = core::now_rfc3339_millis();
  auto n = replace_rows(
      conn,
      [&] {
        // Holdings rows carry no item id, so the item is reached through its accounts. This also
        // removes holdings of accounts that the new reply no longer mentions.
        return conn.execute(
            "DELETE FROM account_holdings WHERE account_id IN (SELECT id FROM accounts WHERE plaid_item_id = ?1)",
            {item_pk});
      },
      [&]() -> db::SqlResult<int64_t> {
        // Prepared once and executed for each holding. The values in the execute call must keep
        // the order of the columns named here.
        auto st = conn.prepare(
            "INSERT INTO account_holdings (account_id, security_id, security_name, ticker_symbol, security_type, "
            "quantity, institution_price_cents, institution_value_cents, cost_basis_cents, iso_currency_code, "
            "last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        if (!st) return std::unexpected(st.error());
        int64_t written = 0;
        for (const auto& h : parsed->holdings) {
          auto it = securities.find(h.security_id);
          // A holding whose security is not in the reply is still stored, with name, ticker and
          // type left empty.
          const PlaidSecurityRaw* sec = it == securities.end() ? nullptr : it->second;
          const std::optional<std::string> none;
          auto w = st->execute({h.account_id, h.security_id, sec ? sec->name : none, sec ? sec->ticker_symbol : none,
                                sec ? sec->type : none, h.quantity, money::dollars_to_cents(h.institution_price),
                                money::dollars_to_cents(h.institution_value), money::dollars_to_cents(h.cost_basis),
                                h.iso_currency_code.value_or("USD"), now});
          // Returning here makes replace_rows leave without committing, so rows already inserted
          // by this loop are undone too.
          if (!w) return std::unexpected(w.error());
          ++written;
        }
        return written;
      });
  if (!n) return {0, n.error().detail};
  return {*n, std::nullopt};
}

core::Result<json::Value> sync_liabilities(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                           platform::framework::App& app) {
  // The values follow the field order of ProductSync. The flag before the store function is
  // error_type_read, which classify passes to the vendor error readers; it is false here and true
  // for holdings.
  static const ProductSync sync{"plaid_sync_liabilities", "/liabilities/get", kSourceSyncLiabilities,
                                kLiabilitySkipCodes,      kLiabilitiesInternal, kLiabilitiesParseError,
                                "liabilitiesPersisted",   "totalLiabilitiesPersisted", false, store_liabilities};
  return run_product_sync(sync, db, master_key, app);
}

core::Result<json::Value> sync_holdings(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                        platform::framework::App& app) {
  static const ProductSync sync{"plaid_sync_holdings",  "/investments/holdings/get", kSourceSyncHoldings,
                                kHoldingSkipCodes,      kHoldingsInternal,           kHoldingsParseError,
                                "holdingsPersisted",    "totalHoldingsPersisted",    true, store_holdings};
  return run_product_sync(sync, db, master_key, app);
}

// Builds the page's list from the stored rows. The two kinds of bad data are treated differently:
// an unknown type fails the whole call, while details that do not parse cost only that entry's
// details.
core::Result<json::Value> list_liabilities_for_user(db::Connection& conn, int64_t user_id) {
  auto rows = list_user_liabilities(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  json::Value out = json::Value::array();
  for (const auto& l : *rows) {
    if (std::find(std::begin(kLiabilityTypes), std::end(kLiabilityTypes), l.type) == std::end(kLiabilityTypes))
      return std::unexpected(core::Status::database("unknown liability type: " + l.type));
    auto value = json::parse(l.details_json);
    // Details that cannot be parsed are replaced by a default json::Value, so the account, type
    // and sync time still reach the caller.
    out.push_back(json::ObjectWriter{}
                      .field("accountId", l.account_id)
                      .field("type", l.type)
                      .field("details", value ? std::move(*value) : json::Value())
                      .field("lastSyncedAt", l.last_synced_at)
                      .done());
  }
  return out;
}

core::Result<std::vector<StoredHolding>> read_holdings_for_user(db::Connection& conn, int64_t user_id) {
  // The IS NULL term sorts as 0 or 1, which puts holdings without a value last. Values of 500,
  // none and 900 cents come back as 900, 500, none; equal values are ordered by name. The column
  // positions here are the indexes the row reader uses.
  auto rows = conn.query_all(
      "SELECT h.account_id, a.plaid_item_id, h.security_id, h.security_name, h.ticker_symbol, h.security_type, "
      "h.quantity, h.institution_price_cents, h.institution_value_cents, h.cost_basis_cents, h.iso_currency_code, "
      "h.last_synced_at FROM account_holdings h JOIN accounts a ON a.id = h.account_id WHERE a.user_id = ?1 ORDER BY "
      "h.institution_value_cents IS NULL, h.institution_value_cents DESC, h.security_name ASC",
      {user_id}, [](const db::Row& r) -> db::SqlResult<StoredHolding> {
        auto account = r.get_text(0);
        auto item = r.get_i64(1);
        auto security = r.get_text(2);
        auto name = r.get_opt_text(3);
        auto ticker = r.get_opt_text(4);
        auto type = r.get_opt_text(5);
        auto quantity = r.get_f64(6);
        auto price = r.get_opt_i64(7);
        auto value = r.get_opt_i64(8);
        auto basis = r.get_opt_i64(9);
        auto currency = r.get_text(10);
        auto synced = r.get_text(11);
        // Every column must be in this list, because the return below dereferences all of them
        // without a further check.
        if (const db::SqlError* e =
                db::first_error(account, item, security, name, ticker, type, quantity, price, value, basis, currency, synced))
          return std::unexpected(*e);
        return StoredHolding{std::move(*account), *item,  std::move(*security), std::move(*name),
                             std::move(*ticker),  std::move(*type), *quantity, *price, *value, *basis,
                             std::move(*currency), std::move(*synced)};
      });
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

// Keeps the order of read_holdings_for_user, so the largest values come first. Amounts stay in
// integer cents, and optional fields are passed on as they were read.
core::Result<json::Value> list_holdings_for_user(db::Connection& conn, int64_t user_id) {
  auto rows = read_holdings_for_user(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  json::Value out = json::Value::array();
  for (const auto& h : *rows)
    out.push_back(json::ObjectWriter{}
                      .field("accountId", h.account_id)
                      .field("plaidItemId", h.plaid_item_id)
                      .field("securityId", h.security_id)
                      .field("securityName", h.security_name)
                      .field("tickerSymbol", h.ticker_symbol)
                      .field("securityType", h.security_type)
                      .field("quantity", h.quantity)
                      .field("institutionPriceCents", h.institution_price_cents)
                      .field("institutionValueCents", h.institution_value_cents)
                      .field("costBasisCents", h.cost_basis_cents)
                      .field("isoCurrencyCode", h.iso_currency_code)
                      .field("lastSyncedAt", h.last_synced_at)
                      .done());
  return out;
}

// Returns only holdings worth more than zero, so callers need no check for missing, zero or
// negative values. The query sets no order, and the same ticker can appear once per account.
core::Result<std::vector<ValuedHolding>> read_valued_holdings(db::Connection& conn, int64_t user_id) {
  auto rows = conn.query_all(
      "SELECT h.ticker_symbol, h.security_name, h.institution_value_cents FROM account_holdings h JOIN accounts a ON "
      "a.id = h.account_id WHERE a.user_id = ?1 AND h.institution_value_cents IS NOT NULL AND h.institution_value_cents "
      "> 0",
      {user_id}, [](const db::Row& r) -> db::SqlResult<ValuedHolding> {
        auto t = r.get_opt_text(0);
        if (!t) return std::unexpected(t.error());
        auto n = r.get_opt_text(1);
        if (!n) return std::unexpected(n.error());
        auto v = r.get_i64(2);
        if (!v) return std::unexpected(v.error());
        // The name and ticker may still be empty, as only the value is filtered by the query.
        return ValuedHolding{*t, *n, *v};
      });
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

}  // namespace tobrink::services::plaid
