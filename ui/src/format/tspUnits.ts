// The TSP profile's units as the forms show them. The profile command keeps the Roth
// share and the fund shares as whole percents and L funds by stored name ("L2050");
// the forms show the Roth share as a fraction and the fund as "L 2050".
import { normalizeLFundName } from "../ipc/lfund";
export type { TspProfile } from "../ipc/replies";

export const L_FUNDS: readonly { label: string; name: string }[] = [
  { label: "L Income", name: "LIncome" },
  ...[2030, 2035, 2040, 2045, 2050, 2055, 2060, 2065, 2070].map((y) => ({ label: `L ${y}`, name: `L${y}` })),
];
export const DEFAULT_L_FUND_LABEL = "L 2050";
const compact = (s: string) => s.replace(/\s+/g, "").toLowerCase();

// The stored name of the fund an option shows ("L 2050" → "L2050").
export function lFundName(label: string): string {
  return normalizeLFundName(label) ?? label.replace(/\s+/g, "");
}

// The option showing a stored fund; undefined when the page offers none for it.
export function lFundLabel(name: unknown): string | undefined {
  if (typeof name !== "string" || name === "") return undefined;
  return L_FUNDS.find((f) => compact(f.name) === compact(name))?.label;
}

// Rounded so that 0.15 becomes 15, not 15.000000000000002.
export function percentFromFraction(fraction: number): number {
  return Math.round(fraction * 100 * 1e6) / 1e6;
}

export function fractionFromPercent(percent: number): number {
  return Math.round(percent * 1e6) / 1e8;
}

// Custom weights entered as fractions (sum above 0, at most 1.05) become percents;
// anything else is taken as percents already.
export function weightsAsPercent(weights: readonly number[]): number[] {
  const sum = weights.reduce((a, b) => a + b, 0);
  return sum > 0 && sum <= 1.05 ? weights.map(percentFromFraction) : [...weights];
}

// True when stored percents do not add up to 100 (a little rounding aside).
export function sharesOffHundred(percents: readonly number[]): boolean {
  const sum = percents.reduce((a, b) => a + b, 0);
  return Math.abs(sum - 100) > 0.5;
}


// The employee rate of a user who has not given one, until the profile is read (the
// profile command answers its own default then).
export const DEFAULT_EMP_PCT = 5;

// The forms take the two rates as percents of pay (5 % Traditional + 2 % Roth); the
// profile keeps their total and the Roth share of it (2 of 7 is 28.571428… %), which
// reads back to the same two rates.
const round4 = (x: number) => Math.round(x * 1e4) / 1e4;
export function profileRates(traditionalPct: number, rothPct: number): { empPct: number; rothPct: number } {
  const total = traditionalPct + rothPct;
  return { empPct: round4(total), rothPct: total > 0 ? (rothPct / total) * 100 : 0 };
}
export function formRates(empPct: number, rothSharePct: number): { traditionalPct: number; rothPct: number } {
  const roth = round4((empPct * rothSharePct) / 100);
  return { traditionalPct: round4(empPct - roth), rothPct: roth };
}

// What to ask the limits table for: the year and the age reached in it (0 without a
// birth date, so no catch-up is counted).
export function limitRequest(birthDate: string | null | undefined, year: number): { year: number; ageAtEndOfYear: number } {
  const born = Number(/^(\d{4})-\d{2}-\d{2}$/.exec(birthDate ?? "")?.[1]);
  const age = Number.isFinite(born) && born > 0 && born <= year ? year - born : 0;
  return { year, ageAtEndOfYear: age };
}
