// The trends page's windows, comparison and chart figures. All day arithmetic is on
// calendar dates, so a window and its prior have the same number of days everywhere.
import { displayCategory } from "../../format/categories";
import { localDateKey } from "../../format/dates";
import { formatMoneyDollars } from "../../format/money";
import type { TrendsSummary } from "../../ipc/replies";
export type { TrendsSummary } from "../../ipc/replies";

export const PRESETS = [
  { id: "30d", button: "30 days" },
  { id: "90d", button: "90 days" },
  { id: "6m", button: "6 months" },
  { id: "ytd", button: "YTD" },
  { id: "last_year", button: "1 year" },
] as const;
export type PresetId = (typeof PRESETS)[number]["id"] | "custom";
export const DEFAULT_PRESET: PresetId = "90d";
export const isPreset = (v: string | null): v is PresetId => v === "custom" || PRESETS.some((p) => p.id === v);

export interface TrendWindow {
  start: string;
  end: string;
  label: string;
}

const DAY = 86_400_000;

export function windowOf(preset: PresetId, start: string, end: string, now = new Date()): TrendWindow {
  const today = localDateKey(now);
  const year = now.getFullYear();
  switch (preset) {
    case "30d":
      return { start: localDateKey(new Date(now.getTime() - 30 * DAY)), end: today, label: "Last 30 days" };
    case "90d":
      return { start: localDateKey(new Date(now.getTime() - 90 * DAY)), end: today, label: "Last 90 days" };
    case "6m":
      return { start: localDateKey(new Date(now.getTime() - 180 * DAY)), end: today, label: "Last 6 months" };
    case "last_year":
      return { start: `${year - 1}-01-01`, end: `${year - 1}-12-31`, label: String(year - 1) };
    case "custom":
      return { start, end, label: start && end ? `${start} → ${end}` : "Custom range" };
    default:
      return { start: `${year}-01-01`, end: today, label: `${year} year-to-date` };
  }
}

// Days since the epoch of a "YYYY-MM-DD" date, or null.
export function dayNumber(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}/.test(text)) return null;
  const [y, m, d] = text.slice(0, 10).split("-").map(Number);
  const t = Date.UTC(y, m - 1, d);
  const back = new Date(t);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== m - 1 || back.getUTCDate() !== d) return null;
  return Math.round(t / DAY);
}

export const dateOfDay = (n: number) => new Date(n * DAY).toISOString().slice(0, 10);

export function priorWindow(w: TrendWindow): TrendWindow | null {
  const s = dayNumber(w.start);
  const e = dayNumber(w.end);
  if (s === null || e === null || e < s) return null;
  const D = Math.max(0, e - s);
  if (D < 1) return null;
  const end = s - 1;
  return { start: dateOfDay(end - D), end: dateOfDay(end), label: `Prior ${D + 1} days` };
}

// Whether the ledger reaches back before a prior window: some row dated before its first
// day. Unknown (the read failed) counts as reached, as before.
export function priorCovered(rowsBefore: unknown[] | null | undefined): boolean {
  return rowsBefore == null || rowsBefore.length > 0;
}

export function summaryDays(s: Pick<TrendsSummary, "startDate" | "endDate">): number {
  const a = dayNumber(s.startDate ?? "");
  const b = dayNumber(s.endDate ?? "");
  if (a === null || b === null) return 1;
  return Math.max(1, Math.round(b - a) + 1);
}

export function comparison(main: TrendsSummary, prior: TrendsSummary | null) {
  const T = main.cumulativeSpendDollars;
  const P = prior ? prior.cumulativeSpendDollars : 0;
  const delta = T - P;
  return { T, P, delta, pct: P > 0 ? (delta / P) * 100 : null, hasPrior: prior !== null };
}

function leadPhrase(categories: { category: string }[]): string {
  const names = categories.slice(0, 3).map((c) => displayCategory(c.category).toLowerCase());
  if (names.length === 0) return "";
  let phrase: string;
  if (names.length === 1) phrase = `${names[0]} still leads`;
  else if (names.length === 2) phrase = `${names[0]} and ${names[1]} still lead`;
  else phrase = `${names[0]}, ${names[1]}, and ${names[2]} still lead`;
  return ` ${phrase.charAt(0).toUpperCase()}${phrase.slice(1)} — the rest is noise.`;
}

export interface LedeParts {
  text: string;
  direction?: "up" | "down";
}

