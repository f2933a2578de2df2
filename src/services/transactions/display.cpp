/*
 * Reads transactions through the transaction_display view and gives them as records or as JSON
 * text. A filter from the wire becomes one bound, paged statement in prepare_display, which both
 * readers share. One reader maps each row to a TransactionDisplay and passes it to a callback; the
 * other writes the row's JSON straight into a string, without building values. The two JSON forms
 * must agree, so a new field has to be added to the column enum, the name table, the row mapping,
 * into_json and the member table. Counts and tax totals have statements of their own.
 */
#include "services/transactions/display.hpp"

#include <array>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "db/column_text.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::transactions {

namespace {

// Fixed fragments only: values from the filter are always bound.
constexpr std::string_view kSelectDisplay = "SELECT * FROM transaction_display WHERE ";
// The bare placeholders of these conditions are numbered by their place in the finished statement,
// so prepare_display must push each value at the moment it adds the condition.
constexpr std::string_view kCondUser = "user_id = ?";
constexpr std::string_view kCondNotRemoved = "removed = 0";
// The NULL test keeps rows without an overlay: for them "excluded = 0" alone is NULL, not true,
// and WHERE would drop them. The transfer condition works the same way.
constexpr std::string_view kCondNotExcluded = "(excluded IS NULL OR excluded = 0)";
constexpr std::string_view kCondNotTransfer = "(is_transfer IS NULL OR is_transfer = 0)";
// Names the accounts to leave out rather than those to keep, so a transaction whose account has no
// row in accounts still passes. It needs the user id a second time.
constexpr std::string_view kCondAccountInclusion =
    "account_id NOT IN (SELECT id FROM accounts WHERE user_id = ? AND included_in_aggregations = 0)";
constexpr std::string_view kCondStartDate = "date >= ?";
constexpr std::string_view kCondEndDate = "date <= ?";
constexpr std::string_view kCondAccount = "account_id = ?";
constexpr std::string_view kCondTaxAny = "tax_category IS NOT NULL";
constexpr std::string_view kCondTaxNone = "tax_category IS NULL";
constexpr std::string_view kCondTaxExact = "tax_category = ?";
// The id settles the order within a date. Without it, rows of the same day could change places
// between two pages, and one could be shown twice or missed.
constexpr std::string_view kOrderAndPage = " ORDER BY date DESC, id ASC LIMIT ? OFFSET ?";

// Counts the raw table, so excluded rows and transfers are included. The bare placeholder after ?1
// takes the next number, 2, and so the user id is bound twice.
constexpr const char* kCountSql =
    "SELECT COUNT(*) FROM transactions_raw WHERE user_id = ?1 AND removed = 0 AND "
    "account_id NOT IN (SELECT id FROM accounts WHERE user_id = ? AND included_in_aggregations = 0)";

// The bare placeholder is number 2 here, between ?1 and the explicit ?3 and ?4; the values must be
// bound as user, user, start, end. Both dates are inclusive.
constexpr const char* kTaxTotalsSql =
    "SELECT tax_category, amount_cents FROM transaction_display WHERE user_id = ?1 AND removed = 0 AND "
    "(excluded IS NULL OR excluded = 0) AND (is_transfer IS NULL OR is_transfer = 0) AND tax_category IS NOT NULL AND "
    "account_id NOT IN (SELECT id FROM accounts WHERE user_id = ? AND included_in_aggregations = 0)"
    " AND date >= ?3 AND date <= ?4";

// Used by both the record and the JSON text when effective_source is NULL; the two must give the
// same value.
constexpr std::string_view kEffectiveSourceDefault = "plaid";

// The view's columns that the record carries, in record order.
enum Col {
  // The enumerators index kColumnNames and the column positions found from it. cCount must stay
  // last, as it sizes both tables.
  cId, cUserId, cItemId, cAccountId, cPlaidCategory, cPlaidSubcategory, cAmountCents, cIsoCurrencyCode, cDate,
  cPostedDate, cMerchantName, cRawDescription, cPending, cRemoved, cFirstSeenAt, cLastSyncedAt, cUserCategory,
  cTaxCategory, cUserNote, cExcluded, cCategorizedBy, cCategorizedByRuleId, cRecurringBillId, cIsTransfer,
  cTransferPartnerId, cOverlayUpdatedAt, cEffectiveCategory, cEffectiveSource, cCount
};

// Must follow the order of Col entry by entry. A swapped pair of names would compile and put one
// column's value in the other's field.
constexpr std::array<std::string_view, cCount> kColumnNames = {
    "id", "user_id", "item_id", "account_id", "plaid_category", "plaid_subcategory", "amount_cents",
    "iso_currency_code", "date", "posted_date", "merchant_name", "raw_description", "pending", "removed",
    "first_seen_at", "last_synced_at", "user_category", "tax_category", "user_note", "excluded", "categorized_by",
    "categorized_by_rule_id", "recurring_bill_id", "is_transfer", "transfer_partner_id", "overlay_updated_at",
    "effective_category", "effective_source"};

constexpr std::string_view kTaxAny = "any";
constexpr std::string_view kTaxNone = "none";
constexpr std::string_view kTaxExact = "exact";
constexpr std::array<std::string_view, 3> kTaxVariants = {kTaxAny, kTaxNone, kTaxExact};

}  // namespace

