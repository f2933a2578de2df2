// Addresses of the public texts the special-provision, CSRS, Offset and Foreign
// Service calculators cite (the common ones are in citations.hpp). Constants only.
#pragma once
#include <string_view>

namespace tobrink::services::calculations::retirement_systems::urls {

// The views point at string literals, which live as long as the program, so a citation can hold
// one without copying it. Being inline, each constant is a single object shared by all source
// files that include this header, and a new address needs no definition elsewhere.
inline constexpr std::string_view k5Usc8335 = "https://www.law.cornell.edu/uscode/text/5/8335";
inline constexpr std::string_view k5Usc8349 = "https://www.law.cornell.edu/uscode/text/5/8349";
inline constexpr std::string_view k5Usc8425 = "https://www.law.cornell.edu/uscode/text/5/8425";
inline constexpr std::string_view k22Usc4041 = "https://www.law.cornell.edu/uscode/text/22/4041";
inline constexpr std::string_view k22Usc4046 = "https://www.law.cornell.edu/uscode/text/22/4046";
inline constexpr std::string_view k22Usc4052 = "https://www.law.cornell.edu/uscode/text/22/4052";
inline constexpr std::string_view k22Usc4056 = "https://www.law.cornell.edu/uscode/text/22/4056";
inline constexpr std::string_view k22Usc4064 = "https://www.law.cornell.edu/uscode/text/22/4064";
// This is the page of the whole volume, not of one section, so the section has to stand in the
// citation's text: 3 FAM 6183.4(1), 3 FAM 6183.4(2) and 3 FAM 6182 all share this address.
inline constexpr std::string_view kFam3 = "https://fam.state.gov/Volumes/Details/03FAM";
inline constexpr std::string_view kHandbookChapter46 =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c046.pdf";
inline constexpr std::string_view kHandbookChapter50B =
    "https://www.opm.gov/retirement-center/publications-forms/csrsfers-handbook/c050b.pdf";
inline constexpr std::string_view kPamphletRi8319 =
    "https://www.opm.gov/retirement-center/publications-forms/pamphlets/ri83-19.pdf";
inline constexpr std::string_view kSsaFairnessAct = "https://www.ssa.gov/benefits/retirement/social-security-fairness-act.html";

}  // namespace tobrink::services::calculations::retirement_systems::urls
