// "Your info": the profile record a form post becomes, and the allocation card's shares.
import { lFundName, profileRates, weightsAsPercent } from "../../format/tspUnits";
import type { LFundMix, TspProfile } from "../../ipc/replies";

const num = (v: FormDataEntryValue | null) => {
  const n = Number(typeof v === "string" ? v : "");
  return typeof v === "string" && v.trim() !== "" && Number.isFinite(n) ? n : 0;
};
const text = (v: FormDataEntryValue | null) => (typeof v === "string" ? v.trim() : "");
const orNull = (v: FormDataEntryValue | null) => text(v) || null;

// The form takes the Traditional and Roth rates as percents of pay and the fund shares
// as entered; the profile command takes the total rate and the Roth share of it, and
// the fund shares as percents.
export function profileFromForm(f: FormData) {
  const pay = num(f.get("manualSalaryDollars"));
  const [allocG, allocF, allocC, allocS, allocI] = weightsAsPercent(["allocG", "allocF", "allocC", "allocS", "allocI"].map((k) => num(f.get(k))));
  const fund = text(f.get("selectedLFund"));
  return {
    birthDate: orNull(f.get("birthDate")),
    retirementDate: orNull(f.get("retirementDate")),
    system: text(f.get("system")) || "FERS",
    currentYos: num(f.get("currentYos")),
    salarySource: text(f.get("salarySource")) || "gs_derived",
    manualSalaryDollars: pay,
    annualBasicPayDollars: pay,
    priorYearFicaDollars: num(f.get("priorYearFicaDollars")),
    currentBalanceDollars: num(f.get("currentBalanceDollars")),
    ...profileRates(num(f.get("traditionalPct")), num(f.get("rothPayPct"))),
    forwardReturnAssumption: text(f.get("forwardReturnAssumption")) || "historical_long_term",
    allocationMode: text(f.get("allocationMode")) || "lfund",
    selectedLFund: fund ? lFundName(fund) : null,
    allocG, allocF, allocC, allocS, allocI,
  };
}

export function gsFromForm(f: FormData) {
  const step = text(f.get("gsStep"));
  const n = Number(step);
  return {
    gsGrade: orNull(f.get("gsGrade")),
    gsStep: step === "" || !Number.isFinite(n) ? null : n,
    localityPay: orNull(f.get("localityPay")),
    gsStepAnchorDate: orNull(f.get("gsStepAnchorDate")),
  };
}

export interface SalaryInput {
  startDate: string;
  endDate?: string;
  annualSalaryCents: number;
  source: string;
  notes: string | null;
}

// null when the entry is not complete.
export function salaryFromForm(f: FormData, needsEnd: boolean): SalaryInput | null {
  const start = text(f.get("startDate"));
  const end = text(f.get("endDate"));
  const amount = Number(text(f.get("annualDollars")) || "x");
  if (!start || (needsEnd && !end) || !Number.isFinite(amount) || amount <= 0) return null;
  const out: SalaryInput = { startDate: start, annualSalaryCents: Math.round(amount * 100), source: text(f.get("source")) || "user_entered", notes: orNull(f.get("notes")) };
  if (needsEnd) out.endDate = end;
  return out;
}

export const FUNDS = [
  { key: "G", name: "Govt securities" },
  { key: "F", name: "Fixed income" },
  { key: "C", name: "S&P 500" },
  { key: "S", name: "Small/mid cap" },
  { key: "I", name: "International" },
] as const;

export interface Shares { G: number; F: number; C: number; S: number; I: number; equity: number }

type Weights = Partial<Pick<TspProfile, "allocationMode" | "allocG" | "allocF" | "allocC" | "allocS" | "allocI">>;

export function allocationShares(profile: Weights, reply: Omit<LFundMix, "asOfQuarter"> | null): Shares {
  if (profile.allocationMode === "lfund" && reply) return { G: reply.gPct, F: reply.fPct, C: reply.cPct, S: reply.sPct, I: reply.iPct, equity: reply.equityPct };
  const v = (k: "allocG" | "allocF" | "allocC" | "allocS" | "allocI") => profile[k] ?? 0;
  return { G: v("allocG"), F: v("allocF"), C: v("allocC"), S: v("allocS"), I: v("allocI"), equity: v("allocC") + v("allocS") + v("allocI") };
}

// Ring segments: start at the top, clockwise, angle by share of the total.
export function ringSegments(shares: Shares, cx = 70, outer = 61, inner = 43) {
  const parts = FUNDS.map((f) => ({ key: f.key, v: shares[f.key] })).filter((p) => p.v > 0);
  const total = parts.reduce((a, p) => a + p.v, 0);
  let a0 = 0;
  const pt = (r: number, a: number) => `${(cx + r * Math.sin(a)).toFixed(3)} ${(cx - r * Math.cos(a)).toFixed(3)}`;
  return parts.map((p) => {
    const sweep = (p.v / total) * 2 * Math.PI;
    const a1 = a0 + Math.min(sweep, 2 * Math.PI - 1e-6);
    const large = a1 - a0 > Math.PI ? 1 : 0;
    const d = `M ${pt(outer, a0)} A ${outer} ${outer} 0 ${large} 1 ${pt(outer, a1)} L ${pt(inner, a1)} A ${inner} ${inner} 0 ${large} 0 ${pt(inner, a0)} Z`;
    a0 += sweep;
    return { key: p.key, d };
  });
}
