// The user's Social Security estimate at 62 from their statement, one row per user,
// mirrored on every save into the settings row as the monthly amount at full
// retirement age (÷ 12 ÷ 0.7) that the retirement twin reads. The estimate and its
// mirror are written in one transaction, so a failed mirror leaves neither changed.
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/db_handle.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/local_user.hpp"
#include "core/log.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::social_security_estimates";
constexpr const char* kGetUserFailed = "social_security_estimates_get: user resolve failed";
constexpr const char* kGetQueryFailed = "social_security_estimates_get: query failed";
constexpr const char* kSaveUserFailed = "social_security_estimates_save: user resolve failed";
constexpr const char* kSaveUpsertFailed = "social_security_estimates_save: upsert failed";
constexpr double kPiaCap = 200000.0;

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

CommandResult failed(const char* message, const std::string& cause) {
  log::error(kTarget, message, {{"error", cause}});
  return err(std::string(core::kInternalError));
}

CommandResult social_security_estimates_get(core::DbHandle& db) {
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto user = core::get_or_create_user(conn);
    if (!user) return failed(kGetUserFailed, user.error().message);
    auto row = conn.query_optional(kReadSql, {*user}, [](const db::Row& r) -> db::SqlResult<SocialSecurityEstimatesDto> {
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

CommandResult social_security_estimates_save(SocialSecurityEstimatesSaveArgs args, core::DbHandle& db) {
  const auto& pia = args.estimates.pia_at_62_dollars;
  if (pia) {
    if (!std::isfinite(*pia)) return err("invalid_input:pia_at_62_dollars=not_finite");
    if (*pia < 0) return err(fmt::format("invalid_input:pia_at_62_dollars={}", *pia));
    if (*pia > kPiaCap) return err(fmt::format("invalid_input:pia_at_62_dollars={}_above_cap", *pia));
  }
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    auto user = core::get_or_create_user(conn);
    if (!user) return failed(kSaveUserFailed, user.error().message);
    std::optional<double> fra_monthly;
    if (pia && *pia > 0) fra_monthly = *pia / 12.0 / 0.7;
    auto tx = conn.transaction();
    if (!tx) return failed(kSaveUpsertFailed, tx.error().message);
    const auto& date = args.estimates.estimate_as_of_date;
    if (auto w = conn.execute(kWriteSql, {*user, pia, date}); !w) return failed(kSaveUpsertFailed, w.error().message);
    if (auto m = conn.execute(kMirrorSql, {*user, fra_monthly, date}); !m)
      return failed(kSaveUpsertFailed, m.error().message);
    if (auto c = tx->commit(); !c) return failed(kSaveUpsertFailed, c.error().message);
    return ok();
  });
}

}  // namespace

ipc_commands social_security_estimates_commands() {
  ipc_commands c;
  c.push_back(make_command("social_security_estimates_get", RunMode::in_place, social_security_estimates_get,
                           State<core::DbHandle>{"dbHandle"}));
  c.push_back(make_command("social_security_estimates_save", RunMode::in_place, social_security_estimates_save,
                           Arg<SocialSecurityEstimatesSaveArgs>{"args"}, State<core::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
