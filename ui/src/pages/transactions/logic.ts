// The transactions page's filter state, window, filtering, sorting, paging and figures.
import { localDateKey } from "../../format/dates";
import { formatLedgerCents, MINUS } from "../../format/money";
import type { Transaction as Txn } from "../../ipc/replies";
export type { Transaction as Txn } from "../../ipc/replies";

export const PAGE_SIZE = 50;
export const FETCH_LIMIT = 500;

export const RANGES = ["7d", "30d", "mtd", "3m", "6m", "ytd", "last_year", "custom"] as const;
export type Range = (typeof RANGES)[number];
export const RANGE_LABELS: Record<Range, string> = {
  "7d": "Last 7 days", "30d": "Last 30 days", mtd: "Month to date", "3m": "Last 3 months", "6m": "Last 6 months", ytd: "Year to date", last_year: "Last year", custom: "Custom…",
};
export const SORTS = ["date_desc", "date_asc", "amount_desc", "amount_asc", "merchant_asc", "merchant_desc", "category_asc", "category_desc", "plaid_category_asc", "plaid_category_desc"] as const;
export type SortKey = (typeof SORTS)[number];
export type Direction = "all" | "in" | "out";
export type Frequency = "any" | "recurring" | "one_off";
export type View = "active" | "excluded" | "all";

export interface Filter {
  preset: Range;
  customStart: string;
  customEnd: string;
  tax: string;
  account: string;
  spendingCategory: string;
  merchant: string;
  q: string;
  direction: Direction;
  frequency: Frequency;
  sort: SortKey;
  page: number;
  view: View;
}

const oneOf = <T extends string>(v: string | null, all: readonly T[], d: T): T => (v !== null && (all as readonly string[]).includes(v) ? (v as T) : d);

export function readFilter(q: URLSearchParams): Filter {
  const page = Number(q.get("page"));
  return {
    preset: oneOf(q.get("range"), RANGES, "30d"),
    customStart: q.get("start") ?? "",
    customEnd: q.get("end") ?? "",
    tax: q.get("tax") ?? "",
    account: q.get("account") ?? "",
    spendingCategory: q.get("spendingCategory") ?? "",
    merchant: q.get("merchant") ?? "",
    q: q.get("q") ?? "",
    direction: oneOf(q.get("direction"), ["all", "in", "out"] as const, "all"),
    frequency: oneOf(q.get("frequency"), ["any", "recurring", "one_off"] as const, "any"),
    sort: oneOf(q.get("sort"), SORTS, "date_desc"),
    page: Number.isInteger(page) && page >= 1 ? page : 1,
    view: oneOf(q.get("view"), ["active", "excluded", "all"] as const, "active"),
  };
}

export interface DateWindow {
  start: string;
  end: string;
  label: string;
}

const DAY = 86_400_000;

export function windowOf(preset: Range, start: string, end: string, now = Date.now()): DateWindow {
  const today = new Date(now);
  const back = (days: number) => localDateKey(new Date(now - days * DAY));
  const t = localDateKey(today);
  const y = today.getFullYear();
  switch (preset) {
    case "7d": return { start: back(7), end: t, label: "Last 7 days" };
    case "30d": return { start: back(30), end: t, label: "Last 30 days" };
    case "mtd": return { start: `${t.slice(0, 8)}01`, end: t, label: "Month to date" };
    case "3m": return { start: back(90), end: t, label: "Last 3 months" };
    case "6m": return { start: back(180), end: t, label: "Last 6 months" };
    case "ytd": return { start: `${y}-01-01`, end: t, label: `${y} year-to-date` };
    case "last_year": return { start: `${y - 1}-01-01`, end: `${y - 1}-12-31`, label: String(y - 1) };
    case "custom": return { start, end, label: start && end ? `${start} → ${end}` : "Custom range" };
  }
}

// Days that divide the average spend: the fixed ones, else the window's own length.
export function dayCount(preset: Range, w: DateWindow, now = Date.now()): number {
  const fixed: Partial<Record<Range, number>> = { "7d": 7, "30d": 30, "3m": 90, "6m": 180 };
  if (fixed[preset]) return fixed[preset]!;
  if (preset === "mtd") return Math.max(1, new Date(now).getDate());
  if (!w.start || !w.end) return 1;
  const d = (Date.parse(`${w.end}T00:00:00Z`) - Date.parse(`${w.start}T00:00:00Z`)) / DAY + 1;
  return Number.isFinite(d) && d >= 1 ? Math.round(d) : 1;
}

export function listFilter(f: Filter, w: DateWindow): Record<string, unknown> {
  const all = f.view !== "active";
  const out: Record<string, unknown> = { limit: FETCH_LIMIT, includeExcluded: all, includeTransfers: all };
  if (w.start) out.startDate = w.start;
  if (w.end) out.endDate = w.end;
  if (f.tax) out.taxCategory = f.tax === "any" || f.tax === "none" ? f.tax : { exact: f.tax };
  if (f.account) out.accountId = f.account;
  return out;
}

