// The bank-category re-run: writes the built-in category (suggest_category) into
// the overlay of every live transaction of the user whose category is neither the
// user's own choice ("user") nor written by one of the user's rules ("rule" with a
// rule id). A "Credit Card Payment" flag that no longer holds is taken off first,
// so the exclusion and transfer mark go with it. No database transaction; each
// write commits on its own. Callers hold dbHandle.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::categorization {

// The number of overlay writes.
core::Result<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id);

struct PassCounts {
  int64_t rerun = 0;     // as rerun_plaid_categorization counts
  int64_t backfill = 0;  // as backfill_credit_card_payment_flags counts
};

// The re-run and then the card-payment backfill over the given transactions only
// (the user's live ones among them), leaving them as the two whole-ledger passes
// would; each row's card-payment test runs once. Both passes decide a row from
// that row and its overlay alone, so rows outside the set keep what they have.
// A new import's rows are such a set.
core::Result<PassCounts> categorize_transactions(db::Connection& conn, int64_t user_id,
                                                 std::span<const std::string> ids);

// What NewRowPasses leaves on a new row, decided from the row's texts and its
// amount's sign alone (a row just written has no overlay). Touches no database, so
// a thread that prepares rows can own it while another writes them; one thread at
// a time.
class NewRowDecisions {
 public:
  static constexpr uint32_t kNoCategory = UINT32_MAX;
  struct Decided {
    uint32_t category = kNoCategory;  // category(i)
    bool card = false;
  };
  Decided decide(const CardPaymentRow& row, int64_t amount_cents);
  const std::string& category(uint32_t i) const { return categories_[i]; }
  // The texts decided are forgotten; the categories of the decisions given stay.
  void forget_texts() {
    decided_ = {};
    key_ = {};
  }

 private:
  static constexpr uint32_t kUndecided = UINT32_MAX - 1;
  // A bank file repeats its merchants: each of their texts is decided once. Bounded,
  // so a file whose texts all differ costs no more than this.
  static constexpr std::size_t kMaxDecidedTexts = std::size_t{1} << 16;
  struct DecidedTexts {
    bool card = false;
    std::array<uint32_t, 3> category{kUndecided, kUndecided, kUndecided};  // by sign: -, 0, +
  };
  std::unordered_map<std::string, DecidedTexts> decided_;
  std::string key_;  // the row's texts as decided_ keys them, built anew for each row
  // The few distinct categories, each kept once.
  std::vector<std::string> categories_;
  std::unordered_map<std::string, uint32_t> category_index_;
};

// categorize_transactions over rows as they are inserted, each decided from the
// fields it was written with: a row just written has no overlay, so they are what
// the passes would read back for it, and the overlay each row ends with is known
// from its decision alone. finish() writes those rows, inside the caller's
// transaction, and counts as categorize_transactions does. When a write fails it
// takes back the ones before it, so the rows are left as they were inserted; only
// if that fails too are writes left behind (left_writes()), and the caller's
// transaction must not commit.
//
// A row is decided and then recorded: the decisions may be taken out and made on
// another thread (the one reading the rows), then given back before finish().
class NewRowPasses {
 public:
  static core::Result<NewRowPasses> open(db::Connection& conn);
  // Room for the rows to come, so a large import's lists do not grow by doubling.
  void reserve(std::size_t rows) {
    expected_rows_ = rows;
    id_ends_.reserve(rows);
    rows_.reserve(rows);
  }
  NewRowDecisions take_decisions() { return std::move(decisions_); }
  void give_back_decisions(NewRowDecisions decisions) { decisions_ = std::move(decisions); }
  // The row with this id was inserted and decided so.
  void record(std::string_view id, NewRowDecisions::Decided decided);
  core::Result<PassCounts> finish(int64_t user_id);
  bool left_writes() const { return left_writes_; }
  // The ids of the rows added, in order, once the passes are done.
  std::vector<std::string> ids() const;

 private:
  explicit NewRowPasses(db::Connection& conn) : conn_(&conn) {}
  db::Connection* conn_;
  bool left_writes_ = false;
  std::string_view id(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : id_ends_[i - 1];
    return std::string_view(id_text_).substr(begin, id_ends_[i] - begin);
  }
  // The ids one after another, each ending where id_ends_ says: a large import's
  // ids take their own bytes, not a string each.
  std::string id_text_;
  std::vector<std::size_t> id_ends_;
  std::size_t expected_rows_ = 0;
  std::vector<NewRowDecisions::Decided> rows_;  // beside id_ends_
  NewRowDecisions decisions_;
};

}  // namespace tobrink::services::categorization
