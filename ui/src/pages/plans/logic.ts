import type { BillSkip as Skip, RecurringBill as Bill, IncomeStream as Income } from "../../ipc/replies";
export type { IncomeStream as Income, RecurringBill as Bill, BillSkip as Skip } from "../../ipc/replies";
// The budget and bills hub's month arithmetic: income occurrences, bill equivalents, what no
// bill or budget explains, and the money remaining with its per-day pace.
export interface LedgerRow {
  id: string;
  date: string;
  amountCents: number;
  merchantName?: string | null;
  rawDescription?: string | null;
  accountId?: string | null;
  effectiveCategory?: string | null;
  userCategory?: string | null;
  plaidCategory?: string | null;
  plaidSubcategory?: string | null;
  isTransfer?: boolean;
  excluded?: boolean;
  pending?: boolean;
  recurringBillId?: string | null;
  transferPartnerId?: string | null;
}
export interface Planned {
  id: string;
  name: string;
  kind: string;
  amountCents: number;
  expectedDate: string;
  category?: string | null;
}
export interface Budget {
  id: string;
  name: string;
  limit: number;
  color?: string | null;
  plaidCats: string[];
}

export interface Ymd {
  y: number;
  m: number;
  d: number;
}

// A date text's first ten characters; a zero or unreadable part makes it invalid.
export function parseYmd(text: string | null | undefined): Ymd | null {
  if (!text) return null;
  const [y, m, d] = text.slice(0, 10).split("-").map((p) => Number(p));
  if (![y, m, d].every((n) => Number.isInteger(n) && n > 0)) return null;
  return { y, m, d };
}

const pad = (n: number) => String(n).padStart(2, "0");
export const ymdText = (v: Ymd) => `${v.y}-${pad(v.m)}-${pad(v.d)}`;
export const daysInMonth = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();
const dayNumber = (v: Ymd) => Date.UTC(v.y, v.m - 1, v.d) / 86_400_000;
const fromDayNumber = (n: number): Ymd => {
  const d = new Date(n * 86_400_000);
  return { y: d.getUTCFullYear(), m: d.getUTCMonth() + 1, d: d.getUTCDate() };
};

export function monthKeyOf(y: number, m: number): string {
  return `${y}-${pad(m)}`;
}
export function shiftMonth(key: string, by: number): string {
  const [y, m] = key.split("-").map(Number);
  const t = new Date(Date.UTC(y, m - 1 + by, 1));
  return monthKeyOf(t.getUTCFullYear(), t.getUTCMonth() + 1);
}
export function monthBounds(key: string): { start: string; end: string; y: number; m: number; days: number } {
  const [y, m] = key.split("-").map(Number);
  const days = daysInMonth(y, m);
  return { start: `${key}-01`, end: `${key}-${pad(days)}`, y, m, days };
}
export const monthLong = (key: string) => {
  const [y, m] = key.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, 1)).toLocaleDateString("en-US", { month: "long", year: "numeric", timeZone: "UTC" });
};
export const monthName = (key: string) => monthLong(key).split(" ")[0];

export const isTransferRow = (r: LedgerRow) => !!r.isTransfer || (r.userCategory ?? "").trim().toLowerCase() === "transfer";
// The rows a budget may count: a transfer or an excluded row is no spending, and a bill's
// payment is already counted under Bills, so none of them counts against a cap (money
// remaining would take a bill paid under a budget's category off twice).
export function budgetRows(rows: LedgerRow[], bills: Bill[]): LedgerRow[] {
  const keys = billKeys(bills);
  return rows.filter((r) => !isTransferRow(r) && !r.excluded && !billOfRow(r, keys));
}

const STOP = new Set(["the", "and", "of", "a", "an", "in", "for", "to", "on", "inc", "llc", "corp", "co", "ltd", "company"]);
export function normalizeName(s: string | null | undefined): string {
  return (s ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9 ]+/g, " ")
    .split(/\s+/)
    .filter((w) => w && !STOP.has(w))
    .join(" ");
}

