// The twin's Social Security component: the monthly benefit at full retirement age
// (that of the birth year: 67 for everyone born 1960 or later) adjusted for the claim
// age (reduced before it, delayed-retirement credits up to 70), paid monthly from the
// claim age through life expectancy, discounted to today one yearly amount a year.
// Pure; safe on any thread.
#pragma once
#include <chrono>
#include <optional>

#include "services/twin/component.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kSocialSecurityMethodology = "social_security_pia_pv@1.3";

// The factor of the benefit at a claim age for a full retirement age of 67 (1.0 at 67;
// 0.7 at 62; 1.24 from 70), and for the full retirement age of a birth date.
double claim_age_factor(int64_t claim_age);
double claim_age_factor(int64_t claim_age, std::optional<std::chrono::year_month_day> birth);

ComponentResult compute_social_security_component(const TwinInputs& inputs);

}  // namespace tobrink::services::twin
