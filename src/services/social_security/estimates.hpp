// The user's Social Security estimates from their statement, at 62 and (optionally) at
// full retirement age (table social_security_estimates, one row per user), mirrored on
// every save into the settings row as the monthly amount at full retirement age that
// the retirement twin reads: the full-age figure ÷ 12 when entered, else the one at 62
// ÷ 12 ÷ the early-claiming factor at 62 for the user's birth year (0.7 for full
// retirement age 67, the assumption when no birth date is stored). The estimate and
// its mirror are written in one transaction, so a failed mirror leaves neither
// changed. A saved birth date writes the mirror again (refresh_mirror).
// Runs on the caller's connection (the caller holds dbHandle).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::social_security {

struct SocialSecurityEstimatesDto {
  std::optional<double> pia_at_62_dollars;
  std::optional<std::string> estimate_as_of_date;
  // Yearly, as the one at 62; none: derived from that one.
  std::optional<double> pia_at_fra_dollars;
};
// The wire record of social_security_estimates_get / _save.
json::Status from_json(json::Input in, SocialSecurityEstimatesDto& out);
json::Value to_json(const SocialSecurityEstimatesDto& v);

// The yearly benefit at full retirement age: the statement's figure when entered, else
// the one at 62 divided by the claiming factor at 62 for the birth date; none for no
// figure or 0. Pure.
std::optional<double> yearly_at_full_age(const SocialSecurityEstimatesDto& estimates,
                                         const std::optional<std::string>& birth_date);

// None when the user has saved no estimate.
core::Result<std::optional<SocialSecurityEstimatesDto>> read_estimates(db::Connection& conn, int64_t user_id);

// Upserts the estimate and its mirror in one transaction; values are not checked here.
core::Result<void> save_estimates(db::Connection& conn, int64_t user_id, const SocialSecurityEstimatesDto& estimates);

// Writes the mirror again from the stored estimate and the stored birth date, for a
// changed birth date (the factor at 62 follows the birth year); a mirror written under
// an earlier birth date, or with the flat 0.7 of older versions, is mended so. An
// entered full-age figure does not depend on the birth date and is written as it is. No
// estimate leaves the settings as they are. Opens no transaction of its own.
core::Result<void> refresh_mirror(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::social_security
