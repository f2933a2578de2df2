import { describe, expect, test } from "vitest";

import {
  PENSION_WHATIFS, whatIfSs, earningsTestFrom, noteInDollars,
  calculatorInput, convert, serviceMonths, dollarsLabel, earliestRetirement, fallbackProfile, formFromStored, hireDateOf, savableHireDate, limitFigures, matchLostCents, monteCarloInput, monteCarloLFund, movement, mraDate, mraMonths, overrides, pageDates,
  combinedYearRow, deferredAgeWords, deferredAnnuity, deferredStartYear, paidMonthlyIn, pastMandatory, pensionRaiseNote, periodWords, retiresUnderSpecialProvisions, projectedHistory, readBasis, recordedHistory, retirementIncome, runway, runwayNote, selectionWrite, shownAnnuity, ssAtStartCents, standInRows, ssClaimFactor, ssFullRetirementText, militaryCreditText, serviceEntryProblem, storedFromForm, supplementArgs, systemSelection, whatIfBaseline, whatIfTspNote, restOfYearFraction,
  yearlyTextFromMonthly, monthlyFromYearlyText, ssEntryProblem, ssUsable, projectionBaseline, type IncomeFigures, type PageDates, type TwinSnapshot,
} from "./logic";

describe("dollar basis", () => {
  test.each([
    ["real", "retirement", Math.round(100000 / 1.03 ** 10)],
    ["nominal", "retirement", 100000],
    ["real", "today", 100000],
    ["nominal", "today", Math.round(100000 * 1.03 ** 10)],
  ] as const)("%s mode, %s amount, separation 10 years out", (mode, basis, expected) => {
    expect(convert(100000, mode, basis, 2036, 2026)).toBe(expected);
  });
  test("a stored basis that cannot be read is today's dollars", () => {
    expect(readBasis('"nominal"')).toBe("nominal");
    expect(readBasis("{broken")).toBe("real");
    expect(readBasis(null)).toBe("real");
  });
});

describe("a deferred annuity", () => {
  const r = (eligible: boolean, minAge: number | null, months = 264, system = "FSPS", sick = 0) => ({ system, eligibility: { eligible, usedCombination: { minAge, minYos: 5 } }, totalServiceMonths: months, sickLeaveServiceMonths: sick });
  test.each([
    ["no immediate path, five years or more", r(false, null), "1975-11-02", "2027-11-30", "at62"],
    ["no immediate path, under five years", r(false, null, 59), "1975-11-02", "2027-11-30", "none"],
    // The Foreign Service's deferred path: eligible, but paid only from 62.
    ["the 62-with-5 path at 49", r(true, 62), "1978-11-02", "2027-11-30", "at62"],
    ["the 62-with-5 path at 62", r(true, 62), "1965-11-02", "2027-11-30", null],
    ["an immediate path", r(true, 50), "1975-11-02", "2027-11-30", null],
    // FERS: unreduced from the MRA with 30 years, from 60 with 20, else 62; sick leave
    // counts toward none of them. CSRS waits for 62 whatever the service.
    ["FERS, 25 years 9 months at 51", r(false, null, 309, "FERS"), "1984-07-09", "2036-06-30", "at60"],
    ["FERS, 30 years at 52", r(false, null, 360, "FERS"), "1974-01-15", "2026-06-30", "atMra"],
    ["FERS, 30 years only with sick leave", r(false, null, 362, "FERS", 14), "1974-01-15", "2026-06-30", "at60"],
    ["FERS, 19 years", r(false, null, 239, "FERS_FRAE"), "1990-01-15", "2030-06-30", "at62"],
    ["FERS deferred chosen, 20 years at 55", r(true, 62, 240, "FERS"), "1975-01-15", "2030-06-30", "at60"],
    ["CSRS, 25 years at 50", r(false, null, 300, "CSRS"), "1976-01-15", "2026-06-30", "at62"],
  ] as const)("%s", (_name, result, birth, separation, want) => {
    expect(deferredAnnuity(result, birth, separation)).toBe(want);
  });
  // It begins the first day of the month after the one the age is reached in (5 U.S.C.
  // § 8464(a)(1)(B)), the age reached on the birthday itself: a December birthday's the
  // next January. The same cases as the dashboard's deferred_start_year.
  test.each([
    // 60 in July 2044: from August 2044.
    ["at60", "1984-07-09", 2044, "60"],
    // 60 in November 2044: from December 2044.
    ["at60", "1984-11-09", 2044, "60"],
    // 60 in December 2044: from January 2045.
    ["at60", "1984-12-09", 2045, "60"],
    // 60 on 1 December 2044, the birthday itself: from January 2045.
    ["at60", "1984-12-01", 2045, "60"],
    // Born from 1970 the MRA is 57: January 2031, from February 2031.
    ["atMra", "1974-01-15", 2031, "your minimum retirement age, 57"],
    // Born 1967, 56 and 6 months: November 2023, from December 2023.
    ["atMra", "1967-05-20", 2023, "your minimum retirement age, 56 and 6 months"],
    // Born 1966, 56 and 4 months: 15 August 1966 + 56 years 4 months = 15 December 2022,
    // from January 2023.
    ["atMra", "1966-08-15", 2023, "your minimum retirement age, 56 and 4 months"],
    // 62 in November 2037: from December 2037; in December 2037: from January 2038.
    ["at62", "1975-11-02", 2037, "62"],
    ["at62", "1975-12-02", 2038, "62"],
  ] as const)("%s for born %s: from %i, at %s", (kind, birth, year, words) => {
    expect([deferredStartYear(kind, birth), deferredAgeWords(kind, birth)]).toEqual([year, words]);
  });
  // Not raised before it begins: in today's dollars it buys less by then. Household 5
  // (born 1998-05-17) leaving in 2027 with a $3,723 deferred annuity paid from 62, in 2060.
  test("in today's dollars a deferred annuity is worth the year it begins", () => {
    const figures = { pensionAnnual: 372_300, pensionMonthly: 31_000, pensionBasis: "today" as const, balance: null, separationYear: 2027, currentYear: 2026, deferred: "at62" as const, birthDate: "1998-05-17" };
    const real = retirementIncome(figures, "real");
    expect([real.pension, real.pensionMonthly]).toEqual([Math.round(372_300 / 1.03 ** 33), 11_600]);
    expect(retirementIncome(figures, "nominal").pension).toBe(Math.round(372_300 * 1.03));
  });
  // The tiles, the what-ifs and the printed snapshot show it alike. Household 1 leaving
  // 2036-06-30, deferred to 60 (from 2044), on projected pay (2036 dollars): gross $26,780,
  // net $24,102, paid $2,008 a month ($2,008.50 rounded down). In today's dollars the net
  // ÷ 1.03^10 (1.343916) = $17,934.15, then ÷ 1.03^8 (1.266770) for the years it waits =
  // $14,157.38, paid $1,179 a month (a twelfth, $1,179.78, rounded down); the gross
  // $19,926.84 → $15,730.43. A what-if leaving in 2037 waits 7 years (÷ 1.229874): $14,582.11,
  // $1,215 a month, gross $16,202.34. In 2036 dollars (the snapshot's own) nothing is divided.
  // Born 1984-12-09 instead, 60 comes in December 2044 and the annuity begins January 2045:
  // it waits 9 years (÷ 1.304773): $13,745.03 (what the runway's 2045 pays in today's
  // dollars), $1,145 a month ($1,145.42 rounded down), gross $15,272.26.
  test.each([
    ["today's dollars", "1984-07-09", "real", 2036, [1_415_738, 117_900, 1_573_043]],
    ["today's dollars, a what-if leaving a year later", "1984-07-09", "real", 2037, [1_458_211, 121_500, 1_620_234]],
    ["2036 dollars", "1984-07-09", "nominal", 2036, [2_410_200, 200_800, 2_678_000]],
    ["today's dollars, born in December", "1984-12-09", "real", 2036, [1_374_503, 114_500, 1_527_226]],
  ] as const)("a deferred annuity shown in %s", (_name, birthDate, mode, leaves, [yearly, monthly, gross]) => {
    const r = { netAnnualAnnuity: 2_410_200, netMonthlyAnnuity: 200_800, grossAnnualAnnuity: 2_678_000 };
    const dollars = { mode, basis: "retirement" as const, separationYear: 2036, currentYear: 2026, birthDate };
    expect(shownAnnuity(r, "at60", leaves, dollars)).toEqual({ yearly, monthly, gross });
  });
});

describe("minimum retirement age", () => {
  test.each([[1947, 660], [1950, 666], [1960, 672], [1966, 676], [1969, 682], [1975, 684]])("born %i: %i months", (y, m) => expect(mraMonths(y)).toBe(m));
  test("the date is the birth date plus those months", () => {
    expect(mraDate("1966-05-31")).toBe("2022-09-30");
  });
});

describe("earliest retirement", () => {
  test("the engine's date, the whole-year age then and the years from today", () => {
    // A day short of the birthday is still 54.
    expect(earliestRetirement("2015-05-09", "1960-05-10", "2026-03-15")).toMatchObject({ date: "2015-05-09", age: 54 });
    const e = earliestRetirement("2015-05-10", "1960-05-10", "2026-03-15")!;
    expect(e.age).toBe(55);
    expect(e.away).toBeCloseTo(-10.85, 1);
    expect(earliestRetirement(null, "1960-05-10", "2026-03-15")).toBeNull();
  });
});

