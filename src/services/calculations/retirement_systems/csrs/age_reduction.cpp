#include "services/calculations/retirement_systems/csrs/age_reduction.hpp"

#include <cmath>

#include <fmt/format.h>

#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs {

Citation age_reduction_citation() { return statute_citation("5 U.S.C. § 8339(h)", urls::k5Usc8339); }

bool takes_age_reduction(SeparationType type) { return type == SeparationType::dsr || type == SeparationType::vera; }

AgeReduction csrs_age_reduction(Money gross, uint32_t months_under_55) {
  AgeReduction out;
  out.reduced_annual = gross;
  if (months_under_55 == 0) return out;
  out.months_under_55 = months_under_55;
  out.fraction = out.months_under_55 / 600.0;
  const auto rate = static_cast<money::Rate>(std::floor(out.fraction * 1'000'000.0 + 0.5));
  out.reduction = money::money_mul_rate(gross, rate);
  out.reduced_annual = gross - out.reduction;
  out.entry = ReductionEntry{ReductionKind::age_pre55_csrs, out.reduction, age_reduction_citation(),
                             "CSRS pre-55 reduction: " + std::to_string(out.months_under_55) +
                                 " full months under 55 × (1/6 of 1% per month) = " +
                                 fmt::format("{:.4f}", out.fraction * 100.0) + "%"};
  out.steps.push_back({StepKind::age_reduction,
                       "Pre-55 age reduction (CSRS DSR/VERA)",
                       {{"preReductionCents", shared::cents_text(gross)},
                        {"monthsUnder55", std::to_string(out.months_under_55)}},
                       "reduced = preReduction × (1 − monthsUnder55 / 600)",
                       out.reduced_annual,
                       age_reduction_citation(),
                       std::nullopt});
  return out;
}

shared::Reduction as_reduction(AgeReduction cut) {
  shared::Reduction out;
  out.amount = cut.reduction;
  out.entry = std::move(cut.entry);
  out.steps = std::move(cut.steps);
  return out;
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs
