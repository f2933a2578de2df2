#include "services/csv_import/csv_import.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/debug_quoted.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "crypto/random.hpp"
#include "db/bulk_write.hpp"
#include "services/csv_import/csv_reader.hpp"
#include "services/money/dollars.hpp"
#include "services/plaid/items_store.hpp"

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

constexpr const char* kInsertAccount =
    "INSERT INTO accounts (id, user_id, plaid_item_id, name, official_name, type, subtype, mask, "
    "current_balance_cents, available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, NULL, NULL, ?6, NULL, 'USD', 1, ?7)";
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

core::Result<std::optional<int64_t>> find_pseudo_item(db::Connection& conn, int64_t user_id, const std::string& item_id) {
  return plaid::find_item_row_id(conn, user_id, item_id);
}

}  // namespace

json::Value to_json(const AmountReading& r) {
  return json::ObjectWriter{}.field("kind", r.kind).field("basis", r.basis).field("column", r.column).done();
}

constexpr auto csv_import_result_fields = [](auto& x, auto& f) {
  f.required("accountId", x.account_id);
  f.required("plaidItemId", x.plaid_item_id);
  f.required("label", x.label);
  f.required("imported", x.imported);
  f.required("skipped", x.skipped);
  f.required("detectedHeaders", x.detected_headers);
  f.required("warnings", x.warnings);
  f.required("amountReading", x.amount_reading);
};

json::Value to_json(const CsvImportResult& r) { return json::write_fields(r, csv_import_result_fields); }

core::Result<CsvImportResult> import_csv_transactions(db::Connection& conn, int64_t user_id,
                                                      std::string_view csv_text, std::string_view label) {
  return import_parsed_csv(conn, user_id, parse_csv_import(csv_text), label);
}

core::Result<CsvImportResult> import_parsed_csv(db::Connection& conn, int64_t user_id, ParsedCsv parsed,
                                                std::string_view label) {
  if (parsed.rows.empty()) {
    return std::unexpected(core::Status::invalid_input(fmt::format("{}: detected_headers={}; warnings={}",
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
  if (!tx) return std::unexpected(db::to_status(tx.error()));

  auto item = find_pseudo_item(conn, user_id, item_id);
  if (!item) return std::unexpected(item.error());
  if (!*item) {
    if (auto ins = plaid::insert_imported_item(conn, user_id, item_id, kItemInstitution, core::now_rfc3339_millis()); !ins)
      return std::unexpected(ins.error());
    item = find_pseudo_item(conn, user_id, item_id);
    if (!item) return std::unexpected(item.error());
    if (!*item) return std::unexpected(db::to_status(db::SqlError::no_rows()));
  }
  result.plaid_item_id = **item;
  const std::string now = core::now_rfc3339_millis();

  const char* account_type = parsed.card_statement ? kTypeCredit : kTypeDepository;
  int64_t balance_cents = 0;
  if (parsed.balance) {
    balance_cents = money::dollars_to_cents(*parsed.balance);
  } else {
    __int128 sum = 0;
    for (const auto& row : parsed.rows) sum += money::dollars_to_cents(row.amount);
    // The stored sign is the bank's (positive leaves the account); a bank balance
    // is the opposite of what left it, a card balance what was charged.
    balance_cents = clamp_to_int64(parsed.card_statement ? sum : -sum);
  }

  result.account_id = kAccountIdPrefix + ids.next();
  if (auto ins = conn.execute(kInsertAccount, {result.account_id, user_id, result.plaid_item_id, result.label,
                                               account_type, balance_cents, now});
      !ins)
    return std::unexpected(db::to_status(ins.error()));

  // The ids in ascending order: each insert lands at the end of the id index, not
  // on a random page of it, so a large import stays linear in its rows.
  std::vector<std::string> txn_ids(parsed.rows.size());
  for (auto& id : txn_ids) id = kTxnIdPrefix + ids.next();
  std::sort(txn_ids.begin(), txn_ids.end());
  auto next_id = txn_ids.begin();

  auto insert = conn.prepare(kInsertTransaction);
  if (!insert) return std::unexpected(db::to_status(insert.error()));
  for (const auto& row : parsed.rows) {
    const int64_t cents = money::dollars_to_cents(row.amount);
    if (cents == 0) continue;  // under half a cent: nothing to record, and no warning
    const std::string& id = *next_id++;
    if (auto ins = insert->execute({id, user_id, item_id, result.account_id, row.category, cents, row.date,
                                    row.merchant, row.description, now});
        !ins)
      return std::unexpected(db::to_status(ins.error()));
    ++result.imported;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return result;
}

}  // namespace tobrink::services::csv_import
