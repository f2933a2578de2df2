#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/budget/matcher.hpp"

using namespace tobrink;
namespace bm = tobrink::services::budget;

namespace {

bool matches(const char* budget_json, const char* txn_json) {
  auto b = json::from_text<bm::BudgetForMatch>(budget_json);
  auto t = json::from_text<bm::TxnForMatch>(txn_json);
  EXPECT_TRUE(b && t) << budget_json << " " << txn_json;
  return b && t && bm::transaction_matches_budget(*b, *t);
}

}  // namespace

TEST(BudgetMatcher, RuleExamples) {
  struct Case {
    const char* budget;
    const char* txn;
    bool want;
  };
  const Case cases[] = {
      {R"({"name":"Food"})", R"({"amountCents":0,"date":"2026-01-01","category":["Food and Drink"]})", false},
      {R"({"name":"Food"})", R"({"amountCents":-5,"date":"2026-01-01","category":["Food and Drink"]})", false},
      {R"({"name":"Credit Card Payment"})", R"({"amountCents":500,"date":"2026-01-01","name":"Payment Thank You"})", false},
      {R"({"name":"groceries"})", R"({"amountCents":5,"date":"d","userCategory":"  Groceries "})", true},
      {R"({"name":"Food"})", R"({"amountCents":5,"date":"d","userCategory":"Travel","category":["Food and Drink","Restaurants"]})", true},
      {R"({"name":"Food"})", R"({"amountCents":5,"date":"d","category":["FOOD_AND_DRINK"]})", true},
      {R"({"name":"Personal Care"})", R"({"amountCents":5,"date":"d","category":["PERSONAL_CARE"]})", true},
      {R"({"name":"Utilities"})", R"({"amountCents":5,"date":"d","category":["Gas"]})", true},
      {R"({"name":"Rent"})", R"({"amountCents":5,"date":"d","merchantName":"Current Energy"})", true},
      {R"({"name":"Travel"})", R"({"amountCents":5,"date":"d","merchantName":"City Car Rental"})", true},
      {R"({"name":"Food & Dining"})", R"({"amountCents":5,"date":"d","name":"UBER trip"})", true},
      {R"({"name":"Gym"})", R"({"amountCents":5,"date":"d","merchantName":"City Gym"})", true},
      {R"({"name":"Vacation","plaidCats":["Travel"]})", R"({"amountCents":5,"date":"d","name":"Airline Tickets"})", false},
      {R"({"name":"  "})", R"({"amountCents":5,"date":"d","name":"Anything"})", true},
      {R"({"name":"Books","plaidCats":[" Reading "]})", R"({"amountCents":5,"date":"d","userCategory":"reading"})", true},
      {R"({"name":"Books","plaidCats":[" Reading "]})", R"({"amountCents":5,"date":"d","name":"Rereading"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.budget, c.txn), c.want) << c.budget << " " << c.txn;
}

TEST(BudgetMatcher, EmptyCategoryTextsTakeNoPart) {
  // An empty bank category would be contained in every keyword.
  EXPECT_FALSE(matches(R"({"name":"Rent"})", R"({"amountCents":5,"date":"d","category":[""],"name":"Grocer"})"));
  EXPECT_FALSE(matches(R"({"name":"Dining"})", R"({"amountCents":5,"date":"d","category":["","Travel"]})"));
}

TEST(BudgetMatcher, MonthSpendAddsMatchingOutflowsOfTheMonth) {
  bm::BudgetForMatch rent{"Rent", {}};
  std::vector<bm::TxnForMatch> txns = {
      {100'000, "2026-03-01", "Rent", std::nullopt, {}, std::nullopt},
      {INT64_MAX, "2026-03-02", "Rent", std::nullopt, {}, std::nullopt},
      {500, "2026-04-01", "Rent", std::nullopt, {}, std::nullopt},
      {700, "2026-03-05", "Coffee", std::nullopt, {}, std::nullopt},
  };
  EXPECT_EQ(bm::budget_month_spend(rent, txns, "2026-03"), INT64_MAX);
  EXPECT_EQ(bm::budget_month_spend(rent, txns, "2026-04"), 500);
  EXPECT_FALSE(json::from_text<bm::TxnForMatch>(R"({"date":"d"})"));
}
