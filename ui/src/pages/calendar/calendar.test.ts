import { describe, expect, test } from "vitest";

import { monthGrid, nextAnchor, openSeasonBand, queueOrder, readYm, relativeDays, ribbonBars, snoozeDate, type Decision, type FederalEvent } from "./logic";

const dec = (id: string, extra: Partial<Decision> = {}): Decision => ({
  id, decisionKind: "k", anchorDate: "2026-05-01", surfacingDate: "2026-03-10", expirationDate: "2026-06-01", severity: "info", shortLabel: id, bodyText: "",
  dollarImpactCents: null, evidenceRefs: [], state: "open", snoozedUntil: null, aiExplanationText: null, aiExplanationPromptVersion: null, aiExplanationBannedHits: null, aiExplanationGeneratedAt: null, ...extra,
});
const ev = (kind: string, startDate: string, endDate: string | null = null): FederalEvent => ({ id: kind + startDate, kind, year: 2026, startDate, effectiveDate: null, endDate, status: "published", estimatedConfidence: null, notes: null });

describe("calendar", () => {
  test("the month in the address, else today's", () => {
    expect([readYm("2026-13", "2026-03-15"), readYm("2027-03", "2026-03-15"), readYm(null, "2026-03-15"), readYm("2026-3", "2026-03-15")]).toEqual(["2026-03", "2027-03", "2026-03", "2026-03"]);
  });

  test("snoozing 30 days on Jan 30 lands on Mar 1, Feb 29 in a leap year", () => {
    expect(snoozeDate(new Date(2026, 0, 30), 30)).toBe("2026-03-01");
    expect(snoozeDate(new Date(2028, 0, 30), 30)).toBe("2028-02-29");
    expect(snoozeDate(new Date(2026, 11, 28), 7)).toBe("2027-01-04");
  });

  test("queue: severity first, then anchor date, unreadable anchors last", () => {
    const list = [dec("a", { severity: "high", anchorDate: "2026-04-01" }), dec("b", { severity: "critical", anchorDate: "2026-09-01" }), dec("c", { severity: "high", anchorDate: "junk" }), dec("d", { severity: "high", anchorDate: "2026-02-01" })];
    expect(queueOrder(list).map((d) => d.id)).toEqual(["b", "d", "a", "c"]);
  });

  test("next anchor and relative days", () => {
    expect(nextAnchor([dec("a", { anchorDate: "2026-03-01" }), dec("b", { anchorDate: "2026-04-20" }), dec("c", { anchorDate: "2026-04-10", state: "acted" })], "2026-03-15")?.id).toBe("b");
    expect(["2026-03-15", "2026-03-16", "2026-05-14", "2029-03-15", ""].map((d) => relativeDays(d, "2026-03-15"))).toEqual(["today", "in 1d", "in 2mo", "in 3y", "—"]);
  });

  test("month grid: 42 cells from Sunday, events clipped to the month", () => {
    const g = monthGrid("2026-03", [dec("x", { surfacingDate: "2026-02-20" }), dec("y", { surfacingDate: "2026-06-01" })], [ev("cola_announcement", "2026-02-27", "2026-03-02")]);
    expect(g.cells).toHaveLength(42);
    expect(g.cells[0].date).toBe("2026-03-01");
    expect(g.decisionDays).toBe(1);
    expect(g.eventDays).toBe(2);
  });

  test("ribbon: bar heights and the Open Season band without an end date", () => {
    const bars = ribbonBars([dec("a", { dollarImpactCents: 0 }), dec("b", { dollarImpactCents: -10_000 }), dec("c", { dollarImpactCents: 1000 }), dec("d", { surfacingDate: "2025-12-31" })], 2026);
    expect(bars.map((b) => Math.round(b.height))).toEqual([12, 124, 12]);
    expect(openSeasonBand([ev("open_season", "2026-11-09")], 2026)).toEqual([313, 348]);
    expect(openSeasonBand([ev("open_season", "2026-12-20")], 2026)).toEqual([354, 365]);
  });
});
