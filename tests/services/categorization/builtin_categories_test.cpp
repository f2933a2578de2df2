/*
 * Checks how a transaction gets its category and how a card payment is recognised, mostly as
 * tables of inputs and expected answers. suggest_category tries its signals in a fixed order, from
 * category codes through bank wording, card-payment patterns and merchant names down to the sign
 * of the amount, and its reason text names the signal that answered. The keyword and code tables
 * are checked for size and for using only standard categories. The last test works out its
 * expected answers from those same tables, so the order of their entries is part of the behaviour.
 */
#include <gtest/gtest.h>

#include <set>

#include "services/categories/categories.hpp"
#include "services/categorization/builtin_categories.hpp"
#include "services/categorization/card_payments.hpp"

using namespace tobrink::services::categorization;

namespace {

// The reason is compared in full, so a case also fails when the right category comes from the
// wrong step.
struct DeriveCase {
  const char* name;
  CategorizationInput input;
  std::optional<std::string> category;
  std::string reason;
  SuggestionConfidence confidence;
};

}  // namespace

TEST(SuggestCategory, DerivationSteps) {
  using C = SuggestionConfidence;
  // Codes, bank wording and card-payment patterns give high confidence, merchant keywords medium,
  // and the fallbacks low. A detailed code beats the primary one. "heb " ends in a space, so "heb
  // grocery" matches while "Store heb", with nothing after it, does not. When no signal matches, a
  // negative amount is Income and a positive one Other; zero or no amount gives no category at
  // all.
  const DeriveCase cases[] = {
      {"detailed before primary",
       {.plaid_category = "FOOD_AND_DRINK", .plaid_subcategory = "FOOD_AND_DRINK_COFFEE",
        .categories = std::vector<std::string>{"FOOD_AND_DRINK", "FOOD_AND_DRINK_COFFEE"}},
       "Food & Dining", "Plaid FOOD_AND_DRINK_COFFEE", C::high},
      {"card-payment code is its own category",
       {.plaid_category = "LOAN_PAYMENTS", .plaid_subcategory = "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"},
       "Credit Card Payment", "Plaid LOAN_PAYMENTS_CREDIT_CARD_PAYMENT", C::high},
      {"primary code", {.plaid_category = "LOAN_PAYMENTS"}, "Loan Payments", "Plaid LOAN_PAYMENTS", C::high},
      {"code form of a text", {.plaid_category = "Food and Drink > Coffee"}, "Food & Dining",
       "Plaid FOOD_AND_DRINK_COFFEE", C::high},
      {"bank keyword", {.plaid_category = "Travel > Airlines"}, "Travel", "Bank category match: travel", C::high},
      // Capital One's card export's own category names.
      {"Capital One dining", {.amount_cents = 2400, .plaid_category = "Dining"}, "Food & Dining", "Bank category match: dining", C::high},
      {"Capital One gas", {.amount_cents = 4100, .plaid_category = "Gas/Automotive"}, "Gas & Fuel", "Bank category match: gas/automotive", C::high},
      {"Amex online purchase", {.amount_cents = 8943, .plaid_category = "Merchandise & Supplies-Internet Purchase"}, "Shopping", "Bank category match: internet purchase", C::high},
      {"Amex internet bill", {.amount_cents = 6500, .plaid_category = "Communications-Cable & Internet Comm"}, "Internet & Phone", "Bank category match: cable", C::high},
      {"card payment by description", {.amount_cents = 5000, .raw_description = "PAYMENT THANK YOU"}, "Transfer",
       "Credit-card payment pattern", C::high},
      {"merchant keyword", {.amount_cents = 450, .merchant_name = "STARBUCKS 1234"}, "Food & Dining",
       "Merchant match: starbucks", C::medium},
      {"a move to the user's own savings", {.amount_cents = 50000, .merchant_name = "Online Transfer to SAV ...4471 transaction#: 2871"},
       "Transfer", "Merchant match: online transfer to", C::medium},
      {"Bank of America's own-account move", {.amount_cents = 100000, .merchant_name = "Online Banking transfer to SAV 5521 Confirmation# XXXXX41234"},
       "Transfer", "Merchant match: online banking transfer", C::medium},
      {"a credit union's move to its savings share", {.amount_cents = 50000, .merchant_name = "TRANSFER TO SHARE 0001 SAVINGS"},
       "Transfer", "Merchant match: transfer to share", C::medium},
      {"a Kroger banner", {.amount_cents = 8412, .merchant_name = "KING SOOPERS #0012"}, "Groceries",
       "Merchant match: king soopers", C::medium},
      {"an Albertsons banner", {.amount_cents = 12210, .merchant_name = "POS PURCHASE VONS #2110"}, "Groceries",
       "Merchant match: vons", C::medium},
      {"San Diego's utility", {.amount_cents = 14500, .merchant_name = "ACH WITHDRAWAL SDGE BILL PAY"}, "Utilities",
       "Merchant match: sdge", C::medium},
      {"trailing space needs a following character", {.amount_cents = 100, .merchant_name = "Store heb"}, "Other",
       "No signal matched", C::low},
      {"trailing space keyword", {.amount_cents = 100, .merchant_name = "heb grocery"}, "Groceries",
       "Merchant match: heb", C::medium},
      {"inflow", {.amount_cents = -2500}, "Income", "Negative amount (inflow)", C::low},
      {"outflow with an unknown bank text", {.amount_cents = 2500, .plaid_category = "Misc"}, "Other",
       "No standard match for \"misc\"", C::low},
      {"nothing at all", {.amount_cents = 0}, std::nullopt, "No signal matched", C::low},
      {"no amount", {}, std::nullopt, "No signal matched", C::low},
  };
  for (const auto& c : cases) {
    const CategorySuggestion s = suggest_category(c.input);
    EXPECT_EQ(s.category, c.category) << c.name;
    EXPECT_EQ(s.reason, c.reason) << c.name;
    EXPECT_EQ(s.confidence, c.confidence) << c.name;
  }
}

