import { datesEntered, refreshWords } from "./calendar/logic";
import { describe, expect, test } from "vitest";

import { platformOf } from "./about/AboutPage";
import { buckets, figures, markedTitle, readStateFilter, rowTime, summaryText } from "./notifications/logic";
import { ENTRY_COUNT, searchSources } from "./sources/data";
import {
  comparison, dayOfWeek, heatCells, priorCovered, heatLevel, initials, lede, paletteAt, priorWindow, samplingNotice, summaryDays, transactionsLink, windowOf, type TrendsSummary,
} from "./trends/logic";
import type { NotificationRow } from "../shell/logic";

// Local times of the test process; the rules are about local calendar days.
const NOW = new Date(2026, 2, 15, 12, 0, 0);
const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
const row = (id: string, createdAt: string, state = "delivered", severity = "info"): NotificationRow => ({ id, kind: "k", severity, title: id, body: "", state, createdAt });

describe("notifications", () => {
  test("day buckets", () => {
    const got = buckets([row("old", local(2026, 3, 7)), row("y", local(2026, 3, 14, 23, 59)), row("t", local(2026, 3, 15, 0, 1)), row("w", local(2026, 3, 9))], NOW);
    expect(got.map((b) => [b.name, b.rows.map((r) => r.id)])).toEqual([["Today", ["t"]], ["Yesterday", ["y"]], ["Earlier this week", ["w"]], ["Earlier", ["old"]]]);
  });

  test("figures, texts and the filter", () => {
    const rows = [row("a", local(2026, 3, 15), "queued", "critical"), row("b", local(2026, 3, 1), "dismissed", "high"), row("c", local(2026, 3, 15), "acted_on"),
      row("d", local(2026, 3, 14), "suppressed", "critical"), row("e", local(2026, 3, 14), "suppressed", "medium")];
    expect(figures(rows, NOW)).toEqual({ today: 2, alerts: 2, total: 5, resolved: 2, active: 3 });
    expect(markedTitle(2, 3)).toBe("Marked 2 of 3 as read");
    expect(markedTitle(3, 3)).toBe("Marked 3 as read");
    expect(summaryText(1, 1)).toMatch(/^1 notification in view, 1 still active\. /);
    // Delivered notifications may show a desktop toast (Settings sets when): the page must not say otherwise.
    expect(summaryText(2, 1)).toBe("2 notifications in view, 1 still active. Tobrink delivers everything in the bell while the app is open — no background process.");
    expect(readStateFilter("bogus")).toBe("all");
    expect(readStateFilter("acted_on")).toBe("acted_on");
    expect(rowTime(local(2026, 3, 4, 9, 15), NOW)).toBe("Mar 04 09:15");
    expect(rowTime(local(2025, 12, 30), NOW)).toBe("Dec 30 '25");
    expect(rowTime("when?", NOW)).toBe("when?");
  });
});

describe("sources", () => {
  test.each([
    ["", 29],
    ["5 U.S.C.", 10],
    ["open season", 1],
    ["TSP", 2],
    ["no such", 0],
  ])("%j leaves %d entries", (q, n) => {
    expect(searchSources(q).reduce((s, g) => s + g.entries.length, 0)).toBe(n);
  });
  test("\"5 U.S.C.\" keeps only the health and retirement groups", () => {
    expect(searchSources("5 U.S.C.").map((g) => [g.id, g.entries.length])).toEqual([["health", 1], ["retirement", 9]]);
    expect(searchSources("open season")[0].entries[0].title).toBe("FEHB premiums");
    expect(ENTRY_COUNT).toBe(29);
  });
  test.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "", "Windows · x64"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "", "Linux · x64"],
    ["Mozilla/5.0 (Macintosh)", "", "macOS · Apple Silicon"],
    ["Other", "Plan9", "Plan9"],
    ["Other", "", "unknown"],
  ])("platform of %j", (ua, platform, want) => {
    expect(platformOf(ua, platform)).toBe(want);
  });
});

const summary = (over: Partial<TrendsSummary> = {}): TrendsSummary => ({
  totalSpend: 1000, cumulativeSpendDollars: 1000, txnCount: 10, windowTotalCount: 10, startDate: "2025-12-15", endDate: "2026-03-15",
  byCategory: [], byMerchant: [], byMonth: [], byDay: [], byDayOfWeek: [], ...over,
});

