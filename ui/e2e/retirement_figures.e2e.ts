// One household's retirement figures wherever the retirement page shows them: the tiles,
// the combined-income card, the heads-up, the what-if and the printed snapshot, against the
// real program on today's clock (the page's today is the program's). Each figure is worked
// out here from the public rule and plain arithmetic before it is read from the page.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { localDateKey } from "../src/format/dates";
import { formatCents } from "../src/format/money";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, TIME_ZONE, type MainWindow } from "./main_window";

process.env.TZ = TIME_ZONE;

let w: MainWindow;

beforeAll(async () => {
  w = await startMainWindow();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
});

type Latest = { id: string; outputs: { totalPvCents: number; components: Record<string, { available: boolean; valueCents: number }> } };
type Balance = { projectedBalanceCents: number };

// Household 1: FERS, born 1984-07-09, hired 2010-09-13, $86,000 a year, 800 hours of sick
// leave, $142,000 in the TSP (60 % C / 40 % S) at 8 % traditional + 1 % Roth, retiring at
// her MRA (57) on the last day of that month, full survivor annuity, $1,420 a month at 62.
const HIRED = "2010-09-13";
const RETIRES = "2041-07-31";
const PAY_CENTS = 8_600_000;
const profile = (balanceDollars: number) => ({
  currentBalanceDollars: balanceDollars, allocationMode: "custom", selectedLFund: null, allocG: 0, allocF: 0, allocC: 60, allocS: 40, allocI: 0, rothPct: 100 / 9,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1984-07-09", retirementDate: RETIRES,
  currentYos: 0, annualBasicPayDollars: PAY_CENTS / 100, salarySource: "manual", manualSalaryDollars: PAY_CENTS / 100, empPct: 9,
});
const inputs = (over: Record<string, unknown>) => ({ category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null, ...over });
// Saving the profile recounts the hire date from its years of service: the hire date goes last.
async function saveHousehold(balanceDollars: number) {
  await command(w, "tsp_profile_upsert", { dto: profile(balanceDollars) });
  await command(w, "tsp_profile_set_hire_date", { args: { hireDate: HIRED } });
}

// Whole months from one date to another, a month counted when its day has come.
function wholeMonths(from: string, to: string): number {
  const [fy, fm, fd] = from.split("-").map(Number);
  const [ty, tm, td] = to.split("-").map(Number);
  return (ty - fy) * 12 + (tm - fm) - (td < fd ? 1 : 0);
}
// The days of service past the whole months, the first and last day counted.
function daysPastWholeMonths(from: string, to: string): number {
  const fd = Number(from.slice(8, 10));
  const td = Number(to.slice(8, 10));
  return (td < fd ? td + 30 - fd : td - fd) + 1;
}
// FERS at the MRA with 30 years: 1 % of the High-3 a year of service (5 U.S.C. § 8415(a));
// sick leave (§ 8415(k)) becomes months and days on the 2,087-hour chart, its days join the
// days of service and a part month is dropped after; 10 % less for a full survivor (§ 8419).
function fersNetAnnual(sickHours: number): number {
  const sickMonths = Math.floor((sickHours * 12) / 2087);
  const sickDays = Math.floor(((sickHours - (sickMonths * 2087) / 12) * 360) / 2087);
  const days = (sickHours > 0 ? sickDays : 0) + daysPastWholeMonths(HIRED, RETIRES);
  const months = wholeMonths(HIRED, RETIRES) + sickMonths + Math.floor(days / 30);
  return Math.round(PAY_CENTS * 0.01 * (months / 12) * 0.9);
}
const dollars = (cents: number) => formatCents(cents);
// Whole dollars, as each part is shown: a total adds what the user reads.
const whole = (cents: number) => Math.round(cents / 100) * 100;
const text = async (selector: string) => (await w.page.locator(selector).first().textContent()) ?? "";

