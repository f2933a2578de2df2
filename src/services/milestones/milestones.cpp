/*
 * Turns a person's dates, savings balance and loan payment count into a sorted list of career and
 * retirement milestones. Dated milestones are computed from the birth date and service start and
 * kept only when they fall in a window around today; balance, payment and tax milestones carry no
 * date. The helpers append to one shared vector, and a final stable sort orders it by status and
 * nearness, so the order of the calls decides ties. Facts that are absent or cannot be read as
 * dates lead to fewer milestones, not to an error.
 */
#include "services/milestones/milestones.hpp"

#include <algorithm>
#include <cmath>

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/money_text.hpp"
#include "services/calculations/mra.hpp"

namespace tobrink::services::milestones {

namespace {

using std::chrono::sys_days;
using C = MilestoneCategory;
using S = MilestoneStatus;

constexpr double kSecondsPerMonth = 2'629'800.0;  // 30.4375 days
constexpr double kSecondsPerYear = 31'557'600.0;  // 365.25 days
// The mandate's description text below repeats this figure, so the two have to change together.
constexpr double kMandateFicaDollars = 150'000.0;
// Must stay in ascending order: the search below takes the last entry at or under the balance as
// reached and the first one above it as next.
constexpr uint64_t kTspThresholds[] = {100'000, 250'000, 500'000, 1'000'000, 2'000'000, 3'000'000, 5'000'000};
// Ascending as well, because the loop below stops at the first entry not yet reached. The last
// entry has to equal the required count, or the text about eligibility would not be issued.
constexpr int64_t kPslfMilestones[] = {60, 100, 120};
constexpr int64_t kPslfRequired = 120;

// The fixed part of a dated milestone. The target date is worked out separately in
// compute_milestones, so an age or year count named in a text must match the number of years added
// there.
struct DatedText {
  const char* id;
  const char* title;
  const char* description;
  const char* citation;
  MilestoneCategory category;
};

constexpr DatedText kMraReached{
    "mra_reached", "Minimum Retirement Age (MRA)",
    "MRA opens MRA+10 / MRA+30 retirement paths under FERS (5 USC § 8412(a),(g)). Whether your annuity is "
    "reduced depends on your years of service at MRA.",
    "5 USC § 8412", C::retirement_eligibility};
constexpr DatedText kMraPlus30{
    "mra_plus_30", "MRA + 30 years (unreduced immediate retirement)",
    "Eligibility for unreduced immediate FERS retirement via the MRA+30 path. Also unlocks the FERS Annuity "
    "Supplement (SRS) until age 62.",
    "5 USC § 8412(a); § 8421", C::retirement_eligibility};
constexpr DatedText kAge60With20{
    "age_60_with_20", "Age 60 with 20+ years (unreduced immediate)",
    "Alternate unreduced-immediate FERS retirement path. Also opens the SRS supplement window.",
    "5 USC § 8412(b)", C::retirement_eligibility};
constexpr DatedText kAge62{
    "age_62", "Age 62",
    "Earliest age for Social Security retirement benefits. The FERS Annuity Supplement (SRS) ends at 62. Retiring at "
    "62+ with 20+ YOS unlocks the 1.1% enhanced FERS multiplier.",
    "5 USC § 8415(g); § 8421", C::retirement_eligibility};
// The 2026 catch-up limit is $8,000.
constexpr DatedText kCatchupStart{
    "tsp_catchup_start", "TSP catch-up contributions eligible",
    "Age 50+ unlocks the IRC § 414(v) catch-up contribution (additional $8,000 in 2026 on top of the regular "
    "elective deferral limit).",
    "IRC § 414(v)", C::tsp_catchup};
constexpr DatedText kSuperCatchupStart{
    "tsp_super_catchup_start", "TSP super catch-up window opens (60–63)",
    "Ages 60–63 raise the catch-up to 150% of the standard catch-up (SECURE 2.0 § 109). After age 64 the "
    "limit reverts to the standard catch-up.",
    "IRC § 414(v)(2)(E); SECURE 2.0 § 109", C::tsp_catchup};
// Its target is the 64th birthday, the first day outside the window that opens at 60.
constexpr DatedText kSuperCatchupEnd{
    "tsp_super_catchup_end", "TSP super catch-up window closes",
    "At age 64+ the catch-up reverts from the super catch-up to the standard catch-up amount.",
    "IRC § 414(v)(2)(E)", C::tsp_catchup};
constexpr DatedText kTspVesting{
    "tsp_vesting_3yr", "TSP automatic 1% vests (FERS)",
    "After 3 years of federal service, the agency's automatic 1% TSP contributions vest. Matching contributions on "
    "your own deferrals are immediately vested.",
    "5 USC § 8432(g)", C::vesting};
// A deferred annuity with 5 to 9 years of service is payable at 62, not at MRA.
constexpr DatedText kFersVesting{
    "fers_vesting_5yr", "FERS deferred-annuity vesting (5 years)",
    "After 5 years of creditable service, you're vested in a deferred FERS annuity payable at 62 (at MRA with 10 or "
    "more years), even if you separate before retirement age.",
    "5 USC § 8410", C::vesting};

constexpr const char* kPslfCitation = "20 USC § 1087e(m)";
constexpr const char* kPslfEligibleTitle = "PSLF: 120 qualifying payments — eligible for forgiveness";
constexpr const char* kPslfEligibleDescription =
    "You've reached the 120-payment threshold for Public Service Loan Forgiveness. Submit the PSLF Form to ED to "
    "claim discharge.";
constexpr const char* kMandateId = "secure_603_active";
constexpr const char* kMandateTitle = "SECURE 2.0 § 603 Roth catch-up mandate active";
constexpr const char* kMandateDescription =
    "Prior-year FICA wages are above the indexed threshold ($150,000 for 2026) and you're 50+. Catch-up contributions "
    "(both regular and super catch-up) must be designated Roth.";
constexpr const char* kMandateCitation = "IRC § 414(v)(7)";

// None if either step fails, which lets callers drop a milestone with a malformed date instead of
// failing the whole list.
std::optional<sys_days> read_date(std::string_view text) {
  auto head = core::dates::leading_ten(text);
  if (!head) return std::nullopt;
  return core::dates::parse_ymd_calendar(*head);
}

// Compares as text, which gives date order because year, month and day stand in that order at
// fixed width: "2031-05-01" is greater than "2030-12-31".
std::string later_date(const std::string& a, const std::string& b) { return a > b ? a : b; }

double round_half_away(double x) { return std::round(x); }

// Adds a milestone only if its target lies between 2 months back and 60 months ahead, in average
// months of 30.4375 days. A target 60 days ago is at -1.97 and counts as achieved; one 61 days ago
// is at -2.004 and is dropped. A target that is today counts as achieved.
void push_dated(std::vector<Milestone>& out, sys_days today, const DatedText& text,
                const std::optional<std::string>& target) {
  if (!target) return;
  auto day = read_date(*target);
  if (!day) return;
  const double m = static_cast<double>((*day - today).count()) * 86'400.0 / kSecondsPerMonth;
  S status;
  // The status is chosen on the unrounded value. 365 days ahead is 11.99 months and approaching,
  // 366 days is 12.02 and future, although both are later shown as 12.0.
  if (m >= -2 && m <= 0) status = S::achieved;
  else if (m > 0 && m <= 12) status = S::approaching;
  else if (m > 12 && m <= 60) status = S::future;
  else return;
  Milestone ms;
  ms.id = text.id;
  ms.category = text.category;
  ms.status = status;
  ms.title = text.title;
  ms.description = text.description;
  // Keeps the date part only, so a time that follows it in the input does not reach the output.
  ms.target_date_iso = target->substr(0, 10);
  ms.months_until = round_half_away(m * 10.0) / 10.0;
  ms.citation = text.citation;
  out.push_back(std::move(ms));
}

// Leaves the target date and the months unset; the final sort treats such a milestone as 0 months
// away.
Milestone undated(std::string id, MilestoneCategory category, MilestoneStatus status, std::string title,
                  std::string description, std::optional<std::string> citation) {
  Milestone m;
  m.id = std::move(id);
  m.category = category;
  m.status = status;
  m.title = std::move(title);
  m.description = std::move(description);
  m.citation = std::move(citation);
  return m;
}

// Adds at most two milestones: the highest threshold reached and the next one above. A balance of
// 300,000 gives 250,000 as achieved and 500,000 as future, 200,000 away. Below the first threshold
// there is only a next one, and from the last threshold on only a reached one.
void push_tsp_thresholds(std::vector<Milestone>& out, double balance) {
  // Written as a negated comparison so that NaN is turned away too, along with zero and negative
  // balances.
  if (!(balance > 0)) return;
  // Converting a double too large for the integer type is undefined, so such balances are capped
  // first. Cents are cut off, not rounded: 99,999.99 becomes 99,999 and has not reached 100,000.
  const uint64_t b = balance >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(balance);
  std::optional<uint64_t> reached, next;
  for (uint64_t t : kTspThresholds) {
    if (t <= b) reached = t;
    else if (!next) next = t;
  }
  if (reached) {
    out.push_back(undated("tsp_balance_" + std::to_string(*reached), C::tsp_threshold, S::achieved,
                          "TSP balance crossed $" + std::to_string(*reached / 1000) + "K",
                          "Your TSP balance is at or above $" + format_thousands(*reached) + ".", std::nullopt));
  }
  if (next) {
    out.push_back(undated("tsp_balance_next_" + std::to_string(*next), C::tsp_threshold, S::future,
                          "Next TSP threshold: $" + std::to_string(*next / 1000) + "K",
                          "$" + format_thousands(*next - b) + " away from the next milestone at $" +
                              format_thousands(*next) + ".",
                          std::nullopt));
  }
}

// Lists each payment milestone reached and then only the nearest one ahead. With 75 payments, 60
// is reached, with 63% tracked and 45 remaining, and 100 follows as 25 payments away. The caller
// passes only counts above zero.
void push_pslf(std::vector<Milestone>& out, int64_t p) {
  const int64_t remaining = p > kPslfRequired ? 0 : kPslfRequired - p;
  // The share of the 120 payments, in whole percent, at most 100.
  const int64_t share = p >= kPslfRequired ? 100 : (p * 100 + kPslfRequired / 2) / kPslfRequired;
  for (int64_t m : kPslfMilestones) {
    const std::string ms = std::to_string(m);
    if (m > p) {
      out.push_back(undated("pslf_" + ms + "_future", C::pslf_progress, S::future, "PSLF: " + ms + "-payment milestone",
                            std::to_string(m - p) + " qualifying payments away.", kPslfCitation));
      // Later milestones are further off still, so they are left out.
      return;
    }
    if (m == kPslfRequired) {
      out.push_back(undated("pslf_" + ms + "_reached", C::pslf_progress, S::achieved, kPslfEligibleTitle,
                            kPslfEligibleDescription, kPslfCitation));
    } else {
      out.push_back(undated("pslf_" + ms + "_reached", C::pslf_progress, S::achieved,
                            "PSLF: " + ms + " of 120 qualifying payments",
                            std::to_string(share) + "% of 120 qualifying payments tracked. " +
                                std::to_string(remaining) + " payments remaining.",
                            kPslfCitation));
    }
  }
}

// Needs a readable birth date, wages strictly above the threshold (exactly 150,000 does not count)
// and an age of at least 50. Age is elapsed days over 365.25, so the test first holds after 18,263
// whole days.
bool mandate_applies(const MilestoneFacts& f, const std::optional<std::string>& birth, sys_days today) {
  if (!birth) return false;
  auto born = read_date(*birth);
  if (!born || !(f.prior_year_fica_dollars > kMandateFicaDollars)) return false;
  const double years = static_cast<double>((today - *born).count()) * 86'400.0 / kSecondsPerYear;
  return years >= 50;
}

}  // namespace

constexpr auto milestone_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("category", x.category);
  f.required("status", x.status);
  f.required("title", x.title);
  f.required("description", x.description);
  f.optional("targetDateIso", x.target_date_iso);
  f.optional("monthsUntil", x.months_until);
  f.optional("citation", x.citation);
};

json::Value to_json(const Milestone& m) { return json::write_fields(m, milestone_fields); }

std::string format_thousands(uint64_t n) { return core::group_thousands(n); }

std::optional<std::string> add_years_clamped(std::string_view date, int years) {
  return core::dates::add_years_to_iso_date(date, years);
}

std::vector<Milestone> compute_milestones(const MilestoneFacts& f, sys_days today) {
  std::vector<Milestone> out;
  const auto& birth = f.birth_date;
  const auto& fers = f.fers_start_date;
  if (birth) {
    // The age 60 and age 62 milestones also sit inside this test, so all four are skipped when no
    // minimum retirement age can be worked out; the catch-up milestones further down need only the
    // birth date.
    if (auto mra = calculations::mra_date(*birth)) {
      push_dated(out, today, kMraReached, mra);
      if (fers)
        if (auto plus30 = add_years_clamped(*fers, 30)) push_dated(out, today, kMraPlus30, later_date(*plus30, *mra));
      if (auto at60 = add_years_clamped(*birth, 60); at60 && fers)
        if (auto service20 = add_years_clamped(*fers, 20))
          push_dated(out, today, kAge60With20, later_date(*at60, *service20));
      push_dated(out, today, kAge62, add_years_clamped(*birth, 62));
    }
    push_dated(out, today, kCatchupStart, add_years_clamped(*birth, 50));
    push_dated(out, today, kSuperCatchupStart, add_years_clamped(*birth, 60));
    push_dated(out, today, kSuperCatchupEnd, add_years_clamped(*birth, 64));
  }
  if (fers) {
    push_dated(out, today, kTspVesting, add_years_clamped(*fers, 3));
    push_dated(out, today, kFersVesting, add_years_clamped(*fers, 5));
  }
  push_tsp_thresholds(out, f.tsp_balance_dollars);
  // A count of zero adds nothing, not even the first milestone as a future one.
  if (f.pslf_payments && *f.pslf_payments > 0) push_pslf(out, *f.pslf_payments);
  if (mandate_applies(f, birth, today))
    out.push_back(undated(kMandateId, C::tax_event, S::achieved, kMandateTitle, kMandateDescription, kMandateCitation));

  // Achieved milestones have zero or negative months, so the absolute value puts the most recent
  // first: -0.5 ranks before -1.8. Undated ones rank as 0 and so lead their status group; the next
  // balance threshold, for example, comes before every dated future milestone.
  auto rank = [](const Milestone& m) {
    const double months = m.months_until.value_or(0.0);
    return m.status == S::achieved ? std::fabs(months) : months;
  };
  // Status groups follow the order of the enum's values, so reordering that enum would reorder the
  // list. The stable sort keeps equal ranks in the order they were added above, which makes the
  // result repeatable.
  std::stable_sort(out.begin(), out.end(), [&](const Milestone& a, const Milestone& b) {
    if (a.status != b.status) return a.status < b.status;
    return rank(a) < rank(b);
  });
  return out;
}

}  // namespace tobrink::services::milestones
