#include "services/calculations/retirement_systems/supplement/annuity_supplement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::retirement_systems::supplement {

namespace {

enum class Group { immediate, early_out, mra_plus10, deferred, disability };

std::optional<Group> group_of(std::string_view type) {
  if (type == "voluntary_immediate") return Group::immediate;
  if (type == "dsr" || type == "vera") return Group::early_out;
  if (type == "mra_plus_10" || type == "mra_plus_10_postponed") return Group::mra_plus10;
  if (type == "deferred") return Group::deferred;
  if (type == "disability") return Group::disability;
  return std::nullopt;
}

AnnuitySupplementResult refused(std::string reason, std::string_view citation) {
  return {false, std::move(reason), std::string(citation), std::nullopt};
}

}  // namespace

core::Result<AnnuitySupplementResult> compute_annuity_supplement(const SupplementInput& in) {
  using Refused = std::unexpected<core::Status>;
  const auto group = group_of(in.retirement_type);
  if (!group)
    return Refused(core::Status::invalid_input("retirementType " + in.retirement_type +
                                               " not supported by annuity supplement"));
  if (in.retirement_age < 0 || in.retirement_age > 130)
    return Refused(core::Status::invalid_input("retirementAge " + std::to_string(in.retirement_age) + " is out of range"));
  if (!std::isfinite(in.years_of_service) || in.years_of_service < 0)
    return Refused(core::Status::invalid_input("yearsOfService must be a non-negative finite number"));
  if (in.civilian_years_of_service && (!std::isfinite(*in.civilian_years_of_service) || *in.civilian_years_of_service < 0))
    return Refused(core::Status::invalid_input("civilianYearsOfService must be a non-negative finite number"));
  if (in.mra_years < 1 || in.mra_years > 70)
    return Refused(core::Status::invalid_input("mraYears " + std::to_string(in.mra_years) + " is out of range"));

  // The Foreign Service's own law governs its members' supplement, and is cited for them.
  const bool foreign_service = in.system && is_fsps_family(*in.system);
  const auto cite = [&](std::string_view fers) { return foreign_service ? kFspsCitation : fers; };
  switch (*group) {
    case Group::mra_plus10:
      return refused("MRA+10 retirees are not eligible for the Retirement Annuity Supplement.",
                     cite("5 U.S.C. § 8421(a)(1)(A) — supplement requires retirement under § 8412(a), (b), (d); MRA+10 "
                          "retirement under § 8412(g) is excluded."));
    case Group::deferred:
      return refused("Deferred retirees are not eligible for the Retirement Annuity Supplement.", cite(kImmediateCitation));
    case Group::disability:
      return refused("Disability retirees have a separate benefit structure; the standard Retirement Annuity "
                     "Supplement does not apply.",
                     cite("5 U.S.C. § 8421(a)(1); § 8451 — disability retirement has a separate computation structure."));
    default:
      break;
  }
  const int64_t age = in.retirement_age;
  if (age >= 62)
    return refused("Retirement at or after age 62 is past the SRS cutoff; Social Security is directly available "
                   "instead.",
                   cite(kImmediateCitation));
  // Only whole years make the supplement due.
  const double whole_years = std::floor(in.years_of_service);
  const bool special = (foreign_service || is_fers_special(in.category)) && ((age >= 50 && whole_years >= 20) || whole_years >= 25);
  const bool early_out = *group == Group::early_out;
  int64_t starts_at = age;
  if (special || (age >= in.mra_years && whole_years >= 30) || (age >= 60 && whole_years >= 20)) {
    // entitled from retirement
  } else if (early_out) {
    starts_at = std::max(age, in.mra_years);  // entitled from the MRA
  } else if (foreign_service) {
    return refused("Does not meet age 50 with 20 years, or 25 years of service, for an immediate Foreign Service annuity.",
                   kFspsCitation);
  } else {
    return refused("Does not meet MRA+30 or age-60+20 for unreduced immediate annuity.", kImmediateCitation);
  }

  SupplementAmount amount;
  amount.years_until_stop = static_cast<uint32_t>(std::max<int64_t>(62 - starts_at, 0));
  const auto pia = in.ss_pia_at_62_dollars;
  if (!pia || !std::isfinite(*pia) || *pia <= 0) {
    amount.reason_if_no_amount = std::string(kNoPiaReason);
  } else {
    // Military service and sick leave earn no supplement; the years are rounded to the
    // nearest whole year, six months and more up (5 CFR 842.504(a)(1)).
    const double months = std::round((in.civilian_years_of_service ? *in.civilian_years_of_service : in.years_of_service) * 12.0);
    const double civilian = std::floor((std::max(months, 0.0) + 6.0) / 12.0);
    const double fraction = std::min(civilian / 40.0, 1.0);
    const double s = std::round(*pia * fraction);
    amount.annual_cents = money::round_to_int64_saturating(s * 100.0);
    amount.monthly_cents = money::round_to_int64_saturating(std::round(s / 12.0) * 100.0);
    if (!(s > 0)) amount.reason_if_no_amount = std::string();
  }
  return AnnuitySupplementResult{true, std::nullopt, std::string(cite(kImmediateCitation)), std::move(amount)};
}

constexpr auto supplement_amount_fields = [](auto& x, auto& f) {
  f.required("annualCents", x.annual_cents);
  f.required("monthlyCents", x.monthly_cents);
  f.required("yearsUntilStop", x.years_until_stop);
  f.optional("reasonIfNoAmount", x.reason_if_no_amount);
};

json::Value to_json(const SupplementAmount& v) { return json::write_fields(v, supplement_amount_fields); }

json::Value to_json(const AnnuitySupplementResult& v) {
  return json::ObjectWriter()
      .field("eligible", v.eligible)
      .field("ineligibilityReason", v.ineligibility_reason)
      .field("citation", v.citation)
      .field("amount", v.amount)
      .field("ssEarningsTestLimit2026", kSsEarningsTestLimit2026)
      .done();
}

}  // namespace tobrink::services::calculations::retirement_systems::supplement
