#include "services/calculations/tsp/lfund.hpp"

namespace tobrink::services::calculations::tsp {

LFundComposition lfund_composition(LFund fund) {
  switch (fund) {
    case LFund::l_income: return {0.6683, 0.0542, 0.1443, 0.0361, 0.0971};
    case LFund::l2030: return {0.3881, 0.0569, 0.2886, 0.0721, 0.1943};
    case LFund::l2035: return {0.2780, 0.0626, 0.3429, 0.0857, 0.2308};
    case LFund::l2040: return {0.2151, 0.0674, 0.3731, 0.0933, 0.2511};
    case LFund::l2045: return {0.1622, 0.0703, 0.3991, 0.0998, 0.2686};
    case LFund::l2050: return {0.1138, 0.0687, 0.4251, 0.1063, 0.2861};
    case LFund::l2055: return {0.0056, 0.0044, 0.5148, 0.1287, 0.3465};
    case LFund::l2060: return {0.0050, 0.0050, 0.5148, 0.1287, 0.3465};
    case LFund::l2065: return {0.0044, 0.0056, 0.5148, 0.1287, 0.3465};
    case LFund::l2070:
    case LFund::l2075: return {0.0036, 0.0064, 0.5148, 0.1287, 0.3465};
  }
  return {};
}

}  // namespace tobrink::services::calculations::tsp
