#include "services/calculations/retirement_systems/system_resolver.hpp"

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/citations.hpp"

namespace tobrink::services::calculations::retirement_systems {

using core::dates::civil_day_number;
using core::dates::compare_date_text;
using core::dates::is_ymd_shape;
using core::dates::parse_ymd_shape;

namespace {

bool given_at_least_5(const std::optional<double>& years) { return years && *years >= 5.0; }

bool before(std::string_view date, std::string_view fixed) { return compare_date_text(date, fixed) < 0; }
bool within(std::string_view date, std::string_view first, std::string_view last) {
  return compare_date_text(date, first) >= 0 && compare_date_text(date, last) <= 0;
}

void check_category(ResolvedSystem& out, RetirementSystem base, SpecialCategory category) {
  out.category = category;
  if (is_fers_family(base)) {
    if (static_cast<int>(category) <= static_cast<int>(SpecialCategory::fers_special_other)) return;
    out.category = SpecialCategory::regular;
    out.warnings.push_back({"Category " + std::string(display_name(category)) +
                                " is not yet modeled under FERS; regular FERS calculation will be used.",
                            std::nullopt});
    return;
  }
  if (base != RetirementSystem::csrs && base != RetirementSystem::csrs_offset) return;
  if (category == SpecialCategory::regular || has_csrs_special_analog(category)) return;
  out.category = SpecialCategory::regular;
  std::string message =
      category == SpecialCategory::fers_special_other
          ? std::string(kFersSpecialOtherNoCsrsMessage)
          : "Category " + std::string(display_name(category)) +
                " is a FERS-only special category (e.g., Capitol Police, SCPD) with no CSRS analog. Falling back to "
                "regular CSRS paths.";
  out.warnings.push_back({std::move(message), statute_citation(kCsrsCategoryStatute, urls::k5Usc8412)});
}

}  // namespace

bool has_qualifying_break(std::span<const BreakInServiceArg> breaks) {
  for (const auto& b : breaks) {
    if (before(b.end, "1984-01-01")) continue;
    auto start = parse_ymd_shape(b.start);
    auto end = parse_ymd_shape(b.end);
    if (!start || !end) continue;
    const int64_t days = civil_day_number(end->year, end->month, end->day) -
                         civil_day_number(start->year, start->month, start->day);
    if (days > 365) return true;
  }
  return false;
}

ResolvedSystem resolve_retirement_system(const ResolverInput& in) {
  ResolvedSystem out;
  const std::string_view hire = in.hire_date;
  const bool well_formed = is_ymd_shape(hire);

  // A: the base system from the hire date.
  RetirementSystem base = RetirementSystem::fers_frae;
  std::optional<std::string_view> note;
  if (!well_formed) {
    note = kMalformedHireNote;
  } else if (before(hire, "1984-01-01") && !has_qualifying_break(in.breaks)) {
    base = RetirementSystem::csrs;
    if (in.breaks.empty()) note = kCsrsNote;
  } else if (before(hire, "1984-01-01")) {
    base = RetirementSystem::csrs_offset;
    note = kCsrsOffsetNote;
  } else if (within(hire, "1984-01-01", "1986-12-31")) {
    // CSRS Interim hires with under five years of service before 1987 were moved to FERS.
    if (given_at_least_5(in.years_before_1987)) {
      base = RetirementSystem::csrs_offset;
      note = kCsrsOffsetNote;
    } else {
      base = RetirementSystem::fers;
      if (!in.years_before_1987) note = kInterimToFersNote;
    }
  } else if (within(hire, "1987-01-01", "2012-12-31") || given_at_least_5(in.years_before_2013)) {
    base = RetirementSystem::fers;
  } else if (within(hire, "2013-01-01", "2013-12-31")) {
    base = RetirementSystem::fers_rae;
  } else if (!before(hire, "2014-01-01") && !given_at_least_5(in.years_before_2014)) {
    base = RetirementSystem::fers_frae;
  } else if (!before(hire, "2014-01-01")) {
    // Five years by the end of 2013 keeps a later hire out of FRAE; under five by the end of
    // 2012 makes it RAE (5 U.S.C. § 8401(36), (38)).
    base = RetirementSystem::fers_rae;
    note = kRaeByPriorServiceNote;
  } else {
    base = RetirementSystem::fers_frae;
    note = kNoRuleNote;
  }

  // C: the category against the base family.
  check_category(out, base, in.category);

  // D: Foreign Service.
  out.system = base;
  if (in.foreign_service && well_formed) {
    if (before(hire, "1984-01-01")) {
      out.system = RetirementSystem::fsrds;
      note = kFsrdsNote;
    } else {
      if (before(hire, "2013-01-01") || given_at_least_5(in.years_before_2013)) out.system = RetirementSystem::fsps;
      else if (before(hire, "2014-01-01") || given_at_least_5(in.years_before_2014)) out.system = RetirementSystem::fsps_rae;
      else out.system = RetirementSystem::fsps_frae;
      note = kFspsNote;
    }
  }

  // E: an explicit override.
  if (in.system_override) {
    out.system = *in.system_override;
    note.reset();
  }
  if (note) out.note = std::string(*note);
  return out;
}

}  // namespace tobrink::services::calculations::retirement_systems