TEST(SuggestCategory, TextForms) {
  // Letters become capitals, and a run of other characters, here " > ", becomes one underscore.
  // That lets a bank's readable text hit the code tables.
  EXPECT_EQ(category_code_form("Food and Drink > Coffee"), "FOOD_AND_DRINK_COFFEE");
  // The ampersand is a separator and is not spelled out, so this does not become FOOD_AND_DRINK.
  EXPECT_EQ(category_code_form("Food & Drink"), "FOOD_DRINK");
  // Separators at both ends are dropped. The é is no ASCII letter, so it joins the underscores
  // after it in a single one.
  EXPECT_EQ(category_code_form("  _Café__bar_ "), "CAF_BAR");
  // The opposite direction: small letters with single spaces, the form in which bank keywords are
  // looked for.
  EXPECT_EQ(category_keyword_form("FOOD_AND_DRINK_COFFEE"), "food and drink coffee");
  EXPECT_EQ(category_keyword_form(" Travel >  Airlines "), "travel airlines");
}

TEST(SuggestCategory, TablesHoldEveryEntryOfTheStandardList) {
  std::size_t bank = 0, merchant = 0;
  // Views into the standard list, used for lookup only; nothing is copied.
  std::set<std::string_view> standard(tobrink::services::categories::kStandardCategories.begin(),
                                      tobrink::services::categories::kStandardCategories.end());
  for (const auto& row : category_keywords()) {
    bank += row.bank_keywords.size();
    merchant += row.merchant_keywords.size();
    EXPECT_TRUE(standard.contains(row.category)) << row.category;
  }
  // The totals are fixed, so an entry added or lost by accident fails here. A keyword added on
  // purpose needs its total changed as well.
  EXPECT_EQ(category_keywords().size(), 26u);
  EXPECT_EQ(bank, 92u);  // with two of Capital One's category names and one of Amex's
  EXPECT_EQ(merchant, 364u);  // with Chase's, Bank of America's and credit unions' own-account transfer wording
  EXPECT_EQ(detailed_code_table().size(), 130u);
  EXPECT_EQ(primary_code_table().size(), 18u);
  std::set<std::string_view> codes;
  for (const auto& e : detailed_code_table()) {
    // insert reports false for a code already seen, so a detailed code listed twice fails and is
    // named.
    EXPECT_TRUE(codes.insert(e.code).second) << e.code;
    EXPECT_TRUE(standard.contains(e.category)) << e.code;
  }
  for (const auto& e : primary_code_table()) EXPECT_TRUE(standard.contains(e.category)) << e.code;
}

