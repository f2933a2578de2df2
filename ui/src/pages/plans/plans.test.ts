import { describe, expect, test } from "vitest";

import { billMonthly, billOfRow, billKeys, billsTotal, budgetRows, daysLeft, dueDays, averageMonthlyIncome, incomeDates, incomeMonth, isCardPayment, normalizeName, otherRows, sortOutflows, summarize, transferGroups, type Bill, type Income, type LedgerRow } from "./logic";

const bill = (p: Partial<Bill>): Bill => ({ id: "b1", name: "Pepco", cadence: "monthly", enabled: true, expectedAmountCents: 10_000, ...p });
const row = (p: Partial<LedgerRow>): LedgerRow => ({ id: "t1", date: "2026-03-05", amountCents: 1000, ...p });
const income = (p: Partial<Income>): Income => ({ id: "i1", name: "Pay", sourceType: "federal_salary", cadence: "biweekly", expectedNetCents: 200_000, nextExpectedDate: "2026-03-06", enabled: true, ...p });

describe("bill totals for the month", () => {
  test.each([
    ["whole-month skip adds nothing", [{ billId: "b1", dayOfMonth: 0 }], 0],
    ["one day skip subtracts the amount once", [{ billId: "b1", dayOfMonth: 15 }], 0],
    ["no skip adds the monthly equivalent", [], 10_000],
  ])("%s", (_, skips, want) => {
    expect(billsTotal([bill({})], new Map(), skips)).toBe(want);
  });

  test("a day skip never goes below 0, and payments above the equivalent count", () => {
    const weekly = bill({ cadence: "weekly", expectedAmountCents: 1000 });
    expect(billsTotal([weekly], new Map(), [1, 8, 15, 22, 29].map((d) => ({ billId: "b1", dayOfMonth: d })))).toBe(0);
    expect(billsTotal([bill({})], new Map([["b1", 12_500]]), [])).toBe(12_500);
  });

  test.each([
    ["weekly", 1200, null, 5200],
    ["biweekly", 1200, null, 2600],
    ["semi_monthly", 1200, null, 2400],
    ["quarterly", 1200, null, 400],
    ["semi_annual", 1200, null, 200],
    ["annual", 1200, null, 100],
    ["custom", 1200, 0, 0],
    ["custom", 1200, 30, 1218],
    ["irregular", 1200, null, 1200],
  ])("%s of %i with %s days is %i a month", (cadence, a, days, want) => {
    expect(billMonthly(bill({ cadence, expectedAmountCents: a, cadenceCustomDays: days }))).toBe(want);
  });
});

describe("card payments and the other list", () => {
  test.each([
    [{ plaidCategory: "LOAN_PAYMENTS", plaidSubcategory: "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT" }, true],
    [{ rawDescription: "AUTOPAY PAYMENT THANK YOU" }, true],
    [{ rawDescription: "AUTOPAY PAYMENT RECEIVED - THANK YOU" }, true],
    [{ rawDescription: "AUTOMATIC PAYMENT - THANK" }, true],
    [{ rawDescription: "PAYMENT RECEIVED FROM J SMITH" }, false],
    [{ rawDescription: "CHASE EPAY 1234" }, true],
    [{ rawDescription: "ONLINE BANKING PAYMENT TO CREDIT" }, true],
    [{ merchantName: "Whole Foods" }, false],
    [{ rawDescription: "  " }, false],
  ])("%o is a card payment: %s", (p, want) => {
    expect(isCardPayment(row(p))).toBe(want);
  });

  test("a card payment outflow is neither a bill payment nor other spending", () => {
    const rows = [row({ id: "c", rawDescription: "PAYMENT THANK YOU", amountCents: 50_000 }), row({ id: "o", merchantName: "Cafe", amountCents: 900 })];
    const { billActual, candidates } = sortOutflows(rows, [bill({ name: "Payment thank you" })], []);
    expect(billActual.size).toBe(0);
    expect(candidates.map((r) => r.id)).toEqual(["o"]);
  });

  test("merchant text matching a bill key, exactly or by containment of 4+ characters", () => {
    const keys = billKeys([bill({ name: "The Pepco Company", normalizedMerchant: "pepco" }), bill({ id: "b2", name: "Comcast Inc" })]);
    expect(normalizeName("The Pepco Company, Inc.")).toBe("pepco");
    expect(billOfRow(row({ merchantName: "PEPCO" }), keys)).toBe("b1");
    expect(billOfRow(row({ rawDescription: "COMCAST CABLE 8800" }), keys)).toBe("b2");
    expect(billOfRow(row({ merchantName: "Safeway" }), keys)).toBeNull();
  });

  test("inflows, transfers and excluded rows stay out; budget-named rows drop before matching", () => {
    const rows = [row({ id: "in", amountCents: -500 }), row({ id: "tr", userCategory: " Transfer " }), row({ id: "ex", excluded: true }), row({ id: "food", userCategory: "food" }), row({ id: "x" })];
    const { candidates } = sortOutflows(rows, [], [{ id: "g", name: "Food ", limit: 100, plaidCats: [] }]);
    expect(candidates.map((r) => r.id)).toEqual(["x"]);
    expect(otherRows(candidates, [[true]]).length).toBe(0);
    expect(otherRows(candidates, null).length).toBe(1);
  });

  test("a budget counts neither a transfer, by flag or by category, nor an excluded row, nor a bill's payment", () => {
    const rows = [row({ id: "flag", isTransfer: true }), row({ id: "cat", userCategory: "transfer" }), row({ id: "ex", excluded: true }), row({ id: "buy" }),
      row({ id: "linked", recurringBillId: "b1" }), row({ id: "named", merchantName: "PEPCO" })];
    expect(budgetRows(rows, [bill({ name: "Pepco", normalizedMerchant: "pepco" })]).map((r) => r.id)).toEqual(["buy"]);
  });
});

