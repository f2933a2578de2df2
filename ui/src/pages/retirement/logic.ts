// The retirement page's own arithmetic: dollar basis, minimum retirement age, the
// calculator's arguments and the presentation figures. Every annuity, projection and
// limit comes from the core; these only convert, add and share them out.
import { localDateKey } from "../../format/dates";
import { MINUS, shownCents } from "../../format/money";
import { cappedCola, colaFromRetirement, fullColaFromRetirement, paysSupplement, supplementSystem, systemWords } from "../../format/systems";
import { DEFAULT_EMP_PCT, type TspProfile } from "../../format/tspUnits";
import { normalizeLFundName } from "../../ipc/lfund";
import type { SalaryRow, TwinSnapshot, DriftFinding as Finding, LFundMix } from "../../ipc/replies";
export type { LFundMix, DriftFinding as Finding, TwinSnapshot, SalaryRow } from "../../ipc/replies";

export const INFLATION = 0.03;
export const WITHDRAWAL_RATE = 0.04;
export const DEFAULT_BIRTH = "1970-01-01";
// The page shows Social Security from 67, the age the twin values it at by default.
export const SS_START_AGE = 67;
const YEAR_MS = 365.25 * 86_400_000;

export type Basis = "real" | "nominal";
export type AmountBasis = "retirement" | "today" | "current";

export type { TspProfile };

export function fallbackProfile(): TspProfile {
  return {
    currentBalanceDollars: 0, allocationMode: "lfund", selectedLFund: null, allocG: 0, allocF: 0, allocC: 0, allocS: 0, allocI: 0,
    rothPct: 0, empPct: DEFAULT_EMP_PCT, priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: null,
    retirementDate: null, currentYos: 0, annualBasicPayDollars: 0, salarySource: "gs_derived", manualSalaryDollars: 0,
  };
}

export const isDate = (t: unknown): t is string => typeof t === "string" && /^\d{4}-\d{2}-\d{2}$/.test(t.slice(0, 10)) && !Number.isNaN(Date.parse(`${t.slice(0, 10)}T00:00:00Z`));
const utc = (d: string) => new Date(`${d.slice(0, 10)}T00:00:00Z`);
const iso = (d: Date) => d.toISOString().slice(0, 10);

export function addMonthsUtc(date: string, months: number): string {
  const d = utc(date);
  const day = d.getUTCDate();
  const r = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + months, 1));
  const last = new Date(Date.UTC(r.getUTCFullYear(), r.getUTCMonth() + 1, 0)).getUTCDate();
  r.setUTCDate(Math.min(day, last));
  return iso(r);
}
export const addYearsUtc = (date: string, years: number) => addMonthsUtc(date, years * 12);

export function yearsBetween(earlier: string, later: string): number {
  return (utc(later).getTime() - utc(earlier).getTime()) / YEAR_MS;
}

export interface PageDates {
  birthDate: string;
  separationDate: string;
  separationYear: number;
  hireDate: string;
  today: string;
  currentYear: number;
  // No planned date is known: the page assumes separation a year from today and says so.
  separationAssumed: boolean;
}

// The hire date is the FERS start date the user gave (stored from the years of service),
// else today less those years, else the first salary-history row; "" when none is known:
// the page says so instead of assuming one.
export function hireDateOf(profile: TspProfile, salary: SalaryRow[], fersStartDate: string | null | undefined, today: string): string {
  if (isDate(fersStartDate) && iso(utc(fersStartDate)) === fersStartDate.slice(0, 10)) return fersStartDate.slice(0, 10);
  const yos = profile.currentYos;
  if (typeof yos === "number" && Number.isFinite(yos) && yos > 0) return iso(new Date(utc(today).getTime() - Math.round(yos * 365.25) * 86_400_000));
  const first = salary[0]?.startDate;
  return isDate(first) ? first.slice(0, 10) : "";
}

// A hire date that can be kept: a real calendar day, not after today (the local day,
// which the core counts the years of service back from).
export function savableHireDate(date: string, now = new Date()): boolean {
  if (!isDate(date) || date.length !== 10 || iso(utc(date)) !== date) return false;
  return date <= localDateKey(now);
}

// The separation is the household's planned date (the one the twin and the calendar use:
// the entered date, else the birthday at the planned age), else the entered date.
export function pageDates(profile: TspProfile, salary: SalaryRow[], now = new Date(), fersStartDate: string | null = null, plannedDate: string | null = null): PageDates {
  // The user's own day, as the core counts the household's dates.
  const today = localDateKey(now);
  const birthDate = isDate(profile.birthDate) ? profile.birthDate.slice(0, 10) : DEFAULT_BIRTH;
  const planned = isDate(plannedDate) ? plannedDate.slice(0, 10) : isDate(profile.retirementDate) ? profile.retirementDate.slice(0, 10) : null;
  const separationDate = planned ?? addYearsUtc(today, 1);
  return {
    separationAssumed: planned === null,
    birthDate,
    separationDate,
    separationYear: Number(separationDate.slice(0, 4)),
    hireDate: hireDateOf(profile, salary, fersStartDate, today),
    today,
    currentYear: Number(today.slice(0, 4)),
  };
}

export function convert(cents: number | null | undefined, mode: Basis, basis: AmountBasis, separationYear: number, currentYear: number, inflation = INFLATION): number | null {
  if (cents === null || cents === undefined || !Number.isFinite(cents)) return null;
  const basisYear = basis === "retirement" ? separationYear : currentYear;
  const back = Math.max(0, basisYear - currentYear);
  const forward = Math.max(0, separationYear - basisYear);
  return mode === "real" ? Math.round(cents / (1 + inflation) ** back) : Math.round(cents * (1 + inflation) ** forward);
}

// OPM pays the monthly annuity rounded down to the dollar (5 U.S.C. 8345(b)). In other
// dollars the month is a twelfth of the converted year, rounded down again: the rounded
// month converted would fall a dollar or two short of it.
export function paidMonthlyIn(annualCents: number | null | undefined, monthlyCents: number | null | undefined, mode: Basis, basis: AmountBasis, separationYear: number, currentYear: number): number | null {
  const year = convert(annualCents, mode, basis, separationYear, currentYear);
  if (year === null || monthlyCents === null || monthlyCents === undefined) return convert(monthlyCents, mode, basis, separationYear, currentYear);
  if (year === annualCents) return monthlyCents;
  return Math.floor(year / 1200) * 100;
}

export function mraMonths(birthYear: number): number {
  if (birthYear <= 1947) return 660;
  if (birthYear >= 1953 && birthYear <= 1964) return 672;
  if (birthYear >= 1970) return 684;
  if (birthYear < 1953) return 660 + 2 * (birthYear - 1947);
  return 672 + 2 * (birthYear - 1964);
}
export const mraDate = (birthDate: string) => addMonthsUtc(birthDate, mraMonths(Number(birthDate.slice(0, 4))));

// A step's note states its dollars as the engine figured them ("$22290.00/yr"); shown
// under a card in today's or another year's dollars they are converted as its figures are.
export function noteInDollars(note: string, money: (cents: number) => string): string {
  return note.replace(/\$(\d+)\.(\d{2})/g, (_, whole: string, cents: string) => money(Number(whole) * 100 + Number(cents)));
}

// The day the supplement's earnings test starts when that is after the retirement: for a
// special-provisions or Foreign Service retiree it applies only from the minimum retirement
// age (5 U.S.C. 8421a(c); 22 U.S.C. 4071d(c)); null when it applies from the start.
export function earningsTestFrom(system: string | null | undefined, special: boolean, birthDate: string, separationDate: string): string | null {
  if (!(special || system?.startsWith("FSPS")) || !isDate(birthDate) || !isDate(separationDate)) return null;
  const mra = mraDate(birthDate);
  return separationDate < mra ? mra : null;
}

// The earliest day the engine of the user's own system lets them retire (the compute
// reply's date), with the whole-year age then and the years from today; null without one.
export function earliestRetirement(date: string | null | undefined, birthDate: string, today: string): { date: string; age: number | null; away: number } | null {
  if (!isDate(date)) return null;
  const d = date.slice(0, 10);
  const months = wholeMonthsBetween(birthDate, d);
  return { date: d, age: months === null ? null : Math.floor(months / 12), away: yearsBetween(today, d) };
}

// What dollars a figure is in, for the printed snapshot: today's, or those of the
// retirement year.
export const dollarsLabel = (basis: AmountBasis, separationYear: number, currentYear: number) =>
  basis === "retirement" && separationYear > currentYear ? `${separationYear} dollars` : "today's dollars";

