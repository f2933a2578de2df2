#include "services/calculations/tsp/agency_contributions.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tobrink::services::calculations::tsp {

namespace {

constexpr money::Rate kAutomaticRate = 10'000;  // 1 %
constexpr money::Rate kMaxMatchRate = 40'000;   // 4 %
constexpr double kMaxMatchFraction = 0.04;
constexpr double kFullMatchEmployeeFraction = 0.05;
constexpr double kDollarForDollarCeiling = 0.03;
constexpr uint32_t kBrsFirstMatchMonth = 25;

constexpr const char* kFersStatute = "5 U.S.C. \u00a7 8432(c); 5 U.S.C. \u00a7 8432(g) (vesting)";
constexpr const char* kFersUrl = "https://www.law.cornell.edu/uscode/text/5/8432";
constexpr const char* kFersHandbook = "CSRS/FERS Handbook Chapter 80";
constexpr const char* kBrsStatute =
    "10 U.S.C. \u00a7 1415(e) (automatic); \u00a7 1415(f) (match); NDAA-FY2016 P.L. 114-92";
constexpr const char* kBrsUrl = "https://www.law.cornell.edu/uscode/text/10/1415";
constexpr const char* kBrsAgency = "DoD / FRTIB";

constexpr const char* kBrsMatchWarning =
    "BRS matching contributions begin at completion of 2 years of service (month 25). Current YOS {:.2f} is before "
    "that threshold; only the automatic 1% contribution accrues until then.";
constexpr const char* kVestingNote =
    "{} automatic 1% vests at {} years of service. At current YOS {:.2f}, the 1% is unvested and will be forfeited if "
    "the participant separates before reaching {} YOS.";

Citation citation_of(TspSystem system) {
  Citation c;
  if (system == TspSystem::fers) {
    c.statute = kFersStatute;
    c.url = kFersUrl;
    c.opm_handbook = kFersHandbook;
  } else {
    c.statute = kBrsStatute;
    c.url = kBrsUrl;
    c.agency = kBrsAgency;
  }
  return c;
}

// NaN stays NaN (and so pays no match); other values are clamped to [lo, hi].
double clamp_keep_nan(double v, double lo, double hi) { return std::isnan(v) ? v : std::clamp(v, lo, hi); }

// Months of service as a whole number in 0..u32::MAX (NaN gives 0).
uint32_t months_of_service(double years) {
  const double months = 12.0 * years;
  if (!(months > 0)) return 0;
  if (months >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(months);
}

}  // namespace

bool no_agency_contributions(std::string_view system) {
  return system.starts_with("CSRS") || system.starts_with("csrs") || system.starts_with("FSRDS") ||
         system.starts_with("fsrds");
}

Money money_times_fraction(Money amount, double fraction) {
  money::Rate rate = 0;
  if (std::isfinite(fraction)) {
    const double scaled = std::round(fraction * 1'000'000.0);
    constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
    const __int128 max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
    if (scaled >= kLimit) rate = max;
    else if (scaled <= -kLimit) rate = -max - 1;
    else rate = static_cast<__int128>(scaled);
  }
  return money::money_mul_rate(amount, rate);
}

AgencyContributions compute_agency_contributions(AgencyContributionInput input) {
  const bool brs = input.system == TspSystem::brs;
  const double vesting_years = brs ? 2.0 : 3.0;
  AgencyContributions out;
  out.citation = citation_of(input.system);
  out.is_brs = brs;

  out.automatic_cents = money::money_mul_rate(input.annual_basic_pay, kAutomaticRate);

  const double employee = clamp_keep_nan(input.employee_contribution_fraction, 0.0, 1.0);
  const double capped = std::isnan(employee) ? employee : std::min(employee, kFullMatchEmployeeFraction);
  const double effective_rate = employee <= kDollarForDollarCeiling
                                    ? employee
                                    : kDollarForDollarCeiling + (capped - kDollarForDollarCeiling) * 0.5;
  const Money max_match = money::money_mul_rate(input.annual_basic_pay, kMaxMatchRate);

  if (brs && months_of_service(input.years_of_service) < kBrsFirstMatchMonth) {
    out.match_cents = 0;
    out.brs_match_warning = fmt::format(kBrsMatchWarning, input.years_of_service);
  } else {
    out.match_cents = money_times_fraction(input.annual_basic_pay, effective_rate);
  }
  out.total_cents = out.automatic_cents + out.match_cents;

  if (input.years_of_service >= vesting_years) {
    out.vested_cents = out.total_cents;
    out.unvested_cents = 0;
  } else {
    out.vested_cents = out.match_cents;
    out.unvested_cents = out.automatic_cents;
    const int whole = static_cast<int>(vesting_years);
    out.vesting_note = fmt::format(kVestingNote, brs ? "BRS" : "FERS", whole, input.years_of_service, whole);
  }

  out.missed_match_cents = std::max<Money>(max_match - out.match_cents, 0);
  out.match_fraction_of_max = effective_rate / kMaxMatchFraction;
  out.max_match_rate = kMaxMatchFraction;
  out.below_full_match = effective_rate < kMaxMatchFraction;
  out.additional_employee_fraction_for_full_match =
      out.below_full_match ? std::max(0.0, kFullMatchEmployeeFraction - input.employee_contribution_fraction) : 0.0;
  return out;
}

}  // namespace tobrink::services::calculations::tsp