describe("income occurrences", () => {
  test.each([
    ["biweekly from the 6th", income({}), ["2026-03-06", "2026-03-20"]],
    ["monthly due the 31st steps in 30 days", income({ cadence: "monthly", nextExpectedDate: "2026-03-31" }), ["2026-03-01", "2026-03-31"]],
    ["one-time outside the month", income({ sourceType: "one_time", nextExpectedDate: "2026-04-02" }), []],
    ["invalid next date", income({ nextExpectedDate: "2026-00-10" }), []],
    ["a salary paid through the 15th (the planned separation)", income({ paidThrough: "2026-03-15" }), ["2026-03-06"]],
    ["a salary that stopped before the month", income({ paidThrough: "2026-02-28" }), []],
    ["the annuity that begins next month", income({ cadence: "monthly", nextExpectedDate: "2026-04-01", origin: "planned_annuity" }), []],
    ["the annuity in its first month", income({ cadence: "monthly", nextExpectedDate: "2026-03-01", origin: "planned_annuity" }), ["2026-03-01", "2026-03-31"]],
  ])("%s", (_, inc, want) => {
    expect(incomeDates(inc, "2026-03")).toEqual(want);
  });

  test("matching takes the nearest inflow within 5 days and 25%; quarterly counts its equivalent", () => {
    const rows = [row({ id: "far", date: "2026-03-13", amountCents: -200_000 }), row({ id: "near", date: "2026-03-07", amountCents: -190_000 }), row({ id: "off", date: "2026-03-20", amountCents: -100_000 })];
    const m = incomeMonth([income({}), income({ id: "q", cadence: "quarterly", nextExpectedDate: "2026-05-01", expectedNetCents: 30_000 }), income({ id: "off", enabled: false })], rows, "2026-03");
    expect(m.get("i1")!.occurrences.map((o) => o.txnId)).toEqual(["near", null]);
    expect(m.get("i1")!.monthCents).toBe(190_000 + 200_000);
    expect(m.get("q")!.monthCents).toBe(10_000);
    expect(m.get("off")!.monthCents).toBe(0);
  });
});