describe("one household, one figure", () => {
  test("the tiles, the combined card, the heads-up, the what-if and the printed snapshot give one pension, one TSP balance, one income and one total", async () => {
    await saveHousehold(142_000);
    await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2024-01-01", annualSalaryCents: PAY_CENTS, source: "user_entered", notes: null } });
    await command(w, "retirement_inputs_save", { args: { inputs: inputs({ sickLeaveHours: 800, survivorElection: "full" }) } });
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: 17_040, estimateAsOfDate: "2026-01-01" } } });
    await loadAt(w, "/retirement");
    await expect.poll(() => callsOf(w, "twin_recompute").length).toBeGreaterThan(0);
    // A larger balance moves the plan's total past the heads-up's threshold.
    await saveHousehold(182_000);
    const asked = callsOf(w, "tsp_project_balance").length;
    await loadAt(w, "/retirement");

    // The balance the page's own projection asks for, asked again, in today's dollars.
    // The user's own year, as the twin counts today's dollars.
    const year = Number(localDateKey().slice(0, 4));
    const historical = () => callsOf(w, "tsp_project_balance").slice(asked).map((c) => c.args as { args: { mode: string; currentBalanceCents: number } }).filter((c) => c.args.mode === "historical_long_term").at(-1);
    // A request the first visit still had under way may come in after the count.
    await expect.poll(() => historical()?.args.currentBalanceCents).toBe(18_200_000);
    const request = historical()!;
    const future = (await command<Balance>(w, "tsp_project_balance", request)).projectedBalanceCents;
    const tspToday = Math.round(future / 1.03 ** (2041 - year));
    const draw = Math.round(tspToday * 0.04);
    const pension = fersNetAnnual(800);
    const income = whole(pension) + whole(draw);

    // The tiles.
    await expect.poll(() => text("[data-annual-pension]")).toBe(dollars(pension));
    await expect.poll(() => text("[data-projected-tsp]")).toBe(dollars(tspToday));
    await expect.poll(() => text("[data-combined-income]")).toBe(dollars(income));
    // The combined card adds up the year Social Security starts, 2051 at 67, each part as it
    // is then in today's dollars: the pension, flat in future dollars until 62 (2046) and
    // raised 2 % a year after, and the draw, flat in future dollars, are worth less by then.
    const at67 = 2051;
    const pensionAt67 = Math.round(Math.round(pension * 1.03 ** (2041 - year) * 1.02 ** 5) / 1.03 ** (at67 - year));
    const drawAt67 = Math.round(Math.round(future * 0.04) / 1.03 ** (at67 - year));
    expect(pensionAt67).toBeLessThan(pension);
    expect(await text('[data-income-row="FERS pension"]')).toContain(dollars(pensionAt67));
    const tspRow = await text('[data-income-row="TSP withdrawals (4% per year)"]');
    expect(tspRow).toContain(dollars(drawAt67));
    expect(tspRow).toContain(`of ${dollars(tspToday)}`);
    // Social Security keeps pace with prices: $1,420 a month at 62 is $2,028.57 from 67.
    expect(await text('[data-income-row="Social Security"]')).toContain(dollars(Math.round((17_040 / 0.7) * 100)));

    // The twin values the same balance, in the same dollars, and the heads-up and the
    // what-if speak of its total.
    const latest = await command<Latest>(w, "twin_get_latest");
    expect(latest.outputs.components.tsp.valueCents).toBe(tspToday);
    const finding = w.page.locator('[data-finding="total_pv_movement"]');
    await expect.poll(() => finding.textContent()).toContain(`is ${dollars(latest.outputs.totalPvCents)} now`);
    const runs = callsOf(w, "twin_scenario_run").length;
    const growth = w.page.getByRole("slider", { name: "Yearly growth (after inflation)" });
    await growth.focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => callsOf(w, "twin_scenario_run").length).toBe(runs + 1);
    const whatIf = w.page.getByText("Impact on total retirement value", { exact: true }).locator("..");
    await expect.poll(() => whatIf.textContent()).toContain(`${dollars(latest.outputs.totalPvCents)} →`);
    const tspWhatIf = w.page.getByText("TSP balance at retirement (today's dollars)", { exact: true }).locator("..");
    await expect.poll(() => tspWhatIf.textContent()).toContain(`${dollars(tspToday)} → ${dollars(tspToday)}`);
    expect(await text("[data-whatif-tsp-note]")).toContain(`${dollars(tspToday)} — the same figure as “Projected TSP” at the top of this page in today's dollars`);

    // The printed snapshot.
    await w.page.emulateMedia({ media: "print" });
    try {
      expect(await text("[data-snapshot-combined]")).toContain(dollars(income));
      const snapshot = await text("[data-snapshot]");
      expect(snapshot).toContain(`TSP draw (4% of ${dollars(tspToday)})${dollars(draw)}`);
      expect(snapshot).toContain(`Federal pension (FERS)${dollars(pension)}`);
      // The page's combined card adds Social Security from 67; the first year's figure says it does not.
      expect(snapshot).toContain("Pension and TSP income, the first yearIn today's dollars (3% a year inflation taken out of amounts at retirement). Social Security, from 67, is not counted here.");
    } finally {
      await w.page.emulateMedia({ media: "screen" });
    }
    await w.page.locator('[data-finding="total_pv_movement"]').scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-one-figure");

    // A save on the page makes a newer snapshot: the what-if starts from it, and the
    // heads-up speaks of it too.
    const recomputed = callsOf(w, "twin_recompute").length;
    await w.page.getByLabel("Unused sick leave (hours)").fill("1600");
    await expect.poll(() => text("[data-annual-pension]")).toBe(dollars(fersNetAnnual(1600)));
    await expect.poll(() => callsOf(w, "twin_recompute").length).toBeGreaterThan(recomputed);
    let after: Latest = latest;
    await expect.poll(async () => (after = await command<Latest>(w, "twin_get_latest")).id).not.toBe(latest.id);
    expect(after.outputs.totalPvCents).not.toBe(latest.outputs.totalPvCents);
    await expect.poll(() => finding.textContent()).toContain(`is ${dollars(after.outputs.totalPvCents)} now`);
    const again = callsOf(w, "twin_scenario_run").length;
    await growth.focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => callsOf(w, "twin_scenario_run").length).toBeGreaterThan(again);
    await expect.poll(() => whatIf.textContent()).toContain(`${dollars(after.outputs.totalPvCents)} →`);
    await expect.poll(() => text("[data-combined-income]")).toBe(dollars(whole(fersNetAnnual(1600)) + whole(draw)));
  });

  // Household 3: CSRS, born 1958-02-11, hired 1979-08-06, retiring 2027-02-28. CSRS pays no
  // annuity supplement and raises the annuity with prices from the first year.
  test("a CSRS member's runway and combined income speak of CSRS: no supplement, a pension that keeps up with prices", async () => {
    await command(w, "tsp_profile_upsert", { dto: { ...profile(410_000), allocC: 0, allocS: 0, allocG: 100, birthDate: "1958-02-11", retirementDate: "2027-02-28", empPct: 5, rothPct: 0 } });
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1979-08-06" } });
    await command(w, "retirement_inputs_save", { args: { inputs: inputs({ sickLeaveHours: 3100, survivorElection: "full", systemOverride: "CSRS" }) } });
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.locator('[data-income-row="CSRS pension"]').count()).toBe(1);
    const note = w.page.locator("[data-runway-note]");
    await expect.poll(() => note.textContent()).toContain("Your CSRS pension rises each year with the cost of living, so in today's dollars it keeps its value");
    const card = w.page.locator("[data-income-row]");
    const legend = w.page.locator('[data-runway-legend="ss"]').locator("..");
    const shown = [(await note.textContent()) ?? "", (await legend.textContent()) ?? "", ...(await card.allTextContents()), ...(await w.page.locator("svg[aria-label^='Retirement income runway']").allTextContents())];
    for (const t of shown) expect(t).not.toMatch(/FERS|[Ss]upplement|no cost-of-living/);
    expect(await w.page.getByText(/Supplement ends|annuity supplement card|supplement bridges/).count()).toBe(0);
    await note.scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-csrs-runway");
  });
});
