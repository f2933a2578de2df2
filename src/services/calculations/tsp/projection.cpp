#include "services/calculations/tsp/projection.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/log.hpp"
#include "services/calculations/tsp/contribution_limits.hpp"

namespace tobrink::services::calculations::tsp {

namespace {

using money::Rate;

constexpr std::array<CoreFund, 5> kCoreFunds = {CoreFund::g, CoreFund::f, CoreFund::c, CoreFund::s, CoreFund::i};

double historical_rate(CoreFund fund) {
  switch (fund) {
    case CoreFund::g: return 0.025;
    case CoreFund::f: return 0.035;
    case CoreFund::c: return 0.103;
    case CoreFund::s: return 0.10;
    case CoreFund::i: return 0.085;
  }
  return 0;
}

double conservative_rate(CoreFund fund) {
  switch (fund) {
    case CoreFund::g: return 0.005;
    case CoreFund::f: return 0.015;
    case CoreFund::c: return 0.083;
    case CoreFund::s: return 0.08;
    case CoreFund::i: return 0.065;
  }
  return 0;
}

double allocation_of(const ProjectionInput& in, CoreFund fund) {
  switch (fund) {
    case CoreFund::g: return in.allocation_g;
    case CoreFund::f: return in.allocation_f;
    case CoreFund::c: return in.allocation_c;
    case CoreFund::s: return in.allocation_s;
    case CoreFund::i: return in.allocation_i;
  }
  return 0;
}

// One tax year's limits in cents. The tables end with 2026; later years keep the last
// year's figures (the limits are indexed, never dropped), earlier ones take the
// 402(g) fallback without a 415(c) cap.
struct YearLimits {
  Money elective_deferral;
  Money standard_catchup;
  Money catchup_60_to_63;
  std::optional<Money> annual_additions;
};

constexpr int32_t kFirstTableYear = 2024;
constexpr int32_t kLastTableYear = 2026;
constexpr YearLimits kTableLimits[] = {
    {2'300'000, 750'000, 750'000, 6'900'000},
    {2'350'000, 750'000, 1'125'000, 7'000'000},
    {2'450'000, 800'000, 1'125'000, 7'200'000},
};
constexpr YearLimits kEarlierYearLimits = {2'450'000, 800'000, 1'125'000, std::nullopt};

const YearLimits& limits_for(int32_t year) {
  if (year < kFirstTableYear) return kEarlierYearLimits;
  return kTableLimits[std::min(year, kLastTableYear) - kFirstTableYear];
}

constexpr const char* kElectiveLimitMessage =
    "Projection caps employee contribution at the \u00a7 402(g) elective deferral limit. Amounts above the limit "
    "cannot be contributed.";
constexpr const char* kAnnualAdditionsMessage =
    "\u00a7 415(c) annual additions limit reached in {}. Capped total contribution at the limit. This is rare for "
    "federal employees \u2014 usually only highly-paid users with 5% employee + catch-up + agency match can reach it.";
constexpr const char* kRothMandateMessage =
    "SECURE 2.0 \u00a7 603 Roth catch-up mandate applies starting {}. Catch-up contribution must be designated Roth "
    "because prior-year FICA wages exceed the indexed threshold and participant is age 50+. The statutory effective "
    "date is 2026-01-01; verify TSP-specific implementation timing against FRTIB bulletins before relying on this for "
    "tax planning.";
constexpr const char* kLFundGlideMessage =
    "L Fund projected returns use the current FRTIB composition (asOfQuarter) applied across all projection years. "
    "FRTIB actually glides each L Fund quarterly toward L Income as the target date approaches; this approximation "
    "slightly overstates equity exposure in later years for long projections.";
constexpr const char* kSeparationBeforeVestingMessage =
    "Projected separation before FERS 3-year automatic vesting. Unvested automatic contributions will be forfeited on "
    "separation per \u00a7 8432(g).";

constexpr const char* kPayOverflowEvent = "salary_for_year: overflow \u2014 clamping at last good value";

Citation statute_citation(const char* statute, const char* url) {
  Citation c;
  c.statute = statute;
  c.url = url;
  return c;
}

Citation elective_limit_citation() {
  return statute_citation("IRC \u00a7 402(g)", "https://www.law.cornell.edu/uscode/text/26/402");
}
Citation annual_additions_citation() {
  return statute_citation("IRC \u00a7 415(c)(1)(A); 26 C.F.R. \u00a7 1.415(c)-1",
                          "https://www.law.cornell.edu/uscode/text/26/415");
}
Citation roth_mandate_citation() {
  return statute_citation("SECURE 2.0 Act of 2022 \u00a7 603 (P.L. 117-328); IRC \u00a7 414(v)(7)",
                          "https://www.govinfo.gov/app/details/PLAW-117publ328");
}

// Each flag goes into the result once, with the year it first arose.
class Warnings {
 public:
  explicit Warnings(std::vector<ProjectionWarning>& out) : out_(out) {}
  bool raised(ProjectionFlag flag) const { return raised_[static_cast<std::size_t>(flag)]; }
  template <typename MakeWarning>
  void raise(ProjectionFlag flag, MakeWarning&& make) {
    if (raised(flag)) return;
    raised_.set(static_cast<std::size_t>(flag));
    out_.push_back(make());
  }

 private:
  std::vector<ProjectionWarning>& out_;
  std::bitset<7> raised_;
};

// (1 + growth) as a Rate, half away from zero, saturating like the fraction rule.
Rate saturating_rate(double value) {
  const double scaled = std::round(value * 1'000'000.0);
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  const Rate max = static_cast<Rate>(~static_cast<unsigned __int128>(0) >> 1);
  if (scaled >= kLimit) return max;
  if (scaled <= -kLimit) return -max - 1;
  return static_cast<Rate>(scaled);
}

// Basic pay of consecutive projection years on flat growth. Year k's pay is year
// k-1's times the multiplier, divided by 1,000,000 half to even, which is exactly what
// growing the basic pay k times from scratch gives; carrying it forward makes the
// whole projection linear in its years. Once a product no longer fits in 128 bits the
// pay stays at the last good value, and every later year reports that again, as
// growing from scratch would.
class FlatGrowthPay {
 public:
  FlatGrowthPay(Money basic_pay, double growth_rate) : pay_(basic_pay), growth_rate_(growth_rate) {
    grows_ = std::isfinite(1.0 + growth_rate);
    if (grows_) multiplier_ = saturating_rate(1.0 + growth_rate);
  }

  // Must be called with k = 0, 1, 2, ... in turn.
  Money for_year_offset(int32_t k) {
    if (k == 0 || !grows_) return pay_;
    if (!overflowed_) {
      Money product = 0;
      if (!__builtin_mul_overflow(pay_, multiplier_, &product)) {
        pay_ = money::bankers_divide(product, money::kRateOne);
        return pay_;
      }
      overflowed_ = true;
    }
    log::warn(kBalanceProjectionTarget, kPayOverflowEvent, {{"growth_rate", growth_rate_}, {"year_offset", k}});
    return pay_;
  }

 private:
  Money pay_;
  double growth_rate_;
  Rate multiplier_ = money::kRateOne;
  bool grows_ = false;
  bool overflowed_ = false;
};

double year_rate(const ProjectionInput& in) {
  switch (in.return_mode) {
    case ProjectionReturnMode::historical_long_term: return weighted_return(in, std::nullopt);
    case ProjectionReturnMode::conservative: {
      ReturnOverrides rates;
      for (CoreFund fund : kCoreFunds)
        if (allocation_of(in, fund) > 0) rates.core[fund] = conservative_rate(fund);
      for (const auto& [fund, fraction] : in.allocation_l_funds)
        rates.l_funds[fund] = std::max(0.0, l_fund_historical_return(fund) - 0.02);
      return weighted_return(in, rates);
    }
    case ProjectionReturnMode::user_specified: return weighted_return(in, in.return_overrides);
  }
  return 0;
}

Money positive_part(Money m) { return m > 0 ? m : 0; }

// Takes up to `excess` from `amount` (never more than it holds).
void take_back(Money& excess, Money& amount) {
  const Money taken = std::min(excess, positive_part(amount));
  amount -= taken;
  excess -= taken;
}

// The employee's share of pay and its Roth part, and whether a FERS employee leaves
// before the automatic 1 % vests.
struct ContributionShares {
  double employee_fraction = 0;
  double roth_fraction = 0;
  bool separation_before_vesting = false;
};

struct Deferral {
  Money desired = 0;
  Money regular = 0;
  Money catchup = 0;
};

// IRC 402(g) and the 414(v) catch-up.
Deferral elective_deferral(Money pay, double employee_fraction, const YearLimits& limits, int32_t age, int32_t year,
                           Warnings& warnings) {
  Deferral d;
  d.desired = money_times_fraction(pay, employee_fraction);
  if (age < 50) {
    d.regular = std::min(d.desired, limits.elective_deferral);
  } else {
    const Money catchup_limit = catchup_class(static_cast<uint32_t>(age)) == CatchupClass::super
                                    ? limits.catchup_60_to_63
                                    : limits.standard_catchup;
    if (d.desired > limits.elective_deferral) {
      d.regular = limits.elective_deferral;
      d.catchup = std::min(d.desired - limits.elective_deferral, catchup_limit);
    } else {
      d.regular = d.desired;
    }
  }
  // Only when something is cut: a catch-up that takes the rest is no limit hit.
  if (d.desired > d.regular + d.catchup)
    warnings.raise(ProjectionFlag::hit_elective_deferral_limit, [&] {
      return ProjectionWarning{ProjectionFlag::hit_elective_deferral_limit, kElectiveLimitMessage,
                               elective_limit_citation(), year};
    });
  return d;
}

struct RothSplit {
  Money catchup_roth = 0;
  Money deferral_roth = 0;
  Money deferral_traditional = 0;
};

// Roth split; catch-up is all Roth under the mandate.
RothSplit roth_split(const Deferral& d, const ProjectionInput& in, double roth_fraction, int32_t age, int32_t year,
                     Warnings& warnings) {
  RothSplit r;
  const Money regular_roth = money_times_fraction(d.regular, roth_fraction);
  if (d.catchup > 0 && in.prior_year_fica_wages_cents && *in.prior_year_fica_wages_cents > kRothCatchupWageThresholdCents &&
      age >= 50 && year >= kRothCatchupFirstYear) {
    warnings.raise(ProjectionFlag::roth_catchup_mandate_triggered, [&] {
      return ProjectionWarning{ProjectionFlag::roth_catchup_mandate_triggered, fmt::format(kRothMandateMessage, year),
                               roth_mandate_citation(), year};
    });
    r.catchup_roth = d.catchup;
  } else {
    r.catchup_roth = money_times_fraction(d.catchup, roth_fraction);
  }
  r.deferral_roth = regular_roth;
  r.deferral_traditional = d.regular - regular_roth;
  return r;
}

struct AgencyPart {
  Money automatic = 0;
  Money match = 0;
};

AgencyPart agency_part(const ProjectionInput& in, Money pay, const ProjectionYear& row, const Deferral& d, int32_t year,
                       Warnings& warnings) {
  if (!in.agency_contributions) return {};
  const AgencyContributions agency =
      compute_agency_contributions({pay, in.employee_contribution_fraction, row.years_of_service_at_year_start, in.system});
  if (agency.vesting_note)
    warnings.raise(ProjectionFlag::automatic_1pct_unvested, [&] {
      return ProjectionWarning{ProjectionFlag::automatic_1pct_unvested, *agency.vesting_note,
                               clone_citation(agency.citation), year};
    });
  if (agency.brs_match_warning)
    warnings.raise(ProjectionFlag::brs_match_blocked_pre_month25, [&] {
      return ProjectionWarning{ProjectionFlag::brs_match_blocked_pre_month25, *agency.brs_match_warning,
                               clone_citation(agency.citation), year};
    });
  AgencyPart a{agency.automatic_cents, agency.match_cents};
  // The match is paid each pay period on that period's own deferral (5 U.S.C. §
  // 8432(c)). Deferring at the desired rate, the employee reaches the cap after
  // employee ÷ desired of the year and defers nothing after it, so the periods after
  // the cap bring no match.
  const Money employee = d.regular + d.catchup;
  if (employee < d.desired && d.desired > 0) a.match = money::bankers_divide(a.match * employee, d.desired);
  return a;
}

// IRC 415(c): catch-up contributions do not count (§ 414(v)(3)(A)). The excess is
// taken from the match first, then the automatic 1 %, then the Roth, then the
// Traditional part of the regular deferral.
void cap_annual_additions(const YearLimits& limits, Money regular, AgencyPart& a, RothSplit& r, int32_t year,
                          Warnings& warnings) {
  if (!limits.annual_additions || regular + a.automatic + a.match <= *limits.annual_additions) return;
  Money excess = regular + a.automatic + a.match - *limits.annual_additions;
  take_back(excess, a.match);
  take_back(excess, a.automatic);
  take_back(excess, r.deferral_roth);
  take_back(excess, r.deferral_traditional);
  warnings.raise(ProjectionFlag::hit_annual_additions_limit, [&] {
    return ProjectionWarning{ProjectionFlag::hit_annual_additions_limit, fmt::format(kAnnualAdditionsMessage, year),
                             annual_additions_citation(), year};
  });
}

// A year of service: the employee's and the agency's contributions on its pay.
void add_contributions(ProjectionYear& row, const ProjectionInput& in, Money pay, const ContributionShares& shares,
                       Warnings& warnings) {
  const int32_t year = row.year;
  const int32_t age = row.age_at_year_end;
  const YearLimits& limits = limits_for(year);
  const Deferral d = elective_deferral(pay, shares.employee_fraction, limits, age, year, warnings);
  RothSplit r = roth_split(d, in, shares.roth_fraction, age, year, warnings);
  AgencyPart a = agency_part(in, pay, row, d, year, warnings);
  cap_annual_additions(limits, d.regular, a, r, year, warnings);
  const Money roth = r.deferral_roth + r.catchup_roth;
  const Money traditional = r.deferral_traditional + (d.catchup - r.catchup_roth);
  const Money employee = roth + traditional;

  if (shares.separation_before_vesting)
    warnings.raise(ProjectionFlag::separation_before_vesting, [&] {
      return ProjectionWarning{ProjectionFlag::separation_before_vesting, kSeparationBeforeVestingMessage, {}, year};
    });

  row.employee_contribution_cents = employee;
  row.employee_contribution_traditional_cents = traditional;
  row.employee_contribution_roth_cents = roth;
  row.agency_automatic_cents = a.automatic;
  row.agency_match_cents = a.match;
  row.agency_total_cents = a.automatic + a.match;
  row.total_annual_additions_cents = employee + row.agency_total_cents;
}

// What of a year's contributions the rest of the year brings; the Traditional and
// agency-automatic parts take what rounding leaves, so the parts still add up.
void scale_contributions(ProjectionYear& row, double part) {
  const Money roth = money_times_fraction(row.employee_contribution_roth_cents, part);
  const Money employee = money_times_fraction(row.employee_contribution_cents, part);
  const Money match = money_times_fraction(row.agency_match_cents, part);
  const Money agency = money_times_fraction(row.agency_total_cents, part);
  row.employee_contribution_roth_cents = roth;
  row.employee_contribution_traditional_cents = employee - roth;
  row.employee_contribution_cents = employee;
  row.agency_match_cents = match;
  row.agency_automatic_cents = agency - match;
  row.agency_total_cents = agency;
  row.total_annual_additions_cents = employee + agency;
}

}  // namespace

std::optional<int32_t> date_year_prefix(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  const std::string_view head = text.substr(0, 4);
  std::size_t pos = 0;
  bool negative = false;
  if (head[0] == '+' || head[0] == '-') {
    negative = head[0] == '-';
    pos = 1;
  }
  int32_t value = 0;
  for (; pos < head.size(); ++pos) {
    if (head[pos] < '0' || head[pos] > '9') return std::nullopt;
    value = value * 10 + (head[pos] - '0');
  }
  return negative ? -value : value;
}

double l_fund_historical_return(LFund fund) {
  const LFundComposition mix = lfund_composition(fund);
  double r = 0;
  r += mix.g * historical_rate(CoreFund::g);
  r += mix.f * historical_rate(CoreFund::f);
  r += mix.c * historical_rate(CoreFund::c);
  r += mix.s * historical_rate(CoreFund::s);
  r += mix.i * historical_rate(CoreFund::i);
  return r;
}

double weighted_return(const ProjectionInput& allocation, const std::optional<ReturnOverrides>& overrides) {
  double r = 0;
  for (CoreFund fund : kCoreFunds) {
    const double fraction = allocation_of(allocation, fund);
    if (!(fraction > 0)) continue;
    double rate = historical_rate(fund);
    if (overrides) {
      if (auto it = overrides->core.find(fund); it != overrides->core.end()) rate = it->second;
    }
    r += fraction * rate;
  }
  for (const auto& [fund, fraction] : allocation.allocation_l_funds) {
    if (!(fraction > 0)) continue;
    double rate = 0;
    if (const auto* own = overrides ? &overrides->l_funds : nullptr; own && own->contains(fund))
      rate = own->at(fund);
    else
      rate = l_fund_historical_return(fund);
    r += fraction * rate;
  }
  return r;
}

ProjectionResult compute_balance_projection(const ProjectionInput& in) {
  ProjectionResult out;
  out.return_mode = in.return_mode;

  const int32_t as_of_year = date_year_prefix(in.as_of_date).value_or(0);
  const int32_t retirement_year = date_year_prefix(in.retirement_date).value_or(0);
  const int32_t birth_year = date_year_prefix(in.birth_date).value_or(0);
  std::optional<int32_t> separation_year;
  if (in.separation_date) separation_year = date_year_prefix(*in.separation_date);
  const int32_t end_of_service_year = separation_year.value_or(retirement_year);

  if (retirement_year < as_of_year) {
    out.projected_balance_cents = in.current_balance_cents;
    out.vested_cents = in.current_balance_cents;
    out.unvested_cents = 0;
    out.average_weighted_return = 0;
    out.warning_language = kRetirementBeforeAsOf;
    return out;
  }

  const double growth_rate = in.annual_contribution_growth_rate.value_or(0.03);
  ContributionShares shares;
  shares.employee_fraction = std::clamp(in.employee_contribution_fraction, 0.0, 1.0);
  shares.roth_fraction = std::clamp(in.roth_fraction, 0.0, 1.0);
  // Service is counted up to the last year of service, not to retirement: someone who
  // leaves early keeps only what had vested by then.
  const double years_of_service_at_end =
      in.current_years_of_service +
      static_cast<double>(std::max(0, std::min(end_of_service_year, retirement_year) - as_of_year));
  shares.separation_before_vesting =
      in.agency_contributions && in.system == TspSystem::fers && end_of_service_year < retirement_year && years_of_service_at_end < 3.0;

  Warnings warnings(out.warnings);
  if (!in.allocation_l_funds.empty())
    warnings.raise(ProjectionFlag::lfund_glide_approximation,
                   [] { return ProjectionWarning{ProjectionFlag::lfund_glide_approximation, kLFundGlideMessage, {}, {}}; });

  // Allocation and rates do not change from year to year.
  const double rate = year_rate(in);
  const bool scheduled = in.salary_schedule_cents && !in.salary_schedule_cents->empty();
  FlatGrowthPay flat_pay(in.annual_basic_pay_cents, growth_rate);

  // A year counts only its days from the as-of day to the retirement day, both included:
  // the as-of year its rest, the retirement year up to the retirement day. Contributions
  // stop at the end of service (the separation day, when it comes first).
  const auto day_of = [](const std::string& text) {
    return core::dates::parse_ymd_calendar(std::string_view(text).substr(0, std::min<std::size_t>(text.size(), 10)));
  };
  const auto as_of_day = day_of(in.as_of_date);
  const auto retirement_day = day_of(in.retirement_date);
  auto service_end_day = retirement_day;
  if (in.separation_date)
    if (auto left = day_of(*in.separation_date); left && (!service_end_day || *left < *service_end_day))
      service_end_day = left;
  const auto part_of_year = [&](int32_t year, const std::optional<core::dates::Day>& last) {
    const std::chrono::year y(year);
    const core::dates::Day jan1{y / std::chrono::January / 1};
    const core::dates::Day dec31{y / std::chrono::December / 31};
    const auto from = as_of_day && *as_of_day > jan1 ? *as_of_day : jan1;
    const auto to = last && *last < dec31 ? *last : dec31;
    if (to < from) return 0.0;
    const double days_in_year = static_cast<double>((dec31 - jan1).count() + 1);
    return static_cast<double>((to - from).count() + 1) / days_in_year;
  };

  out.years.reserve(static_cast<std::size_t>(retirement_year - as_of_year) + 1);
  Money balance = in.current_balance_cents;
  double rate_sum = 0;
  for (int32_t year = as_of_year; year <= retirement_year; ++year) {
    const int32_t k = year - as_of_year;
    ProjectionYear row;
    row.year = year;
    row.age_at_year_end = birth_year == 0 ? 0 : year - birth_year;
    row.years_of_service_at_year_start = in.current_years_of_service + static_cast<double>(k);
    row.begin_balance_cents = balance;
    row.weighted_return = rate;
    const double growth_part = part_of_year(year, retirement_day);
    row.growth_cents = money_times_fraction(balance, rate * growth_part);

    if (year <= end_of_service_year) {
      Money pay = 0;
      if (scheduled) {
        const auto& schedule = *in.salary_schedule_cents;
        pay = schedule[std::min<std::size_t>(static_cast<std::size_t>(k), schedule.size() - 1)];
      } else {
        pay = flat_pay.for_year_offset(k);
      }
      add_contributions(row, in, pay, shares, warnings);
      if (const double part = part_of_year(year, service_end_day); part < 1.0) scale_contributions(row, part);
    }

    row.end_balance_cents = row.begin_balance_cents + row.growth_cents + row.total_annual_additions_cents;
    balance = row.end_balance_cents;
    rate_sum += rate;
    out.years.push_back(row);
  }

  out.average_weighted_return = rate_sum / static_cast<double>(out.years.size());

  const double vesting_years = in.system == TspSystem::brs ? 2.0 : 3.0;
  Money unvested = 0;
  if (years_of_service_at_end < vesting_years)
    for (const ProjectionYear& row : out.years) unvested += row.agency_automatic_cents;
  out.projected_balance_cents = out.years.back().end_balance_cents;
  out.unvested_cents = unvested;
  out.vested_cents = std::max<Money>(out.projected_balance_cents - unvested, 0);
  out.warning_language = kProjectionDisclaimer;
  return out;
}

}  // namespace tobrink::services::calculations::tsp
