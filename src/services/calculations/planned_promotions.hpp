// Planned promotions (table user_planned_promotions): the user's future promotions to
// a GS grade and step from an effective date, optionally with an annual salary that
// replaces the pay table. This holds the validation and the row writes of the
// planned-promotion commands; the reader (list_planned_promotions) belongs to the
// salary projection in federal_pay/projection.hpp, which applies the rows.
//
// Effective dates are stored zero-padded ("2027-2-1" becomes "2027-02-01") so that
// the text order of the column is the date order every reader relies on.
//
// Runs on the caller's connection (the caller holds dbHandle); every statement is
// scoped by the user id. Safe on any thread that holds the connection.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/calculations/federal_pay/projection.hpp"

namespace tobrink::services::calculations {

// The `input` of insert and update.
struct PlannedPromotionInput {
  std::string effective_date;
  std::string target_grade;
  uint32_t target_step = 0;
  std::optional<std::string> notes;
  std::optional<int64_t> annual_salary_override_cents;
};
json::Status from_json(json::Input in, PlannedPromotionInput& out);

inline constexpr int64_t kMaxSalaryOverrideCents = 100'000'000;

// The input as it is stored (effective date zero-padded), or the first failed rule's
// message as invalid_input: a real "%Y-%m-%d" date, step 1..10, a grade of the GS pay
// table, an override above 0 and at most $1,000,000.
core::Result<PlannedPromotionInput> validate_planned_promotion(PlannedPromotionInput input);

using federal_pay::PlannedPromotion;

// Validates and inserts; the new row id.
// A failure is invalid_input (the failed rule's message) or database.
core::Result<int64_t> insert_planned_promotion(db::Connection& conn, int64_t user_id, PlannedPromotionInput input);
// Validates and updates the user's row; not_found when the user has no row of that id.
core::Result<void> update_planned_promotion(db::Connection& conn, int64_t user_id, int64_t id,
                                           PlannedPromotionInput input);
// true when the user's row was deleted, false when none matched.
core::Result<bool> delete_planned_promotion(db::Connection& conn, int64_t user_id, int64_t id);

// {"id","effectiveDate","targetGrade","targetStep","notes","annualSalaryOverrideCents","createdAt"};
// notes and the override are null when not set.
json::Value planned_promotion_json(const PlannedPromotion& row);

}  // namespace tobrink::services::calculations