// The dollars an annuity is shown in: the mode and the amounts' own basis, converted
// about the page's separation year; the birth date dates a deferred annuity's start.
export interface AnnuityDollars { mode: Basis; basis: AmountBasis; separationYear: number; currentYear: number; birthDate: string }
// A result's yearly annuity (net, and gross) and its month as paid, as shown. A deferred
// annuity is not raised before it begins, so in today's dollars it is worth what it buys
// then: its years are divided by deferralDivisor from the year it leaves (a what-if's
// own), and its month is a twelfth of that year rounded down to the dollar.
export function shownAnnuity(r: { netAnnualAnnuity: number | null; netMonthlyAnnuity: number | null; grossAnnualAnnuity?: number | null }, deferred: Deferred | null, leavesYear: number, d: AnnuityDollars) {
  const divisor = d.mode === "real" ? deferralDivisor(deferred, d.birthDate, leavesYear) : 1;
  const yearOf = (cents: number | null | undefined) => {
    const c = convert(cents, d.mode, d.basis, d.separationYear, d.currentYear);
    return c === null || divisor === 1 ? c : Math.round(c / divisor);
  };
  const yearly = yearOf(r.netAnnualAnnuity);
  const monthly = divisor === 1 || yearly === null ? paidMonthlyIn(r.netAnnualAnnuity, r.netMonthlyAnnuity, d.mode, d.basis, d.separationYear, d.currentYear) : Math.floor(yearly / 1200) * 100;
  return { yearly, monthly, gross: yearOf(r.grossAnnualAnnuity) };
}

// The pension and TSP income of a year after retirement, in the dollars asked: the net
// annuity and its monthly payment as computed (today's from recorded pay, the retirement
// year's from projected pay), the projected balance (a retirement-year amount) and 4% of
// it. The tiles, the combined card, the runway's legend and the printed snapshot all read
// it, so one household shows one figure wherever it stands.
// deferred: the member leaves before an immediate annuity is due, so it is not paid a year
// after leaving (it begins later, or never with under five years); shown as shownAnnuity
// shows it, from the birth date's start.
export interface IncomeFigures { pensionAnnual: number | null; pensionMonthly: number | null; pensionBasis: AmountBasis; balance: number | null; separationYear: number; currentYear: number; deferred?: Deferred | null; birthDate?: string }
export function retirementIncome(x: IncomeFigures, mode: Basis) {
  const cv = (c: number | null, b: AmountBasis) => convert(c, mode, b, x.separationYear, x.currentYear);
  const shown = shownAnnuity({ netAnnualAnnuity: x.pensionAnnual, netMonthlyAnnuity: x.pensionMonthly }, x.deferred ?? null, x.separationYear, { mode, basis: x.pensionBasis, separationYear: x.separationYear, currentYear: x.currentYear, birthDate: x.birthDate ?? "" });
  const pension = shown.yearly;
  const balance = cv(x.balance, "retirement");
  const draw = balance === null ? null : Math.round(balance * WITHDRAWAL_RATE);
  const pensionMonthly = shown.monthly;
  // The parts as shown, added: the total is what a user adding the figures beside it gets,
  // and a month is the annuity as paid plus a twelfth of the draw.
  const paid = x.deferred ? null : pension;
  const combined = paid === null && draw === null ? null : shownCents(paid ?? 0) + shownCents(draw ?? 0);
  const monthOf = (annual: number | null, monthly: number | null) => (annual === null ? 0 : shownCents(monthly ?? Math.round(annual / 12)));
  const combinedMonthly = combined === null ? null : monthOf(paid, pensionMonthly) + monthOf(draw, null);
  return { pension, pensionMonthly, balance, draw, combined, combinedMonthly };
}

export function readBasis(text: string | null): Basis {
  try {
    return text !== null && JSON.parse(text) === "nominal" ? "nominal" : "real";
  } catch {
    return "real";
  }
}

// ---- retirement system selection ----
export const FERS_SPECIAL_ROLES = ["leo", "firefighter", "atc", "cbpo", "nmc", "capitol_police", "scpd", "fers_special_other"];
export const CSRS_SPECIAL_ROLES = ["leo", "firefighter", "atc", "cbpo", "nmc"];

export function systemSelection(override: string | null, category: string): string {
  if (override === null || override === undefined) return FERS_SPECIAL_ROLES.includes(category) ? "FERS_SPECIAL" : "auto";
  if (override === "CSRS" || override === "CSRS_OFFSET") return CSRS_SPECIAL_ROLES.includes(category) ? "CSRS_SPECIAL" : override;
  if (override === "FERS" || override === "FERS_RAE" || override === "FERS_FRAE") return FERS_SPECIAL_ROLES.includes(category) ? "FERS_SPECIAL" : override;
  return "auto";
}

export function selectionWrite(selection: string, category: string): { systemOverride: string | null; category: string } {
  switch (selection) {
    case "CSRS_SPECIAL":
      return { systemOverride: "CSRS", category: CSRS_SPECIAL_ROLES.includes(category) ? category : "leo" };
    case "FERS_SPECIAL":
      return { systemOverride: null, category: FERS_SPECIAL_ROLES.includes(category) ? category : "fers_special_other" };
    case "CSRS":
    case "CSRS_OFFSET":
    case "FERS":
    case "FERS_RAE":
    case "FERS_FRAE":
      return { systemOverride: selection, category: "regular" };
    default:
      return { systemOverride: null, category: "regular" };
  }
}

// ---- calculator ----
export interface Period {
  from: string;
  to: string;
  annualBasicPay: number;
}

// The salary rows the pension is computed from: the recorded history, else the entry the
// twin made from the pay and FERS start date in Your info, so the page values the pension
// the dashboard shows; `standIn` says which.
export function salaryRowsFor(recorded: SalaryRow[], twin: TwinSnapshot | null): { rows: SalaryRow[]; standIn: boolean } {
  if (recorded.length) return { rows: recorded, standIn: false };
  const made = (twin?.inputs?.salaryHistory ?? []).filter((r) => isDate(r.startDate) && Number.isFinite(r.annualSalaryCents) && r.annualSalaryCents > 0);
  return { rows: made, standIn: made.length > 0 };
}

// The salary rows as pay periods up to the end date. The current salary (Your info) is paid
// after the last row: from its end when it is closed, or from today when the open row
// holds another amount, so the High-3 counts what is paid now (5 U.S.C. § 8331(4)).
export function recordedHistory(rows: SalaryRow[], endDate: string, current?: { cents: number; today: string }): Period[] {
  const sorted = [...rows].sort((a, b) => a.startDate.localeCompare(b.startDate));
  const end = endDate.slice(0, 10);
  const cents = current && Number.isFinite(current.cents) && current.cents > 0 ? Math.round(current.cents) : 0;
  const out = sorted.map((r, i) => {
    const open = !r.endDate || r.endDate === "current";
    const last = i === sorted.length - 1;
    const openEnd = last && cents && r.annualSalaryCents !== cents && current!.today.slice(0, 10) < end ? current!.today.slice(0, 10) : endDate;
    const to = open ? (sorted[i + 1]?.startDate ?? openEnd) : r.endDate!;
    return { from: r.startDate.slice(0, 10), to: to.slice(0, 10), annualBasicPay: r.annualSalaryCents };
  });
  const tail = out[out.length - 1];
  if (cents && tail && tail.to < end && tail.from < tail.to) out.push({ from: tail.to, to: end, annualBasicPay: cents });
  return out;
}

// The stand-in is one pay from the hire date on, so every 3-year window averages alike and
// the High-3's years would be the first three after the hire, when the user was never paid
// it. The pay is taken as the last three years' before the separation instead.
export function standInRows(rows: SalaryRow[], separationDate: string, currentCents: number): SalaryRow[] {
  if (rows.length !== 1 || !isDate(separationDate)) return rows;
  const from = addMonthsUtc(separationDate, -36);
  const r = rows[0];
  if (from <= r.startDate.slice(0, 10)) return rows;
  return [{ ...r, startDate: from, annualSalaryCents: currentCents > 0 ? Math.round(currentCents) : r.annualSalaryCents }];
}

// Recorded pay up to today, then each projected rate from its own day (a step or a
// promotion from its date, a raise from 1 January) up to the separation date; a projection
// never pays less than the current salary, so anticipated raises cannot lower the High-3.
export interface SalaryPeriod { from: string; annualSalaryCents: number }
export function projectedHistory(rows: SalaryRow[], periods: SalaryPeriod[], today: string, separationDate: string, currentCents = 0): Period[] {
  const out = recordedHistory(rows, today, { cents: currentCents, today });
  const floor = Number.isFinite(currentCents) && currentCents > 0 ? Math.round(currentCents) : 0;
  periods.forEach((p, i) => {
    const from = p.from > today ? p.from : today;
    const next = i + 1 < periods.length ? periods[i + 1].from : separationDate;
    const to = next < separationDate ? next : separationDate;
    if (from < to) out.push({ from, to, annualBasicPay: Math.max(p.annualSalaryCents, floor) });
  });
  return out;
}

export interface InputsForm {
  category: string;
  retirementType: string;
  foreignService: boolean;
  creditableMonths: string;
  sickLeaveHours: string;
  militaryMonths: string;
  militaryDeposited: boolean;
  coveredServiceMonths: string;
  atcFrontlineMonths: string;
  survivorElection: string;
  systemOverride: string | null;
  // Civilian service without retirement deductions (temporary or intermittent work),
  // before and from October 1982, and its deposit.
  nonDeductionMonthsBefore1982: string;
  nonDeductionMonthsFrom1982: string;
  nonDeductionDepositPaid: boolean;
  nonDeductionDepositOwed: string;
}

export type StoredInputs = { [K in keyof InputsForm]: InputsForm[K] extends string ? string | number | null : InputsForm[K] };

