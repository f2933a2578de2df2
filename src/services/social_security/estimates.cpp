#include "services/social_security/estimates.hpp"

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/claiming.hpp"

namespace tobrink::services::social_security {

namespace {

constexpr const char* kReadSql =
    "SELECT pia_at_62_dollars, estimate_as_of_date, pia_at_fra_dollars FROM social_security_estimates WHERE user_id = "
    "?1";
constexpr const char* kWriteSql =
    "INSERT INTO social_security_estimates (user_id, pia_at_62_dollars, estimate_as_of_date, pia_at_fra_dollars, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, datetime('now')) ON CONFLICT(user_id) DO UPDATE SET pia_at_62_dollars = "
    "excluded.pia_at_62_dollars, estimate_as_of_date = excluded.estimate_as_of_date, pia_at_fra_dollars = "
    "excluded.pia_at_fra_dollars, updated_at = datetime('now')";

// The share of the full-age benefit paid at 62 for the stored birth date.
double factor_at_62(const std::optional<std::string>& birth_date) {
  return claim_factor(birth_date ? birth_from_text(*birth_date) : std::nullopt, 62 * 12);
}

}  // namespace

constexpr auto estimates_fields = [](auto& v, auto& f) {
  f.optional("piaAt62Dollars", v.pia_at_62_dollars);
  f.optional("estimateAsOfDate", v.estimate_as_of_date);
  // Written only when entered, so a reply without it reads as before.
  f.sparse("piaAtFraDollars", v.pia_at_fra_dollars);
};

json::Status from_json(json::Input in, SocialSecurityEstimatesDto& out) {
  return json::read_fields(in, out, "SocialSecurityEstimatesDto", estimates_fields,
                           json::ObjectReader::Form::object_or_array);
}
json::Value to_json(const SocialSecurityEstimatesDto& v) { return json::write_fields(v, estimates_fields); }

core::Result<std::optional<SocialSecurityEstimatesDto>> read_estimates(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kReadSql, {user_id}, [](const db::Row& r) -> db::SqlResult<SocialSecurityEstimatesDto> {
    auto pia = r.get_opt_f64(0);
    if (!pia) return std::unexpected(pia.error());
    auto date = r.get_opt_text(1);
    if (!date) return std::unexpected(date.error());
    auto at_fra = r.get_opt_f64(2);
    if (!at_fra) return std::unexpected(at_fra.error());
    return SocialSecurityEstimatesDto{*pia, *date, *at_fra};
  });
}

std::optional<double> yearly_at_full_age(const SocialSecurityEstimatesDto& estimates,
                                         const std::optional<std::string>& birth_date) {
  const auto& pia = estimates.pia_at_62_dollars;
  const auto& at_fra = estimates.pia_at_fra_dollars;
  if (at_fra && *at_fra > 0) return *at_fra;
  if (pia && *pia > 0) return *pia / factor_at_62(birth_date);
  return std::nullopt;
}

namespace {

// The mirror of an estimate: the statement's full-age figure when entered, else the one
// at 62 under the stored birth date; none for no figure or 0.
core::Result<void> write_mirror(db::Connection& conn, int64_t user_id, const SocialSecurityEstimatesDto& estimates) {
  const auto& pia = estimates.pia_at_62_dollars;
  const auto& at_fra = estimates.pia_at_fra_dollars;
  std::optional<double> fra_monthly;
  if (at_fra && *at_fra > 0) {
    fra_monthly = *at_fra / 12.0;
  } else if (pia && *pia > 0) {
    auto birth = settings::read_birth_date(conn, user_id);
    if (!birth) return std::unexpected(birth.error());
    fra_monthly = *pia / 12.0 / factor_at_62(*birth);
  }
  return settings::write_social_security_mirror(conn, user_id, fra_monthly, estimates.estimate_as_of_date);
}

}  // namespace

core::Result<void> save_estimates(db::Connection& conn, int64_t user_id, const SocialSecurityEstimatesDto& estimates) {
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(tx.error());
  if (auto w = conn.execute(
          kWriteSql, {user_id, estimates.pia_at_62_dollars, estimates.estimate_as_of_date, estimates.pia_at_fra_dollars}); !w)
    return std::unexpected(w.error());
  if (auto m = write_mirror(conn, user_id, estimates); !m) return m;
  return tx->commit();
}

core::Result<void> refresh_mirror(db::Connection& conn, int64_t user_id) {
  auto stored = read_estimates(conn, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return {};
  return write_mirror(conn, user_id, **stored);
}

}  // namespace tobrink::services::social_security