const PAYMENT = [
  /\bpayment\s+to\b.*\bcard\b/i,
  /\bcredit[\s-]*card\s+payment\b/i,
  /\bcr\s*card\s*p(?:m|ay)?t\b/i,
  /\bcard\s+p(?:ayment|m|ay)t?\b/i,
  /\bautopay\b.*\b(?:card|credit)\b/i,
  /\bauto\s*pay\s*pmt\b/i,
  /\bpayment\s*(?:received\s*)?[-,]?\s*thank(?:\s+you)?\b/i,
];
const PAIRS: [RegExp, RegExp][] = [
  [/\b(?:amex|american\s*express|discover|capital\s*one|chase|citi|barclay|synchrony|wells\s*fargo|usaa|navy\s*federal|nfcu|paypal|apple\s*card)\b/i, /\b(?:epay|e-pay|epayment|e-payment|autopay|payment|pmt|pymt)\b/i],
  [/\b(?:online|mobile|web|internet)\s+banking\s+(?:payment|xfer|transfer)\b/i, /\b(?:card|credit|loan|cc)\b/i],
  [/\bcard\s+ending\s+(?:in|with)?\s*\d+/i, /\b(?:payment|pmt|pymt)\b/i],
  [/\bach\b.*\b(?:payment|pmt|xfer)\b/i, /\b(?:card|credit|loan|cc)\b/i],
];
export function isCardPayment(r: LedgerRow): boolean {
  const cats = [r.plaidCategory, r.plaidSubcategory].map((c) => (c ?? "").toLowerCase());
  if (cats.some((c) => c.includes("credit card") || c.includes("credit_card_payment"))) return true;
  const text = `${r.rawDescription ?? ""} ${r.merchantName ?? ""}`.trim();
  if (!text) return false;
  if (PAYMENT.some((p) => p.test(text))) return true;
  return PAIRS.some(([a, b]) => a.test(text) && b.test(text));
}

export const billAmount = (b: Bill) => b.expectedAmountCents ?? b.lastMatchedAmountCents ?? 0;

export function billMonthly(b: Bill): number {
  const a = billAmount(b);
  switch (b.cadence) {
    case "weekly": return Math.round((a * 52) / 12);
    case "biweekly": return Math.round((a * 26) / 12);
    case "semi_monthly": return a * 2;
    case "monthly": return a;
    case "quarterly": return Math.round(a / 3);
    case "semi_annual": return Math.round(a / 6);
    case "annual": return Math.round(a / 12);
    case "custom": return b.cadenceCustomDays && b.cadenceCustomDays > 0 ? Math.round((a * 365.25) / 12 / b.cadenceCustomDays) : 0;
    default: return a;
  }
}

const PER_MONTH: Record<string, number> = { weekly: 52 / 12, biweekly: 26 / 12, semi_monthly: 2, monthly: 1, quarterly: 1 / 3, semi_annual: 1 / 6, annual: 1 / 12 };

type Paid = Pick<Income, "cadence" | "expectedNetCents"> & { cadenceCustomDays?: number | null };

// A stream's pay in an average month of the year, whole cents: the hub's and the forecast's
// "/mo" figure.
export function incomeMonthly(i: Paid): number {
  const e = i.expectedNetCents;
  if (i.cadence === "custom") return i.cadenceCustomDays && i.cadenceCustomDays > 0 ? Math.round((e * 365.25) / 12 / i.cadenceCustomDays) : 0;
  return Math.round((PER_MONTH[i.cadence] ?? 0) * e);
}

// The average month of the enabled streams paid today: the annuity that follows the
// planned separation is not paid yet.
export function averageMonthlyIncome(incomes: (Paid & { enabled: boolean; origin?: string })[]): number {
  return incomes.filter((i) => i.enabled && !i.origin).reduce((t, i) => t + incomeMonthly(i), 0);
}

