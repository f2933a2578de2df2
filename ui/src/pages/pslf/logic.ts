import type { PslfProjection as Projection } from "../../ipc/replies";
export type { PslfProjection as Projection } from "../../ipc/replies";
// Student loan forgiveness: the page's own figures beside the core's projection, the
// direct-payoff comparison at a fixed 5.50 % APR, the balance trajectory and the SLRP.
export const PAYMENTS = 120;
export const RATE = 0.055 / 12;
export const SLRP_YEAR_CAP = 1_000_000;
export const SLRP_LIFETIME_CAP = 6_000_000;
export const FICA = 0.0765;
const number = (t: string) => (t.trim() === "" ? NaN : Number(t));
// A real calendar day: the parser would roll 30 February over into March.
const isDate = (t: string | null | undefined): t is string => !!t && /^\d{4}-\d{2}-\d{2}$/.test(t) && !Number.isNaN(Date.parse(`${t}T00:00:00Z`)) && new Date(`${t}T00:00:00Z`).toISOString().slice(0, 10) === t;
export interface Inputs { payments: string; monthly: string; balance: string }

// The employment start is the FERS start date the user gave, else the one stored with
// the PSLF inputs, else null. The timeline (`anchor`, its first payment) is placed so that
// the payments made end this month: the ones left can only be made from now on, so
// forgiveness is never dated before today however early the employment started.
// Whether the user has a loan on the page at all: without one there is no timeline to draw.
export function hasLoan(i: Inputs): boolean {
  return [i.payments, i.monthly, i.balance].some((t) => Number.isFinite(number(t)) && number(t) > 0);
}

export function derived(i: Inputs, start: { fersStartDate?: string | null; employmentStart?: string | null }, today: string) {
  const p = number(i.payments);
  const P = Number.isFinite(p) ? Math.min(PAYMENTS, Math.max(0, p)) : 0;
  const m = number(i.monthly);
  const b = number(i.balance);
  const F = isDate(start.fersStartDate) ? start.fersStartDate : isDate(start.employmentStart) ? start.employmentStart : null;
  return {
    P, M: Math.max(0, Number.isFinite(m) ? m : 0), B: Math.max(0, Number.isFinite(b) ? b : 0),
    // The payments made end this month, the ones left start next month, as the core counts
    // them to the forgiveness date: the 120th falls in its month.
    F, anchor: addMonths(`${today.slice(0, 7)}-01`, 1 - Math.floor(P)),
    computable: Number.isFinite(m) && Number.isFinite(b) && Math.max(0, m) > 0,
  };
}

// A negative figure is a typing slip: refused in words and not saved, rather than kept
// as 0 in place of what was stored.
export function entryProblems(i: Inputs): { payments: string | null; monthly: string | null; balance: string | null } {
  const neg = (t: string) => Number.isFinite(number(t)) && number(t) < 0;
  return {
    payments: neg(i.payments) ? "The count of payments can't be negative." : null,
    monthly: neg(i.monthly) ? "Enter the monthly payment as a positive amount." : null,
    balance: neg(i.balance) ? "Enter the loan balance as a positive amount." : null,
  };
}

export function addMonths(date: string, n: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  const r = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + n, d.getUTCDate()));
  return r.toISOString().slice(0, 10);
}

// n months after a date, the day kept or, past the month's end, its last day: the core's
// rule for the forgiveness date.
export function monthsAfter(date: string, n: number): string {
  const [y, m, d] = date.split("-").map(Number);
  const last = new Date(Date.UTC(y, m - 1 + n + 1, 0)).getUTCDate();
  return new Date(Date.UTC(y, m - 1 + n, Math.min(d, last))).toISOString().slice(0, 10);
}

// Without the core's projection the forgiveness date is the core's own: today plus the
// payments left, so the page and the dashboard give the same day.
export function figures(P: number, M: number, today: string, proj: Projection | null) {
  const R = proj ? proj.paymentsRemaining : Math.max(0, PAYMENTS - P);
  return {
    R,
    eligible: proj ? proj.alreadyEligible : R === 0,
    years: R / 12,
    forgivenessDate: proj?.forgivenessDate ?? monthsAfter(today, R),
    // What is still to pay: the payments left at today's amount.
    totalPaid: proj ? proj.totalPaidThroughPslf : R * M,
    totalPaidPayments: R,
  };
}