// ---- wire ----

namespace {
// The overloads let one put call serve every field type: texts are moved out of the record,
// numbers and flags are copied, and an empty optional becomes JSON null.
json::Value take_value(std::string& s) { return json::Value(std::move(s)); }
json::Value take_value(std::optional<std::string>& s) { return s ? json::Value(std::move(*s)) : json::Value(); }
json::Value take_value(int64_t v) { return json::Value(v); }
json::Value take_value(bool v) { return json::Value(v); }
}  // namespace

// A list page holds up to 25,000 of these: the texts are moved, not copied, and the
// members are placed directly (each key once, in record order) rather than through
// the writer's repeated-key check.
json::Value into_json(TransactionDisplay&& t) {
  json::Value::Object o;
  // The number of members placed below; with it the object does not have to grow while it is
  // filled.
  o.reserve(28);
  auto put = [&](const char* key, auto& value) { o.emplace_back(key, take_value(value)); };
  put("id", t.id);
  put("userId", t.user_id);
  put("itemId", t.item_id);
  put("accountId", t.account_id);
  put("plaidCategory", t.plaid_category);
  put("plaidSubcategory", t.plaid_subcategory);
  put("amountCents", t.amount_cents);
  put("isoCurrencyCode", t.iso_currency_code);
  put("date", t.date);
  put("postedDate", t.posted_date);
  put("merchantName", t.merchant_name);
  put("rawDescription", t.raw_description);
  put("pending", t.pending);
  put("removed", t.removed);
  put("firstSeenAt", t.first_seen_at);
  put("lastSyncedAt", t.last_synced_at);
  put("userCategory", t.user_category);
  put("taxCategory", t.tax_category);
  put("userNote", t.user_note);
  put("excluded", t.excluded);
  put("categorizedBy", t.categorized_by);
  put("categorizedByRuleId", t.categorized_by_rule_id);
  put("recurringBillId", t.recurring_bill_id);
  put("isTransfer", t.is_transfer);
  put("transferPartnerId", t.transfer_partner_id);
  put("overlayUpdatedAt", t.overlay_updated_at);
  put("effectiveCategory", t.effective_category);
  put("effectiveSource", t.effective_source);
  return json::Value(std::move(o));
}

// Works on a copy, because into_json empties the texts of the record it is given.
json::Value to_json(const TransactionDisplay& t) { return into_json(TransactionDisplay(t)); }

// Accepts a bare name or an object with a single key: "any", "none", {"any":null} and
// {"exact":"Medical"} are read, while "exact" alone, {"any":1} and an object with two keys are
// errors. out is assigned only once the whole value has been accepted.
json::Status from_json(json::Input in, TaxCategoryFilter& out) {
  // Stays null for the bare name, which is how the branches below tell "any" from {"any":null}.
  const json::Value* payload = nullptr;
  std::string_view name;
  if (in->is_string()) {
    name = in->as_string();
  } else if (in->is_object() && in->as_object().size() == 1) {
    name = in->as_object().front().first;
    payload = &in->as_object().front().second;
  } else if (in->is_object()) {
    return std::unexpected(json::invalid_value(json::describe(in.value()), "map with a single key"));
  } else {
    return std::unexpected(json::invalid_type(in.value(), "string or map"));
  }
  if (name == kTaxAny || name == kTaxNone) {
    if (payload && !payload->is_null()) return std::unexpected(json::invalid_type(*payload, "unit variant"));
    out = name == kTaxAny ? TaxCategoryFilter::of_any() : TaxCategoryFilter::of_none();
    return {};
  }
  if (name == kTaxExact) {
    if (!payload) return std::unexpected(json::invalid_type(json::Unexpected{"unit variant"}, "newtype variant"));
    std::string category;
    // Read through in.at, so the payload must be a string; the reader's own error is passed on.
    if (auto s = json::read(in.at(*payload), category); !s) return s;
    out = TaxCategoryFilter::of_exact(std::move(category));
    return {};
  }
  return std::unexpected(json::unknown_variant(name, kTaxVariants));
}

