import { describe, expect, test } from "vitest";

import { allocation, allocationNote, classOf, fundLabel, syncToast, totals, tspMix, winnersAndDrags, yearsToTarget, type Holding, type TspView } from "./logic";

const h = (securityName: string, cents: number, extra: Partial<Holding> = {}): Holding => ({
  accountId: "a", securityId: securityName, plaidItemId: 1, tickerSymbol: null, securityName, securityType: null, quantity: 1, institutionPriceCents: cents, institutionValueCents: cents, costBasisCents: null, ...extra,
});
const tsp = (extra: Partial<TspView> = {}): TspView => ({ balanceCents: 0, mode: "lfund", custom: { g: 0, f: 0, c: 0, s: 0, i: 0 }, selectedLFund: null, lfundAlloc: null, ...extra });

describe("investments", () => {
  test("asset classes by type and ticker", () => {
    const cases: [Partial<Holding>, string][] = [
      [{ securityType: "Money Market" }, "cash"], [{ tickerSymbol: "bndx" }, "bonds"], [{ tickerSymbol: "VXUS" }, "international"],
      [{ securityType: "etf", tickerSymbol: "ABCDEFG" }, "stocks"], [{ tickerSymbol: "ABCDEF" }, "other"], [{ tickerSymbol: "VTI" }, "stocks"],
    ];
    for (const [x, want] of cases) expect(classOf({ securityType: null, tickerSymbol: null, ...x })).toBe(want);
  });

  test("a TSP-held holding is left out with + TSP on and counted without", () => {
    const list = [h("TSP C Fund", 10_000, { tickerSymbol: "C" }), h("Vanguard", 5_000, { tickerSymbol: "VTI" })];
    expect(allocation(list, true, tsp()).by.stocks).toBe(5_000);
    expect(allocation(list, false, tsp()).by.stocks).toBe(15_000);
    expect(allocation(list, true, tsp({ balanceCents: 100_000 })).by).toEqual({ stocks: 67_000, international: 20_000, bonds: 15_000, cash: 3_000, other: 0 });
  });

  test("TSP mix: custom, fund, and the default for a zero custom mix", () => {
    expect(tspMix(tsp({ mode: "custom" })).stocks).toBe(0.62);
    expect(tspMix(tsp({ mode: "custom", custom: { g: 50, f: 0, c: 50, s: 0, i: 0 } }))).toEqual({ stocks: 0.5, international: 0, bonds: 0, cash: 0.5, other: 0 });
    expect(tspMix(tsp({ lfundAlloc: { gPct: 10, fPct: 10, cPct: 40, sPct: 20, iPct: 20 } })).stocks).toBeCloseTo(0.6);
    expect([fundLabel(null), yearsToTarget("L2050", 2026), yearsToTarget("L 2025", 2026), yearsToTarget("LIncome", 2026)]).toEqual(["L 2050", 24, null, null]);
  });

  test("sync toasts; a counter the report lacks counts 0", () => {
    expect(syncToast({ itemsProcessed: 2, itemsApplied: 1, totalHoldingsPersisted: 1 }).title).toBe("Synced 1 holding across 1 item");
    expect(syncToast({ itemsProcessed: 0 }).title).toBe("No bank is linked. Connect one on the Accounts page first.");
    expect(syncToast({ itemsProcessed: 1 }).title).toBe("Sync complete · 0 skipped, 0 errored");
  });

  test("the gain counts only the positions with a cost basis", () => {
    // $10,000 of VTI bought for $8,000 and $5,000 of VXUS whose cost the brokerage does not
    // report: $15,000 held, $8,000 paid, $2,000 (25 %) gained, not $7,000.
    expect(totals([h("VTI", 1_000_000, { costBasisCents: 800_000 }), h("VXUS", 500_000)])).toEqual({
      value: 1_500_000, cost: 800_000, gain: 200_000, gainPct: 0.25, positionCount: 2, withoutBasis: 1,
    });
    expect(totals([h("VXUS", 500_000)])).toMatchObject({ value: 500_000, cost: 0, gain: 0, gainPct: 0, withoutBasis: 1 });
    expect(totals([h("VTI", 700_000, { costBasisCents: 800_000 })])).toMatchObject({ gain: -100_000, gainPct: -0.125, withoutBasis: 0 });
  });

  test("winners and drags", () => {
    const w = winnersAndDrags([h("a", 200, { costBasisCents: 100 }), h("b", 50, { costBasisCents: 100 }), h("c", 500, { costBasisCents: 100 }), h("d", 999)]);
    expect([w.winners.map((x) => x.h.securityName), w.drags.map((x) => x.gain)]).toEqual([["c", "a"], [-50]]);
  });
});

describe("allocation note", () => {
  test("no holdings outside the TSP says so instead of 0.0% in stocks", () => {
    expect(allocationNote(allocation([], false, tsp()), false, tsp(), "L 2035", 9)).toBe("There are no holdings outside the TSP yet, so there is no stock share to show.");
    expect(allocationNote({ held: 10_000, stockShare: 60 }, false, tsp(), "L 2035", 9)).toMatch(/^Outside the TSP you're 60\.0% in stocks\./);
  });
});