const INCOME_STEP: Record<string, number> = { biweekly: 14, semi_monthly: 15, monthly: 30, quarterly: 91, annual: 365 };

export function incomeDates(i: Income, monthKey: string): string[] {
  const next = parseYmd(i.nextExpectedDate);
  if (!next) return [];
  const { start, end } = monthBounds(monthKey);
  const first = dayNumber(parseYmd(start)!);
  const last = dayNumber(parseYmd(end)!);
  const at = dayNumber(next);
  if (i.sourceType === "one_time") return at >= first && at <= last ? [ymdText(next)] : [];
  const step = i.cadence === "custom" ? i.cadenceCustomDays ?? 0 : INCOME_STEP[i.cadence] ?? 0;
  if (!(step > 0)) return [];
  let n = at;
  while (n > first) n -= step;
  const out: string[] = [];
  // A stream the listing adds (the annuity) begins at its first date; a salary stops at
  // the planned separation.
  const from = i.origin ? Math.max(first, at) : first;
  const stop = i.paidThrough ? parseYmd(i.paidThrough) : null;
  const to = stop ? Math.min(last, dayNumber(stop)) : last;
  for (; n <= to; n += step) if (n >= from) out.push(ymdText(fromDayNumber(n)));
  return out;
}

export interface Occurrence {
  date: string;
  projectedCents: number;
  actualCents: number | null;
  txnId: string | null;
}
export interface IncomeMonth {
  occurrences: Occurrence[];
  monthCents: number;
}

export function incomeMonth(incomes: Income[], rows: LedgerRow[], monthKey: string): Map<string, IncomeMonth> {
  const taken = new Set<string>();
  const inflows = rows.filter((r) => r.amountCents < 0 && !isTransferRow(r) && !r.excluded && r.date.startsWith(monthKey));
  const out = new Map<string, IncomeMonth>();
  for (const inc of incomes) {
    if (!inc.enabled) {
      out.set(inc.id, { occurrences: [], monthCents: 0 });
      continue;
    }
    const e = inc.expectedNetCents;
    const occurrences = incomeDates(inc, monthKey).map((date) => {
      const at = dayNumber(parseYmd(date)!);
      let best: LedgerRow | null = null;
      let bestGap = Infinity;
      if (e > 0) {
        for (const r of inflows) {
          if (taken.has(r.id)) continue;
          if (inc.accountId && r.accountId !== inc.accountId) continue;
          const d = parseYmd(r.date);
          if (!d) continue;
          const gap = Math.abs(dayNumber(d) - at);
          if (gap > 5 || Math.abs(Math.abs(r.amountCents) - e) / e > 0.25) continue;
          if (gap < bestGap) {
            best = r;
            bestGap = gap;
          }
        }
      }
      if (best) taken.add(best.id);
      return { date, projectedCents: e, actualCents: best ? Math.abs(best.amountCents) : null, txnId: best?.id ?? null };
    });
    // A stream with no payday this month counts its monthly equivalent, unless it is not
    // paid in the month at all: the annuity before it begins, a salary after it stops.
    const { start, end } = monthBounds(monthKey);
    const notYet = !!inc.origin && inc.nextExpectedDate.slice(0, 10) > end;
    const stopped = !!inc.paidThrough && inc.paidThrough.slice(0, 10) < start;
    const monthCents = occurrences.length ? occurrences.reduce((s, o) => s + (o.actualCents ?? o.projectedCents), 0) : notYet || stopped ? 0 : incomeMonthly(inc);
    out.set(inc.id, { occurrences, monthCents });
  }
  return out;
}

