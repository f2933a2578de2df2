#include "services/calculations/retirement_systems/trace.hpp"

#include <algorithm>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/service_credit.hpp"
#include "core/dates/ymd.hpp"

namespace tobrink::services::calculations::retirement_systems {

constexpr auto used_combination_fields = [](auto& x, auto& f) {
  f.optional("minAge", x.min_age);
  f.required("minYos", x.min_yos);
};

json::Value to_json(const UsedCombination& v) { return json::write_fields(v, used_combination_fields); }

constexpr auto eligibility_result_fields = [](auto& x, auto& f) {
  f.required("eligible", x.eligible);
  f.sparse("usedCombination", x.used_combination);
  f.sparse("reasonIfIneligible", x.reason_if_ineligible);
};

json::Value to_json(const EligibilityResult& v) { return json::write_fields(v, eligibility_result_fields); }

bool paid_from_separation(const EligibilityResult& e, std::string_view birth_date, std::string_view separation_date) {
  if (!e.eligible) return false;
  if (!e.used_combination || !e.used_combination->min_age) return true;
  const auto months = whole_months_between(birth_date, separation_date);
  return !months || *months / 12 >= *e.used_combination->min_age;
}

namespace {
enum class DeferredFrom { mra, sixty, sixty_two };
DeferredFrom deferred_from(const AnnuityResult& annuity) {
  const uint32_t sick = std::min(annuity.sick_leave_service_months, annuity.total_service_months);
  const uint32_t years = (annuity.total_service_months - sick) / 12;
  if (!is_fers_family(annuity.system)) return DeferredFrom::sixty_two;
  return years >= 30 ? DeferredFrom::mra : years >= 20 ? DeferredFrom::sixty : DeferredFrom::sixty_two;
}
}  // namespace

std::string deferred_start_text(const AnnuityResult& annuity) {
  const DeferredFrom d = deferred_from(annuity);
  const char* from = d == DeferredFrom::mra ? "your minimum retirement age" : d == DeferredFrom::sixty ? "age 60" : "age 62";
  return std::string("The annuity is deferred: it is paid from ") + from + ".";
}

std::optional<int32_t> deferred_start_year(const AnnuityResult& annuity, std::string_view birth_date) {
  const auto born = core::dates::parse_ymd_shape(birth_date.substr(0, std::min<std::size_t>(birth_date.size(), 10)));
  if (!born) return std::nullopt;
  const DeferredFrom d = deferred_from(annuity);
  uint32_t months = d == DeferredFrom::sixty ? 720 : 744;
  if (d == DeferredFrom::mra) {
    const MraAge mra = mra_age(born->year);
    months = mra.years * 12 + mra.months;
  }
  // The month after the one the age is reached in: a December birthday's begins the next year.
  return static_cast<int32_t>(born->year + (static_cast<int64_t>(born->month) + months) / 12);
}

constexpr auto calc_step_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.required("label", x.label);
  f.required("inputs", x.inputs);
  f.required("formula", x.formula);
  f.required("resultAnnual", x.result_annual);
  f.required("citation", x.citation);
  f.sparse("notes", x.notes);
};

json::Value to_json(const CalcStep& v) { return json::write_fields(v, calc_step_fields); }

constexpr auto reduction_entry_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("amountAnnual", x.amount_annual);
  f.required("citation", x.citation);
  f.required("description", x.description);
};

json::Value to_json(const ReductionEntry& v) { return json::write_fields(v, reduction_entry_fields); }

constexpr auto calc_warning_fields = [](auto& x, auto& f) {
  f.required("code", x.code);
  f.required("message", x.message);
  f.optional("citation", x.citation);
};

json::Value to_json(const CalcWarning& v) { return json::write_fields(v, calc_warning_fields); }

constexpr auto annuity_result_fields = [](auto& x, auto& f) {
  f.required("system", x.system);
  f.required("retirementType", x.retirement_type);
  f.required("eligibility", x.eligibility);
  f.required("high3", x.high3);
  f.required("creditableServiceMonths", x.creditable_service_months);
  f.required("sickLeaveServiceMonths", x.sick_leave_service_months);
  f.required("totalServiceMonths", x.total_service_months);
  f.required("grossAnnualAnnuity", x.gross_annual_annuity);
  f.required("reductions", x.reductions);
  f.required("netAnnualAnnuity", x.net_annual_annuity);
  f.required("netMonthlyAnnuity", x.net_monthly_annuity);
  f.required("breakdown", x.breakdown);
  f.required("warnings", x.warnings);
};

json::Value to_json(const AnnuityResult& v) { return json::write_fields(v, annuity_result_fields); }

}  // namespace tobrink::services::calculations::retirement_systems
