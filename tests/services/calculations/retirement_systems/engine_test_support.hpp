// Inputs and lookups the engine tests share: a $100,000 High-3 and plain service counts.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::testing::engines {

namespace rs = services::calculations::retirement_systems;

// Paid 10,000,000 cents a year for the three years before the separation year.
inline rs::RetirementInput employee(std::string birth, std::string separation, int64_t months,
                                    rs::SpecialCategory category = rs::SpecialCategory::regular,
                                    std::optional<rs::SeparationType> type = std::nullopt, int64_t sick_hours = 0) {
  rs::RetirementInput in;
  in.employee.birth_date = std::move(birth);
  in.employee.hire_date = "1995-01-01";
  in.employee.separation_date = separation;
  in.employee.category = category;
  const std::string year = separation.substr(0, 4);
  in.pay_history = {{std::to_string(std::stoi(year) - 3) + "-01-01", year + "-01-01", 10'000'000}};
  in.service_credit.creditable_civilian_months = months;
  in.service_credit.unused_sick_leave_hours = sick_hours;
  in.retirement_type = type;
  in.as_of_date = "2020-01-01";
  return in;
}

// Hours that convert to exactly `months` whole months of sick leave.
inline int64_t sick_hours_for(int64_t months) { return (months * 2087 + 11) / 12; }

// The service step's note when a deferred annuity leaves the sick leave out, under each
// system's own rule.
inline constexpr const char* kCsrsSickLeaveNotCredited =
    "Unused sick leave is not credited to a deferred annuity (5 U.S.C. § 8339(m)).";
inline constexpr const char* kFersSickLeaveNotCredited =
    "Unused sick leave is not credited to a deferred annuity (5 U.S.C. § 8415(l)(1)).";

// The message of the warning a plan past the mandatory date carries, right after the
// date's own (which every special-provisions and Foreign Service result has first).
inline std::optional<std::string> past_mandatory_message(const rs::AnnuityResult& r) {
  EXPECT_FALSE(r.warnings.empty());
  if (r.warnings.empty()) return std::nullopt;
  EXPECT_EQ(r.warnings.front().code, rs::WarningCode::mandatory_separation);
  if (r.warnings.size() < 2 || r.warnings[1].code != rs::WarningCode::past_mandatory_separation) return std::nullopt;
  return r.warnings[1].message;
}

inline const rs::CalcStep* find_step(const rs::AnnuityResult& r, std::string_view label_start) {
  for (const auto& s : r.breakdown)
    if (s.label.rfind(label_start, 0) == 0) return &s;
  return nullptr;
}

inline std::vector<rs::StepKind> kinds(const rs::AnnuityResult& r) {
  std::vector<rs::StepKind> out;
  for (const auto& s : r.breakdown) out.push_back(s.kind);
  return out;
}

inline std::vector<rs::WarningCode> codes(const rs::AnnuityResult& r) {
  std::vector<rs::WarningCode> out;
  for (const auto& w : r.warnings) out.push_back(w.code);
  return out;
}

// Whether the result is eligible and, when it is, through which age and years.
inline void expect_path(const rs::AnnuityResult& r, bool eligible, std::optional<uint32_t> min_age, uint32_t min_yos) {
  EXPECT_EQ(r.eligibility.eligible, eligible);
  if (!eligible) return;
  ASSERT_TRUE(r.eligibility.used_combination);
  EXPECT_EQ(r.eligibility.used_combination->min_age, min_age);
  EXPECT_EQ(r.eligibility.used_combination->min_yos, min_yos);
}

template <typename R>
rs::AnnuityResult must(R&& r) {
  EXPECT_TRUE(r) << (r ? std::string() : r.error().message());
  return r ? *r : rs::AnnuityResult{};
}

}  // namespace tobrink::testing::engines