// The three include flags have a default when absent, while respectAccountInclusion stays unset
// and is taken as true when the statement is built.
constexpr auto list_transactions_filter_fields = [](auto& x, auto& f) {
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
  f.defaulted("includeRemoved", x.include_removed);
  f.defaulted("includeExcluded", x.include_excluded);
  f.defaulted("includeTransfers", x.include_transfers);
  f.optional("respectAccountInclusion", x.respect_account_inclusion);
  f.optional("taxCategory", x.tax_category);
  f.optional("accountId", x.account_id);
  f.optional("limit", x.limit);
  f.optional("offset", x.offset);
};

json::Status from_json(json::Input in, ListTransactionsFilter& out) {
  return json::read_fields(in, out, "ListTransactionsFilter", list_transactions_filter_fields);
}

// An absent, zero or negative limit gives the default page, and a larger one is held to the
// maximum: 40 stays 40, while 0 and -5 give the default. The JSON writer sizes its buffer with the
// same function, so both work with the same page length.
int64_t effective_limit(const ListTransactionsFilter& filter) {
  if (filter.limit && *filter.limit > 0) return std::min(*filter.limit, kMaxPageLimit);
  return kDefaultPageLimit;
}

json::Value to_json(const TaxTotals& t) {
  // The category names are the keys of both objects; they come from map keys, so none is repeated.
  json::Value by = json::Value::object();
  for (const auto& [k, v] : t.by_category) by.push_member(k, v);
  json::Value counts = json::Value::object();
  for (const auto& [k, v] : t.count_by_category) counts.push_member(k, v);
  return json::ObjectWriter{}
      .field("byCategory", by)
      .field("countByCategory", counts)
      .field("grandTotalCents", t.grand_total_cents)
      .done();
}

// ---- rows ----

db::SqlResult<TransactionDisplayColumns> TransactionDisplayColumns::of(const db::Row& row) {
  // Columns are found by name because the statement is SELECT *: the view may order them
  // differently or carry others. The positions hold for every row of the same statement, so one
  // lookup is enough.
  auto found = db::column_indexes(row, kColumnNames);
  if (!found) return std::unexpected(found.error());
  TransactionDisplayColumns c;
  c.index_ = *found;
  return c;
}

// Reads a row with positions already looked up. A column error is recorded in failed and tested
// once after the last column, so a partly filled record is never returned.
db::SqlResult<TransactionDisplay> map_transaction_display_row(const db::Row& row, const TransactionDisplayColumns& c) {
  TransactionDisplay t;
  std::optional<db::SqlError> failed;
  auto take = [&](Col col, auto& out) { db::take(row, c.index_[col], out, failed); };
  // Booleans of the overlay read false when the column is NULL (no overlay).
  auto flag = [&](Col col, bool& out) {
    // Read as an optional so that NULL is not an error; any value other than 0 counts as true.
    std::optional<int64_t> v;
    take(col, v);
    out = v.value_or(0) != 0;
  };
  take(cId, t.id);
  take(cUserId, t.user_id);
  take(cItemId, t.item_id);
  take(cAccountId, t.account_id);
  take(cPlaidCategory, t.plaid_category);
  take(cPlaidSubcategory, t.plaid_subcategory);
  take(cAmountCents, t.amount_cents);
  take(cIsoCurrencyCode, t.iso_currency_code);
  take(cDate, t.date);
  take(cPostedDate, t.posted_date);
  take(cMerchantName, t.merchant_name);
  take(cRawDescription, t.raw_description);
  flag(cPending, t.pending);
  flag(cRemoved, t.removed);
  take(cFirstSeenAt, t.first_seen_at);
  take(cLastSyncedAt, t.last_synced_at);
  take(cUserCategory, t.user_category);
  take(cTaxCategory, t.tax_category);
  take(cUserNote, t.user_note);
  flag(cExcluded, t.excluded);
  take(cCategorizedBy, t.categorized_by);
  take(cCategorizedByRuleId, t.categorized_by_rule_id);
  take(cRecurringBillId, t.recurring_bill_id);
  flag(cIsTransfer, t.is_transfer);
  take(cTransferPartnerId, t.transfer_partner_id);
  take(cOverlayUpdatedAt, t.overlay_updated_at);
  take(cEffectiveCategory, t.effective_category);
  // Read into an optional first, since the record's own field is a plain string and the column may
  // be NULL.
  std::optional<std::string> source;
  take(cEffectiveSource, source);
  if (failed) return std::unexpected(*failed);
  t.effective_source = source.value_or(std::string(kEffectiveSourceDefault));
  return t;
}