// Whole months from the hire date to the separation date; null unless both are dates in order.
// Whole calendar months from one date to another (an age).
// Leaving before an immediate annuity is due, the annuity waits (none under five years).
// An engine finding no immediate path says so; one taking the deferred path (62 with 5
// years: the Foreign Service's, or a deferred retirement chosen) before 62 is the same
// case. Under FERS it is unreduced from the minimum retirement age with 30 years of
// service, from 60 with 20, else from 62 (5 U.S.C. § 8413, § 8415); under CSRS and the
// Foreign Service from 62. Sick leave counts toward none of these.
// Whether a special-provisions member retires under those provisions: at 50 with 20
// covered years or at any age with 25 (5 U.S.C. § 8412(d)/(e)). Only then is a FERS
// annuity raised from retirement and the supplement's earnings test held off to the MRA;
// short of them the general paths (MRA+10, 60/20, 62/5) treat the member as any other.
export function retiresUnderSpecialProvisions(special: boolean, r: { eligibility?: { eligible: boolean; usedCombination?: { minAge?: number | null; minYos: number } } } | null | undefined): boolean {
  const rule = r?.eligibility?.eligible ? r.eligibility.usedCombination : undefined;
  if (!special || !rule) return false;
  return (rule.minAge === 50 && rule.minYos === 20) || (rule.minAge == null && rule.minYos === 25);
}

export type Deferred = "at62" | "at60" | "atMra" | "none";
export function deferredAnnuity(r: { system?: string; eligibility?: { eligible: boolean; usedCombination?: { minAge?: number | null; minYos: number } }; totalServiceMonths: number; sickLeaveServiceMonths?: number } | null | undefined, birthDate: string, separationDate: string): Deferred | null {
  if (!r || !r.eligibility) return null;
  const months = wholeMonthsBetween(birthDate, separationDate);
  const later = (): Deferred | null => {
    const years = Math.floor((r.totalServiceMonths - (r.sickLeaveServiceMonths ?? 0)) / 12);
    const kind: Deferred = !r.system?.startsWith("FERS") ? "at62" : years >= 30 ? "atMra" : years >= 20 ? "at60" : "at62";
    // Already of that age: paid from the separation.
    return months !== null && months >= deferredStartMonths(kind, birthDate) ? null : kind;
  };
  if (!r.eligibility.eligible) return r.totalServiceMonths >= 60 ? later() ?? "at62" : "none";
  if (r.eligibility.usedCombination?.minAge === 62 && months !== null && months < 62 * 12) return later();
  return null;
}

// The age in months at which a deferred annuity begins.
export function deferredStartMonths(kind: Deferred, birthDate: string): number {
  return kind === "at60" ? 60 * 12 : kind === "atMra" ? mraMonths(Number(birthDate.slice(0, 4))) : 62 * 12;
}
// The year and month (1-12) it begins: the first day of the month after the one the age is
// reached in (5 U.S.C. § 8464(a)(1)(B)), so a December birthday's begins the next January.
// The age is reached on the birthday itself, as wholeMonthsBetween counts it for
// deferredAnnuity: born on 1 December, 60 on 1 December and paid from 1 January.
export function deferredStart(kind: Deferred, birthDate: string): { year: number; month: number } {
  const index = Number(birthDate.slice(5, 7)) + deferredStartMonths(kind, birthDate);
  return { year: Number(birthDate.slice(0, 4)) + Math.floor(index / 12), month: (index % 12) + 1 };
}
export const deferredStartYear = (kind: Deferred, birthDate: string): number => deferredStart(kind, birthDate).year;
// What prices take off a deferred annuity, unraised from the separation year to the year
// it begins: the divisor that gives its worth then in today's dollars (1 when none waits).
export function deferralDivisor(kind: Deferred | null, birthDate: string, separationYear: number): number {
  if (!kind || kind === "none" || !isDate(birthDate)) return 1;
  return (1 + INFLATION) ** Math.max(0, deferredStartYear(kind, birthDate) - separationYear);
}
// "62", "60", or the minimum retirement age with its months ("56 and 6 months").
export function deferredAgeWords(kind: Deferred, birthDate: string): string {
  const m = deferredStartMonths(kind, birthDate);
  const age = m % 12 ? `${Math.floor(m / 12)} and ${m % 12} months` : String(m / 12);
  return kind === "atMra" ? `your minimum retirement age, ${age}` : age;
}

export function wholeMonthsBetween(from: string, to: string): number | null {
  if (!isDate(from) || !isDate(to) || to.slice(0, 10) < from.slice(0, 10)) return null;
  const [fy, fm, fd] = from.slice(0, 10).split("-").map(Number);
  const [ty, tm, td] = to.slice(0, 10).split("-").map(Number);
  return (ty - fy) * 12 + (tm - fm) - (td < fd ? 1 : 0);
}

// Months of service, both days counted, as the core counts them: the whole months, and one
// more when the days past them make 30 (hired on the 1st, out on the 31st of a later month).
// A count that differs from the core's reads there as one typed over the dates.
export function serviceMonths(hireDate: string, separationDate: string): number | null {
  const whole = wholeMonthsBetween(hireDate, separationDate);
  if (whole === null) return null;
  const days = Number(separationDate.slice(8, 10)) - Number(hireDate.slice(8, 10));
  return whole + Math.floor(((days < 0 ? days + 30 : days) + 1) / 30);
}

// The civilian service is counted from the dates each time (hire date to the planned
// separation); the form's creditableMonths holds only a count the user typed over it,
// "" for none. A stored count equal to the dates' one is no override.
export function formFromStored(s: Partial<Record<keyof InputsForm, unknown>> | null, monthsFromDates: number | null = null): InputsForm {
  const text = (v: unknown, d: string) => (v === null || v === undefined ? d : String(v));
  const stored = s?.creditableMonths;
  const override = stored === null || stored === undefined || (monthsFromDates !== null && Number(stored) === monthsFromDates) ? "" : String(stored);
  return {
    category: text(s?.category, "regular"),
    retirementType: text(s?.retirementType, "voluntary_immediate"),
    foreignService: s?.foreignService === true,
    creditableMonths: override,
    sickLeaveHours: text(s?.sickLeaveHours, "0"),
    militaryMonths: text(s?.militaryMonths, "0"),
    militaryDeposited: s?.militaryDeposited === true,
    coveredServiceMonths: text(s?.coveredServiceMonths, ""),
    atcFrontlineMonths: text(s?.atcFrontlineMonths, ""),
    survivorElection: text(s?.survivorElection, "none"),
    systemOverride: typeof s?.systemOverride === "string" ? s.systemOverride : null,
    nonDeductionMonthsBefore1982: text(s?.nonDeductionMonthsBefore1982, ""),
    nonDeductionMonthsFrom1982: text(s?.nonDeductionMonthsFrom1982, ""),
    nonDeductionDepositPaid: s?.nonDeductionDepositPaid === true,
    nonDeductionDepositOwed: text(s?.nonDeductionDepositOwed, ""),
  };
}

