import { describe, expect, test } from "vitest";

import { allClearText, careerRatio, dismissedLabel, earliestWhenText, greetingText, healthWords, ledeParts, mapDeepLink, missingInputsText, missingMatch, pctText, pointsInRange, relativeTime, ringFill, summaryText, systemName, weekNetCents } from "./dashboard/logic";
import { goalPaceText } from "../format/goalPace";
import { replyToPlainText } from "../ai/reply";

describe("dashboard header", () => {
  test.each([
    [9, "Sam", "Good morning, Sam"],
    [11, "", "Good morning"],
    [12, "Sam", "Good afternoon, Sam"],
    [17, null, "Good afternoon"],
    [18, "Sam", "Good evening, Sam"],
  ])("%i:00 with %o gives %s", (h, name, want) => {
    expect(greetingText(new Date(2026, 2, 15, h, 0), name)).toBe(want);
  });

  test.each([
    [1, false, "One thing deserves your attention today."],
    [3, false, "3 things deserve your attention today."],
    [0, true, "A quiet morning, with one item to revisit."],
    [0, false, "All systems on pace."],
  ])("summary for %i shown (needs attention %o)", (n, any, want) => expect(summaryText(n, any)).toBe(want));

  // The rules build ids from a prefix and the thing they are about; one prefix is the start of another.
  test.each([
    ["tsp_match_gap", "TSP match threshold"],
    ["plaid_new_accounts_7", "New accounts available"],
    ["plaid_item_7", "Institution needs attention"],
    ["pslf_milestone_20", "PSLF milestone · 20 payments"],
    ["pslf_final_118", "PSLF forgiveness approaching"],
    ["goal_behind_g1", "Goal behind pace"],
    ["something_new", "something_new"],
  ])("dismissed id %s is shown as %s", (id, want) => expect(dismissedLabel(id)).toBe(want));

  test("all clear counts what was dismissed", () => {
    expect(allClearText(1)).toBe("All clear. 1 item dismissed.");
    expect(allClearText(2)).toBe("All clear. 2 items dismissed.");
  });

  test("rule links are mapped to the pages that hold them now", () => {
    expect(mapDeepLink("/tsp-profile")).toBe("/financial-profile");
    expect(mapDeepLink("/plan#bills")).toBe("/plans?tab=bills");
    expect(mapDeepLink("/cash-flow")).toBe("/forecast");
    expect(mapDeepLink("/savings-goals")).toBe("/savings-goals");
  });
});

describe("dashboard figures", () => {
  const now = new Date("2026-03-15T16:00:00Z");
  const pts = [{ dateIso: "2025-06-01", netWorthCents: 1 }, { dateIso: "2026-01-10", netWorthCents: 2 }, { dateIso: "2026-03-01T00:00:00Z", netWorthCents: 3 }];

  test("ranges cut by date; a range with no point shows the whole history", () => {
    expect(pointsInRange(pts, "1m", now).map((p) => p.netWorthCents)).toEqual([3]);
    expect(pointsInRange(pts, "3m", now).map((p) => p.netWorthCents)).toEqual([2, 3]);
    expect(pointsInRange(pts, "ytd", now).map((p) => p.netWorthCents)).toEqual([2, 3]);
    expect(pointsInRange(pts, "all", now)).toHaveLength(3);
    expect(pointsInRange(pts.slice(0, 1), "1m", now)).toHaveLength(1);
  });

  test("TSP fractions become percentages once", () => {
    expect(missingMatch(0.03, 0.05)).toBeCloseTo(0.02);
    expect(missingMatch(0.06, 0.05)).toBe(0);
    expect(missingMatch(null, 0.05)).toBe(0);
    expect(pctText(0.05)).toBe("5%");
    expect(pctText(0.035)).toBe("3.5%");
  });

  test("ring edges", () => {
    expect(ringFill(130)).toBe(1);
  });

  // Hired 2019-12-17, earliest retirement 2052-12-17 (33 years): on 2026-12-17 seven of
  // them are served, not the 0 % an assumed 26-year career gave.
  test.each([
    ["2019-12-17", "2052-12-17", "2026-12-17", (Date.UTC(2026, 11, 17) - Date.UTC(2019, 11, 17)) / (Date.UTC(2052, 11, 17) - Date.UTC(2019, 11, 17))],
    ["2010-09-13", "2040-09-13", "2025-09-13", (Date.UTC(2025, 8, 13) - Date.UTC(2010, 8, 13)) / (Date.UTC(2040, 8, 13) - Date.UTC(2010, 8, 13))],
    ["2010-09-13", "2024-01-31", "2026-12-17", 1],
    ["2030-01-01", "2050-01-01", "2026-12-17", 0],
    [null, "2050-01-01", "2026-12-17", 0],
    ["2010-01-01", null, "2026-12-17", 0],
  ])("career bar from hire %s to %s on %s", (hire, retire, today, want) => {
    expect(careerRatio(hire, retire, today)).toBeCloseTo(want as number, 9);
  });

  // The core counts the years to a date that has passed as 0: the card says it was reached.
  test.each([
    ["2030-06-30", 4, "2030-06-30 · 4y away"],
    ["2026-03-15", 0, "2026-03-15 · 0y away"],
    ["2026-01-31", 0, "2026-01-31 · reached"],
    ["2024-06-30", 0, "2024-06-30 · reached 1y ago"],
    [null, null, "—"],
  ])("earliest retirement %s (%s years away) on 2026-03-15 reads %s", (date, years, text) => expect(earliestWhenText(date, years, "2026-03-15")).toBe(text));

  // The dashboard and the goals page name a goal's pace from the same status.
  test.each([
    ["on_track", true, "on pace"], ["ahead", true, "ahead of pace"], ["behind", true, "behind pace"], ["off_track", true, "off pace"], ["met", false, "target reached"],
    ["unknown", false, "pace unknown: no target date"], ["unknown", true, "pace unknown: too little progress in the last 90 days to measure"], [undefined, true, "pace unknown: too little progress in the last 90 days to measure"],
  ])("goal status %s (target date %s) reads %s", (status, dated, word) => expect(goalPaceText(status, dated).word).toBe(word));

  test("relative time and the week's net", () => {
    const t = Date.parse("2026-03-15T12:00:00Z");
    expect(relativeTime(null, t)).toBe("—");
    expect(relativeTime("soon", t)).toBe("soon");
    expect(relativeTime("2026-03-15T11:59:30Z", t)).toBe("just now");
    expect(relativeTime("2026-03-15T11:01:00Z", t)).toBe("59m ago");
    expect(relativeTime("2026-03-14T13:00:00Z", t)).toBe("23h ago");
    expect(relativeTime("2026-03-12T12:00:00Z", t)).toBe("3d ago");
    expect(weekNetCents([{ dateIso: "", direction: "in", amountCents: 500, kind: "", description: "" }, { dateIso: "", direction: "out", amountCents: 700, kind: "", description: "" }])).toBe(-200);
  });
});

