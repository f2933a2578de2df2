import { describe, expect, test } from "vitest";

import { goalContributions, monthActuals, monthOpeningBalance, monthRow, promoteToast, realizationCandidates, shiftDay, spendingBasis, startingBalance } from "./forecast/logic";
import { bucketHeights, buckets, changeShare, monthBaseline, monthChange, monthsBefore, ratioText, ytdChange, type BreakdownEntry, type Snapshot } from "./net-worth/logic";
import { createInput, externalBalance, goalProgress, totals, updateInput, type Goal } from "./savings-goals/logic";
import { csvFileName, readYear, taxMoney } from "./tax-export/logic";

const snap = (day: string, total: number): Snapshot => ({ id: day, capturedAt: `${day}T12:00:00Z`, total, assets: total, liabilities: 0, breakdown: [] });

describe("net worth month change", () => {
  test("compares with the newest snapshot on or before the same day a month earlier", () => {
    const daily = [snap("2026-01-20", 900), snap("2026-02-14", 1000), snap("2026-02-15", 1100), snap("2026-02-16", 1200), snap("2026-03-14", 1300), snap("2026-03-15", 1500)];
    expect(monthBaseline(daily)?.capturedAt.slice(0, 10)).toBe("2026-02-15");
    expect(monthChange(daily)).toBe(400);
  });
  test("falls back to the oldest when nothing is a month old; month ends clamp", () => {
    expect(monthChange([snap("2026-03-01", 100), snap("2026-03-14", 50), snap("2026-03-15", 175)])).toBe(75);
    expect(monthsBefore("2026-03-31", 1)).toBe("2026-02-28");
    expect(ratioText(100, 0)).toBe("∞×");
    expect(ratioText(300, 120)).toBe("2.50×");
  });
});

describe("net worth change as a share", () => {
  // Of the starting total's size: a household whose loans outweigh its cash and which pays
  // $5,000 of them down has risen by half, not fallen.
  test.each([
    ["a rise from a positive total", 500, 1000, 50],
    ["a fall from a positive total", -250, 1000, -25],
    ["debt paid down from a negative total", 5000, -10000, 50],
    ["debt grown from a negative total", -2000, -10000, -20],
    ["anything from zero", 160_720_900, 0, null],
  ])("%s", (_, change, base, share) => {
    expect(changeShare(change, base)).toBe(share);
  });
  test("the year's change says no share when the year began at zero", () => {
    expect(ytdChange([snap("2026-01-02", 0), snap("2026-03-15", 5457)], 2026)).toEqual({ change: 5457, pct: null });
    expect(ytdChange([snap("2026-01-02", -4000), snap("2026-03-15", -3000)], 2026)).toEqual({ change: 1000, pct: 25 });
  });
});

const entry = (name: string, type: string, balance: number, isAsset: boolean): BreakdownEntry => ({ name, type, institution: "Bank", balance, isAsset });
const sideSums = (entries: BreakdownEntry[]) => {
  const { assets, liabilities } = buckets(entries);
  const sum = (bs: { amount: number }[]) => bs.reduce((s, b) => s + b.amount, 0);
  return { assets: sum(assets), liabilities: sum(liabilities), labels: assets.map((b) => `${b.label} ${b.amount}`) };
};

describe("net worth balance sheet", () => {
  // Each column must add up to the snapshot's own figure, so assets minus liabilities is the net shown.
  test.each([
    ["an overdrawn checking account", [entry("Checking", "depository", -1, true)], -1, 0, ["Cash -1"]],
    ["overdrawn checking beside savings", [entry("Checking", "depository", -40, true), entry("Savings", "depository", 100, true)], 60, 0, ["Cash 60"]],
    ["an overdraft beside a brokerage", [entry("Checking", "depository", -25, true), entry("Taxable", "brokerage", 500, true), entry("Visa", "credit", 75, false)], 475, 75, ["Cash -25", "Brokerage 500"]],
    ["a card paid past zero", [entry("Savings", "depository", 300, true), entry("Visa", "credit", -20, false), entry("Car loan", "loan", 120, false)], 300, 100, ["Cash 300"]],
  ])("%s", (_, entries, assets, liabilities, labels) => {
    const got = sideSums(entries);
    expect(got.assets).toBeCloseTo(assets, 9);
    expect(got.liabilities).toBeCloseTo(liabilities, 9);
    expect(got.labels).toEqual(labels);
  });

  test("a negative bucket takes no share of the fill and still shows at the minimum height", () => {
    const { assets } = buckets([entry("Checking", "depository", -25, true), entry("Taxable", "brokerage", 500, true)]);
    const [cash, brokerage] = bucketHeights(assets, 340);
    expect(cash).toBe(22);
    expect(brokerage).toBeGreaterThan(300);
    // A column whose total is below zero has no fill; its buckets stay visible.
    expect(bucketHeights(buckets([entry("Checking", "depository", -1, true)]).assets, 0)).toEqual([22]);
  });
});