export interface BudgetMatchRecord {
  amountCents: number;
  date: string;
  name: string | null;
  merchantName: string | null;
  category?: string[];
  userCategory: string | null;
}
export function budgetMatchRecord(r: LedgerRow): BudgetMatchRecord {
  const rec: BudgetMatchRecord = { amountCents: r.amountCents, date: r.date, name: r.rawDescription ?? null, merchantName: r.merchantName ?? null, userCategory: r.userCategory ?? null };
  if (r.effectiveCategory) rec.category = [r.effectiveCategory];
  return rec;
}

// Keys from each enabled bill's merchant and normalised name, first bill wins.
export function billKeys(bills: Bill[]): Map<string, string> {
  const keys = new Map<string, string>();
  for (const b of bills) {
    if (!b.enabled) continue;
    for (const k of [b.normalizedMerchant ?? "", normalizeName(b.name)]) if (k && !keys.has(k)) keys.set(k, b.id);
  }
  return keys;
}

export function billOfRow(r: LedgerRow, keys: Map<string, string>): string | null {
  if (r.recurringBillId) return r.recurringBillId;
  const long = [...keys.keys()].filter((k) => k.length >= 4);
  for (const text of [normalizeName(r.merchantName), normalizeName(r.rawDescription)]) {
    if (!text) continue;
    if (keys.has(text)) return keys.get(text)!;
    const hit = long.find((k) => text.includes(k) || k.includes(text));
    if (hit) return keys.get(hit)!;
  }
  return null;
}

// First pass of the Other list: bill payments by bill, and the rows left for budget matching.
export function sortOutflows(rows: LedgerRow[], bills: Bill[], budgets: Budget[]) {
  const keys = billKeys(bills);
  const billActual = new Map<string, number>();
  const left: LedgerRow[] = [];
  for (const r of rows) {
    if (r.amountCents <= 0 || isTransferRow(r) || r.excluded || isCardPayment(r)) continue;
    const bill = billOfRow(r, keys);
    if (bill) {
      billActual.set(bill, (billActual.get(bill) ?? 0) + r.amountCents);
      continue;
    }
    left.push(r);
  }
  const names = new Set(budgets.map((b) => b.name.trim().toLowerCase()));
  const candidates = budgets.length ? left.filter((r) => !names.has((r.userCategory ?? "").trim().toLowerCase())) : left;
  return { billActual, candidates };
}

// Rows no budget flags; `flags` holds one list per budget (none when matching failed).
export function otherRows(candidates: LedgerRow[], flags: boolean[][] | null): LedgerRow[] {
  if (!flags) return candidates;
  return candidates.filter((_, i) => !flags.some((list) => list[i]));
}

export const budgetCap = (budgets: Budget[]) => budgets.reduce((s, b) => s + Math.round(b.limit * 100), 0);

export type Period = "current" | "past" | "future";
export function periodOf(monthKey: string, todayKey: string): Period {
  const cur = todayKey.slice(0, 7);
  return monthKey === cur ? "current" : monthKey < cur ? "past" : "future";
}

// Days the rest of the month's money is spread over, today included.
export function daysLeft(monthKey: string, today: string): number {
  const { days } = monthBounds(monthKey);
  const p = periodOf(monthKey, today);
  if (p === "future") return days;
  if (p === "past") return 0;
  return Math.max(0, days - Number(today.slice(8, 10)) + 1);
}

export interface SummaryInput {
  monthKey: string;
  today: string;
  incomeCents: number;
  bills: Bill[];
  billActual: Map<string, number>;
  skips: Skip[];
  planned: Planned[];
  budgetCapCents: number;
  budgetSpentCents: number;
  otherCents: number;
}
export interface Summary {
  projectedIncomeCents: number;
  billsCents: number;
  plannedOutCents: number;
  plannedInCents: number;
  budgetedCents: number;
  otherSpentCents: number;
  budgetActualsCents: number;
  combinedSpentCents: number;
  remainingCents: number;
  daysLeft: number;
  perDayCents: number;
}

