/*
 * Pairs two transactions as the legs of one transfer, dissolves such a pair, and scores likely
 * pairs among a user's transactions. Marking and unmarking run their checks on rows read
 * beforehand, then write both legs under one commit. Suggesting reads one list of transactions,
 * splits it by sign, scores outflows against inflows from other sources, and hands out pairs
 * greedily from the best score down. Marking and suggesting share one notion of a leg's source, so
 * both refuse two legs from the same place or with no known place.
 */
#include "services/categorization/transfers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/text_case.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::categorization {

namespace {

namespace tx = services::transactions;

constexpr const char* kSameTransaction = "a transfer pair must be two distinct transactions";
constexpr const char* kPairNotFound = "transfer pair: one or both transactions not found";
constexpr const char* kPairNotOwned = "transfer pair: not owned by user";
constexpr const char* kPairRemoved = "transfer pair: cannot mark removed transactions";
constexpr const char* kPairSameItem = "transfer pair: both legs must be from different Plaid items";
// The three pieces join around two ids, as in "transfer pair: A is already paired with B; unmark
// first".
constexpr const char* kAlreadyPairedPrefix = "transfer pair: ";
constexpr const char* kAlreadyPairedMiddle = " is already paired with ";
constexpr const char* kAlreadyPairedSuffix = "; unmark first";
constexpr const char* kUnmarkNotFound = "transfer unmark: transaction not found";
constexpr const char* kUnmarkNotOwned = "transfer unmark: not owned by user";


// Must stay in upper case, because they are searched for in upper-cased text.
constexpr std::string_view kTransferKeywords[] = {"TRANSFER", "XFER", "ACH", "WIRE", "ZELLE",
                                                  "VENMO", "PAYPAL", "CASH APP", "CASHAPP"};
constexpr int kLookbackDays = 90;
constexpr double kDateWeight = 0.30;
constexpr double kAmountWeight = 0.55;
constexpr double kKeywordBonus = 0.15;
constexpr double kMinTolerance = 0.000000001;

using Leg = tx::TransferLeg;

core::Status invalid(std::string message) { return core::Status::invalid_input(std::move(message)); }
core::Status database(const core::Status& e) { return e; }

std::string local_date_minus(int days) { return core::dates::format_ymd(core::dates::local_today() - std::chrono::days(days)); }

// The date of the text's first ten characters (or the whole, shorter, text).
std::optional<core::dates::Day> parse_leading_date(std::string_view text) {
  // A timestamp such as "2024-03-05T10:00" is cut to "2024-03-05" before parsing, so the time of
  // day plays no part.
  return core::dates::parse_ymd_calendar(text.substr(0, std::min<std::size_t>(10, text.size())));
}

// Where a leg came from, for the rule that the two legs come from different places:
// its bank-link item, or, under the import pseudo-item that every imported file
// shares, its imported account (each file is its own bank's export). None: no item.
std::optional<std::string_view> leg_source(const std::optional<std::string>& item_id,
                                           std::optional<std::string_view> account_id) {
  // The returned view borrows the caller's text and must not outlive it. An imported item without
  // an account id falls back to the item id.
  if (!item_id) return std::nullopt;
  if (account_id && item_id->starts_with(csv_import::kImportedItemIdPrefix)) return *account_id;
  return *item_id;
}

// An unknown source counts as the same one, so marking rejects a leg whose origin can't be shown
// to differ.
bool same_source(std::optional<std::string_view> a, std::optional<std::string_view> b) { return !a || !b || *a == *b; }

// One row ready for scoring. It points into the query's rows, which have to stay alive and unmoved
// while candidates are in use.
struct Candidate {
  const tx::TransactionDisplay* row;
  uint64_t magnitude;  // |amount_cents|
  std::string_view source;
};

}  // namespace

