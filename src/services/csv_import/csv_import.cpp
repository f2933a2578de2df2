#include "services/csv_import/csv_import.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/debug_quoted.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "crypto/random.hpp"
#include "db/bulk_write.hpp"
#include "db/row_read.hpp"
#include "services/accounts/accounts.hpp"
#include "services/csv_import/csv_reader.hpp"
#include "services/money/dollars.hpp"
#include "services/plaid/items_store.hpp"
#include "services/transactions/ledger_store.hpp"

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
// The count, "was" or "were", the other account's name, "card" or "account".
constexpr const char* kSameCardNote =
    "{} of the rows left out {} in {}, another import of this {}: this file overlaps both accounts, which "
    "stay separate.";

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

// A card export without a balance pays, within its dates, statements whose charges came
// before them: its rows' sum can read as a credit the card does not hold. Without the
// issuer's balance the rows may raise what is owed but not turn it into such a credit.
int64_t card_balance_at_least(std::string_view type, int64_t balance_cents, int64_t floor_cents) {
  return type == kKindCredit ? std::max(balance_cents, floor_cents) : balance_cents;
}

core::Result<std::optional<int64_t>> find_pseudo_item(db::Connection& conn, int64_t user_id, const std::string& item_id) {
  return plaid::find_item_row_id(conn, user_id, item_id);
}

// A large import's page cache: enough for the pages it writes in order (ids ascend,
// rows append), not the whole transaction, so its memory stays bounded.
constexpr std::size_t kImportCacheBytes = db::BulkWriteCache::kMinBytes;

// What makes two lines the same transaction, written into `key`, whose room is reused.
void put_row_key(std::string& key, std::string_view date, int64_t cents, std::string_view description) {
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), cents);
  key.clear();
  key.append(date).push_back('\x1f');
  key.append(std::begin(digits), written.ptr).push_back('\x1f');
  key.append(description);
}

std::string row_key(std::string_view date, int64_t cents, std::string_view description) {
  std::string key;
  key.reserve(date.size() + description.size() + 24);
  put_row_key(key, date, cents, description);
  return key;
}

// The rows of the user's imported accounts by their key: how many of each stand in
// each account.
struct Held {
  uint32_t account = 0;
  uint32_t rows = 0;
  uint32_t left = 0;  // of them, not yet matched to a line of the file
};
struct StoredRows {
  std::vector<std::string> accounts;
  std::unordered_map<std::string, std::vector<Held>> by_key;
  std::vector<std::pair<std::string, std::string>> spans;  // each account's first and last date
};

core::Result<StoredRows> stored_rows(db::Connection& conn, int64_t user_id, const std::string& item_id,
                                     const std::optional<std::string>& only_account) {
  StoredRows out;
  std::unordered_map<std::string, uint32_t> account_index;
  auto walked = transactions::for_each_imported_row(
      conn, user_id, item_id, only_account,
      [&](std::string_view account, std::string_view date, int64_t cents, std::string_view description) {
        auto [it, fresh] = account_index.try_emplace(std::string(account), static_cast<uint32_t>(out.accounts.size()));
        if (fresh) {
          out.accounts.emplace_back(account);
          out.spans.emplace_back(date, date);
        }
        auto& [first, last] = out.spans[it->second];
        if (date < first) first = date;
        if (date > last) last = date;
        auto& counts = out.by_key[row_key(date, cents, description)];
        auto c = std::find_if(counts.begin(), counts.end(), [&](const Held& h) { return h.account == it->second; });
        if (c == counts.end()) counts.push_back({.account = it->second, .rows = 1, .left = 1});
        else {
          ++c->rows;
          ++c->left;
        }
      });
  if (!walked) return std::unexpected(db::to_status(walked.error()));
  return out;
}

struct Match {
  std::optional<std::string> account;
  uint32_t duplicates = 0;
  // Other accounts that pass the same test: the same card imported apart, which this
  // file overlaps too. Each with the file's lines it holds.
  std::vector<std::pair<std::string, uint32_t>> same_card;
  // Indexes into StoredRows::accounts of the account and then of those others: whose
  // rows the import leaves out.
  std::vector<uint32_t> holders;
};

