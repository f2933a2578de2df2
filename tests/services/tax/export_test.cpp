#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "core/json/json.hpp"
#include "services/tax/categories.hpp"
#include "services/tax/export.hpp"

using namespace tobrink;
namespace tax = tobrink::services::tax;

namespace {

tax::TaxExportPayload payload(std::map<std::string, int64_t> totals, std::map<std::string, int64_t> counts) {
  tax::TaxExportPayload p;
  p.year = 2025;
  p.generated_at = "2026-01-15T10:00:00.000Z";
  p.totals_by_tax_category = std::move(totals);
  p.counts_by_tax_category = std::move(counts);
  return p;
}

std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading) {
  auto it = std::find(lines.begin(), lines.end(), heading);
  EXPECT_NE(it, lines.end()) << heading;
  std::vector<std::string> out;
  if (it == lines.end()) return out;
  for (it += 2; it != lines.end(); ++it) {
    if (it + 1 != lines.end() && (*(it + 1) == std::string(37, '=') || *(it + 1) == std::string(37, '-'))) break;
    out.push_back(*it);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace

TEST(TaxExport, FormatCents) {
  const struct {
    __int128 cents;
    const char* text;
  } cases[] = {{0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {100, "1.00"}, {-123456, "-1234.56"},
               {123456789, "1234567.89"}, {LLONG_MIN, "-92233720368547758.08"}};
  for (const auto& c : cases) EXPECT_EQ(tax::format_cents(c.cents), c.text);
}

TEST(TaxExport, CsvCellsAreGuardedAgainstFormulas) {
  const struct {
    const char* cell;
    const char* out;
  } cases[] = {
      {"", ""},
      {"-12.50", "-12.50"},
      {"+1e3", "+1e3"},
      {"-inf", "-inf"},
      {"+NaN", "+NaN"},
      {"-1.", "-1."},
      {"-.5e-2", "-.5e-2"},
      {"-", "'-"},
      {"+", "'+"},
      {"-1e", "'-1e"},
      {"-SUM(A1)", "'-SUM(A1)"},
      {"=a,b", "\"'=a,b\""},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"\nx", "\"\nx\""},
      {"Acme, Inc", "\"Acme, Inc\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"Medical — Unreimbursed", "Medical — Unreimbursed"},
  };
  for (const auto& c : cases) EXPECT_EQ(tax::escape_csv_cell(c.cell), c.out) << c.cell;
}

TEST(TaxExport, CsvText) {
  auto p = payload({}, {});
  EXPECT_EQ(tax::render_tax_export_csv(p),
            "date,merchant,amount,account,spending_category,tax_category,tax_category_label,notes,pending\n");
  p.rows.push_back({"2025-03-01", "=HYPERLINK(x)", -1250, "Checking, joint", "", "charitable_cash", "Charitable — Cash",
                    "", true});
  p.rows.push_back({"2025-12-31", "Federal Retirement Thrift Investment Board", 375000, "TSP", "",
                    "tsp_traditional_contributions", "TSP — Traditional Contributions", "a \"note\"", false});
  EXPECT_EQ(tax::render_tax_export_csv(p),
            "date,merchant,amount,account,spending_category,tax_category,tax_category_label,notes,pending\n"
            "2025-03-01,'=HYPERLINK(x),-12.50,\"Checking, joint\",,charitable_cash,Charitable — Cash,,pending\n"
            "2025-12-31,Federal Retirement Thrift Investment Board,3750.00,TSP,,tsp_traditional_contributions,"
            "TSP — Traditional Contributions,\"a \"\"note\"\"\",\n");
}

TEST(TaxExport, SummaryOfAnEmptyYear) {
  const auto lines = tax::render_tax_export_summary(payload({}, {}));
  const std::vector<std::string> expected = {
      "Tobrink Tax Summary — Tax Year 2025",
      "Generated 2026-01-15.",
      "",
      "THIS IS A PERSONAL RECORD, NOT A TAX RETURN AND NOT TAX ADVICE.",
      "Consult a licensed tax professional. Verify totals against your",
      "W-2 (Box 1, Box 12), 1098, 1098-E, and year-end charitable receipts",
      "before filing.",
      "",
      "Schedule A — Itemized Deductions",
      std::string(37, '='),
      "  (no Schedule A tagged transactions this year)",
      "",
      "Schedule 1 — Adjustments to Income",
      std::string(37, '='),
      "  (no Schedule 1 tagged transactions this year)",
      "",
      "Informational — Retirement Contributions",
      std::string(37, '='),
      "  (no informational contributions this year)",
      "",
      std::string(37, '-'),
      std::string(tax::kTaxDisclaimer),
  };
  EXPECT_EQ(lines, expected);
}

TEST(TaxExport, SummaryLinesPadByScalarsAndCut) {
  auto lines = tax::render_tax_export_summary(payload({{"medical_unreimbursed", 123456}}, {{"medical_unreimbursed", 1}}));
  EXPECT_EQ(section(lines, "Schedule A — Itemized Deductions"),
            (std::vector<std::string>{"  Medical — Unreimbursed" + std::string(18, ' ') + "   " + std::string(6, ' ') +
                                          "$1234.56   1 item",
                                      "", "  Schedule A grand total: $1234.56"}));
  lines = tax::render_tax_export_summary(
      payload({{"charitable_cash", -1234}, {"mortgage_interest", 123456789012345}}, {{"charitable_cash", 2}, {"mortgage_interest", 0}}));
  const auto a = section(lines, "Schedule A — Itemized Deductions");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "  Mortgage Interest" + std::string(23, ' ') + "   34567890123.45   0 items");
  EXPECT_EQ(a[1], "  Charitable — Cash" + std::string(23, ' ') + "   " + std::string(7, ' ') + "$-12.34   2 items");
  EXPECT_EQ(a[3], "  Schedule A grand total: $1234567890111.11");

  lines = tax::render_tax_export_summary(payload({}, {{"medical_unreimbursed", 0}, {"zz_unknown", 4}}));
  EXPECT_EQ(section(lines, "Schedule A — Itemized Deductions"),
            (std::vector<std::string>{"  (no Schedule A tagged transactions this year)"}));
}

TEST(TaxExport, SaltCapAndStudentLoanNotes) {
  auto salt = [](int64_t cents, int32_t year = 2025) {
    auto p = payload({{"salt_state_local_income", cents - 1000}, {"salt_property_real", 1000}, {"mortgage_interest", 500}},
                     {{"salt_state_local_income", 1}, {"salt_property_real", 1}, {"mortgage_interest", 1}});
    p.year = year;
    return section(tax::render_tax_export_summary(p), "Schedule A — Itemized Deductions").back();
  };
  // The cap is the one of the payload's year.
  EXPECT_EQ(salt(1'000'001), "  SALT subtotal: $10000.01 (cap for 2025: $40,000; lower above $500,000 of modified AGI)");
  EXPECT_EQ(salt(4'000'001),
            "  NOTE: SALT total ($40000.01) exceeds the $40,000 cap for 2025 — excess is not deductible.");
  EXPECT_EQ(salt(1'000'000, 2024), "  SALT subtotal: $10000.00 (cap for 2024: $10,000)");
  EXPECT_EQ(salt(1'000'001, 2024),
            "  NOTE: SALT total ($10000.01) exceeds the $10,000 cap for 2024 — excess is not deductible.");
  EXPECT_EQ(salt(1'000'001, 2030),
            "  NOTE: SALT total ($10000.01) exceeds the $10,000 cap for 2030 — excess is not deductible.");
  EXPECT_EQ(salt(1'000'001, 2017), "  SALT subtotal: $10000.01 (no cap for 2017)");
  EXPECT_EQ(salt(0), "  Schedule A grand total: $5.00");

  auto loan = [](int64_t cents) {
    return section(tax::render_tax_export_summary(payload({{"student_loan_interest", cents}}, {{"student_loan_interest", 3}})),
                   "Schedule 1 — Adjustments to Income");
  };
  EXPECT_EQ(loan(250'000).size(), 3u);
  const auto over = loan(250'001);
  ASSERT_EQ(over.size(), 4u);
  EXPECT_EQ(over[1], "    NOTE: Student loan interest total ($2500.01) exceeds the $2,500 per-return cap.");
  EXPECT_EQ(over[3], "  Schedule 1 grand total: $2500.01");
}

// Printed lines whose totals come to zero used to end with "(no ... tagged transactions
// this year)" below them; they end with their grand total instead.
TEST(TaxExport, PrintedLinesTotallingZeroEndWithTheirGrandTotal) {
  auto lines = tax::render_tax_export_summary(
      payload({{"medical_unreimbursed", 0}, {"hsa_contributions_after_tax", 700}, {"roth_ira_contributions", -700}},
              {{"medical_unreimbursed", 2}, {"hsa_contributions_after_tax", 1}, {"roth_ira_contributions", 1}}));
  const auto a = section(lines, "Schedule A — Itemized Deductions");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[2], "  Schedule A grand total: $0.00");
  const auto one = section(lines, "Schedule 1 — Adjustments to Income");
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one[3], "  Schedule 1 grand total: $0.00");
}

TEST(TaxExport, InformationalNotesAndGeneratedDate) {
  auto p = payload({{"tsp_traditional_contributions", 375000}, {"tsp_roth_contributions", 125000}},
                   {{"tsp_traditional_contributions", 1}, {"tsp_roth_contributions", 1}});
  p.generated_at = "";
  const auto lines = tax::render_tax_export_summary(p);
  EXPECT_EQ(lines[1], "Generated .");
  const auto info = section(lines, "Informational — Retirement Contributions");
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[1], "    Reflected in W-2 Box 1 (reduced taxable wages) and Box 12 Code D.");
  EXPECT_EQ(info[3], "    Post-tax. Reflected in W-2 wages and Box 12 Code AA.");
  p.generated_at = "2026-01-1\xC3\xA9";  // the tenth byte ends inside a character
  EXPECT_EQ(tax::render_tax_export_summary(p)[1], "Generated .");
}

TEST(TaxExport, PayloadReadsBackWithEveryKey) {
  auto p = payload({{"a", 1}}, {{"a", 1}});
  p.rows.push_back({"2025-01-02", "M", 5, "A", "S", "a", "a", "", false});
  const std::string text = json::to_text(p);
  auto back = json::from_text<tax::TaxExportPayload>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(json::to_text(*back), text);
  EXPECT_EQ(json::from_text<tax::TaxExportPayload>(
                R"({"year":2025,"rows":[{"date":"d"}],"tspContributions":{},"totalsByTaxCategory":{},)"
                R"("countsByTaxCategory":{},"generatedAt":""})")
                .error()
                .message,
            "missing field `merchant`");
  EXPECT_FALSE(json::from_text<tax::TaxExportPayload>(
      R"({"year":2025,"rows":[],"tspContributions":{},"totalsByTaxCategory":[],"countsByTaxCategory":{},"generatedAt":""})"));
}
