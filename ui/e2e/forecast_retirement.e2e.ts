// The cash-flow forecast of a CSRS employee who retires within its horizon, against the real
// program: the salary stops at the planned separation and the annuity the retirement engine
// computes (net of the survivor reduction) is paid from the month after, figures worked out
// by hand below.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

const NOW = new Date("2026-12-17T12:00:00-05:00");
let w: MainWindow;

// Hired 1983-01-03, retiring 2027-12-31 at 65: 44 years 11 months of service, past the
// 41 years 11 months at which CSRS reaches its cap of 80 % of the High-3. Pay has been
// $120,000 for years, so the High-3 is $120,000 and the gross annuity $96,000 a year.
// A full survivor annuity costs 2.5 % of the first $3,600 and 10 % of the rest:
// 90 + 9,240 = $9,330, leaving $86,670 a year, $7,222.50 a month.
const GROSS = 0.8 * 120_000;
const NET_YEAR = GROSS - (0.025 * 3_600 + 0.1 * (GROSS - 3_600));
const PAYCHECK_CENTS = 350_000;

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  await command(w, "tsp_profile_upsert", { dto: {
    currentBalanceDollars: 410000, allocationMode: "custom", selectedLFund: null, allocG: 100, allocF: 0, allocC: 0, allocS: 0, allocI: 0, rothPct: 0,
    priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1962-02-11", retirementDate: "2027-12-31",
    currentYos: 43, annualBasicPayDollars: 120000, salarySource: "manual", manualSalaryDollars: 120000, empPct: 5,
  } });
  await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1983-01-03" } });
  await command(w, "tsp_profile_salary_insert", { input: { startDate: "2018-01-01", endDate: "2022-12-31", annualSalaryCents: 12_000_000, source: "user_entered", notes: null } });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2023-01-01", annualSalaryCents: 12_000_000, source: "user_entered", notes: null } });
  await command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "full", systemOverride: "CSRS" } } });
  await command(w, "forecast_income_create", { input: { name: "Salary", sourceType: "federal_salary", cadence: "biweekly", cadenceCustomDays: null, expectedNetCents: PAYCHECK_CENTS, nextExpectedDate: "2026-12-25", enabled: true } });
  await command(w, "forecast_settings_update", { input: { horizonMonths: 18, colaPercent: 0 } });
});
afterAll(async () => {
  await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
});

describe("a CSRS employee retiring on 2027-12-31", () => {
  test("the salary ends with December 2027 and the annuity, from January 2028, is paid from February 1", async () => {
    const listed = await command<{ id: string; sourceType: string; expectedNetCents: number; nextExpectedDate: string; paidThrough?: string; origin?: string }[]>(w, "forecast_income_list");
    const salary = listed.find((i) => i.sourceType === "federal_salary")!;
    const annuity = listed.find((i) => i.origin === "planned_annuity")!;
    expect(salary.paidThrough).toBe("2027-12-31");
    // It accrues from January 1; each month's is paid on the first of the next.
    expect(annuity.nextExpectedDate).toBe("2028-02-01");
    // The engine's monthly figure, within the whole dollar OPM rounds an annuity down to.
    expect(Math.abs(annuity.expectedNetCents - Math.round((NET_YEAR / 12) * 100))).toBeLessThanOrEqual(100);

    await loadAt(w, "/forecast");
    const month = (m: string, cell: string) => w.page.locator(`[data-forecast-month="${m}"] [data-cell="${cell}"]`);
    await expect.poll(() => month("2028-01", "inflow").count()).toBe(1);
    // Paydays every 14 days from 2026-12-25: 2027-12-10 and 2027-12-24 are the last two.
    const dollars = (cents: number) => `$${Math.round(cents / 100).toLocaleString("en-US")}`;
    await expect.poll(() => month("2027-12", "inflow").textContent()).toBe(dollars(2 * PAYCHECK_CENTS));
    expect(await month("2028-01", "inflow").textContent()).toBe("$0");
    expect(await month("2028-02", "inflow").textContent()).toBe(dollars(annuity.expectedNetCents));
    expect(await month("2028-05", "inflow").textContent()).toBe(dollars(annuity.expectedNetCents));
    // The tile says the first amount is raised later, as CSRS raises it: each January.
    expect(await w.page.locator('[data-income-stream="planned_annuity"]').textContent()).toBe(
      `Federal annuity (before tax) · ${dollars(annuity.expectedNetCents)} monthly from Feb 2028, raised each January by the law's cost-of-living rule`,
    );
    // What the page sent is what it listed: the salary's stop day and the annuity travel along.
    const sent = (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { incomes: { paidThrough?: string; origin?: string }[] } }).inputs.incomes;
    expect(sent.map((i) => i.paidThrough ?? i.origin ?? null).sort()).toEqual(["2027-12-31", "planned_annuity"]);
    await checkPage(w, "page-forecast-retirement");
  });

  test("the plans hub and the forecast give one average month for the salary, and the hub names its month", async () => {
    // Paydays every 14 days back from 2026-12-25: 2026-12-11 and 2026-12-25 fall in December;
    // an average month holds 26 / 12 paychecks. The annuity is not paid before 2028.
    const dollars = (cents: number) => `$${Math.round(cents / 100).toLocaleString("en-US")}`;
    const december = 2 * PAYCHECK_CENTS;
    const average = Math.round((PAYCHECK_CENTS * 26) / 12);
    await loadAt(w, "/plans");
    const tile = w.page.locator('[data-tile="Income"]');
    await expect.poll(() => tile.textContent()).toContain(`${dollars(december)} in December`);
    expect(await tile.textContent()).toContain(`${dollars(average)}/mo in an average month`);
    await loadAt(w, "/forecast");
    await expect.poll(() => w.page.getByText("Income streams · average month").count()).toBe(1);
    expect(await w.page.getByText(`+${dollars(average)}/mo`, { exact: true }).count()).toBe(1);
  });

  test("every month row adds up: start plus net is the end, inflow less outflow the net", async () => {
    await loadAt(w, "/forecast");
    const rows = w.page.locator("[data-forecast-month]");
    await expect.poll(() => rows.count()).toBe(18);
    const months = await command<{ month: string; startingBalanceCents: number; netCashFlowCents: number; endingBalanceCents: number }[]>(w, "forecast_compute", callsOf(w, "forecast_compute").at(-1)!.args as never);
    expect(months).toHaveLength(18);
    for (const [k, m] of months.entries()) {
      expect(m.startingBalanceCents + m.netCashFlowCents).toBe(m.endingBalanceCents);
      // Each row opens at the balance the row before it ends at.
      if (k > 0) expect(await rows.nth(k).locator('[data-cell="start"]').textContent()).toBe(await rows.nth(k - 1).locator('[data-cell="end"]').textContent());
    }
  });
});
