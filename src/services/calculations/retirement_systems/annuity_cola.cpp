#include "services/calculations/retirement_systems/annuity_cola.hpp"

namespace tobrink::services::calculations::retirement_systems {

PensionCola pension_cola(RetirementSystem system, bool special_category) {
  using S = RetirementSystem;
  if (system == S::csrs || system == S::csrs_offset || system == S::fsrds || system == S::fsrds_offset)
    return PensionCola::full_prices;
  if (special_category || is_fsps_family(system)) return PensionCola::capped_from_retirement;
  return PensionCola::capped_from_62;
}

double capped_cola(double price_rise) {
  if (!(price_rise > 0)) return 0.0;  // prices that do not rise bring no raise, and no cut
  if (price_rise <= 0.02) return price_rise;
  if (price_rise <= 0.03) return 0.02;
  return price_rise - 0.01;
}

}  // namespace tobrink::services::calculations::retirement_systems
