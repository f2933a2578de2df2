/*
 * Links transactions to bills and lets each newer payment adjust what the bill expects next.
 * scan_candidates reads the unlinked payments; scan_and_link_transactions takes them oldest first,
 * asks find_bill_for_transaction for a match and hands it to link_transaction_to_bill. That writes
 * the link and the bill's new values in one database transaction, using smoothed_expected_day for
 * the day and a weighted mean for the amount.
 */
#include "services/recurrence/linking.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"
#include "db/row_read.hpp"
#include "services/money/rounding.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::recurrence {

namespace {

constexpr const char* kNewerMatchSql =
    "UPDATE recurring_bills SET last_matched_date = ?1, last_matched_amount_cents = ?2, expected_amount_cents = ?3, "
    "expected_day_of_month = ?4, updated_at = ?5 WHERE id = ?6";
constexpr const char* kManualOlderSql =
    "UPDATE recurring_bills SET expected_amount_cents = ?1, updated_at = ?2 WHERE id = ?3";
// read_row reads these columns by position, so both must change together. NULL flags count as not
// set, and when there are more than 10000 rows the oldest are left out.
constexpr const char* kCandidatesSql =
    "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transaction_display WHERE "
    "user_id = ?1 AND removed = 0 AND (excluded IS NULL OR excluded = 0) AND (is_transfer IS NULL OR is_transfer = "
    "0) AND amount_cents > 0 AND date >= ?2 AND recurring_bill_id IS NULL AND (bill_link_cleared IS NULL OR "
    "bill_link_cleared = 0) ORDER BY date DESC LIMIT 10000";

// Weight of the new value; the stored one keeps 0.7. Pulling 1000 toward 2000 gives 1300.
constexpr double kPull = 0.3;
constexpr int64_t kMonthSpan = 30;
constexpr int64_t kHalfMonth = 15;

db::SqlResult<BillMatchTransaction> read_row(const db::Row& r) {
  auto id = r.get_text(0);
  auto account = r.get_text(1);
  auto amount = r.get_i64(2);
  auto date = r.get_text(3);
  auto merchant = r.get_opt_text(4);
  auto raw = r.get_opt_text(5);
  // Has to come before the dereferences below, which need every column to have been read.
  if (const db::SqlError* e = db::first_error(id, account, amount, date, merchant, raw))
    return std::unexpected(*e);
  return BillMatchTransaction{*id, *account, *amount, *date, *merchant, *raw};
}

int64_t pulled(int64_t toward, int64_t old) {
  return money::round_to_int64_saturating(kPull * static_cast<double>(toward) + (1.0 - kPull) * static_cast<double>(old));
}

// A date that cannot be parsed counts as day 1.
int64_t day_of_month(std::string_view date) {
  auto day = core::dates::parse_ymd_calendar(date);
  if (!day) return 1;
  return static_cast<unsigned>(std::chrono::year_month_day{*day}.day());
}

}  // namespace

// A transaction without an owner becomes the no-rows error, so a successful result always holds an
// id.
core::Result<int64_t> transaction_owner_id(db::Connection& conn, std::string_view transaction_id) {
  auto owner = transactions::transaction_owner(conn, transaction_id);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner) return std::unexpected(db::to_status(db::SqlError::no_rows()));
  return **owner;
}

// Not found is a success with an empty optional; only a failed read is an error.
core::Result<std::optional<BillMatchTransaction>> read_bill_transaction(db::Connection& conn, int64_t user_id,
                                                                         std::string_view transaction_id,
                                                                         bool live_only) {
  auto row = transactions::read_user_transaction(conn, user_id, transaction_id, live_only);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<BillMatchTransaction>{};
  auto& t = **row;
  return BillMatchTransaction{std::move(t.id),   std::move(t.account_id),    t.amount_cents,
                              std::move(t.date), std::move(t.merchant_name), std::move(t.raw_description)};
}