core::Result<void> mark_transfer_pair(db::Connection& conn, int64_t user_id, std::string_view outflow_id,
                                      std::string_view inflow_id) {
  // The checks run from cheapest to most specific, and the first failure decides the message.
  // Nothing is written until all have passed.
  if (outflow_id == inflow_id) return std::unexpected(invalid(kSameTransaction));
  auto legs = tx::list_transfer_legs(conn, outflow_id, inflow_id);
  if (!legs) return std::unexpected(database(legs.error()));
  // Legs are looked up by id, so the order in which the query returns them doesn't matter.
  auto find = [&](std::string_view id) -> const Leg* {
    for (const auto& l : *legs)
      if (l.id == id) return &l;
    return nullptr;
  };
  const Leg* out = find(outflow_id);
  const Leg* in = find(inflow_id);
  if (!out || !in) return std::unexpected(invalid(kPairNotFound));
  if (out->user_id != user_id || in->user_id != user_id) return std::unexpected(invalid(kPairNotOwned));
  if (out->removed != 0 || in->removed != 0) return std::unexpected(invalid(kPairRemoved));
  if (same_source(leg_source(out->item_id, out->account_id), leg_source(in->item_id, in->account_id)))
    return std::unexpected(invalid(kPairSameItem));
  // Both directions are checked, since either leg may already belong to a third transaction.
  // Marking the same pair again passes, as does a leg marked as a transfer without a partner.
  for (const auto& [leg, other] : {std::pair{out, in}, std::pair{in, out}})
    if (leg->is_transfer == 1 && leg->partner && *leg->partner != other->id)
      return std::unexpected(invalid(kAlreadyPairedPrefix + leg->id + kAlreadyPairedMiddle + *leg->partner +
                                     kAlreadyPairedSuffix));

  // One timestamp serves both legs, so they carry the same time.
  const std::string now = core::now_rfc3339_millis();
  auto t = conn.transaction();
  if (!t) return std::unexpected(database(t.error()));
  if (auto w = tx::mark_transfer_leg(conn, outflow_id, inflow_id, now); !w) return std::unexpected(database(w.error()));
  if (auto w = tx::mark_transfer_leg(conn, inflow_id, outflow_id, now); !w) return std::unexpected(database(w.error()));
  if (auto c = t->commit(); !c) return std::unexpected(database(c.error()));
  return {};
}

core::Result<void> unmark_transfer_pair(db::Connection& conn, int64_t user_id,
                                        std::string_view transaction_id) {
  auto found = tx::find_transfer_mark(conn, transaction_id);
  if (!found) return std::unexpected(database(found.error()));
  if (!*found) return std::unexpected(invalid(kUnmarkNotFound));
  const tx::TransferMark& row = **found;
  if (row.user_id != user_id) return std::unexpected(invalid(kUnmarkNotOwned));
  // Unmarking something that is not a transfer succeeds without a write, so repeating the call is
  // harmless.
  if (row.is_transfer != 1) return {};

  const std::string now = core::now_rfc3339_millis();
  auto t = conn.transaction();
  if (!t) return std::unexpected(database(t.error()));
  if (auto w = tx::clear_transfer_mark(conn, transaction_id, now); !w) return std::unexpected(database(w.error()));
  // The partner comes from the row read before the transaction, so it is still known after this
  // leg has been cleared.
  if (row.partner)
    if (auto w = tx::clear_transfer_mark(conn, *row.partner, now); !w) return std::unexpected(database(w.error()));
  if (auto c = t->commit(); !c) return std::unexpected(database(c.error()));
  return {};
}

constexpr auto suggest_cross_institution_transfers_options_fields = [](auto& x, auto& f) {
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
  f.optional("windowDays", x.window_days);
  f.optional("amountTolerancePct", x.amount_tolerance_pct);
};

json::Status from_json(json::Input in, SuggestCrossInstitutionTransfersOptions& out) {
  return json::read_fields(in, out, "SuggestCrossInstitutionTransfersOptions",
                           suggest_cross_institution_transfers_options_fields);
}

constexpr auto transfer_pair_suggestion_fields = [](auto& x, auto& f) {
  f.required("outflowId", x.outflow_id);
  f.required("inflowId", x.inflow_id);
  f.required("daysApart", x.days_apart);
  f.required("amountRatio", x.amount_ratio);
  f.required("score", x.score);
};

json::Value to_json(const TransferPairSuggestion& s) { return json::write_fields(s, transfer_pair_suggestion_fields); }

bool transfer_keyword_hit(const std::optional<std::string>& merchant_name,
                          const std::optional<std::string>& effective_category) {
  // A keyword counts anywhere in the text. A missing text is no hit, and the category is still
  // tried when the merchant name has none.
  auto hit = [](const std::optional<std::string>& text) {
    if (!text) return false;
    const std::string upper = core::unicode_upper(*text);
    return std::any_of(std::begin(kTransferKeywords), std::end(kTransferKeywords),
                       [&](std::string_view k) { return upper.find(k) != std::string::npos; });
  };
  return hit(merchant_name) || hit(effective_category);
}