describe("tax summary", () => {
  test.each([["1850", 2026], ["abc", 2026], [null, 2026], ["2024", 2024], ["2200", 2200], ["2201", 2026]])("year %s reads as %i", (q, y) => {
    expect(readYear(q as string | null, new Date("2026-06-01T00:00:00Z"))).toBe(y);
  });
  test("money keeps its minus after the dollar sign; the file carries the year", () => {
    expect(taxMoney(-123456)).toBe("$-1,234.56");
    expect(taxMoney(5)).toBe("$0.05");
    expect(csvFileName(2024)).toBe("tobrink-tax-export-2024.csv");
  });
});

describe("savings goals", () => {
  const goal = (p: Partial<Goal>): Goal => ({ id: "g", name: "Fund", targetAmountCents: 100_000, targetDate: null, progressSource: "linked_account", linkedAccountId: "a", archivedAt: null, ...p });
  test("a linked account with a negative balance is measured from 0", () => {
    const accounts = [{ id: "a", name: "Checking", currentBalanceCents: -5_000 }];
    expect(externalBalance(goal({}), accounts)).toBe(0);
    expect(goalProgress(goal({}), undefined, accounts)).toEqual({ balance: 0, fraction: 0, word: "unknown" });
    expect(externalBalance(goal({ progressSource: "manual" }), accounts)).toBeNull();
  });
  test("an edit with emptied fields keeps the stored ones and clears only the date", () => {
    const form = new Map([["name", " "], ["targetDollars", ""], ["targetDate", ""]]);
    expect(updateInput((k) => form.get(k) ?? null)).toEqual({ ok: true, value: { targetDate: null } });
    expect(updateInput((k) => (k === "targetDollars" ? "-1" : null))).toEqual({ ok: false, error: "Target amount must be a positive number" });
  });
  // A source without what it reads is refused in words, before the command would refuse it
  // in its own ("linked_account progress source requires linkedAccountId").
  test.each([
    ["linked_account", {}, "Pick the account whose balance this goal follows."],
    ["tagged_transactions", { contributionTag: "  " }, "Name the tag that marks this goal's transactions."],
  ])("a new %s goal without its source is refused", (progressSource, more, error) => {
    const form = new Map<string, string>(Object.entries({ name: "Emergency fund", targetDollars: "15000", progressSource, ...more }));
    expect(createInput((k) => form.get(k) ?? "")).toEqual({ ok: false, error });
  });
});