TEST(IsCardPayment, CategoryTextsAndPatterns) {
  // The input is two texts and an optional list of categories; any of them may be absent. The
  // false cases mark the limits: THANK may end a cut-off text but must not begin THANKSGIVING,
  // "Cardinal" is not the word card, and a bank's name alone is not enough. Some patterns need
  // words from both texts, as with the transfer and "loan".
  const struct {
    CardPaymentInput input;
    bool want;
  } cases[] = {
      {{"PAYMENT THANK YOU", std::nullopt, std::nullopt}, true},
      {{"AUTOMATIC PAYMENT - THANK", std::nullopt, std::nullopt}, true},  // a card statement's own, cut short
      {{"PAYMENT - THANK YOU", std::nullopt, std::nullopt}, true},
      {{"AUTOPAY PAYMENT RECEIVED - THANK YOU", std::nullopt, std::nullopt}, true},  // American Express
      {{"ONLINE PAYMENT, THANK YOU", std::nullopt, std::nullopt}, true},
      {{"PAYMENT RECEIVED FROM J SMITH", std::nullopt, std::nullopt}, false},
      {{"PAYMENT THANKSGIVING FUND", std::nullopt, std::nullopt}, false},
      {{"CHASE", std::nullopt, std::nullopt}, false},
      {{"CHASE EPAY", std::nullopt, std::nullopt}, true},
      {{std::nullopt, std::nullopt, std::vector<std::string>{"Credit Card"}}, true},
      {{std::nullopt, std::nullopt, std::vector<std::string>{"LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"}}, true},
      {{std::nullopt, std::nullopt, std::nullopt}, false},
      {{"  ", " ", std::nullopt}, false},
      {{"Payment to Visa card", std::nullopt, std::nullopt}, true},
      {{"CREDIT-CARD PAYMENT", std::nullopt, std::nullopt}, true},
      {{"CR CARD PMT", std::nullopt, std::nullopt}, true},
      {{"autopay for credit", std::nullopt, std::nullopt}, true},
      {{"AUTOPAY PMT", std::nullopt, std::nullopt}, true},
      {{"AUTOPAY 000000000012345RAUTOPAY AUTO-PMT", std::nullopt, std::nullopt}, true},  // Citi
      {{"GEICO AUTO-PMT", std::nullopt, std::nullopt}, false},  // an insurer's, not a card's
      {{"ONLINE BANKING TRANSFER", "loan", std::nullopt}, true},  // spans both texts
      {{"ONLINE BANKING TRANSFER", std::nullopt, std::nullopt}, false},
      {{"card ending in 1234", "pmt", std::nullopt}, true},
      {{"ACH debit xfer cc", std::nullopt, std::nullopt}, true},
      {{"ACH debit xfer", std::nullopt, std::nullopt}, false},
      {{"Cardinal payment", std::nullopt, std::nullopt}, false},
      // The patterns fold case past ASCII (a Kelvin sign for the K): no quick word check may refuse it.
      {{"ONLINE BAN\u212AING TRANSFER", "loan", std::nullopt}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_card_payment(c.input), c.want) << c.input.first.value_or("") << " | " << c.input.second.value_or("");
}

// A text holding two keywords takes the one earlier in the table, wherever each stands
// in the text, and a keyword alone is always found.
TEST(SuggestCategory, TheFirstKeywordOfTheTableWins) {
  struct Kw {
    std::string_view category;
    std::string_view text;
  };
  for (const bool merchant : {false, true}) {
    std::vector<Kw> keywords;
    // Flattened row by row in table order, so a keyword's index is its rank: the lower index wins.
    for (const auto& row : category_keywords())
      for (std::string_view k : merchant ? row.merchant_keywords : row.bank_keywords) keywords.push_back({row.category, k});
    ASSERT_FALSE(keywords.empty());
    const std::string prefix = merchant ? "Merchant match: " : "Bank category match: ";
    const std::size_t n = keywords.size();
    std::size_t compared = 0;
    // Each keyword is paired with itself, the first, its two neighbours (wrapping at the ends) and
    // the last. That is five texts per keyword, 1820 for 364 merchant keywords, where all pairs
    // would be over 132,000. Keyword j stands first in the text, so position and rank often
    // disagree.
    for (std::size_t i = 0; i < n; ++i)
      for (const std::size_t j : {i, std::size_t{0}, (i + 1) % n, (i + n - 1) % n, n - 1}) {
        // Bars keep the keywords' own spaces inside the text.
        const std::string text = std::string(keywords[j].text) + "|" + std::string(keywords[i].text) + "|";
        // The expected winner is searched for over the whole table, since the joined text may also
        // contain a third keyword that ranks before both. n means none was found.
        std::size_t first = n;
        for (std::size_t k = 0; k < n && first == n; ++k)
          if (text.find(keywords[k].text) != std::string::npos) first = k;
        // A positive amount makes the fallback reason start with "No "; a negative one would
        // answer as an inflow.
        CategorizationInput in{.amount_cents = 100};
        if (merchant) in.merchant_name = text;
        else in.plaid_category = text;
        const CategorySuggestion s = suggest_category(in);
        // An earlier step (a category code, a card payment) may answer first.
        if (!s.reason.starts_with(prefix) && !s.reason.starts_with("No ")) continue;
        ++compared;
        ASSERT_LT(first, n) << text;
        EXPECT_EQ(s.category, std::string(keywords[first].category)) << text;
        std::string shown(keywords[first].text);
        // Merchant reasons show the keyword without its trailing space, so "heb " appears as
        // "heb".
        if (merchant) shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(s.reason, prefix + shown) << text;
      }
    // Guards against skipping nearly everything: of the five texts per keyword, more than one in
    // five must really have been compared.
    EXPECT_GT(compared, n) << (merchant ? "merchant" : "bank");
  }
}