// One household's pension and TSP income, as the tiles, the combined card, the runway's
// legend and the printed snapshot all show it. Figures worked out by hand: 3 % a year over
// the whole years to the retirement year, 4 % of the balance, the monthly annuity as paid;
// the combined figures add the parts in whole dollars, as the page shows them. In other
// dollars the month is a twelfth of the converted year, rounded down to the dollar.
describe("pension and TSP income", () => {
  type Row = [pension: number | null, monthly: number | null, balance: number | null, draw: number | null, combined: number | null, combinedMonthly: number | null];
  test.each([
    // FERS, recorded pay, retiring at her MRA in July 2041: the balance is a 2041 amount.
    ["FERS at the MRA, 15 years away", { pensionAnnual: 2_354_300, pensionMonthly: 196_100, pensionBasis: "today", balance: 130_475_799, separationYear: 2041, currentYear: 2026 },
      [2_354_300, 196_100, 83_747_450, 3_349_898, 5_704_200, 475_300], [3_667_923, 305_600, 130_475_799, 5_219_032, 8_886_900, 740_500]],
    // CSRS, retiring 2027-02-28: one year of inflation either way.
    ["CSRS next February", { pensionAnnual: 8_123_400, pensionMonthly: 676_900, pensionBasis: "today", balance: 44_000_000, separationYear: 2027, currentYear: 2026 },
      [8_123_400, 676_900, 42_718_447, 1_708_738, 9_832_100, 819_300], [8_367_102, 697_200, 44_000_000, 1_760_000, 10_127_100, 843_900]],
    // CSRS Offset retiring this December, no TSP entered: both dollars are the same.
    ["CSRS Offset this year, no TSP", { pensionAnnual: 5_012_300, pensionMonthly: 417_600, pensionBasis: "today", balance: null, separationYear: 2026, currentYear: 2026 },
      [5_012_300, 417_600, null, null, 5_012_300, 417_600], [5_012_300, 417_600, null, null, 5_012_300, 417_600]],
    // FERS-FRAE with projected pay: the pension is a 2055 amount, deflated with the balance.
    ["FRAE on projected pay, 29 years away", { pensionAnnual: 3_100_000, pensionMonthly: 258_300, pensionBasis: "retirement", balance: 250_000_000, separationYear: 2055, currentYear: 2026 },
      [1_315_474, 109_600, 106_086_591, 4_243_464, 5_559_000, 463_200], [3_100_000, 258_300, 250_000_000, 10_000_000, 13_100_000, 1_091_600]],
    // A disability retirement is not valued: the draw alone.
    ["no pension valued", { pensionAnnual: null, pensionMonthly: null, pensionBasis: "today", balance: 50_000_000, separationYear: 2036, currentYear: 2026 },
      [null, null, 37_204_696, 1_488_188, 1_488_200, 124_000], [null, null, 50_000_000, 2_000_000, 2_000_000, 166_700]],
    ["nothing yet", { pensionAnnual: null, pensionMonthly: null, pensionBasis: "today", balance: null, separationYear: 2036, currentYear: 2026 },
      [null, null, null, null, null, null], [null, null, null, null, null, null]],
  ] as [string, IncomeFigures, Row, Row][])("%s", (_, figures, today, future) => {
    for (const [mode, want] of [["real", today], ["nominal", future]] as const) {
      const got = retirementIncome(figures, mode);
      expect([got.pension, got.pensionMonthly, got.balance, got.draw, got.combined, got.combinedMonthly], mode).toEqual(want);
    }
  });
  test.each([["retirement", 2036, "2036 dollars"], ["today", 2036, "today's dollars"], ["retirement", 2026, "today's dollars"]] as const)("%s amount, separation %i: %s", (b, y, text) => {
    expect(dollarsLabel(b, y, 2026)).toBe(text);
  });
});

describe("page dates", () => {
  test("no birth or retirement date: 1970-01-01 and today plus a year; no hire date known", () => {
    const d = pageDates(fallbackProfile(), [], new Date("2026-03-15T12:00:00"));
    expect(d).toMatchObject({ birthDate: "1970-01-01", separationDate: "2027-03-15", separationYear: 2027, hireDate: "", separationAssumed: true });
  });
  test("the household's planned date comes first, then the entered one; neither is assumed", () => {
    const now = new Date("2026-03-15T12:00:00Z");
    const p = { ...fallbackProfile(), retirementDate: "2053-02-28" };
    expect(pageDates(p, [], now, null, "2053-06-30")).toMatchObject({ separationDate: "2053-06-30", separationAssumed: false });
    expect(pageDates(p, [], now)).toMatchObject({ separationDate: "2053-02-28", separationAssumed: false });
    expect(pageDates(fallbackProfile(), [], now, null, "2040-01-31")).toMatchObject({ separationDate: "2040-01-31", separationAssumed: false });
  });
  const row = [{ id: 1, startDate: "2015-01-01", endDate: "current", annualSalaryCents: 1 }];
  test.each([
    ["2011-04-04", 8, row, "2011-04-04"],
    [null, 10.5, row, "2015-09-14"],
    [null, 0, row, "2015-01-01"],
    ["2011-02-30", 0, [], ""],
  ] as const)("FERS start %s, %s years of service: hire date %s", (fers, yos, salary, hire) => {
    expect(hireDateOf({ ...fallbackProfile(), currentYos: yos }, [...salary], fers, "2026-03-15")).toBe(hire);
  });
  // Only a whole calendar day up to today is kept; one still being typed is not.
  test.each([["2005-06-01", true], ["2026-03-15", true], ["2026-03-16", false], ["2005-02-30", false], ["", false], ["0200-01-0", false]])("hire date %s can be saved: %s", (date, ok) => {
    expect(savableHireDate(date, new Date(2026, 2, 15, 12))).toBe(ok);
  });
  test("no hire date, no calculator input", () => {
    const rows = [{ id: 1, startDate: "2015-01-01", endDate: "current", annualSalaryCents: 9_000_000 }];
    const dates = { birthDate: "1970-01-01", hireDate: "", separationDate: "2030-01-01", today: "2026-03-15" };
    expect(calculatorInput(formFromStored(null), dates, recordedHistory(rows, dates.separationDate))).toBeNull();
  });
});

describe("system selection", () => {
  test.each([
    [null, "leo", "FERS_SPECIAL"], [null, "regular", "auto"], ["CSRS_OFFSET", "firefighter", "CSRS_SPECIAL"], ["CSRS", "capitol_police", "CSRS"],
    ["FERS_FRAE", "scpd", "FERS_SPECIAL"], ["FERS_RAE", "regular", "FERS_RAE"], ["BOGUS", "leo", "auto"],
  ] as const)("override %s with %s shows %s", (o, c, s) => expect(systemSelection(o, c)).toBe(s));
  test.each([
    ["CSRS_SPECIAL", "capitol_police", "CSRS", "leo"], ["CSRS_SPECIAL", "nmc", "CSRS", "nmc"], ["auto", "leo", null, "regular"],
    ["FERS_SPECIAL", "regular", null, "fers_special_other"], ["FERS_SPECIAL", "scpd", null, "scpd"], ["FERS", "leo", "FERS", "regular"],
  ] as const)("choosing %s with %s writes %s / %s", (sel, cat, o, c) => expect(selectionWrite(sel, cat)).toEqual({ systemOverride: o, category: c }));
});

