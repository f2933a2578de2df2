import { describe, expect, test } from "vitest";

import { formRates } from "../../format/tspUnits";
import { allocationShares, gsFromForm, profileFromForm, salaryFromForm } from "./logic";

const form = (o: Record<string, string>) => {
  const f = new FormData();
  for (const [k, v] of Object.entries(o)) f.set(k, v);
  return f;
};

describe("profile record from the form", () => {
  test("fractional fund shares are sent as whole percents", () => {
    const p = profileFromForm(form({ allocationMode: "custom", allocG: "0.2", allocF: "0.1", allocC: "0.4", allocS: "0.2", allocI: "0.1" }));
    expect(p).toMatchObject({ allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10 });
  });
  // The two rates are percents of pay; the profile keeps the total and the Roth share of
  // it, and what the profile command reads back (the share to nine decimals) shows the
  // same two rates again.
  test.each([
    ["5", "2", 7, 200 / 7],
    ["8", "1", 9, 100 / 9],
    ["0", "5", 5, 100],
    ["6", "0", 6, 0],
    ["0", "0", 0, 0],
  ])("%s %% Traditional + %s %% Roth round-trips", (trad, roth, empPct, share) => {
    const p = profileFromForm(form({ traditionalPct: trad, rothPayPct: roth }));
    expect(p.empPct).toBe(empPct);
    expect(p.rothPct).toBeCloseTo(share, 12);
    const stored = Math.round(p.rothPct * 1e9) / 1e9;
    expect(formRates(p.empPct, stored)).toEqual({ traditionalPct: Number(trad), rothPct: Number(roth) });
  });
  test("shares entered as percents stay as they are; the L fund is sent by stored name", () => {
    const p = profileFromForm(form({ allocG: "50", allocC: "50", selectedLFund: "L 2050", manualSalaryDollars: "91000" }));
    expect(p).toMatchObject({ allocG: 50, allocC: 50, selectedLFund: "L2050", manualSalaryDollars: 91000, annualBasicPayDollars: 91000, system: "FERS", allocationMode: "lfund" });
  });
  test("a GS step left at — saves null", () => {
    expect(gsFromForm(form({ gsGrade: " GS-12 ", gsStep: "" }))).toEqual({ gsGrade: "GS-12", gsStep: null, localityPay: null, gsStepAnchorDate: null });
  });
});

describe("salary entries", () => {
  test.each([
    [{ startDate: "2020-01-01", endDate: "2021-01-01", annualDollars: "0" }, true],
    [{ startDate: "2020-01-01", endDate: "", annualDollars: "90000" }, true],
    [{ startDate: "", annualDollars: "90000" }, false],
  ])("incomplete entry %o is refused", (o, needsEnd) => expect(salaryFromForm(form(o), needsEnd)).toBeNull());
  test("a complete entry is in cents with the default source", () => {
    expect(salaryFromForm(form({ startDate: "2020-01-01", endDate: "2021-01-01", annualDollars: "90000.5", notes: " " }), true)).toEqual({ startDate: "2020-01-01", endDate: "2021-01-01", annualSalaryCents: 9_000_050, source: "user_entered", notes: null });
  });
});

test("an L fund reply gives the shares; otherwise the profile's, equity C + S + I", () => {
  expect(allocationShares({ allocationMode: "custom", allocG: 10, allocC: 50, allocS: 30, allocI: 10 }, null).equity).toBe(90);
  expect(allocationShares({ allocationMode: "lfund" }, { gPct: 40, fPct: 5, cPct: 30, sPct: 10, iPct: 15, equityPct: 55 }).equity).toBe(55);
});
