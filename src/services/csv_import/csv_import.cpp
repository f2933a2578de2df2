#include "services/csv_import/csv_import.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/debug_quoted.hpp"
#include "core/json/write.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "crypto/random.hpp"
#include "db/bulk_write.hpp"
#include "services/csv_import/csv_reader.hpp"
#include "services/money/dollars.hpp"

namespace tobrink::services::csv_import {

namespace {

constexpr const char* kNoRowsParsed = "csv_no_rows_parsed";

constexpr const char* kItemIdPrefix = "manual:csv:";
constexpr const char* kAccountIdPrefix = "manual-acct-";
constexpr const char* kTxnIdPrefix = "manual-txn-";
constexpr const char* kItemInstitution = "Manual import";
constexpr const char* kDefaultNamePrefix = "CSV import ";
constexpr const char* kTypeCredit = "credit";
constexpr const char* kTypeDepository = "depository";

constexpr const char* kSelectItem = "SELECT id FROM plaid_items WHERE user_id = ?1 AND item_id = ?2";
constexpr const char* kInsertItem =
    "INSERT INTO plaid_items (user_id, item_id, access_token, institution, institution_id, status, linked_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, 'active', ?5) ON CONFLICT(item_id) DO NOTHING";
constexpr const char* kInsertAccount =
    "INSERT INTO accounts (id, user_id, plaid_item_id, name, official_name, type, subtype, mask, "
    "current_balance_cents, available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, NULL, NULL, ?6, NULL, 'USD', 1, ?7)";
constexpr const char* kSelectImportedAccounts =
    "SELECT id, name, type, current_balance_cents FROM accounts WHERE user_id = ?1 AND plaid_item_id = ?2 "
    "ORDER BY rowid";
constexpr const char* kSelectAccountRows = "SELECT date, amount_cents, raw_description FROM transactions_raw "
                                           "WHERE account_id = ?1";
constexpr const char* kUpdateAccount =
    "UPDATE accounts SET current_balance_cents = ?2, last_synced_at = ?3 WHERE id = ?1";
constexpr const char* kInsertTransaction =
    "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents, "
    "iso_currency_code, date, posted_date, merchant_name, raw_description, pending, removed, first_seen_at, "
    "last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, 'USD', ?7, NULL, ?8, ?9, 0, 0, ?10, ?10)";

// A list as ["a", "b"], each item quoted with backslash escapes.
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += json::debug_quoted(items[i]);
  }
  return out + "]";
}

std::string utc_minute_text(core::TimePoint instant) {
  using namespace std::chrono;
  const auto day = floor<days>(instant);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<minutes>(instant - day)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count());
}

int64_t clamp_to_int64(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp(v, lo, hi));
}

services::ServiceError db_error(const db::SqlError& e) { return services::ServiceError::database(e); }

// One transaction as the import compares it with earlier imports.
std::string row_key(std::string_view date, int64_t cents, std::string_view description) {
  return fmt::format("{}\x1f{}\x1f{}", date, cents, description);
}

// An account an earlier import made, and how much of this file it already holds.
struct EarlierImport {
  std::string id;
  std::string name;
  std::string type;
  std::optional<int64_t> balance_cents;
  std::string first_date, last_date;           // of its rows; empty without rows
  std::unordered_map<std::string, int> held;   // the file's keys it holds, at most as often as the file has them
  int matched = 0;
};

