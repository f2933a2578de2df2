#include "services/calculations/military/resolver.hpp"

#include <fmt/format.h>

#include "core/json/fields.hpp"
#include "services/calculations/military/citations.hpp"

namespace tobrink::services::calculations::military {

namespace {

constexpr std::string_view kHigh36Cutoff = "1980-09-08";
constexpr std::string_view kReduxCutoff = "1986-08-01";
constexpr std::string_view kBrsCutoff = "2018-01-01";
constexpr std::string_view kOptInReference = "2017-12-31";
constexpr double kActiveOptInLimit = 12;
constexpr int64_t kReserveOptInLimit = 4320;

MilitaryCitation final_pay() { return statute_citation("10 U.S.C. § 1406", urls::k10Usc1406); }
MilitaryCitation high_36() { return statute_citation("10 U.S.C. § 1407", urls::k10Usc1407); }
MilitaryCitation redux_csb() { return statute_citation("10 U.S.C. § 1409(b)(2)", urls::k10Usc1409); }
MilitaryCitation brs_opt_in() { return statute_citation("10 U.S.C. § 1409(b)(4)(B)", urls::k10Usc1409); }
MilitaryCitation brs() { return statute_citation("10 U.S.C. § 1415", urls::k10Usc1415); }

MilitarySystemResolution answer(MilitarySystem system, std::string reason, MilitaryCitation citation,
                                std::vector<MilitaryWarning> warnings) {
  return {system, std::move(reason), std::move(citation), std::move(warnings)};
}

}  // namespace

constexpr auto diems_resolver_input_fields = [](auto& x, auto& f) {
  f.required("diems", x.diems);
  f.defaulted_nullable("reduxCbsElected", x.redux_cbs_elected);
  f.defaulted_nullable("brsOptInElected", x.brs_opt_in_elected);
  f.optional("yosAt2017EndOfYear", x.yos_at_2017_end_of_year);
  f.optional("pointsAt2017EndOfYear", x.points_at_2017_end_of_year);
  f.required("component", x.component);
};

json::Status from_json(json::Input in, DiemsResolverInput& out) {
  return json::read_fields(in, out, "DiemsResolverInput", diems_resolver_input_fields);
}

MilitarySystemResolution resolve_military_system(const DiemsResolverInput& in) {
  const std::string_view diems = in.diems;
  std::vector<MilitaryWarning> warnings;

  if (diems >= kBrsCutoff) {
    if (in.redux_cbs_elected)
      warnings.push_back({MilitaryWarningCode::brs_opt_in_ineligible_diems_too_new,
                          fmt::format("DIEMS {} is in the BRS era (on or after {}). CSB/REDUX is a legacy election "
                                      "available only to DIEMS 1986-08-01 through 2017-12-31 members; the CSB flag is "
                                      "ignored for a post-2018 DIEMS.",
                                      diems, kBrsCutoff),
                          redux_csb()});
    return answer(MilitarySystem::brs, fmt::format("DIEMS {} on or after {} → BRS (default).", diems, kBrsCutoff), brs(),
                  std::move(warnings));
  }

  if (in.brs_opt_in_elected) {
    bool valid = true;
    if (in.component == ServiceComponent::active) {
      if (in.yos_at_2017_end_of_year && *in.yos_at_2017_end_of_year >= kActiveOptInLimit) {
        valid = false;
        warnings.push_back({MilitaryWarningCode::brs_opt_in_ineligible_yos_exceeded,
                            fmt::format("BRS opt-in required <{} YOS on {}; member had {} YOS. Opt-in is not valid; "
                                        "member remains under their DIEMS-derived legacy system.",
                                        shortest(kActiveOptInLimit), kOptInReference,
                                        shortest(*in.yos_at_2017_end_of_year)),
                            brs_opt_in()});
      } else if (!in.yos_at_2017_end_of_year) {
        warnings.push_back({MilitaryWarningCode::brs_opt_in_ineligible_yos_exceeded,
                            fmt::format("BRS opt-in eligibility requires yosAt2017EndOfYear to validate <{} YOS "
                                        "threshold; value not supplied. Proceeding with opt-in as claimed, but verify "
                                        "eligibility.",
                                        shortest(kActiveOptInLimit)),
                            brs_opt_in()});
      }
    } else if (in.points_at_2017_end_of_year && *in.points_at_2017_end_of_year >= kReserveOptInLimit) {
      valid = false;
      warnings.push_back({MilitaryWarningCode::brs_opt_in_ineligible_yos_exceeded,
                          fmt::format("BRS opt-in required <{} retirement points on {}; member had {} points. Opt-in "
                                      "not valid.",
                                      kReserveOptInLimit, kOptInReference, *in.points_at_2017_end_of_year),
                          brs_opt_in()});
    }
    if (valid)
      return answer(MilitarySystem::brs,
                    fmt::format("DIEMS {} before {} but member elected BRS opt-in during CY 2018 window (eligibility "
                                "validated).",
                                diems, kBrsCutoff),
                    brs_opt_in(), std::move(warnings));
  }

  if (diems < kHigh36Cutoff)
    return answer(MilitarySystem::final_pay, fmt::format("DIEMS {} before {} → Final Pay.", diems, kHigh36Cutoff),
                  final_pay(), std::move(warnings));
  if (diems < kReduxCutoff)
    return answer(MilitarySystem::high_36,
                  fmt::format("DIEMS {} between {} and {} → High-36.", diems, kHigh36Cutoff, kReduxCutoff), high_36(),
                  std::move(warnings));
  if (in.redux_cbs_elected)
    return answer(MilitarySystem::redux,
                  fmt::format("DIEMS {} on or after {} AND Career Status Bonus elected → REDUX.", diems, kReduxCutoff),
                  redux_csb(), std::move(warnings));
  warnings.push_back({MilitaryWarningCode::redux_not_elected_defaulting_to_high36,
                      fmt::format("DIEMS {} falls in the REDUX-eligible window ({} through 2017-12-31) but Career "
                                  "Status Bonus was not elected — defaulting to High-36. Confirm CSB election status if "
                                  "unsure; CSB is a one-time decision at 15 YOS and cannot be made retroactively.",
                                  diems, kReduxCutoff),
                      redux_csb()});
  return answer(MilitarySystem::high_36,
                fmt::format("DIEMS {} on or after {} without CSB election → High-36 (default for that DIEMS range when "
                            "REDUX is not elected).",
                            diems, kReduxCutoff),
                high_36(), std::move(warnings));
}

}  // namespace tobrink::services::calculations::military