// The first payment sets the day as it is. Later ones pull it by weight, so day 10 and a payment
// on the 20th give 13.
int64_t smoothed_expected_day(std::optional<int64_t> expected_day, int64_t payment_day) {
  if (!expected_day) return payment_day;
  const int64_t old = *expected_day;
  int64_t toward = payment_day;
  const bool wraps = std::llabs(payment_day - old) > kHalfMonth;
  // Days more than 15 apart are taken as neighbours across a month end. With old day 30 and a
  // payment on the 2nd, toward is 32 and the result 31, where a plain mean would give 22.
  if (wraps) toward += payment_day < old ? kMonthSpan : -kMonthSpan;
  int64_t day = pulled(toward, old);
  if (wraps) {
    // Brings a wrapped result back into the month: old day 1 and a payment on the 28th pull toward
    // -2, which rounds to 0 and becomes 30.
    if (day < 1) day += kMonthSpan;
    else if (day > 31) day -= kMonthSpan;
  }
  return day;
}

core::Result<void> link_transaction_to_bill(db::Connection& conn, const BillMatchTransaction& txn,
                                             const RecurringBill& bill, bool amount_varied, bool manual) {
  const std::string now = core::now_rfc3339_millis();
  // Covers both the link and the bill update; commit is reached only after each write has
  // succeeded.
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(tx.error());
  if (auto l = transactions::link_transaction_bill(conn, txn.id, bill.id, now); !l) return std::unexpected(l.error());

  // Strictly later: a payment dated the same day as the last match does not count as newer.
  const bool newer = !bill.last_matched_date || txn.date > *bill.last_matched_date;
  if (newer) {
    int64_t expected = txn.amount_cents;
    // A manual link, or a bill with no expected amount, takes the payment's amount as it is.
    // Otherwise a varied amount leaves the expectation alone and a normal one pulls it: 1000 with
    // a payment of 1100 becomes 1030.
    if (!manual && bill.expected_amount_cents) {
      const int64_t old = *bill.expected_amount_cents;
      expected = (old <= 0 || amount_varied) ? old : pulled(txn.amount_cents, old);
    }
    const int64_t day = smoothed_expected_day(bill.expected_day_of_month, day_of_month(txn.date));
    if (auto u = conn.execute(kNewerMatchSql, {txn.date, txn.amount_cents, expected, day, now, bill.id}); !u)
      return std::unexpected(u.error());
  } else if (manual) {
    // A manual link to an older payment still sets the expected amount, but keeps the last match
    // and the expected day. An automatic one leaves the bill row untouched.
    if (auto u = conn.execute(kManualOlderSql, {txn.amount_cents, now, bill.id}); !u) return std::unexpected(u.error());
  }
  return tx->commit();
}

// The expected amount and day learned from the payment are not recalculated here.
core::Result<void> unlink_transaction(db::Connection& conn, std::string_view transaction_id) {
  auto u = transactions::clear_transaction_bill(conn, transaction_id, core::now_rfc3339_millis());
  if (!u) return std::unexpected(u.error());
  return {};
}

core::Result<std::vector<BillMatchTransaction>> scan_candidates(db::Connection& conn, int64_t user_id,
                                                                std::string_view since) {
  // Puts the failing step in front of the database message, as in "prepare: ...".
  auto in_step = [](std::string_view step, const db::SqlError& e) {
    return std::unexpected(core::Status::database(std::string(step) + ": " + e.message));
  };
  auto st = conn.prepare(kCandidatesSql);
  if (!st) return in_step("prepare", st.error());
  if (auto b = st->bind({user_id, since}); !b) return in_step("query", b.error());
  std::vector<BillMatchTransaction> out;
  while (true) {
    auto s = st->step();
    if (!s || !*s) break;  // a failing step ends the list with what was read
    // A row that cannot be read is skipped and the scan goes on.
    if (auto row = read_row(st->row())) out.push_back(std::move(*row));
  }
  return out;
}

core::Result<std::vector<BillLink>> scan_and_link_transactions(db::Connection& conn,
                                                                std::vector<BillMatchTransaction> candidates,
                                                                const std::vector<RecurringBill>& bills) {
  // Oldest first, so when several payments match one bill the newest is written last and leaves
  // its date there.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BillMatchTransaction& a, const BillMatchTransaction& b) { return a.date < b.date; });
  std::vector<BillLink> links;
  for (const auto& c : candidates) {
    auto match = find_bill_for_transaction(c, bills);
    if (!match) continue;
    // Each link commits by itself, so an error here ends the scan without undoing the earlier ones
    // or reporting them.
    if (auto l = link_transaction_to_bill(conn, c, match->bill, match->amount_varied, false); !l)
      return std::unexpected(l.error());
    links.push_back({c.id, match->bill.id, match->amount_varied});
  }
  return links;
}

}  // namespace tobrink::services::recurrence