describe("calculator input", () => {
  const rows = [
    { id: 2, startDate: "2020-01-01", endDate: "current", annualSalaryCents: 9_000_000 },
    { id: 1, startDate: "2015-01-01", endDate: "2019-12-31", annualSalaryCents: 8_000_000 },
  ];
  test("recorded history runs the open row to the end date given", () => {
    expect(recordedHistory(rows, "2030-06-30")).toEqual([
      { from: "2015-01-01", to: "2019-12-31", annualBasicPay: 8_000_000 },
      { from: "2020-01-01", to: "2030-06-30", annualBasicPay: 9_000_000 },
    ]);
  });
  // The current salary (Your info) is paid after the last row (5 U.S.C. § 8331(4)): from a
  // closed row's end, or from today when the open row holds another amount.
  test.each([
    ["closed last row", [{ id: 1, startDate: "2015-01-01", endDate: "2024-12-31", annualSalaryCents: 8_000_000 }],
     [{ from: "2015-01-01", to: "2024-12-31", annualBasicPay: 8_000_000 }, { from: "2024-12-31", to: "2030-06-30", annualBasicPay: 9_500_000 }]],
    ["open row, older pay", [{ id: 1, startDate: "2015-01-01", endDate: "current", annualSalaryCents: 8_000_000 }],
     [{ from: "2015-01-01", to: "2026-03-15", annualBasicPay: 8_000_000 }, { from: "2026-03-15", to: "2030-06-30", annualBasicPay: 9_500_000 }]],
    ["open row, same pay", [{ id: 1, startDate: "2015-01-01", endDate: "current", annualSalaryCents: 9_500_000 }],
     [{ from: "2015-01-01", to: "2030-06-30", annualBasicPay: 9_500_000 }]],
  ])("current salary after the history: %s", (_name, history, periods) => {
    expect(recordedHistory(history, "2030-06-30", { cents: 9_500_000, today: "2026-03-15" })).toEqual(periods);
  });
  // The stand-in (no salary recorded, the pay of Your info since the hire) gives the High-3
  // its last three years before the separation, not the three after the hire.
  test.each([
    ["hired long before", "1979-08-06", 13_837_000, [{ from: "2024-02-28", to: "2027-02-28", annualBasicPay: 13_837_000 }]],
    ["hired under 3 years before", "2025-06-02", 13_837_000, [{ from: "2025-06-02", to: "2027-02-28", annualBasicPay: 13_837_000 }]],
    ["Your info's pay changed since", "1979-08-06", 14_000_000, [{ from: "2024-02-28", to: "2027-02-28", annualBasicPay: 14_000_000 }]],
  ])("stand-in pay: %s", (_name, hire, current, periods) => {
    const made = [{ id: 0, startDate: hire, endDate: "current", annualSalaryCents: 13_837_000 }];
    expect(recordedHistory(standInRows(made, "2027-02-28", current), "2027-02-28", { cents: current, today: "2026-12-20" })).toEqual(periods);
  });
  test("anticipated raises never pay less than the current salary", () => {
    const periods = [{ from: "2026-03-15", annualSalaryCents: 10 }, { from: "2027-01-01", annualSalaryCents: 20 }, { from: "2028-01-01", annualSalaryCents: 9_600_000 }];
    const h = projectedHistory(rows, periods, "2026-03-15", "2028-06-30", 9_500_000);
    expect(h.map((p) => p.annualBasicPay)).toEqual([8_000_000, 9_000_000, 9_500_000, 9_500_000, 9_600_000]);
  });
  test("each projected rate is paid from its own day up to the separation date", () => {
    // A step on 2027-08-09 is paid from that day, not from 1 January; a rate after the
    // separation is never paid.
    const periods = [
      { from: "2026-03-15", annualSalaryCents: 10 },
      { from: "2027-01-01", annualSalaryCents: 20 },
      { from: "2027-08-09", annualSalaryCents: 25 },
      { from: "2028-01-01", annualSalaryCents: 30 },
      { from: "2028-07-01", annualSalaryCents: 40 },
    ];
    expect(projectedHistory(rows, periods, "2026-03-15", "2028-06-30").slice(2)).toEqual([
      { from: "2026-03-15", to: "2027-01-01", annualBasicPay: 10 },
      { from: "2027-01-01", to: "2027-08-09", annualBasicPay: 20 },
      { from: "2027-08-09", to: "2028-01-01", annualBasicPay: 25 },
      { from: "2028-01-01", to: "2028-06-30", annualBasicPay: 30 },
    ]);
  });
  const dates = { birthDate: "1970-01-01", hireDate: "2010-01-01", separationDate: "2030-01-01", today: "2026-03-15" };
  // The CSRS Offset is figured from the estimate entered (5 U.S.C. § 8349): $1,510 a month at 62.
  test("the Social Security estimate goes with the input", () => {
    const f = formFromStored(null, 10);
    expect(calculatorInput(f, dates, recordedHistory(rows, dates.separationDate), 18_120)!.socialSecurity).toEqual({ monthlySsBenefitWithOffsetService: 151_000, isSsEligible: true });
    expect(calculatorInput(f, dates, recordedHistory(rows, dates.separationDate), null)!.socialSecurity).toBeUndefined();
    expect(calculatorInput(f, dates, recordedHistory(rows, dates.separationDate), 0)!.socialSecurity).toBeUndefined();
  });
  // Service without deductions: before October 1982 unpaid keeps its own count and the deposit
  // owed in cents; from October 1982 unpaid is undeposited; paid, all of it is deposited.
  test.each([
    ["before 1982, unpaid", { nonDeductionMonthsBefore1982: "19", nonDeductionMonthsFrom1982: "5", nonDeductionDepositOwed: "2278" },
      { undepositedPre1982NonDeductionMonths: 19, nonDeductionDepositDue: 227_800, undepositedNonDeductionMonths: 5 }],
    ["paid", { nonDeductionMonthsBefore1982: "19", nonDeductionMonthsFrom1982: "5", nonDeductionDepositPaid: true, nonDeductionDepositOwed: "2278" },
      { depositedNonDeductionMonths: 24 }],
    ["only from 1982: the deposit owed plays no part", { nonDeductionMonthsFrom1982: "12", nonDeductionDepositOwed: "900" }, { undepositedNonDeductionMonths: 12 }],
    ["none entered", { nonDeductionDepositOwed: "900" }, {}],
  ] as const)("service without deductions: %s", (_name, entries, extra) => {
    const f = { ...formFromStored(null), ...entries };
    const i = calculatorInput(f, dates, recordedHistory(rows, dates.separationDate))!;
    expect(i.serviceCredit).toEqual({ creditableCivilianMonths: 240, unusedSickLeaveHours: 0, depositedMilitaryMonths: 0, undepositedMilitaryMonths: 0, ...extra });
    expect(formFromStored(storedFromForm(f) as never)).toEqual({ ...f, creditableMonths: "" });
  });
  test("a negative deposit owed is neither saved nor counted", () => {
    const f = { ...formFromStored(null), nonDeductionMonthsBefore1982: "19", nonDeductionDepositOwed: "-1" };
    expect(serviceEntryProblem(f)).toMatch(/can't be negative/);
    expect(calculatorInput(f, dates, recordedHistory(rows, dates.separationDate))).toBeNull();
  });
  test("military months without the buyback are undeposited; no election sends none", () => {
    const f = { ...formFromStored(null), militaryMonths: "24" };
    const i = calculatorInput(f, dates, recordedHistory(rows, dates.separationDate))!;
    expect(i.serviceCredit).toEqual({ creditableCivilianMonths: 240, unusedSickLeaveHours: 0, depositedMilitaryMonths: 0, undepositedMilitaryMonths: 24 });
    expect(i.survivorElection).toBeUndefined();
    expect(calculatorInput(f, dates, [])).toBeNull();
    expect(calculatorInput({ ...f, sickLeaveHours: "-1" }, dates, recordedHistory(rows, dates.separationDate))).toBeNull();
  });
  // The months stored are whole, and the engine takes whole months only: a fraction would
  // come back as an argument error while every other figure used the stored months.
  test.each([
    [{ depositedMilitaryMonths: 72, undepositedMilitaryMonths: 0 }, "72 mo (deposit paid)"],
    [{ depositedMilitaryMonths: 0, undepositedMilitaryMonths: 72 }, "none — 72 mo not credited until the deposit is paid (and any military retired pay waived)"],
    [{ depositedMilitaryMonths: 0, undepositedMilitaryMonths: 0 }, "none entered"],
  ])("military credit %j reads %j", (credit, text) => {
    expect(militaryCreditText(credit)).toBe(text);
  });
  test("fractional military months are computed as the whole months stored", () => {
    const f = { ...formFromStored(null), militaryMonths: "6.5", militaryDeposited: true };
    const i = calculatorInput(f, dates, recordedHistory(rows, dates.separationDate))!;
    expect(i.serviceCredit.depositedMilitaryMonths).toBe(storedFromForm(f).militaryMonths);
    expect(i.serviceCredit.depositedMilitaryMonths).toBe(7);
  });
  // A slip of the keyboard (an extra few zeros) would price a pension in the billions.
  test.each([
    [{ militaryMonths: "1000000000" }, "Military service: 1,000,000,000 months is more than a hundred years. Check the figure: it isn't saved or counted until it is 1,200 months or less."],
    [{ sickLeaveHours: "208701" }, "Unused sick leave: 208,701 hours is more than a hundred years. Check the figure: it isn't saved or counted until it is 208,700 hours or less."],
    [{ creditableMonths: "-12" }, "Civilian service can't be negative. It isn't saved or counted until it is 0 or more."],
    [{ militaryMonths: "1200", sickLeaveHours: "208700", coveredServiceMonths: "" }, null],
  ])("service entry %j: %j", (over, problem) => {
    const f = { ...formFromStored(null), ...over };
    expect(serviceEntryProblem(f)).toBe(problem);
    const input = calculatorInput(f, dates, recordedHistory(rows, dates.separationDate));
    expect(input === null).toBe(problem !== null);
  });
  // The civilian months come from the dates each time they are read, so a planned date set
  // (or a hire date changed) after the form was saved moves them; a typed count is an
  // override, and one equal to the dates' count is none.
  test.each([
    ["no override: hire to the planned date", null, "2019-08-26", "2053-02-28", 402, null],
    ["the planned date moved later", null, "2019-08-26", "2054-02-28", 414, null],
    ["the hire date moved earlier", null, "2018-08-26", "2053-02-28", 414, null],
    ["a typed count overrides", 99, "2019-08-26", "2053-02-28", 99, 99],
    ["a stored count equal to the dates' is no override", 402, "2019-08-26", "2053-02-28", 402, null],
    // Both days count: the 1st of June to the 31st of March is 31 days past the whole months,
    // a month more (the core's count, so the days are not dropped as from a typed count).
    ["thirty days past the months make one", null, "2004-06-01", "2036-03-31", 382, null],
    ["twenty-nine days do not", null, "2004-06-01", "2036-03-29", 381, null],
    ["a borrowed month: the 31st to the 30th", null, "2004-01-31", "2036-03-30", 386, null],
  ] as const)("%s", (_, stored, hireDate, separationDate, months, saved) => {
    const dated = { birthDate: "1994-02-14", hireDate, separationDate, today: "2026-03-15" };
    const f = formFromStored(stored === null ? null : { creditableMonths: stored }, serviceMonths(hireDate, separationDate));
    expect(calculatorInput(f, dated, recordedHistory(rows, separationDate))!.serviceCredit.creditableCivilianMonths).toBe(months);
    expect(storedFromForm(f).creditableMonths).toBe(saved);
  });
  test("blank qualifying months store null, 0 stores 0", () => {
    const f = formFromStored(null);
    expect(storedFromForm({ ...f, coveredServiceMonths: "" }).coveredServiceMonths).toBeNull();
    expect(storedFromForm({ ...f, coveredServiceMonths: "0" }).coveredServiceMonths).toBe(0);
  });
});

describe("supplement and Social Security entry", () => {
  // The CSRS Offset's benefit, the one payable for the month the annuity begins; the twin
  // takes the same (born 1962-10-30: $1,510 at 62, $2,140 at 67, full age in October 2029).
  test.each([
    ["retired at 59", "1962-10-30", "2022-06-30", 2_568_000, 151_000],
    ["first month 62 throughout", "1962-10-30", "2024-10-31", 2_568_000, 151_000],
    ["retired at 64: January 2027, 33 months early", "1962-10-30", "2026-12-31", 2_568_000, 174_767],
    ["retired at 64, figure at 62 only", "1962-10-30", "2026-12-31", null, 176_167],
    ["9 months past full age", "1962-10-30", "2030-06-30", 2_568_000, 226_840],
    ["born on the 2nd, 62 throughout November", "1962-11-02", "2024-11-30", 2_568_000, 150_692],
  ])("offset benefit: %s", (_name, birthDate, separationDate, atFraYearly, cents) => {
    const dates = { birthDate, hireDate: "1984-03-05", separationDate, today: "2026-12-20" };
    const i = calculatorInput(formFromStored(null), dates, [{ from: "2020-01-01", to: separationDate, annualBasicPay: 10_000_000 }], 18_120, atFraYearly === null ? null : atFraYearly / 100);
    expect(i!.socialSecurity!.monthlySsBenefitWithOffsetService).toBe(cents);
  });
  test("1850 a month is stored as 22200 a year and shown as 1850 again", () => {
    expect(yearlyTextFromMonthly("1850")).toBe("22200");
    expect(monthlyFromYearlyText("22200")).toBe("1850");
    expect(yearlyTextFromMonthly("-5")).toBe("");
  });
  // The core refuses more than $200,000 a year: $16,666 a month is the most the page takes.
  test.each([
    ["16666", 199_992, false],
    ["16667", null, true],
    ["19000", null, true],
  ])("%s a month: counted as %s, refused %s", (monthly, usable, refused) => {
    const yearly = yearlyTextFromMonthly(monthly);
    expect(ssUsable(yearly)).toBe(usable);
    expect(ssEntryProblem(yearly) !== null).toBe(refused);
    expect(supplementArgs("FERS", { creditableCivilianMonths: 300, depositedMilitaryMonths: 0 }, "1968-03-20", "2028-03-31", "voluntary_immediate", yearly)?.ssPiaAt62Dollars).toBe(usable);
  });
  test("FSPS with MRA + 10 still asks; CSRS and unknown types do not", () => {
    const credit = { creditableCivilianMonths: 240, depositedMilitaryMonths: 0 };
    expect(supplementArgs("FSPS", credit, "1966-01-01", "2026-06-01", "mra_plus_10", "")).toEqual({ retirementAge: 60, yearsOfService: 20, mraYears: 56, retirementType: "mra_plus_10", ssPiaAt62Dollars: null, civilianYearsOfService: 20, system: "FSPS" });
    expect(supplementArgs("CSRS", credit, "1966-01-01", "2026-06-01", "mra_plus_10", "")).toBeNull();
    expect(supplementArgs("FERS", credit, "1966-01-01", "2026-06-01", "phased", "")).toBeNull();
  });
  test("deposited military service makes the supplement due but earns none of it; a special role is sent", () => {
    const cases: [string, { creditableCivilianMonths: number; depositedMilitaryMonths: number }, string, Partial<ReturnType<typeof supplementArgs>>][] = [
      ["regular", { creditableCivilianMonths: 366, depositedMilitaryMonths: 48 }, "FERS", { yearsOfService: 414 / 12, civilianYearsOfService: 30.5 }],
      ["leo", { creditableCivilianMonths: 240, depositedMilitaryMonths: 0 }, "FERS_SPECIAL", { yearsOfService: 20, civilianYearsOfService: 20, category: "leo" }],
      ["bogus", { creditableCivilianMonths: 240, depositedMilitaryMonths: 0 }, "FERS", { yearsOfService: 20 }],
    ];
    for (const [category, credit, system, want] of cases) {
      const args = supplementArgs(system, credit, "1975-06-01", "2032-06-30", "voluntary_immediate", "22200", category);
      expect(args).toMatchObject(want!);
      if (!("category" in want!)) expect(args).not.toHaveProperty("category");
    }
  });
  // The core's mirror and the twin use the same factors (the core's tests hold the same table).
  test.each([
    // born, factor at 62, at 67, at 70, full retirement age
    ["1975-06-01", 0.7, 1, 1.24, "67"],
    ["1960-01-01", 2550 / 3600, 1 + 2 * 8 / 1200, 1 + 38 * 8 / 1200, "66 and 10 months"], // a January 1 birthday counts as 1959
    ["1955-03-10", 2670 / 3600, 1 + 10 * 8 / 1200, 1 + 46 * 8 / 1200, "66 and 2 months"],
    ["1950-07-04", 0.75, 1.08, 1.32, "66"],
    ["1941-05-05", 2760 / 3600, 1 + 16 * 7.5 / 1200, 1 + 52 * 7.5 / 1200, "65 and 8 months"],
  ] as const)("born %s: factors at 62, 67 and 70", (born, at62, at67, at70, fra) => {
    expect(ssClaimFactor(born, 744)).toBeCloseTo(at62, 12);
    expect(ssClaimFactor(born, 804)).toBeCloseTo(at67, 12);
    expect(ssClaimFactor(born, 840)).toBeCloseTo(at70, 12);
    expect(ssClaimFactor(born, 900)).toBeCloseTo(at70, 12);
    expect(ssFullRetirementText(born)).toBe(fra);
  });
  test("the benefit from 67 is the entered benefit at 62 grossed up with the birth year's factors", () => {
    expect(ssAtStartCents(22200, "1975-06-01")).toBe(3_171_429);
    // Full retirement at 66: 75 % at 62, 108 % at 67.
    expect(ssAtStartCents(22200, "1950-07-04")).toBe(3_196_800);
    expect(ssAtStartCents(22200, "not a date")).toBe(3_171_429);
  });
  // Household 4, born 1962-10-30 (full retirement age 67): the statement gives $1,510 a month
  // at 62 and $2,140 at 67. Entered, the figure at 67 is 25,680 a year as it stands, not
  // 18,120 ÷ 0.7 = 25,885.71; born 1954 (full age 66), an entered 24,000 earns a year of
  // credits to 67 (108 %). A 0 or missing figure leaves the one from 62.
  test.each([
    [18_120, "1962-10-30", 25_680, 2_568_000],
    [18_120, "1962-10-30", null, 2_588_571],
    [18_120, "1962-10-30", 0, 2_588_571],
    [0, "1962-10-30", 25_680, 2_568_000],
    [22_200, "1954-05-01", 24_000, 2_592_000],
  ] as const)("at 62 %s, born %s, at full age %s: %s cents from 67", (at62, born, atFra, cents) => {
    expect(ssAtStartCents(at62, born, atFra)).toBe(cents);
    expect(runway({ birthDate: born, separationDate: "2026-12-31", currentYear: 2026, mode: "real", pensionCents: 0, tspDrawCents: 0, supplementCents: 0, ssAt62Cents: at62 * 100, ssAtFraCents: (atFra ?? 0) * 100, schedule: null, basicPayCents: 0 })!.legend.ss).toBe(cents);
  });
});

describe("TSP figures", () => {
  test.each([[0, 320_000], [3, 80_000], [4, 40_000], [5, 0], [8, 0]])("agency match left at %i%% of $80,000", (rate, lost) => {
    expect(matchLostCents(rate, 8_000_000)).toBe(lost);
  });
  test("pay $100,000 and limit $24,500 add a fourth bump at 24.5%", () => {
    const f = limitFigures(100_000, 5, 2_450_000);
    expect(f.bumps).toEqual([5, 10, 15, 24.5]);
    expect(f).toMatchObject({ yours: 500_000, gap: 1_950_000, perPeriod: 75_000, atLimit: false });
  });
  test("Monte-Carlo input: no balance gives none; all shares 0 simulate all G", () => {
    expect(monteCarloInput({ id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 0 } } })).toBeNull();
    const i = monteCarloInput({ id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { retirementDate: "2036-03-15", annualBasicPayDollars: 100000 } } } }, new Date("2026-03-15T00:00:00Z"))!;
    expect(i).toEqual({ currentBalanceCents: 500, yearsToRetirement: 10, fundAllocation: { g: 1, f: 0, c: 0, s: 0, i: 0 }, contributionAnnualCents: 500_000 });
  });
  // The range is drawn beside a projection that counts the agency's 5 %: the simulation
  // counts it too, or its whole band falls under the projection.
  test.each([
    ["FERS", 10, 1_160_710 + 580_355],
    ["BRS", 2, 232_142 + 348_213],
    ["CSRS", 10, 1_160_710],
  ])("Monte-Carlo contributions under %s at %d %%", (system, empPct, want) => {
    const snap: TwinSnapshot = { id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { system, empPct, annualBasicPayDollars: 116_071 } } } };
    expect(monteCarloInput(snap)!.contributionAnnualCents).toBe(want);
  });
  // A CSRS or CSRS Offset member's profile still says "FERS" (civilian): the page's
  // resolved system takes the agency money out (5 U.S.C. § 8432(c)): 10 % of $116,071.
  test.each([
    ["FERS_RAE", 1_160_710 + 580_355, "FERS"],
    ["CSRS", 1_160_710, "CSRS"],
    ["CSRS_OFFSET", 1_160_710, "CSRS_OFFSET"],
  ])("a %s member's range and projection", (retirementSystem, want, sent) => {
    const snap: TwinSnapshot = { id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { system: "FERS", empPct: 10, annualBasicPayDollars: 116_071 } } } };
    expect(monteCarloInput(snap, new Date(), { name: null, mix: null }, null, retirementSystem)!.contributionAnnualCents).toBe(want);
    const p = { ...fallbackProfile(), system: "FERS", empPct: 10 };
    expect(projectionBaseline(p, { birthDate: "1962-10-30", separationDate: "2030-12-31", today: "2026-12-17" } as PageDates, retirementSystem)!.system).toBe(sent);
  });
  // A household whose projection has its pay rising: $90,000 at 5 % + 5 % agency, 3 % a
  // year, from $120,000 on 2026-10-01; the range takes the line's start, years,
  // contributions and rate, not the flat pay of the profile.
  test("Monte-Carlo input beside a projection follows the projection's path", () => {
    const snap: TwinSnapshot = { id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { system: "FERS", empPct: 5, annualBasicPayDollars: 90_000, retirementDate: "2029-06-30", allocationMode: "custom", allocC: 100 } } } };
    const now = new Date("2026-10-01T12:00:00");
    // October to December of 2026; January to June 30 of 2029.
    const part = 92 / 365, lastPart = 181 / 365;
    const parts = [part, 1, 1, lastPart];
    const pay = [9_000_000, 9_270_000, 9_548_100, 9_834_543];
    const adds = pay.map((p, k) => Math.round(p * 0.1 * parts[k]));
    const rate = 0.103;
    let bal = 12_000_000;
    const rows = adds.map((a, k) => { const begin = bal; bal = Math.round(begin + begin * rate * parts[k] + a); return { year: 2026 + k, ageAtYearEnd: 50 + k, beginBalanceCents: begin, weightedReturn: rate, totalAnnualAdditionsCents: a, endBalanceCents: bal }; });
    const line = { projectedBalanceCents: bal, averageWeightedReturn: rate, yearlyBreakdown: rows };
    const i = monteCarloInput(snap, now, { name: null, mix: null }, null, "FERS", line, "2029-06-30")!;
    expect(i).toEqual({ currentBalanceCents: 12_000_000, yearsToRetirement: 4, fundAllocation: { g: 0, f: 0, c: 1, s: 0, i: 0 }, contributionAnnualCents: 900_000, contributionsByYearCents: adds, firstYearFraction: part, lastYearFraction: lastPart, meanReturn: rate });
    // The simulation's mean path, worked out from the input, is the projected line.
    let mean = i.currentBalanceCents;
    i.contributionsByYearCents!.forEach((c, k) => { mean = mean * (1 + i.meanReturn! * (k === 0 ? i.firstYearFraction! : k === 3 ? i.lastYearFraction! : 1)) + c; });
    expect(Math.abs(mean - bal)).toBeLessThan(5);
    // Without a projection (or with one that lacks its yearly parts) the flat input stands.
    expect(monteCarloInput(snap, now, { name: null, mix: null }, null, "FERS", null)).not.toHaveProperty("contributionsByYearCents");
    expect(monteCarloInput(snap, now, { name: null, mix: null }, null, "FERS", { yearlyBreakdown: [{ year: 2026 }] })).not.toHaveProperty("meanReturn");
  });
  test.each([
    // Local times: the user's own day counts, whatever the hour in UTC.
    ["2026-01-01T00:00:00", 1],
    ["2026-12-31T23:00:00", 1 / 365],
    ["2028-07-01T00:00:00", 184 / 366],
  ])("the rest of the year from %s", (day, want) => expect(restOfYearFraction(new Date(day))).toBeCloseTo(want, 12));
  test.each([
    ["the twin's figure differs from the page's", 82_242_100, 182_683_400, ["$822,421", "$1,826,834", "differ"], "the same figure"],
    ["the two agree to the dollar", 82_242_140, 82_242_100, ["$822,421", "the same figure"], "differ"],
    ["no page projection", 82_242_100, null, ["$822,421", "as last saved"], "the same figure"],
  ])("what-if TSP note when %s", (_, twin, page, has, lacks) => {
    const t = whatIfTspNote(twin, page);
    for (const h of has) expect(t).toContain(h);
    expect(t).not.toContain(lacks);
  });
  test("Monte-Carlo input: the page's profile stands over a snapshot taken before its last save", () => {
    const snap: TwinSnapshot = { id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { system: "FERS", empPct: 10, annualBasicPayDollars: 100_000, allocationMode: "custom", allocC: 100 } } } };
    const live = { ...fallbackProfile(), system: "FERS", empPct: 3, annualBasicPayDollars: 100_000, currentBalanceDollars: 7, allocationMode: "lfund", selectedLFund: "L2050" };
    const i = monteCarloInput(snap, new Date(), { name: "L2050", mix: { gPct: 10, fPct: 10, cPct: 40, sPct: 20, iPct: 20, equityPct: 80, asOfQuarter: "2026-Q2" } }, live)!;
    expect(i).toMatchObject({ currentBalanceCents: 700, contributionAnnualCents: 700_000, fundAllocation: { g: 0.1, f: 0.1, c: 0.4, s: 0.2, i: 0.2 } });
    expect(monteCarloLFund(snap, live)).toBe("L2050");
  });
  test("Monte-Carlo input of an L-fund investor: the fund's mix, and nothing until it is known", () => {
    const snap: TwinSnapshot = { id: 1, snapshotAt: "", inputs: { tsp: { currentBalanceCents: 500, profile: { allocationMode: "lfund", selectedLFund: "L 2035", allocG: 0 } } } };
    expect(monteCarloLFund(snap, null)).toBe("L2035");
    expect(monteCarloLFund({ ...snap, inputs: { tsp: { currentBalanceCents: 500, profile: {} } } }, { allocationMode: "lfund", selectedLFund: "L2050" })).toBe("L2050");
    expect(monteCarloLFund({ ...snap, inputs: { tsp: { currentBalanceCents: 500, profile: { allocationMode: "custom", selectedLFund: "L2035" } } } }, null)).toBeNull();
    expect(monteCarloInput(snap, new Date(), { name: "L2035", mix: null })).toBeNull();
    const mix = { gPct: 20.5, fPct: 5.5, cPct: 42, sPct: 12, iPct: 20, equityPct: 74, asOfQuarter: "2026-Q1" };
    expect(monteCarloInput(snap, new Date(), { name: "L2035", mix })!.fundAllocation).toEqual({ g: 0.205, f: 0.055, c: 0.42, s: 0.12, i: 0.2 });
  });
});

