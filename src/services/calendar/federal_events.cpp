/*
 * Supplies built-in tables of dated federal events for 2026 and 2027 and converts such events to
 * and from JSON. Each table is built afresh from literals on every call, so callers own their copy
 * and there is no shared mutable state. Lookups go by the table year, and any other year yields an
 * empty list. For JSON, one field list per record drives both reading and writing, which keeps the
 * two directions on the same key names.
 */
#include "services/calendar/federal_events.hpp"

#include "core/json/fields.hpp"

namespace tobrink::services::calendar {

namespace {

// The pay, premium, open season and FSAFEDS addresses are cited by both years' tables, so editing
// one changes the citation in both. The COLA and IRS addresses each serve a single year.
constexpr const char* kOpmPayUrl = "https://www.opm.gov/policy-data-oversight/pay-leave/salaries-wages/";
constexpr const char* kOpmPremiumsUrl = "https://www.opm.gov/healthcare-insurance/healthcare/plan-information/premiums/";
constexpr const char* kOpmOpenSeasonUrl = "https://www.opm.gov/healthcare-insurance/open-season/";
constexpr const char* kFsafedsUrl = "https://www.fsafeds.gov/";
constexpr const char* kIrsLimitsUrl =
    "https://www.irs.gov/retirement-plans/plan-participant-employee/"
    "retirement-topics-401k-and-profit-sharing-plan-contribution-limits";
// The 2026 COLA row cites the dated release that announced it, while the 2027 row, still an
// estimate, cites the general COLA page.
constexpr const char* kSsaColaRelease2025Url = "https://www.ssa.gov/news/press/releases/2025/#2025-10-24";
constexpr const char* kSsaColaUrl = "https://www.ssa.gov/cola/";
constexpr const char* kIrsRevProc202624Url = "https://www.irs.gov/pub/irs-drop/rp-26-24.pdf";

using K = FederalEventKind;
using S = FederalEventStatus;

// Builds one table row from positional arguments. Several neighbours share a string type, so two
// swapped arguments would still compile; check the order when adding a row. The tables keep two
// rules that nothing here enforces: a published row passes no confidence and an estimated row
// passes one, and start and end are either both given or both nullopt.
FederalEvent row(std::string id, K kind, int32_t year, std::optional<std::string> start, std::optional<std::string> end,
                 std::string effective, S status, std::optional<ConfidenceLevel> confidence, std::string source,
                 std::string url, std::string notes) {
  FederalEvent e;
  e.id = std::move(id);
  e.kind = kind;
  e.year = year;
  e.start_date = std::move(start);
  e.end_date = std::move(end);
  e.effective_date = std::move(effective);
  e.status = status;
  e.estimated_confidence = confidence;
  e.citation = {std::move(source), std::move(url)};
  e.notes = std::move(notes);
  return e;
}

// The year names the cycle a row belongs to, not the calendar year of its dates: the 2026 COLA row
// is dated 2025-10-24, and the 2026 open season takes effect on 2027-01-01. Percentages and dollar
// limits appear only in the notes text, since a row has no numeric field for them.
std::vector<FederalEvent> table_2026() {
  std::vector<FederalEvent> t;
  t.push_back(row("gs_pay_table_effective_2026", K::gs_pay_table_effective, 2026, std::nullopt, std::nullopt,
                  "2026-01-11", S::published, std::nullopt,
                  "OPM 2026 General Schedule Pay Tables (published December 2025)", kOpmPayUrl,
                  "Effective the first day of the first pay period beginning on or after January 1 (5 U.S.C. "
                  "§ 5303(a)): Sunday 2026-01-11."));
  // The effective date here is the day of the announcement, not the day on which benefits change.
  t.push_back(row("cola_announcement_2026", K::cola_announcement, 2026, std::nullopt, std::nullopt, "2025-10-24",
                  S::published, std::nullopt, "SSA 2026 COLA Announcement (October 2025)", kSsaColaRelease2025Url,
                  "2026 COLA: 2.8% increase to Social Security and SSI benefits (announced by SSA on 2025-10-24). "
                  "Federal CSRS retirees: 2.8%; FERS retirees: 2.0% (FERS COLA caps at 2% when CSRS COLA is 2-3%, "
                  "so CSRS 2.8% \u2192 FERS 2.0%)."));
  t.push_back(row("irs_contribution_limit_change_2026", K::irs_contribution_limit_change, 2026, std::nullopt,
                  std::nullopt, "2026-01-01", S::published, std::nullopt,
                  "IRS Notice 2025-67 (2026 retirement plan limits)", kIrsLimitsUrl,
                  "2026: TSP elective deferral $24,500; catch-up (age 50+) $8,000; super catch-up (ages 60-63) "
                  "$11,250; HSA self-only $4,400 / family $8,750; IRA $7,500; IRA catch-up $1,100."));
  t.push_back(row("fehb_premium_publication_2026", K::fehb_premium_publication, 2026, std::nullopt, std::nullopt,
                  "2025-10-01", S::published, std::nullopt, "OPM FEHB 2026 Premium Tables", kOpmPremiumsUrl,
                  "Published October 2025 alongside the Open Season announcement. Premium data ingested into "
                  "FEHB_PREMIUMS_2026_VERIFIED."));
  // Window rows carry three dates: the first and last day of the election, then the day the
  // choices take effect. Both ends are Mondays, 35 days apart.
  t.push_back(row("open_season_2026", K::open_season, 2026, "2026-11-09", "2026-12-14", "2027-01-01", S::estimated,
                  ConfidenceLevel::high,
                  "OPM Open Season (annual calendar; 2026 dates inferred from prior-year cadence)", kOpmOpenSeasonUrl,
                  "OPM has not yet published 2026 Open Season dates as of this constant's verifiedAt. Estimated from "
                  "prior-year cadence (mid-November to mid-December). Refresh September 2026 when OPM announces."));
  // Repeats the three dates of the open season row as separate literals, so a change to that
  // window has to be made here as well.
  t.push_back(row("fsafeds_election_2026", K::fsafeds_election, 2026, "2026-11-09", "2026-12-14", "2027-01-01",
                  S::estimated, ConfidenceLevel::high, "FSAFEDS Open Season (mirrors OPM Open Season window)",
                  kFsafedsUrl,
                  "FSAFEDS election runs concurrently with FEHB Open Season. Active election required each year (no "
                  "auto-renewal). Refresh September 2026 when FSAFEDS announces."));
  return t;
}

// The 2027 windows follow the 2026 cadence (Monday of the second week of November
// to the Monday five weeks on), so an open season exists after 2026's has begun.
std::vector<FederalEvent> table_2027() {
  std::vector<FederalEvent> t;
  // Federal pay periods last 14 days, so 26 of them after Sunday 2026-01-11 is 364 days, which
  // lands on Sunday 2027-01-10.
  t.push_back(row("gs_pay_table_effective_2027", K::gs_pay_table_effective, 2027, std::nullopt, std::nullopt,
                  "2027-01-10", S::estimated, ConfidenceLevel::medium,
                  "OPM General Schedule Pay Tables (annual; 2027 estimated from PP1 cadence)", kOpmPayUrl,
                  "Effective the first day of the first pay period beginning on or after January 1 (5 U.S.C. "
                  "§ 5303(a)): pay period 1 of 2027 begins Sunday 2027-01-10. Refresh December 2026 when OPM "
                  "publishes the 2027 GS table."));
  // SSA announces the COLA in October, with the September CPI-W.
  t.push_back(row("cola_announcement_2027", K::cola_announcement, 2027, std::nullopt, std::nullopt, "2026-10-15",
                  S::estimated, ConfidenceLevel::medium,
                  "SSA Annual COLA Announcement (2027 estimated; SSA publishes mid-October)", kSsaColaUrl,
                  "Confidence medium \u2014 COLA percentage tracks CPI-W and varies year to year, but the "
                  "announcement-date cadence is reliable. Refresh October 2026."));
  // A row has a single status, so this one stays estimated although its HSA and HDHP figures are
  // already published: the TSP and IRA limits it also covers are pending.
  t.push_back(row(
      "irs_contribution_limit_change_2027", K::irs_contribution_limit_change, 2027, std::nullopt, std::nullopt,
      "2027-01-01", S::estimated, ConfidenceLevel::medium,
      "HSA/HDHP: IRS Rev. Proc. 2026-24 (published 2026-05-29). TSP/IRA limits: annual IRS Notice (2027 figures "
      "still pending; IRS publishes October-November).",
      kIrsRevProc202624Url,
      "HSA/HDHP 2027 limits published per IRS Rev. Proc. 2026-24 (2026-05-29): HSA self-only $4,500 / family "
      "$9,000; HSA catch-up (age 55+) $1,000 (statutory, unchanged); HDHP minimum deductible $1,750 self-only / "
      "$3,500 family; HDHP out-of-pocket maximum $8,700 self-only / $17,400 family. Rev. Proc. 2026-24 also sets "
      "the EBHRA newly-available maximum at $2,250 and the DPCSA monthly fee cap at $150 self-only / $300 family "
      "(OBBBA \u00a7 71308 \u2192 IRC \u00a7 223(c)(1)(E)). TSP elective-deferral, catch-up, and IRA 2027 limits "
      "remain pending \u2014 refresh November 2026 when IRS publishes the 2027 retirement-plan Notice."));
  t.push_back(row("fehb_premium_publication_2027", K::fehb_premium_publication, 2027, std::nullopt, std::nullopt,
                  "2026-10-01", S::estimated, ConfidenceLevel::medium,
                  "OPM FEHB Premium Tables (annual; 2027 estimated; OPM publishes October)", kOpmPremiumsUrl,
                  "Refresh October 2026 when OPM publishes the 2027 premium data; ingest into a new "
                  "fehb-premiums-2027 VerifiedConstant."));
  // Both ends lie 364 days, or 52 whole weeks, after those of 2026, which keeps them on Mondays:
  // 2026-11-09 becomes 2027-11-08, and 2026-12-14 becomes 2027-12-13.
  t.push_back(row("open_season_2027", K::open_season, 2027, "2027-11-08", "2027-12-13", "2028-01-01", S::estimated,
                  ConfidenceLevel::medium, "OPM Open Season (annual; 2027 dates estimated from prior-year cadence)",
                  kOpmOpenSeasonUrl, "Refresh September 2026 when OPM announces 2027 Open Season dates."));
  t.push_back(row("fsafeds_election_2027", K::fsafeds_election, 2027, "2027-11-08", "2027-12-13", "2028-01-01",
                  S::estimated, ConfidenceLevel::medium,
                  "FSAFEDS Open Season (annual; 2027 estimated; mirrors OPM Open Season)", kFsafedsUrl,
                  "Refresh September 2026 with the FSAFEDS announcement."));
  return t;
}

}  // namespace

// Generic in both parameters, so the same list works on a mutable record being read and on a const
// one being written. Renaming a key here changes the accepted input and the output together.
constexpr auto federal_event_citation_fields = [](auto& x, auto& f) {
  f.required("source", x.source);
  f.required("url", x.url);
};

json::Status from_json(json::Input in, FederalEventCitation& out) {
  return json::read_fields(in, out, "FederalEventCitation", federal_event_citation_fields,
                           json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const FederalEventCitation& c) { return json::write_fields(c, federal_event_citation_fields); }

// The keys are camelCase while the members are snake_case, so each pair is spelled out. The
// effective date is optional in JSON, although every built-in row sets one.
constexpr auto federal_event_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("kind", x.kind);
  f.required("year", x.year);
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
  f.optional("effectiveDate", x.effective_date);
  f.required("status", x.status);
  f.optional("estimatedConfidence", x.estimated_confidence);
  f.required("citation", x.citation);
  f.sparse("notes", x.notes);
};

json::Status from_json(json::Input in, FederalEvent& out) {
  return json::read_fields(in, out, "FederalEvent", federal_event_fields, json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const FederalEvent& e) { return json::write_fields(e, federal_event_fields); }

// Matches the table year exactly and never looks at the dates, so the open season taking effect on
// 2027-01-01 is found under 2026. Supporting another year takes a new table, a branch here and an
// addition to the combined list below.
std::vector<FederalEvent> federal_events_for_year(int32_t year) {
  if (year == 2026) return table_2026();
  if (year == 2027) return table_2027();
  return {};
}

// The result is in table order, not date order: the 2026 open season, effective 2027-01-01, comes
// before the 2027 COLA row dated 2026-10-15. Callers that need chronology must sort.
std::vector<FederalEvent> all_known_federal_events() {
  auto all = table_2026();
  // The loop keeps the temporary vector alive until it ends, so its elements can be moved out
  // rather than copied.
  for (auto& e : table_2027()) all.push_back(std::move(e));
  return all;
}

}  // namespace tobrink::services::calendar
