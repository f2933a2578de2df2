#include "services/calculations/tsp/contribution_limits.hpp"

#include <fmt/format.h>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::calculations::tsp {

namespace {

struct YearLimits {
  int32_t year;
  int64_t elective_deferral_cents;  // IRC 402(g)
  int64_t standard_catchup_cents;   // IRC 414(v)(2)(B)
  int64_t super_catchup_cents;      // IRC 414(v)(2)(E), ages 60-63
};

constexpr int32_t kFirstSuperCatchupYear = 2025;

constexpr YearLimits kLimits[] = {
    {2024, 2'300'000, 750'000, 750'000},
    {2025, 2'350'000, 750'000, 1'125'000},
    {2026, 2'450'000, 800'000, 1'125'000},
};

std::string classification(CatchupClass c, uint32_t age) {
  switch (c) {
    case CatchupClass::none: return fmt::format("Under 50 \u2014 no catch-up (age {})", age);
    case CatchupClass::standard: return fmt::format("Age {} \u2192 standard catch-up per IRC \u00a7 414(v)(2)(B)", age);
    case CatchupClass::super:
      return fmt::format("Age {} \u2192 SECURE 2.0 super catch-up (band 60\u201363) per IRC \u00a7 414(v)(2)(E)", age);
  }
  return {};
}

}  // namespace

CatchupClass catchup_class(uint32_t age) {
  if (age < 50) return CatchupClass::none;
  if (age >= 60 && age <= 63) return CatchupClass::super;
  return CatchupClass::standard;
}

core::Result<ContributionLimits> contribution_limits(int32_t year, uint32_t age) {
  if (year < 1900 || year > 2100) return std::unexpected(core::Status::invalid_input(fmt::format("year {} is out of range", year)));
  if (age >= 131) return std::unexpected(core::Status::invalid_input(fmt::format("ageAtEndOfYear {} is out of range", age)));
  const YearLimits* row = nullptr;
  for (const auto& l : kLimits)
    if (l.year == year) row = &l;
  if (!row) return std::unexpected(core::Status::of(core::Code::pending_irs_notice, std::to_string(year)));

  ContributionLimits out;
  out.catchup_type = catchup_class(age);
  // The 60-63 band applies to tax years from 2025 (SECURE 2.0 § 109); before it those
  // ages take the standard catch-up.
  if (out.catchup_type == CatchupClass::super && year < kFirstSuperCatchupYear) out.catchup_type = CatchupClass::standard;
  out.elective_deferral_cents = row->elective_deferral_cents;
  out.catchup_cents = out.catchup_type == CatchupClass::none       ? 0
                      : out.catchup_type == CatchupClass::standard ? row->standard_catchup_cents
                                                                   : row->super_catchup_cents;
  out.total_allowed_cents = out.elective_deferral_cents + out.catchup_cents;
  out.age_at_end_of_year = age;
  out.catchup_classification = classification(out.catchup_type, age);
  return out;
}

constexpr auto contribution_limits_fields = [](auto& x, auto& f) {
  f.required("electiveDeferralCents", x.elective_deferral_cents);
  f.required("catchupCents", x.catchup_cents);
  f.required("totalAllowedCents", x.total_allowed_cents);
  f.required("catchupType", x.catchup_type);
  f.required("ageAtEndOfYear", x.age_at_end_of_year);
  f.required("catchupClassification", x.catchup_classification);
};

json::Value to_json(const ContributionLimits& l) { return json::write_fields(l, contribution_limits_fields); }

}  // namespace tobrink::services::calculations::tsp