describe("the monthly annuity in other dollars", () => {
  // $25,760.81 a year pays $2,146 a month (a twelfth, $2,146.73, rounded down). In 2041
  // dollars (× 1.03^15) the year is $40,134.91: its twelfth $3,344.58 pays $3,344, where
  // the paid $2,146 converted would read $3,343.
  test.each([
    ["today's dollars: the month as paid", "real", 2_576_081, 214_600, 214_600],
    ["future dollars: a twelfth of the converted year, rounded down", "nominal", 2_576_081, 214_600, 334_400],
    ["no year: the month converted", "nominal", null, 214_600, Math.round(214_600 * 1.03 ** 15)],
  ] as const)("%s", (_name, mode, annual, monthly, paid) => {
    expect(paidMonthlyIn(annual, monthly, mode, "today", 2041, 2026)).toBe(paid);
  });
});

describe("a what-if past the mandatory date", () => {
  test.each([
    ["the engine says the plan is past it", [{ code: "mandatory_separation" }, { code: "past_mandatory_separation" }], true],
    ["the date only", [{ code: "mandatory_separation" }], false],
    ["no warnings", undefined, false],
  ])("%s", (_name, warnings, past) => {
    expect(pastMandatory({ warnings })).toBe(past);
  });
});

describe("a special-provisions member retires under them only on their own paths", () => {
  // 5 U.S.C. 8412(d)/(e): 50 with 20 or 25 at any age; MRA+10, 60/20 and 62/5 are the general paths.
  test.each([
    ["50 with 20", true, { eligible: true, usedCombination: { minAge: 50, minYos: 20 } }, true],
    ["25 at any age", true, { eligible: true, usedCombination: { minAge: null, minYos: 25 } }, true],
    ["MRA+10", true, { eligible: true, usedCombination: { minAge: null, minYos: 10 } }, false],
    ["62 with 5", true, { eligible: true, usedCombination: { minAge: 62, minYos: 5 } }, false],
    ["not eligible", true, { eligible: false }, false],
    ["a regular member at 50 with 20", false, { eligible: true, usedCombination: { minAge: 50, minYos: 20 } }, false],
  ])("%s", (_name, special, eligibility, want) => {
    expect(retiresUnderSpecialProvisions(special, { eligibility })).toBe(want);
  });
  test("no result yet", () => expect(retiresUnderSpecialProvisions(true, null)).toBe(false));
});

