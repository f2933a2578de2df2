// Forecast inputs as the page builds them, and the figures it reads back.
import { countOf } from "../../format/count";
import type { ToastRequest } from "../../ipc/toasts";
import type { ForecastMonth, IncomeSuggestion, ForecastSettings as Settings, PlannedEvent as FPlanned, ForecastScenario as Scenario, VariableSpending } from "../../ipc/replies";
export type { ForecastScenario as Scenario, PlannedEvent as FPlanned, ForecastSettings as Settings, ForecastMonth, IncomeSuggestion } from "../../ipc/replies";

export interface FBill { id: string; name: string; cadence: string; cadenceCustomDays?: number | null; expectedAmountCents?: number | null; lastMatchedDate?: string | null; expectedDayOfMonth?: number | null; enabled: boolean; category?: string | null }
export interface FIncome { id: string; name: string; cadence: string; expectedNetCents: number; enabled: boolean; sourceType?: string; nextExpectedDate: string; paidThrough?: string; origin?: string; annuityCola?: { law: "full" | "fers"; from?: string } }
export interface FGoal { id: string; name: string; targetAmountCents: number }
// The cadences an income stream can have; a weekly payer has none.
export const STORABLE_CADENCES = new Set(["biweekly", "monthly", "semi_monthly", "quarterly", "annual"]);

// What accepting a detected payer stores: the suggestion's own source type (a federal
// payer's salary is a federal salary).
export function incomeFromSuggestion(s: IncomeSuggestion) {
  return {
    name: s.displayName || s.normalizedMerchant, sourceType: s.sourceType ?? "other_salary", cadence: s.cadence, cadenceCustomDays: null,
    expectedNetCents: s.meanNetCents, nextExpectedDate: s.nextExpectedDate, accountId: s.dominantAccountId ?? null, enabled: true,
  };
}

export interface ForecastData {
  settings: Settings;
  incomes: FIncome[];
  plannedEvents: FPlanned[];
  bills: FBill[];
  scenarios: Scenario[];
  goals: FGoal[];
  linkedAccountCents: number;
  // A linked-account goal's balance as the goals page measures it; null for other goals.
  goalBalances: Record<string, number | null>;
  currentMonthActuals: { inflowsCents: number; outflowsCents: number };
  incomeSuggestions: IncomeSuggestion[];
  // Ledger rows around the planned events' dates, to mark one as the event that happened.
  realizationTxns: RealizationTxn[];
}
export interface RealizationTxn { id: string; date: string; amountCents: number; merchantName?: string | null; rawDescription?: string | null }

// Days either side of a planned event's date that a transaction may realize it.
export const REALIZE_WINDOW_DAYS = 31;
const dayNumber = (d: string) => Date.UTC(+d.slice(0, 4), +d.slice(5, 7) - 1, +d.slice(8, 10)) / 86_400_000;
export function shiftDay(day: string, days: number): string {
  return new Date((dayNumber(day) + days) * 86_400_000).toISOString().slice(0, 10);
}
// The transactions that could be this event: its direction (ledger amounts are positive for
// money out), within the window, nearest in date and then in amount first.
export function realizationCandidates(e: FPlanned, txns: RealizationTxn[], limit = 12): RealizationTxn[] {
  const at = dayNumber(e.expectedDate.slice(0, 10));
  const out = e.kind === "outflow";
  return txns
    .filter((t) => (out ? t.amountCents > 0 : t.amountCents < 0) && Math.abs(dayNumber(t.date.slice(0, 10)) - at) <= REALIZE_WINDOW_DAYS)
    .map((t) => ({ t, days: Math.abs(dayNumber(t.date.slice(0, 10)) - at), off: Math.abs(Math.abs(t.amountCents) - e.amountCents) }))
    .sort((a, b) => a.days - b.days || a.off - b.off || a.t.id.localeCompare(b.t.id))
    .slice(0, limit)
    .map((c) => c.t);
}

interface Acct { id: string; type?: string; availableBalanceCents?: number | null; currentBalanceCents?: number | null; includedInAggregations?: boolean }
// The deposit accounts whose balances the forecast starts from.
export function cashAccounts(accounts: Acct[], included: string[]): Acct[] {
  return accounts
    .filter((a) => (included.length ? included.includes(a.id) : !!a.includedInAggregations))
    .filter((a) => a.type === "depository");
}
export function linkedAccountCents(accounts: Acct[], included: string[]): number {
  return cashAccounts(accounts, included).reduce((s, a) => s + (a.availableBalanceCents ?? a.currentBalanceCents ?? 0), 0);
}

