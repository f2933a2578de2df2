import type { CalendarDecision as Decision, FederalEvent } from "../../ipc/replies";
export type { FederalEvent, CalendarDecision as Decision } from "../../ipc/replies";

export const KINDS: Record<string, [string, string]> = {
  open_season: ["FEHB / FEDVIP / FSAFEDS Open Season", "#e0a76b"],
  fsafeds_election: ["FSAFEDS election deadline", "#d896c2"],
  irs_contribution_limit_change: ["IRS contribution limit change", "#e07a7a"],
  cola_announcement: ["COLA announcement", "#7da7d3"],
  gs_pay_table_effective: ["GS pay table effective", "#9ec98d"],
  fehb_premium_publication: ["FEHB premium publication", "#6fbac8"],
};
export const kindLabel = (k: string) => KINDS[k]?.[0] ?? k.replace(/_/g, " ");

// Decision kinds in words; the stored kind stays the key.
const DECISION_KINDS: Record<string, string> = {
  mra_approaching: "Retirement eligibility", mra_plus10: "MRA + 10 retirement", fers_supplement_earnings_test: "Supplement earnings test", tsp_catch_up: "TSP catch-up",
  fehb_five_year_rule: "FEHB five-year rule", scd_retirement30y: "30 years of service", tsp_loan_end: "TSP loan payoff", sbp_election: "Survivor benefit election", open_season: "Open Season",
};
export const decisionKindLabel = (k: string) => DECISION_KINDS[k] ?? k.replace(/_/g, " ");
export const kindColor = (k: string) => KINDS[k]?.[1] ?? "#7fa996";

const RANK: Record<string, number> = { critical: 4, high: 3, medium: 2, low: 1, info: 0 };
export const rank = (s: string) => RANK[s] ?? -1;

export function readYm(ym: string | null, today: string): string {
  return ym && /^\d{4}-(0[1-9]|1[0-2])$/.test(ym) ? ym : today.slice(0, 7);
}

const pad = (n: number) => String(n).padStart(2, "0");
export const localKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// The local calendar date n days after today.
export function snoozeDate(today: Date, days: number): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + days);
  return localKey(d);
}

export const eventDate = (e: FederalEvent) => e.startDate ?? e.effectiveDate ?? null;
const parseDay = (s: string | null | undefined) => (s && /^\d{4}-\d{2}-\d{2}/.test(s) && Number.isFinite(Date.parse(s.slice(0, 10) + "T00:00:00Z")) ? Date.parse(s.slice(0, 10) + "T00:00:00Z") : null);

export function queueOrder(list: Decision[]): Decision[] {
  return [...list].sort((a, b) => {
    const r = rank(b.severity) - rank(a.severity);
    if (r !== 0) return r;
    const x = parseDay(a.anchorDate), y = parseDay(b.anchorDate);
    if (x === null && y === null) return 0;
    if (x === null) return 1;
    if (y === null) return -1;
    return x - y;
  });
}

export const TABS: [string, string, (d: Decision) => boolean][] = [
  ["Open", "open", (d) => d.state === "open"],
  ["Snoozed", "snoozed", (d) => d.state === "snoozed"],
  ["Resolved", "acted", (d) => d.state === "acted"],
  ["Dismissed", "dismissed", (d) => d.state === "dismissed"],
  ["All", "all", () => true],
];

export function relativeDays(date: string, today: string): string {
  const a = parseDay(date), b = parseDay(today);
  if (a === null || b === null) return "—";
  const n = Math.max(0, Math.round((a - b) / 86_400_000));
  if (n === 0) return "today";
  if (n < 30) return `in ${n}d`;
  const m = Math.round(n / 30);
  return m < 24 ? `in ${m}mo` : `in ${Math.round(m / 12)}y`;
}

export function nextAnchor(list: Decision[], today: string): Decision | null {
  let best: Decision | null = null;
  for (const d of list) {
    if (d.state !== "open" || !/^\d{4}-\d{2}-\d{2}/.test(d.anchorDate) || d.anchorDate.slice(0, 10) < today) continue;
    if (!best || d.anchorDate < best.anchorDate) best = d;
  }
  return best;
}

