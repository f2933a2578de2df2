// Retirement systems and retirement types as a user reads them. The core sends its codes
// ("CSRS_OFFSET", "mra_plus10"); pages show these words and keep the codes for requests.
const SYSTEM_WORDS: Record<string, string> = {
  CSRS_OFFSET: "CSRS Offset", FSRDS_OFFSET: "FSRDS Offset",
  MILITARY_FINAL_PAY: "Final Pay", MILITARY_HIGH_36: "High-36", MILITARY_REDUX: "REDUX", MILITARY_BRS: "Blended Retirement System (BRS)", MILITARY_RESERVE: "Reserve / Guard",
};
export const systemWords = (code: string | null | undefined, fallback = "FERS") => (code ? SYSTEM_WORDS[code] ?? code.replace(/_/g, " ") : fallback);

// Only FERS and FSPS pay an annuity supplement before 62 (5 U.S.C. § 8421, 22 U.S.C.
// § 4071d); a page with no system yet reads FERS.
export const paysSupplement = (code: string | null | undefined) => !code || code.startsWith("FERS") || code.startsWith("FSPS");
// CSRS and FSRDS annuities take the full cost-of-living raise from the first year
// (5 U.S.C. § 8340); FERS holds it until 62.
export const fullColaFromRetirement = (code: string | null | undefined) => !!code && /^(CSRS|FSRDS)/.test(code);
// A FERS or FSPS annuity's raise follows prices up to 2 %, is 2 % from 2 to 3 % and a point
// short of prices above 3 % (5 U.S.C. § 8462(b)). FERS pays it from 62, or from retirement
// for a law enforcement officer, firefighter or air traffic controller (§ 8462(c)); FSPS
// from retirement at any age.
export const cappedCola = (prices: number) => (prices <= 0.02 ? prices : prices <= 0.03 ? 0.02 : prices - 0.01);
export const colaFromRetirement = (code: string | null | undefined, special = false) => fullColaFromRetirement(code) || special || !!code?.startsWith("FSPS");

// The annuity supplement is paid under FERS and, by its own law, under FSPS: each user
// reads the name of their own.
export const supplementSystem = (code: string | null | undefined) => (code?.startsWith("FSPS") ? "FSPS" : "FERS");

// The form stores "mra_plus_10"; results carry the engine's "mra_plus10".
const TYPE_WORDS: Record<string, string> = {
  voluntary_immediate: "Voluntary immediate", mra_plus_10: "MRA + 10 (reduced)", mra_plus10: "MRA + 10 (reduced)", mra_plus_10_postponed: "MRA + 10 (postponed)",
  mra_plus10_postponed: "MRA + 10 (postponed)", deferred: "Deferred (paid from a later age)", dsr: "Discontinued Service Retirement", vera: "VERA / VSIP early-out", disability: "Disability", phased: "Phased retirement",
};
export const retirementTypeWords = (code: string | null | undefined) => (code ? TYPE_WORDS[code] ?? code.replace(/_/g, " ") : "—");

// Military retired pay's yearly raise.
const COLA_WORDS: Record<string, string> = { full_cpi: "Full CPI raise each year", cpi_minus1: "CPI minus 1% each year" };
export const colaWords = (code: string | null | undefined) => (code ? COLA_WORDS[code] ?? code.replace(/_/g, " ") : "—");
