#include "services/tax/categories.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::tax {

namespace {

// Catalogue order is the order of every list and of the summary's sections.
constexpr std::array<TaxCategory, kTaxCategoryCount> kTable{{
    {"medical_unreimbursed", "Medical — Unreimbursed",
     "Unreimbursed medical and dental expenses. Deductible only to the extent they exceed 7.5% of AGI (IRC § 213).",
     "26 U.S.C. § 213", TaxSchedule::a, true, std::nullopt},
    {"salt_state_local_income", "SALT — State/Local Income Tax",
     "State and local income taxes paid. Counts toward the combined SALT cap, which the law sets for each tax year.",
     "26 U.S.C. § 164(b)(6)", TaxSchedule::a, true, std::nullopt},
    {"salt_property_real", "SALT — Real Estate Tax",
     "Real estate property taxes paid. Counts toward the combined SALT cap alongside state/local income taxes.",
     "26 U.S.C. § 164(b)(6)", TaxSchedule::a, true, std::nullopt},
    {"salt_property_personal", "SALT — Personal Property Tax",
     "Personal property taxes (vehicle registration fees, etc.) paid based on the value of the item. Counts toward the SALT cap.",
     "26 U.S.C. § 164(b)(6)", TaxSchedule::a, true, std::nullopt},
    {"mortgage_interest", "Mortgage Interest",
     "Home mortgage interest on acquisition indebtedness up to $750,000 ($375,000 MFS; $1M for pre-12/15/2017 debt).",
     "26 U.S.C. § 163(h)", TaxSchedule::a, true, std::nullopt},
    {"mortgage_points", "Mortgage Points",
     "Points paid on a home mortgage. Origination points on a primary-residence purchase are generally fully deductible in the year paid.",
     "26 U.S.C. § 461(g)", TaxSchedule::a, true, std::nullopt},
    {"charitable_cash", "Charitable — Cash",
     "Cash contributions to qualified 501(c)(3) organizations. Subject to AGI limits (generally 60%).",
     "26 U.S.C. § 170", TaxSchedule::a, true, std::nullopt},
    {"charitable_noncash", "Charitable — Non-cash",
     "Non-cash contributions (goods). Fair-market-value determination and Form 8283 for contributions over $500 are the donor's responsibility.",
     "26 U.S.C. § 170", TaxSchedule::a, true, std::nullopt},
    {"student_loan_interest", "Student Loan Interest",
     "Interest paid on qualified student loans. Capped at $2,500 per return; subject to MAGI phase-out.",
     "26 U.S.C. § 221", TaxSchedule::schedule_1, true, 2500},
    {"hsa_contributions_after_tax", "HSA — Post-tax Contributions",
     "HSA contributions made with already-taxed dollars (tag only — pre-tax payroll contributions via cafeteria plan are already reflected in W-2 Box 12 code W, not here).",
     "26 U.S.C. § 223", TaxSchedule::schedule_1, true, std::nullopt},
    {"traditional_ira_contributions", "Traditional IRA Contributions",
     "Traditional IRA contributions. Deductibility depends on income and employer-plan coverage — export surfaces totals, does not compute deductibility.",
     "26 U.S.C. § 219", TaxSchedule::schedule_1, true, std::nullopt},
    {"roth_ira_contributions", "Roth IRA Contributions",
     "Roth IRA contributions. Not deductible, but tracked for MAGI/phase-out awareness and to support annual-limit reconciliation.",
     "26 U.S.C. § 408A", TaxSchedule::schedule_1, true, std::nullopt},
    {"tsp_traditional_contributions", "TSP — Traditional Contributions",
     "Traditional TSP contributions (already reflected on W-2 Box 1 as reduction in taxable wages). Taken from your salary history and TSP contribution rate, not from transactions.",
     "5 U.S.C. § 8432; 26 U.S.C. § 402(g)", TaxSchedule::informational, false, std::nullopt},
    {"tsp_roth_contributions", "TSP — Roth Contributions",
     "Roth TSP contributions (post-tax; already reflected in W-2 wages). Taken from your salary history and TSP contribution rate, not from transactions.",
     "5 U.S.C. § 8432(q)", TaxSchedule::informational, false, std::nullopt},
    {"fsa_contributions", "FSA Contributions",
     "Flexible Spending Account contributions. Typically handled via payroll; tag here only if you make post-tax FSA-eligible contributions outside payroll.",
     "26 U.S.C. § 125", TaxSchedule::informational, false, std::nullopt},
}};

}  // namespace

const std::string_view kTaxDisclaimer =
    "THIS IS A PERSONAL RECORD, NOT A TAX RETURN AND NOT TAX ADVICE. Consult a licensed tax professional. Verify "
    "totals against your W-2 (Box 1, Box 12), 1098, 1098-E, and year-end charitable receipts before filing.";

constexpr auto tax_category_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("label", x.label);
  f.required("schedule", x.schedule);
  f.required("description", x.description);
  f.sparse("cap", x.cap);
  f.sparse("citation", x.citation);
  f.required("transactionTaggable", x.transaction_taggable);
};

json::Value to_json(const TaxCategory& c) { return json::write_fields(c, tax_category_fields); }

const std::array<TaxCategory, kTaxCategoryCount>& tax_category_table() { return kTable; }

const TaxCategory* find_tax_category(std::string_view id) {
  for (const auto& c : kTable)
    if (c.id == id) return &c;
  return nullptr;
}

constexpr auto tax_categories_by_schedule_fields = [](auto& x, auto& f) {
  f.required("a", x.schedule_a);
  f.required("Schedule_1", x.schedule_1);
  f.required("informational", x.informational);
};

json::Value to_json(const TaxCategoriesBySchedule& g) {
  return json::write_fields(g, tax_categories_by_schedule_fields);
}

TaxCategoriesBySchedule group_tax_categories_by_schedule() {
  TaxCategoriesBySchedule g;
  for (const auto& c : kTable) {
    switch (c.schedule) {
      case TaxSchedule::a: g.schedule_a.push_back(c); break;
      case TaxSchedule::schedule_1: g.schedule_1.push_back(c); break;
      case TaxSchedule::informational: g.informational.push_back(c); break;
    }
  }
  return g;
}

}  // namespace tobrink::services::tax