describe("a month's income against the average month", () => {
  // March 2026 from 2026-03-06 every 14 days: the 6th and the 20th.
  test.each([
    ["a quarterly stream between its dates counts its equivalent", income({ cadence: "quarterly", nextExpectedDate: "2026-05-01", expectedNetCents: 30_000 }), 10_000],
    ["the annuity before its first month is not paid yet", income({ cadence: "monthly", nextExpectedDate: "2026-04-01", origin: "planned_annuity", expectedNetCents: 700_000 }), 0],
    ["a salary that stopped before the month is not paid", income({ paidThrough: "2026-02-28" }), 0],
    ["a salary that stops mid-month is paid its paydays up to it", income({ paidThrough: "2026-03-15" }), 200_000],
  ])("%s", (_, inc, want) => {
    expect(incomeMonth([inc], [], "2026-03").get("i1")!.monthCents).toBe(want);
  });

  test.each([
    ["biweekly: 26 paychecks over 12 months", [income({ expectedNetCents: 350_000 })], Math.round((350_000 * 26) / 12)],
    ["weekly and semi-annual streams count too", [income({ cadence: "weekly", expectedNetCents: 12_000 }), income({ id: "s", cadence: "semi_annual", expectedNetCents: 60_000 })], Math.round((12_000 * 52) / 12) + 10_000],
    ["a disabled stream and the annuity not yet paid stay out", [income({ cadence: "monthly" }), income({ id: "off", enabled: false }), income({ id: "a", cadence: "monthly", origin: "planned_annuity" })], 200_000],
    ["every 10 days", [income({ cadence: "custom", cadenceCustomDays: 10, expectedNetCents: 1_000 })], Math.round((1_000 * 365.25) / 120)],
  ])("%s", (_, incomes, want) => {
    expect(averageMonthlyIncome(incomes)).toBe(want);
  });
});

describe("money remaining and the per-day pace", () => {
  const base = { incomeCents: 310_000, bills: [], billActual: new Map(), skips: [], planned: [], budgetCapCents: 0, budgetSpentCents: 0, otherCents: 0 };
  test.each([
    ["mid-month counts today", "2026-03", "2026-03-15", 17, 310_000 / 17],
    ["the last day divides by 1", "2026-03", "2026-03-31", 1, 310_000],
    ["a past month divides by its length", "2026-02", "2026-03-15", 0, 310_000 / 28],
    ["a future month has all its days", "2026-04", "2026-03-15", 30, 310_000 / 30],
  ])("%s", (_, monthKey, today, left, pace) => {
    const s = summarize({ ...base, monthKey, today });
    expect(daysLeft(monthKey, today)).toBe(left);
    expect(s.daysLeft).toBe(left);
    expect(s.perDayCents).toBe(Math.round(pace));
  });

  test("remaining sets planned inflows and outflows of the month against bills and spending", () => {
    const s = summarize({
      ...base,
      monthKey: "2026-03",
      today: "2026-03-15",
      bills: [bill({})],
      planned: [
        { id: "p1", name: "Refund", kind: "inflow", amountCents: 5_000, expectedDate: "2026-03-20" },
        { id: "p2", name: "Repair", kind: "outflow", amountCents: 7_000, expectedDate: "2026-03-02" },
        { id: "p3", name: "Later", kind: "outflow", amountCents: 9_999, expectedDate: "2026-04-02" },
      ],
      budgetSpentCents: 3_000,
      otherCents: 2_000,
    });
    expect(s.remainingCents).toBe(310_000 + 5_000 - 10_000 - 7_000 - 5_000);
    expect(s.combinedSpentCents).toBe(5_000);
  });
});

describe("bills tab due days and transfer pairs", () => {
  test.each([
    ["biweekly anchored on the 3rd", bill({ cadence: "biweekly", expectedDayOfMonth: 3 }), [3, 17, 31]],
    ["biweekly from its last match", bill({ cadence: "biweekly", expectedDayOfMonth: null, lastMatchedDate: "2026-02-20" }), [6, 20]],
    ["semi-monthly on the 20th", bill({ cadence: "semi_monthly", expectedDayOfMonth: 20 }), [20]],
    ["semi-monthly on the 1st", bill({ cadence: "semi_monthly", expectedDayOfMonth: 1 }), [1, 15]],
    ["weekly without anchor", bill({ cadence: "weekly", expectedDayOfMonth: null }), []],
  ])("%s", (_, b, want) => {
    expect(dueDays(b, "2026-03")).toEqual(want);
  });

  test("rows naming each other form one pair; a partner in another month leaves a row alone", () => {
    const g = transferGroups([row({ id: "a", transferPartnerId: "b" }), row({ id: "c", transferPartnerId: "zz" }), row({ id: "b", transferPartnerId: "a" })]);
    expect(g.map((x) => x.map((r) => r.id))).toEqual([["a", "b"], ["c"]]);
  });
});