interface ActualRow { id?: string; amountCents: number; excluded?: boolean; isTransfer?: boolean; accountId?: string | null; transferPartnerId?: string | null }
// The as-of month's money in and out so far. Of the accounts the forecast starts from, when
// it has them: what moved their cash, so the month opens at the balance it really had. A
// card's charges leave the bank only when the card is paid, and that payment does; a
// transfer between two of them moves nothing. Without them, every row but transfers and
// excluded ones.
export function monthActuals(rows: ActualRow[], cashAccountIds: string[] = []) {
  const cash = new Set(cashAccountIds);
  const accountOf = new Map(rows.map((r) => [r.id, r.accountId ?? null]));
  let inflowsCents = 0;
  let outflowsCents = 0;
  for (const r of rows) {
    if (cash.size) {
      if (!r.accountId || !cash.has(r.accountId)) continue;
      const partner = r.transferPartnerId ? accountOf.get(r.transferPartnerId) : null;
      if (r.isTransfer && partner && cash.has(partner)) continue;
    } else if (r.excluded || r.isTransfer) continue;
    if (r.amountCents > 0) outflowsCents += r.amountCents;
    else inflowsCents += -r.amountCents;
  }
  return { inflowsCents, outflowsCents };
}

const CADENCE_DAYS: Record<string, number> = { weekly: 7, biweekly: 14, semi_monthly: 15, monthly: 30, quarterly: 91, semi_annual: 182, annual: 365 };
// A bill never paid yet falls due on its own day of this month: anchored at today, one due
// later this month would leave the month (the engine gives today to the actuals) and every
// later month would see it on the wrong day.
function billAnchor(b: FBill, today: string): string {
  if (b.lastMatchedDate) return b.lastMatchedDate;
  const day = b.expectedDayOfMonth;
  if (!day || !Number.isInteger(day) || day < 1 || day > 31) return today;
  const [y, m] = [Number(today.slice(0, 4)), Number(today.slice(5, 7))];
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return `${today.slice(0, 8)}${String(Math.min(day, last)).padStart(2, "0")}`;
}
export function forecastBills(bills: FBill[], today: string) {
  return bills
    .filter((b) => b.enabled && b.expectedAmountCents != null)
    .map((b) => ({
      id: b.id,
      name: b.name,
      cadenceDays: b.cadence === "custom" ? b.cadenceCustomDays ?? 30 : CADENCE_DAYS[b.cadence] ?? 30,
      expectedAmountCents: b.expectedAmountCents!,
      anchorDate: billAnchor(b, today),
      enabled: true,
    }));
}

// A goal's monthly set-aside from its required daily pace; goals without one send nothing.
export function goalContributions(goals: FGoal[], paces: Map<string, number | null>) {
  return goals.flatMap((g) => {
    const pace = paces.get(g.id);
    return pace == null ? [] : [{ goalId: g.id, name: g.name, monthlyCents: Math.round((pace * 365.25) / 12) }];
  });
}

// The starting balance: the typed dollars, else the linked-account total.
export function startingBalance(text: string, linked: number): number {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? Math.round(n * 100) : linked;
}

// The engine starts the as-of month from its opening balance and adds the month's actuals
// to it. A balance read today (the accounts' or the typed one) already holds those
// actuals, so the month opened at that balance less their net.
export function monthOpeningBalance(today: number, actuals: { inflowsCents: number; outflowsCents: number } | null): number {
  return actuals ? today - (actuals.inflowsCents - actuals.outflowsCents) : today;
}

export function promoteToast(r: { applied?: unknown; skipped?: { reason: string }[] } | null): ToastRequest {
  const n = Array.isArray(r?.applied) ? r!.applied.length : Number(r?.applied ?? 0);
  const skipped = r?.skipped ?? [];
  const title = `Promoted ${n} modification${n === 1 ? "" : "s"}`;
  if (skipped.length === 0) return { kind: "success", title, message: "Modifications written to baseline." };
  const reasons = skipped.slice(0, 2).map((s) => s.reason).join("; ");
  return { kind: "warning", title, message: `${skipped.length} skipped — ${reasons}${skipped.length > 2 ? "; …" : ""}` };
}

// One row of the month grid: what came and goes in, so that inflow − outflow is the net
// and the start balance plus the net is the end balance. A planned inflow (a negative
// planned amount) is money in, a planned outflow money out.
export function monthRow(m: ForecastMonth) {
  const planned = m.plannedEventsCents;
  const inflowCents = m.inflowsCents + m.actualInflowsCents + Math.max(0, -planned);
  const outflowCents = m.recurringOutflowsCents + m.variableOutflowsP50Cents + Math.max(0, planned) + m.goalContributionsCents + m.actualOutflowsCents;
  return { startCents: m.startingBalanceCents, inflowCents, outflowCents, netCents: m.netCashFlowCents, endCents: m.endingBalanceCents };
}

// Biweekly pay comes 26 times a year: 26 / 12 a month, as the budget hub counts it.
export const MONTH_FACTOR: Record<string, number> = { weekly: 52 / 12, biweekly: 26 / 12, semi_monthly: 2, monthly: 1, quarterly: 1 / 3, semi_annual: 1 / 6, annual: 1 / 12 };

// What the day-to-day spending rests on: the longest history among its categories, so
// a 90-day export reads as its 3 months, not the 6 asked for.
export function spendingBasis(variable: VariableSpending[]): string {
  const months = Math.max(...variable.map((v) => v.monthsOfHistory));
  return `Includes your day-to-day spending based on the last ${countOf(months, "month")} across ${countOf(variable.length, "category", "categories")} — on top of your recurring bills.`;
}
