// Grouping of unmatched outflows that look recurring, and the legacy page's monthly total.
import { normalizeName, type LedgerRow } from "../plans/logic";

export interface UnmatchedGroup {
  normalizedMerchant: string;
  displayName: string;
  occurrences: LedgerRow[];
  meanAmountCents: number;
  modalDayOfMonth: number;
  inferredCadence: string;
  modalIntervalDays: number;
}

export function cadenceOfGap(gap: number): string {
  if (gap >= 6 && gap <= 8) return "weekly";
  if (gap >= 13 && gap <= 15) return "biweekly";
  if (gap >= 28 && gap <= 32) return "monthly";
  if (gap >= 88 && gap <= 94) return "quarterly";
  if (gap >= 180 && gap <= 186) return "semi_annual";
  if (gap >= 360 && gap <= 370) return "annual";
  return "irregular";
}

// The most frequent value; on equal counts the one counted first.
function mode(values: number[]): number {
  const counts = new Map<number, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  let best = values[0];
  for (const [v, c] of counts) if (c > (counts.get(best) ?? 0)) best = v;
  return best;
}

export function groupUnmatched(rows: LedgerRow[], min = 3): UnmatchedGroup[] {
  const byKey = new Map<string, LedgerRow[]>();
  for (const r of rows) {
    const key = normalizeName(r.merchantName || r.rawDescription);
    if (!key) continue;
    byKey.set(key, [...(byKey.get(key) ?? []), r]);
  }
  const out: UnmatchedGroup[] = [];
  for (const [key, list] of byKey) {
    if (list.length < min) continue;
    const sorted = [...list].sort((a, b) => a.date.localeCompare(b.date));
    const ms = sorted.map((r) => Date.parse(`${r.date.slice(0, 10)}T00:00:00Z`));
    const gaps = ms.slice(1).map((t, i) => Math.round((t - ms[i]) / 86_400_000));
    if (!gaps.length || gaps.every((g) => g === 0)) continue;
    const gap = mode(gaps);
    const cadence = cadenceOfGap(gap);
    if (cadence === "irregular") continue;
    const newest = sorted[sorted.length - 1];
    out.push({
      normalizedMerchant: key,
      displayName: newest.merchantName || newest.rawDescription || key,
      occurrences: sorted,
      meanAmountCents: Math.round(sorted.reduce((s, r) => s + r.amountCents, 0) / sorted.length),
      modalDayOfMonth: Math.min(28, Math.max(1, mode(sorted.map((r) => new Date(`${r.date.slice(0, 10)}T00:00:00Z`).getUTCDate())))),
      inferredCadence: cadence,
      modalIntervalDays: gap,
    });
  }
  return out.sort((a, b) => b.occurrences.length - a.occurrences.length);
}

const FACTOR: Record<string, number> = { weekly: 4.33, biweekly: 2.17, semi_monthly: 2, monthly: 1, quarterly: 1 / 3, semi_annual: 1 / 6, annual: 1 / 12 };
export function monthlyTotal(bills: { enabled: boolean; cadence: string; expectedAmountCents?: number | null }[]): number {
  return bills.filter((b) => b.enabled).reduce((t, b) => t + Math.round((b.expectedAmountCents ?? 0) * (FACTOR[b.cadence] ?? 0)), 0);
}

// Seeds only when the field holds a JSON list of texts.
export function readSeeds(text: string): string[] | null {
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) && v.every((x) => typeof x === "string") ? v : null;
  } catch {
    return null;
  }
}