// The imported account that already holds most of the file's lines. A line counts
// once for each of its copies standing there, so two equal coffees in the file and
// one in the account leave one to import. An account is the file's own only when it
// holds at least half of the file's lines of its own dates: another card of the same
// weeks shares a coffee by chance, not its statement.
Match best_match(StoredRows& stored, std::string_view text, const ParsedCsv& scan) {
  if (stored.by_key.empty()) return {};
  std::vector<uint32_t> matched(stored.accounts.size(), 0), within(stored.accounts.size(), 0);
  for_each_csv_import_row(text, scan, [&](CsvImportRow& row) {
    const int64_t cents = money::dollars_to_cents(row.amount);
    if (cents == 0) return true;
    for (std::size_t i = 0; i < stored.spans.size(); ++i)
      if (row.date >= stored.spans[i].first && row.date <= stored.spans[i].second) ++within[i];
    auto it = stored.by_key.find(row_key(row.date, cents, row.description));
    if (it == stored.by_key.end()) return true;
    for (Held& h : it->second)
      if (h.left > 0) {
        --h.left;
        ++matched[h.account];
      }
    return true;
  });
  auto own = [&](std::size_t i) { return matched[i] > 0 && 2 * static_cast<uint64_t>(matched[i]) >= within[i]; };
  Match m;
  std::size_t best = 0;
  for (std::size_t i = 0; i < matched.size(); ++i)
    if (matched[i] > m.duplicates && own(i)) {
      m.duplicates = matched[i];
      m.account = stored.accounts[i];
      best = i;
    }
  if (!m.account) return m;
  m.holders.push_back(static_cast<uint32_t>(best));
  for (std::size_t i = 0; i < matched.size(); ++i)
    if (i != best && own(i)) {
      m.same_card.emplace_back(stored.accounts[i], matched[i]);
      m.holders.push_back(static_cast<uint32_t>(i));
    }
  return m;
}

// A bank account's next statement, sharing no line with the last: the one imported bank
// account whose lines end on or before the file's first date and whose balance is the
// file's balance before its oldest line, to the cent.
core::Result<std::optional<uint32_t>> continued_account(db::Connection& conn, int64_t user_id,
                                                        const StoredRows& stored, const ParsedCsv& scan) {
  if (!scan.opening_balance_cents || scan.earliest_date.empty()) return std::nullopt;
  std::optional<uint32_t> found;
  for (std::size_t i = 0; i < stored.accounts.size(); ++i) {
    if (stored.spans[i].second > scan.earliest_date) continue;
    auto info = accounts::import_target(conn, user_id, stored.accounts[i]);
    if (!info) return std::unexpected(info.error());
    if (info->type != kTypeDepository || info->balance_cents != *scan.opening_balance_cents) continue;
    if (found) return std::nullopt;  // two could be it: neither is assumed
    found = static_cast<uint32_t>(i);
  }
  return found;
}

// The account the file belongs to: the one holding most of its lines, else the bank
// account whose statement it continues.
core::Result<Match> file_account(db::Connection& conn, int64_t user_id, StoredRows& stored, std::string_view text,
                                 const ParsedCsv& scan) {
  Match m = best_match(stored, text, scan);
  if (m.account) return m;
  auto next = continued_account(conn, user_id, stored, scan);
  if (!next) return std::unexpected(next.error());
  if (*next) {
    m.account = stored.accounts[**next];
    m.holders.push_back(**next);
  }
  return m;
}