const wholeOrNull = (t: string) => {
  if (t.trim() === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? Math.round(n) : null;
};

export function storedFromForm(f: InputsForm) {
  return {
    category: f.category,
    retirementType: f.retirementType,
    foreignService: f.foreignService,
    creditableMonths: wholeOrNull(f.creditableMonths),
    sickLeaveHours: wholeOrNull(f.sickLeaveHours),
    militaryMonths: wholeOrNull(f.militaryMonths),
    militaryDeposited: f.militaryDeposited,
    coveredServiceMonths: wholeOrNull(f.coveredServiceMonths),
    atcFrontlineMonths: wholeOrNull(f.atcFrontlineMonths),
    survivorElection: f.survivorElection,
    systemOverride: f.systemOverride,
    nonDeductionMonthsBefore1982: wholeOrNull(f.nonDeductionMonthsBefore1982),
    nonDeductionMonthsFrom1982: wholeOrNull(f.nonDeductionMonthsFrom1982),
    nonDeductionDepositPaid: f.nonDeductionDepositPaid,
    nonDeductionDepositOwed: wholeOrNull(f.nonDeductionDepositOwed),
  };
}

// The service-credit counts a career can hold: a hundred years of months or of work hours.
const SERVICE_COUNTS: Array<[keyof InputsForm, string, number, string]> = [
  ["creditableMonths", "Civilian service", 1200, "months"],
  ["sickLeaveHours", "Unused sick leave", 208700, "hours"],
  ["militaryMonths", "Military service", 1200, "months"],
  ["coveredServiceMonths", "Months in the qualifying role", 1200, "months"],
  ["atcFrontlineMonths", "Frontline controller months", 1200, "months"],
  ["nonDeductionMonthsBefore1982", "Service without deductions before October 1982", 1200, "months"],
  ["nonDeductionMonthsFrom1982", "Service without deductions from October 1982", 1200, "months"],
];

// Words for the first service-credit entry that can't be right, or null. Such an entry is
// neither saved nor counted until it is mended.
export function serviceEntryProblem(f: InputsForm): string | null {
  for (const [key, label, most, unit] of SERVICE_COUNTS) {
    const text = String(f[key] ?? "").trim();
    if (text === "") continue;
    const n = Number(text);
    if (!Number.isFinite(n)) continue;
    if (n < 0) return `${label} can't be negative. It isn't saved or counted until it is 0 or more.`;
    if (n > most) return `${label}: ${Math.round(n).toLocaleString("en-US")} ${unit} is more than a hundred years. Check the figure: it isn't saved or counted until it is ${most.toLocaleString("en-US")} ${unit} or less.`;
  }
  const owed = Number(f.nonDeductionDepositOwed.trim());
  if (f.nonDeductionDepositOwed.trim() !== "" && Number.isFinite(owed)) {
    if (owed < 0) return "The deposit owed can't be negative. It isn't saved or counted until it is 0 or more.";
    if (owed > 10_000_000) return "The deposit owed is more than $10,000,000. Check the figure: it isn't saved or counted until it is less.";
  }
  return null;
}

export interface CalcInput {
  employee: { birthDate: string; hireDate: string; separationDate: string; category: string };
  payHistory: Period[];
  serviceCredit: {
    creditableCivilianMonths: number; unusedSickLeaveHours: number; depositedMilitaryMonths: number; undepositedMilitaryMonths: number;
    depositedNonDeductionMonths?: number; undepositedNonDeductionMonths?: number; undepositedPre1982NonDeductionMonths?: number; nonDeductionDepositDue?: number;
  };
  survivorElection?: { id: string };
  retirementType: string;
  asOfDate: string;
  // The Social Security estimate at 62 from the statement (monthly cents): the CSRS Offset
  // is figured from it.
  socialSecurity?: { monthlySsBenefitWithOffsetService: number; isSsEligible: boolean };
}

// The civilian months the pension counts: the user's override, else hire date to separation.
export function civilianMonths(f: InputsForm, hireDate: string, separationDate: string): number | null {
  if (f.creditableMonths.trim() !== "") return Number(f.creditableMonths);
  return serviceMonths(hireDate, separationDate);
}

export function calculatorInput(f: InputsForm, dates: { birthDate: string; hireDate: string; separationDate: string; today: string }, payHistory: Period[], ssAt62YearlyDollars: number | null = null, ssAtFraYearlyDollars: number | null = null): CalcInput | null {
  if (serviceEntryProblem(f)) return null;
  const months = civilianMonths(f, dates.hireDate, dates.separationDate);
  const hours = Number(f.sickLeaveHours);
  if (!isDate(dates.hireDate) || !payHistory.length || months === null || f.sickLeaveHours.trim() === "" || !Number.isFinite(months) || months < 0 || !Number.isFinite(hours) || hours < 0) return null;
  const mil = Math.round(Number(f.militaryMonths.trim() === "" ? 0 : f.militaryMonths)) || 0;
  const input: CalcInput = {
    employee: { birthDate: dates.birthDate, hireDate: dates.hireDate, separationDate: dates.separationDate, category: f.category },
    payHistory,
    serviceCredit: {
      creditableCivilianMonths: Math.max(0, Math.round(months)),
      unusedSickLeaveHours: Math.max(0, hours),
      depositedMilitaryMonths: f.militaryDeposited ? mil : 0,
      undepositedMilitaryMonths: f.militaryDeposited ? 0 : mil,
    },
    retirementType: f.retirementType,
    asOfDate: dates.today,
  };
  Object.assign(input.serviceCredit, nonDeductionCredit(f));
  if (f.survivorElection !== "none") input.survivorElection = { id: f.survivorElection };
  if (ssAt62YearlyDollars !== null && Number.isFinite(ssAt62YearlyDollars) && ssAt62YearlyDollars > 0)
    input.socialSecurity = { monthlySsBenefitWithOffsetService: benefitWhenAnnuityBeginsCents(dates.birthDate, dates.separationDate, Math.round((ssAt62YearlyDollars / 12) * 100), ssAtFraYearlyDollars !== null && ssAtFraYearlyDollars > 0 ? Math.round((ssAtFraYearlyDollars / 12) * 100) : null), isSsEligible: true };
  return input;
}

// Social Security's age in whole months by the end of a month ("YYYY-MM"): an age is
// reached on the day before the birthday.
export function ssAgeMonthsByEndOf(birthDate: string, month: string): number {
  const reached = new Date(Date.UTC(Number(birthDate.slice(0, 4)), Number(birthDate.slice(5, 7)) - 1, Number(birthDate.slice(8, 10)) - 1));
  return Number(month.slice(0, 4)) * 12 + Number(month.slice(5, 7)) - (reached.getUTCFullYear() * 12 + reached.getUTCMonth() + 1);
}
// The monthly benefit (cents) payable for the first month with both the annuity, which
// begins the month after the separation, and Social Security: the month a CSRS Offset
// starts (5 U.S.C. § 8349(a)(2)). The statement's figure at 62 when that month comes by the
// first month one is 62 throughout; else the full-age amount (taken back from the figure at 62 when none is given) at the age
// reached in that month. The twin values the dashboard's pension the same way.
export function benefitWhenAnnuityBeginsCents(birthDate: string, separationDate: string, at62Cents: number, fullAgeCents: number | null): number {
  if (!isDate(birthDate) || !isDate(separationDate)) return at62Cents;
  const age = ssAgeMonthsByEndOf(birthDate, addMonthsUtc(`${separationDate.slice(0, 7)}-01`, 1));
  // The figure at 62 is the one for the first month one is 62 throughout: the month 62 is
  // reached in when that is on its first day, else the month after.
  if (age <= 62 * 12 + (birthDate.slice(8, 10) === "02" ? 0 : 1)) return at62Cents;
  const full = fullAgeCents !== null && fullAgeCents > 0 ? fullAgeCents : at62Cents / ssClaimFactor(birthDate, 62 * 12);
  return Math.round(full * ssClaimFactor(birthDate, age));
}

// The engine's counts for service without deductions, as the twin counts them: paid, all of
// it is deposited service; unpaid, the part before October 1982 and the deposit owed (cents)
// go to their own counts and the later part is undeposited. Empty when none is entered.
export function nonDeductionCredit(f: InputsForm): Partial<CalcInput["serviceCredit"]> {
  const count = (t: string) => Math.max(0, Math.round(Number(t.trim() === "" ? 0 : t)) || 0);
  const before = count(f.nonDeductionMonthsBefore1982);
  const from = count(f.nonDeductionMonthsFrom1982);
  if (before + from === 0) return {};
  if (f.nonDeductionDepositPaid) return { depositedNonDeductionMonths: before + from };
  const out: Partial<CalcInput["serviceCredit"]> = {};
  if (from) out.undepositedNonDeductionMonths = from;
  if (before) {
    out.undepositedPre1982NonDeductionMonths = before;
    const owed = count(f.nonDeductionDepositOwed);
    if (owed) out.nonDeductionDepositDue = owed * 100;
  }
  return out;
}

// The snapshot's line on military service: what counts, and what would with the deposit.
export function militaryCreditText(c: { depositedMilitaryMonths: number; undepositedMilitaryMonths: number }): string {
  if (c.undepositedMilitaryMonths > 0) return `none — ${c.undepositedMilitaryMonths} mo not credited until the deposit is paid (and any military retired pay waived)`;
  return c.depositedMilitaryMonths > 0 ? `${c.depositedMilitaryMonths} mo (deposit paid)` : "none entered";
}

export function computeArgs(input: CalcInput, f: InputsForm) {
  return { input, foreignService: f.foreignService, systemOverride: f.systemOverride, coveredServiceMonths: wholeOrNull(f.coveredServiceMonths), atcFrontlineMonths: wholeOrNull(f.atcFrontlineMonths) };
}

// The statement's monthly figures (cents) a what-if takes the Social Security benefit from.
export interface WhatIfSs { at62Cents: number; fullAgeCents: number | null }
export function whatIfSs(ssAt62YearlyDollars: number | null, ssAtFraYearlyDollars: number | null): WhatIfSs | null {
  if (ssAt62YearlyDollars === null || !(ssAt62YearlyDollars > 0)) return null;
  const monthly = (y: number) => Math.round((y / 12) * 100);
  return { at62Cents: monthly(ssAt62YearlyDollars), fullAgeCents: ssAtFraYearlyDollars !== null && ssAtFraYearlyDollars > 0 ? monthly(ssAtFraYearlyDollars) : null };
}

export const PENSION_WHATIFS: { name: string; change: (i: CalcInput, ss?: WhatIfSs | null) => CalcInput }[] = [
  { name: "Retire 1 year earlier", change: (i, ss) => shift(i, -1, -12, ss) },
  { name: "Retire 1 year later", change: (i, ss) => shift(i, 1, 12, ss) },
  { name: "Retire 3 years later", change: (i, ss) => shift(i, 3, 36, ss) },
  { name: "Switch survivor election to full", change: (i) => ({ ...i, survivorElection: { id: "full" } }) },
  { name: "Drop survivor election", change: (i) => { const { survivorElection: _, ...rest } = i; return rest; } },
];
function shift(i: CalcInput, years: number, months: number, ss?: WhatIfSs | null): CalcInput {
  const separationDate = addYearsUtc(i.employee.separationDate, years);
  const out: CalcInput = {
    ...i,
    employee: { ...i.employee, separationDate },
    serviceCredit: { ...i.serviceCredit, creditableCivilianMonths: Math.max(0, i.serviceCredit.creditableCivilianMonths + months) },
  };
  // The CSRS Offset takes the benefit payable when the moved annuity begins.
  if (i.socialSecurity && ss)
    out.socialSecurity = { ...i.socialSecurity, monthlySsBenefitWithOffsetService: benefitWhenAnnuityBeginsCents(i.employee.birthDate, separationDate, ss.at62Cents, ss.fullAgeCents) };
  return out;
}

export const RETIREMENT_TYPES: [string, string][] = [
  ["voluntary_immediate", "Voluntary immediate"], ["mra_plus_10", "MRA + 10 (reduced)"], ["mra_plus_10_postponed", "MRA + 10 (postponed)"],
  ["deferred", "Deferred (paid from a later age)"], ["dsr", "Discontinued Service Retirement"], ["vera", "VERA / VSIP early-out"], ["disability", "Disability"],
];

export interface SupplementArgs {
  retirementAge: number;
  yearsOfService: number;
  mraYears: number;
  retirementType: string;
  ssPiaAt62Dollars: number | null;
  category?: string;
  civilianYearsOfService: number;
  system?: string;
}

// Deposited military service counts toward the years that make the supplement due (sick
// leave does not); the amount is earned by civilian service alone. A special-provision
// role is sent so its own age and service rule applies.
export function supplementArgs(system: string | undefined, credit: { creditableCivilianMonths: number; depositedMilitaryMonths: number }, birthDate: string, separationDate: string, retirementType: string, ssYearlyText: string, category = "regular"): SupplementArgs | null {
  if (!system || !(system.startsWith("FERS") || system.startsWith("FSPS"))) return null;
  if (!isDate(birthDate) || !isDate(separationDate)) return null;
  const age = yearsBetween(birthDate, separationDate);
  if (!(age >= 0 && age <= 130)) return null;
  if (!RETIREMENT_TYPES.some(([v]) => v === retirementType)) return null;
  return {
    retirementAge: Math.floor(age),
    yearsOfService: (credit.creditableCivilianMonths + credit.depositedMilitaryMonths) / 12,
    mraYears: Math.floor(mraMonths(Number(birthDate.slice(0, 4))) / 12),
    retirementType,
    ssPiaAt62Dollars: ssUsable(ssYearlyText),
    ...(FERS_SPECIAL_ROLES.includes(category) ? { category } : {}),
    civilianYearsOfService: credit.creditableCivilianMonths / 12,
    // The Foreign Service's supplement is due on its own terms.
    ...(system.startsWith("FSPS") ? { system } : {}),
  };
}

// The Social Security entry: typed monthly, kept as the yearly text.
export function ssYearly(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
}
// The core stores a benefit at 62 of at most $200,000 a year; a larger entry is a typing
// slip (an extra digit), refused with a message rather than sent and counted.
export const SS_AT_62_YEARLY_CAP = 200_000;
export const SS_AT_62_MONTHLY_CAP = Math.floor(SS_AT_62_YEARLY_CAP / 12);
export function ssEntryProblem(yearlyText: string): string | null {
  const y = ssYearly(yearlyText);
  return y !== null && y > SS_AT_62_YEARLY_CAP
    ? `That is more than $${SS_AT_62_MONTHLY_CAP.toLocaleString("en-US")} a month. Check the figure on your statement: it isn't saved or counted until it is $${SS_AT_62_MONTHLY_CAP.toLocaleString("en-US")} or less.`
    : null;
}
// The yearly benefit the figures use: none while the entry is refused.
export const ssUsable = (yearlyText: string): number | null => (ssEntryProblem(yearlyText) ? null : ssYearly(yearlyText));
export function yearlyTextFromMonthly(monthly: string): string {
  if (monthly.trim() === "") return "";
  const m = Number(monthly);
  return Number.isFinite(m) && m >= 0 ? String(Math.round(m * 12)) : "";
}
export const monthlyFromYearlyText = (yearly: string) => {
  const y = ssYearly(yearly);
  return y === null ? "" : String(Math.round(y / 12));
};
// Social Security's full retirement age in months for a birth date, as the core counts
// it: a January 1 birthday counts as the year before; 67 without a readable date.
export function ssFullRetirementMonths(birthDate: string): number {
  if (!isDate(birthDate)) return 804;
  let year = Number(birthDate.slice(0, 4));
  if (birthDate.slice(5, 10) === "01-01") year -= 1;
  if (year <= 1937) return 780;
  if (year <= 1942) return 780 + 2 * (year - 1937);
  if (year <= 1954) return 792;
  if (year <= 1959) return 792 + 2 * (year - 1954);
  return 804;
}
// The share of the full benefit paid when claiming at `months` of age: 5/9 % less a month
// for the first 36 months early, 5/12 % beyond; after full retirement age a credit a month
// (8 % a year for births from 1943) up to 70.
export function ssClaimFactor(birthDate: string, months: number): number {
  const fra = ssFullRetirementMonths(birthDate);
  if (months < fra) {
    const early = fra - months;
    const first = Math.min(early, 36);
    return Math.max((3600 - first * 20 - (early - first) * 15) / 3600, 0);
  }
  let year = isDate(birthDate) ? Number(birthDate.slice(0, 4)) : 1960;
  if (isDate(birthDate) && birthDate.slice(5, 10) === "01-01") year -= 1;
  const perYear = year < 1925 ? 3 : Math.min(8, 3 + 0.5 * Math.floor((year - 1923) / 2));
  return 1 + ((Math.min(months, 840) - fra) * perYear) / 1200;
}
// The yearly benefit from 67 in cents. The statement's yearly figure at full retirement age,
// when entered, is the full-age amount as it stands; else the entered benefit at 62 is taken
// back to it with the reduction at 62. Then on to 67 with that birth year's factor.
export const ssAtStartCents = (yearlyAt62Dollars: number, birthDate: string, yearlyAtFraDollars: number | null = null) =>
  yearlyAtFraDollars !== null && yearlyAtFraDollars > 0
    ? Math.round(yearlyAtFraDollars * ssClaimFactor(birthDate, SS_START_AGE * 12) * 100)
    : Math.round(((yearlyAt62Dollars * ssClaimFactor(birthDate, SS_START_AGE * 12)) / ssClaimFactor(birthDate, 62 * 12)) * 100);
// "67" or "66 and 2 months".
export function ssFullRetirementText(birthDate: string): string {
  const m = ssFullRetirementMonths(birthDate);
  return m % 12 ? `${Math.floor(m / 12)} and ${m % 12} months` : String(m / 12);
}

// ---- TSP ----
// What the agency puts in, in percent of pay: 1 % automatic, all of the first 3 %, half
// of the next 2 %.
export function agencyPercent(ratePct: number): number {
  const r = Math.max(0, ratePct);
  return 1 + Math.min(r, 3) + 0.5 * Math.min(2, Math.max(0, r - 3));
}
export function matchLostCents(ratePct: number, payCents: number): number {
  return Math.max(0, Math.round(((5 - agencyPercent(ratePct)) / 100) * payCents));
}

// Only FERS and uniformed-services (BRS) members get agency TSP contributions
// (5 U.S.C. § 8432(c)); CSRS, CSRS Offset and FSRDS members get none.
export const noAgencyContributions = (retirementSystem: string | null | undefined) => typeof retirementSystem === "string" && /^(CSRS|FSRDS)/i.test(retirementSystem);

// retirementSystem: the page's resolved system; one without agency money is sent as such.
export function projectionBaseline(p: TspProfile, dates: PageDates, retirementSystem: string | null = null) {
  if (p.system !== "FERS" && p.system !== "BRS") return null;
  if (!(dates.birthDate < dates.separationDate)) return null;
  const lf = p.allocationMode === "lfund" && p.selectedLFund ? p.selectedLFund : null;
  return {
    asOfDate: dates.today,
    birthDate: dates.birthDate,
    retirementDate: dates.separationDate,
    separationDate: dates.separationDate,
    currentBalanceCents: Math.round((p.currentBalanceDollars || 0) * 100),
    currentAllocation: lf ? { lFunds: { [lf]: 1 } } : { g: (p.allocG || 0) / 100, f: (p.allocF || 0) / 100, c: (p.allocC || 0) / 100, s: (p.allocS || 0) / 100, i: (p.allocI || 0) / 100 },
    system: noAgencyContributions(retirementSystem) ? retirementSystem! : p.system,
    currentYearsOfService: p.currentYos || 0,
    employeeContributionFraction: (p.empPct || 0) / 100,
    annualBasicPayCents: Math.round((p.annualBasicPayDollars || 0) * 100),
    rothFraction: (p.rothPct || 0) / 100,
    priorYearFicaWagesCents: Math.round((p.priorYearFicaDollars || 0) * 100),
    mode: p.forwardReturnAssumption,
  };
}

export const TSP_WHATIFS = [
  { name: "Add $200 / pay period", extraContributionPerPayPeriodDollars: 200 },
  { name: "Add $500 / pay period", extraContributionPerPayPeriodDollars: 500 },
  { name: "Switch to 100% Roth", rothFractionOverride: 1 },
];

// The L fund whose mix the simulation needs: the page's profile, else the snapshot's.
export function monteCarloLFund(s: TwinSnapshot | null, live: Pick<TspProfile, "allocationMode" | "selectedLFund"> | null): string | null {
  const prof = s?.inputs?.tsp?.profile;
  const p = live && typeof live.allocationMode === "string" ? live : prof;
  if (!p || p.allocationMode !== "lfund" || typeof p.selectedLFund !== "string") return null;
  return normalizeLFundName(p.selectedLFund);
}

// With an L fund named, its mix (none until it is known: an L-fund investor's individual
// shares are all 0 and would read as all G). The page's own profile, when given, stands
// over the snapshot's: a rate changed on the page reaches the range at once, not after the
// twin is recomputed and the page loaded again.
// What the simulation is asked: the three fields after the flat ones only beside a projection.
export interface MonteCarloInput {
  currentBalanceCents: number;
  yearsToRetirement: number;
  fundAllocation: { g: number; f: number; c: number; s: number; i: number };
  contributionAnnualCents: number;
  contributionsByYearCents?: number[];
  firstYearFraction?: number;
  lastYearFraction?: number;
  meanReturn?: number;
}

// With the balance projection given, the range follows its path: the same start balance,
// the same years (the rest of this one first), the same contributions year by year on the
// same pay, and the same mean return, so the projected line lies within the range. The
// retirement year, like the projection's, ends on the line's retirement day.
export function monteCarloInput(s: TwinSnapshot | null, now = new Date(), lfund: { name: string | null; mix: LFundMix | null } = { name: null, mix: null }, live: TspProfile | null = null, retirementSystem: string | null = null, line: { averageWeightedReturn?: number; yearlyBreakdown?: { year: number; beginBalanceCents?: number; weightedReturn?: number; totalAnnualAdditionsCents?: number }[] } | null = null, lineRetirementDate: string | null = null): MonteCarloInput | null {
  const flat = flatMonteCarloInput(s, now, lfund, live, retirementSystem);
  const rows = line?.yearlyBreakdown ?? [];
  if (!flat || !rows.length || rows.some((r) => typeof r.totalAnnualAdditionsCents !== "number") || typeof rows[0].beginBalanceCents !== "number") return flat;
  const rate = rows[0].weightedReturn ?? line!.averageWeightedReturn;
  if (!(rows[0].beginBalanceCents! > 0) || typeof rate !== "number") return flat;
  return { ...flat, currentBalanceCents: rows[0].beginBalanceCents!, yearsToRetirement: rows.length, contributionsByYearCents: rows.map((r) => r.totalAnnualAdditionsCents!), firstYearFraction: restOfYearFraction(now), ...(isDate(lineRetirementDate) ? { lastYearFraction: yearFractionThrough(lineRetirementDate) } : {}), meanReturn: rate };
}

const daysInYear = (y: number) => (Date.UTC(y + 1, 0, 1) - Date.UTC(y, 0, 1)) / 86_400_000;

// The share of a day's year up to and including the day.
export function yearFractionThrough(day: string): number {
  const y = Number(day.slice(0, 4));
  const days = (utc(day.slice(0, 10)).getTime() - Date.UTC(y, 0, 1)) / 86_400_000 + 1;
  return days / daysInYear(y);
}

// The share of the year still to come, today (the user's own day) included, as the balance
// projection counts it.
export function restOfYearFraction(now: Date): number {
  const y = now.getFullYear();
  const today = Date.UTC(y, now.getMonth(), now.getDate());
  const days = (Date.UTC(y, 11, 31) - today) / 86_400_000 + 1;
  return days / daysInYear(y);
}

function flatMonteCarloInput(s: TwinSnapshot | null, now: Date, lfund: { name: string | null; mix: LFundMix | null }, live: TspProfile | null, retirementSystem: string | null): MonteCarloInput | null {
  if (!s) return null;
  const tsp = s.inputs?.tsp;
  const prof = { ...(tsp?.profile ?? {}), ...(live ?? {}) };
  const balance = live ? Math.round((live.currentBalanceDollars || 0) * 100)
    : typeof tsp?.currentBalanceCents === "number" ? tsp.currentBalanceCents : typeof prof.currentBalanceDollars === "number" ? Math.round(prof.currentBalanceDollars * 100) : null;
  if (balance === null || !(balance > 0)) return null;
  let years = 20;
  if (isDate(prof.retirementDate)) years = Math.max(1, Math.round((utc(prof.retirementDate).getTime() - now.getTime()) / YEAR_MS));
  let f: { g: number; f: number; c: number; s: number; i: number };
  if (lfund.name) {
    if (!lfund.mix) return null;
    const m = lfund.mix;
    f = { g: m.gPct / 100, f: m.fPct / 100, c: m.cPct / 100, s: m.sPct / 100, i: m.iPct / 100 };
  } else {
    f = { g: (prof.allocG ?? 0) / 100, f: (prof.allocF ?? 0) / 100, c: (prof.allocC ?? 0) / 100, s: (prof.allocS ?? 0) / 100, i: (prof.allocI ?? 0) / 100 };
    if (!f.g && !f.f && !f.c && !f.s && !f.i) f.g = 1;
  }
  // What goes in each year: the employee's share and, under FERS and BRS, the agency's,
  // as in the projection the range is drawn beside.
  const pay = prof.annualBasicPayDollars;
  const rate = typeof prof.empPct === "number" ? prof.empPct : DEFAULT_EMP_PCT;
  const agency = (prof.system === "FERS" || prof.system === "BRS") && !noAgencyContributions(retirementSystem) ? agencyPercent(rate) : 0;
  const contribution = typeof pay === "number" && Number.isFinite(pay) ? Math.round((pay * 100 * (rate + agency)) / 100) : 0;
  return { currentBalanceCents: balance, yearsToRetirement: years, fundAllocation: f, contributionAnnualCents: contribution };
}

export interface LimitFigures {
  pay: number;
  yours: number;
  limit: number;
  gap: number;
  atLimit: boolean;
  perPeriod: number | null;
  maxRate: number | null;
  fill: number;
  bumps: number[];
}

export function limitFigures(basicPayDollars: number, empPct: number, electiveDeferralCents: number): LimitFigures {
  const pay = Math.round((basicPayDollars || 0) * 100);
  const yours = Math.round(((empPct || 0) / 100) * pay);
  const limit = electiveDeferralCents;
  const gap = Math.max(0, limit - yours);
  const maxRate = pay > 0 ? Math.round((limit / pay) * 1000) / 10 : null;
  const bumps = [5, 10, 15];
  if (maxRate !== null && !bumps.includes(maxRate)) bumps.push(maxRate);
  return { pay, yours, limit, gap, atLimit: yours >= limit, perPeriod: gap > 0 ? Math.round(gap / 26) : null, maxRate, fill: limit > 0 ? Math.min(1, yours / limit) : 0, bumps };
}

export function allocationText(p: Pick<TspProfile, "allocationMode" | "selectedLFund" | "allocG" | "allocF" | "allocC" | "allocS" | "allocI">): string {
  if (p.allocationMode === "lfund" && p.selectedLFund) return p.selectedLFund;
  const parts = (["G", "F", "C", "S", "I"] as const).map((k) => [k, p[`alloc${k}`] as number] as const).filter(([, v]) => v);
  return parts.length ? parts.map(([k, v]) => `${k} ${v}%`).join(" · ") : "—";
}

export function axisLabel(dollars: number): string {
  if (dollars >= 1_000_000) return `$${(dollars / 1_000_000).toFixed(1)}M`;
  if (dollars >= 1000) return `$${Math.round(dollars / 1000)}k`;
  return `$${Math.round(dollars)}`;
}

// ---- runway ----
export type Series = "salary" | "pension" | "srs" | "tsp" | "ssa";
export const SERIES: Series[] = ["salary", "pension", "srs", "tsp", "ssa"];
export interface RunwayRow { year: number; age: number; salary: number; pension: number; srs: number; tsp: number; ssa: number }
export interface Milestone { year: number; label: string; age: number; bold: boolean }

export interface RunwayInputs {
  birthDate: string;
  separationDate: string;
  currentYear: number;
  // Today's date: the "Today" mark gives the age now, not the age reached this year.
  today?: string;
  mode: Basis;
  pensionCents: number;
  tspDrawCents: number;
  // The supplement is figured from the Social Security estimate in today's dollars, so it
  // is in today's dollars too; paid flat in the dollars of the retirement year.
  supplementCents: number;
  ssAt62Cents: number;
  // The statement's yearly figure at full retirement age; 0 or absent: none entered.
  ssAtFraCents?: number;
  schedule: number[] | null;
  basicPayCents: number;
  // Which dollars pensionCents is in: a pension from recorded pay is already in today's
  // dollars, one from projected pay is the nominal amount at retirement (the default).
  pensionBasis?: AmountBasis;
  // The monthly annuity as paid (rounded down to the dollar), in pensionCents' dollars: a
  // month of the runway pays it as the tiles do, not a twelfth of the year.
  pensionMonthlyCents?: number | null;
  // The earliest retirement date the engine of the user's system gives; the FERS minimum
  // retirement age without one.
  earliestDate?: string | null;
  // The user's retirement system: whether a supplement is paid and how the pension keeps
  // up with prices; FERS without one.
  system?: string | null;
  // A special-provision retiree (law enforcement, firefighter, air traffic controller):
  // a FERS annuity's raise is paid from retirement, not from 62.
  special?: boolean;
  // Leaving before an immediate annuity is due: the deferred annuity begins the month after
  // the member reaches its age (5 U.S.C. § 8413, § 8464(a)(1)(B), § 8338(a)), none with
  // under five years; no supplement.
  deferred?: Deferred | null;
  // False when this retirement pays no supplement (MRA+10, a deferred annuity): no
  // "Supplement ends" mark.
  supplementDue?: boolean;
}

// A year's annuity as a month paid: scaled by the computed monthly payment's share of the
// annual annuity (OPM rounds the month down to the dollar), else a twelfth.
export function paidMonthOf(yearly: number, pensionAnnual: number, pensionMonthly: number | null): number {
  return pensionMonthly && pensionAnnual > 0 ? (yearly * pensionMonthly) / pensionAnnual : yearly / 12;
}

// A month of a runway year, each part as it is shown: the annuity as paid, the rest a
// twelfth of the year.
function monthOfRow(r: RunwayRow | undefined, pensionAnnual: number, pensionMonthly: number | null): number {
  if (!r) return 0;
  return shownCents(paidMonthOf(r.pension, pensionAnnual, pensionMonthly)) + shownCents(r.salary / 12) + shownCents(r.srs / 12) + shownCents(r.tsp / 12) + shownCents(r.ssa / 12);
}

export function runway(x: RunwayInputs) {
  if (!isDate(x.birthDate) || !isDate(x.separationDate)) return null;
  const birthYear = Number(x.birthDate.slice(0, 4));
  const sepYear = Number(x.separationDate.slice(0, 4));
  const last = birthYear + 90;
  if (!(last > x.currentYear)) return null;
  // A Social Security statement quotes today's dollars: grown to each year in future
  // dollars, never deflated.
  const ssFra = ssAtStartCents(x.ssAt62Cents / 100, x.birthDate, x.ssAtFraCents ? x.ssAtFraCents / 100 : null);
  const ssIn = (y: number) => (x.mode === "real" ? ssFra : Math.round(ssFra * (1 + INFLATION) ** Math.max(0, y - x.currentYear)));
  const real = (v: number, y: number) => (x.mode === "real" ? Math.round(v / (1 + INFLATION) ** (y - x.currentYear)) : v);
  // The flat nominal pension from retirement on; the legend shows it as the tiles do.
  const pensionNominal = x.pensionBasis === "today" ? x.pensionCents * (1 + INFLATION) ** Math.max(0, sepYear - x.currentYear) : x.pensionCents;
  // A CSRS pension rises with prices each year after retirement; a FERS or FSPS one by the
  // capped raise (2 % at 3 % prices), under FERS from 62 unless retired under the special provisions.
  const colaRate = fullColaFromRetirement(x.system) ? INFLATION : cappedCola(INFLATION);
  const fromRetirement = colaFromRetirement(x.system, x.special);
  const waits = x.deferred && x.deferred !== "none" ? x.deferred : null;
  const start = waits ? deferredStart(waits, x.birthDate) : null;
  const startYear = start ? start.year : null;
  const pensionFrom = x.deferred === "none" ? Infinity : startYear !== null ? Math.max(sepYear, startYear) : sepYear;
  // The annuity begins the month after the separation, a deferred one in deferredStart's
  // month (§ 8338(a) alike), as a month index (year × 12 + month − 1).
  const begins = start ? start.year * 12 + start.month - 1 : sepYear * 12 + Number(x.separationDate.slice(5, 7));
  // Each raise takes effect on 1 December and is paid from January. The first is the first
  // December the annuity is payable on and, under FERS, the member is 62 on (a birthday
  // after 1 December waits a year; 5 U.S.C. § 8462(c)(3)); it is a twelfth of the
  // year's for each month paid before it, at most twelve (§ 8340(c)(1), § 8462(c)(1)): none
  // for one begun in December, eleven twelfths for one begun in January. A part raise is
  // adjusted to the nearest tenth of a percent, as the forecast pays it.
  const birthMonthDay = x.birthDate.slice(5, 10);
  const december62 = birthYear + 62 + (birthMonthDay > "12-01" ? 1 : 0);
  const colaAfter = fromRetirement ? Math.floor(begins / 12) : Math.max(Math.floor(begins / 12), december62);
  const firstMonths = Math.min(12, colaAfter * 12 + 11 - begins);
  const firstRaise = firstMonths >= 12 ? colaRate : Math.round((Math.round(colaRate * 1000) * firstMonths) / 12) / 1000;
  const raised = (k: number) => (k <= 0 ? 1 : (1 + firstRaise) * (1 + colaRate) ** (k - 1));
  // A deferred annuity's first year pays the months from its start, by the same twelfths;
  // an immediate one's is the separation year, which the runway counts as retired whole.
  const paidShare = (y: number) => (start && y === start.year ? (13 - start.month) / 12 : 1);
  const pensionIn = (y: number) => Math.round(pensionNominal * raised(y - colaAfter) * paidShare(y));
  const supplementNominal = Math.round(x.supplementCents * (1 + INFLATION) ** Math.max(0, sepYear - x.currentYear));
  const rows: RunwayRow[] = [];
  let flat = x.basicPayCents;
  for (let y = x.currentYear; y <= last; y++) {
    let salary = 0;
    if (y < sepYear) {
      if (x.schedule && x.schedule.length) salary = x.schedule[Math.min(Math.max(y - x.currentYear, 0), x.schedule.length - 1)];
      else {
        salary = Math.round(flat);
        flat *= 1.022;
      }
    }
    const after = y >= sepYear;
    const ssa = y >= birthYear + 67 ? ssIn(y) : 0;
    rows.push({
      year: y, age: y - birthYear,
      salary: real(salary, y), pension: real(y >= pensionFrom ? pensionIn(y) : 0, y), srs: real(after && !x.deferred && y < birthYear + 62 ? supplementNominal : 0, y),
      tsp: real(after ? x.tspDrawCents : 0, y), ssa,
    });
  }
  let peak = 0;
  let peakYear = sepYear;
  for (const r of rows) {
    if (r.year < sepYear) continue;
    const t = r.salary + r.pension + r.srs + r.tsp + r.ssa;
    if (t > peak) { peak = t; peakYear = r.year; }
  }
  const mraYear = isDate(x.earliestDate) ? Number(x.earliestDate.slice(0, 4)) : birthYear + Math.floor(mraMonths(birthYear) / 12);
  const marks: Milestone[] = [];
  const seen = new Set<number>();
  const supplementEnds: [number, string, boolean][] = paysSupplement(x.system) && x.supplementDue !== false && !x.deferred ? [[birthYear + 62, "Supplement ends", false]] : [];
  // A dated mark gives the age on its day (one retiring in March before a November birthday
  // is still the younger age); the birthday marks give the age reached that year.
  // Whole years of age on the day: the birthday counts once it has come.
  const ageOn = (date: string) => Math.floor((wholeMonthsBetween(x.birthDate, date) ?? 0) / 12);
  const dated: Record<string, string | null | undefined> = { Today: x.today, "Earliest retirement": x.earliestDate, Retires: x.separationDate };
  for (const [year, label, bold] of [[x.currentYear, "Today", false], [mraYear, "Earliest retirement", true], [sepYear, "Retires", true], ...supplementEnds, [birthYear + 65, "Medicare", false], [birthYear + 67, "Social Security", false]] as [number, string, boolean][]) {
    if (seen.has(year) || year < x.currentYear || year > last) continue;
    seen.add(year);
    const on = dated[label];
    marks.push({ year, label, age: isDate(on) ? ageOn(on) : year - birthYear, bold });
  }
  return {
    rows, milestones: marks, peakMonthly: monthOfRow(rows.find((r) => r.year === peakYear), x.pensionCents, x.pensionMonthlyCents ?? null), peakYear,
    legend: { pension: convert(x.pensionCents, x.mode, x.pensionBasis ?? "retirement", sepYear, x.currentYear) ?? 0, supplement: convert(x.supplementCents, x.mode, "today", sepYear, x.currentYear) ?? 0, draw: real(x.tspDrawCents, sepYear), ss: ssIn(Math.max(birthYear + 67, x.currentYear)) },
    separationYear: sepYear, separationAge: ageOn(x.separationDate),
  };
}

// The engines say when a planned separation lies past the mandatory one (the special
// provisions' age with 20 years, the Foreign Service's 65).
export function pastMandatory(r: { warnings?: { code: string }[] } | null | undefined): boolean {
  return !!r?.warnings?.some((w) => w.code === "past_mandatory_separation");
}

// The runway's year the combined card adds up once Social Security is counted: the year
// of age 67, when it starts, or the first year retired when that comes later. Each part
// is then that year's, in the dollars shown: a FERS pension not yet raised and a flat TSP
// draw are worth less in today's dollars by then than in the year of retirement.
export function combinedYearRow(rw: { rows: RunwayRow[]; separationYear: number } | null): RunwayRow | null {
  if (!rw || !rw.rows.length) return null;
  const birthYear = rw.rows[0].year - rw.rows[0].age;
  const year = Math.max(birthYear + 67, rw.separationYear);
  return rw.rows.find((r) => r.year === year) ?? null;
}

// What the combined card says of the pension's raises: a FERS pension is held flat until
// 62 unless retired under the special provisions, raised from retirement like the others.
export function pensionRaiseNote(system: string | null | undefined, special: boolean, retiresAt62 = false): string {
  const fers = !system || system.startsWith("FERS");
  // The card's year can be years after retirement (the year of 67): say how it got there.
  if (fullColaFromRetirement(system)) return "raised each year with prices from retirement";
  if (!fers && colaFromRetirement(system, special)) return "raised each year from retirement";
  if (!fers) return "a year from your retirement";
  if (colaFromRetirement(system, special)) return "raised each year from retirement (special provisions)";
  // 5 U.S.C. 8462(c): a FERS annuitant of 62 or older is raised from the first increase.
  return retiresAt62 ? "raised each year from retirement (62 or older)" : "stays flat until age 62 (no inflation bump)";
}

// The runway's note, saying what the chart draws in the words of the user's system: a CSRS
// pension raised with prices (level in today's dollars); a FERS one raised a point short of
// prices, from 62 (flat in future dollars until then) or, under the special provisions, from
// retirement; a supplement only for a system that pays one (FERS, FSPS), never for CSRS.
export function runwayNote(system: string | null | undefined, basis: Basis, fraText: string, lastYear: number, currentYear: number, fromStatement = false, special = false, supplementDue = true, retiresAt62 = false): string {
  const raise = Math.round(cappedCola(INFLATION) * 100);
  const short = Math.round((INFLATION - cappedCola(INFLATION)) * 100);
  const pension = fullColaFromRetirement(system)
    ? `Your ${systemWords(system)} pension rises each year with the cost of living, so ${basis === "real" ? "in today's dollars it keeps its value" : "it grows about 3% a year in future dollars"}`
    : colaFromRetirement(system, special) || retiresAt62
      ? `Your pension gets a cost-of-living raise each year from retirement, ${raise}% a year with 3% inflation, so ${basis === "real" ? `in today's dollars it shrinks about ${short}% a year` : `it grows about ${raise}% a year in future dollars`}`
      : basis === "real"
        ? `Your pension gets no cost-of-living raise until 62, so in today's dollars it shrinks about 3% a year until then, and about ${short}% a year after, when it is raised ${raise}% a year`
        : `Your pension gets no cost-of-living raise until 62, so it stays flat in future dollars until then and grows about ${raise}% a year after`;
  // A supplement ends at 62, so a retirement at 62 or older has none to bridge with.
  const supplement = paysSupplement(system) && supplementDue && !retiresAt62 ? `; the ${supplementSystem(system)} supplement bridges the years until 62` : "";
  const ss = fraText === "67"
    ? (fromStatement ? "at full retirement age, as your statement gives it" : "at full retirement age, taken as your benefit at 62 ÷ 0.7")
    : `from 67, with the delayed credits it earns past your full retirement age (${fraText})`;
  const worth = (1 / (1 + INFLATION) ** Math.max(0, lastYear - currentYear)).toFixed(2);
  const dollars = basis === "real"
    ? "Showing what those dollars are worth today, after subtracting 3% a year for inflation."
    : `Showing the actual future dollar amounts. With 3% yearly inflation, $1 in ${lastYear} is worth about $${worth} today.`;
  return `${pension}${supplement}; TSP withdrawals (4% a year) cover the rest; Social Security tops it up ${ss}. ${dollars}`;
}

// Marker labels go to the first row whose last label is 90 px or more to the left; with
// the labels' widths, far enough that the two centred labels keep 8 px between them.
export function labelRows(xs: number[], gap = 90, widths?: number[]): number[] {
  const last: { x: number; w: number }[] = [];
  return xs.map((x, i) => {
    const w = widths?.[i] ?? 0;
    let row = last.findIndex((l) => x - l.x >= (widths ? (l.w + w) / 2 + 8 : gap));
    if (row < 0) { row = last.length; last.push({ x, w }); } else last[row] = { x, w };
    return row;
  });
}

// ---- twin ----
export function periodWords(prior: string | undefined, latest: string | undefined): string {
  const a = prior ? Date.parse(prior) : NaN;
  const b = latest ? Date.parse(latest) : NaN;
  const d = Number.isNaN(a) || Number.isNaN(b) ? 0 : Math.floor((b - a) / 86_400_000);
  if (d <= 0) return "since your last snapshot";
  if (d === 1) return "since yesterday";
  return `over the last ${d} days`;
}

const signed = (n: number, text: string) => `${n > 0 ? "+" : n < 0 ? MINUS : ""}${text}`;
// Whole dollars rounded half away from zero, as the finding's own words round them.
const signedMoney = (cents: number) => (Math.round(Math.abs(cents) / 100) === 0 ? "$0" : signed(cents, `$${Math.round(Math.abs(cents) / 100).toLocaleString("en-US")}`));

export function movement(f: Finding): string {
  const p = f.deltaPercent ?? 0;
  const whole = Math.round(p);
  switch (f.detectorId) {
    case "total_pv_movement": {
      // A fraction of the prior total; from a total of zero the finding carries no
      // share (0) and the amount stands alone, as in its own words.
      if (p === 0 && f.deltaCents !== 0) return signedMoney(f.deltaCents);
      const pct = Math.abs(p * 100).toFixed(1);
      return `${signedMoney(f.deltaCents)} (${signed(Number(pct) === 0 ? 0 : p, pct)}%)`;
    }
    case "fers_annuity_drop":
      return `${signedMoney(f.deltaCents)}/yr`;
    case "scd_retirement_movement":
      return `${signed(whole, String(Math.abs(whole)))} day${Math.abs(whole) === 1 ? "" : "s"}`;
    case "tsp_glide_path":
      return `${signed(p, Math.abs(p).toFixed(1))}pp`;
    case "fehb_five_year_rule_risk":
      return `${signed(whole, String(Math.abs(whole)))} month${Math.abs(whole) === 1 ? "" : "s"}`;
    default:
      return signedMoney(f.deltaCents);
  }
}

export interface Assumptions { plannedRetirementAge: number | null; ssClaimAge: number | null; discountRateRealAnnual: number | null }
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// What the what-if's TSP row is, said truthfully: the balance at retirement in today's
// dollars, which the twin projects from the inputs it last saved and which can differ from
// the page's own projection while an entry is being typed.
export function whatIfTspNote(twinCents: number | null | undefined, pageCents: number | null | undefined): string {
  const dollars = (c: number) => `$${Math.round(c / 100).toLocaleString("en-US")}`;
  if (typeof twinCents !== "number") return "TSP is counted as its projected balance at retirement, in today's dollars";
  if (typeof pageCents === "number" && Math.round(twinCents / 100) === Math.round(pageCents / 100))
    return `TSP is counted as its projected balance at retirement in today's dollars, ${dollars(twinCents)} — the same figure as “Projected TSP” at the top of this page in today's dollars`;
  return `TSP is counted as its projected balance at retirement in today's dollars, ${dollars(twinCents)}, from your inputs as last saved for this plan${typeof pageCents === "number" ? `; “Projected TSP” at the top, ${dollars(pageCents)} in today's dollars, follows the entries on this page and its pay path, so the two differ` : ""}`;
}

export function whatIfBaseline(s: TwinSnapshot | null) {
  const u = s?.inputs?.user;
  const ss = s?.inputs?.socialSecurity;
  return {
    plannedRetirementAge: finite(u?.plannedRetirementAge) ? clamp(u.plannedRetirementAge, 50, 75) : 62,
    ssClaimAge: finite(ss?.claimAge) ? clamp(ss.claimAge, 62, 70) : 67,
    discountRateRealAnnual: finite(u?.discountRateRealAnnual) ? clamp(u.discountRateRealAnnual, 0, 0.06) : 0.03,
    ssEntered: finite(ss?.piaFraMonthlyCents) && ss.piaFraMonthlyCents > 0,
  };
}

export function overrides(a: Assumptions) {
  const user: Record<string, number> = {};
  if (a.plannedRetirementAge !== null) user.plannedRetirementAge = a.plannedRetirementAge;
  if (a.discountRateRealAnnual !== null) user.discountRateRealAnnual = a.discountRateRealAnnual;
  const out: Record<string, unknown> = {};
  if (Object.keys(user).length) out.user = user;
  if (a.ssClaimAge !== null) out.socialSecurity = { claimAge: a.ssClaimAge };
  return Object.keys(out).length ? out : null;
}

export function assumptionErrors(a: Assumptions): string[] {
  const e: string[] = [];
  if (a.plannedRetirementAge !== null && !(Number.isFinite(a.plannedRetirementAge) && a.plannedRetirementAge >= 50 && a.plannedRetirementAge <= 75)) e.push("Retirement age must be 50–75.");
  if (a.ssClaimAge !== null && !(a.ssClaimAge >= 62 && a.ssClaimAge <= 70)) e.push("Social Security claim age must be 62–70.");
  if (a.discountRateRealAnnual !== null && !(a.discountRateRealAnnual >= 0 && a.discountRateRealAnnual <= 0.06)) e.push("Discount rate must be 0%–6%.");
  return e;
}

export const underscores = (s: string | undefined | null) => (s ? s.replace(/_/g, " ") : "");

// The average return beside the user's return assumption: that assumption's own
// projection (the page projects the historical and the conservative outlooks); none for
// an assumption the page does not project.
export function assumedReturn(assumption: string, historical: { averageWeightedReturn?: number } | null, conservative: { averageWeightedReturn?: number } | null): number | null {
  const p = assumption === "conservative" ? conservative : assumption === "historical_long_term" ? historical : null;
  return typeof p?.averageWeightedReturn === "number" ? p.averageWeightedReturn : null;
}
