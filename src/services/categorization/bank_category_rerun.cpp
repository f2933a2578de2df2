#include "services/categorization/bank_category_rerun.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "services/categorization/builtin_categories.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::categorization {

namespace {

constexpr const char* kCategorizedByUser = "user";
constexpr const char* kCategorizedByRule = "rule";

struct RerunRow {
  CardPaymentRow txn;
  int64_t amount_cents = 0;
  std::optional<std::string> user_category;
  std::optional<std::string> categorized_by;
  std::optional<std::string> categorized_by_rule_id;
};

RerunRow rerun_row(transactions::CategorizedTransaction&& t) {
  return RerunRow{{std::move(t.id), std::move(t.plaid_category), std::move(t.plaid_subcategory),
                   std::move(t.merchant_name), std::move(t.raw_description)},
                  t.amount_cents,
                  std::move(t.user_category),
                  std::move(t.categorized_by),
                  std::move(t.categorized_by_rule_id)};
}

// The row's texts as the suggestion reads them.
CategorizationInput input_of(const CardPaymentRow& t, int64_t amount_cents) {
  CategorizationInput in{amount_cents, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  in.merchant_name = t.merchant_name;
  in.raw_description = t.raw_description;
  in.plaid_category = t.plaid_category;
  in.plaid_subcategory = t.plaid_subcategory;
  if (t.plaid_category || t.plaid_subcategory) {
    std::vector<std::string> categories;
    if (t.plaid_category) categories.push_back(*t.plaid_category);
    if (t.plaid_subcategory && t.plaid_subcategory != t.plaid_category) categories.push_back(*t.plaid_subcategory);
    in.categories = std::move(categories);
  }
  return in;
}

struct Decision {
  bool clear_flag = false;                 // a pass's card-payment flag that no longer holds
  std::optional<std::string> category;     // the category to write
};

// What the re-run does to one row; card() answers row_is_card_payment, asked only
// when needed.
template <class Card>
Decision decide(RerunRow& row, Card&& card) {
  Decision d;
  if (row.categorized_by == kCategorizedByUser) return d;
  // A flag the pass set that no longer holds comes off before the category is
  // replaced; afterwards the backfill could no longer tell it was a flag.
  if (row.categorized_by == kCategorizedByRule && row.user_category == kCreditCardPayment && !card()) {
    d.clear_flag = true;
    row.user_category.reset();
    row.categorized_by.reset();
  }
  // The user's own rules outrank the bank's categories.
  if (row.categorized_by == kCategorizedByRule && row.categorized_by_rule_id) return d;
  std::optional<std::string> s =
      suggested_category(input_of(row.txn, row.amount_cents), card.known() ? std::optional(card()) : std::nullopt);
  if (s && s != row.user_category) d.category = std::move(s);
  return d;
}

// The row's card-payment test, run at most once.
class LazyCard {
 public:
  explicit LazyCard(const CardPaymentRow& row, bool eager = false) : row_(row) {
    if (eager) answer_ = row_is_card_payment(row_);
  }
  bool operator()() {
    if (!answer_) answer_ = row_is_card_payment(row_);
    return *answer_;
  }
  bool known() const { return answer_.has_value(); }

 private:
  const CardPaymentRow& row_;
  std::optional<bool> answer_;
};

}  // namespace

core::Result<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id) {
  // The ledger is read row by row; the writes gather in a batch and are applied once
  // the read is done, so they never disturb it: first the flags that no longer hold,
  // then the categories, as row by row the one came before the other.
  auto batch = transactions::OverlayPassBatch::open(conn);
  if (!batch) return std::unexpected(batch.error());
  const std::string now = core::now_rfc3339_millis();
  std::vector<std::string> clears;
  auto walked = transactions::for_each_live_categorized_transaction(
      conn, user_id, [&](transactions::CategorizedTransaction& t) -> core::Result<void> {
        RerunRow row = rerun_row(std::move(t));
        Decision d = decide(row, LazyCard(row.txn));
        if (d.clear_flag) clears.push_back(row.txn.id);
        if (!d.category) return {};
        return batch->add(row.txn.id, *d.category);
      });
  if (!walked) return std::unexpected(walked.error());
  int64_t writes = 0;
  for (const auto& id : clears) {
    auto cleared = clear_card_payment_flag(conn, id, now);
    if (!cleared) return std::unexpected(cleared.error());
    writes += *cleared > 0 ? 1 : 0;
  }
  // The write checks the skip rules again, so a row changed meanwhile is never overwritten.
  auto written = batch->apply_rule_categories(now);
  if (!written) return std::unexpected(written.error());
  return writes + *written;
}

namespace {

// The writes of both passes over a gathered set, in the order the whole-ledger passes
// make them: the re-run's clearing and categories, then the backfill's clearing (a
// category just written may be a flag that does not hold) and its flags.
core::Result<PassCounts> write_scope(transactions::OverlayScopeBatch& batch, int64_t user_id, bool stale_flags,
                                     bool new_flags_that_fail) {
  const std::string now = core::now_rfc3339_millis();
  PassCounts counts;
  if (stale_flags) {
    auto cleared = batch.clear_stale_card_payment_flags(now);
    if (!cleared) return std::unexpected(cleared.error());
    counts.rerun += *cleared;
  }
  auto written = batch.apply_rule_categories(now);
  if (!written) return std::unexpected(written.error());
  counts.rerun += *written;
  if (new_flags_that_fail) {
    auto cleared = batch.clear_stale_card_payment_flags(now);
    if (!cleared) return std::unexpected(cleared.error());
    counts.backfill += *cleared;
  }
  auto flagged = batch.flag_card_payments(user_id, now);
  if (!flagged) return std::unexpected(flagged.error());
  counts.backfill += *flagged;
  return counts;
}

}  // namespace

