// Addresses of the public texts the civilian calculators cite, and a builder for the
// common "statute + url" citation. Constants only; safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/calculations/citation.hpp"

namespace tobrink::services::calculations::retirement_systems::urls {

inline constexpr std::string_view k5Usc8331 = "https://www.law.cornell.edu/uscode/text/5/8331";
inline constexpr std::string_view k5Usc8332 = "https://www.law.cornell.edu/uscode/text/5/8332";
inline constexpr std::string_view k5Usc8339 = "https://www.law.cornell.edu/uscode/text/5/8339";
inline constexpr std::string_view k5Usc8345 = "https://www.law.cornell.edu/uscode/text/5/8345";
inline constexpr std::string_view k5Usc8401 = "https://www.law.cornell.edu/uscode/text/5/8401";
inline constexpr std::string_view k5Usc8412 = "https://www.law.cornell.edu/uscode/text/5/8412";
inline constexpr std::string_view k5Usc8415 = "https://www.law.cornell.edu/uscode/text/5/8415";
inline constexpr std::string_view k5Usc8419 = "https://www.law.cornell.edu/uscode/text/5/8419";
inline constexpr std::string_view k5Usc8420 = "https://www.law.cornell.edu/uscode/text/5/8420";
inline constexpr std::string_view k5Usc8421 = "https://www.law.cornell.edu/uscode/text/5/8421";
inline constexpr std::string_view k5Usc8462 = "https://www.law.cornell.edu/uscode/text/5/8462";
// CSRS/FERS Handbook chapters and benefits administration letters.
inline constexpr std::string_view kHandbookChapter50 =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c050.pdf";
inline constexpr std::string_view kHandbookChapter52A =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c052a.pdf";
inline constexpr std::string_view kHandbookChapter52B =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c052b.pdf";
inline constexpr std::string_view kBal18103 =
    "https://www.opm.gov/retirement-center/publications-forms/benefits-administration-letters/2018/18-103.pdf";
// Special provisions, CSRS Offset and the Foreign Service.
inline constexpr std::string_view k5Usc8335 = "https://www.law.cornell.edu/uscode/text/5/8335";
inline constexpr std::string_view k5Usc8349 = "https://www.law.cornell.edu/uscode/text/5/8349";
inline constexpr std::string_view k5Usc8425 = "https://www.law.cornell.edu/uscode/text/5/8425";
inline constexpr std::string_view k22Usc4041 = "https://www.law.cornell.edu/uscode/text/22/4041";
inline constexpr std::string_view k22Usc4046 = "https://www.law.cornell.edu/uscode/text/22/4046";
inline constexpr std::string_view k22Usc4052 = "https://www.law.cornell.edu/uscode/text/22/4052";
inline constexpr std::string_view k22Usc4071c = "https://www.law.cornell.edu/uscode/text/22/4071c";
inline constexpr std::string_view k22Usc4071d = "https://www.law.cornell.edu/uscode/text/22/4071d";
inline constexpr std::string_view kFam3 = "https://fam.state.gov/Volumes/Details/03FAM";
inline constexpr std::string_view kHandbookChapter46 =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c046.pdf";
inline constexpr std::string_view kHandbookChapter50B =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c050b.pdf";
inline constexpr std::string_view kPamphletRi8319 =
    "https://www.opm.gov/retirement-center/publications-forms/pamphlets/ri83-19.pdf";
inline constexpr std::string_view kSsaFairnessAct = "https://www.ssa.gov/benefits/retirement/social-security-fairness-act.html";

}  // namespace tobrink::services::calculations::retirement_systems::urls

namespace tobrink::services::calculations::retirement_systems {

// A citation with only `statute` and `url`.
inline Citation statute_citation(std::string_view statute, std::string_view url) {
  Citation c;
  c.statute = std::string(statute);
  c.url = std::string(url);
  return c;
}

// The citation with the OPM handbook section added, and its address when it has one.
inline Citation with_handbook(Citation c, std::string_view handbook, std::optional<std::string_view> url = std::nullopt) {
  c.opm_handbook = std::string(handbook);
  if (url) c.opm_handbook_url = std::string(*url);
  return c;
}

// The citation with the agency that administers the rule added.
inline Citation with_agency(Citation c, std::string_view agency) {
  c.agency = std::string(agency);
  return c;
}

}  // namespace tobrink::services::calculations::retirement_systems