// The lines the import leaves out: each copy of a key that the file's account or
// another import of its card holds is one line of the file skipped.
class KnownRows {
 public:
  KnownRows() = default;
  KnownRows(const StoredRows& stored, const Match& m) {
    for (const auto& [key, counts] : stored.by_key)
      for (const Held& h : counts)
        if (std::find(m.holders.begin(), m.holders.end(), h.account) != m.holders.end()) left_[key] += h.rows;
  }
  // Whether the row is one of them; each copy is taken once.
  bool take(const CsvImportRow& row, int64_t cents) {
    if (left_.empty()) return false;
    put_row_key(key_, row.date, cents, row.description);
    auto it = left_.find(key_);
    if (it == left_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

 private:
  std::unordered_map<std::string, uint32_t> left_;
  std::string key_;
};

// A row made ready for its insert off the connection's thread: its cents, id and the
// passes' decision; the texts stay in txn as the passes would read them back.
struct ReadyRow {
  categorization::CardPaymentRow txn;
  std::string date;
  int64_t cents = 0;
  categorization::NewRowDecisions::Decided decided;
};
using ReadyBatch = std::vector<ReadyRow>;

// Batches of ready rows from the thread that reads the text to the one that writes
// them. At most kBatchesAhead wait, so memory grows with a batch, not the file; the
// writer hands its written batches back, and their rows are filled again in place.
class BatchHandOff {
 public:
  static constexpr std::size_t kBatchesAhead = 3;

  // False once the writer has stopped: the batch is dropped.
  bool put(ReadyBatch&& batch) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return stopped() || full_.size() < kBatchesAhead; });
    if (stopped()) return false;
    full_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  // The reader is done, whether it read everything or not.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_one();
  }
  // The next batch in order; false once the reader has closed and all are taken.
  bool take(ReadyBatch& out) {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !full_.empty(); });
    if (full_.empty()) return false;
    if (out.capacity() > 0) spare_.push_back(std::move(out));
    out = std::move(full_.front());
    full_.pop_front();
    room_.notify_one();
    return true;
  }
  // The writer takes no more; a reader waiting for room goes on and stops.
  void stop() {
    std::lock_guard lock(mu_);  // so that a reader about to wait for room sees it
    stopped_.store(true, std::memory_order_relaxed);
    room_.notify_one();
  }
  // Read also without the lock, by the reader between its rows.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // A batch to fill: one the writer is done with, its rows still in it (their strings
  // are written over, not freed and made again), else a new one.
  ReadyBatch spare(std::size_t rows) {
    ReadyBatch out;
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        out = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    out.reserve(rows);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<ReadyBatch> full_;
  std::vector<ReadyBatch> spare_;
  bool closed_ = false;
  std::atomic<bool> stopped_{false};
};

// What the reading thread owns while it runs; the writer reads it back once the
// thread is joined.
struct RowReader {
  std::string_view csv_text;
  const ParsedCsv* scan = nullptr;
  KnownRows known;  // the rows join an account: the lines it and its card hold
  crypto::UuidSource ids;
  std::optional<categorization::NewRowDecisions> decisions;
  std::size_t batch_rows = 1;
  static constexpr std::size_t kFirstBatchRows = 256;
  uint32_t duplicates_skipped = 0;
  std::exception_ptr thrown;

  // The row is written into the batch's row `r`, over what an earlier batch left
  // there: once the batches have gone round, a row allocates nothing.
  void fill(ReadyRow& r, const CsvImportRow& row, int64_t cents) {
    static constexpr std::string_view prefix = kTxnIdPrefix;
    r.txn.id.resize(prefix.size() + crypto::UuidSource::kTextSize);
    std::copy(prefix.begin(), prefix.end(), r.txn.id.begin());
    ids.next(std::span<char, crypto::UuidSource::kTextSize>(r.txn.id.data() + prefix.size(),
                                                             crypto::UuidSource::kTextSize));
    assign_text(r.txn.plaid_category, row.category);
    r.txn.plaid_subcategory.reset();
    // The description is also the merchant, as the passes would read the row back.
    assign_text(r.txn.merchant_name, row.merchant);
    assign_text(r.txn.raw_description, row.description);
    r.date.assign(row.date);
    r.cents = cents;
    r.decided = decisions ? decisions->decide(r.txn, cents) : categorization::NewRowDecisions::Decided{};
  }