// Looks the columns up again on each call, which suits a single row; a loop should keep the
// positions and use the other overload.
db::SqlResult<TransactionDisplay> map_transaction_display_row(const db::Row& row) {
  auto columns = TransactionDisplayColumns::of(row);
  if (!columns) return std::unexpected(columns.error());
  return map_transaction_display_row(row, *columns);
}

// ---- queries ----

namespace {

// The filtered, paged statement over the view, bound.
core::Result<db::Statement> prepare_display(db::Connection& conn, int64_t user_id, const ListTransactionsFilter& filter) {
  // Conditions and values grow side by side, in the same order. With the three include flags
  // false, inclusion unset and only a start date given, the values are user, user, start date,
  // limit, offset, matching the five placeholders from left to right.
  std::string sql(kSelectDisplay);
  std::vector<db::Param> params;
  bool first = true;
  auto add = [&](std::string_view condition) {
    if (!first) sql += " AND ";
    sql += condition;
    first = false;
  };
  add(kCondUser);
  params.emplace_back(user_id);
  if (!filter.include_removed) add(kCondNotRemoved);
  if (!filter.include_excluded) add(kCondNotExcluded);
  if (!filter.include_transfers) add(kCondNotTransfer);
  // Unset counts as true: accounts left out of the aggregations are hidden unless the caller
  // passes false.
  if (filter.respect_account_inclusion.value_or(true)) {
    add(kCondAccountInclusion);
    params.emplace_back(user_id);
  }
  if (filter.start_date) {
    add(kCondStartDate);
    params.emplace_back(*filter.start_date);
  }
  if (filter.end_date) {
    add(kCondEndDate);
    params.emplace_back(*filter.end_date);
  }
  if (filter.account_id) {
    add(kCondAccount);
    params.emplace_back(*filter.account_id);
  }
  // The kinds any and none are plain NULL tests and bind nothing; only exact adds a value.
  if (filter.tax_category) {
    switch (filter.tax_category->kind) {
      case TaxCategoryFilter::Kind::any: add(kCondTaxAny); break;
      case TaxCategoryFilter::Kind::none: add(kCondTaxNone); break;
      case TaxCategoryFilter::Kind::exact:
        add(kCondTaxExact);
        params.emplace_back(filter.tax_category->exact);
        break;
    }
  }
  sql += kOrderAndPage;
  params.emplace_back(effective_limit(filter));
  // An absent or negative offset starts at the first row.
  params.emplace_back(filter.offset && *filter.offset > 0 ? *filter.offset : int64_t{0});

  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  return st;
}

// How each record member is written from its column, in record order.
enum class Member { text, optional_text, integer, flag, source };

// Describes one JSON member: where its value comes from, how it is written, and the fixed text in
// front of it.
struct MemberText {
  Col column;
  Member kind;
  std::string_view head;  // the separator, the quoted key and the colon
};

// The keys and their order repeat those of into_json and must be changed together with it. The
// first head opens the object and the others begin with a comma, so a row starts
// {"id":"t1","userId":1 and so on; the closing brace is added by append_row_json.
constexpr std::array<MemberText, cCount> kMembers = {{
    {cId, Member::text, R"({"id":)"},
    {cUserId, Member::integer, R"(,"userId":)"},
    {cItemId, Member::optional_text, R"(,"itemId":)"},
    {cAccountId, Member::text, R"(,"accountId":)"},
    {cPlaidCategory, Member::optional_text, R"(,"plaidCategory":)"},
    {cPlaidSubcategory, Member::optional_text, R"(,"plaidSubcategory":)"},
    {cAmountCents, Member::integer, R"(,"amountCents":)"},
    {cIsoCurrencyCode, Member::text, R"(,"isoCurrencyCode":)"},
    {cDate, Member::text, R"(,"date":)"},
    {cPostedDate, Member::optional_text, R"(,"postedDate":)"},
    {cMerchantName, Member::optional_text, R"(,"merchantName":)"},
    {cRawDescription, Member::optional_text, R"(,"rawDescription":)"},
    {cPending, Member::flag, R"(,"pending":)"},
    {cRemoved, Member::flag, R"(,"removed":)"},
    {cFirstSeenAt, Member::text, R"(,"firstSeenAt":)"},
    {cLastSyncedAt, Member::text, R"(,"lastSyncedAt":)"},
    {cUserCategory, Member::optional_text, R"(,"userCategory":)"},
    {cTaxCategory, Member::optional_text, R"(,"taxCategory":)"},
    {cUserNote, Member::optional_text, R"(,"userNote":)"},
    {cExcluded, Member::flag, R"(,"excluded":)"},
    {cCategorizedBy, Member::optional_text, R"(,"categorizedBy":)"},
    {cCategorizedByRuleId, Member::optional_text, R"(,"categorizedByRuleId":)"},
    {cRecurringBillId, Member::optional_text, R"(,"recurringBillId":)"},
    {cIsTransfer, Member::flag, R"(,"isTransfer":)"},
    {cTransferPartnerId, Member::optional_text, R"(,"transferPartnerId":)"},
    {cOverlayUpdatedAt, Member::optional_text, R"(,"overlayUpdatedAt":)"},
    {cEffectiveCategory, Member::optional_text, R"(,"effectiveCategory":)"},
    {cEffectiveSource, Member::source, R"(,"effectiveSource":)"},
}};

// One row as the object into_json gives, with the same strict column types.
core::Result<void> append_row_json(const db::Statement& st, const TransactionDisplayColumns& columns, std::string& out) {
  // Writes straight into out, so an error in a later column leaves the start of the object behind.
  const db::Row row = st.row();
  for (const MemberText& m : kMembers) {
    const int at = columns.index(m.column);
    // The head is fixed, already valid JSON and goes in as it is; text values go through
    // append_quoted.
    out += m.head;
    switch (m.kind) {
      case Member::text: {
        auto v = db::column_text_view(st, at);
        if (!v) return std::unexpected(v.error());
        json::append_quoted(out, *v);
        break;
      }
      case Member::optional_text:
      // Both kinds accept NULL and differ in what they write for it: null for an ordinary text,
      // the default source for effectiveSource.
      case Member::source: {
        auto v = db::column_opt_text_view(st, at);
        if (!v) return std::unexpected(v.error());
        if (*v) json::append_quoted(out, **v);
        else if (m.kind == Member::source) json::append_quoted(out, kEffectiveSourceDefault);
        else out += "null";
        break;
      }
      case Member::integer: {
        auto v = row.get_i64(at);
        if (!v) return std::unexpected(v.error());
        json::append_integer_text(out, *v);
        break;
      }
      case Member::flag: {
        // NULL (no overlay) reads false.
        auto v = row.get_opt_i64(at);
        if (!v) return std::unexpected(v.error());
        out += v->value_or(0) != 0 ? "true" : "false";
        break;
      }
    }
  }
  out += '}';
  return {};
}

}  // namespace