// Direct Loans accrue simple interest: each month's interest is on the principal only, a
// payment settles the interest owed first, and interest a payment does not cover waits
// unpaid without earning interest itself.
export interface LoanState { principal: number; interest: number }
export function payMonth(s: LoanState, M: number): LoanState {
  const owed = s.interest + s.principal * RATE;
  if (M <= owed) return { principal: s.principal, interest: owed - M };
  return { principal: Math.max(0, s.principal - (M - owed)), interest: 0 };
}

export function directPayoff(P: number, M: number, B: number) {
  const never = M <= B * RATE;
  let months: number | null = null;
  let total: number | null = null;
  if (!never) {
    let s: LoanState = { principal: B, interest: 0 };
    let paid = 0;
    for (months = 0; s.principal > 0; months++) {
      const owed = s.interest + s.principal * RATE + s.principal;
      paid += Math.min(M, owed);
      s = payMonth(s, M);
    }
    total = Math.round(paid * 100) / 100;
  }
  // The payments left toward forgiveness settle the interest first: what of them is interest.
  let s: LoanState = { principal: B, interest: 0 };
  let interestPaid = 0;
  for (let k = 0; k < Math.max(0, PAYMENTS - P) && s.principal + s.interest > 0; k++) {
    interestPaid += Math.min(M, s.interest + s.principal * RATE);
    s = payMonth(s, M);
  }
  return { never, months, total, interest: total === null ? null : total - B, forgiven: Math.round(s.principal + s.interest), interestPaid: Math.round(interestPaid * 100) / 100 };
}

// PSLF against paying the loan off directly at the same payment and rate: both pay the
// same each month until forgiveness, so the saving is what a direct payoff still costs
// beyond the payments left. A loan paid off before its 120th payment leaves nothing to
// forgive: what is still to pay is then the payoff, and nothing is saved. A payment that
// never pays the loan off has no finite saving (null).
export function versusPayoff(R: number, paymentsLeft: number, payoff: ReturnType<typeof directPayoff>) {
  if (payoff.total === null || payoff.months === null) return { stillToPay: paymentsLeft, savings: null, paidOffFirst: false, payoffMonths: null };
  const paidOffFirst = payoff.months <= R;
  const stillToPay = paidOffFirst ? payoff.total : paymentsLeft;
  return { stillToPay, savings: Math.round(Math.max(0, payoff.total - stillToPay)), paidOffFirst, payoffMonths: payoff.months };
}

export function trajectory(P: number, R: number, M: number, B: number) {
  let start = B;
  for (let k = 0; k < P; k++) start = (start + M) / (1 + RATE);
  const out: { n: number; pslf: number; payoff: number }[] = [];
  let pslf = start;
  let payoff = start;
  let a: LoanState = { principal: start, interest: 0 };
  let b: LoanState = { principal: start, interest: 0 };
  for (let n = 0; n <= P + R + 6; n++) {
    out.push({ n, pslf: Math.max(0, pslf), payoff: Math.max(0, payoff) });
    a = payMonth(a, M);
    b = payMonth(b, M);
    pslf = n + 1 >= P + R ? 0 : a.principal + a.interest;
    payoff = b.principal + b.interest;
  }
  return out;
}

export type SlrpStatus = "inactive" | "active" | "vested" | "complete";

export function slrp(years: number[], today: string) {
  const chosen = [...new Set(years)].sort((a, b) => a - b);
  if (!chosen.length) return { status: "inactive" as SlrpStatus, history: [], lifetime: 0, ytd: 0, fica: 0, obligationEnds: null as string | null };
  const year = Number(today.slice(0, 4));
  const month = Number(today.slice(5, 7));
  const s = Math.min(1, (month >= 10 ? month - 9 : month + 3) / 12);
  const history = chosen.map((y) => ({ year: y, paid: y === year ? Math.round(SLRP_YEAR_CAP * s) : SLRP_YEAR_CAP, ytd: y === year }));
  const lifetime = Math.min(SLRP_LIFETIME_CAP, history.reduce((a, h) => a + h.paid, 0));
  const ytd = chosen.includes(year) ? Math.round(SLRP_YEAR_CAP * s) : 0;
  const obligationEnds = `${chosen[chosen.length - 1] + 3}-09-30`;
  const status: SlrpStatus = chosen.length >= 6 ? "complete" : chosen.includes(year) ? "active" : today <= obligationEnds ? "vested" : "inactive";
  return { status, history, lifetime, ytd, fica: Math.round(ytd * FICA), obligationEnds };
}

export const compactDollars = (d: number) => (d >= 1000 ? `$${Math.round(d / 1000)}k` : `$${Math.round(d)}`);