export const merchantKey = (t: Txn) => (t.merchantName || t.rawDescription || "").trim().toLowerCase();
export const merchantLabel = (t: Txn) => (t.merchantName ?? "").trim() || (t.rawDescription ?? "").trim() || "Unknown";
export const rowLabel = (t: Txn) => t.merchantName || t.rawDescription || "(unknown)";

export function applyFilters(rows: Txn[], f: Filter): Txn[] {
  const counts = new Map<string, number>();
  for (const r of rows) {
    const k = merchantKey(r);
    counts.set(k, (counts.get(k) ?? 0) + 1);
  }
  const q = f.q.trim().toLowerCase();
  const merchant = f.merchant.toLowerCase();
  return rows.filter((r) => {
    if (f.view === "active" && r.excluded) return false;
    if (f.view === "excluded" && !r.excluded) return false;
    if (f.spendingCategory) {
      const c = r.effectiveCategory ?? "";
      if (!(c === f.spendingCategory || (f.spendingCategory === "Other" && c === ""))) return false;
    }
    if (f.merchant && merchantLabel(r).toLowerCase() !== merchant) return false;
    if (q) {
      const hay = [r.merchantName, r.rawDescription, r.effectiveCategory, r.userCategory, r.plaidCategory].map((v) => (v ?? "").toLowerCase());
      if (!hay.some((h) => h.includes(q))) return false;
    }
    if (f.direction === "in" && !(r.amountCents < 0)) return false;
    if (f.direction === "out" && !(r.amountCents > 0)) return false;
    if (f.frequency !== "any") {
      const k = merchantKey(r);
      const recurring = k !== "" && (counts.get(k) ?? 0) >= 2;
      if (f.frequency === "recurring" ? !recurring : recurring) return false;
    }
    return true;
  });
}

const bankKey = (t: Txn) => (t.plaidCategory || t.plaidSubcategory ? `${t.plaidCategory ?? ""}:${t.plaidSubcategory ?? ""}`.toLowerCase() : null);
const cmp = (a: string, b: string) => a.localeCompare(b);

