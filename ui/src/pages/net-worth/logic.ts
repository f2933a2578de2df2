import type { BreakdownEntry, NetWorthSnapshot as Snapshot } from "../../ipc/replies";
export type { NetWorthSnapshot as Snapshot, BreakdownEntry } from "../../ipc/replies";

export const dayOf = (s: Snapshot) => s.capturedAt.slice(0, 10);
export const yearOf = (s: Snapshot) => Number(s.capturedAt.slice(0, 4));

// The same calendar day `months` earlier, clamped to the shorter month's end.
export function monthsBefore(day: string, months: number): string {
  const [y, m, d] = day.split("-").map(Number);
  const first = new Date(Date.UTC(y, m - 1 - months, 1));
  const last = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth() + 1, 0)).getUTCDate();
  const out = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth(), Math.min(d, last)));
  return out.toISOString().slice(0, 10);
}

// The month's baseline: the newest snapshot on or before the same day a month before the
// latest, else the oldest. `ordered` is oldest first.
export function monthBaseline(ordered: Snapshot[]): Snapshot | null {
  if (ordered.length === 0) return null;
  const latest = ordered[ordered.length - 1];
  const cutoff = monthsBefore(dayOf(latest), 1);
  let base: Snapshot | null = null;
  for (const s of ordered) if (dayOf(s) <= cutoff) base = s;
  return base ?? ordered[0];
}

export function monthChange(ordered: Snapshot[]): number {
  const base = monthBaseline(ordered);
  return base ? ordered[ordered.length - 1].total - base.total : 0;
}

export function yearStart(ordered: Snapshot[], year: number): Snapshot | null {
  return ordered.find((s) => yearOf(s) === year) ?? null;
}

// A change as a share of where it started, in percent: of the starting total's size, so a
// debt paid down from a negative net worth reads as a rise; none from zero, where a share
// means nothing.
export function changeShare(change: number, base: number): number | null {
  return base === 0 ? null : (change / Math.abs(base)) * 100;
}

export function ytdChange(ordered: Snapshot[], year: number): { change: number; pct: number | null } {
  const latest = ordered[ordered.length - 1];
  const base = yearStart(ordered, year);
  if (!latest || !base) return { change: 0, pct: 0 };
  const change = latest.total - base.total;
  return { change, pct: changeShare(change, base.total) };
}

export type Range = "3M" | "6M" | "YTD" | "1Y" | "ALL";
export const RANGES: Range[] = ["3M", "6M", "YTD", "1Y", "ALL"];

export function rangePoints(ordered: Snapshot[], range: Range, today: string): Snapshot[] {
  if (range === "ALL") return ordered;
  if (range === "YTD") return ordered.filter((s) => yearOf(s) === Number(today.slice(0, 4)));
  const months = range === "3M" ? 3 : range === "6M" ? 6 : 12;
  const from = monthsBefore(today, months);
  return ordered.filter((s) => dayOf(s) >= from);
}

export interface Bucket {
  label: string;
  color: string;
  amount: number;
}

const cap = (t: string) => (t ? t[0].toUpperCase() + t.slice(1) : t);
const any = (name: string, words: string[]) => words.some((w) => name.includes(w));

export function bucketOf(e: BreakdownEntry): { label: string; color: string } {
  const n = e.name.toLowerCase();
  const t = e.type.toLowerCase();
  if (e.isAsset) {
    if (t === "investment" || t === "brokerage") {
      if (any(n, ["tsp", "thrift savings"])) return { label: "TSP", color: "#7fb393" };
      if (n.includes("roth")) return { label: "Roth IRA", color: "#6fb8a8" };
      if (n.includes("401")) return { label: "401(k)", color: "#7fa996" };
      if (n.includes("ira")) return { label: "Traditional IRA", color: "#8ab5a3" };
      if (t === "brokerage" || n.includes("brokerage")) return { label: "Brokerage", color: "#79b3c8" };
      return { label: "Investments", color: "#7fa996" };
    }
    if (t === "depository") return { label: "Cash", color: "#e0b56b" };
    if (t === "other") return any(n, ["home", "property", "equity"]) ? { label: "Home equity", color: "#4a73a0" } : { label: "Other assets", color: "#6fa3c4" };
    return { label: cap(e.type), color: "#7fa996" };
  }
  if (t === "credit") return { label: "Credit cards", color: "#d7888c" };
  if (t === "loan" || t === "mortgage") {
    if (any(n, ["mortgage", "home loan"])) return { label: "Mortgage", color: "#d77a85" };
    if (n.includes("student")) return { label: "Student loans", color: "#c08c8c" };
    if (any(n, ["auto", "car"])) return { label: "Auto loan", color: "#b88a8a" };
    return { label: "Loans", color: "#c47c84" };
  }
  return { label: cap(e.type), color: "#b88a8a" };
}

// Buckets per side, smallest first. Balances keep their sign, so an overdrawn account lowers
// the assets column as it lowers the snapshot's assets and net worth.
export function buckets(entries: BreakdownEntry[]): { assets: Bucket[]; liabilities: Bucket[] } {
  const sides = { assets: new Map<string, Bucket>(), liabilities: new Map<string, Bucket>() };
  for (const e of entries) {
    const b = bucketOf(e);
    const side = e.isAsset ? sides.assets : sides.liabilities;
    const cur = side.get(b.label) ?? { ...b, amount: 0 };
    cur.amount += e.balance;
    side.set(b.label, cur);
  }
  const sorted = (m: Map<string, Bucket>) => [...m.values()].sort((a, b) => a.amount - b.amount);
  return { assets: sorted(sides.assets), liabilities: sorted(sides.liabilities) };
}

// Column heights: each at least 22 px, summing to the fill. A negative bucket takes no share
// of the fill and is drawn at the minimum.
export function bucketHeights(items: Bucket[], fill: number): number[] {
  if (items.length === 0) return [];
  if (fill <= 0) return items.map(() => 22);
  const total = items.reduce((s, b) => s + Math.max(0, b.amount), 0);
  const raw = items.map((b) => Math.max(22, total > 0 ? (Math.max(0, b.amount) / total) * fill : fill / items.length));
  const sum = raw.reduce((s, h) => s + h, 0);
  return raw.map((h) => Math.max(22, (h / sum) * fill));
}

export const accountKey = (e: BreakdownEntry) => `${e.institution}::${e.name}`;

export interface AccountChange {
  entry: BreakdownEntry;
  change: number;
}

export function accountChanges(from: Snapshot, to: Snapshot): AccountChange[] {
  const before = new Map(from.breakdown.map((e) => [accountKey(e), e.balance]));
  return to.breakdown
    .map((entry) => ({ entry, change: entry.balance - (before.get(accountKey(entry)) ?? 0) }))
    .filter((c) => c.change !== 0)
    .sort((a, b) => Math.abs(b.change) - Math.abs(a.change));
}

export const ratioText = (assets: number, liabilities: number) => (liabilities > 0 ? `${(assets / liabilities).toFixed(2)}×` : "∞×");
