/*
 * Holds the SQL for net worth snapshots and the code that moves rows in and out of the table. A
 * computed worth first becomes a set of column values, which then go either into a new row or over
 * an existing one found by its UTC day. Each dollar figure is written twice, as a real and as
 * whole cents, and readers prefer the cents. The timestamps written here are fixed-width text in
 * one format, so comparing or sorting them as strings follows time.
 */
#include "services/net_worth/snapshot_store.hpp"

#include <date/date.h>

#include "db/row_read.hpp"

namespace tobrink::services::net_worth {

namespace {

// substr counts from 1, so 2024-05-01T23:59:59Z matches the day 2024-05-01.
constexpr const char* kTodaysRowSql =
    "SELECT id, total_cents, total FROM net_worth_snapshots WHERE user_id = ?1 AND substr(captured_at, 1, 10) = ?2 "
    "ORDER BY captured_at DESC LIMIT 1";
constexpr const char* kInsertSql =
    "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, assets_cents, "
    "liabilities_cents, breakdown) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// user_id stays as inserted, so the parameters start at captured_at and sit one lower than in the
// insert, with the id last.
constexpr const char* kRewriteSql =
    "UPDATE net_worth_snapshots SET captured_at = ?1, total = ?2, assets = ?3, liabilities = ?4, total_cents = ?5, "
    "assets_cents = ?6, liabilities_cents = ?7, breakdown = ?8 WHERE id = ?9";
// The id breaks ties between rows captured in the same second, which keeps the order stable and
// decides which rows a limit cuts off.
constexpr const char* kListSql =
    "SELECT id, user_id, captured_at, total, total_cents, assets, assets_cents, liabilities, liabilities_cents, "
    "breakdown FROM net_worth_snapshots WHERE user_id = ?1 ORDER BY captured_at DESC, id DESC LIMIT ?2";

// The exact reverse of the listing's order, and without a limit: the whole history is returned.
constexpr const char* kSeriesSql =
    "SELECT captured_at, total, total_cents, breakdown FROM net_worth_snapshots WHERE user_id = ?1 ORDER BY captured_at "
    "ASC, id ASC";
constexpr const char* kNewestTotalSql =
    "SELECT total_cents, total FROM net_worth_snapshots WHERE user_id = ?1 ORDER BY captured_at DESC LIMIT 1";
// The bound is compared as text. A bare date such as 2024-05-01 sorts before 2024-05-01T00:00:00Z,
// so it leaves out that day's own rows; a full timestamp is needed to include them.
constexpr const char* kNewestTotalAtSql =
    "SELECT total_cents, total FROM net_worth_snapshots WHERE user_id = ?1 AND captured_at <= ?2 ORDER BY captured_at "
    "DESC LIMIT 1";

// The reading rule of a stored figure: cents when present, else the rounded real.
db::SqlResult<double> read_figure(const db::Row& row, int real_col, int cents_col) {
  // The real column is read only when the cents are null, so an unreadable real cannot fail a row
  // whose cents are present.
  auto cents = row.get_opt_i64(cents_col);
  if (!cents) return std::unexpected(cents.error());
  if (*cents) return static_cast<double>(**cents) / 100.0;
  auto real = row.get_opt_f64(real_col);
  if (!real) return std::unexpected(real.error());
  return stored_dollars(std::nullopt, *real);
}


// Column numbers follow the select list of kTodaysRowSql, where the cents come before the real.
db::SqlResult<TodaysSnapshot> read_todays_row(const db::Row& row) {
  auto id = row.get_i64(0);
  auto cents = row.get_opt_i64(1);
  auto real = row.get_opt_f64(2);
  if (const db::SqlError* e = db::first_error(id, cents, real)) return std::unexpected(*e);
  return TodaysSnapshot{*id, stored_dollars(*cents, *real)};
}

}  // namespace

core::Result<std::optional<TodaysSnapshot>> find_todays_snapshot(db::Connection& conn, int64_t user_id,
                                                                  std::string_view today) {
  return conn.query_optional(kTodaysRowSql, {user_id, today}, read_todays_row);
}

SnapshotValues snapshot_values(const NetWorth& worth, std::chrono::sys_seconds instant) {
  SnapshotValues v;
  // Liabilities are summed as positive debts, hence the subtraction: 500 in assets and 120 owed
  // give 380.
  v.total = worth.assets - worth.liabilities;
  v.assets = worth.assets;
  v.liabilities = worth.liabilities;
  v.breakdown = breakdown_text(worth.breakdown);
  // The instant has whole-second precision, so %S prints no fraction and the text keeps the fixed
  // width that sorting and the day prefix rely on.
  v.captured_at = date::format("%Y-%m-%dT%H:%M:%SZ", instant);
  return v;
}

// A figure that is not finite or whose cents pass 64 bits gets no cents shadow; the real is still
// passed along beside it.
core::Result<int64_t> insert_snapshot(db::Connection& conn, int64_t user_id, const SnapshotValues& v) {
  auto inserted = conn.execute(kInsertSql, {user_id, v.captured_at, v.total, v.assets, v.liabilities,
                                            cents_from_dollars_f64(v.total), cents_from_dollars_f64(v.assets),
                                            cents_from_dollars_f64(v.liabilities), v.breakdown});
  if (!inserted) return std::unexpected(inserted.error());
  // This id belongs to the connection's latest insert, so it has to be read before anything else
  // inserts on the same connection.
  return conn.last_insert_rowid();
}

// The cents are derived again from the same values as the reals, so both columns change together.
// The number of changed rows is not examined: an id without a row still returns success.
core::Result<void> rewrite_snapshot(db::Connection& conn, int64_t snapshot_id, const SnapshotValues& v) {
  auto done = conn.execute(kRewriteSql, {v.captured_at, v.total, v.assets, v.liabilities,
                                         cents_from_dollars_f64(v.total), cents_from_dollars_f64(v.assets),
                                         cents_from_dollars_f64(v.liabilities), v.breakdown, snapshot_id});
  if (!done) return std::unexpected(done.error());
  return {};
}

core::Result<std::vector<NetWorthSnapshotRecord>> list_net_worth_snapshots(db::Connection& conn, int64_t user_id,
                                                                           std::optional<uint32_t> limit) {
  // A limit of 0 passes through and gives no rows. SQLite treats a negative LIMIT as unlimited,
  // which the unsigned type rules out.
  const uint32_t effective = limit ? std::min(*limit, kMaxSnapshotLimit) : kDefaultSnapshotLimit;
  auto st = conn.prepare(kListSql);
  if (!st) return std::unexpected(st.error());
  std::vector<NetWorthSnapshotRecord> out;
  auto done = st->for_each({user_id, effective}, [&](const db::Row& row) -> db::SqlResult<void> {
    NetWorthSnapshotRecord rec;
    auto id = row.get_i64(0);
    auto user = row.get_i64(1);
    auto captured = row.get_text(2);
    // Each call names the real column first and its cents column second, by position in kListSql;
    // reordering that select list means changing these numbers too.
    auto total = read_figure(row, 3, 4);
    auto assets = read_figure(row, 5, 6);
    auto liabilities = read_figure(row, 7, 8);
    auto breakdown = row.get_text(9);
    if (const db::SqlError* e = db::first_error(id, user, captured, total, assets, liabilities, breakdown))
      return std::unexpected(*e);
    rec.id = *id;
    rec.user_id = *user;
    rec.captured_at = std::move(*captured);
    rec.total = *total;
    rec.assets = *assets;
    rec.liabilities = *liabilities;
    // The parse failure is dropped on purpose of the row's figures: they are already set, and the
    // row still joins the list.
    if (auto entries = json::from_text<std::vector<BreakdownEntry>>(*breakdown)) rec.breakdown = std::move(*entries);
    out.push_back(std::move(rec));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

core::Result<std::vector<SeriesRow>> list_snapshot_series(db::Connection& conn, int64_t user_id) {
  // The breakdown is handed on as raw text rather than parsed, so its content cannot affect
  // whether a row is returned.
  return conn.query_all(kSeriesSql, {user_id}, [](const db::Row& r) -> db::SqlResult<SeriesRow> {
    auto at = r.get_text(0);
    auto total = r.get_opt_f64(1);
    auto cents = r.get_opt_i64(2);
    auto breakdown = r.get_text(3);
    if (const db::SqlError* e = db::first_error(at, total, cents, breakdown)) return std::unexpected(*e);
    // The initialiser follows the member order of SeriesRow, with the breakdown ahead of the
    // total, not the order of the select list.
    return SeriesRow{std::move(*at), std::move(*breakdown), stored_dollars(*cents, *total)};
  });
}

core::Result<std::optional<int64_t>> newest_total_cents(db::Connection& conn, int64_t user_id,
                                                         const std::optional<std::string>& at_or_before) {
  // One reader serves both queries because each selects the cents first and the real second.
  auto read = [](const db::Row& r) -> db::SqlResult<std::optional<int64_t>> {
    auto cents = r.get_opt_i64(0);
    if (!cents) return std::unexpected(cents.error());
    if (*cents) return *cents;
    auto dollars = r.get_opt_f64(1);
    if (!dollars) return std::unexpected(dollars.error());
    if (!*dollars) return std::nullopt;
    return cents_from_dollars_f64(**dollars);
  };
  auto row = at_or_before ? conn.query_optional(kNewestTotalAtSql, {user_id, *at_or_before}, read)
                          : conn.query_optional(kNewestTotalSql, {user_id}, read);
  if (!row) return std::unexpected(row.error());
  // The outer optional is empty when no row matched, the inner one when the row had no usable
  // figure; both become a plain none here.
  return row->value_or(std::nullopt);
}

}  // namespace tobrink::services::net_worth