core::Result<std::vector<TransferPairSuggestion>> suggest_cross_institution_transfers(
    db::Connection& conn, int64_t user_id, const SuggestCrossInstitutionTransfersOptions& options) {
  const int64_t window = options.window_days.value_or(kDefaultTransferWindowDays);
  const double tolerance = options.amount_tolerance_pct.value_or(kDefaultAmountTolerance);

  tx::ListTransactionsFilter filter;
  filter.start_date = options.start_date ? *options.start_date : local_date_minus(kLookbackDays);
  filter.end_date = options.end_date ? *options.end_date : local_date_minus(0);
  filter.limit = kTransferReadLimit;
  filter.offset = 0;
  filter.respect_account_inclusion = true;
  auto rows = tx::query_transaction_display(conn, user_id, filter);
  if (!rows) return std::unexpected(rows.error());

  std::vector<Candidate> outflows, inflows;
  for (const auto& r : *rows) {
    const auto source = leg_source(r.item_id, r.account_id);
    if (!source) continue;
    const auto bits = static_cast<uint64_t>(r.amount_cents);
    // Positive amounts leave the account and negative ones enter it; zero is neither. Negating in
    // unsigned arithmetic turns -5000 into 5000 and also holds for the lowest int64, whose
    // magnitude a signed value can't express.
    if (r.amount_cents > 0) outflows.push_back({&r, bits, *source});
    else if (r.amount_cents < 0) inflows.push_back({&r, uint64_t{0} - bits, *source});
  }

  struct Scored {
    TransferPairSuggestion s;
    double distance;  // |1 - ratio|
  };
  std::vector<Scored> kept;
  for (const auto& o : outflows) {
    for (const auto& i : inflows) {
      if (o.source == i.source) continue;
      const double oa = static_cast<double>(o.magnitude);
      const double ia = static_cast<double>(i.magnitude);
      // The smaller is taken from the larger while both are still unsigned integers, so the
      // subtraction neither wraps nor loses cents to rounding.
      const double difference = static_cast<double>(i.magnitude > o.magnitude ? i.magnitude - o.magnitude
                                                                               : o.magnitude - i.magnitude);
      // The limit is relative to the larger amount: for 10000 and 9950 cents at 0.01 it is 100,
      // and the difference of 50 passes.
      if (difference > std::max(oa, ia) * tolerance) continue;
      const auto od = parse_leading_date(o.row->date);
      const auto id = parse_leading_date(i.row->date);
      // An unreadable date on either side gives the largest distance, which any smaller window
      // rejects.
      const int64_t days = od && id ? std::abs((*od - *id).count()) : std::numeric_limits<int64_t>::max();
      if (days > window) continue;
      const double ratio = ia / oa;
      const double distance = std::abs(1.0 - ratio);
      // Falls from 1 on the same day to 0 at the window's edge: with a window of 3, one day apart
      // gives 2/3. The divisor is at least 1, so a window of 0 doesn't divide by zero.
      const double date_part = std::max(0.0, 1.0 - static_cast<double>(days) / static_cast<double>(std::max<int64_t>(window, 1)));
      // Distance is relative to the outflow, not the larger amount, so it can slightly exceed the
      // tolerance: 9900 out and 10000 in gives 0.0101, and the floor of 0 catches that. The
      // minimum divisor lets a zero tolerance still give equal amounts the full part.
      const double amount_part = std::max(0.0, 1.0 - distance / std::max(tolerance, kMinTolerance));
      const bool keyword = transfer_keyword_hit(o.row->merchant_name, o.row->effective_category) ||
                           transfer_keyword_hit(i.row->merchant_name, i.row->effective_category);
      // For 10000 out and 9950 in, one day apart, with a keyword and the defaults: 0.2 for the
      // date, 0.275 for the amount and 0.15 make 0.625.
      const double score =
          std::min(1.0, date_part * kDateWeight + amount_part * kAmountWeight + (keyword ? kKeywordBonus : 0.0));
      // A pair at the edge of both window and tolerance, without a keyword, scores 0 and is
      // dropped.
      if (score > 0) kept.push_back({{o.row->id, i.row->id, days, ratio, score}, distance});
    }
  }
  // Ties go to the closer dates, then the closer amounts; beyond that the stable sort keeps the
  // order in which pairs were found, so equal input gives equal output.
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
    if (a.s.score != b.s.score) return a.s.score > b.s.score;
    if (a.s.days_apart != b.s.days_apart) return a.s.days_apart < b.s.days_apart;
    return a.distance < b.distance;
  });
  // Holds views of the ids inside the sorted list, so that list must not change from here on;
  // results are copied out, not moved.
  std::unordered_set<std::string_view> taken;
  std::vector<TransferPairSuggestion> out;
  // Greedy: with A-X at 0.9, A-Y at 0.8 and B-X at 0.7, only A-X is returned, because each of the
  // others reuses a taken leg.
  for (const auto& k : kept) {
    if (taken.contains(k.s.outflow_id) || taken.contains(k.s.inflow_id)) continue;
    taken.insert(k.s.outflow_id);
    taken.insert(k.s.inflow_id);
    out.push_back(k.s);
  }
  return out;
}

}  // namespace tobrink::services::categorization