// Rows are handed over one at a time while the statement is still open, so a large page need not
// be held in memory here. If a later row fails, the earlier ones have already been passed to fn.
core::Result<void> for_each_transaction_display(db::Connection& conn, int64_t user_id,
                                                 const ListTransactionsFilter& filter,
                                                 const std::function<void(TransactionDisplay&&)>& fn) {
  auto st = prepare_display(conn, user_id, filter);
  if (!st) return std::unexpected(st.error());
  // Filled at the first row, because the lookup needs a row; a query without rows never does it.
  std::optional<TransactionDisplayColumns> columns;
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    const db::Row row = st->row();
    if (!columns) {
      auto c = TransactionDisplayColumns::of(row);
      if (!c) return std::unexpected(c.error());
      columns = *c;
    }
    auto t = map_transaction_display_row(row, *columns);
    if (!t) return std::unexpected(t.error());
    fn(std::move(*t));
  }
}

// Appends one JSON array to out, leaving what was already there. On an error, out keeps the part
// written so far, without the closing bracket, so the caller must not use it as JSON.
core::Result<void> append_transaction_display_json(db::Connection& conn, int64_t user_id,
                                                   const ListTransactionsFilter& filter, std::string& out) {
  auto st = prepare_display(conn, user_id, filter);
  if (!st) return std::unexpected(st.error());
  constexpr std::size_t kSampleRows = 256;
  const auto limit = static_cast<std::size_t>(effective_limit(filter));
  // out may already hold text; the size estimate below must count this array alone.
  const std::size_t start = out.size();
  std::optional<TransactionDisplayColumns> columns;
  std::size_t rows = 0;
  out += '[';
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const db::Row row = st->row();
    if (!columns) {
      auto c = TransactionDisplayColumns::of(row);
      if (!c) return std::unexpected(c.error());
      columns = *c;
    }
    // The comma goes before every row but the first, so no rows give "[]".
    if (rows++ > 0) out += ',';
    if (auto r = append_row_json(*st, *columns, out); !r) return r;
    // Room for the rest of the page at the first rows' size, so the text is not
    // copied as it grows (pages never written stay untouched).
    if (rows == kSampleRows && limit > rows) {
      // For example, 128,000 bytes after 256 rows are 500 a row; with a limit of 1,000 the other
      // 744 rows need 372,000, and one eighth more makes 418,500 bytes of extra room. This happens
      // once, at exactly the sample size; shorter pages never reach it.
      const std::size_t written = out.size() - start;
      out.reserve(out.size() + written / rows * (limit - rows) * 9 / 8);
    }
  }
  out += ']';
  return {};
}

