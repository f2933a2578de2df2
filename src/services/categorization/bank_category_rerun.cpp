#include "services/categorization/bank_category_rerun.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "services/categorization/builtin_categories.hpp"
#include "services/categorization/card_payments.hpp"

namespace tobrink::services::categorization {

namespace {

constexpr const char* kRowsSql =
    "SELECT t.id, t.plaid_category, t.plaid_subcategory, t.merchant_name, t.raw_description, t.amount_cents, "
    "o.user_category, o.categorized_by, o.categorized_by_rule_id FROM transactions_raw t LEFT JOIN "
    "transaction_overlays o ON o.transaction_id = t.id WHERE t.user_id = ?1 AND t.removed = 0";
// The guard repeats the skip rules, so a row changed meanwhile is never overwritten.
constexpr const char* kWriteSql =
    "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) VALUES (?1, ?2, "
    "'rule', ?3) ON CONFLICT(transaction_id) DO UPDATE SET user_category = excluded.user_category, categorized_by = "
    "'rule', updated_at = excluded.updated_at WHERE transaction_overlays.categorized_by IS NULL OR "
    "(transaction_overlays.categorized_by != 'user' AND transaction_overlays.categorized_by_rule_id IS NULL)";

constexpr const char* kCategorizedByUser = "user";
constexpr const char* kCategorizedByRule = "rule";

struct RerunRow {
  CardPaymentRow txn;
  int64_t amount_cents = 0;
  std::optional<std::string> user_category;
  std::optional<std::string> categorized_by;
  std::optional<std::string> categorized_by_rule_id;
};

// By position; a column of another type makes the row unusable (it is skipped).
db::SqlResult<RerunRow> map_categorization_rerun_row(const db::Row& r) {
  auto id = r.get_text(0);
  auto category = r.get_opt_text(1);
  auto subcategory = r.get_opt_text(2);
  auto merchant = r.get_opt_text(3);
  auto raw = r.get_opt_text(4);
  auto amount = r.get_i64(5);
  auto user_category = r.get_opt_text(6);
  auto by = r.get_opt_text(7);
  auto rule = r.get_opt_text(8);
  for (const db::SqlError* e :
       {id ? nullptr : &id.error(), category ? nullptr : &category.error(), subcategory ? nullptr : &subcategory.error(),
        merchant ? nullptr : &merchant.error(), raw ? nullptr : &raw.error(), amount ? nullptr : &amount.error(),
        user_category ? nullptr : &user_category.error(), by ? nullptr : &by.error(), rule ? nullptr : &rule.error()})
    if (e) return std::unexpected(*e);
  return RerunRow{{std::move(*id), std::move(*category), std::move(*subcategory), std::move(*merchant), std::move(*raw)},
                  *amount,
                  std::move(*user_category),
                  std::move(*by),
                  std::move(*rule)};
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

db::SqlResult<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id) {
  // Everything is read before the first write, so the writes never disturb the read.
  std::vector<RerunRow> rows;
  {
    auto st = conn.prepare(kRowsSql);
    if (!st) return std::unexpected(st.error());
    auto walked = st->for_each({user_id}, [&](const db::Row& r) {
      if (auto row = map_categorization_rerun_row(r)) rows.push_back(std::move(*row));
    });
    if (!walked) return std::unexpected(walked.error());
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
    if (auto w = conn.execute(kWriteSql, {row.txn.id, *s.category, now}); !w) return std::unexpected(w.error());
    ++writes;
  }
  return writes;
}

}  // namespace tobrink::services::categorization