core::Result<PassCounts> categorize_transactions(db::Connection& conn, int64_t user_id,
                                                 std::span<const std::string> ids) {
  // Each row is read, tested once and decided; the writes then run as the
  // whole-ledger passes order them.
  auto batch = transactions::OverlayScopeBatch::open(conn);
  if (!batch) return std::unexpected(batch.error());
  // Which clearings can find a row, so the others are not run.
  bool stale_flags = false, new_flags_that_fail = false;
  auto walked = transactions::for_each_live_categorized_transaction_of(
      conn, user_id, ids, [&](transactions::CategorizedTransaction& t) -> core::Result<void> {
        RerunRow row = rerun_row(std::move(t));
        LazyCard card(row.txn, true);
        const bool is_card = card();
        const Decision d = decide(row, card);
        stale_flags = stale_flags || d.clear_flag;
        new_flags_that_fail = new_flags_that_fail || (!is_card && d.category == kCreditCardPayment);
        return batch->add(row.txn.id, d.category, is_card);
      });
  if (!walked) return std::unexpected(walked.error());
  return write_scope(*batch, user_id, stale_flags, new_flags_that_fail);
}

core::Result<NewRowPasses> NewRowPasses::open(db::Connection& conn) { return NewRowPasses(conn); }

namespace {

// The texts a decision reads, each with its length, so that no text passes for
// another; written into `key`, whose room is reused.
void decision_key(const CardPaymentRow& row, std::string& key) {
  key.clear();
  for (const auto* text : {&row.plaid_category, &row.plaid_subcategory, &row.merchant_name, &row.raw_description}) {
    if (!*text) {
      key.push_back('\0');
      continue;
    }
    key.push_back('\1');
    const auto n = static_cast<uint32_t>((*text)->size());
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(**text);
  }
}

}  // namespace

NewRowDecisions::Decided NewRowDecisions::decide(const CardPaymentRow& txn, int64_t amount_cents) {
  // No overlay: nothing to clear, and no choice of the user's or a rule's to keep, so
  // the re-run writes the suggestion itself.
  const std::size_t sign = amount_cents < 0 ? 0 : amount_cents == 0 ? 1 : 2;
  decision_key(txn, key_);
  auto found = decided_.find(key_);
  DecidedTexts fresh;
  DecidedTexts* d = &fresh;
  if (found != decided_.end()) {
    d = &found->second;
  } else {
    fresh.card = row_is_card_payment(txn);
    if (decided_.size() < kMaxDecidedTexts) d = &decided_.emplace(key_, fresh).first->second;
  }
  if (d->category[sign] == kUndecided) {
    d->category[sign] = kNoCategory;
    if (std::optional<std::string> suggested = suggested_category(input_of(txn, amount_cents), d->card)) {
      auto [it, added] = category_index_.try_emplace(std::move(*suggested), static_cast<uint32_t>(categories_.size()));
      if (added) categories_.push_back(it->first);
      d->category[sign] = it->second;
    }
  }
  return {d->category[sign], d->card};
}

void NewRowPasses::record(std::string_view id, NewRowDecisions::Decided decided) {
  if (id_text_.empty()) id_text_.reserve(id.size() * std::max<std::size_t>(expected_rows_, 1));
  id_text_.append(id);
  id_ends_.push_back(id_text_.size());
  rows_.push_back(decided);
}

core::Result<PassCounts> NewRowPasses::finish(int64_t) {
  // What write_scope leaves on a row without an overlay, written at once: the re-run's
  // category, then a card payment flagged (keeping that category), or a "Credit Card
  // Payment" that is none cleared again, which leaves an empty overlay.
  auto writer = transactions::NewOverlayWriter::open(*conn_, core::now_rfc3339_millis());
  if (!writer) return std::unexpected(writer.error());
  PassCounts counts;
  std::size_t i = 0;
  core::Result<void> w;
  for (; i < rows_.size() && w; ++i) {
    const NewRowDecisions::Decided& r = rows_[i];
    std::optional<std::string_view> category;
    if (r.category != NewRowDecisions::kNoCategory) category = decisions_.category(r.category);
    if (r.card) {
      w = writer->add(id(i), category.value_or(kCreditCardPayment), true, kCategorizedByRule);
      ++counts.backfill;
    } else if (category == kCreditCardPayment) {
      w = writer->add(id(i), std::nullopt, false, std::nullopt);
      ++counts.backfill;
    } else if (category) {
      w = writer->add(id(i), category, false, kCategorizedByRule);
    }
    if (category) ++counts.rerun;
  }
  if (w) w = writer->flush();
  // The decisions are written; only the ids are still needed.
  rows_ = {};
  decisions_.forget_texts();
  if (w) return counts;
  // The rows given so far go back to having no overlay, as the failed write left its own.
  std::vector<std::string_view> given;
  given.reserve(i);
  for (std::size_t k = 0; k < i; ++k) given.push_back(id(k));
  if (auto undone = writer->remove(given); !undone) {
    left_writes_ = true;
    return std::unexpected(undone.error());
  }
  return std::unexpected(w.error());
}

std::vector<std::string> NewRowPasses::ids() const {
  std::vector<std::string> out;
  out.reserve(id_ends_.size());
  for (std::size_t i = 0; i < id_ends_.size(); ++i) out.emplace_back(id(i));
  return out;
}

}  // namespace tobrink::services::categorization
