#include "services/categorization/bank_category_rerun.hpp"

#include <optional>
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

CategorizationInput input_of(const RerunRow& row) {
  const auto& t = row.txn;
  CategorizationInput in{row.amount_cents, t.merchant_name, t.raw_description, t.plaid_category, t.plaid_subcategory,
                         std::nullopt};
  if (t.plaid_category || t.plaid_subcategory) {
    std::vector<std::string> categories;
    if (t.plaid_category) categories.push_back(*t.plaid_category);
    if (t.plaid_subcategory && t.plaid_subcategory != t.plaid_category) categories.push_back(*t.plaid_subcategory);
    in.categories = std::move(categories);
  }
  return in;
}

}  // namespace

core::Result<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id) {
  // Everything is read before the first write, so the writes never disturb the read.
  std::vector<RerunRow> rows;
  {
    auto stored = transactions::list_live_categorized_transactions(conn, user_id);
    if (!stored) return std::unexpected(stored.error());
    rows.reserve(stored->size());
    for (auto& t : *stored) rows.push_back(rerun_row(std::move(t)));
  }
  const std::string now = core::now_rfc3339_millis();
  int64_t writes = 0;
  for (auto& row : rows) {
    if (row.categorized_by == kCategorizedByUser) continue;
    // A flag the pass set that no longer holds comes off before the category is
    // replaced; afterwards the backfill could no longer tell it was a flag.
    if (row.categorized_by == kCategorizedByRule && row.user_category == kCreditCardPayment &&
        !row_is_card_payment(row.txn)) {
      auto cleared = clear_card_payment_flag(conn, row.txn.id, now);
      if (!cleared) return std::unexpected(cleared.error());
      if (*cleared > 0) {
        ++writes;
        row.user_category.reset();
        row.categorized_by.reset();
      }
    }
    // The user's own rules outrank the bank's categories.
    if (row.categorized_by == kCategorizedByRule && row.categorized_by_rule_id) continue;
    const CategorySuggestion s = suggest_category(input_of(row));
    if (!s.category || s.category == row.user_category) continue;
    // The write checks the skip rules again, so a row changed meanwhile is never overwritten.
    if (auto w = transactions::set_rule_category_if_unclaimed(conn, row.txn.id, *s.category, now); !w)
      return std::unexpected(w.error());
    ++writes;
  }
  return writes;
}

}  // namespace tobrink::services::categorization