// The earlier import this file continues: of the accounts that hold at least two of
// the file's rows, and at least half of the file's rows within their own dates (a
// re-import, or a later export overlapping an earlier one), the one holding most;
// or the account of the file's name that holds every row of it (a one-line file
// imported again). One shared row alone never ties two files of different names
// together: two accounts can each have the same opening deposit.
// Rows whose cents are 0 are no part of the file here.
db::SqlResult<std::optional<EarlierImport>> find_earlier_import(db::Connection& conn, int64_t user_id,
                                                                int64_t item_row_id, std::string_view label,
                                                                const std::vector<CsvImportRow>& file_rows,
                                                                const std::vector<int64_t>& cents) {
  auto accounts = conn.query_all(kSelectImportedAccounts, {user_id, item_row_id}, [](const db::Row& r) {
    return EarlierImport{.id = *r.get_text(0), .name = *r.get_text(1), .type = *r.get_text(2),
                         .balance_cents = *r.get_opt_i64(3)};
  });
  if (!accounts) return std::unexpected(accounts.error());
  // A first import has nothing to compare with: its keys are never made.
  if (accounts->empty()) return std::optional<EarlierImport>{};
  std::unordered_map<std::string, int> wanted;
  std::vector<std::string_view> dates;
  for (std::size_t i = 0; i < file_rows.size(); ++i) {
    if (cents[i] == 0) continue;
    ++wanted[row_key(file_rows[i].date, cents[i], file_rows[i].description)];
    dates.push_back(file_rows[i].date);
  }
  auto rows = conn.prepare(kSelectAccountRows);
  if (!rows) return std::unexpected(rows.error());
  std::optional<EarlierImport> best;
  for (auto& a : *accounts) {
    auto each = rows->for_each({a.id}, [&](const db::Row& r) {
      const std::string date = *r.get_text(0);
      if (a.first_date.empty() || date < a.first_date) a.first_date = date;
      if (date > a.last_date) a.last_date = date;
      const auto w = wanted.find(row_key(date, *r.get_i64(1), r.get_opt_text(2)->value_or("")));
      if (w == wanted.end()) return;
      int& held = a.held[w->first];
      if (held < w->second) {
        ++held;
        ++a.matched;
      }
    });
    if (!each) return std::unexpected(each.error());
    if (a.matched == 0) continue;
    const auto within = std::count_if(dates.begin(), dates.end(),
                                      [&](std::string_view d) { return d >= a.first_date && d <= a.last_date; });
    const bool continues = a.matched >= 2 && 2 * a.matched >= within;
    const bool again = !label.empty() && a.name == label && a.matched == static_cast<int>(dates.size());
    if ((continues || again) && (!best || a.matched > best->matched)) best = std::move(a);
  }
  return best;
}

db::SqlResult<std::optional<int64_t>> find_pseudo_item(db::Connection& conn, int64_t user_id, const std::string& item_id) {
  return conn.query_optional(kSelectItem, {user_id, item_id}, [](const db::Row& r) { return r.get_i64(0); });
}

}  // namespace

json::Value to_json(const AmountReading& r) {
  return json::ObjectWriter{}.field("kind", r.kind).field("basis", r.basis).field("column", r.column).done();
}

json::Value to_json(const CsvImportResult& r) {
  return json::ObjectWriter{}
      .field("accountId", r.account_id)
      .field("plaidItemId", r.plaid_item_id)
      .field("label", r.label)
      .field("imported", r.imported)
      .field("skipped", r.skipped)
      .field("detectedHeaders", r.detected_headers)
      .field("warnings", r.warnings)
      .field("amountReading", r.amount_reading)
      .field("alreadyImported", r.already_imported)
      .field("existingAccount", r.existing_account)
      .done();
}