export function billsTotal(bills: Bill[], billActual: Map<string, number>, skips: Skip[]): number {
  let total = 0;
  for (const b of bills) {
    if (!b.enabled) continue;
    const mine = skips.filter((s) => s.billId === b.id);
    if (mine.some((s) => s.dayOfMonth === 0)) continue;
    const base = Math.max(billActual.get(b.id) ?? 0, billMonthly(b));
    total += Math.max(0, base - mine.length * billAmount(b));
  }
  return total;
}

export function summarize(s: SummaryInput): Summary {
  const billsCents = billsTotal(s.bills, s.billActual, s.skips);
  const inMonth = s.planned.filter((p) => p.expectedDate.startsWith(s.monthKey));
  const plannedOutCents = inMonth.filter((p) => p.kind === "outflow").reduce((t, p) => t + p.amountCents, 0);
  const plannedInCents = inMonth.filter((p) => p.kind === "inflow").reduce((t, p) => t + p.amountCents, 0);
  const combinedSpentCents = s.budgetSpentCents + s.otherCents;
  const remainingCents = s.incomeCents + plannedInCents - billsCents - plannedOutCents - combinedSpentCents;
  const left = daysLeft(s.monthKey, s.today);
  const divisor = left > 0 ? left : monthBounds(s.monthKey).days;
  return {
    projectedIncomeCents: s.incomeCents,
    billsCents,
    plannedOutCents,
    plannedInCents,
    budgetedCents: s.budgetCapCents,
    otherSpentCents: s.otherCents,
    budgetActualsCents: s.budgetSpentCents,
    combinedSpentCents,
    remainingCents,
    daysLeft: left,
    perDayCents: Math.round(remainingCents / divisor),
  };
}

// Planned events from today to the same day next year, both ends included.
export function plannedAhead(planned: Planned[], today: string): number {
  const next = `${Number(today.slice(0, 4)) + 1}${today.slice(4, 10)}`;
  return planned.filter((p) => p.expectedDate.slice(0, 10) >= today && p.expectedDate.slice(0, 10) <= next).length;
}

// Due days of a bill's rows in the month; an empty list means one row without a day.
export function dueDays(b: Bill, monthKey: string): number[] {
  const { days, start } = monthBounds(monthKey);
  if (b.cadence === "semi_monthly") {
    const d = b.expectedDayOfMonth ?? 1;
    return [d, d + 14].filter((x) => x >= 1 && x <= days);
  }
  if (b.cadence === "weekly" || b.cadence === "biweekly") {
    const step = b.cadence === "weekly" ? 7 : 14;
    const e = b.expectedDayOfMonth;
    const anchor = e && e >= 1 && e <= days ? parseYmd(`${monthKey}-${pad(e)}`) : parseYmd(b.lastMatchedDate);
    if (!anchor) return [];
    const first = dayNumber(parseYmd(start)!);
    const last = first + days - 1;
    let n = dayNumber(anchor);
    while (n - step >= first) n -= step;
    while (n < first) n += step;
    const out: number[] = [];
    for (; n <= last; n += step) out.push(fromDayNumber(n).d);
    return out;
  }
  return b.expectedDayOfMonth ? [b.expectedDayOfMonth] : [];
}

// Transfer rows grouped with the partner each names, in the order of their first rows.
export function transferGroups(rows: LedgerRow[]): LedgerRow[][] {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const placed = new Set<string>();
  const groups: LedgerRow[][] = [];
  for (const r of rows) {
    if (placed.has(r.id)) continue;
    placed.add(r.id);
    const partner =
      (r.transferPartnerId && byId.get(r.transferPartnerId)) || rows.find((o) => o.transferPartnerId === r.id && o.id !== r.id) || null;
    if (partner && !placed.has(partner.id)) {
      placed.add(partner.id);
      groups.push([r, partner]);
    } else groups.push([r]);
  }
  return groups;
}

export const rowName = (r: LedgerRow, fallback: string) => r.merchantName || r.rawDescription || fallback;
