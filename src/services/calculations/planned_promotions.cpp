#include "services/calculations/planned_promotions.hpp"

#include <string>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"

namespace tobrink::services::calculations {

namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO user_planned_promotions (user_id, effective_date, target_grade, target_step, notes, "
    "annual_salary_override_cents) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kUpdateSql =
    "UPDATE user_planned_promotions SET effective_date = ?1, target_grade = ?2, target_step = ?3, notes = ?4, "
    "annual_salary_override_cents = ?5 WHERE id = ?6 AND user_id = ?7";
constexpr std::string_view kDeleteSql = "DELETE FROM user_planned_promotions WHERE id = ?1 AND user_id = ?2";

// The grade check looks up step 1 in this locality; only whether a salary exists counts.
constexpr std::string_view kGradeCheckLocality = "DCB";

template <typename T>
core::Result<T> invalid(std::string message) {
  return core::Result<T>(std::unexpect, core::Status::invalid_input(std::move(message)));
}
template <typename T>
core::Result<T> database(const db::SqlError& e) {
  return core::Result<T>(std::unexpect, db::to_status(e));
}

}  // namespace

constexpr auto planned_promotion_input_fields = [](auto& x, auto& f) {
  f.required("effectiveDate", x.effective_date);
  f.required("targetGrade", x.target_grade);
  f.required("targetStep", x.target_step);
  f.optional("notes", x.notes);
  f.optional("annualSalaryOverrideCents", x.annual_salary_override_cents);
};

json::Status from_json(json::Input in, PlannedPromotionInput& out) {
  return json::read_fields(in, out, "PlannedPromotionInput", planned_promotion_input_fields);
}

core::Result<PlannedPromotionInput> validate_planned_promotion(PlannedPromotionInput in) {
  auto day = core::dates::parse_ymd_calendar(in.effective_date);
  std::string padded = day ? core::dates::format_ymd(*day) : std::string();
  if (!day || !core::dates::is_ymd_shape(padded))
    return invalid<PlannedPromotionInput>("effective_date '" + in.effective_date + "' is not YYYY-MM-DD");
  if (in.target_step < 1 || in.target_step > 10)
    return invalid<PlannedPromotionInput>("target_step must be 1..=10; got " + std::to_string(in.target_step));
  if (!federal_pay::gs_annual_salary(in.target_grade, 1, kGradeCheckLocality))
    return invalid<PlannedPromotionInput>("target_grade '" + in.target_grade + "' is not a valid GS grade (expected GS-1..GS-15)");
  if (in.annual_salary_override_cents) {
    const int64_t v = *in.annual_salary_override_cents;
    if (v <= 0) return invalid<PlannedPromotionInput>("annual_salary_override_cents must be positive when set; got " + std::to_string(v));
    if (v > kMaxSalaryOverrideCents)
      return invalid<PlannedPromotionInput>("annual_salary_override_cents " + std::to_string(v) + " exceeds the $" +
                                            std::to_string(kMaxSalaryOverrideCents / 100) + " maximum");
  }
  in.effective_date = std::move(padded);
  return in;
}

core::Result<int64_t> insert_planned_promotion(db::Connection& conn, int64_t user_id,
                                                                PlannedPromotionInput input) {
  auto valid = validate_planned_promotion(std::move(input));
  if (!valid) return std::unexpected(std::move(valid.error()));
  auto done = conn.execute(kInsertSql, {user_id, valid->effective_date, valid->target_grade,
                                        static_cast<int64_t>(valid->target_step), valid->notes,
                                        valid->annual_salary_override_cents});
  if (!done) return database<int64_t>(done.error());
  return conn.last_insert_rowid();
}

core::Result<void> update_planned_promotion(db::Connection& conn, int64_t user_id, int64_t id,
                                                             PlannedPromotionInput input) {
  auto valid = validate_planned_promotion(std::move(input));
  if (!valid) return std::unexpected(std::move(valid.error()));
  auto changed = conn.execute(kUpdateSql, {valid->effective_date, valid->target_grade,
                                           static_cast<int64_t>(valid->target_step), valid->notes,
                                           valid->annual_salary_override_cents, id, user_id});
  if (!changed) return database<void>(changed.error());
  if (*changed == 0) return core::Result<void>(std::unexpect, core::Status::not_found("planned promotion", id));
  return {};
}

core::Result<bool> delete_planned_promotion(db::Connection& conn, int64_t user_id, int64_t id) {
  auto changed = conn.execute(kDeleteSql, {id, user_id});
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

json::Value planned_promotion_json(const PlannedPromotion& p) {
  return json::ObjectWriter{}
      .field("id", p.id)
      .field("effectiveDate", p.effective_date)
      .field("targetGrade", p.target_grade)
      .field("targetStep", p.target_step)
      .field("notes", p.notes)
      .field("annualSalaryOverrideCents", p.annual_salary_override_cents)
      .field("createdAt", p.created_at)
      .done();
}

}  // namespace tobrink::services::calculations
