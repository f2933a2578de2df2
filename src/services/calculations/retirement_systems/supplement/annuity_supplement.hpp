// The FERS Retirement Annuity Supplement: whether it applies to an immediate,
// early-out or special-provision retirement before 62, and the estimate from the
// Social Security benefit at 62 × whole years of FERS civilian service ÷ 40, in
// floating-point whole dollars turned into cents.
//
// Special-provision retirees (50 with 20 years, or 25 years at any age) receive it
// from retirement; early-out (DSR/VERA) retirees from their MRA, even when they leave
// earlier. The years of service count in whole years (months dropped). Eligibility
// counts the service that counts toward retirement (deposited military service too);
// the amount counts civilian service only, when the caller gives it apart.
//
// A Foreign Service member's supplement follows the same computation but is due from
// any immediate retirement before 62 (50 with 20 years, or 25 years at any age).
//
// Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/status.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"

namespace tobrink::services::calculations::retirement_systems::supplement {

struct SupplementInput {
  int64_t retirement_age = 0;
  double years_of_service = 0;
  int64_t mra_years = 0;
  std::string retirement_type;
  std::optional<double> ss_pia_at_62_dollars;
  SpecialCategory category = SpecialCategory::regular;
  // Civilian service alone, for the amount; absent: years_of_service.
  std::optional<double> civilian_years_of_service;
  // The member's system when the caller knows it; absent: FERS.
  std::optional<RetirementSystem> system;
};

struct SupplementAmount {
  int64_t annual_cents = 0;
  int64_t monthly_cents = 0;
  uint32_t years_until_stop = 0;
  std::optional<std::string> reason_if_no_amount;
};

struct AnnuitySupplementResult {
  bool eligible = false;
  std::optional<std::string> ineligibility_reason;
  std::string citation;
  std::optional<SupplementAmount> amount;
};

// Error: invalid_input for an unknown retirement type or a count out of range.
core::Result<AnnuitySupplementResult> compute_annuity_supplement(const SupplementInput& input);

json::Value to_json(const SupplementAmount& v);
json::Value to_json(const AnnuitySupplementResult& v);

inline constexpr double kSsEarningsTestLimit2026 = 24480.0;
inline constexpr std::string_view kImmediateCitation =
    "5 U.S.C. § 8421(a)(1) — Retirement Annuity Supplement requires immediate retirement under § 8412(a), (b), (d), "
    "or early retirement under § 8414.";
inline constexpr std::string_view kFspsCitation =
    "22 U.S.C. § 4071d(c) — the Foreign Service annuity supplement is paid from an immediate retirement before 62 "
    "(age 50 with 20 years, or 25 years of service).";
inline constexpr std::string_view kNoPiaReason =
    "Eligible for the supplement, but no Social Security PIA estimate was provided. Enter the age-62 benefit from "
    "your SSA statement to compute a projection.";

}  // namespace tobrink::services::calculations::retirement_systems::supplement