test.each([
  [0, "Net worth is unchanged this month."],
  [-49, "Net worth is unchanged this month."],
  [150_000, "Net worth is ↑ up $1.5K this month."],
  [-150_000, "Net worth is ↓ down $1.5K this month."],
])("a month's net-worth change of %i cents reads: %s", (cents, text) => {
  const b = { netWorth: { deltaMonthCents: cents }, greeting: { anyNeedsAttention: false } } as unknown as Parameters<typeof ledeParts>[0];
  expect(ledeParts(b).netWorth).toBe(text);
});

describe("account health", () => {
  const status = (total: number, active: number, needs: number, cut: number, imported?: number) =>
    ({ totalItems: total, activeItems: active, needsAttentionItems: needs, disconnectedItems: cut, importedAccounts: imported });
  // Imported accounts are never synced and never a link to reconnect.
  test.each([
    ["nothing linked or imported", status(0, 0, 0, 0), { headline: "No institutions linked", note: null, badge: null, imported: null }],
    ["an older reply without the imported count", status(0, 0, 0, 0, undefined), { headline: "No institutions linked", note: null, badge: null, imported: null }],
    ["one imported account only", status(0, 0, 0, 0, 1), { headline: "No bank linked", note: null, badge: null, imported: "1 imported account is not synced: import a newer file to bring it up to date." }],
    ["two imported accounts only", status(0, 0, 0, 0, 2), { headline: "No bank linked", note: null, badge: null, imported: "2 imported accounts are not synced: import a newer file to bring them up to date." }],
    ["one healthy link", status(1, 1, 0, 0, 0), { headline: "All connected", note: "The linked institution is syncing cleanly.", badge: "1/1 active", imported: null }],
    ["three healthy links and an import", status(3, 3, 0, 0, 1), { headline: "All connected", note: "All 3 linked institutions are syncing cleanly.", badge: "3/3 active", imported: "1 imported account is not synced: import a newer file to bring it up to date." }],
    ["one link to reconnect", status(2, 1, 1, 0), { headline: "1 bank link needs reconnecting", note: null, badge: "1/2 active", imported: null }],
    ["two links to reconnect", status(2, 0, 1, 1), { headline: "2 bank links need reconnecting", note: null, badge: "0/2 active", imported: null }],
    // Connected, but the last sync of one failed.
    ["one link whose sync failed", { ...status(3, 3, 0, 0, 0), syncFailedItems: 1 }, { headline: "1 bank not up to date", note: "The last sync of one linked institution failed; open Accounts to see which and refresh.", badge: "3/3 active", imported: null }],
    ["a link to reconnect and two failed", { ...status(3, 2, 1, 0, 0), syncFailedItems: 2 }, { headline: "1 bank link needs reconnecting", note: "The last sync of 2 linked institutions failed; open Accounts to see which and refresh.", badge: "2/3 active", imported: null }],
  ])("%s", (_, s, words) => expect(healthWords(s)).toEqual(words));
});

test("the insight card's reply becomes plain text", () => {
  const md = "# Heading\n---\n- **bold** item\n1. *first* `code`\n\n\n\nend";
  expect(replyToPlainText(md)).toBe("Heading\n• bold item\n1. first code\n\nend");
});

describe("retirement card words", () => {
  test("the card names the user's system; without one it is FERS", () => {
    expect(systemName({ system: "CSRS_OFFSET" })).toBe("CSRS Offset");
    expect(systemName({ system: null })).toBe("FERS");
  });
  test.each([
    [["user.plannedRetirementAge"], "To value your FSPS pension, add your planned retirement date in Financial Profile."],
    [["user.dob", "salaryHistory", "user.plannedRetirementAge"], "To value your FSPS pension, add your date of birth, planned retirement date and salary history in Financial Profile."],
    [["user.lifeExpectancyAge:out_of_range"], "Your FSPS pension can't be valued from your entries yet: check them on the retirement page."],
  ])("missing %j", (missing, text) => {
    expect(missingInputsText({ system: "FSPS", missingInputs: missing })).toBe(text);
  });
  test("nothing missing: no text", () => expect(missingInputsText({ system: "CSRS" })).toBeNull());
});