describe("the combined card's word on the pension's raises", () => {
  // 5 U.S.C. 8462(c): a FERS annuity is raised before 62 only under the special provisions.
  test.each([
    ["FERS", false, "stays flat until age 62 (no inflation bump)"],
    ["FERS_FRAE", false, "stays flat until age 62 (no inflation bump)"],
    ["FERS", true, "raised each year from retirement (special provisions)"],
    ["FERS_RAE", true, "raised each year from retirement (special provisions)"],
    ["CSRS", false, "raised each year with prices from retirement"],
    ["CSRS_OFFSET", false, "raised each year with prices from retirement"],
    ["FSPS", false, "raised each year from retirement"],
  ])("%s, special %s: %s", (system, special, note) => {
    expect(pensionRaiseNote(system, special)).toBe(note);
  });
  test("a FERS member retiring at 62 or older is raised from retirement", () => {
    expect(pensionRaiseNote("FERS", false, true)).toBe("raised each year from retirement (62 or older)");
    expect(runwayNote("FERS", "real", "67", 2059, 2026, false, false, true, true)).toContain("a cost-of-living raise each year from retirement");
    // Even before the supplement is figured (no hire date yet), none bridges past 62.
    expect(runwayNote("FERS", "real", "67", 2059, 2026, false, false, true, true)).not.toContain("supplement");
  });
});

