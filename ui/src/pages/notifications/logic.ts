// The notifications page's figures, buckets and texts.
import { parseDateTime } from "../../format/dates";
import type { NotificationRow } from "../../shell/logic";

export const STATE_FILTERS = [
  ["all", "All"], ["delivered", "Delivered"], ["queued", "Queued"], ["dismissed", "Dismissed"], ["acted_on", "Acted on"], ["suppressed", "Suppressed"],
] as const;
export type StateFilter = (typeof STATE_FILTERS)[number][0];

export function readStateFilter(value: string | null): StateFilter {
  return (STATE_FILTERS.find(([v]) => v === value)?.[0] ?? "all") as StateFilter;
}

export const isResolved = (r: NotificationRow) => r.state === "acted_on" || r.state === "dismissed";
export const isUnreadRow = (r: NotificationRow) => r.state === "delivered" || r.state === "queued" || r.state === "suppressed";

const timeOf = (r: NotificationRow) => parseDateTime(r.createdAt) ?? new Date(r.createdAt);

function localMidnight(now: Date, daysBack: number): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack).getTime();
}

export function figures(rows: NotificationRow[], now = new Date()) {
  const t0 = localMidnight(now, 0);
  const t1 = localMidnight(now, -1);
  const today = rows.filter((r) => {
    const t = timeOf(r).getTime();
    return t >= t0 && t < t1;
  }).length;
  // A toast held back by quiet hours or the cap leaves the alert as open as a delivered one.
  const alerts = rows.filter((r) => (r.severity === "high" || r.severity === "critical") && isUnreadRow(r)).length;
  const resolved = rows.filter(isResolved).length;
  return { today, alerts, total: rows.length, resolved, active: rows.length - resolved };
}

export const BUCKETS = ["Today", "Yesterday", "Earlier this week", "Earlier"] as const;

export function buckets(rows: NotificationRow[], now = new Date()) {
  const T = localMidnight(now, 0);
  const Y = localMidnight(now, 1);
  const W = localMidnight(now, 7);
  const sorted = [...rows].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  const out = new Map<string, NotificationRow[]>();
  for (const r of sorted) {
    const t = timeOf(r).getTime();
    const b = t >= T ? "Today" : t >= Y ? "Yesterday" : t >= W ? "Earlier this week" : "Earlier";
    if (!out.has(b)) out.set(b, []);
    out.get(b)!.push(r);
  }
  return BUCKETS.filter((b) => out.has(b)).map((b) => ({ name: b, rows: out.get(b)! }));
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function rowTime(text: string, now = new Date()): string {
  const d = parseDateTime(text);
  if (!d) return text;
  const p = (n: number) => String(n).padStart(2, "0");
  const head = `${MONTHS[d.getMonth()]} ${p(d.getDate())}`;
  return d.getFullYear() === now.getFullYear() ? `${head} ${p(d.getHours())}:${p(d.getMinutes())}` : `${head} '${String(d.getFullYear()).slice(-2)}`;
}

export function markedTitle(changed: number, requested: number): string {
  return changed === requested ? `Marked ${changed} as read` : `Marked ${changed} of ${requested} as read`;
}

export function summaryText(count: number, active: number): string {
  return `${count} notification${count === 1 ? "" : "s"} in view, ${active} still active. Tobrink delivers everything in the bell while the app is open — no background process.`;
}
