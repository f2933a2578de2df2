import type { Holding } from "../../ipc/replies";
export type { Holding } from "../../ipc/replies";
export type AssetClass = "stocks" | "international" | "bonds" | "cash" | "other";
export const CLASSES: AssetClass[] = ["stocks", "international", "bonds", "cash", "other"];

export function classOf(h: Pick<Holding, "securityType" | "tickerSymbol">): AssetClass {
  const type = (h.securityType ?? "").toLowerCase();
  const t = (h.tickerSymbol ?? "").toUpperCase();
  if (type.includes("money market") || t.includes("VMFXX") || t.includes("CASH")) return "cash";
  if (type.includes("bond") || t.startsWith("BND")) return "bonds";
  if (type.includes("international") || ["VXUS", "VEU", "EFA", "VEA"].includes(t)) return "international";
  if (type.includes("equity") || type.includes("mutual fund") || type.includes("etf") || (t.length >= 1 && t.length <= 5)) return "stocks";
  return "other";
}

export const displayName = (h: Holding) => h.tickerSymbol || h.securityName || h.securityId;

export const hasBasis = (h: Holding) => (h.costBasisCents ?? 0) > 0;
// What a position gained on its cost; meaningful only where it has one (hasBasis).
export const gainOf = (h: Holding) => (h.institutionValueCents ?? 0) - (h.costBasisCents ?? 0);

// The gain is over the positions whose cost the institution reports: one without a cost
// basis adds its value to the market value only, not its whole value to the gain.
export function totals(list: Holding[]) {
  const value = list.reduce((a, h) => a + (h.institutionValueCents ?? 0), 0);
  const based = list.filter(hasBasis);
  const cost = based.reduce((a, h) => a + h.costBasisCents!, 0);
  const gain = based.reduce((a, h) => a + gainOf(h), 0);
  return { value, cost, gain, gainPct: cost > 0 ? gain / cost : 0, positionCount: list.length, withoutBasis: list.length - based.length };
}

export interface TspView {
  balanceCents: number;
  mode: string;
  custom: { g: number; f: number; c: number; s: number; i: number };
  selectedLFund: string | null;
  lfundAlloc: { gPct: number; fPct: number; cPct: number; sPct: number; iPct: number } | null;
}

export function tspMix(t: TspView): Record<AssetClass, number> {
  const { g, f, c, s, i } = t.custom;
  const sum = g + f + c + s + i;
  if (t.mode === "custom" && sum > 0) return { stocks: (c + s) / sum, international: i / sum, bonds: f / sum, cash: g / sum, other: 0 };
  if (t.mode !== "custom" && t.lfundAlloc) {
    const a = t.lfundAlloc;
    return { stocks: (a.cPct + a.sPct) / 100, international: a.iPct / 100, bonds: a.fPct / 100, cash: a.gPct / 100, other: 0 };
  }
  return { stocks: 0.62, international: 0.2, bonds: 0.15, cash: 0.03, other: 0 };
}

export const isTspHeld = (h: Holding) => {
  const n = (h.securityName ?? "").toLowerCase();
  return n.startsWith("tsp ") || n.includes(" tsp ") || n.includes("thrift savings");
};

export function allocation(list: Holding[], withTsp: boolean, tsp: TspView) {
  const by: Record<AssetClass, number> = { stocks: 0, international: 0, bonds: 0, cash: 0, other: 0 };
  for (const h of list) if (!(withTsp && isTspHeld(h))) by[classOf(h)] += h.institutionValueCents ?? 0;
  if (withTsp && tsp.balanceCents > 0) {
    const mix = tspMix(tsp);
    for (const k of ["stocks", "international", "bonds", "cash"] as const) by[k] += Math.round(tsp.balanceCents * mix[k]);
  }
  const sum = CLASSES.reduce((a, k) => a + by[k], 0);
  const total = sum === 0 ? 1 : sum;
  return { by, total, held: sum, stockShare: ((by.stocks + by.international) / total) * 100 };
}

// The note under the allocation: nothing held says so instead of a share of nothing.
export function allocationNote(alloc: { held: number; stockShare: number }, withTsp: boolean, tsp: TspView, label: string, years: number | null): string {
  const share = alloc.stockShare.toFixed(1);
  if (!withTsp) return alloc.held <= 0 ? "There are no holdings outside the TSP yet, so there is no stock share to show."
    : `Outside the TSP you're ${share}% in stocks. People often hold fewer bonds outside their TSP because the G Fund inside the TSP already covers their safer investments.`;
  if (tsp.balanceCents <= 0) return "Add your TSP balance and allocation in Your Info to fold it into this view.";
  if (tsp.mode === "custom") return `Including your TSP (your custom G / F / C / S / I mix), you're ${share}% in stocks.`;
  return `Including your TSP ${label} fund (which holds a mix of stocks and bonds), you're ${share}% in stocks.` + (years !== null ? ` Your ${label} fund will gradually shift toward safer funds (G and F) over the next ${years} years.` : /income/i.test(label) ? " L Income is already at its safest mix — there's no further glidepath shift." : ` Your ${label} fund has reached its glide-path floor and now holds the same mix as L Income.`);
}

export function fundLabel(selected: string | null): string {
  return selected?.trim() || "L 2050";
}

export function yearsToTarget(label: string, year: number): number | null {
  const m = /^L\s*(20\d\d)$/.exec(label);
  if (!m) return null;
  const n = Number(m[1]) - year;
  return n > 0 ? n : null;
}

// The sync report names the counters it has; any it lacks count 0.
export function syncToast(r: Record<string, unknown>) {
  const n = (k: string) => Number(r[k] ?? 0) || 0;
  const processed = n("itemsProcessed"), worker = n("itemsWorkerError"), applied = n("itemsApplied"), persisted = n("totalHoldingsPersisted");
  if (processed === 0) return { kind: "info" as const, title: "No bank is linked. Connect one on the Accounts page first.", ttlMs: 4000 };
  if (worker > 0) return { kind: "warning" as const, title: `Couldn't update ${worker} of ${processed} ${processed === 1 ? "bank" : "banks"}`, ttlMs: 5000 };
  if (applied > 0) return { kind: "success" as const, title: `Synced ${persisted} ${persisted === 1 ? "holding" : "holdings"} across ${applied} ${applied === 1 ? "item" : "items"}`, ttlMs: 4000 };
  return { kind: "info" as const, title: `Sync complete · ${n("itemsSkipped")} skipped, ${n("itemsErrored")} errored`, ttlMs: 4000 };
}

export function winnersAndDrags(list: Holding[]) {
  const g = list.filter(hasBasis).map((h) => ({ h, gain: gainOf(h) }));
  return { winners: g.filter((x) => x.gain > 0).sort((a, b) => b.gain - a.gain).slice(0, 3), drags: g.filter((x) => x.gain < 0).sort((a, b) => a.gain - b.gain).slice(0, 3) };
}

export function institutionAvatar(id: number, name: string | null) {
  const hue = ((Math.imul(id, 9301) + 49297) >>> 0) % 360;
  const words = (name || `Item ${id}`).split(/\s+/).filter(Boolean);
  const initials = words.map((w) => w[0]).slice(0, 3).join("").toUpperCase() || "IT";
  return { initials, background: `linear-gradient(135deg, hsl(${hue}, 36%, 30%), hsl(${(hue + 18) % 360}, 40%, 45%))` };
}
