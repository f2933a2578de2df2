#include "services/ai/extended_context.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/log.hpp"

using namespace tobrink;

TEST(ExtendedContext, SanitizeContextText) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {std::string(200, 'a'), std::string(120, 'a')},
      {"Rent\n\tPayment", "Rent Payment"},
      {"  Acme ]]> Corp  ", "Acme ]] > Corp"},
      {"a]]]b", "a]] ]b"},
      {"<!-- hidden -->", "<!- - hidden - ->"},
      {"x\xC2\x85y\x7Fz", "x y z"},
      {std::string(119, 'e') + "\xC3\xA9\xC3\xA9", std::string(119, 'e') + "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ai::sanitize_context_text(c.in), c.want) << c.in;
}

TEST(ExtendedContext, DollarFormats) {
  EXPECT_EQ(ai::format_signed_dollars(-1234.5), "-$1,235");
  EXPECT_EQ(ai::format_signed_dollars(1234.4), "$1,234");
  EXPECT_EQ(ai::format_dollar_amount(999.49), "$999");
  EXPECT_EQ(ai::format_dollar_amount(1e6), "$1,000,000");
  EXPECT_EQ(ai::format_dollar_amount(std::nan("")), "$0");
  EXPECT_EQ(ai::format_signed_dollars(-1e300), "-$9,223,372,036,854,775,808");
}

TEST(ExtendedContext, Cutoff) {
  using core::dates::Day;
  const Day cut = std::chrono::sys_days(std::chrono::year{2026} / 3 / 1);
  EXPECT_TRUE(ai::is_on_or_after_cutoff("2026-02-28", std::nullopt));
  EXPECT_FALSE(ai::is_on_or_after_cutoff("2026-02-28", cut));
  EXPECT_TRUE(ai::is_on_or_after_cutoff("2026-03-01", cut));
  EXPECT_TRUE(ai::is_on_or_after_cutoff("2026-03-01T10:00:00Z", cut));
  EXPECT_FALSE(ai::is_on_or_after_cutoff("2026-02-28 23:59", cut));
  EXPECT_TRUE(ai::is_on_or_after_cutoff("not a date", cut));
  EXPECT_TRUE(ai::is_on_or_after_cutoff("2026-02-3\xC3\xA9", cut)) << "unreadable";
}

TEST(ExtendedContext, EntryBuilders) {
  std::vector<ai::HoldingRow> holdings;
  for (int i = 0; i < 40; ++i) holdings.push_back({i % 2 ? "inv" : "other", "Fund " + std::to_string(i), std::nullopt, std::nullopt, i * 100, 1.5});
  holdings.push_back({"inv", std::nullopt, "VTI", "etf", std::nullopt, 2});
  holdings.push_back({"inv", std::nullopt, std::nullopt, std::nullopt, 12345, 3});
  auto mine = ai::holdings_of_accounts(holdings, {"inv"});
  ASSERT_EQ(mine.size(), 22u);
  EXPECT_EQ(*mine[0].name, "Fund 1");
  auto top = ai::collect_holding_summaries(holdings, ai::kTopHoldingsLimit);
  EXPECT_EQ(top.size(), 15u);
  auto tail = ai::collect_holding_summaries(std::vector<ai::HoldingRow>(mine.end() - 2, mine.end()), 15);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(json::to_text(tail[0]), R"({"name":"VTI","ticker":"VTI","type":"etf","valueDollars":0.0,"quantity":2.0})");
  EXPECT_EQ(json::to_text(tail[1]), R"j({"name":"(unknown security)","ticker":null,"type":null,"valueDollars":123.45,"quantity":3.0})j");

  std::vector<ai::InvestmentAccountEntry> accounts = {{"a", "x", std::nullopt, 10, 0}, {"b", "x", "ira", 50, 1},
                                                      {"c", "x", std::nullopt, 10, 2}};
  ai::sort_accounts_by_balance(accounts);
  EXPECT_EQ(accounts[0].name + accounts[1].name + accounts[2].name, "bac");

  auto events = ai::planned_event_entries({{"Bonus", true, 150050, "2026-06-01"}, {"Roof", false, 900000, "2026-09-01"}});
  EXPECT_EQ(json::to_text(events),
            R"([{"name":"Bonus","kind":"inflow","amountDollars":1500.5,"expectedDateIso":"2026-06-01"},)"
            R"({"name":"Roof","kind":"outflow","amountDollars":9000.0,"expectedDateIso":"2026-09-01"}])");
  auto incomes = ai::income_recurrence_entries(
      {{"Pay", "federal_salary", ai::IncomeCadence::custom, 10, 250000, std::nullopt, "2026-01-09", true},
       {"Odd", "one_time", ai::IncomeCadence::custom, std::nullopt, 100, 150, "2026-01-09", false},
       {"Rent", "recurring_other", ai::IncomeCadence::semi_monthly, std::nullopt, 100, std::nullopt, "2026-01-15", true}});
  EXPECT_EQ(incomes[0].cadence, "every 10d");
  EXPECT_EQ(incomes[1].cadence, "custom");
  EXPECT_EQ(incomes[2].cadence, "semi_monthly");
  EXPECT_EQ(json::to_text(incomes[1]),
            R"({"name":"Odd","sourceType":"one_time","cadence":"custom","expectedNetDollars":1.0,)"
            R"("expectedGrossDollars":1.5,"nextExpectedDateIso":"2026-01-09","enabled":false})");
}

