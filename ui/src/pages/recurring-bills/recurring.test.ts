import { describe, expect, test } from "vitest";

import type { LedgerRow } from "../plans/logic";
import { groupUnmatched, monthlyTotal, readSeeds } from "./logic";

const rows = (name: string, dates: string[], amount = 1500): LedgerRow[] => dates.map((date, i) => ({ id: `${name}${i}`, date, amountCents: amount + i, merchantName: name }));

describe("unmatched grouping", () => {
  test.each([
    ["gaps of 30 and 31 days group as monthly", rows("Gym Co", ["2026-01-01", "2026-01-31", "2026-03-03"]), "monthly"],
    ["gaps of 45 days are not listed", rows("Lawn", ["2026-01-01", "2026-02-15", "2026-04-01"]), null],
    ["same-day purchases form no group", rows("Cafe", ["2026-02-01", "2026-02-01", "2026-02-01"]), null],
    ["two rows are too few", rows("Two", ["2026-01-01", "2026-01-31"]), null],
  ])("%s", (_, list, cadence) => {
    const g = groupUnmatched(list);
    expect(g[0]?.inferredCadence ?? null).toBe(cadence);
  });

  test("the group reads its name, mean and modal day", () => {
    const [g] = groupUnmatched(rows("Gym Co", ["2026-01-30", "2026-03-01", "2026-03-30"]));
    expect(g).toMatchObject({ normalizedMerchant: "gym", displayName: "Gym Co", meanAmountCents: 1501, modalDayOfMonth: 28, modalIntervalDays: 30 });
  });
});

test("monthly total skips paused, custom and irregular bills; seeds must be a list of texts", () => {
  expect(monthlyTotal([
    { enabled: true, cadence: "weekly", expectedAmountCents: 1000 },
    { enabled: false, cadence: "monthly", expectedAmountCents: 5000 },
    { enabled: true, cadence: "custom", expectedAmountCents: 5000 },
    { enabled: true, cadence: "annual", expectedAmountCents: 1200 },
  ])).toBe(4330 + 100);
  expect(readSeeds('["a","b"]')).toEqual(["a", "b"]);
  expect(readSeeds("[1]")).toBeNull();
  expect(readSeeds("nope")).toBeNull();
});
