/*
 * Calls the tax commands by name against a test database and checks the JSON they return, from the
 * category catalogue to the yearly export. The fixture seeds users and accounts, and each test
 * then writes transactions, pay history and settings straight into the tables. Pay history gives
 * the year's salary, the salary gives the TSP figures, and those join the tagged transactions as
 * extra rows of the export payload. The CSV and summary commands read no year of their own here:
 * they are handed that payload back. Stored amounts and the figures in replies are in cents.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/tax/categories.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace tax = tobrink::services::tax;

namespace {

// The later inserts rely on this seeding: user 1 is the local user, user 2 somebody else. The
// comma in the name of acct-1 is there so that the CSV test needs quoting, and acct-out is
// switched out of the figures by its included flag.
class TaxCommands : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      ledger::add_item(c, 1, "item-1");
      ledger::add_account(c, {.id = "acct-1", .user = 1, .item = 1, .name = "Joint, Checking"});
      ledger::add_account(c, {.id = "acct-out", .user = 1, .item = 1, .included = false});
      return 0;
    });
  }
  // The SQL text doubles as the label of the check, so a failing statement names itself.
  void exec(const std::string& sql, db::Params params = {}) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute(sql, params), sql.c_str());
      return 0;
    });
  }
  // Stores a transaction and then the overlay that carries its tax category. Extra columns and
  // values are pasted into the SQL as they stand, so each must start with a comma, both must list
  // the same number of items, and text values need their own quotes.
  void tagged(const char* id, int64_t cents, const char* date, const char* category, const char* account = "acct-1",
              const char* extra_columns = "", const char* extra_values = "") {
    with_db([&](db::Connection& c) {
      ledger::add_txn(c, {.id = id, .account = account, .amount_cents = cents, .date = date, .merchant = "Shop"});
      return 0;
    });
    // Only the id and the category are bound; the extra values become literal SQL.
    exec(std::string("INSERT INTO transaction_overlays (transaction_id, updated_at, tax_category") + extra_columns +
             ") VALUES (?1, 't', ?2" + extra_values + ")",
         {id, category});
  }
  // The inputs are spliced in as raw JSON, so the caller passes a whole object, braces included.
  tobrink::testing::Reply payload(const std::string& inputs) {
    return call("tax_export_payload", R"({"args":{"inputs":)" + inputs + "}}");
  }
};

}  // namespace

TEST_F(TaxCommands, Catalogue) {
  auto all = call("tax_list_categories");
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.value.size(), 15u);
  // Three of the fifteen categories cannot be put on a transaction, so the two lists must not be
  // swapped.
  EXPECT_EQ(call("tax_list_taggable_categories").value.size(), 12u);
  EXPECT_EQ(json::dump(all.value.as_array()[0]),
            R"({"id":"medical_unreimbursed","label":"Medical — Unreimbursed","schedule":"A","description":)"
            R"j("Unreimbursed medical and dental expenses. Deductible only to the extent they exceed 7.5% of AGI (IRC § 213).",)j"
            R"("citation":"26 U.S.C. § 213","transactionTaggable":true})");
  auto salt = call("tax_get_category", R"({"args":{"id":"salt_state_local_income"}})");
  EXPECT_TRUE(json::dump(salt.value).ends_with(
      R"j(for each tax year.","citation":"26 U.S.C. § 164(b)(6)","transactionTaggable":true})j"));
  // The three cap calls show three outcomes: a year with a cap gives a number, a valid year
  // without one gives null, and a year outside the calendar is an error.
  EXPECT_EQ(call("tax_salt_cap_for_year", R"({"args":{"year":2026}})").value.find("cap")->as_integer(), 40400);
  EXPECT_EQ(call("tax_salt_cap_for_year", R"({"args":{"year":2017}})").text(), "null");
  EXPECT_EQ(call("tax_salt_cap_for_year", R"({"args":{"year":0}})").error(), "invalid_input:year out of range");
  // Ids match by exact case. An unknown id is a null reply, not an error, unlike the missing id in
  // the next call.
  EXPECT_EQ(call("tax_get_category", R"({"args":{"id":"SALT_STATE_LOCAL_INCOME"}})").text(), "null");
  EXPECT_EQ(call("tax_get_category", R"({"args":{}})").error(),
            "invalid args `args` for command `tax_get_category`: missing field `id`");
  auto groups = call("tax_categories_by_schedule");
  // The groups split the whole catalogue: 8 + 4 + 3 = 15, the size of the full list above. The
  // keys are spelled as the page reads them, mixed case included.
  EXPECT_EQ(groups.value.find("a")->size(), 8u);
  EXPECT_EQ(groups.value.find("Schedule_1")->size(), 4u);
  EXPECT_EQ(groups.value.find("informational")->size(), 3u);
  EXPECT_EQ(call("tax_disclaimer").value.as_string(), tax::kTaxDisclaimer);
  // The size counts bytes, so changing even one character of the wording for a longer one shows up
  // here.
  EXPECT_EQ(tax::kTaxDisclaimer.size(), 210u);
}

// The accepted range is tested at both ends: 1 and 9949 pass, 0 and 9950 are refused. All three
// commands that take a year must refuse with the same text.
TEST_F(TaxCommands, YearsOutsideTheCalendarAreRefused) {
  for (const char* year : {"0", "-5", "9950", "2147483647"}) {
    const std::string args = std::string(R"({"args":{"year":)") + year + "}}";
    EXPECT_EQ(call("tax_day_weighted_salary_for_year", args).error(), "invalid_input:year out of range") << year;
    EXPECT_EQ(call("tax_tsp_contributions_for_year", args).error(), "invalid_input:year out of range") << year;
    EXPECT_EQ(payload(std::string(R"({"year":)") + year + "}").error(), "invalid_input:year out of range") << year;
  }
  EXPECT_TRUE(call("tax_day_weighted_salary_for_year", R"({"args":{"year":9949}})").ok);
  EXPECT_TRUE(call("tax_day_weighted_salary_for_year", R"({"args":{"year":1}})").ok);
  // A year written as 2025.0 is refused although its value is whole; only the presence of an error
  // is checked, not its wording.
  EXPECT_NE(call("tax_day_weighted_salary_for_year", R"({"args":{"year":2025.0}})").error(), "");
}

TEST_F(TaxCommands, YearlyFiguresFromStoredPayData) {
  // User 2's far larger salary is a decoy: it would swamp the figure if the query forgot to filter
  // by user.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
       "(1, '2025-01-01', '2025-06-30', 8000000), (1, '2025-07-01', 'current', 10000000), "
       "(2, '2025-01-01', 'current', 99900000)");
  // Each salary counts for its days in the year: 181 days of $80,000 and 184 of $100,000 over 365
  // give 3,967,123 + 5,041,096 = 9,008,219 cents, both ends of a period included.
  EXPECT_EQ(call("tax_day_weighted_salary_for_year", R"({"args":{"year":2025}})").text(), "9008219");

  // No rate anywhere: the one default every figure reads, 5 % of $100,000 = $5,000.
  EXPECT_EQ(call("tax_tsp_contributions_for_year", R"({"args":{"year":2026}})").text(),
            R"({"year":2026,"contributionRate":0.05,"rothFraction":0.0,"traditionalCents":500000,"rothCents":0,)"
            R"("totalCents":500000,"salaryCents":10000000,"salaryAvailable":true,"cappedAt402g":false})");
  // The stored contribution is a percent.
  exec("INSERT INTO user_settings (user_id, tsp_contribution) VALUES (1, 5)");
  // The Roth share splits the total without changing it: 0.25 × 500,000 = 125,000 cents, and the
  // traditional part is the other 375,000.
  exec("INSERT INTO user_tsp_profile (user_id, roth_fraction) VALUES (1, 0.25)");
  EXPECT_EQ(call("tax_tsp_contributions_for_year", R"({"args":{"year":2026}})").text(),
            R"({"year":2026,"contributionRate":0.05,"rothFraction":0.25,"traditionalCents":375000,"rothCents":125000,)"
            R"("totalCents":500000,"salaryCents":10000000,"salaryAvailable":true,"cappedAt402g":false})");
  // 150 % is clamped for the figures but shown as stored.
  exec("UPDATE user_settings SET tsp_contribution = 150");
  // The rate comes back as 150 / 100 = 1.5, but the contribution stops at the whole $100,000
  // salary, 10,000,000 cents.
  auto all_in = call("tax_tsp_contributions_for_year", R"({"args":{"year":2027}})");
  EXPECT_EQ(all_in.value.find("contributionRate")->as_number(), 1.5);
  EXPECT_EQ(all_in.value.find("totalCents")->as_integer(), 10'000'000);
  // A rate that is not a number must fail the command; falling back to the 5 % default would hide
  // bad data behind a plausible figure.
  exec("UPDATE user_settings SET tsp_contribution = 'five'");
  EXPECT_EQ(call("tax_tsp_contributions_for_year", R"({"args":{"year":2026}})").error(), "internal_error");
}

// Each seeded row tests one rule of the query. Rows marked excluded or as transfers stay in the
// payload, because the tax tag decides; removed rows, rows of an account left out, untagged rows
// and rows of another year do not appear.
TEST_F(TaxCommands, PayloadRowsTotalsAndTspRows) {
  // The December row is stored before the March one, so the expected order can only come from
  // sorting by date.
  tagged("b-charity", 5000, "2025-12-31", "charitable_cash");
  tagged("a-medical", 12345, "2025-03-01", "medical_unreimbursed", "acct-1", ", user_note, user_category", ", 'x-ray', 'Health'");
  tagged("excluded", 100, "2025-04-01", "medical_unreimbursed", "acct-1", ", excluded", ", 1");
  tagged("transfer", 200, "2025-04-02", "mystery_id", "acct-1", ", is_transfer", ", 1");
  tagged("removed", 300, "2025-04-03", "medical_unreimbursed");
  exec("UPDATE transactions_raw SET removed = 1 WHERE id = 'removed'");
  tagged("hidden", 400, "2025-04-04", "medical_unreimbursed", "acct-out");
  tagged("last-year", 500, "2024-12-31", "medical_unreimbursed");
  // An account the local user's list does not hold shows as its id.
  with_db([](db::Connection& c) {
    ledger::add_txn(c, {.id = "untagged", .amount_cents = 600, .date = "2025-05-01"});
    ledger::add_item(c, 2, "item-2");
    ledger::add_account(c, {.id = "gone", .user = 2, .item = 2});
    return 0;
  });
  tagged("orphan2", 700, "2025-05-02", "fsa_contributions", "gone");
  // The salary is high enough for 5 % of it, $30,000, to pass the 402(g) limit.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
       "(1, '2020-01-01', 'current', 60000000)");
  exec("INSERT INTO user_settings (user_id, tsp_contribution) VALUES (1, 5)");
  exec("INSERT INTO user_tsp_profile (user_id, roth_fraction) VALUES (1, 0.5)");

  auto r = payload(R"({"year":2025,"generatedAt":"2026-01-15T10:00:00.000Z"})");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> rows;
  for (const auto& row : r.value.find("rows")->as_array())
    rows.push_back(row.find("date")->as_string() + " " + row.find("taxCategory")->as_string() + " " +
                   row.find("account")->as_string() + " " + row.find("taxCategoryLabel")->as_string());
  // The two TSP rows carry the last day of the year and follow the real transaction of that same
  // day. An id the catalogue does not know, such as mystery_id, stands in as its own label.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "2025-03-01 medical_unreimbursed Joint, Checking Medical — Unreimbursed",
                      "2025-04-01 medical_unreimbursed Joint, Checking Medical — Unreimbursed",
                      "2025-04-02 mystery_id Joint, Checking mystery_id",
                      "2025-05-02 fsa_contributions gone FSA Contributions",
                      "2025-12-31 charitable_cash Joint, Checking Charitable — Cash",
                      "2025-12-31 tsp_traditional_contributions TSP TSP — Traditional Contributions",
                      "2025-12-31 tsp_roth_contributions TSP TSP — Roth Contributions",
                  }));
  // The row takes its spending category from the overlay's user_category and its notes from
  // user_note.
  const auto& medical = r.value.find("rows")->as_array()[0];
  EXPECT_EQ(json::dump(medical),
            R"({"date":"2025-03-01","merchant":"Shop","amountCents":12345,"account":"Joint, Checking",)"
            R"("spendingCategory":"Health","taxCategory":"medical_unreimbursed","taxCategoryLabel":"Medical — Unreimbursed",)"
            R"("notes":"x-ray","pending":false})");
  const auto& roth = r.value.find("rows")->as_array()[6];
  EXPECT_EQ(roth.find("notes")->as_string(),
            "Estimated from 5.0% contribution × $600000.00 salary × 50.0% Roth. Post-tax; already in W-2 wages. Capped "
            "at the IRC § 402(g) elective-deferral limit, with the catch-up for your age when your birth date is "
            "entered — verify against your W-2 Box 12.");
  // The $30,000 elected is cut to the 2025 limit of $23,500, and half of that is $11,750, or
  // 1,175,000 cents. The note still quotes the full salary and rate.
  EXPECT_EQ(roth.find("amountCents")->as_integer(), 1'175'000);
  // The medical total is 12,345 + 100 = 12,445, so the excluded row counts. The TSP rows are
  // summed too, and the keys come out in alphabetical order.
  EXPECT_EQ(json::dump(*r.value.find("totalsByTaxCategory")),
            R"({"charitable_cash":5000,"fsa_contributions":700,"medical_unreimbursed":12445,"mystery_id":200,)"
            R"("tsp_roth_contributions":1175000,"tsp_traditional_contributions":1175000})");
  EXPECT_EQ(json::dump(*r.value.find("countsByTaxCategory")),
            R"({"charitable_cash":1,"fsa_contributions":1,"medical_unreimbursed":2,"mystery_id":1,)"
            R"("tsp_roth_contributions":1,"tsp_traditional_contributions":1})");
  EXPECT_EQ(r.value.find("generatedAt")->as_string(), "2026-01-15T10:00:00.000Z");

  // The page sends the payload back for the two renderings.
  const std::string back = R"({"args":{"payload":)" + r.text() + "}}";
  // The reply goes back untouched, which proves that the exporters can read what the payload
  // command writes.
  auto csv = call("tax_export_csv", back);
  ASSERT_TRUE(csv.ok) << csv.error();
  // In CSV the cents become dollars, 12345 to 123.45, and only the account with a comma is quoted.
  // A pending value of false leaves the last column empty.
  EXPECT_NE(csv.value.as_string().find("\n2025-03-01,Shop,123.45,\"Joint, Checking\",Health,medical_unreimbursed,"
                                       "Medical — Unreimbursed,x-ray,\n"),
            std::string::npos);
  auto summary = call("tax_export_summary_lines", back);
  ASSERT_TRUE(summary.ok) << summary.error();
  EXPECT_EQ(summary.value.as_array()[1].as_string(), "Generated 2026-01-15.");
  // A payload without its rows must be refused, not rendered as an empty export.
  EXPECT_NE(call("tax_export_csv", R"({"args":{"payload":{"year":2025}}})").error(), "");
}

// Past $150,000 of last year's Social Security wages the 2026 catch-up is Roth only: the
// notes give the share of the year's total each row holds, not the elected split.
TEST_F(TaxCommands, TspNotesFollowACatchUpThatMustBeRoth) {
  // 20 % of $200,000 is $40,000, more than the $24,500 limit and the $8,000 catch-up together, so
  // both are filled completely.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
       "(1, '2020-01-01', 'current', 20000000)");
  exec("INSERT INTO user_settings (user_id, tsp_contribution, birth_date) VALUES (1, 20, '1970-05-01')");
  // The elected Roth fraction is 0 and last year's wages are $160,000, so any Roth row can come
  // only from the catch-up rule.
  exec("INSERT INTO user_tsp_profile (user_id, roth_fraction, prior_year_fica_wages_cents) VALUES (1, 0, 16000000)");
  auto r = payload(R"({"year":2026,"generatedAt":"2026-12-20T10:00:00.000Z"})");
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> notes;
  for (const auto& row : r.value.find("rows")->as_array())
    notes.push_back(std::to_string(static_cast<int64_t>(row.find("amountCents")->as_integer())) + " " +
                    row.find("notes")->as_string());
  // $24,500 of the 20 % elected, then the $8,000 catch-up of 56, all Roth: 24.6 % of $32,500.
  const std::string tail =
      " The catch-up is Roth only: last year's Social Security wages were over the IRS threshold. Capped at the IRC "
      "§ 402(g) elective-deferral limit, with the catch-up for your age when your birth date is entered — verify "
      "against your W-2 Box 12.";
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "2450000 Estimated from 20.0% contribution × $200000.00 salary × 75.4% Traditional. Already "
                       "reflected on W-2 Box 1." + tail,
                       "800000 Estimated from 20.0% contribution × $200000.00 salary × 24.6% Roth. Post-tax; already "
                       "in W-2 wages." + tail,
                   }));
}

// A Roth share changed in July moves the year's share off the current one; that is not
// the catch-up, and the notes must not say it had to be Roth.
TEST_F(TaxCommands, TspNotesOfAMidYearRothChangeNameNoCatchUp) {
  // 10 % of $100,000 is $10,000, far below the limit, so no catch-up is reached although the age
  // and last year's wages are the same as in the test before.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
       "(1, '2020-01-01', 'current', 10000000)");
  exec("INSERT INTO user_settings (user_id, tsp_contribution, birth_date) VALUES (1, 10, '1970-05-01')");
  // The schedule has no Roth for 182 days and 50 % for the other 183, so the year's share is near
  // 25 % while the profile says 50 %. That gap alone must not bring in the catch-up sentence.
  exec("INSERT INTO user_tsp_profile (user_id, roth_fraction, prior_year_fica_wages_cents, user_specified_return_json) "
       "VALUES (1, 0.5, 16000000, '{\"rateChanges\":[{\"from\":\"2020-01-01\",\"empPct\":10,\"rothPct\":0},"
       "{\"from\":\"2026-07-02\",\"empPct\":10,\"rothPct\":50}]}')");
  auto r = payload(R"({"year":2026,"generatedAt":"2026-12-20T10:00:00.000Z"})");
  ASSERT_TRUE(r.ok) << r.error();
  const auto& rows = r.value.find("rows")->as_array();
  // Without this check an empty payload would skip the loop and pass.
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    const std::string notes = row.find("notes")->as_string();
    EXPECT_EQ(notes.find("Roth only"), std::string::npos) << notes;
  }
}

// Pay stops at the planned separation (the 57th birthday, 2027-03-15), and so do the
// TSP contributions: $100,000 a year at 5 %.
TEST_F(TaxCommands, PayAndContributionsStopAtThePlannedSeparation) {
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
       "(1, '2020-01-01', 'current', 10000000)");
  exec("INSERT INTO user_settings (user_id, tsp_contribution, birth_date, planned_retirement_age) "
       "VALUES (1, 5, '1970-03-15', 57)");
  // Joins the salary from two commands with the TSP total, so that one comparison also proves both
  // commands agree on the pay.
  const auto yearly = [&](int year) {
    // fmt reads doubled braces as literal ones; only the inner pair is the placeholder for the
    // year.
    const std::string args = fmt::format(R"({{"args":{{"year":{}}}}})", year);
    auto t = call("tax_tsp_contributions_for_year", args);
    return fmt::format("{} {} {}", call("tax_day_weighted_salary_for_year", args).text(),
                       t.value.find("salaryCents")->as_integer(), t.value.find("totalCents")->as_integer());
  };
  struct Case {
    int year;
    const char* figures;  // salary, the TSP figure's salary, its total
  } cases[] = {
      {2026, "10000000 10000000 500000"},
      // 1 Jan – 15 Mar, 74 days: $100,000 × 74 / 365 = $20,273.97; 5 % = $1,013.70.
      {2027, "2027397 2027397 101370"},
      {2028, "0 0 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(yearly(c.year), c.figures) << c.year;

  // The notes are joined with nothing between them, so the ends_with check below looks at the end
  // of the last row's note.
  auto notes = [&](int year) {
    auto r = payload(fmt::format(R"({{"year":{},"generatedAt":"2026-12-20T10:00:00.000Z"}})", year));
    std::string all;
    for (const auto& row : r.value.find("rows")->as_array()) all += row.find("notes")->as_string();
    return all;
  };
  EXPECT_TRUE(notes(2027).ends_with(" Salary paid through the planned separation on 2027-03-15.")) << notes(2027);
  // The separation is mentioned only in a year it cuts short; 2026 is paid in full.
  EXPECT_EQ(notes(2026).find("separation"), std::string::npos);

  // A rate raised on 1 February: 31 days at 5 % ($8,493.15 → $424.66) and 43 at 10 %
  // ($11,780.82 → $1,178.08), none after the separation.
  exec("UPDATE user_settings SET tsp_contribution = 10");
  exec("INSERT INTO user_tsp_profile (user_id, user_specified_return_json) VALUES (1, "
       "'{\"rateChanges\":[{\"from\":\"2020-01-01\",\"empPct\":5,\"rothPct\":0},"
       "{\"from\":\"2027-02-01\",\"empPct\":10,\"rothPct\":0}]}')");
  // The salary stays as before and only the contribution moves: 42,466 + 117,808 = 160,274 cents.
  // January keeps 5 % although the setting now says 10, so the dated schedule wins over it.
  EXPECT_EQ(yearly(2027), "2027397 2027397 160274");
}

TEST_F(TaxCommands, EmptyYearAndTheClock) {
  // The clock supplies generatedAt when the page sends null. The override is lifted right after
  // the call, ahead of the first ASSERT, because a failed ASSERT leaves the test and would keep
  // the false time for later ones.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 2 / 3)));
  auto r = payload(R"({"year":2025,"generatedAt":null})");
  core::set_fixed_now(std::nullopt);
  ASSERT_TRUE(r.ok) << r.error();
  // With no pay history the rate still shows the 5 % default, but salaryAvailable is false and no
  // TSP rows are added, so the totals are empty objects.
  EXPECT_EQ(r.text(), R"({"year":2025,"rows":[],"tspContributions":{"year":2025,"contributionRate":0.05,"rothFraction":0.0,)"
                      R"("traditionalCents":0,"rothCents":0,"totalCents":0,"salaryCents":0,"salaryAvailable":false,)"
                      R"("cappedAt402g":false},"totalsByTaxCategory":{},"countsByTaxCategory":{},)"
                      R"("generatedAt":"2026-02-03T00:00:00.000Z"})");
  auto csv = call("tax_export_csv", R"({"args":{"payload":)" + r.text() + "}}");
  // An empty payload still gives the header line.
  EXPECT_EQ(csv.value.as_string(),
            "date,merchant,amount,account,spending_category,tax_category,tax_category_label,notes,pending\n");
}

// A single page of 5,000 rows used to drop the year's earliest tagged rows.
TEST_F(TaxCommands, PayloadReadsEveryTaggedRowOfTheYear) {
  with_db([](db::Connection& c) {
    // One transaction holds all 20,002 inserts, so they are not committed one by one.
    auto tx = c.transaction();
    auto raw = c.prepare("INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, first_seen_at, "
                         "last_synced_at) VALUES (?1, 1, 'acct-1', 1, ?2, 't', 't')");
    auto ov = c.prepare("INSERT INTO transaction_overlays (transaction_id, tax_category, updated_at) VALUES (?1, "
                        "'charitable_cash', 't')");
    // 10,001 rows fill two pages of 5,000 and leave one over, so reading just a second page is not
    // enough either.
    for (int i = 0; i < 10'001; ++i) {
      const std::string id = fmt::format("t{:05}", i);
      // Only the first row is dated 1 January; as the earliest of the year it is the one a cut-off
      // newest-first read would lose.
      ledger::check(raw->execute({id, i == 0 ? "2025-01-01" : "2025-06-15"}), "raw");
      ledger::check(ov->execute({id}), "overlay");
    }
    ledger::check(tx->commit(), "commit");
    return 0;
  });
  auto r = payload(R"({"year":2025})");
  ASSERT_TRUE(r.ok) << r.error();
  const auto& rows = r.value.find("rows")->as_array();
  ASSERT_EQ(rows.size(), 10'001u);
  // The earliest row must be present and come first.
  EXPECT_EQ(rows.front().find("date")->as_string(), "2025-01-01");
  EXPECT_EQ(r.value.find("countsByTaxCategory")->find("charitable_cash")->as_integer(), 10'001);
  // Each row is worth one cent, so the total equals the count, and a row lost or read twice would
  // change both.
  EXPECT_EQ(r.value.find("totalsByTaxCategory")->find("charitable_cash")->as_integer(), 10'001);
}
