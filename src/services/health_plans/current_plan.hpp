// The user's current FEHB enrollment: the plan option and enrollment type picked on
// the Health plans page and the date the enrollment began, kept in the user_settings
// row. The biweekly premium is not stored: it is the built-in premium table's
// employee share for that plan and type. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/health_plans/fehb_premiums.hpp"

namespace tobrink::services::health_plans {

struct FehbCurrentPlan {
  std::string plan_code;
  FehbEnrollment enrollment = FehbEnrollment::self;
  std::string enrollment_start;  // "YYYY-MM-DD"
  friend bool operator==(const FehbCurrentPlan&, const FehbCurrentPlan&) = default;
};
json::Status from_json(json::Input in, FehbCurrentPlan& out);

// The stored plan with its premium-table row, as the page shows it:
// {"planCode","planName","enrollment","enrollmentStart","biweeklyPremiumCents"}.
json::Value current_plan_to_json(const FehbCurrentPlan& plan);

// Why the plan cannot be stored, in words; none when it can.
std::optional<std::string> refuse_current_plan(const FehbCurrentPlan& plan);

// None when no plan was chosen (or the stored codes no longer read).
core::Result<std::optional<FehbCurrentPlan>> load_current_plan(db::Connection& conn, int64_t user_id);
// None clears the plan and its start date.
core::Result<void> store_current_plan(db::Connection& conn, int64_t user_id, const std::optional<FehbCurrentPlan>& plan);

}  // namespace tobrink::services::health_plans
