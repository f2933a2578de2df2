// Every official figure the calculations rest on, with where it comes from.
export type SourceKind = "irs" | "ssa" | "opm" | "tsp" | "law" | "rate";

export const KINDS: Record<SourceKind, { label: string; color: string }> = {
  irs: { label: "IRS", color: "#7DD3A8" },
  ssa: { label: "Social Security", color: "#88BFE3" },
  opm: { label: "OPM", color: "#E0B458" },
  tsp: { label: "TSP", color: "#A8C9F0" },
  law: { label: "Law", color: "#C9B6E8" },
  rate: { label: "Market rate", color: "#A8DBC8" },
};

export interface SourceEntry {
  title: string;
  kind: SourceKind;
  plain: string;
  source: string;
  usedIn: string[];
  verified: string;
}
export interface SourceGroup {
  id: string;
  title: string;
  blurb: string;
  entries: SourceEntry[];
}

const e = (title: string, kind: SourceKind, plain: string, source: string, usedIn: string[], verified: string): SourceEntry => ({ title, kind, plain, source, usedIn, verified });
const A17 = "April 17, 2026", A24 = "April 24, 2026", A25 = "April 25, 2026", A27 = "April 27, 2026", A29 = "April 29, 2026";

export const SOURCE_GROUPS: SourceGroup[] = [
  { id: "taxes", title: "Taxes", blurb: "Federal income tax brackets, the standard deduction, IRA and HSA limits, and the Social Security wage cap.", entries: [
    e("Roth IRA contribution limits", "irs", "How much you can put into a Roth IRA each year, and the income points where that limit starts to phase out for higher earners.", "IRS Notice 2025-67 (tax year 2026)", ["Settings → Tax planning", "Savings goals"], A17),
    e("Federal income tax brackets", "irs", "The income ranges that determine your federal tax rate — the rate you pay on each additional dollar of income.", "IRS Revenue Procedure 2025-32, Table 3 (tax year 2026)", ["Tax summary", "Take-home estimate"], A17),
    e("Federal standard deduction", "irs", "The flat amount you can subtract from your income before tax is calculated, if you don't itemize.", "IRS Revenue Procedure 2025-32 (tax year 2026)", ["Tax summary", "Take-home estimate"], A17),
    e("Social Security wage cap", "ssa", "The yearly income limit above which you stop paying Social Security tax. Anything you earn over this is free of the 6.2% Social Security withholding.", "SSA 2026 OASDI Fact Sheet", ["Take-home estimate"], A17),
    e("HSA contribution limit", "irs", "How much you can put into a Health Savings Account each year, plus the extra catch-up amount if you're 55 or older.", "IRS Revenue Procedure 2025-19 (tax year 2026)", ["Savings goals"], A17),
  ] },
  { id: "social-security", title: "Social Security", blurb: "Limits on what you can earn before some retirement benefits get reduced.", entries: [
    e("Earnings limit for the FERS bridge payment", "ssa", "If you retire from federal service before age 62, FERS pays you a bridge benefit until Social Security kicks in. That bridge gets reduced if you earn a paycheck above this yearly limit.", "SSA 2026 Fact Sheet · 42 U.S.C. § 403(f)(8)", ["Retirement"], "April 20, 2026"),
  ] },
  { id: "pay-tables", title: "Federal pay & service", blurb: "The official OPM pay schedule, locality areas, and the personnel action codes that appear on your SF-50.", entries: [
    e("GS pay table", "opm", "The base yearly salaries for every General Schedule grade and step before locality pay is added in.", "OPM 2026 General Schedule Pay Rates", ["Retirement"], A25),
    e("Locality pay areas", "opm", "The 58 official locality areas — DC-Baltimore, San Francisco-Oakland, Rest of U.S., and so on — that determine your locality bump on top of base pay.", "OPM 2026 General Schedule Pay Rates", ["Retirement"], A25),
    e("SF-50 retirement codes", "opm", "The single-character codes on your SF-50 (1, 6, K, KR, KF, M, and so on) that say which retirement system you're under.", "OPM Guide to Processing Personnel Actions, Chapter 31", ["Retirement", "Setup wizard"], A25),
    e("Military service buyback interest rates", "opm", "The interest rate that applies if you buy back your military time so it counts toward your civilian federal pension.", "OPM Benefits Administration Letter 26-301 (Nov 2025) and prior year letters", ["Retirement", "Setup wizard"], "April 19, 2026"),
    e("FEGLI life insurance premiums", "opm", "The pay-period premium amounts for FEGLI life insurance, broken down by age and coverage option.", "OPM FEGLI Premium Tables (BAL 21-204)", ["Retirement"], A25),
  ] },
  { id: "health", title: "Health plans (FEHB)", blurb: "What each federal health plan costs and covers, and which ones are available where you live.", entries: [
    e("FEHB premiums", "opm", "The pay-period cost of each FEHB plan for active employees (non-postal). Updated every Open Season.", "OPM FEHB Plan Information — 2026 Premiums", ["Health plans"], A25),
    e("Government share of FEHB premiums", "law", "The portion of your health-plan premium that the federal government pays. Usually about 70–73% across the program; the remainder is yours.", "5 U.S.C. § 8906(b) · OPM Government Contribution Formula", ["Retirement health-coverage estimate"], A27),
    e("FEHB plans available in your state", "opm", "Which health plans you're allowed to enroll in based on where you live. Refreshed every January.", "OPM FEHB Plan Information per-state listings (2026)", ["Health plans"], A29),
    e("Plan benefits and coverage details", "opm", "What each plan actually covers — doctor visits, prescriptions, mental-health, hospital stays — pulled from each plan's official 2026 brochure.", "OPM FEHB Plan Brochures (2026)", ["Health plans"], A29),
  ] },
  { id: "retirement", title: "Retirement rules", blurb: "How FERS, CSRS, and the other federal retirement systems calculate your pension.", entries: [
    e("How the pension is calculated", "law", "The formulas that turn your years of service and salary history into a yearly pension. Different for FERS, CSRS, and the law-enforcement / firefighter / air-traffic variants.", "5 U.S.C. § 8339 (CSRS) · § 8415 (FERS)", ["Retirement"], A24),
    e("How much you pay in from each paycheck", "law", "The percentage of your salary that goes toward your federal pension. Newer hires pay more — the rate depends on when you were hired.", "5 U.S.C. § 8334 (CSRS) · § 8422 (FERS)", ["Retirement", "Take-home estimate"], A24),
    e("Your earliest retirement age", "law", "The earliest age you can retire and start drawing your pension. Anyone born in 1970 or later hits this at age 57.", "5 U.S.C. § 8412(h)", ["Retirement", "Setup wizard"], A24),
    e("When you're eligible to retire", "law", "The combinations of age and years of service that let you retire — for example, age 62 with 5 years, age 60 with 20, or your earliest retirement age with 30.", "5 U.S.C. § 8336 (CSRS) · § 8412 (FERS)", ["Retirement"], A24),
    e("Cost-of-living raises on your pension", "law", "How and when your pension goes up to keep pace with inflation. CSRS gets the full raise; FERS gets a smaller version once you're 62.", "5 U.S.C. § 8340 (CSRS) · § 8462 (FERS)", ["Retirement"], A24),
    // The calculators credit sick leave at 2,087 hours a year (OPM's work year).
    e("Sick-leave bonus toward your pension", "law", "Unused sick leave you've banked gets added to your years of service when you retire. 2,087 hours equals one full year.", "5 U.S.C. § 8339(m) · OPM CSRS/FERS Handbook Ch. 50A3", ["Retirement"], A24),
    e("Survivor benefits for your spouse", "law", "How much of your pension keeps paying out to your spouse after you pass away, and what choosing that survivor benefit costs in monthly pension.", "5 U.S.C. § 8341 (CSRS) · § 8442 (FERS)", ["Retirement"], A24),
    e("Reduction for retiring early on a small pension", "law", "If you retire at your earliest retirement age with only 10–29 years of service, your pension is permanently reduced by a small percentage for every year you're under 62.", "5 U.S.C. § 8412(g)", ["Retirement"], A24),
    e("Social Security and your federal pension", "law", "How your Social Security check works alongside your federal pension. The 2024 Social Security Fairness Act removed the old WEP and GPO reductions for affected retirees.", "42 U.S.C. § 415 · Public Law 118-273 (Social Security Fairness Act of 2024)", ["Retirement"], A24),
    e("Annual leave accrual", "law", "How many hours of annual leave you earn per pay period — 4, 6, or 8 hours depending on your years of service.", "5 U.S.C. § 6303", ["Retirement"], A25),
  ] },
  { id: "tsp", title: "TSP (your federal 401(k))", blurb: "How the TSP funds have performed historically, and what we use for long-range projections.", entries: [
    e("Long-term average returns", "tsp", "Long-run average yearly returns for each TSP fund (G, F, C, S, I), used to project where your balance might land at retirement. Past performance doesn't guarantee future returns.", "TSP Fund Performance (Federal Retirement Thrift Investment Board)", ["TSP Calculator", "Retirement"], "April 19, 2026"),
    e("How bumpy each fund has been", "tsp", "How much each TSP fund's return swings up and down year to year, used in the long-range simulations.", "tsp.gov historical returns (rolling 20-year window)", ["Retirement (long-range simulation)"], A27),
  ] },
  { id: "long-range", title: "Long-range planning", blurb: "Two defaults we use to project retirement-age dollars back into today's-dollar terms. You can change either in Settings.", entries: [
    e("Inflation discount used in projections", "rate", "We use 3% per year by default to translate a future pension into what it would feel like in today's dollars. Rounded from recent inflation-protected Treasury yields. You can change this in Settings.", "10-year Treasury inflation-protected (TIPS) yields, rounded", ["Retirement snapshot"], A27),
    e("Planning to age 87 by default", "ssa", "Long-range plans assume you live to age 87 unless you change it. That's the conservative midpoint of how long someone retiring at 65 lives, per the Social Security actuary.", "SSA Period Life Table 2021 (life expectancy at age 65)", ["Retirement snapshot"], A27),
  ] },
];

export const ENTRY_COUNT = SOURCE_GROUPS.reduce((n, g) => n + g.entries.length, 0);

export function searchSources(query: string, groups: SourceGroup[] = SOURCE_GROUPS): SourceGroup[] {
  const q = query.trim().toLowerCase();
  if (q === "") return groups;
  return groups
    .map((g) => ({ ...g, entries: g.entries.filter((x) => [x.title, x.plain, x.source, x.usedIn.join(" ")].some((t) => t.toLowerCase().includes(q))) }))
    .filter((g) => g.entries.length > 0);
}
