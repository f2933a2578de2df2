/*
 * Estimates today's value of a Social Security retirement benefit. The full-retirement-age amount
 * is scaled by a factor for the claim age and birth date, paid from the claim age to life
 * expectancy, and discounted as yearly amounts. The same birth date sets the factor, the
 * explanation and the closing notes, so they agree on the full retirement age. Absent or
 * out-of-range inputs, an unreadable birth date and an overflowing total make the component
 * unavailable.
 */
#include "services/twin/calculators/social_security.hpp"

#include <algorithm>

#include "services/social_security/claiming.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

// Used when no claim age is given, whatever the birth year, so a person with an earlier full
// retirement age is valued with delayed credits by default.
constexpr int64_t kDefaultClaimAge = 67;

}  // namespace

double claim_age_factor(int64_t claim_age) { return claim_age_factor(claim_age, std::nullopt); }

// The rule works in months, so a claim at 62 is passed as 744. The multiplication saturates
// because this function is public and can be called with an age that has not been range-checked.
double claim_age_factor(int64_t claim_age, std::optional<std::chrono::year_month_day> birth) {
  return social_security::claim_factor(birth, saturating_mul(claim_age, 12));
}

ComponentResult compute_social_security_component(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  const TwinSocialSecurityInputs& ss = in.social_security;
  // Both absent inputs are reported together; later checks return at the first failure.
  std::vector<std::string> missing;
  if (!ss.pia_fra_monthly_cents) missing.emplace_back("socialSecurity.piaFraMonthlyCents");
  if (!u.dob) missing.emplace_back("user.dob");
  if (!missing.empty()) return unavailable(std::move(missing));

  const int64_t claim = ss.claim_age.value_or(kDefaultClaimAge);
  const char* claim_source =
      ss.claim_age ? "scenario override (slice-3 perturbation)" : "Default: FRA for cohort born 1960+";
  if (auto bad = age_out_of_range("socialSecurity.claimAge", claim)) return unavailable({*bad});
  if (auto bad = age_out_of_range("user.lifeExpectancyAge", u.life_expectancy_age)) return unavailable({*bad});

  const auto age = age_in_years(*u.dob, in.as_of);
  if (!age) return unavailable({std::string(kUnparseableDob)});

  // Someone already past the claim age gets 0, so the stream is discounted as if it began today.
  const double until_claim = std::max(static_cast<double>(claim) - *age, 0.0);
  // Claiming at 62 with a life expectancy of 85 gives 23 years, or 276 months. A claim age at or
  // past life expectancy gives 0 years.
  const int64_t years = std::max<int64_t>(u.life_expectancy_age - claim, 0);
  const int64_t months = saturating_mul(years, 12);

  // The reduction and the credits count from the full retirement age of the birth year.
  const auto birth = social_security::birth_from_text(*u.dob);
  const int64_t fra_months = social_security::full_retirement_age_months(birth);
  const std::string fra = social_security::full_retirement_age_text(birth);
  const double factor = claim_age_factor(claim, birth);
  const int64_t pia = *ss.pia_fra_monthly_cents;
  // Rounded to whole cents before it is multiplied by months or years, so the totals match the
  // monthly figure shown. A full amount of 200000 cents with a factor of 0.7 gives 140000.
  const int64_t benefit = round_saturating(factor * static_cast<double>(pia));
  const int64_t percent = round_saturating(factor * 100.0);
  const int64_t claim_months = saturating_mul(claim, 12);
  std::string explanation;
  // Compared in months because full retirement age can fall between birthdays. At 66 years and 6
  // months, or 798 months, a claim at 66 (792) is early and one at 67 (804) is late.
  if (claim_months < fra_months)
    explanation = "Claiming at " + std::to_string(claim) + " — before Full Retirement Age (" + fra +
                  ") — permanently reduces the benefit to about " + std::to_string(percent) +
                  "% of the full amount (SSA early-retirement reduction).";
  else if (claim_months == fra_months)
    explanation = "Claiming at Full Retirement Age (" + fra + ") pays 100% of the benefit.";
  else
    explanation = "Claiming at " + std::to_string(claim) + " — after Full Retirement Age (" + fra +
                  ") — earns delayed-retirement credits worth about " + std::to_string(percent) +
                  "% of the full amount.";

  // This product is checked, not saturated: an overflow makes the component unavailable instead of
  // showing a capped total as if it were real. With the figures above it is 276 × 140000 =
  // 38640000 cents.
  const auto future_total = checked_mul(months, benefit);
  if (!future_total) return unavailable({"socialSecurity.piaFraMonthlyCents:overflow"});
  const int64_t annual = saturating_mul(benefit, 12);
  // Starts from the yearly benefit, not from future_total, which is undiscounted and serves the
  // trace alone.
  const int64_t pv = present_value_of_annual_stream(annual, years, until_claim, u.discount_rate_real_annual);

  CalcTrace trace;
  trace.module = CalcTraceModule::social_security_pia_pv;
  trace.methodology_version = kSocialSecurityMethodology;
  trace.inputs = {
      trace_input("Monthly benefit at full retirement age", dollars_text_value(pia),
            "PIA (Primary Insurance Amount) — the monthly benefit at your Full Retirement Age, copied from page 2 of "
            "your SSA statement."),
      trace_input("Current age", json::Value(fixed_number(*age, 1) + " years"), "Calculated from your birth date."),
      trace_input("Claim age", json::Value(std::to_string(claim) + " years"), claim_source),
      trace_input("Estimated monthly benefit at your claim age", dollars_text_value(benefit), explanation),
      trace_input("Life expectancy", json::Value(std::to_string(u.life_expectancy_age) + " years"),
            "Used as the endpoint for the benefit stream."),
      trace_input("Real discount rate", json::Value(fixed_number(u.discount_rate_real_annual * 100.0, 2) + "%"),
            "Real (inflation-adjusted) discount rate used to convert future benefit payments into today's dollars."),
  };
  const std::string month_count = std::to_string(months);
  // The steps explain the result and aren't its calculation: the month count is text, the total is
  // before discounting, and the last amount is the present value computed above.
  trace.steps = {
      CalcTraceStep{"Number of months you'd collect the benefit (life expectancy − claim age, in months): " +
                        month_count + " months.",
                    std::nullopt, std::nullopt, month_count + " months"},
      CalcTraceStep{"Total benefit in future dollars (your claim-age-adjusted monthly benefit × number of months "
                    "collected).",
                    std::nullopt, *future_total, std::nullopt},
      CalcTraceStep{"Discount that future stream back to today across " + fixed_number(until_claim, 1) +
                        " years until you claim.",
                    std::nullopt, pv, std::nullopt},
  };
  trace.output = CalcTraceOutput{pv, kCentsUnit,
                                 "Present value (today's dollars) of your Social Security retirement benefit, claimed at "
                                 "age " +
                                     std::to_string(claim) + " and paid through life expectancy."};
  // The text for a full retirement age of 67 has its percentages written in, while the other
  // branch computes them at 62 and 70 for the birth date. A change to the claim factors would
  // reach the second by itself, but the first needs editing by hand.
  trace.notes =
      fra_months == social_security::kFullRetirementMonths1960
          ? std::string("Your claim age changes both how long you collect and the size of each check: claiming before "
                        "Full Retirement Age (67) permanently reduces the monthly benefit (to 70% at 62), and claiming "
                        "later earns delayed-retirement credits (up to 124% at 70). COLAs are assumed to track "
                        "inflation, and the reduction/credit schedule uses the 1960+ cohort's FRA of 67.")
          : "Your claim age changes both how long you collect and the size of each check: claiming before Full "
            "Retirement Age (" + fra + ") permanently reduces the monthly benefit (to " +
                std::to_string(round_saturating(claim_age_factor(62, birth) * 100.0)) +
                "% at 62), and claiming later earns delayed-retirement credits (up to " +
                std::to_string(round_saturating(claim_age_factor(70, birth) * 100.0)) +
                "% at 70). COLAs are assumed to track inflation, and the reduction/credit schedule uses the FRA of "
                "your birth year, " + fra + ".";

  // The value is the present value that the trace's last step and output show.
  ComponentResult r;
  r.available = true;
  r.value_cents = pv;
  r.methodology_version = kSocialSecurityMethodology;
  r.calc_trace = std::move(trace);
  return r;
}

}  // namespace tobrink::services::twin
