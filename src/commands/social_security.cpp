// The user's Social Security estimate at 62 from their statement, one row per user,
// mirrored on every save into the settings row as the monthly amount at full
// retirement age that the retirement twin reads: ÷ 12, then ÷ the early-claiming factor
// at 62 for the user's birth year (0.7 for full retirement age 67, the assumption when
// no birth date is stored). The estimate and its mirror are written in one
// transaction, so a failed mirror leaves neither changed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::social_security_estimates";
constexpr UserLookup kGetUser{kTarget, "social_security_estimates_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "social_security_estimates_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "social_security_estimates_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "social_security_estimates_save: upsert failed";
constexpr double kPiaCap = 200000.0;
constexpr const char* kBirthDateSql = "SELECT birth_date FROM user_settings WHERE user_id = ?1";

constexpr const char* kReadSql =
    "SELECT pia_at_62_dollars, estimate_as_of_date FROM social_security_estimates WHERE user_id = ?1";
constexpr const char* kWriteSql =
    "INSERT INTO social_security_estimates (user_id, pia_at_62_dollars, estimate_as_of_date, updated_at) VALUES (?1, "
    "?2, ?3, datetime('now')) ON CONFLICT(user_id) DO UPDATE SET pia_at_62_dollars = excluded.pia_at_62_dollars, "
    "estimate_as_of_date = excluded.estimate_as_of_date, updated_at = datetime('now')";
constexpr const char* kMirrorSql =
    "INSERT INTO user_settings (user_id, ss_pia_fra_monthly, ss_pia_as_of, updated_at) VALUES (?1, ?2, ?3, "
    "datetime('now')) ON CONFLICT(user_id) DO UPDATE SET ss_pia_fra_monthly = excluded.ss_pia_fra_monthly, "
    "ss_pia_as_of = excluded.ss_pia_as_of, updated_at = datetime('now')";

struct SocialSecurityEstimatesDto {
  std::optional<double> pia_at_62_dollars;
  std::optional<std::string> estimate_as_of_date;
};
json::Status from_json(json::Input in, SocialSecurityEstimatesDto& out) {
  json::ObjectReader r(in, "SocialSecurityEstimatesDto", json::ObjectReader::Form::object_or_array);
  r.optional("piaAt62Dollars", out.pia_at_62_dollars);
  r.optional("estimateAsOfDate", out.estimate_as_of_date);
  return r.finish();
}
json::Value to_json(const SocialSecurityEstimatesDto& v) {
  return json::ObjectWriter()
      .field("piaAt62Dollars", v.pia_at_62_dollars)
      .field("estimateAsOfDate", v.estimate_as_of_date)
      .done();
}

struct SocialSecurityEstimatesSaveArgs {
  SocialSecurityEstimatesDto estimates;
};
json::Status from_json(json::Input in, SocialSecurityEstimatesSaveArgs& out) {
  json::ObjectReader r(in, "SocialSecurityEstimatesSaveArgs", json::ObjectReader::Form::object_or_array);
  r.required("estimates", out.estimates);
  return r.finish();
}

// Full retirement age in months for a birth date; someone born on January 1 is
// treated as born in the year before.
int full_retirement_age_months(std::chrono::year_month_day birth) {
  int year = static_cast<int>(birth.year());
  if (birth.month() == std::chrono::January && birth.day() == std::chrono::day{1}) --year;
  if (year <= 1937) return 65 * 12;
  if (year <= 1942) return 65 * 12 + 2 * (year - 1937);
  if (year <= 1954) return 66 * 12;
  if (year <= 1959) return 66 * 12 + 2 * (year - 1954);
  return 67 * 12;
}

// The share of the full-age benefit paid when claiming at 62: 5/9 % less for each of
// the first 36 months early and 5/12 % for each month beyond, counted in 1/3600ths.
double factor_at_62(const std::optional<std::string>& birth_date) {
  int early_months = 60;
  if (birth_date) {
    if (auto day = core::dates::parse_ymd_calendar(std::string_view(*birth_date).substr(0, 10)))
      early_months = full_retirement_age_months(std::chrono::year_month_day(*day)) - 62 * 12;
  }
  const int first = std::min(early_months, 36);
  const int beyond = std::max(early_months - 36, 0);
  return static_cast<double>(3600 - first * 20 - beyond * 15) / 3600.0;
}

CommandResult failed(const char* message, const std::string& cause) { return fail(logged(kTarget, message, cause)); }

CommandResult social_security_estimates_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = conn.query_optional(kReadSql, {user}, [](const db::Row& r) -> db::SqlResult<SocialSecurityEstimatesDto> {
      auto pia = r.get_opt_f64(0);
      if (!pia) return std::unexpected(pia.error());
      auto date = r.get_opt_text(1);
      if (!date) return std::unexpected(date.error());
      return SocialSecurityEstimatesDto{*pia, *date};
    });
    if (!row) return failed(kGetQueryFailed, row.error().message);
    return to_json(row->value_or(SocialSecurityEstimatesDto{}));
  });
}

CommandResult social_security_estimates_save(SocialSecurityEstimatesSaveArgs args, db::DbHandle& db) {
  const auto& pia = args.estimates.pia_at_62_dollars;
  if (pia) {
    if (!std::isfinite(*pia)) return fail(invalid_input("pia_at_62_dollars=not_finite"));
    if (*pia < 0) return fail(invalid_input(fmt::format("pia_at_62_dollars={}", *pia)));
    if (*pia > kPiaCap) return fail(invalid_input(fmt::format("pia_at_62_dollars={}_above_cap", *pia)));
  }
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto tx = conn.transaction();
    if (!tx) return failed(kSaveUpsertFailed, tx.error().message);
    std::optional<double> fra_monthly;
    if (pia && *pia > 0) {
      auto birth = conn.query_optional(kBirthDateSql, {user}, [](const db::Row& r) { return r.get_opt_text(0); });
      if (!birth) return failed(kSaveUpsertFailed, birth.error().message);
      fra_monthly = *pia / 12.0 / factor_at_62(birth->value_or(std::nullopt));
    }
    const auto& date = args.estimates.estimate_as_of_date;
    if (auto w = conn.execute(kWriteSql, {user, pia, date}); !w) return failed(kSaveUpsertFailed, w.error().message);
    if (auto m = conn.execute(kMirrorSql, {user, fra_monthly, date}); !m)
      return failed(kSaveUpsertFailed, m.error().message);
    if (auto c = tx->commit(); !c) return failed(kSaveUpsertFailed, c.error().message);
    return ok();
  });
}

}  // namespace

ipc_commands social_security_estimates_commands() {
  ipc_commands c;
  c.push_back(make_command("social_security_estimates_get", RunMode::in_place, social_security_estimates_get,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("social_security_estimates_save", RunMode::in_place, social_security_estimates_save,
                           Arg<SocialSecurityEstimatesSaveArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