export interface Cell { date: string; inMonth: boolean; decisions: Decision[]; events: FederalEvent[] }

export function monthGrid(ym: string, decisions: Decision[], events: FederalEvent[]): { cells: Cell[]; decisionDays: number; eventDays: number } {
  const [y, m] = ym.split("-").map(Number);
  const first = Date.UTC(y, m - 1, 1);
  const last = Date.UTC(y, m, 0);
  const start = first - new Date(first).getUTCDay() * 86_400_000;
  const rangeLo = Date.UTC(y, m - 2, 1), rangeHi = Date.UTC(y, m + 1, 0);
  const key = (t: number) => new Date(t).toISOString().slice(0, 10);
  const byDay = new Map<string, Decision[]>();
  for (const d of decisions) {
    const t = parseDay(d.surfacingDate);
    if (t === null || t < rangeLo || t > rangeHi) continue;
    (byDay.get(key(t)) ?? byDay.set(key(t), []).get(key(t))!).push(d);
  }
  const evDay = new Map<string, FederalEvent[]>();
  for (const e of events) {
    const s = parseDay(eventDate(e));
    if (s === null) continue;
    const end = parseDay(e.endDate) ?? s;
    for (let t = Math.max(s, first); t <= Math.min(end, last); t += 86_400_000) (evDay.get(key(t)) ?? evDay.set(key(t), []).get(key(t))!).push(e);
  }
  const cells: Cell[] = [];
  for (let i = 0; i < 42; i++) {
    const t = start + i * 86_400_000;
    const k = key(t);
    cells.push({ date: k, inMonth: t >= first && t <= last, decisions: [...(byDay.get(k) ?? [])].sort((a, b) => rank(b.severity) - rank(a.severity)), events: evDay.get(k) ?? [] });
  }
  return { cells, decisionDays: byDay.size, eventDays: evDay.size };
}

export const daysInYear = (y: number) => ((y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 366 : 365);
export const dayOfYear = (t: number) => Math.floor((t - Date.UTC(new Date(t).getUTCFullYear(), 0, 1)) / 86_400_000) + 1;

export function ribbonBars(decisions: Decision[], year: number) {
  const inYear = decisions.flatMap((d) => { const t = parseDay(d.surfacingDate); return t !== null && new Date(t).getUTCFullYear() === year ? [{ d, day: dayOfYear(t) }] : []; });
  const impact = (d: Decision) => Math.abs(d.dollarImpactCents ?? 0);
  const max = Math.max(0, ...inYear.map((x) => impact(x.d)));
  return inYear.map(({ d, day }) => ({ decision: d, day, height: max > 0 && impact(d) > 0 ? Math.max(12, (impact(d) / max) * 124) : 12 }));
}

export function openSeasonBand(events: FederalEvent[], year: number): [number, number] | null {
  const days = daysInYear(year);
  for (const e of events) {
    if (e.kind !== "open_season") continue;
    const s = parseDay(eventDate(e));
    if (s === null || new Date(s).getUTCFullYear() !== year) continue;
    const start = dayOfYear(s);
    const end = parseDay(e.endDate);
    return [start, end !== null && new Date(end).getUTCFullYear() === year ? dayOfYear(end) : Math.min(days, start + 35)];
  }
  return null;
}

// What a refresh found, in words for the line beside the button.
export function refreshWords(r: { inserted: number; updated: number; expired: number }): string {
  const parts = [
    r.inserted > 0 ? `${r.inserted} new ${r.inserted === 1 ? "decision" : "decisions"}` : "",
    r.updated > 0 ? `${r.updated} updated` : "",
    r.expired > 0 ? `${r.expired} no longer due` : "",
  ].filter(Boolean);
  return parts.length ? `Decisions checked: ${parts.join(", ")}.` : "Decisions checked: nothing new since the last check.";
}

// Whether the dates most decisions come from are entered: a date of birth and a retirement date.
export function datesEntered(p: { birthDate?: string | null; retirementDate?: string | null } | null | undefined): boolean {
  return !!p?.birthDate && !!p?.retirementDate;
}

export const refreshTitle = (r: { inserted: number; updated: number; expired: number }) => `Refreshed: ${r.inserted} new, ${r.updated} updated, ${r.expired} expired`;