describe("trends", () => {
  test("the default window and its prior both count 91 days", () => {
    const w = windowOf("90d", "", "", NOW);
    expect(w).toEqual({ start: "2025-12-15", end: "2026-03-15", label: "Last 90 days" });
    const p = priorWindow(w)!;
    expect(p).toEqual({ start: "2025-09-15", end: "2025-12-14", label: "Prior 91 days" });
    expect(summaryDays({ startDate: p.start, endDate: p.end })).toBe(91);
    expect(summaryDays({ startDate: w.start, endDate: w.end })).toBe(91);
  });

  test.each([
    ["6m", { start: "2025-09-16", end: "2026-03-15", label: "Last 6 months" }],
    ["last_year", { start: "2025-01-01", end: "2025-12-31", label: "2025" }],
    ["ytd", { start: "2026-01-01", end: "2026-03-15", label: "2026 year-to-date" }],
  ] as const)("window %s", (preset, want) => {
    expect(windowOf(preset, "", "", NOW)).toEqual(want);
  });

  test.each([
    [{ start: "2026-03-10", end: "2026-03-01", label: "" }],
    [{ start: "2026-03-10", end: "2026-03-10", label: "" }],
    [{ start: "2026-02-30", end: "2026-03-10", label: "" }],
  ])("no prior window for %j", (w) => {
    expect(priorWindow(w)).toBeNull();
  });

  test("ledes", () => {
    const w6 = windowOf("6m", "", "", NOW);
    expect(lede(true, w6, null, null)).toBe("Computing trends across the window…");
    expect(lede(false, w6, null, null)).toBe("Pick a date range to see where the money goes.");
    const main = summary({ cumulativeSpendDollars: 1500, byCategory: [{ category: "FOOD_AND_DRINK", total: 1 }, { category: "Groceries", total: 1 }, { category: "TRAVEL", total: 1 }] });
    expect(lede(false, w6, main, summary({ cumulativeSpendDollars: 1000 }))).toBe(
      "$1,500 spent in the last 6 months, up $500.00 (50.0%) vs the prior window. Food and drink, groceries, and travel still lead — the rest is noise.",
    );
    expect(lede(false, windowOf("last_year", "", "", NOW), summary({ byCategory: [{ category: "Rent", total: 1 }] }), summary({ cumulativeSpendDollars: 0 }))).toBe(
      "$1,000 spent in 2025. Rent still leads — the rest is noise.",
    );
    const c = comparison(summary(), summary({ cumulativeSpendDollars: 0 }));
    expect([c.delta, c.pct, c.hasPrior]).toEqual([1000, null, true]);
  });

  test("sampling notice, heat levels, weekdays, links and colours", () => {
    expect(samplingNotice(summary({ windowTotalCount: 900, txnCount: 500 }))).toBe("This period has 900 transactions; the breakdowns use the most recent 500.");
    expect(samplingNotice(summary())).toBeNull();
    expect([0, 10, 26, 51, 76, 100].map((t) => heatLevel(t, 100))).toEqual([0, 1, 2, 3, 4, 4]);
    const heat = heatCells("2026-03-15", [{ day: "2026-03-15", total: 100 }, { day: "2026-03-14", total: 80 }, { day: "2026-03-13", total: 10 }]);
    // 2025-12-15 is a Monday: one blank, then 91 days.
    expect(heat.cells).toHaveLength(92);
    expect(heat.cells[0]).toBeNull();
    expect([heat.peak, heat.heavy]).toEqual([100, 2]);
    const dow = dayOfWeek([{ dow: 0, total: 100, count: 3 }, { dow: 3, total: 300, count: 2 }]);
    expect([dow.peak, dow.days[3].height, dow.days[0].avg, dow.days[1].height, dow.weekdayShare, dow.weekendShare]).toEqual([3, 120, 33, 2, 75, 25]);
    // The label over each bar is what the bar measures: the day's total, not a per-purchase average.
    expect(dow.days.map((d) => [d.label, d.height])).toEqual([[100, (100 / 300) * 120], [0, 2], [0, 2], [300, 120], [0, 2], [0, 2], [0, 2]]);
    expect(transactionsLink({ start: "2026-01-01", end: "2026-01-31", label: "" }, { merchant: "Corner Cafe" })).toBe("/transactions?range=custom&start=2026-01-01&end=2026-01-31&merchant=Corner+Cafe");
    expect([initials("corner cafe shop"), initials("")]).toEqual(["CC", "??"]);
    expect(paletteAt(10)).toBe(paletteAt(0));
  });
});

describe("important dates words", () => {
  test.each([
    [{ inserted: 0, updated: 0, expired: 0 }, "Decisions checked: nothing new since the last check."],
    [{ inserted: 1, updated: 0, expired: 0 }, "Decisions checked: 1 new decision."],
    [{ inserted: 2, updated: 3, expired: 1 }, "Decisions checked: 2 new decisions, 3 updated, 1 no longer due."],
  ])("refresh %o", (r, want) => {
    expect(refreshWords(r)).toBe(want);
  });
  test.each([
    [null, false],
    [{ birthDate: "1962-02-11", retirementDate: null }, false],
    [{ birthDate: "1962-02-11", retirementDate: "2027-12-31" }, true],
  ])("dates entered in %o", (p, want) => {
    expect(datesEntered(p)).toBe(want);
  });
});

// A prior window the ledger does not reach the start of is no window to compare with.
describe("trends prior window", () => {
  test.each([
    [[{ id: "t" }], true],
    [[], false],
    [null, true],
  ])("rows before it %o: covered %s", (rows, want) => {
    expect(priorCovered(rows as unknown[] | null)).toBe(want);
  });
});
