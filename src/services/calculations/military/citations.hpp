// The public texts the military calculators cite, and the citations built from them.
// Constants and small builders; safe on any thread.
#pragma once
#include <string_view>

#include "services/calculations/military/records.hpp"

namespace tobrink::services::calculations::military::urls {

// These views point at string literals, which last for the whole program, so a builder can read
// them at any time. Being inline, the constants can be included in many source files and still be
// one definition.
inline constexpr std::string_view k10Usc1401 = "https://www.law.cornell.edu/uscode/text/10/1401";
inline constexpr std::string_view k10Usc1406 = "https://www.law.cornell.edu/uscode/text/10/1406";
inline constexpr std::string_view k10Usc1407 = "https://www.law.cornell.edu/uscode/text/10/1407";
inline constexpr std::string_view k10Usc1409 = "https://www.law.cornell.edu/uscode/text/10/1409";
inline constexpr std::string_view k10Usc1410 = "https://www.law.cornell.edu/uscode/text/10/1410";
inline constexpr std::string_view k10Usc1412 = "https://www.law.cornell.edu/uscode/text/10/1412";
inline constexpr std::string_view k10Usc1415 = "https://www.law.cornell.edu/uscode/text/10/1415";
inline constexpr std::string_view k37Usc356 = "https://www.law.cornell.edu/uscode/text/37/356";
inline constexpr std::string_view k10Usc12731 = "https://www.law.cornell.edu/uscode/text/10/12731";
inline constexpr std::string_view k10Usc12733 = "https://www.law.cornell.edu/uscode/text/10/12733";
inline constexpr std::string_view k10Usc12739 = "https://www.law.cornell.edu/uscode/text/10/12739";
// The chapter's page rather than a section's: reserve_citation names a run of sections,
// 12731–12740, that no single section page covers.
inline constexpr std::string_view k10UscChapter1223 =
    "https://www.law.cornell.edu/uscode/text/10/subtitle-E/part-II/chapter-1223";
inline constexpr std::string_view k5Usc8440e = "https://www.law.cornell.edu/uscode/text/5/8440e";
// One page stands for the whole of Volume 7B, so the chapter text passed to dodfmr_citation is
// what tells a reader where to look.
inline constexpr std::string_view kDodFmrVolume7B = "https://comptroller.defense.gov/FMR/fmrvolumes.aspx";
inline constexpr std::string_view kTspBulletin17U3 = "https://www.tsp.gov/bulletins/17-3U/";

}  // namespace tobrink::services::calculations::military::urls

namespace tobrink::services::calculations::military {

// statute + url + a DoD FMR Volume 7B chapter.
inline MilitaryCitation dodfmr_citation(std::string_view statute, std::string_view url, std::string_view chapter) {
  // The statute part is built first and the two DoD fields are then added to it. Both are copied
  // into strings, so the citation does not depend on how long the caller's chapter text lives.
  MilitaryCitation c = statute_citation(statute, url);
  c.dodfmr = std::string(chapter);
  c.dodfmr_url = std::string(urls::kDodFmrVolume7B);
  return c;
}

inline MilitaryCitation final_pay_citation() { return dodfmr_citation("10 U.S.C. § 1401", urls::k10Usc1401, "Vol 7B Ch. 3"); }
inline MilitaryCitation high_36_citation() { return dodfmr_citation("10 U.S.C. § 1407", urls::k10Usc1407, "Vol 7B Ch. 3A"); }
// The paragraph appears in the text alone: this and beyond_30_citation cite different parts of §
// 1409 through the same page constant.
inline MilitaryCitation redux_citation() { return dodfmr_citation("10 U.S.C. § 1409(b)(2)", urls::k10Usc1409, "Vol 7B Ch. 3B"); }
// Statute only: the DoD fields stay as statute_citation left them.
inline MilitaryCitation age62_citation() { return statute_citation("10 U.S.C. § 1410", urls::k10Usc1410); }
inline MilitaryCitation brs_citation() { return dodfmr_citation("10 U.S.C. § 1415", urls::k10Usc1415, "Vol 7B Ch. 3"); }
// The dfas pair carries the TSP bulletin here, so code that shows these fields must not assume
// that the text comes from DFAS.
inline MilitaryCitation tsp_citation() {
  MilitaryCitation c = statute_citation("10 U.S.C. § 1415(e),(f)", urls::k10Usc1415);
  c.dfas = "TSP Bulletin 17-U-3";
  c.dfas_url = std::string(urls::kTspBulletin17U3);
  return c;
}
// The agency's automatic and matching money for a member ends after 26 years of service.
inline MilitaryCitation agency_end_citation() { return statute_citation("5 U.S.C. § 8440e(e)", urls::k5Usc8440e); }
inline MilitaryCitation continuation_pay_citation() { return statute_citation("37 U.S.C. § 356", urls::k37Usc356); }
// Years beyond 30 keep adding to the multiplier for retirements after 2006.
inline MilitaryCitation beyond_30_citation() { return statute_citation("10 U.S.C. § 1409(b)(3)(B)", urls::k10Usc1409); }
// Monthly retired pay is paid in whole dollars, rounded down.
inline MilitaryCitation rounding_citation() { return statute_citation("10 U.S.C. § 1412(a)", urls::k10Usc1412); }
// Reserve pay has its own rounding rule in chapter 1223, so it is cited apart from
// rounding_citation, which names § 1412.
inline MilitaryCitation reserve_rounding_citation() { return statute_citation("10 U.S.C. § 12739(d)", urls::k10Usc12739); }
inline MilitaryCitation reserve_citation() { return statute_citation("10 U.S.C. §§ 12731–12740", urls::k10UscChapter1223); }
inline MilitaryCitation reserve_cap_citation() { return statute_citation("10 U.S.C. § 12739(c)", urls::k10Usc12739); }
inline MilitaryCitation reduced_age_citation() { return statute_citation("10 U.S.C. § 12731(f)", urls::k10Usc12731); }
// The dodfmr field holds a DoD instruction here and dodfmr_url is not set, so the label has to
// make sense without a link.
inline MilitaryCitation annual_points_citation() {
  MilitaryCitation c = statute_citation("10 U.S.C. § 12733", urls::k10Usc12733);
  c.dodfmr = "DoDI 1215.07 (Service Credit for Reserve Retirement)";
  return c;
}

}  // namespace tobrink::services::calculations::military
