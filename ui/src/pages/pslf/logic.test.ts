import { describe, expect, test } from "vitest";

import { addMonths, derived, directPayoff, hasLoan, figures, slrp, trajectory, versusPayoff } from "./logic";

describe("PSLF figures", () => {
  test("150 typed counts as 120 everywhere: eligible, nothing remains", () => {
    const d = derived({ payments: "150", monthly: "300", balance: "40000" }, { fersStartDate: "2018-09-01" }, "2026-12-16");
    expect(d.P).toBe(120);
    // All 120 made: forgiven now, not 120 months after the employment start.
    expect(figures(d.P, d.M, "2026-12-16", null)).toMatchObject({ R: 0, eligible: true, forgivenessDate: "2026-12-16" });
  });
  // The payments made end this month whatever the start; the ones left run from next
  // month, so the 120th falls in the month of the forgiveness date.
  test.each([
    [{ fersStartDate: "2011-04-04", employmentStart: "2018-09-01" }, "2011-04-04", "12", "2026-01-01", "2035-12-16"],
    [{ fersStartDate: null, employmentStart: "2018-09-01" }, "2018-09-01", "12", "2026-01-01", "2035-12-16"],
    [{ fersStartDate: "2011-02-30" }, null, "12", "2026-01-01", "2035-12-16"],
    [{}, null, "12", "2026-01-01", "2035-12-16"],
    // Eighteen years in and no qualifying payment yet: forgiveness is ten years from now.
    [{ fersStartDate: "2008-12-15" }, "2008-12-15", "0", "2027-01-01", "2036-12-16"],
    [{}, null, "46", "2023-03-01", "2033-02-16"],
  ])("start %j: F %s; %s made: timeline from %s, forgiven %s", (start, F, payments, anchor, forgiven) => {
    const d = derived({ payments, monthly: "300", balance: "40000" }, start, "2026-12-16");
    expect(d.F).toBe(F);
    expect(d.anchor).toBe(anchor);
    const f = figures(d.P, d.M, "2026-12-16", null);
    expect(f.forgivenessDate).toBe(forgiven);
    expect(addMonths(d.anchor, 119).slice(0, 7)).toBe(forgiven.slice(0, 7));
  });
  // The core's worked dates: without a projection (no monthly payment yet) the page names
  // the day the dashboard names.
  test.each([
    ["2024-02-29", 108, "2025-02-28"],
    ["2023-03-31", 119, "2023-04-30"],
    ["2024-12-15", 119, "2025-01-15"],
    ["2024-01-31", 100, "2025-09-30"],
  ])("as of %s with %i made, forgiven %s", (today, P, date) => {
    expect(figures(P, 0, today, null).forgivenessDate).toBe(date);
  });
  // 58 of 120 made at $210: 62 left, $13,020 still to pay (not 120 × $210 = $25,200).
  test("the total still to pay counts the payments left, with or without the core", () => {
    const proj = { paymentsRemaining: 62, forgivenessDate: "2032-02-17", totalPaidThroughPslf: 62 * 210, savingsVsPayoff: 30_000 - 62 * 210, alreadyEligible: false };
    expect(figures(58, 210, "2026-12-17", proj)).toMatchObject({ totalPaid: 62 * 210, totalPaidPayments: 62 });
    expect(figures(58, 210, "2026-12-17", null)).toMatchObject({ totalPaid: 62 * 210, totalPaidPayments: 62 });
  });
  // Direct Loans accrue simple interest: unpaid interest waits without earning interest.
  test.each([
    // $100 a month under $183.33 of monthly interest: the principal stays and the unpaid
    // $83.33 a month piles up beside it for the 120 payments.
    [0, 100, 40_000, Math.round(40_000 + 120 * (40_000 * 0.055 / 12 - 100))],
    // 60 made: 60 months of the same shortfall.
    [60, 100, 40_000, Math.round(40_000 + 60 * (40_000 * 0.055 / 12 - 100))],
    // Exactly the interest: the balance stays.
    [0, 40_000 * 0.055 / 12, 40_000, 40_000],
  ])("with %i made at $%d on $%d, forgiven $%d", (P, M, B, forgiven) => {
    expect(directPayoff(P, M, B).forgiven).toBe(forgiven);
  });
  test("a direct payoff pays the interest on the principal still owed", () => {
    // $1,000 at 5.5 %: month one owes $4.58 of interest; $500 a month clears it in three.
    const first = 1000 * 0.055 / 12;
    const second = (1000 - (500 - first)) * 0.055 / 12;
    const left = 1000 - (500 - first) - (500 - second);
    const third = left * 0.055 / 12;
    expect(directPayoff(0, 500, 1000)).toMatchObject({ months: 3, total: Math.round((1000 + first + second + third) * 100) / 100 });
    // Toward forgiveness the same three payments clear it: their interest is the same.
    expect(directPayoff(0, 500, 1000).interestPaid).toBe(Math.round((first + second + third) * 100) / 100);
  });
  test.each([
    [{ payments: "", monthly: "", balance: "" }, false],
    [{ payments: "0", monthly: "0", balance: "0" }, false],
    [{ payments: "46", monthly: "", balance: "" }, true],
    [{ payments: "", monthly: "180", balance: "41000" }, true],
  ])("a loan on the page: %o", (i, want) => {
    expect(hasLoan(i)).toBe(want);
  });
  // Against a direct payoff at the same payment: both pay the same until forgiveness.
  test.each([
    // 58 made at $210 on $30,000: paid off directly in 233 months for $48,840.30 against
    // 62 × $210 = $13,020 (the balance less the payments left would say $16,980).
    [58, 210, 30_000, { stillToPay: 13_020, savings: 35_820, paidOffFirst: false, payoffMonths: 233 }],
    // $100 on $10,000 from the start: 135 months, $13,407.47, against 120 × $100; the
    // balance less the payments would say −$2,000.
    [0, 100, 10_000, { stillToPay: 12_000, savings: 1_407, paidOffFirst: false, payoffMonths: 135 }],
    // $500 on $20,000 pays it off in 45 months for $22,144.38: nothing is left to forgive,
    // and 120 × $500 = $60,000 is never paid.
    [0, 500, 20_000, { stillToPay: 22_144.38, savings: 0, paidOffFirst: true, payoffMonths: 45 }],
    // Below the monthly interest: no direct payoff, so no finite saving.
    [46, 180, 41_000, { stillToPay: 13_320, savings: null, paidOffFirst: false, payoffMonths: null }],
  ])("%i made at $%d on $%d: %o", (P, M, B, want) => {
    const R = 120 - P;
    expect(versusPayoff(R, R * M, directPayoff(P, M, B))).toEqual(want);
  });
  test.each([
    // Below the $183.33 of monthly interest: every dollar of the 120 payments is interest.
    [0, 100, 40_000, 12_000],
    // 60 made: the 60 left.
    [60, 100, 40_000, 6_000],
  ])("with %i made at $%d on $%d, the payments toward forgiveness pay $%d of interest", (P, M, B, interest) => {
    expect(directPayoff(P, M, B).interestPaid).toBe(interest);
  });
  test("a payment below the monthly interest can never pay off directly", () => {
    const p = directPayoff(0, 100, 40000);
    expect(p).toMatchObject({ never: true, months: null, total: null });
    expect(p.forgiven).toBeGreaterThan(40000);
  });
  test("a payment that pays off early forgives nothing", () => {
    expect(directPayoff(0, 5000, 10000).forgiven).toBe(0);
  });
  test("the trajectory is discharged at month P + R and runs six months past it", () => {
    const t = trajectory(100, 20, 300, 20000);
    expect(t).toHaveLength(127);
    expect(t[100].pslf).toBeCloseTo(20000, 6);
    expect(t[120].pslf).toBe(0);
    expect(t[119].pslf).toBeGreaterThan(0);
  });
});

describe("SLRP", () => {
  test("2023 and 2024 in March 2025: vested, obligation to 2027-09-30, no year to date", () => {
    expect(slrp([2023, 2024], "2025-03-10")).toMatchObject({ status: "vested", obligationEnds: "2027-09-30", ytd: 0, lifetime: 2_000_000, history: [{ year: 2023, paid: 1_000_000 }, { year: 2024, paid: 1_000_000 }] });
  });
  test("November of a chosen current year: two twelfths", () => {
    const s = slrp([2025], "2025-11-02");
    expect(s).toMatchObject({ status: "active", ytd: Math.round(1_000_000 * 2 / 12) });
    expect(s.fica).toBe(Math.round(s.ytd * 0.0765));
  });
  test("six years complete; none inactive; lapsed obligation inactive", () => {
    expect(slrp([2020, 2021, 2022, 2023, 2024, 2025], "2025-01-01").status).toBe("complete");
    expect(slrp([], "2025-01-01").status).toBe("inactive");
    expect(slrp([2019], "2025-01-01").status).toBe("inactive");
  });
});
