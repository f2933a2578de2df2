import { describe, expect, test } from "vitest";

import { derived, directPayoff, figures, slrp, trajectory } from "./logic";

describe("PSLF figures", () => {
  test("150 typed counts as 120 everywhere: eligible, nothing remains", () => {
    const d = derived({ payments: "150", monthly: "300", balance: "40000" }, { fersStartDate: "2018-09-01" }, "2026-12-16");
    expect(d.P).toBe(120);
    // All 120 made: forgiven now, not 120 months after the employment start.
    expect(figures(d.P, d.M, "2026-12-16", null)).toMatchObject({ R: 0, eligible: true, forgivenessDate: "2026-12-16" });
  });
  // The payments made end this month whatever the start; the ones left run from now.
  test.each([
    [{ fersStartDate: "2011-04-04", employmentStart: "2018-09-01" }, "2011-04-04", "12", "2025-12-01", "2035-12-16"],
    [{ fersStartDate: null, employmentStart: "2018-09-01" }, "2018-09-01", "12", "2025-12-01", "2035-12-16"],
    [{ fersStartDate: "2011-02-30" }, null, "12", "2025-12-01", "2035-12-16"],
    [{}, null, "12", "2025-12-01", "2035-12-16"],
    // Eighteen years in and no qualifying payment yet: forgiveness is ten years from now.
    [{ fersStartDate: "2008-12-15" }, "2008-12-15", "0", "2026-12-01", "2036-12-16"],
  ])("start %j: F %s; %s made: timeline from %s, forgiven %s", (start, F, payments, anchor, forgiven) => {
    const d = derived({ payments, monthly: "300", balance: "40000" }, start, "2026-12-16");
    expect(d.F).toBe(F);
    expect(d.anchor).toBe(anchor);
    expect(figures(d.P, d.M, "2026-12-16", null).forgivenessDate).toBe(forgiven);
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
  test("the total paid names the payments it counts: all 120 from the core, the ones left without it", () => {
    const proj = { paymentsRemaining: 36, forgivenessDate: "2029-12-17", totalPaidThroughPslf: 37_200, savingsVsPayoff: 14_800, alreadyEligible: false };
    expect(figures(84, 310, "2026-12-17", proj)).toMatchObject({ totalPaid: 37_200, totalPaidPayments: 120 });
    expect(figures(84, 310, "2026-12-17", null)).toMatchObject({ totalPaid: 11_160, totalPaidPayments: 36 });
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
