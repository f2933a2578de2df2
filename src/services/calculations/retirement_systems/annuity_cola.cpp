#include "services/calculations/retirement_systems/annuity_cola.hpp"

namespace tobrink::services::calculations::retirement_systems {

PensionCola pension_cola(RetirementSystem system, bool special_category) {
  using S = RetirementSystem;
  if (system == S::csrs || system == S::csrs_offset || system == S::fsrds || system == S::fsrds_offset)
    return PensionCola::full_prices;
  if (special_category || is_fsps_family(system)) return PensionCola::capped_from_retirement;
  return PensionCola::capped_from_62;
}

bool retired_under_special_provisions(SpecialCategory category, const EligibilityResult& eligibility) {
  if (!is_fers_special(category) || !eligibility.eligible || !eligibility.used_combination) return false;
  const UsedCombination& rule = *eligibility.used_combination;
  return (rule.min_age == 50u && rule.min_yos == 20) || (!rule.min_age && rule.min_yos == 25);
}

double capped_cola(double price_rise) {
  if (!(price_rise > 0)) return 0.0;  // prices that do not rise bring no raise, and no cut
  if (price_rise <= 0.02) return price_rise;
  if (price_rise <= 0.03) return 0.02;
  return price_rise - 0.01;
}

}  // namespace tobrink::services::calculations::retirement_systems