export function lede(loading: boolean, w: TrendWindow, main: TrendsSummary | null, prior: TrendsSummary | null): string {
  if (!main) return loading ? "Computing trends across the window…" : "Pick a date range to see where the money goes.";
  const c = comparison(main, prior);
  const label = w.label.toLowerCase();
  let s = `${formatMoneyDollars(c.T)} spent in ${label.startsWith("last") ? "the " : ""}${label}`;
  if (prior && c.P > 0 && c.pct !== null)
    s += `, ${c.delta >= 0 ? "up" : "down"} ${formatMoneyDollars(Math.abs(c.delta))} (${Math.abs(c.pct).toFixed(1)}%) vs the prior window`;
  s += ".";
  s += leadPhrase(main.byCategory ?? []);
  return s;
}

export function samplingNotice(s: TrendsSummary): string | null {
  if (!(s.windowTotalCount > s.txnCount)) return null;
  return `This period has ${s.windowTotalCount} ${s.windowTotalCount === 1 ? "transaction" : "transactions"}; the breakdowns use the most recent ${s.txnCount}.`;
}

export const CATEGORY_PALETTE = [
  "var(--tb-emerald)", "var(--tb-brand-teal)", "var(--tb-amber)", "var(--tb-brand-navy)", "var(--tb-rose)",
  "#c084fc", "#22d3ee", "#a78bfa", "#f59e0b", "#c98765",
];
export const paletteAt = (i: number) => CATEGORY_PALETTE[i % CATEGORY_PALETTE.length];

// The 91 days ending at the window's end, with leading blanks for Sunday-first weeks.
export function heatCells(endDate: string, byDay: { day: string; total: number }[]) {
  const end = dayNumber(endDate);
  if (end === null) return { cells: [] as ({ day: string; total: number; level: number } | null)[], peak: 0, heavy: 0 };
  const totals = new Map(byDay.map((d) => [d.day.slice(0, 10), d.total]));
  const peak = byDay.reduce((m, d) => Math.max(m, d.total), 0);
  const first = end - 90;
  const lead = new Date(first * DAY).getUTCDay();
  const cells: ({ day: string; total: number; level: number } | null)[] = Array.from({ length: lead }, () => null);
  for (let n = first; n <= end; n++) {
    const day = dateOfDay(n);
    const total = totals.get(day) ?? 0;
    cells.push({ day, total, level: heatLevel(total, peak) });
  }
  return { cells, peak, heavy: byDay.filter((d) => peak > 0 && d.total > 0.75 * peak).length };
}

export function heatLevel(total: number, peak: number): number {
  if (total <= 0 || peak <= 0) return 0;
  const share = total / peak;
  return share > 0.75 ? 4 : share > 0.5 ? 3 : share > 0.25 ? 2 : 1;
}

export const DOW = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
export const DOW_FULL = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export function dayOfWeek(entries: { dow: number; total: number; count: number }[]) {
  const days = DOW.map((_, dow) => entries.find((e) => e.dow === dow) ?? { dow, total: 0, count: 0 });
  let peak = 0;
  days.forEach((d, i) => {
    if (d.total > days[peak].total) peak = i;
  });
  const greatest = days[peak].total;
  const all = days.reduce((s, d) => s + d.total, 0);
  const weekend = days[0].total + days[6].total;
  const weekday = all - weekend;
  return {
    // Each bar and its label are the same figure: the day's total in the window.
    days: days.map((d) => ({ ...d, height: greatest > 0 ? Math.max(2, (d.total / greatest) * 120) : 2, avg: Math.round(d.total / Math.max(1, d.count)), label: Math.round(d.total) })),
    peak,
    weekday,
    weekend,
    weekdayShare: all > 0 ? Math.round((weekday / all) * 100) : 0,
    weekendShare: all > 0 ? Math.round((weekend / all) * 100) : 0,
  };
}

export function transactionsLink(w: TrendWindow, extra: { spendingCategory?: string; merchant?: string }): string {
  const p = new URLSearchParams();
  p.set("range", "custom");
  if (w.start) p.set("start", w.start);
  if (w.end) p.set("end", w.end);
  if (extra.spendingCategory) p.set("spendingCategory", extra.spendingCategory);
  if (extra.merchant) p.set("merchant", extra.merchant);
  return `/transactions?${p.toString()}`;
}

export function initials(name: string): string {
  const letters = name.split(/\s+/).filter(Boolean).map((w) => w[0]).slice(0, 2).join("").toUpperCase();
  return letters || "??";
}
