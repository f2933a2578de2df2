import { describe, expect, test } from "vitest";

import { areaGeometry, areaLabel, donutArcs, donutLabel, stackedBarLabel } from "../charts/geometry";
import { displayCategory, SPENDING_CATEGORIES } from "./categories";
import { formatMonthYear, parseDateTime } from "./dates";
import {
  formatAgeMinutes, formatCents, formatCompactCents, formatDollars, formatLedgerCents, formatMoney, formatShortDollars, formatSignedCents, formatSignedCompactCents,
} from "./money";

describe("money", () => {
  test.each<[(n: number) => string, number, string]>([
    [formatCents, -123456, "−$1,235"],
    [formatCents, 123456, "$1,235"],
    [formatCents, -5000, "−$50"],
    [formatCents, NaN, "—"],
    [formatDollars, 1234.5, "$1,235"],
    [formatSignedCents, 0, "$0"],
    [formatSignedCents, 2500, "+$25"],
    [formatSignedCents, -1000, "−$10"],
    // A purchase of $6.50 reads the same on every list; money in carries its plus.
    [formatLedgerCents, 650, "−$6.50"],
    [formatLedgerCents, -200_000, "+$2,000"],
    [formatLedgerCents, 99_999, "−$999.99"],
    [formatCompactCents, 99_999_999, "$1000K"],
    [formatCompactCents, 123_456_700, "$1.23M"],
    [formatCompactCents, 1_234_567_800, "$12.3M"],
    [formatCompactCents, 12_345_600, "$123K"],
    [formatCompactCents, 1_234_500, "$12.3K"],
    [formatCompactCents, 99_900, "$999"],
    [formatCompactCents, -1_234_500, "−$12.3K"],
    [formatSignedCompactCents, 0, "+$0"],
    [formatShortDollars, 1499, "$1k"],
    [formatShortDollars, 1500, "$2k"],
    [formatShortDollars, -5000, "$-5k"],
    [formatMoney, 123456, "$1,235"],
    [formatMoney, 99999, "$999.99"],
    [(n) => formatMoney(n, { cents: true }), 123456, "$1,234.56"],
    [(n) => formatMoney(n, { signed: true, compact: true }), 12_345_600, "+$123K"],
    [formatAgeMinutes, 0.5, "just now"],
    [formatAgeMinutes, 90, "2h ago"],
    [formatAgeMinutes, 3000, "2d ago"],
  ])("money case %#", (fn, input, want) => {
    expect(fn(input)).toBe(want);
  });
});

describe("dates and categories", () => {
  test.each([
    ["2026-03-01", "2026-03-01T00:00:00.000Z"],
    ["2026-03-01 14:00:00", "2026-03-01T14:00:00.000Z"],
    ["2026-03-01T14:00:00-05:00", "2026-03-01T19:00:00.000Z"],
    ["2026-03-01T14:00:00+0200", "2026-03-01T12:00:00.000Z"],
    [" 2026-03-01T14:00:00z ", "2026-03-01T14:00:00.000Z"],
    ["", null],
    ["nonsense", null],
  ])("parseDateTime(%j) is %s", (text, iso) => {
    expect(parseDateTime(text)?.toISOString() ?? null).toBe(iso);
  });

  test.each([
    ["2026-03-01", "Mar 2026"],
    ["2026-03-01T00:00:00Z", "Mar 2026"],
    ["2026-12", "Dec 2026"],
    ["", "—"],
    ["bad", "bad"],
  ])("formatMonthYear(%j) is %j", (text, want) => {
    expect(formatMonthYear(text)).toBe(want);
  });

  test.each([
    ["Food & Dining", "Food & Dining"],
    ["GENERAL_MERCHANDISE", "General Merchandise"],
    ["of_the_month", "Of the Month"],
    ["FOOD_AND_DRINK", "Food and Drink"],
    ["RENT__AND_UTILITIES", "Rent and Utilities"],
    ["TRAVEL", "Travel"],
    ["", ""],
  ])("displayCategory(%j) is %j", (code, want) => {
    expect(displayCategory(code)).toBe(want);
  });

  test("thirty spending categories", () => {
    expect(SPENDING_CATEGORIES).toHaveLength(30);
  });
});

describe("chart geometry", () => {
  test("one point sits at the left margin and equal values lie on the plot's floor", () => {
    const one = areaGeometry([{ value: 5 }], 560, 220, true);
    expect(one.xy[0][0]).toBe(0);
    const flat = areaGeometry([{ value: 3 }, { value: 3 }, { value: 3 }], 100, 220, false);
    expect(flat.width).toBe(280);
    expect(new Set(flat.xy.map(([, y]) => y))).toEqual(new Set([flat.baseline]));
  });

  test("the curve's control points sit at the middle of each segment", () => {
    const g = areaGeometry([{ value: 0 }, { value: 10 }], 292, 100, false);
    expect(g.line).toBe("M0,92 C140,92 140,16 280,16");
  });

  test.each([
    [[], "Area chart — no data"],
    [[{ value: 1 }, { value: 1500 }], "Area chart — 2 points, trending up, from 1 to 1,500, range 1–1,500"],
    [[{ value: 2.555 }, { value: 1 }], "Area chart — 2 points, trending down, from 2.56 to 1, range 1–2.56"],
  ])("area label %#", (points, label) => {
    expect(areaLabel(points)).toBe(label);
  });

  test("bar and donut labels and arcs", () => {
    const segs = [{ label: "Rent", cents: 150000, color: "red" }, { label: "Food", cents: -50000, color: "blue" }];
    expect(stackedBarLabel(segs)).toBe("Stacked bar — Rent $1,500 (75%), Food −$500.00 (25%)");
    expect(stackedBarLabel([])).toBe("Stacked bar: no segments");
    expect(donutLabel([])).toBe("Donut chart: no data");
    const { c, arcs } = donutArcs(segs, 120, 18);
    expect(arcs[0].length).toBeCloseTo(0.75 * c);
    expect(arcs[1].start).toBeCloseTo(0.75 * c + 2);
    expect(donutArcs([], 120, 18).arcs).toEqual([]);
  });
});