services::ServiceResult<CsvImportResult> import_csv_transactions(db::Connection& conn, int64_t user_id,
                                                             std::string_view csv_text, std::string_view label) {
  ParsedCsv parsed = parse_csv_import(csv_text);
  if (parsed.rows.empty()) {
    return std::unexpected(services::ServiceError::invalid_input(fmt::format("{}: detected_headers={}; warnings={}",
                                                                         kNoRowsParsed,
                                                                         quoted_list(parsed.detected_headers),
                                                                         quoted_list(parsed.warnings))));
  }

  CsvImportResult result;
  result.label = std::string(trim_text(label));
  if (result.label.empty()) result.label = kDefaultNamePrefix + utc_minute_text(core::now());
  result.detected_headers = std::move(parsed.detected_headers);
  result.warnings = std::move(parsed.warnings);
  result.skipped = static_cast<uint32_t>(result.warnings.size());
  result.amount_reading = std::move(parsed.reading);
  const std::string item_id = kItemIdPrefix + std::to_string(user_id);

  // Declared before the transaction: the cache is put back after the commit.
  db::BulkWriteCache cache(conn, db::BulkWriteCache::bytes_for_rows(parsed.rows.size()));
  crypto::UuidSource ids(parsed.rows.size() + 1);
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db_error(tx.error()));

  auto item = find_pseudo_item(conn, user_id, item_id);
  if (!item) return std::unexpected(db_error(item.error()));
  if (!*item) {
    if (auto ins = conn.execute(kInsertItem, {user_id, item_id, "", kItemInstitution, core::now_rfc3339_millis()}); !ins)
      return std::unexpected(db_error(ins.error()));
    item = find_pseudo_item(conn, user_id, item_id);
    if (!item) return std::unexpected(db_error(item.error()));
    if (!*item) return std::unexpected(db_error(db::SqlError::no_rows()));
  }
  result.plaid_item_id = **item;
  const std::string now = core::now_rfc3339_millis();

  // Rows under half a cent are nothing to record, and get no warning.
  std::vector<int64_t> cents(parsed.rows.size());
  for (std::size_t i = 0; i < parsed.rows.size(); ++i) cents[i] = money::dollars_to_cents(parsed.rows[i].amount);

  // A file imported before, or a later export overlapping an earlier one, adds only
  // what the account does not hold yet, so no transaction is counted twice.
  auto earlier = find_earlier_import(conn, user_id, result.plaid_item_id, result.label, parsed.rows, cents);
  if (!earlier) return std::unexpected(db_error(earlier.error()));
  std::unordered_map<std::string, int> held;
  bool card = parsed.card_statement;
  if (*earlier) {
    held = std::move((*earlier)->held);
    card = (*earlier)->type == kTypeCredit;
    result.account_id = (*earlier)->id;
    result.label = (*earlier)->name;
    result.existing_account = true;
  }

  std::vector<std::size_t> fresh;
  fresh.reserve(parsed.rows.size());
  __int128 sum = 0;
  for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
    if (cents[i] == 0) continue;
    if (!held.empty()) {
      const auto h = held.find(row_key(parsed.rows[i].date, cents[i], parsed.rows[i].description));
      if (h != held.end() && h->second > 0) {
        --h->second;
        ++result.already_imported;
        continue;
      }
    }
    fresh.push_back(i);
    sum += cents[i];
  }

  // The stored sign is the bank's (positive leaves the account); a bank balance
  // is the opposite of what left it, a card balance what was charged.
  const int64_t moved = clamp_to_int64(card ? sum : -sum);
  if (!*earlier) {
    const int64_t balance_cents = parsed.balance ? money::dollars_to_cents(*parsed.balance) : moved;
    result.account_id = kAccountIdPrefix + ids.next();
    if (auto ins = conn.execute(kInsertAccount, {result.account_id, user_id, result.plaid_item_id, result.label,
                                                 card ? kTypeCredit : kTypeDepository, balance_cents, now});
        !ins)
      return std::unexpected(db_error(ins.error()));
  } else {
    // The file's own balance when it is at least as recent as the account's rows;
    // otherwise the account's balance moves by what this file added.
    const EarlierImport& a = **earlier;
    const int64_t balance_cents =
        parsed.balance && parsed.balance_date >= a.last_date
            ? money::dollars_to_cents(*parsed.balance)
            : clamp_to_int64(static_cast<__int128>(a.balance_cents.value_or(0)) + moved);
    if (auto up = conn.execute(kUpdateAccount, {result.account_id, balance_cents, now}); !up)
      return std::unexpected(db_error(up.error()));
  }

  // The ids in ascending order: each insert lands at the end of the id index, not
  // on a random page of it, so a large import stays linear in its rows.
  std::vector<std::string> txn_ids(fresh.size());
  for (auto& id : txn_ids) id = kTxnIdPrefix + ids.next();
  std::sort(txn_ids.begin(), txn_ids.end());
  auto next_id = txn_ids.begin();

  auto insert = conn.prepare(kInsertTransaction);
  if (!insert) return std::unexpected(db_error(insert.error()));
  for (const std::size_t i : fresh) {
    const auto& row = parsed.rows[i];
    const std::string& id = *next_id++;
    if (auto ins = insert->execute({id, user_id, item_id, result.account_id, row.category, cents[i], row.date,
                                    row.merchant, row.description, now});
        !ins)
      return std::unexpected(db_error(ins.error()));
    ++result.imported;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(db_error(c.error()));
  return result;
}

}  // namespace tobrink::services::csv_import