// Collects the page in the statement's order. If any row fails, the rows gathered so far are
// dropped and the error alone is returned.
core::Result<std::vector<TransactionDisplay>> query_transaction_display(db::Connection& conn, int64_t user_id,
                                                                        const ListTransactionsFilter& filter) {
  std::vector<TransactionDisplay> rows;
  auto run = for_each_transaction_display(conn, user_id, filter,
                                          [&](TransactionDisplay&& t) { rows.push_back(std::move(t)); });
  if (!run) return std::unexpected(run.error());
  return rows;
}

core::Result<int64_t> count_transactions(db::Connection& conn, int64_t user_id) {
  // The user id is given twice, for ?1 and for the placeholder inside the account subquery.
  return conn.query_row(kCountSql, {user_id, user_id}, [](const db::Row& r) { return r.get_i64(0); });
}

// Adds up row by row in integer cents. Rows of 1,000 and -250 in one category and 500 in another
// give 750 and 500, counts of 2 and 1, and a grand total of 1,250. A category without rows in the
// range does not appear.
core::Result<TaxTotals> tax_category_totals(db::Connection& conn, int64_t user_id, std::string_view start_date,
                                             std::string_view end_date) {
  auto st = conn.prepare(kTaxTotalsSql);
  if (!st) return std::unexpected(st.error());
  TaxTotals totals;
  auto run = st->for_each({user_id, user_id, start_date, end_date}, [&](const db::Row& r) -> db::SqlResult<void> {
    // Can be read as plain text because the statement leaves out rows whose tax category is NULL.
    auto category = r.get_text(0);
    if (!category) return std::unexpected(category.error());
    auto amount = r.get_i64(1);
    if (!amount) return std::unexpected(amount.error());
    // A category's first row creates its entry at zero, so no separate set-up is needed. The three
    // updates belong together: the grand total equals the sum of the category totals.
    totals.by_category[*category] += *amount;
    totals.count_by_category[*category] += 1;
    totals.grand_total_cents += *amount;
    return {};
  });
  // The totals are returned only after a full run, so a failed read does not yield partial sums.
  if (!run) return std::unexpected(run.error());
  return totals;
}

}  // namespace tobrink::services::transactions