export function sortRows(rows: Txn[], sort: SortKey): Txn[] {
  const desc = sort.endsWith("_desc");
  const sign = desc ? -1 : 1;
  const by = (f: (a: Txn, b: Txn) => number) => [...rows].sort((a, b) => sign * f(a, b));
  if (sort.startsWith("date")) return by((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  if (sort.startsWith("amount")) return by((a, b) => a.amountCents - b.amountCents);
  if (sort.startsWith("merchant")) return by((a, b) => cmp((a.merchantName || a.rawDescription || "").toLowerCase(), (b.merchantName || b.rawDescription || "").toLowerCase()));
  if (sort.startsWith("category")) return by((a, b) => cmp((a.effectiveCategory ?? "").toLowerCase(), (b.effectiveCategory ?? "").toLowerCase()));
  // Bank category: rows without one go last when ascending.
  return [...rows].sort((a, b) => {
    const x = bankKey(a);
    const y = bankKey(b);
    if (x === null && y === null) return 0;
    if (x === null) return sign;
    if (y === null) return -sign;
    return sign * cmp(x, y);
  });
}

export function paging(total: number, page: number): { page: number; totalPages: number; first: number; last: number } {
  const totalPages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const p = Math.min(Math.max(1, page), totalPages);
  return { page: p, totalPages, first: total === 0 ? 0 : (p - 1) * PAGE_SIZE + 1, last: Math.min(total, p * PAGE_SIZE) };
}

// The address after a filter change: a changed parameter other than the page sends it back to 1.
export function nextQuery(current: URLSearchParams, changes: Record<string, string>): URLSearchParams {
  const p = new URLSearchParams(current);
  let other = false;
  for (const [k, v] of Object.entries(changes)) {
    if ((p.get(k) ?? "") !== v && k !== "page") other = true;
    if (v) p.set(k, v);
    else p.delete(k);
  }
  if (other) p.delete("page");
  return p;
}

export function totals(rows: Txn[]): { in: number; out: number; net: number } {
  let out = 0;
  let inn = 0;
  for (const r of rows) {
    if (r.amountCents > 0) out += r.amountCents;
    else inn += -r.amountCents;
  }
  return { in: inn, out, net: inn - out };
}

// Two decimals below $1,000, none from there on; minus is U+2212.
export function ledeMoney(cents: number): string {
  const d = Math.abs(cents) / 100;
  const body = d < 1000 ? d.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : Math.round(d).toLocaleString("en-US");
  return `${cents < 0 ? MINUS : ""}$${body}`;
}

export function ledeText(rows: Txn[], label: string, drilled: boolean): string {
  const drill = drilled ? " · opened from Spending trends" : "";
  if (rows.length === 0) return `No transactions in this window${drill}. Adjust the date range, or connect an institution on the Accounts page.`;
  const t = totals(rows);
  const net = t.net > 0 ? `+${ledeMoney(t.net)}` : ledeMoney(t.net);
  return `${ledeMoney(t.in)} in, ${ledeMoney(t.out)} out, leaving a net of ${net} across ${label.toLowerCase()}. Filter, retag, or hand any row to a rule${drill}.`;
}

const COLORS: Record<string, string> = {
  Groceries: "#6fb592", "Food & Dining": "#f08a6b", Dining: "#f08a6b", "Gas & Fuel": "#d27855", Transportation: "#6fbac8", Transport: "#6fbac8", Travel: "#a386d4",
  Shopping: "#b07ed6", Entertainment: "#d896c2", Subscriptions: "#e0c876", Utilities: "#6cb8c4", "Internet & Phone": "#79b3c8", "Rent & Mortgage": "#7da7d3",
  Housing: "#7da7d3", Home: "#7da7d3", "Health & Medical": "#e07a7a", Health: "#e07a7a", Fitness: "#9ec98d", "Personal Care": "#d7a8c0", Education: "#a6b7e3",
  Childcare: "#f0c179", Pets: "#cba07e", Insurance: "#a18ed4", Taxes: "#b58a6b", "Fees & Charges": "#c08c8c", "Gifts & Donations": "#d495b8", Business: "#88a39b",
  Income: "#6fb592", Payroll: "#6fb592", Refund: "#7fc8a5", "Transfer in": "#6fc4ad", Transfer: "#6fc4ad", "Cash & ATM": "#a0a8b5", "Loan Payments": "#b88a8a",
  "Credit Card Payment": "#9d8ec5", Investments: "#a6cf94", Savings: "#7fc4a0", Coffee: "#d4884e", Other: "#8a909a",
};
export const categoryColor = (name: string | null | undefined) => (name && Object.prototype.hasOwnProperty.call(COLORS, name) ? COLORS[name] : "#8a909a");

export function chips(rows: Txn[]): { name: string; count: number }[] {
  const m = new Map<string, number>();
  for (const r of rows) {
    const c = r.effectiveCategory || "Other";
    m.set(c, (m.get(c) ?? 0) + 1);
  }
  return [...m.entries()].map(([name, count]) => ({ name, count })).sort((a, b) => b.count - a.count);
}

export function breakdown(rows: Txn[]): { total: number; entries: { name: string; cents: number; share: number }[] } {
  const m = new Map<string, number>();
  let total = 0;
  for (const r of rows) {
    if (r.amountCents <= 0) continue;
    const c = r.effectiveCategory || "Other";
    m.set(c, (m.get(c) ?? 0) + r.amountCents);
    total += r.amountCents;
  }
  const entries = [...m.entries()].map(([name, cents]) => ({ name, cents, share: total ? cents / total : 0 })).sort((a, b) => b.cents - a.cents);
  return { total, entries };
}

// "$1.2K" from $1,000 on, else whole dollars.
export function shortMoney(cents: number): string {
  const d = Math.abs(cents) / 100;
  return d >= 1000 ? `$${(d / 1000).toFixed(1)}K` : `$${Math.round(d).toLocaleString("en-US")}`;
}

export interface FlowDay {
  day: string;
  inCents: number;
  outCents: number;
  inWindow: boolean;
  label: string | null;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// The 32 UTC days ending today, with every window row's flow.
export function dailyFlow(rows: Txn[], w: DateWindow, now = Date.now()): { days: FlowDay[]; max: number } {
  const end = new Date(now).toISOString().slice(0, 10);
  const endMs = Date.parse(`${end}T00:00:00Z`);
  const days: FlowDay[] = [];
  const index = new Map<string, FlowDay>();
  for (let i = 31; i >= 0; i--) {
    const d = new Date(endMs - i * DAY);
    const day = d.toISOString().slice(0, 10);
    const k = 31 - i;
    const inWindow = (!w.start || day >= w.start) && (!w.end || day <= w.end);
    const labelled = k === 0 || k === 31 || k % 4 === 0;
    const fd = { day, inCents: 0, outCents: 0, inWindow, label: labelled ? `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}` : null };
    days.push(fd);
    index.set(day, fd);
  }
  for (const r of rows) {
    const fd = index.get(r.date.slice(0, 10));
    if (!fd) continue;
    if (r.amountCents > 0) fd.outCents += r.amountCents;
    else fd.inCents += -r.amountCents;
  }
  const max = Math.max(1, ...days.map((d) => Math.max(d.inCents, d.outCents)));
  return { days, max };
}

const WEEKDAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];

export function dayHeader(date: string): string {
  const d = new Date(`${date.slice(0, 10)}T00:00:00Z`);
  if (Number.isNaN(d.getTime())) return date;
  return `${WEEKDAYS[d.getUTCDay()]}, ${MONTHS[d.getUTCMonth()].toUpperCase()} ${String(d.getUTCDate()).padStart(2, "0")}`;
}

export function groupByDate(rows: Txn[]): { date: string; rows: Txn[]; net: number }[] {
  const out: { date: string; rows: Txn[]; net: number }[] = [];
  for (const r of rows) {
    const d = r.date.slice(0, 10);
    const last = out[out.length - 1];
    if (last && last.date === d) {
      last.rows.push(r);
      last.net += r.amountCents;
    } else out.push({ date: d, rows: [r], net: r.amountCents });
  }
  return out;
}

export function rowDate(date: string, now = Date.now()): string {
  const d = new Date(`${date.slice(0, 10)}T00:00:00Z`);
  if (Number.isNaN(d.getTime())) return date;
  const base = `${MONTHS[d.getUTCMonth()]} ${String(d.getUTCDate()).padStart(2, "0")}`;
  return d.getUTCFullYear() === new Date(now).getFullYear() ? base : `${base} '${String(d.getUTCFullYear()).slice(2)}`;
}

const AVATAR = ["#6fb592", "#e0a76b", "#a386d4", "#d27855", "#7da7d3", "#e07a7a", "#6cb8c4", "#b07ed6", "#cba07e", "#9ec98d", "#d896c2", "#79b3c8"];

export function avatar(label: string): { text: string; color: string } {
  const words = label.trim().split(/\s+/).filter((w) => w !== "");
  const text = words.length === 0 ? "?" : words.length === 1 ? words[0].slice(0, 2).toUpperCase() : (words[0][0] + words[1][0]).toUpperCase();
  let h = 0;
  for (let i = 0; i < label.length; i++) h = (Math.imul(h, 31) + label.charCodeAt(i)) | 0;
  return { text, color: AVATAR[Math.abs(h) % 12] };
}

export interface AccountLite {
  id: string;
  name: string;
  mask?: string | null;
  plaidItemId: number;
}
export interface ItemLite {
  id: number;
  institution: string | null;
}

export function accountChip(t: Txn, accounts: Map<string, AccountLite>, items: Map<number, ItemLite>): { text: string; title: string } {
  const a = t.accountId ? accounts.get(t.accountId) : undefined;
  if (a) {
    return { text: a.mask ? `${a.name} ··${a.mask}` : a.name, title: a.mask ? `${a.name} ····${a.mask}` : a.name };
  }
  const item = t.itemId !== null && t.itemId !== undefined ? items.get(Number(t.itemId)) : undefined;
  if (item?.institution) return { text: `${item.institution} (removed)`, title: `${item.institution} (removed)` };
  return { text: "—", title: "Unknown account" };
}

export const signedAmount = formatLedgerCents;

const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

export interface SyncReport {
  itemsProcessed?: number;
  itemsApplied?: number;
  itemsNeedsReauth?: number;
  itemsErrored?: number;
  itemsSkipped?: number;
  totalTransactionsAdded?: number;
  totalTransactionsModified?: number;
}
const n0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The report has no worker-error counter, so that step never applies.
export function syncToast(r: SyncReport): { kind: "info" | "warning" | "success"; title: string; message?: string; ttlMs: number } {
  const p = n0(r.itemsProcessed);
  const a = n0(r.itemsApplied);
  const t = n0(r.totalTransactionsAdded) + n0(r.totalTransactionsModified);
  const reauth = n0(r.itemsNeedsReauth);
  const errored = n0(r.itemsErrored);
  if (p === 0) return { kind: "info", title: "No bank linked yet — connect one on the Accounts page first.", ttlMs: 4000 };
  if (reauth > 0)
    return { kind: "warning", title: `${reauth} institution${reauth === 1 ? "" : "s"} need${reauth === 1 ? "s" : ""} reauthorization`, message: "Open the Accounts page and click Reauth to reconnect.", ttlMs: 5000 };
  if (a > 0) {
    const title = t === 0 ? `Synced ${plural(a, " institution", " institutions")} — no new transactions.` : `Synced ${plural(t, " transaction", " transactions")} across ${plural(a, " institution", " institutions")}`;
    // An institution that failed beside the others must not pass for synced.
    if (errored > 0) return { kind: "warning", title, message: `${plural(errored, " institution", " institutions")} errored`, ttlMs: 5000 };
    return { kind: "success", title, ttlMs: 4000 };
  }
  return { kind: errored > 0 ? "warning" : "info", title: `Sync complete · ${errored} errored, ${n0(r.itemsSkipped)} skipped`, ttlMs: 4000 };
}