TEST(ExtendedContext, DataObjectKeysAndEmptySections) {
  EXPECT_EQ(json::to_text(ai::write_extended_context_data({})),
            R"({"tspProfile":null,"netWorth":null,"investments":null,"savingsGoals":[],"recurringBills":[],)"
            R"("plannedEvents":[],"incomeRecurrences":[]})");
  ai::ExtendedContextData d;
  d.net_worth = ai::NetWorthEntry{1000, "2026-03-01", {{"2026-02-01", 900}, {"2026-03-01", 1000}}};
  d.investments = ai::InvestmentsEntry{5, 1, {{"Brokerage", "Bank", std::nullopt, 5, 40}}, {}, 40};
  EXPECT_EQ(json::to_text(d.net_worth),
            R"({"latestDollars":1000.0,"latestDateIso":"2026-03-01","history":[{"dateIso":"2026-02-01","totalDollars":900.0},)"
            R"({"dateIso":"2026-03-01","totalDollars":1000.0}]})");
  EXPECT_EQ(json::to_text(d.investments),
            R"({"totalValueDollars":5.0,"accountCount":1,"accounts":[{"name":"Brokerage","institution":"Bank","subtype":null,)"
            R"("balanceDollars":5.0,"holdingsCount":40}],"topHoldings":[],"totalHoldingsCount":40})");
  const std::string tsp = json::to_text(ai::TspProfileEntry{});
  EXPECT_TRUE(tsp.starts_with(R"({"totalBalanceDollars":0.0,"allocationMode":"","selectedLFund":null,"allocG":0.0)")) << tsp;
  EXPECT_TRUE(tsp.ends_with(R"("currentYos":0.0,"annualBasicPayDollars":0.0,"priorYearFicaDollars":0.0})")) << tsp;
}

TEST(ExtendedContext, RowReadFailureLog) {
  log::CaptureSink logs;
  // A user without a settings row yet: the store answers not_found, which is no failure.
  ai::log_context_row_read_failure(core::Status::not_found("user_settings row"));
  EXPECT_TRUE(logs.events().empty());
  ai::log_context_row_read_failure(core::Status::database("disk I/O error"));
  auto w = logs.find("build_user_context_from_db: row read failed");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].level, log::Level::Warn);
  EXPECT_EQ(*w[0].field("error"), "disk I/O error");
}
