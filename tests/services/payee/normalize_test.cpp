#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/payee/normalize.hpp"

using tobrink::services::payee::normalize_payee;

namespace {

struct Case {
  const char* input;
  const char* key;
};

void expect_keys(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(normalize_payee(c.input), c.key) << "input: " << c.input;
}

}  // namespace

TEST(NormalizePayee, BankTextsToKeys) {
  expect_keys({
      {"", ""},
      {"    ", ""},
      {"ACME, Inc.", "acme"},
      {"Acme Co Inc", "acme"},
      {"Acme L.L.C.", "acme"},
      {"Foo Company, Inc.", "foo"},
      {"ABC LLC LLC", "abc"},
      {"ABC Co Co Co", "abc co"},  // two passes only
      {"Taco", "taco"},
      {"Costco", "costco"},  // no word boundary before co
      {"Disco Inc", "disco"},
      {"GAS STATION #2026", "gas station"},
      {"SHELL OIL HOUSTON TX", "shell oil"},
      {"Amazon Mktp US", "amazon"},
      {"Corner Pizza Brooklyn NY 2026", "corner pizza brooklyn ny"},
      {"SQ COFFEE SHOP | REF 99", "sq coffee shop"},
      {"A | B | C", "a | b"},
      {"| only a reference", ""},
      {"St. Louis Bread", "st. louis bread"},
      {"UBER   TRIP!!", "uber trip"},
      {"Café Mocha Paris FR", "café mocha"},
      {"Shop 482", "shop 482"},
  });
}

TEST(NormalizePayee, KeyOfAKeyMayDiffer) {
  const std::string key = normalize_payee("Corner Pizza Brooklyn NY 2026");
  EXPECT_EQ(normalize_payee(key), "corner pizza");
}

// Non-ASCII white space, digits, letters and case: the classes must be Unicode
// ones, and lower-casing the full Unicode mapping.
TEST(NormalizePayee, UnicodeClassesAndCase) {
  expect_keys({
      {"\u00A0 ACME\u00A0INC \u3000", "acme"},                 // no-break and ideographic spaces
      {"CAFE\u2003\u2003LUNA", "cafe luna"},                 // em spaces collapse to one space
      {"METRO \u0661\u0662\u0663\u0664", "metro"},           // Arabic-Indic digits are digits
      {"KIOSK \uFF11\uFF12\uFF13\uFF14", "kiosk"},           // full-width digits too
      {"Éco", "éco"},                                        // é is a word character: no boundary before co
      {"Düco", "düco"},
      {"Señor Co", "señor"},                                 // boundary after ñ-word, before the space
      {"\u039F\u0394\u039F\u03A3 \u039A\u0391\u03A6\u0395", "\u03BF\u03B4\u03BF\u03C2 \u03BA\u03B1\u03C6\u03B5"},  // final sigma lower-cases to \u03C2
      {"STRASSE\u0130", "strassei\u0307"},                  // İ lower-cases to i + combining dot
      {"CAFE MÜNCHEN DE", "cafe münchen de"},                // [a-z] is ASCII only: ü is no city letter
      {"Acme\u00A0Corp.", "acme"},
  });
}

TEST(NormalizePayee, SameKeyOnEveryThread) {
  const std::string expected = normalize_payee("SQ COFFEE SHOP | REF 99");
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = normalize_payee("SQ COFFEE SHOP | REF 99"); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}