describe("forecast inputs", () => {
  test("the spending note says the months its figures rest on, not the months asked for", () => {
    const cat = (category: string, monthsOfHistory: number) => ({ category, p25Cents: 0, p50Cents: 100, p75Cents: 0, monthsOfHistory, lowConfidence: true });
    const cases: [ReturnType<typeof cat>[], string][] = [
      // A 90-day export: three month-long periods.
      [[cat("Rent", 3), cat("Groceries", 3)], "based on the last 3 months across 2 categories"],
      // Six months of groceries; a category seen in 4 of them rests on the same six.
      [[cat("Groceries", 6), cat("Gifts", 4)], "based on the last 6 months across 2 categories"],
      [[cat("Dining", 5)], "based on the last 5 months across 1 category"],
    ];
    for (const [variable, want] of cases) expect(spendingBasis(variable)).toContain(want);
  });
  test("goal set-asides follow the required pace; goals without one send none", () => {
    const goals = [{ id: "a", name: "A", targetAmountCents: 1 }, { id: "b", name: "B", targetAmountCents: 1 }];
    expect(goalContributions(goals, new Map([["a", 1000], ["b", null]]))).toEqual([{ goalId: "a", name: "A", monthlyCents: 30_438 }]);
  });
  test("the starting balance falls back to the linked total when blank or not a number", () => {
    expect(startingBalance("", 5000)).toBe(5000);
    expect(startingBalance("abc", 5000)).toBe(5000);
    expect(startingBalance("12.345", 5000)).toBe(1235);
  });
  // A checking account, a savings account and a card: the pay and a bill, a payment to the
  // card from checking, the card's own charge and its side of the payment, and a move to savings.
  const rows = [
    { id: "pay", accountId: "chk", amountCents: -261_248 },
    { id: "bill", accountId: "chk", amountCents: 14_267 },
    { id: "to-card", accountId: "chk", amountCents: 20_358, isTransfer: true, transferPartnerId: "paid" },
    { id: "paid", accountId: "amex", amountCents: -20_358, isTransfer: true, transferPartnerId: "to-card" },
    { id: "charge", accountId: "amex", amountCents: 12_017 },
    { id: "to-sav", accountId: "chk", amountCents: 50_000, isTransfer: true, transferPartnerId: "in-sav" },
    { id: "in-sav", accountId: "sav", amountCents: -50_000, isTransfer: true, transferPartnerId: "to-sav" },
    { id: "refund", accountId: "chk", amountCents: -1_500, excluded: true },
  ];
  test.each([
    // What moved the bank accounts' cash: the card's charge not yet, its payment yes.
    ["the bank accounts the balance is of", ["chk", "sav"], { inflowsCents: 262_748, outflowsCents: 34_625 }],
    // Savings left out of the balance: the move to it left the cash counted.
    ["checking alone", ["chk"], { inflowsCents: 262_748, outflowsCents: 84_625 }],
    ["no accounts known", [], { inflowsCents: 261_248, outflowsCents: 26_284 }],
  ])("this month's actuals: %s", (_name, cash, want) => {
    expect(monthActuals(rows, cash)).toEqual(want);
  });
  test("the month opens at today's balance less the month's net so far", () => {
    // 1,000 in and 300 out this month: a balance of 5,000 today opened the month at 4,300.
    expect(monthOpeningBalance(5000, { inflowsCents: 1000, outflowsCents: 300 })).toBe(4300);
    expect(monthOpeningBalance(5000, { inflowsCents: 0, outflowsCents: 0 })).toBe(5000);
    expect(monthOpeningBalance(5000, null)).toBe(5000);
  });
  // Each grid row adds up: inflow − outflow is the net, start + net the end balance, for
  // a month with actuals so far, a planned inflow, a planned outflow and goal set-asides.
  test.each([
    { inflowsCents: 900_000, actualInflowsCents: 450_000, recurringOutflowsCents: 210_000, variableOutflowsP50Cents: 150_000, plannedEventsCents: 0, goalContributionsCents: 0, actualOutflowsCents: 119_200 },
    { inflowsCents: 900_000, actualInflowsCents: 0, recurringOutflowsCents: 210_000, variableOutflowsP50Cents: 0, plannedEventsCents: -120_000, goalContributionsCents: 30_000, actualOutflowsCents: 0 },
    { inflowsCents: 0, actualInflowsCents: 0, recurringOutflowsCents: 10_000, variableOutflowsP50Cents: 5_000, plannedEventsCents: 80_000, goalContributionsCents: 0, actualOutflowsCents: 0 },
  ])("month row adds up %#", (parts) => {
    const start = 1_234_500;
    // The engine's own sums: money in less money out, carried onto the opening balance.
    const net = parts.inflowsCents + parts.actualInflowsCents - (parts.recurringOutflowsCents + parts.actualOutflowsCents + parts.plannedEventsCents + parts.goalContributionsCents + parts.variableOutflowsP50Cents);
    const m = { month: "2026-12", ...parts, netCashFlowCents: net, startingBalanceCents: start, endingBalanceCents: start + net } as unknown as Parameters<typeof monthRow>[0];
    const row = monthRow(m);
    expect(row.inflowCents - row.outflowCents).toBe(row.netCents);
    expect(row.startCents + row.netCents).toBe(row.endCents);
    expect(row.startCents).toBe(start);
  });
  test.each([
    [{ applied: [{}, {}], skipped: [] }, { kind: "success", title: "Promoted 2 modifications", message: "Modifications written to baseline." }],
    [{ applied: 1, skipped: [{ reason: "x" }, { reason: "y" }, { reason: "z" }] }, { kind: "warning", title: "Promoted 1 modification", message: "3 skipped — x; y; …" }],
  ])("promote answer %o", (r, want) => {
    expect(promoteToast(r)).toEqual(want);
  });
});

describe("the transactions that may realize a planned event", () => {
  const txns = [
    { id: "far", date: "2026-05-20", amountCents: 50000 },
    { id: "in", date: "2026-04-01", amountCents: -50000 },
    { id: "near-off", date: "2026-04-02", amountCents: 90000 },
    { id: "near-exact", date: "2026-03-30", amountCents: 50000 },
    { id: "edge", date: "2026-05-01", amountCents: 50000 },
  ];
  test.each([
    // An outflow matches payments only, nearest day first, then the nearer amount; 31 days away still counts, 49 does not.
    ["outflow", ["near-exact", "near-off", "edge"]],
    ["inflow", ["in"]],
  ])("a %s on 2026-03-31 offers %j", (kind, want) => {
    const e = { id: "e", name: "Roof", kind, amountCents: 50000, expectedDate: "2026-03-31" };
    expect(realizationCandidates(e, txns).map((t) => t.id)).toEqual(want);
  });

  test("day shifts cross month and year ends", () => {
    expect(shiftDay("2026-03-01", -1)).toBe("2026-02-28");
    expect(shiftDay("2026-12-15", 31)).toBe("2027-01-15");
  });
});

// "On track 0 of 1" for a goal already reached or one without a pace: a reached goal is on
// track, and a goal whose pace cannot be measured is counted neither way.
describe("goals on track", () => {
  const goal = (id: string) => ({ id, name: id, targetAmountCents: 100_000, archivedAt: null }) as unknown as Goal;
  test.each([
    [["met"], { onTrack: 1, behind: 0, measured: 1 }],
    [["unknown"], { onTrack: 0, behind: 0, measured: 0 }],
    [["on_track", "behind", "unknown", "off_track"], { onTrack: 1, behind: 2, measured: 3 }],
    [["ahead", "met"], { onTrack: 2, behind: 0, measured: 2 }],
  ])("%o", (words, want) => {
    const goals = words.map((_, i) => goal(`g${i}`));
    const statuses = Object.fromEntries(words.map((w, i) => [`g${i}`, { onTrack: w, currentBalanceCents: 0 }])) as never;
    expect(totals(goals, statuses)).toMatchObject({ active: words.length, ...want });
  });
});