describe("income runway", () => {
  // Retiring 2042-08-31 at 57: $29,914 a year, paid $2,492 a month (rounded down), and a 4 %
  // draw of $569,237. In today's dollars the peak is the first year retired, and its month
  // is what the tiles give a month (it read a twelfth of the year, a dollar more).
  test("the peak month in today's dollars is the tiles' month", () => {
    const mode = "real";
    const figures = { pensionAnnual: 2_991_400, pensionMonthly: 249_200, pensionBasis: "retirement" as const, balance: 56_923_700, separationYear: 2042, currentYear: 2026 };
    const rw = runway({ birthDate: "1985-08-20", separationDate: "2042-08-31", currentYear: 2026, mode, pensionCents: 2_991_400, pensionMonthlyCents: 249_200, pensionBasis: "retirement", tspDrawCents: Math.round(56_923_700 * 0.04), supplementCents: 0, ssAt62Cents: 0, schedule: null, basicPayCents: 8_700_000, system: "FERS" })!;
    expect(rw.peakYear).toBe(2042);
    expect(rw.peakMonthly).toBe(retirementIncome(figures, mode).combinedMonthly);
  });
  const base = { birthDate: "1970-06-01", separationDate: "2030-06-01", currentYear: 2026, mode: "nominal" as const, pensionCents: 3_000_000, tspDrawCents: 1_000_000, supplementCents: 500_000, ssAt62Cents: 2_100_000, schedule: null, basicPayCents: 10_000_000 };
  // Born 1970: Social Security starts in 2037. In today's dollars the FERS pension (no raise
  // until 62, then 2 % at 3 % prices) and the flat TSP draw are worth less by then.
  test.each([
    ["2030-06-01", 2037],
    // Retiring at 70, after Social Security has started: the first year retired.
    ["2040-06-01", 2040],
  ])("separating %s, the combined card adds up %i", (separationDate, year) => {
    const rw = runway({ ...base, separationDate, mode: "real", system: "FERS" })!;
    const row = combinedYearRow(rw)!;
    expect(row.year).toBe(year);
    expect(row.ssa).toBeGreaterThan(0);
    expect(row.pension).toBe(rw.rows.find((r) => r.year === year)!.pension);
  });
  test("in today's dollars a year from 67 holds the pension and draw that year is worth", () => {
    const rw = runway({ ...base, mode: "real", system: "FERS" })!;
    const row = combinedYearRow(rw)!;
    // 3,000,000 flat in 2030 dollars to 62 (2032), then 2 % a year: in 2037, deflated 11 years.
    expect(row.pension).toBe(Math.round(Math.round(3_000_000 * 1.02 ** 5) / 1.03 ** 11));
    expect(row.tsp).toBe(Math.round(1_000_000 / 1.03 ** 11));
    expect(combinedYearRow(null)).toBeNull();
  });
  // Leaving at 60 before an immediate annuity is due (born 1970-06-01, separating 2030): the
  // deferred annuity begins the month after the 62nd birthday, July 2032, flat until then:
  // 2032 pays July to December, 6/12 of $30,000. No supplement. Under five years: none.
  test.each([
    ["at62" as const, 0, 1_500_000],
    ["none" as const, 0, 0],
  ])("a deferred annuity (%s) is not paid before 62", (deferred, before, at62) => {
    const rw = runway({ ...base, system: "FERS", deferred })!;
    const at = (y: number) => rw.rows.find((r) => r.year === y)!;
    expect([at(2030).pension, at(2031).pension, at(2032).pension]).toEqual([before, before, at62]);
    expect(rw.rows.every((r) => r.srs === 0)).toBe(true);
    expect(retirementIncome({ pensionAnnual: 3_000_000, pensionMonthly: 250_000, pensionBasis: "retirement", balance: 25_000_000, separationYear: 2030, currentYear: 2026, deferred }, "nominal").combined).toBe(1_000_000);
  });
  // A deferred annuity begins the first day of the month after the birthday of its age
  // (5 U.S.C. § 8464(a)(1)(B)): the year it begins pays the months from then. Household 1,
  // born 1984-07-09, leaving 2036-06-30 with 25 years 9 months (sick leave not counted), is
  // deferred to 60: from August 2044. 1 % × a $104,000 High-3 × 25.75 years = $26,780, less
  // 10 % for the full survivor annuity: $24,102 a year in 2036 dollars, not raised before 62
  // (2046). 2044 pays August to December, 5/12: $10,042.50; in today's dollars
  // ÷ 1.03^18 (1.702433) = $5,898.91. 2045 pays the year, $24,102; today's ÷ 1.03^19
  // (1.753506) = $13,745.03. Born in December, 60 is reached in December 2044 and the
  // annuity begins January 2045: 2044 pays nothing.
  test.each([
    ["born 1984-07-09, future dollars", "1984-07-09", "nominal", [0, 1_004_250, 2_410_200]],
    ["born 1984-07-09, today's dollars", "1984-07-09", "real", [0, 589_891, 1_374_503]],
    ["born 1984-12-09, future dollars", "1984-12-09", "nominal", [0, 0, 2_410_200]],
  ] as const)("a deferred annuity's first year pays from its start month: %s", (_name, birthDate, mode, [y2043, y2044, y2045]) => {
    const rw = runway({ ...base, birthDate, separationDate: "2036-06-30", mode, pensionCents: 2_410_200, pensionMonthlyCents: 200_800, pensionBasis: "retirement", system: "FERS", deferred: "at60" })!;
    const at = (y: number) => rw.rows.find((r) => r.year === y)!.pension;
    expect([at(2043), at(2044), at(2045)]).toEqual([y2043, y2044, y2045]);
  });
  // The first raise of an annuity raised from its start counts the months it was paid from
  // that start. CSRS, leaving 2026-06-30 with 25 years, deferred to 62. Born 1976-01-15:
  // from February 2038, 11/12 of $30,000 that year = $27,500. December's raise counts
  // February to November, 10/12 of 3 % = 2.5 % (5 U.S.C. § 8340(c)(1)): $30,750 in 2039.
  // Born 1975-12-15: 62 in December 2037, from January 2038, the whole $30,000 that year,
  // not raised (December 2037's raise counts no month paid); December 2038's counts
  // January to November, 11/12 of 3 % = 2.75 %, to the nearest tenth 2.8 % (5 U.S.C.
  // § 8340(c)(1)): $30,840 in 2039.
  test.each([
    ["born 1976-01-15", "1976-01-15", [0, 2_750_000, 3_075_000]],
    ["born 1975-12-15", "1975-12-15", [0, 3_000_000, 3_084_000]],
  ] as const)("a deferred CSRS annuity's first raise counts the months from its start: %s", (_name, birthDate, [y2037, y2038, y2039]) => {
    const rw = runway({ ...base, birthDate, separationDate: "2026-06-30", system: "CSRS", deferred: "at62" })!;
    const at = (y: number) => rw.rows.find((r) => r.year === y)!.pension;
    expect([at(2037), at(2038), at(2039)]).toEqual([y2037, y2038, y2039]);
  });
  test("flat salary grows 2.2% a year; supplement stops at 62; Social Security from 67 at the full benefit", () => {
    const rw = runway(base)!;
    const at = (y: number) => rw.rows.find((r) => r.year === y)!;
    expect(at(2026).salary).toBe(10_000_000);
    expect(at(2027).salary).toBe(10_220_000);
    expect(at(2030).salary).toBe(0);
    // The supplement is in today's dollars (from the statement's benefit): in future dollars it
    // is paid flat at its 2030 amount (formerly the today's-dollar figure was taken as nominal).
    expect(at(2031).srs).toBe(Math.round(500_000 * 1.03 ** 4));
    expect(at(2032).srs).toBe(0);
    expect(at(2036).ssa).toBe(0);
    // The statement's benefit is in today's dollars: in future dollars it has grown by 2037.
    expect(at(2037).ssa).toBe(Math.round(3_000_000 * 1.03 ** 11));
    // It keeps pace with prices, so in future dollars the last year is the peak.
    expect(rw.peakYear).toBe(2060);
    expect(runway({ ...base, mode: "real" })!.peakYear).toBe(2037);
    expect(rw.milestones.map((m) => m.label)).toEqual(["Today", "Earliest retirement", "Retires", "Supplement ends", "Medicare", "Social Security"]);
  });
  // Born in November and leaving in March or October: the age on the day, not the one
  // reached later that year (the what-if and the snapshot give the same age).
  test.each([
    { separationDate: "2026-03-31", earliestDate: "2025-11-02", today: "2026-03-15", marks: ["Today · 50", "Supplement ends · 62", "Medicare · 65", "Social Security · 67"], separationAge: 50 },
    { separationDate: "2031-10-31", earliestDate: "2027-05-01", today: "2026-11-02", marks: ["Today · 51", "Earliest retirement · 51", "Retires · 55", "Supplement ends · 62", "Medicare · 65", "Social Security · 67"], separationAge: 55 },
    { separationDate: "2031-11-30", earliestDate: null, today: "2026-03-15", marks: ["Today · 50", "Earliest retirement · 57", "Retires · 56", "Supplement ends · 62", "Medicare · 65", "Social Security · 67"], separationAge: 56 },
  ])("born 1975-11-02, leaving $separationDate: the dated marks give the age on their day", ({ separationDate, earliestDate, today, marks, separationAge }) => {
    const rw = runway({ ...base, birthDate: "1975-11-02", separationDate, earliestDate, today, system: "FSPS" })!;
    expect(rw.milestones.map((m) => `${m.label} · ${m.age}`)).toEqual(marks);
    expect(rw.separationAge).toBe(separationAge);
  });
  // The legend's Social Security is the combined card's, the benefit from 67 (2037) in that
  // year's dollars: today's dollars are not deflated, future ones grown to 2037, not to
  // the separation in 2030.
  test.each([["real", 3_000_000], ["nominal", Math.round(3_000_000 * 1.03 ** 11)]] as const)("Social Security in %s dollars", (mode, legend) => {
    const rw = runway({ ...base, mode })!;
    expect(rw.legend.ss).toBe(legend);
    expect(rw.rows.find((r) => r.year === 2037)!.ssa).toBe(legend);
    expect(combinedYearRow(rw)!.ssa).toBe(legend);
  });
  // The supplement beside Social Security is in the same dollars: today's in today's mode.
  test.each([["real", 500_000], ["nominal", Math.round(500_000 * 1.03 ** 4)]] as const)("supplement in %s dollars", (mode, legend) => {
    const rw = runway({ ...base, mode })!;
    expect(rw.legend.supplement).toBe(legend);
    expect(convert(500_000, mode, "today", 2030, 2026)).toBe(legend);
    expect(Math.abs(rw.rows.find((r) => r.year === 2030)!.srs - legend)).toBeLessThanOrEqual(1);
  });
  // The legend shows the pension the tile shows: a pension from recorded pay is already
  // in today's dollars and is not deflated a second time.
  test.each([
    ["retirement", "real", Math.round(3_000_000 / 1.03 ** 4)],
    ["retirement", "nominal", 3_000_000],
    ["today", "real", 3_000_000],
    ["today", "nominal", Math.round(3_000_000 * 1.03 ** 4)],
  ] as const)("pension of basis %s shown in %s dollars", (pensionBasis, mode, legend) => {
    const rw = runway({ ...base, mode, pensionBasis })!;
    expect(rw.legend.pension).toBe(legend);
    expect(convert(3_000_000, mode, pensionBasis, 2030, 2026)).toBe(legend);
    expect(Math.abs(rw.rows.find((r) => r.year === 2030)!.pension - legend)).toBeLessThanOrEqual(1);
  });
  // The chart draws what the note says: a CSRS pension level in today's dollars after its
  // first raise and no supplement or its end; a FERS one flat in future dollars. Leaving
  // June 1, the annuity begins in July: the first raise, December's, is five twelfths of 3 %,
  // 1.25 %, to the nearest tenth 1.3 %.
  test.each([
    ["CSRS", "real", [2_665_461, Math.round(3_039_000 / 1.03 ** 5)], false],
    ["CSRS_OFFSET", "nominal", [3_000_000, 3_039_000], false],
    ["FERS", "real", [2_665_461, 2_587_826], true],
    ["FERS", "nominal", [3_000_000, 3_000_000], true],
  ] as const)("%s pension in %s dollars the year it starts and the next", (system, mode, [first, second], supplementEnds) => {
    const rw = runway({ ...base, mode, system })!;
    const at = (y: number) => rw.rows.find((r) => r.year === y)!;
    expect([at(2030).pension, at(2031).pension]).toEqual([first, second]);
    expect(rw.milestones.some((m) => m.label === "Supplement ends")).toBe(supplementEnds);
  });
  // MRA+10 or a deferred annuity pays no supplement (5 U.S.C. § 8421(a)): no end to mark
  // and no bridge to tell of.
  test.each([
    ["MRA+10", { supplementDue: false }],
    ["deferred to 62", { deferred: "at62" as const }],
  ])("a FERS retirement without a supplement: %s", (_name, extra) => {
    const rw = runway({ ...base, system: "FERS", ...extra })!;
    expect(rw.milestones.some((m) => m.label === "Supplement ends")).toBe(false);
    expect(runwayNote("FERS", "real", "67", 2059, 2026, false, false, false)).not.toContain("supplement");
  });
  // A FERS annuity is raised 2 % a year at 3 % prices (5 U.S.C. § 8462): from 62 (born 1970,
  // first raised in 2033), or from retirement under the special provisions; an FSPS one from
  // retirement; CSRS by prices. Each raise takes effect on 1 December and is paid from
  // January; under FERS it needs the member 62 on that day (§ 8462(c)(3)).
  test.each([
    ["FERS", false, "nominal", {}, { 2031: 3_000_000, 2032: 3_000_000, 2033: 3_060_000, 2034: 3_121_200 }],
    ["FERS", false, "real", {}, { 2033: Math.round(3_060_000 / 1.03 ** 7) }],
    // 62 on 1 December 2032 itself, or on 30 November: that December's raise, paid from 2033.
    ["FERS", false, "nominal", { birthDate: "1970-12-01" }, { 2032: 3_000_000, 2033: 3_060_000 }],
    ["FERS", false, "nominal", { birthDate: "1970-11-30" }, { 2032: 3_000_000, 2033: 3_060_000 }],
    // 62 on 2 or 9 December: 61 on 1 December 2032, first raised December 2033, paid from 2034.
    ["FERS", false, "nominal", { birthDate: "1970-12-02" }, { 2033: 3_000_000, 2034: 3_060_000 }],
    ["FERS", false, "nominal", { birthDate: "1970-12-09" }, { 2033: 3_000_000, 2034: 3_060_000 }],
    // Household 1 born 1984-12-09, leaving at her MRA (57) on 2041-12-31: 61 on 1 December
    // 2046, so the raises paid by 2051 (the combined card's year, 67) are those of December
    // 2047..2050, four: 3,000,000 × 1.02^4 = 3,247,296.48.
    ["FERS", false, "nominal", { birthDate: "1984-12-09", separationDate: "2041-12-31" }, { 2047: 3_000_000, 2048: 3_060_000, 2051: 3_247_296 }],
    // Begun at 62 in June (leaving 2032-05-31, born 1970-01-15): December 2032's raise counts
    // June to November, 6/12 of 2 % = 1 %: 3,030,000; then 2 %: 3,090,600.
    ["FERS", false, "nominal", { birthDate: "1970-01-15", separationDate: "2032-05-31" }, { 2032: 3_000_000, 2033: 3_030_000, 2034: 3_090_600 }],
    // Deferred to 62 (born 1970-06-01): paid from July 2032, 6/12 that year; December's raise
    // counts July to November, 5/12 of 2 % = 0.833 %, to the nearest tenth 0.8 %: 3,024,000;
    // then 2 %: 3,084,480.
    ["FERS", false, "nominal", { deferred: "at62" as const }, { 2032: 1_500_000, 2033: 3_024_000, 2034: 3_084_480 }],
    // Deferred to 62, born 1970-12-09: paid from January 2033, unraised that year (61 on
    // 1 December 2032, and not yet paid); December 2033's raise counts January to November,
    // 11/12 of 2 % = 1.833 %, to the nearest tenth 1.8 %: 3,054,000.
    ["FERS", false, "nominal", { birthDate: "1970-12-09", deferred: "at62" as const }, { 2032: 0, 2033: 3_000_000, 2034: 3_054_000 }],
    // From retirement the first raise is five twelfths of the year's (July to November), to
    // the nearest tenth of a percent (5 U.S.C. § 8340(c)(1), § 8462(c)(1)): 0.8 % of a 2 %
    // raise, 1.3 % of a 3 % one (1.25 %).
    ["FSPS", false, "nominal", {}, { 2030: 3_000_000, 2031: 3_024_000 }],
    ["FERS", true, "nominal", {}, { 2030: 3_000_000, 2031: 3_024_000, 2032: 3_084_480 }],
    ["CSRS", false, "nominal", {}, { 2031: 3_039_000, 2032: 3_130_170 }],
  ] as const)("%s (special provisions: %s) pension in %s dollars by year, %o", (system, special, mode, over, years) => {
    const rw = runway({ ...base, mode, system, special, ...over })!;
    for (const [y, cents] of Object.entries(years)) expect(rw.rows.find((r) => r.year === Number(y))!.pension, y).toBe(cents);
  });
  // Leaving December 31 the annuity begins in January: that December's raise is not its
  // own, the next is eleven twelfths; leaving November 30, December's raise is none of it.
  test.each([
    // 11/12 of 3 % = 2.75 %, 2.8 % to the tenth; March to November, 9/12 = 2.25 %, 2.3 %.
    ["2030-12-31", { 2031: 3_000_000, 2032: 3_084_000, 2033: Math.round(3_084_000 * 1.03) }],
    ["2030-11-30", { 2031: 3_000_000, 2032: 3_090_000 }],
    ["2030-02-28", { 2031: 3_069_000 }],
  ] as const)("a CSRS pension's first raise after leaving %s", (separationDate, years) => {
    const rw = runway({ ...base, separationDate, system: "CSRS" })!;
    for (const [y, cents] of Object.entries(years)) expect(rw.rows.find((r) => r.year === Number(y))!.pension, y).toBe(cents);
  });
  test("a schedule repeats its last value; a birth year past 90 gives no table", () => {
    const rw = runway({ ...base, schedule: [1, 2] })!;
    expect(rw.rows.slice(0, 4).map((r) => r.salary)).toEqual([1, 2, 2, 2]);
    expect(runway({ ...base, birthDate: "1930-01-01" })).toBeNull();
  });
});

