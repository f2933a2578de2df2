// The built-in FEHB premium table of the 2026 plan year: 96 plan options, three rows
// each (self, self and family, self plus one), 288 rows ordered by plan code in byte
// order. Reference data compiled in, built once on first use under a one-time guard and
// only read afterwards; every function here is safe on any thread and touches no
// database.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::health_plans {

// One enrollment type with two text forms: the premium table and its JSON use the
// first; the retirement twin's inputs spell self as "self_".
enum class FehbEnrollment { self, self_plus_one, self_and_family };

inline constexpr json::EnumText<FehbEnrollment> kFehbEnrollmentTexts[] = {
    {FehbEnrollment::self, "self"},
    {FehbEnrollment::self_plus_one, "self_plus_one"},
    {FehbEnrollment::self_and_family, "self_and_family"},
};
inline constexpr json::EnumText<FehbEnrollment> kFehbEnrollmentTwinTexts[] = {
    {FehbEnrollment::self, "self_"},
    {FehbEnrollment::self_plus_one, "self_plus_one"},
    {FehbEnrollment::self_and_family, "self_and_family"},
};
constexpr std::span<const json::EnumText<FehbEnrollment>> json_enum_texts(FehbEnrollment) { return kFehbEnrollmentTexts; }

struct FehbPremium {
  std::string plan_code;
  std::string plan_name;
  FehbEnrollment enrollment = FehbEnrollment::self;
  std::int64_t biweekly_employee_cents = 0;
  std::optional<std::int64_t> biweekly_government_cents;
};

json::Value to_json(const FehbPremium& row);

std::span<const FehbPremium> fehb_premium_table();

// Exact byte comparison of the code: no trimming, no case folding.
std::optional<FehbPremium> find_fehb_premium(std::string_view plan_code, FehbEnrollment enrollment);

}  // namespace tobrink::services::health_plans