  void run(BatchHandOff& hand) {
    try {
      // The first batch is short, so the writer starts while this thread reads on.
      std::size_t rows_now = std::min(batch_rows, kFirstBatchRows);
      ReadyBatch batch = hand.spare(batch_rows);
      std::size_t filled = 0;  // rows of `batch` that are this batch's; the rest are left over
      for_each_csv_import_row(csv_text, *scan, [&](const CsvImportRow& row) {
        if (hand.stopped()) return false;
        const int64_t cents = money::dollars_to_cents(row.amount);
        if (cents == 0) return true;  // under half a cent: nothing to record, and no warning
        if (known.take(row, cents)) {
          ++duplicates_skipped;
          return true;
        }
        fill(filled < batch.size() ? batch[filled] : batch.emplace_back(), row, cents);
        if (++filled < rows_now) return true;
        filled = 0;
        rows_now = batch_rows;
        if (!hand.put(std::move(batch))) return false;
        batch = hand.spare(batch_rows);
        return true;
      });
      // Dropped if the writer has stopped.
      batch.resize(filled);
      if (!batch.empty()) hand.put(std::move(batch));
      // The texts' map goes here, while the writer is still busy with the last batches;
      // the categories decided stay.
      if (decisions) decisions->forget_texts();
    } catch (...) {
      thrown = std::current_exception();
    }
    hand.close();
  }
};

// The reading thread beside the writing one. Leaving by any path stops the reader
// and joins it.
class RowPipeline {
 public:
  explicit RowPipeline(RowReader reader) : reader_(std::move(reader)) {
    thread_ = std::thread([this] { reader_.run(hand_); });
  }
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;
  ~RowPipeline() { join(); }

  bool take(ReadyBatch& out) { return hand_.take(out); }
  void stop() { hand_.stop(); }
  // The reader, done; what it threw is thrown here.
  RowReader& finish() {
    join();
    if (reader_.thrown) std::rethrow_exception(std::exchange(reader_.thrown, nullptr));
    return reader_;
  }

 private:
  void join() {
    if (!thread_.joinable()) return;
    hand_.stop();
    thread_.join();
  }
  BatchHandOff hand_;
  RowReader reader_;
  std::thread thread_;
};

using AccountInfo = accounts::ImportTarget;

core::Result<AccountInfo> account_info(db::Connection& conn, int64_t user_id, const std::string& account_id) {
  return accounts::import_target(conn, user_id, account_id);
}

core::Status no_rows_error(const ParsedCsv& parsed) {
  return core::Status::invalid_input(fmt::format("{}: detected_headers={}; warnings={}", kNoRowsParsed,
                                                 quoted_list(parsed.detected_headers), quoted_list(parsed.warnings)));
}

std::string account_kind(const ParsedCsv& scan, const ImportChoices& choices) {
  if (choices.account_kind == kKindCredit || choices.account_kind == kKindDepository) return *choices.account_kind;
  if (!scan.kind.empty()) return scan.kind;
  return std::string(kKindDepository);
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
  f.required("accountType", x.account_type);
  f.required("duplicatesSkipped", x.duplicates_skipped);
  f.required("existingAccount", x.existing_account);
};

json::Value to_json(const CsvImportResult& r) { return json::write_fields(r, csv_import_result_fields); }

json::Value to_json(const CsvImportCheck& c) {
  return json::ObjectWriter{}
      .field("kind", c.kind)
      .field("kindBasis", c.kind_basis)
      .field("rows", c.rows)
      .field("duplicates", c.duplicates)
      .field("accountId", c.account_id)
      .field("accountName", c.account_name)
      .field("accountType", c.account_type)
      .field("sameCardNames", c.same_card_names)
      .done();
}

core::Result<CsvImportCheck> check_csv_import(db::Connection& conn, int64_t user_id, std::string_view csv_text) {
  const ParsedCsv scan = scan_csv_import(csv_text);
  if (scan.row_count == 0) return std::unexpected(no_rows_error(scan));
  CsvImportCheck check;
  if (!scan.kind.empty()) {
    check.kind = scan.kind;
    check.kind_basis = scan.kind_basis;
  }
  check.rows = static_cast<uint32_t>(scan.row_count);
  auto stored = stored_rows(conn, user_id, kItemIdPrefix + std::to_string(user_id), std::nullopt);
  if (!stored) return std::unexpected(stored.error());
  auto found = file_account(conn, user_id, *stored, csv_text, scan);
  if (!found) return std::unexpected(found.error());
  Match m = std::move(*found);
  if (m.account) {
    auto info = account_info(conn, user_id, *m.account);
    if (!info) return std::unexpected(info.error());
    check.account_id = m.account;
    check.account_name = info->name;
    check.account_type = info->type;
    for (const auto& [other, rows] : m.same_card) {
      auto held = account_info(conn, user_id, other);
      if (!held) return std::unexpected(held.error());
      check.same_card_names.push_back(held->name);
    }
    // Counted as the import will skip them.
    KnownRows known(*stored, m);
    for_each_csv_import_row(csv_text, scan, [&](const CsvImportRow& row) {
      const int64_t cents = money::dollars_to_cents(row.amount);
      if (cents != 0 && known.take(row, cents)) ++check.duplicates;
      return true;
    });
  }
  return check;
}