describe("twin cards", () => {
  test.each([
    [{ detectorId: "scd_retirement_movement", deltaPercent: -1, deltaCents: 0 }, "−1 day"],
    [{ detectorId: "total_pv_movement", deltaPercent: 0.02345, deltaCents: 123456 }, "+$1,235 (+2.3%)"],
    [{ detectorId: "total_pv_movement", deltaPercent: -0.06226, deltaCents: -6_159_641 }, "−$61,596 (−6.2%)"],
    [{ detectorId: "total_pv_movement", deltaPercent: 0, deltaCents: 160_720_900 }, "+$1,607,209"],
    [{ detectorId: "total_pv_movement", deltaPercent: 0.0001, deltaCents: 2_600_000 }, "+$26,000 (0.0%)"],
    [{ detectorId: "fehb_five_year_rule_risk", deltaPercent: 3, deltaCents: 0 }, "+3 months"],
    [{ detectorId: "tsp_glide_path", deltaPercent: 0, deltaCents: 0 }, "0.0pp"],
    [{ detectorId: "other", deltaPercent: 0, deltaCents: -50000 }, "−$500"],
    // Half a dollar rounds away from zero, as the finding's own words ("dropped $581/yr").
    [{ detectorId: "fers_annuity_drop", deltaPercent: 0, deltaCents: -58_050 }, "−$581/yr"],
    [{ detectorId: "other", deltaPercent: 0, deltaCents: 58_050 }, "+$581"],
  ])("movement %o", (f, text) => expect(movement({ severity: "low", headline: "", detail: "", ...f })).toBe(text));
  test("period words", () => {
    expect(periodWords("2026-03-15T08:00:00Z", "2026-03-15T20:00:00Z")).toBe("since your last snapshot");
    expect(periodWords("2026-03-14T08:00:00Z", "2026-03-15T09:00:00Z")).toBe("since yesterday");
    expect(periodWords("2026-03-01T08:00:00Z", "2026-03-15T09:00:00Z")).toBe("over the last 14 days");
  });
  test("overrides carry only changed parts; nothing changed sends nothing", () => {
    expect(overrides({ plannedRetirementAge: null, ssClaimAge: 70, discountRateRealAnnual: null })).toEqual({ socialSecurity: { claimAge: 70 } });
    expect(overrides({ plannedRetirementAge: null, ssClaimAge: null, discountRateRealAnnual: null })).toBeNull();
    expect(whatIfBaseline(null)).toEqual({ plannedRetirementAge: 62, ssClaimAge: 67, discountRateRealAnnual: 0.03, ssEntered: false });
  });
});

