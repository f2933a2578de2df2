/*
 * Decides whether a payment belongs to a budget and adds up a month's matches. The test runs in
 * stages and stops at the first that decides: exclusions, the user's own category, keywords
 * against the bank categories, then keywords against the payee text. Keywords come from the
 * budget's categories and from a static table looked up by its name, and both sides are
 * lower-cased so that case does not matter. The table is built on first use and only read
 * afterwards.
 */
#include "services/budget/matcher.hpp"

#include <algorithm>
#include <array>

#include "core/json/fields.hpp"
#include "core/text_case.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::budget {

namespace {

// Shorter pieces of a keyword are too common to search for alone: of "gas bill" only "bill" is
// tried. The length is in bytes, so two accented letters of two bytes each reach the limit.
constexpr std::size_t kMinWordBytes = 4;

struct Family {
  std::string_view name;
  std::vector<std::string_view> keywords;
};

// The names and keywords are views of string literals, so the copies handed out stay valid for the
// life of the program. A new row needs the array size raised in both places.
const std::array<Family, 15>& families() {
  static const std::array<Family, 15> table = {{
      {"food", {"food and drink", "restaurant", "groceries", "grocery", "dining", "supermarket"}},
      {"rent", {"rent"}},
      {"bills", {"service", "telecom", "subscription", "utilities"}},
      {"dining", {"restaurant", "dining", "coffee", "fast food"}},
      {"health", {"healthcare", "health care", "medical", "pharmacy", "doctor"}},
      {"travel", {"travel", "airfare", "hotel", "lodging", "airline", "rental car", "airbnb"}},
      {"housing", {"rent", "mortgage", "housing"}},
      {"shopping",
       {"shops", "shopping", "general merchandise", "department store", "amazon", "walmart", "target", "merchandise",
        "online"}},
      {"groceries", {"groceries", "grocery", "supermarket"}},
      {"utilities",
       {"utilities", "internet", "electricity", "electric", "water", "gas bill", "cable", "phone", "telecom", "wireless",
        "rent and utilities"}},
      {"food & dining",
       {"food and drink", "restaurant", "groceries", "grocery", "supermarket", "dining", "coffee", "fast food",
        "starbucks", "doordash", "uber eats", "grubhub"}},
      {"entertainment",
       {"entertainment", "recreation", "subscription", "netflix", "spotify", "hulu", "disney", "video", "music",
        "streaming"}},
      {"personal care", {"personal_care", "personal care", "salon", "barber", "spa"}},
      {"transportation",
       {"transportation", "travel", "gas", "fuel", "gas station", "rideshare", "uber", "lyft", "parking", "auto",
        "automotive", "tolls", "transit"}},
      {"health & fitness",
       {"healthcare", "health care", "gym", "fitness", "pharmacy", "pharmacies", "medical", "doctor", "dentist",
        "hospital"}},
  }};
  return table;
}

std::string lower(std::string_view s) { return core::unicode_lower(s); }
std::string lower_trim(std::string_view s) { return core::unicode_lower(transactions::trim_white_space(s)); }
bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// White space is collapsed first, so cutting at single spaces is enough: "rental car" gives
// "rental" and "car". The end > start test keeps out empty words.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  const std::string collapsed = transactions::collapse_white_space(text);
  std::size_t start = 0;
  while (start < collapsed.size()) {
    std::size_t end = collapsed.find(' ', start);
    if (end == std::string::npos) end = collapsed.size();
    if (end > start) out.emplace_back(collapsed.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

constexpr auto budget_for_match_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.defaulted_nullable("plaidCats", x.plaid_cats);
};

json::Status from_json(json::Input in, BudgetForMatch& out) {
  return json::read_fields(in, out, "BudgetForMatch", budget_for_match_fields);
}

constexpr auto txn_for_match_fields = [](auto& x, auto& f) {
  f.required("amountCents", x.amount_cents);
  f.required("date", x.date);
  f.optional("name", x.name);
  f.optional("merchantName", x.merchant_name);
  f.defaulted_nullable("category", x.category);
  f.optional("userCategory", x.user_category);
};

json::Status from_json(json::Input in, TxnForMatch& out) {
  return json::read_fields(in, out, "TxnForMatch", txn_for_match_fields);
}

// The whole name must be equal, so "food" and "food & dining" have separate families and "foods"
// has none.
std::vector<std::string_view> budget_keyword_family(std::string_view normalized_name) {
  for (const auto& f : families())
    if (f.name == normalized_name) return f.keywords;
  return {};
}

bool transaction_matches_budget(const BudgetForMatch& budget, const TxnForMatch& txn) {
  if (txn.amount_cents < 1) return false;
  categorization::CardPaymentInput card{txn.name, txn.merchant_name, std::nullopt};
  // An empty list is passed on as absent, so the card test can tell that no categories are known.
  if (!txn.category.empty()) card.categories = txn.category;
  if (categorization::is_card_payment(card)) return false;

  const std::string budget_name = lower_trim(budget.name);
  // A user category that names this budget settles the match, but one that names something else
  // does not rule it out: the keyword stages still run. A blank one counts as absent.
  if (txn.user_category) {
    const std::string u = lower_trim(*txn.user_category);
    if (!u.empty()) {
      if (u == budget_name) return true;
      for (const auto& c : budget.plaid_cats)
        if (u == lower_trim(c)) return true;
    }
  }

  std::vector<std::string> keywords;
  auto add = [&](std::string k) {
    if (std::find(keywords.begin(), keywords.end(), k) == keywords.end()) keywords.push_back(std::move(k));
  };
  // Empty texts are skipped because an empty keyword would be found in every category and payee.
  for (const auto& c : budget.plaid_cats)
    if (std::string k = lower(c); !k.empty()) add(std::move(k));
  for (std::string_view k : budget_keyword_family(budget_name)) add(std::string(k));
  // The budget's own name is the keyword only when it has neither categories nor a family: "Pets"
  // with no categories searches for "pets".
  if (keywords.empty()) keywords.push_back(budget_name);

  // Underscores become spaces so that "FOOD_AND_DRINK" equals the keyword "food and drink".
  // Containment is then tried both ways: the category "gas" matches through the keyword "gas
  // station", and "fast food" through "food".
  std::vector<std::string> categories;
  for (const auto& entry : txn.category) {
    std::string text = lower(entry);
    std::replace(text.begin(), text.end(), '_', ' ');
    categories.push_back(std::move(text));
  }
  // An empty category text would be contained in every keyword.
  for (const auto& k : keywords)
    for (const auto& c : categories)
      if (!c.empty() && (contains(c, k) || contains(k, c))) return true;

  // The leading space and the one between the two names let " " + word match only where a word
  // begins. For "personal care", the piece "care" is found in "care shop" but not in "skincare
  // shop". The whole keyword is searched without that space and may match inside a word.
  const std::string payee = " " + lower(txn.name.value_or("")) + " " + lower(txn.merchant_name.value_or("")) + " ";
  for (const auto& k : keywords) {
    if (contains(payee, k)) return true;
    for (const auto& w : words(k))
      if (w.size() >= kMinWordBytes && contains(payee, " " + w)) return true;
  }
  return false;
}

int64_t budget_month_spend(const BudgetForMatch& budget, const std::vector<TxnForMatch>& txns,
                           std::string_view month_key) {
  int64_t total = 0;
  for (const auto& t : txns) {
    // The date prefix is tested first, which spares the keyword work for other months.
    if (!t.date.starts_with(month_key) || !transaction_matches_budget(budget, t)) continue;
    // Matching amounts are at least 1, so the total only grows; once it overflows, no later amount
    // could bring it back and the limit is returned at once.
    if (__builtin_add_overflow(total, t.amount_cents, &total)) return t.amount_cents > 0 ? INT64_MAX : INT64_MIN;
  }
  return total;
}

}  // namespace tobrink::services::budget
