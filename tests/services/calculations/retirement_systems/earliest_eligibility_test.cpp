// The earliest eligible day comes from each system's own engine: CSRS's age and service
// pairs, FERS's MRA+10, the special-provision 50/20 and 25-year rules, FSPS's paths.
#include "services/calculations/retirement_systems/earliest_eligibility.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"

namespace tobrink::testing::engines {
namespace {

using rs::RetirementSystem;
using rs::SpecialCategory;

// Whole months from `hire` to `separation`, as the page counts service at separation.
int64_t months_between(const std::string& hire, const std::string& separation) {
  const int y1 = std::stoi(hire.substr(0, 4)), m1 = std::stoi(hire.substr(5, 2)), d1 = std::stoi(hire.substr(8, 2));
  const int y2 = std::stoi(separation.substr(0, 4)), m2 = std::stoi(separation.substr(5, 2)), d2 = std::stoi(separation.substr(8, 2));
  return (y2 - y1) * 12 + (m2 - m1) - (d2 < d1 ? 1 : 0);
}

struct Case {
  const char* name;
  RetirementSystem system;
  SpecialCategory category;
  const char* birth;
  const char* hire;
  std::optional<std::string> earliest;
};

TEST(EarliestEligibleDate, EachSystemsOwnRule) {
  const Case cases[] = {
      // 55 with 30: thirty years are in by 2012, age 55 comes on the 2015 birthday.
      {"CSRS 55 with 30", RetirementSystem::csrs, SpecialCategory::regular, "1960-05-10", "1982-03-01", "2015-05-10"},
      // Twenty years at 2020-01-01, age 60 later that spring.
      {"CSRS 60 with 20", RetirementSystem::csrs, SpecialCategory::regular, "1960-05-10", "2000-01-01", "2020-05-10"},
      // Age 62 comes first; five years of service decide.
      {"CSRS 62 with 5", RetirementSystem::csrs, SpecialCategory::regular, "1960-05-10", "2020-01-01", "2025-01-01"},
      // Born 1970: MRA 57, reached with 22 years (MRA+10).
      {"FERS at the MRA", RetirementSystem::fers, SpecialCategory::regular, "1970-06-15", "2005-06-15", "2027-06-15"},
      // Five years short of ten at the MRA: MRA+10 once ten years are served.
      {"FERS ten years after a late hire", RetirementSystem::fers_frae, SpecialCategory::regular, "1970-06-15", "2022-01-01",
       "2032-01-01"},
      // Twenty-five years of covered service at age 45, before 50 with 20.
      {"FERS law enforcement, 25 years", RetirementSystem::fers, SpecialCategory::leo, "1980-01-01", "2000-01-01", "2025-01-01"},
      {"FERS law enforcement, 50 with 20", RetirementSystem::fers, SpecialCategory::leo, "1980-01-01", "2012-03-01", "2032-03-01"},
      // Age 50 with 20 years; the deferred 62+5 path never counts before 62.
      {"FSPS 50 with 20", RetirementSystem::fsps, SpecialCategory::regular, "1975-01-01", "2002-07-01", "2025-01-01"},
      {"FSRDS notes", RetirementSystem::fsrds, SpecialCategory::regular, "1950-01-01", "1975-01-01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string separation = "2036-03-15";
    auto in = employee(c.birth, separation, months_between(c.hire, separation), c.category);
    in.employee.hire_date = c.hire;
    rs::ResolvedSystem resolved;
    resolved.system = c.system;
    resolved.category = c.category;
    EXPECT_EQ(rs::earliest_eligible_date(in, resolved, {}), c.earliest);
  }
}

// The stated service is that at separation: a shorter count moves the day later.
TEST(EarliestEligibleDate, ServiceCountedFromTheStatedMonths) {
  auto in = employee("1960-05-10", "2030-01-01", months_between("2000-01-01", "2030-01-01") - 24);
  in.employee.hire_date = "2000-01-01";
  rs::ResolvedSystem csrs;
  csrs.system = RetirementSystem::csrs;
  csrs.category = SpecialCategory::regular;
  EXPECT_EQ(rs::earliest_eligible_date(in, csrs, {}), "2022-01-01");
  in.employee.birth_date = "not a date";
  EXPECT_EQ(rs::earliest_eligible_date(in, csrs, {}), std::nullopt);
}

}  // namespace
}  // namespace tobrink::testing::engines