test("marker labels take the first row with 90 px of room", async () => {
  const { labelRows } = await import("./logic");
  expect(labelRows([0, 40, 95, 130, 300])).toEqual([0, 1, 0, 1, 0]);
  // With widths, two centred labels keep 8 px apart: 100 wide each need 108 between centres.
  expect(labelRows([0, 100, 108, 300], 90, [100, 100, 100, 100])).toEqual([0, 1, 0, 0]);
});

test("the return beside the assumption is that assumption's own projection", async () => {
  const { assumedReturn } = await import("./logic");
  const historical = { averageWeightedReturn: 0.0768 };
  const cautious = { averageWeightedReturn: 0.0568 };
  const cases: [string, number | null][] = [["historical_long_term", 0.0768], ["conservative", 0.0568], ["user_specified", null]];
  for (const [assumption, want] of cases) expect(assumedReturn(assumption, historical, cautious)).toBe(want);
  expect(assumedReturn("conservative", historical, null)).toBe(null);
});

// The runway's note says what the chart draws, in the dollars it shows, and names a
// supplement only for a system that pays one.
describe("runway note", () => {
  test.each([
    ["FERS", "real", "shrinks about 3% a year", "FERS supplement bridges the years until 62", "worth today"],
    ["FERS_FRAE", "nominal", "stays flat in future dollars", "FERS supplement bridges the years until 62", `$1 in 2059 is worth about $${(1 / 1.03 ** 33).toFixed(2)} today`],
    // CSRS takes the full cost-of-living raise from retirement (5 U.S.C. § 8340).
    ["CSRS", "real", "Your CSRS pension rises each year with the cost of living, so in today's dollars it keeps its value", null, "worth today"],
    ["CSRS_OFFSET", "nominal", "Your CSRS Offset pension rises each year with the cost of living, so it grows about 3% a year in future dollars", null, `$1 in 2059 is worth about $${(1 / 1.03 ** 33).toFixed(2)} today`],
    ["FSPS", "real", "raise each year from retirement, 2% a year with 3% inflation, so in today's dollars it shrinks about 1% a year", "FSPS supplement bridges the years until 62", "worth today"],
  ] as const)("%s in %s dollars", (system, basis, pension, supplement, dollars) => {
    const note = runwayNote(system, basis, "67", 2059, 2026);
    expect(note).toContain(pension);
    expect(note).toContain(dollars);
    if (supplement) expect(note).toContain(supplement);
    else expect(note).not.toMatch(/supplement|FERS|no cost-of-living/);
    expect(note).not.toContain("pension stays flat;");
  });
  test.each([
    ["real", false, "no cost-of-living raise until 62, so in today's dollars it shrinks about 3% a year until then, and about 1% a year after, when it is raised 2% a year"],
    ["nominal", false, "no cost-of-living raise until 62, so it stays flat in future dollars until then and grows about 2% a year after"],
    ["real", true, "a cost-of-living raise each year from retirement, 2% a year with 3% inflation, so in today's dollars it shrinks about 1% a year"],
    ["nominal", true, "from retirement, 2% a year with 3% inflation, so it grows about 2% a year in future dollars"],
  ] as const)("a FERS pension's raise in %s dollars (special provisions: %s)", (basis, special, words) => {
    expect(runwayNote("FERS", basis, "67", 2059, 2026, false, special)).toContain(words);
  });
  test("Social Security at 67 is named as it came: from the statement or from the benefit at 62", () => {
    expect(runwayNote("CSRS_OFFSET", "real", "67", 2059, 2026, true)).toContain("at full retirement age, as your statement gives it");
    expect(runwayNote("CSRS_OFFSET", "real", "67", 2059, 2026)).toContain("taken as your benefit at 62 ÷ 0.7");
    expect(runwayNote("FERS", "real", "66", 2059, 2026, true)).toContain("delayed credits it earns past your full retirement age (66)");
  });
});

// Household 4 (CSRS Offset, born 1962-10-30, $1,510 at 62, $2,140 at 67): from January
// 2027 (33 months before 67: $1,747.67), a year earlier is 45 months before (less 20 % and
// 3.75 %: $1,631.75), a year later 21 months ($1,890.33), three years later 3 months past
// 67 ($2,140 plus 2 %: $2,182.80).
describe("pension what-ifs move the offset's benefit with the date", () => {
  const base = {
    employee: { birthDate: "1962-10-30", hireDate: "1984-03-05", separationDate: "2026-12-31", category: "regular" },
    payHistory: [],
    serviceCredit: { creditableCivilianMonths: 513, unusedSickLeaveHours: 0, depositedMilitaryMonths: 0, undepositedMilitaryMonths: 0 },
    retirementType: "voluntary_immediate",
    asOfDate: "2026-12-20",
    socialSecurity: { monthlySsBenefitWithOffsetService: 174_767, isSsEligible: true },
  };
  const ss = whatIfSs(1_510 * 12, 2_140 * 12);
  test.each([
    ["Retire 1 year earlier", 163_175],
    ["Retire 1 year later", 189_033],
    ["Retire 3 years later", 218_280],
  ])("%s", (name, cents) => {
    const w = PENSION_WHATIFS.find((x) => x.name === name)!;
    expect(w.change(base, ss).socialSecurity!.monthlySsBenefitWithOffsetService).toBe(cents);
  });
  test("without a statement figure the input is left alone", () => {
    expect(PENSION_WHATIFS[1].change(base, whatIfSs(null, null)).socialSecurity).toEqual(base.socialSecurity);
  });
});

// The supplement's earnings test waits for the minimum retirement age only for
// special-provisions and Foreign Service retirees who leave before it.
test.each([
  ["FSPS at 51", "FSPS", false, "1975-11-02", "2026-12-31", "2032-11-02"],
  ["FERS law enforcement at 50", "FERS", true, "1979-03-22", "2029-03-31", "2036-03-22"],
  ["special provisions after the MRA", "FERS", true, "1979-03-22", "2036-06-30", null],
  ["regular FERS", "FERS", false, "1984-07-09", "2041-07-31", null],
])("earnings test start: %s", (_, system, special, birth, separation, from) => {
  expect(earningsTestFrom(system, special, birth, separation)).toBe(from);
});

test("a step note's dollars are shown in the card's dollars", () => {
  const half = (c: number) => `$${(c / 200).toFixed(0)}`;
  expect(noteInDollars("Survivor annuity = 50% × self_only = $22290.00/yr", half)).toBe("Survivor annuity = 50% × self_only = $11145/yr");
  expect(noteInDollars("no amount here (5 U.S.C. § 8339(i))", half)).toBe("no amount here (5 U.S.C. § 8339(i))");
});