core::Result<CsvImportResult> import_csv_transactions(db::Connection& conn, int64_t user_id,
                                                      std::string_view csv_text, std::string_view label,
                                                      const ImportChoices& choices) {
  return import_scanned_csv(conn, user_id, csv_text, scan_csv_import(csv_text), label, choices);
}

core::Result<CsvImportResult> import_scanned_csv(db::Connection& conn, int64_t user_id, std::string_view csv_text,
                                                 const ParsedCsv& scan, std::string_view label,
                                                 const ImportChoices& choices) {
  if (scan.row_count == 0) return std::unexpected(no_rows_error(scan));

  CsvImportResult result;
  result.label = std::string(trim_text(label));
  if (result.label.empty()) result.label = kDefaultNamePrefix + utc_minute_text(core::now());
  result.detected_headers = scan.detected_headers;
  result.warnings = scan.warnings;
  // Lines of transactions passed over; a bank's summary block above the header is none.
  result.skipped = static_cast<uint32_t>(scan.bad_dates + scan.pending + scan.empty_descriptions + scan.bad_amounts);
  result.amount_reading = scan.reading;
  result.account_type = account_kind(scan, choices);
  const std::string item_id = kItemIdPrefix + std::to_string(user_id);

  // The lines already imported, found before anything is written: those of the account
  // holding most of them, each key with the copies it holds.
  std::optional<std::string> target;
  std::string target_earliest_date, target_latest_date;
  KnownRows known;
  if (choices.skip_duplicates) {
    auto stored = stored_rows(conn, user_id, item_id, std::nullopt);
    if (!stored) return std::unexpected(stored.error());
    auto found = file_account(conn, user_id, *stored, csv_text, scan);
    if (!found) return std::unexpected(found.error());
    const Match m = std::move(*found);
    if (m.account) {
      // The same card's rows under another account are counted there already: they are
      // skipped too. The accounts are not merged; a warning says the file overlaps both.
      known = KnownRows(*stored, m);
      target = m.account;
      std::tie(target_earliest_date, target_latest_date) = std::move(stored->spans[m.holders.front()]);
      std::vector<std::string> notes;
      for (const auto& [other, rows] : m.same_card) {
        auto info = account_info(conn, user_id, other);
        if (!info) return std::unexpected(info.error());
        notes.push_back(fmt::format(kSameCardNote, rows, rows == 1 ? "was" : "were", info->name,
                                    info->type == kTypeCredit ? "card" : "account"));
      }
      result.warnings.insert(result.warnings.begin(), notes.begin(), notes.end());
    }
  }

  // Declared before the transaction: the cache is put back after the commit.
  std::optional<db::BulkWriteCache> cache(
      std::in_place, conn, std::min(db::BulkWriteCache::bytes_for_rows(scan.row_count), kImportCacheBytes));
  // Ascending: each row lands at the end of the id index, not on a random page of
  // it, so a large import stays linear in its rows.
  crypto::UuidSource ids = crypto::UuidSource::ascending(scan.row_count + 1);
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

  std::optional<AccountInfo> existing;
  if (target) {
    auto info = account_info(conn, user_id, *target);
    if (!info) return std::unexpected(info.error());
    existing = std::move(*info);
    result.account_id = *target;
    result.label = existing->name;
    result.account_type = existing->type;
    result.existing_account = true;
  } else {
    int64_t balance_cents = 0;
    if (scan.balance) {
      balance_cents = money::dollars_to_cents(*scan.balance);
    } else {
      // The stored sign is the bank's (positive leaves the account); a bank balance
      // is the opposite of what left it, a card balance what was charged.
      balance_cents = clamp_to_int64(result.account_type == kKindCredit ? scan.amount_sum_cents : -scan.amount_sum_cents);
      balance_cents = card_balance_at_least(result.account_type, balance_cents, 0);
    }
    result.account_id = kAccountIdPrefix + ids.next();
    if (auto ins = accounts::insert_imported_account(conn, result.account_id, user_id, result.plaid_item_id,
                                                     result.label, result.account_type, balance_cents, now);
        !ins)
      return std::unexpected(ins.error());
  }

  auto insert = transactions::ImportedRowWriter::open(conn);
  if (!insert) return std::unexpected(db::to_status(insert.error()));
  // Each row is decided for the passes as it is read, so they need not read it back.
  std::optional<categorization::NewRowPasses> passes;
  if (choices.categorize) {
    auto opened = categorization::NewRowPasses::open(conn);
    if (opened) passes.emplace(std::move(*opened));
    else result.passes = std::unexpected(opened.error());
  }
  if (passes) passes->reserve(scan.row_count);
  else result.transaction_ids.reserve(scan.row_count);

  // The text is read, and each row's cents, duplicate test, id and decision made, on
  // a thread of its own, a batch ahead of this one, which holds the connection and
  // only writes the rows and keeps their ids, in the order they were read.
  RowReader reader{.csv_text = csv_text,
                   .scan = &scan,
                   .known = std::move(known),
                   .ids = std::move(ids),
                   .batch_rows = std::clamp<std::size_t>(choices.batch_rows, 1, scan.row_count)};
  if (passes) reader.decisions.emplace(passes->take_decisions());
  RowPipeline pipeline(std::move(reader));
  std::optional<core::Status> failed;
  __int128 added_cents = 0;
  for (ReadyBatch batch; !failed && pipeline.take(batch);) {
    for (ReadyRow& row : batch) {
      if (auto ins = insert->add(row.txn.id, user_id, item_id, result.account_id, row.txn.plaid_category, row.cents,
                                 row.date, *row.txn.merchant_name, *row.txn.raw_description, now);
          !ins) {
        failed = db::to_status(ins.error());
        pipeline.stop();
        break;
      }
      // Written, the row is not read again: the passes keep its id for the result.
      if (passes) passes->record(row.txn.id, row.decided);
      else result.transaction_ids.push_back(std::move(row.txn.id));
      // A row from before the account's history is already in what it holds today.
      if (row.date >= target_earliest_date) added_cents += row.cents;
      ++result.imported;
    }
  }
  if (failed) return std::unexpected(*failed);
  RowReader& read = pipeline.finish();
  result.duplicates_skipped = read.duplicates_skipped;
  if (passes) passes->give_back_decisions(std::move(*read.decisions));

  if (existing) {
    // A newer export's balance is the account's, an older export's is not (its rows are
    // already in the newer balance); without one the new rows move it, but not those
    // dated before the account's first.
    const int64_t balance_cents =
        scan.balance ? (scan.balance_date >= target_latest_date ? money::dollars_to_cents(*scan.balance)
                                                                 : existing->balance_cents)
                     : card_balance_at_least(
                           existing->type,
                           clamp_to_int64(existing->balance_cents +
                                          (existing->type == kKindCredit ? added_cents : -added_cents)),
                           std::min<int64_t>(existing->balance_cents, 0));
    if (auto up = accounts::set_imported_balance(conn, result.account_id, balance_cents, now); !up)
      return std::unexpected(up.error());
  }
  // A failing pass takes back its own writes and the import commits without them, as
  // if they had run after it. No savepoint: under one, every page the passes touch
  // is copied to its journal first (in memory), most of them pages the rows just
  // filled or a delete freed.
  if (passes) {
    result.passes = passes->finish(user_id);
    if (passes->left_writes()) return std::unexpected(result.passes->error());
  }
  if (choices.before_commit) choices.before_commit();
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  // The page cache is put back before the ids are spelled out a string each, so the
  // two never take their room at once.
  cache.reset();
  if (passes) result.transaction_ids = passes->ids();
  return result;
}

}  // namespace tobrink::services::csv_import
