// The retirement dashboard, the loan forgiveness page and "Your info" against the real
// program: fixtures through the profile, salary and retirement-input commands, the
// page's own requests observed, never answered.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { formatCents } from "../src/format/money";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, screenshot, screenshotDir, shellReady, startMainWindow, withClockHeld, type MainWindow } from "./main_window";

const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
const idle = (ms: number) => new Promise((r) => setTimeout(r, ms));

const PROFILE = {
  currentBalanceDollars: 150000, allocationMode: "custom", selectedLFund: null, allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10, rothPct: 0,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1975-06-01", retirementDate: "2036-03-15",
  currentYos: 10, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
};
const setProfile = (over: Record<string, unknown> = {}) => command(w, "tsp_profile_upsert", { dto: { ...PROFILE, ...over } });
const profile = () => command<Record<string, number>>(w, "tsp_profile_get");

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await setProfile();
  await command(w, "tsp_profile_salary_insert", { input: { startDate: "2016-01-01", endDate: "2020-12-31", annualSalaryCents: 7_000_000, source: "user_entered", notes: null } });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2021-01-01", annualSalaryCents: 9_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => {
  await w?.stop();
});

describe("Your info", () => {
  test("5 % Traditional + 2 % Roth and a fractional custom mix are stored and shown again as entered", async () => {
    await loadAt(w, "/financial-profile");
    const trad = w.page.getByLabel("Traditional contribution (% of pay)");
    const roth = w.page.getByLabel("Roth contribution (% of pay)");
    await trad.fill("5");
    await roth.fill("2");
    for (const [k, v] of [["G", "0.2"], ["F", "0.1"], ["C", "0.4"], ["S", "0.2"], ["I", "0.1"]]) await w.page.getByLabel(`${k} %`, { exact: true }).fill(v);
    expect(await w.page.getByText(/not 100%/).count()).toBe(0);
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Profile saved");
    const p = await profile();
    // 7 % of pay, 2 of it Roth: a share of 28.571428571 %, not a whole 29 %.
    expect(p.empPct).toBe(7);
    expect(p.rothPct).toBeCloseTo(200 / 7, 8);
    expect([p.allocG, p.allocF, p.allocC, p.allocS, p.allocI]).toEqual([20, 10, 40, 20, 10]);
    await expect.poll(() => roth.inputValue()).toBe("2");
    await expect.poll(() => trad.inputValue()).toBe("5");
    // The form saves again as it stands (no rate it cannot hold).
    await w.page.getByLabel("Current TSP balance ($)").fill("151000");
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(() => profile().then((q) => q.currentBalanceDollars)).toBe(151000);
    expect((await profile()).rothPct).toBeCloseTo(200 / 7, 8);
    await checkPage(w, "page-financial-profile-roth-split");
    await setProfile();
    await loadAt(w, "/financial-profile");
    // The form shows the stored whole percents once the save's reload is in.
    await expect.poll(() => w.page.getByLabel("C %", { exact: true }).inputValue()).toBe("40");
    await w.page.getByLabel("C %", { exact: true }).fill("30");
    expect(await w.page.getByText("These shares add up to 90%, not 100%.").count()).toBe(1);
    await checkPage(w, "page-financial-profile");
  });

  test("a custom mix that adds up to 90% is refused; the stored mix and what was typed stay", async () => {
    await loadAt(w, "/financial-profile");
    const c = w.page.getByLabel("C %", { exact: true });
    await expect.poll(() => c.inputValue()).toBe("40");
    await c.fill("30");
    const saves = callsOf(w, "tsp_profile_upsert").length;
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Your fund shares add up to 90%, not 100%. Change them to add up to 100 and save again.");
    expect(callsOf(w, "tsp_profile_upsert")).toHaveLength(saves);
    expect((await profile()).allocC).toBe(40);
    expect(await c.inputValue()).toBe("30");
  });

  test("salary changed today with an open row closes it and opens a new one", async () => {
    await w.page.getByRole("button", { name: "Salary changed today" }).click();
    await w.page.getByLabel("New start date").fill("2026-03-01");
    await w.page.getByLabel("New annual salary ($)").fill("100000");
    await w.page.getByRole("button", { name: "Open new period" }).click();
    await expect.poll(toasts).toContain("Closed prior open row, opened new current");
    await expect.poll(() => w.page.locator("[data-salary-id]").count()).toBe(3);
  });
});

describe("retirement page", () => {
  test("opening the page saves nothing; no birth date computes with 1970-01-01 and asks for the date", async () => {
    await setProfile({ birthDate: null, allocC: 40 });
    const before = w.calls.length;
    await loadAt(w, "/retirement");
    await expect.poll(() => callsOf(w, "retirement_compute").length).toBeGreaterThan(0);
    await idle(900);
    const mine = w.calls.slice(before).map((c) => c.command);
    for (const save of ["retirement_inputs_save", "social_security_estimates_save", "tsp_profile_upsert", "pslf_info_save"]) expect(mine).not.toContain(save);
    const args = callsOf(w, "retirement_compute").at(-1)!.args as { args: { input: { employee: { birthDate: string } } } };
    expect(args.args.input.employee.birthDate).toBe("1970-01-01");
    expect(await w.page.getByText("Set your date of birth on Financial Profile first.").count()).toBe(1);
    // The stand-in birthday gives no catch-up, and the snapshot prints no birth date or age.
    expect(JSON.stringify(callsOf(w, "tsp_get_contribution_limits").at(-1)!.args)).toContain('"ageAtEndOfYear":0');
    await expect.poll(() => w.page.getByText(/^Set your date of birth on Your info to see whether a catch-up applies/).count()).toBe(1);
    const snapshot = await w.page.locator("[data-snapshot]").textContent();
    expect(snapshot).toContain("Birth datenot given");
    expect(snapshot).not.toContain("1970-01-01");
  });

  test("the hire date is the FERS start date the years of service gave", async () => {
    const { fersStartDate } = await command<{ fersStartDate: string | null }>(w, "pslf_info_get");
    expect(fersStartDate).toMatch(/^2016-\d\d-\d\d$/);
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.getByLabel("Hire date", { exact: true }).inputValue()).toBe(fersStartDate);
    expect(await w.page.locator("[data-hire-missing]").count()).toBe(0);
  });

  // The tile is the FERS engine's earliest day: born 1975 and hired 2016, the MRA at 57
  // with 15 years (MRA+10); born 1960, the MRA (56) passed before ten years were served,
  // so 62 with 5 years.
  test("born 1975: the MRA at 57; born 1960 and hired 2016: 62 with five years", async () => {
    for (const [born, years] of [["1975-05-01", "57 years"], ["1960-05-01", "62 years"]]) {
      await setProfile({ birthDate: born });
      await loadAt(w, "/retirement");
      await expect.poll(() => w.page.locator("[data-mra-years]").textContent()).toMatch(new RegExp(`^${years}`));
    }
  });

  // Each system's own rule, from its engine: CSRS 55 with 30; FSPS and FERS law
  // enforcement 50 with 20 years (the FERS MRA would be 2042). Hired at 41, a law
  // enforcement officer's 20 years come at 61, after the general MRA+10 at 57.
  test("the earliest retirement tile follows the user's system, not the FERS minimum retirement age", async () => {
    const save = (over: Record<string, unknown>) => command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null, ...over } } });
    const addYears = (d: string, n: number) => `${Number(d.slice(0, 4)) + n}${d.slice(4)}`;
    const cases = [
      { name: "CSRS hired 1982", profile: { birthDate: "1960-05-01", currentYos: 44 }, inputs: { systemOverride: "CSRS" }, when: () => "2015-05-01", age: "55 years" },
      { name: "Foreign Service", profile: { birthDate: "1985-06-01", currentYos: 10 }, inputs: { foreignService: true }, when: (hire: string) => addYears(hire, 20), age: "" },
      { name: "FERS law enforcement", profile: { birthDate: "1985-06-01" }, inputs: { category: "leo" }, when: (hire: string) => addYears(hire, 20), age: "" },
      { name: "FERS law enforcement hired at 41", profile: {}, inputs: { category: "leo" }, when: () => "2032-06-01", age: "" },
    ];
    try {
      for (const c of cases) {
        await setProfile(c.profile);
        await save(c.inputs);
        await loadAt(w, "/retirement");
        const hire = await w.page.getByLabel("Hire date", { exact: true }).inputValue();
        await expect.poll(() => w.page.locator("[data-mra]").textContent(), { message: c.name }).toBe(formatMonthYear(c.when(hire)));
        if (c.age) expect(await w.page.locator("[data-mra-years]").textContent(), c.name).toMatch(new RegExp(`^${c.age} · passed`));
        // The income card names the pension by its system.
        if (c.name === "CSRS hired 1982") await expect.poll(() => w.page.locator('[data-income-row="CSRS pension"]').count()).toBe(1);
        // The snapshot and the runway's marker give the same date.
        expect(await w.page.locator("[data-snapshot]").textContent(), c.name).toContain(`Earliest retirement date${formatMonthYear(c.when(hire))}`);
        if (c.name === "FERS law enforcement") await checkPage(w, "page-retirement-leo-earliest");
        if (c.name === "FERS law enforcement hired at 41") {
          // Retiring under MRA+10, not the special provisions: no raise until 62.
          await expect.poll(() => w.page.locator("[data-runway-note]").textContent()).toContain("no cost-of-living raise until 62");
          await checkPage(w, "page-retirement-leo-mra10");
        }
      }
    } finally {
      await save({});
      await setProfile();
    }
  });

  test("1850 a month is stored as 22200; future dollars survive a reload and grow the benefit from 67 to its year", async () => {
    await loadAt(w, "/retirement");
    const entry = w.page.getByLabel(/Social Security benefit at age 62/);
    await entry.fill("1850");
    await expect.poll(async () => (await command<{ piaAt62Dollars: number }>(w, "social_security_estimates_get")).piaAt62Dollars).toBe(22200);
    const fra = Math.round((22200 / 0.7) * 100);
    const ssRow = w.page.locator('[data-income-row="Social Security"]');
    await expect.poll(() => ssRow.textContent()).toContain(formatCents(fra));
    expect(await ssRow.textContent()).toContain("÷ 0.7");
    // The runway shows the same benefit: a statement's today's dollars are not deflated again.
    const legend = w.page.locator('[data-runway-legend="ss"]');
    await expect.poll(() => legend.textContent()).toContain(formatCents(fra));
    await w.page.getByRole("button", { name: "Future dollars" }).click();
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.getByRole("button", { name: "Future dollars", pressed: true }).count()).toBe(1);
    // Born 1975-06-01, 67 in 2042: a statement's today's dollars grown 16 years to then
    // (not the 10 to the separation in 2036).
    await expect.poll(() => ssRow.textContent()).toContain(formatCents(Math.round(fra * 1.03 ** 16)));
    expect(await legend.textContent()).toContain(formatCents(Math.round(fra * 1.03 ** 16)));
    await w.page.getByRole("button", { name: "Today's dollars" }).click();
  });

  // Born 1954, full retirement comes at 66: the benefit at 62 is 75 % of the full amount
  // and 67 earns a year of delayed credits (108 %), as the twin values it.
  test("born 1954: Social Security from 67 is the entry at 62 with that birth year's factors, the twin's figure", async () => {
    await setProfile({ birthDate: "1954-05-01" });
    // The entry is typed under this birth date: an estimate stored before it keeps the factor it was saved with.
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
    try {
      await loadAt(w, "/retirement");
      const entry = w.page.getByLabel(/Social Security benefit at age 62/);
      await entry.fill("1850");
      await expect.poll(async () => (await command<{ piaAt62Dollars: number }>(w, "social_security_estimates_get")).piaAt62Dollars).toBe(22200);
      const ssRow = w.page.locator('[data-income-row="Social Security"]');
      await expect.poll(() => ssRow.textContent()).toContain(formatCents(3_196_800));
      expect(await ssRow.textContent()).toContain("past your full retirement age (66)");
      expect(await w.page.locator('[data-runway-legend="ss"]').textContent()).toContain(formatCents(3_196_800));
      type Snap = { outputs: { components: { socialSecurity: { calcTrace: { inputs: { name: string; value: string }[] } } } } };
      const snap = await command<Snap>(w, "twin_recompute");
      const monthly = snap.outputs.components.socialSecurity.calcTrace.inputs.find((i) => i.name === "Estimated monthly benefit at your claim age")!.value;
      expect(monthly).toBe("$2,664.00");
      await checkPage(w, "page-retirement-ss-born-1954");
    } finally {
      await setProfile();
    }
  });

  test("the what-if sliders start from the entries saved on the page, without a reload", async () => {
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
    await loadAt(w, "/retirement");
    const claim = w.page.getByRole("slider", { name: "Start Social Security at age" });
    await expect.poll(() => claim.isDisabled()).toBe(true);
    const loaded = await command<{ id: string }>(w, "twin_get_latest");
    // A benefit typed in enables the claim-age slider once it is saved.
    await w.page.getByLabel(/Social Security benefit at age 62/).fill("1850");
    await expect.poll(() => claim.isDisabled()).toBe(false);
    expect(await w.page.getByText("Enter your Social Security benefit in the Social Security card").count()).toBe(0);
    // A changed service count is in the snapshot the next what-if reruns.
    const sick = w.page.getByLabel("Unused sick leave (hours)");
    const hours = Number((await sick.inputValue()) || 0);
    const saves = callsOf(w, "retirement_inputs_save").length;
    await sick.fill(String(hours + 500));
    await expect.poll(() => callsOf(w, "retirement_inputs_save").length).toBeGreaterThan(saves);
    await expect.poll(async () => (await command<{ inputs: { user: { sickLeaveHours: number } } }>(w, "twin_get_latest")).inputs.user.sickLeaveHours).toBe(hours + 500);
    await idle(800);
    const latest = await command<{ id: string }>(w, "twin_get_latest");
    expect(latest.id).not.toBe(loaded.id);
    const before = callsOf(w, "twin_scenario_run").length;
    const age = w.page.getByRole("slider", { name: "Retire at age" });
    await age.focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => callsOf(w, "twin_scenario_run").length).toBe(before + 1);
    const sent = callsOf(w, "twin_scenario_run").at(-1)!.args as { args: { baselineSnapshotId: string } };
    expect(sent.args.baselineSnapshotId).toBe(latest.id);
    await checkPage(w, "page-retirement-whatif-follows-saves");
    await sick.fill(String(hours));
    await expect.poll(async () => (await command<{ sickLeaveHours: number }>(w, "retirement_inputs_get")).sickLeaveHours).toBe(hours);
  });

  test("a monthly benefit above what can be stored is refused in words, not saved and not counted", async () => {
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: 22800, estimateAsOfDate: "2026-01-01" } } });
    await loadAt(w, "/retirement");
    const entry = w.page.getByLabel(/Social Security benefit at age 62/);
    await expect.poll(() => entry.inputValue()).toBe("1900");
    const saves = callsOf(w, "social_security_estimates_save").length;
    // An extra zero: $19,000 a month.
    await entry.fill("19000");
    const problem = w.page.locator("[data-ss-entry-problem]");
    await expect.poll(() => problem.textContent()).toBe("That is more than $16,666 a month. Check the figure on your statement: it isn't saved or counted until it is $16,666 or less.");
    expect(await entry.getAttribute("aria-invalid")).toBe("true");
    await expect.poll(() => w.page.locator('[data-income-row="Social Security"]').textContent()).toContain("enter your Social Security amount below");
    await idle(1200);
    expect(callsOf(w, "social_security_estimates_save").length).toBe(saves);
    expect(await toasts()).not.toContainEqual(expect.stringContaining("above_cap"));
    expect((await command<{ piaAt62Dollars: number }>(w, "social_security_estimates_get")).piaAt62Dollars).toBe(22800);
    await checkPage(w, "page-retirement-ss-refused");
    await entry.fill("2000");
    await expect.poll(async () => (await command<{ piaAt62Dollars: number }>(w, "social_security_estimates_get")).piaAt62Dollars).toBe(24000);
    expect(await problem.count()).toBe(0);
  });

  test("a service-credit count past a hundred years is refused in words, not saved and not counted", async () => {
    const stored = await command<Record<string, unknown>>(w, "retirement_inputs_get");
    await command(w, "retirement_inputs_save", { args: { inputs: { ...stored, creditableMonths: 240, sickLeaveHours: 0, militaryMonths: 24 } } });
    await loadAt(w, "/retirement");
    const entry = w.page.getByLabel("Military service months");
    await expect.poll(() => entry.inputValue()).toBe("24");
    const saves = callsOf(w, "retirement_inputs_save").length;
    // Three zeros too many.
    await entry.fill("24000");
    const problem = w.page.locator("[data-service-entry-problem]");
    await expect.poll(() => problem.textContent()).toBe("Military service: 24,000 months is more than a hundred years. Check the figure: it isn't saved or counted until it is 1,200 months or less.");
    await idle(1200);
    expect(callsOf(w, "retirement_inputs_save").length).toBe(saves);
    expect((await command<{ militaryMonths: number }>(w, "retirement_inputs_get")).militaryMonths).toBe(24);
    await checkPage(w, "page-retirement-service-refused");
    await entry.fill("36");
    await expect.poll(async () => (await command<{ militaryMonths: number }>(w, "retirement_inputs_get")).militaryMonths).toBe(36);
    expect(await problem.count()).toBe(0);
    await command(w, "retirement_inputs_save", { args: { inputs: stored } });
  });

  test("the supplement card's switch stores whether the supplement is being drawn", async () => {
    await loadAt(w, "/retirement");
    const box = w.page.getByRole("checkbox", { name: /already receiving the FERS supplement/ });
    await expect.poll(() => box.count()).toBe(1);
    expect(await box.isChecked()).toBe(false);
    // The switch follows the stored value once the save is back, not the click itself.
    await box.click();
    await expect.poll(() => callsOf(w, "settings_set_fers_supplement").length).toBe(1);
    expect(callsOf(w, "settings_set_fers_supplement").at(-1)?.args).toEqual({ args: { drawing: true } });
    await expect.poll(() => command(w, "settings_get_fers_supplement")).toBe(true);
    await loadAt(w, "/retirement");
    await expect.poll(() => box.isChecked()).toBe(true);
    await box.click();
    await expect.poll(() => command(w, "settings_get_fers_supplement")).toBe(false);
  });

  test("a 3% rate on $80,000 leaves $800 of agency match, not $1,280", async () => {
    await setProfile({ empPct: 3, annualBasicPayDollars: 80000, manualSalaryDollars: 80000 });
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.locator("[data-match-note]").textContent()).toContain("Leaving $800/yr in agency match");
  });

  test("a conservative assumption reads the conservative outlook's return at a glance, as the what-ifs do", async () => {
    await setProfile({ forwardReturnAssumption: "conservative" });
    try {
      await loadAt(w, "/retirement");
      const tiles = w.page.locator("[data-outlook-tile]");
      await expect.poll(() => tiles.count()).toBe(3);
      const rateOf = async (i: number) => /^(\d+\.\d\d%) average return$/.exec((await tiles.nth(i).locator("div").last().textContent()) ?? "")?.[1];
      const historical = await rateOf(0);
      const cautious = await rateOf(1);
      expect(cautious).toMatch(/%$/);
      expect(cautious).not.toBe(historical);
      await expect.poll(() => w.page.locator("[data-return-assumption]").textContent()).toBe(`Conservative · ${cautious}`);
      await expect.poll(() => w.page.getByText(`average return ${cautious}`, { exact: false }).count()).toBeGreaterThan(0);
      await checkPage(w, "page-retirement-conservative");
    } finally {
      await setProfile();
    }
  });

  // Born 1975, 51 in 2026: the $24,500 limit and the $8,000 catch-up are $32,500 of room.
  test("pay $100,000 and the 2026 limit with the age-50 catch-up give a fourth quick bump at 32.5%", async () => {
    await setProfile();
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.locator("[data-bump]").allTextContents()).toEqual(["5%", "10%", "15%", "32.5%"]);
    expect(await w.page.getByText("Limit with catch-up: $32,500").count()).toBe(1);
    await checkPage(w, "page-retirement");
  });

  test("the range of outcomes reads the twin's simulation; a slider runs a twin what-if after its quiet period", async () => {
    await w.page.getByRole("button", { name: "Show range of outcomes" }).click();
    await expect.poll(() => w.page.locator("[data-outlook-tile]").first().textContent()).toContain("Low outcome · 10th");
    const run = callsOf(w, "twin_monte_carlo_tsp_run").at(-1)!.args as { args: { input: Record<string, unknown> } };
    expect(Object.keys(run.args).sort()).toEqual(["input"]);
    expect(Object.keys(run.args.input).sort()).toEqual(["contributionAnnualCents", "contributionsByYearCents", "currentBalanceCents", "firstYearFraction", "fundAllocation", "lastYearFraction", "meanReturn", "yearsToRetirement"]);
    const age = w.page.getByRole("slider", { name: "Retire at age" });
    await age.focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => callsOf(w, "twin_scenario_run").length).toBe(1);
    const sent = callsOf(w, "twin_scenario_run")[0].args as { args: { overrides: { user: { plannedRetirementAge: number } } } };
    expect(Object.keys(sent.args.overrides)).toEqual(["user"]);
    await w.page.keyboard.press("ArrowLeft");
    await idle(800);
    expect(callsOf(w, "twin_scenario_run")).toHaveLength(1);
  });

  test("a rate bumped on the page reaches the range of outcomes without a reload", async () => {
    const sent = () => (callsOf(w, "twin_monte_carlo_tsp_run").at(-1)?.args as { args: { input: { contributionAnnualCents: number } } } | undefined)?.args.input.contributionAnnualCents;
    await setProfile({ empPct: 10 });
    await loadAt(w, "/retirement");
    await w.page.getByRole("button", { name: "Show range of outcomes" }).click();
    // $100,000 of pay: 10 % of the employee's and 5 % of the agency's.
    await expect.poll(sent).toBe(1_500_000);
    const median = () => w.page.locator("[data-outlook-tile]").nth(1).textContent();
    await expect.poll(median).toContain("Typical · median");
    const before = await median();
    await w.page.locator("[data-bump]", { hasText: /^5%$/ }).click();
    await expect.poll(() => command<Record<string, number>>(w, "tsp_profile_get").then((p) => p.empPct)).toBe(5);
    // The control that changed the stored rate says so where it stands.
    await expect.poll(() => w.page.locator("[data-rate-saved]").allTextContents()).toEqual([
      "Moving the slider changes your saved contribution rate.",
      "Your contribution is now 5% of pay — saved to your TSP profile, so Your info and every figure use it.",
    ]);
    await expect.poll(sent).toBe(1_000_000);
    await expect.poll(median).not.toBe(before);
    await w.page.locator("[data-rate-saved]").nth(1).scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-rate-saved");
    await setProfile();
  });

  // Agencies pay TSP contributions only to FERS and BRS members (5 U.S.C. § 8432(c)).
  test("a CSRS member's projection and cards carry no agency money", async () => {
    const hired = (await command<{ fersStartDate: string | null }>(w, "pslf_info_get")).fersStartDate;
    await setProfile({ empPct: 10 });
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1981-06-01" } });
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.locator("[data-match-note]").textContent()).toContain("your agency adds nothing");
    expect(await w.page.getByText("Full match captured", { exact: false }).count()).toBe(0);
    // The page asks with its own profile's "FERS"; the program answers with the member's system.
    const reply = await command<{ yearlyBreakdown: { agencyTotalCents: number; employeeContributionCents: number }[] }>(w, "tsp_project_balance", {
      args: { asOfDate: "2026-01-01", birthDate: "1975-06-01", retirementDate: "2027-12-31", currentBalanceCents: 0, currentAllocation: { g: 1 }, system: "FERS",
        currentYearsOfService: 10, employeeContributionFraction: 0.1, annualBasicPayCents: 10_000_000, rothFraction: 0, salaryScheduleCents: [10_000_000] },
    });
    expect(reply.yearlyBreakdown.map((y) => [y.employeeContributionCents, y.agencyTotalCents])).toEqual([[1_000_000, 0], [1_000_000, 0]]);
    await w.page.locator("[data-match-note]").scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-csrs-tsp");
    if (hired) await command(w, "tsp_profile_set_hire_date", { args: { hireDate: hired } });
    await setProfile();
  });

  test("an L 2035 investor with no individual shares is simulated with the L fund's mix, not all G", async () => {
    await setProfile({ allocationMode: "lfund", selectedLFund: "L2035", allocG: 0, allocF: 0, allocC: 0, allocS: 0, allocI: 0 });
    const mix = await command<Record<string, number>>(w, "tsp_lfund_allocation", { args: { target: "L2035" } });
    const before = callsOf(w, "twin_monte_carlo_tsp_run").length;
    await loadAt(w, "/retirement");
    await w.page.getByRole("button", { name: "Show range of outcomes" }).click();
    await expect.poll(() => callsOf(w, "twin_monte_carlo_tsp_run").length).toBeGreaterThan(before);
    const run = callsOf(w, "twin_monte_carlo_tsp_run").at(-1)!.args as { args: { input: { fundAllocation: Record<string, number> } } };
    expect(run.args.input.fundAllocation).toEqual({ g: mix.gPct / 100, f: mix.fPct / 100, c: mix.cPct / 100, s: mix.sPct / 100, i: mix.iPct / 100 });
    expect(run.args.input.fundAllocation.g).toBeLessThan(1);
    await setProfile();
  });

  // $150,000 at 20/10/40/20/10, $100,000 at 5 % + 5 % agency, pay rising to a 2036
  // retirement: the range follows the projected line's own path, so the line lies in it.
  test("the range of outcomes follows the projected line: the same start, years, contributions and rate", async () => {
    await setProfile();
    const projectedBefore = callsOf(w, "tsp_project_balance").length;
    await loadAt(w, "/retirement");
    await expect.poll(() => callsOf(w, "tsp_project_balance").length).toBeGreaterThan(projectedBefore);
    const before = callsOf(w, "twin_monte_carlo_tsp_run").length;
    await w.page.getByRole("button", { name: "Show range of outcomes" }).click();
    await expect.poll(() => callsOf(w, "twin_monte_carlo_tsp_run").length).toBeGreaterThan(before);
    // The line this visit drew: the page's own last request, asked again.
    const asked = callsOf(w, "tsp_project_balance").slice(projectedBefore).map((c) => c.args as { args: Record<string, unknown> }).filter((c) => c.args.mode === "historical_long_term").at(-1)!;
    expect(asked.args.currentBalanceCents).toBe(15_000_000);
    const line = await command<{ projectedBalanceCents: number; averageWeightedReturn: number; yearlyBreakdown: { beginBalanceCents: number; totalAnnualAdditionsCents: number; weightedReturn: number }[] }>(w, "tsp_project_balance", asked);
    const input = (callsOf(w, "twin_monte_carlo_tsp_run").at(-1)!.args as { args: { input: { currentBalanceCents: number; yearsToRetirement: number; contributionsByYearCents: number[]; firstYearFraction: number; lastYearFraction?: number; meanReturn: number } } }).args.input;
    expect(input.currentBalanceCents).toBe(15_000_000);
    expect(input.yearsToRetirement).toBe(line.yearlyBreakdown.length);
    expect(input.contributionsByYearCents).toEqual(line.yearlyBreakdown.map((r) => r.totalAnnualAdditionsCents));
    expect(input.meanReturn).toBeCloseTo(line.averageWeightedReturn, 12);
    // 2026-03-15 to 2026-12-31, the day itself included.
    expect(input.firstYearFraction).toBeCloseTo(292 / 365, 12);
    // The simulations' mean path, worked out here from what was sent, is the projected line.
    let mean = input.currentBalanceCents;
    const last = input.contributionsByYearCents.length - 1;
    input.contributionsByYearCents.forEach((c, k) => { mean = mean * (1 + input.meanReturn * (k === 0 ? input.firstYearFraction : k === last ? input.lastYearFraction ?? 1 : 1)) + c; });
    expect(Math.abs(mean - line.projectedBalanceCents) / line.projectedBalanceCents).toBeLessThan(1e-4);
    // The band's ends, as the tiles show them, hold the line's end in the same dollars.
    const tiles = w.page.locator("[data-outlook-tile]");
    await expect.poll(() => tiles.first().textContent()).toContain("Low outcome · 10th");
    const dollarsOf = async (i: number) => Number(/^\$([\d,]+)$/.exec((await tiles.nth(i).locator("div").nth(1).textContent()) ?? "")![1].replace(/,/g, ""));
    const [low, high] = [await dollarsOf(0), await dollarsOf(2)];
    await w.page.getByRole("button", { name: "Hide range" }).click();
    await expect.poll(() => tiles.first().textContent()).toContain("Historical · at retirement");
    const end = await dollarsOf(0);
    expect(low).toBeLessThan(end);
    expect(high).toBeGreaterThan(end);
    // The what-if note names the page's projected figure in today's dollars (2036 is ten years
    // from the page's 2026), beside the twin's.
    await expect.poll(() => w.page.locator("[data-whatif-tsp-note]").textContent()).toContain(`$${Math.round(line.projectedBalanceCents / 1.03 ** 10 / 100).toLocaleString("en-US")}`);
    await w.page.getByRole("button", { name: "Show range of outcomes" }).click();
    await expect.poll(() => tiles.first().textContent()).toContain("Low outcome · 10th");
    await w.page.locator("[data-outlook-tile]").first().scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-range");
    await w.page.locator("[data-whatif-tsp-note]").scrollIntoViewIfNeeded();
    await checkPage(w, "page-retirement-whatif-note");
  });

  test("a change of the plan's total is told with one percentage and money written as money", async () => {
    await loadAt(w, "/retirement");
    await expect.poll(() => callsOf(w, "twin_recompute").length).toBeGreaterThan(0);
    await setProfile({ currentBalanceDollars: 400000 });
    await loadAt(w, "/retirement");
    const finding = w.page.locator('[data-finding="total_pv_movement"]');
    await expect.poll(() => finding.count()).toBe(1);
    const text = (await finding.textContent()) ?? "";
    expect(new Set(text.match(/\d+\.\d%/g)).size, text).toBe(1);
    expect(text, "no amount without its thousands grouped, none with cents").not.toMatch(/\$\d{4}|\$[\d,]+\.\d\d/);
    expect(text).toMatch(/rose by \$\d{1,3}(,\d{3})+ /);
    await setProfile();
  });

  test("CSRS Special with category capitol_police stores CSRS / leo after the quiet period", async () => {
    await command(w, "retirement_inputs_save", { args: { inputs: { category: "capitol_police", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: 120, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null } } });
    await loadAt(w, "/retirement");
    const system = w.page.getByLabel("Retirement system", { exact: true });
    await expect.poll(() => system.inputValue()).toBe("FERS_SPECIAL");
    const saves = callsOf(w, "retirement_inputs_save").length;
    // Half the quiet period on the page's clock, however long the machine takes.
    await withClockHeld(w, NOW, async () => {
      await system.selectOption("CSRS_SPECIAL");
      await w.browser.context.clock.runFor(300);
      await idle(300);
      expect(callsOf(w, "retirement_inputs_save").length).toBe(saves);
    });
    await expect.poll(async () => {
      const s = await command<{ systemOverride: string; category: string }>(w, "retirement_inputs_get");
      return [s.systemOverride, s.category];
    }).toEqual(["CSRS", "leo"]);
  });

  test("a promotion override of 0 is refused and nothing is stored", async () => {
    await w.page.getByRole("button", { name: "Add a promotion" }).click();
    await w.page.getByLabel("Effective date").fill("2027-01-01");
    await w.page.getByLabel("Override projected salary (bonuses / non-GS pay)").check();
    await w.page.getByLabel("Custom annual salary").fill("0");
    await w.page.getByRole("button", { name: "Add", exact: true }).click();
    await expect.poll(async () => (await toasts()).join(" ")).toContain("enter a positive salary or turn off the override");
    expect(callsOf(w, "planned_promotions_insert")).toHaveLength(0);
    expect(await command<unknown[]>(w, "planned_promotions_list")).toEqual([]);
  });

  test("with a GS position the TSP what-ifs' current path is the projected balance", async () => {
    await command(w, "settings_set_gs_profile", { args: { profile: { gsGrade: "GS-12", gsStep: 5, localityPay: "DCB", gsStepAnchorDate: "2025-09-01" } } });
    try {
      await loadAt(w, "/retirement");
      const snap = w.page.locator("[data-snapshot]");
      await expect.poll(() => snap.textContent()).toContain("Current path projected balance");
      await expect.poll(() => callsOf(w, "tsp_project_scenarios").length).toBeGreaterThan(0);
      const sent = callsOf(w, "tsp_project_scenarios").at(-1)!.args as { args: { baseline: { salaryScheduleCents?: number[] } } };
      expect(sent.args.baseline.salaryScheduleCents?.length).toBe(2036 - 2026 + 1);
      // The projection and the what-ifs answer apart, the first ones still without the pay
      // schedule: the two figures are read together until both have come back with it.
      const figures = async () => {
        const text = (await snap.textContent()) ?? "";
        const projected = /Projected at retirement \(2036 dollars\)(\$\d{1,3}(?:,\d{3})*)/.exec(text)?.[1];
        const current = /Current path projected balance: (\$\d{1,3}(?:,\d{3})*) \(2036 dollars\)\./.exec(text)?.[1];
        return { projected, current };
      };
      await expect.poll(async () => { const f = await figures(); return f.projected !== undefined && f.projected === f.current; }).toBe(true);
      expect((await figures()).projected).toMatch(/^\$/);
    } finally {
      await command(w, "settings_set_gs_profile", { args: { profile: {} } });
    }
  });

  // 22,200 a year at 62: the supplement is whole civilian years ÷ 40 of it. Deposited
  // military service makes it due at 60 with 20 years but earns none of it, sick leave
  // neither; a law-enforcement officer draws it at 50 with 20 years.
  test("the FERS supplement counts civilian years; a special-provision role gets its own rule", async () => {
    const cases = [
      { name: "regular, 19 civilian years and 4 of military", profile: {}, inputs: { category: "regular", creditableMonths: 230, sickLeaveHours: 1040, militaryMonths: 48, militaryDeposited: true }, want: "Annual supplement (today's dollars)$10,545" },
      { name: "law enforcement at 50 with 20 years", profile: { birthDate: "1985-06-01", retirementDate: "2035-07-31" }, inputs: { category: "leo", creditableMonths: 242, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false }, want: "Annual supplement (today's dollars)$11,100" },
    ];
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: 22200, estimateAsOfDate: null } } });
    try {
      for (const c of cases) {
        await setProfile(c.profile);
        await command(w, "retirement_inputs_save", { args: { inputs: { retirementType: "voluntary_immediate", foreignService: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null, ...c.inputs } } });
        await loadAt(w, "/retirement");
        const snap = w.page.locator("[data-snapshot]");
        await expect.poll(() => snap.textContent(), { message: c.name }).toContain(c.want);
      }
      await checkPage(w, "page-retirement-supplement");
    } finally {
      await setProfile();
      await command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null } } });
    }
  });

  test("a CSRS or Foreign Service pension on the dashboard is the retirement page's", async () => {
    const save = (over: Record<string, unknown>) => command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null, ...over } } });
    const pension = w.page.locator("[data-annual-pension]");
    // Retiring at 61 with 20 years: an immediate annuity under either system.
    await setProfile({ retirementDate: "2037-03-15" });
    try {
      for (const [system, over] of [["CSRS", { systemOverride: "CSRS" }], ["CSRS Offset", { systemOverride: "CSRS_OFFSET" }], ["FSPS", { foreignService: true }]] as const) {
        await save(over);
        await loadAt(w, "/retirement");
        await expect.poll(() => w.page.getByText(new RegExp(`/mo · ${system}( |$)`)).count(), { message: system }).toBeGreaterThan(0);
        const onPage = await pension.textContent();
        expect(onPage).toMatch(/^\$\d/);
        // The system and the retirement type in words, never as the core's codes.
        expect(await w.page.locator(`[data-income-row^="${system}"][data-income-row$=" pension"]`).count(), system).toBe(1);
        expect(await w.page.getByText(new RegExp(`^${system}[A-Z ]* \\(Voluntary immediate\\)$`)).count(), system).toBe(1);
        const main = await w.page.locator("#tb-main").innerText();
        expect(main, system).not.toMatch(/undefined|NaN|[A-Z]+_[A-Z]+|voluntary immediate/);
        // A Foreign Service member draws the FSPS supplement and reads its name.
        if (system === "FSPS") {
          expect(await w.page.locator('[data-income-row="FSPS supplement"]').count()).toBe(1);
          expect(await w.page.getByText("FSPS annuity supplement", { exact: true }).count()).toBe(1);
          expect(await w.page.getByLabel("I'm already receiving the FSPS supplement (remind me about the yearly earnings test)").count()).toBe(1);
          expect(main).not.toMatch(/FERS (annuity )?supplement(?! side by side)/i);
          await checkPage(w, "page-retirement-fsps");
        }
        await loadAt(w, "/dashboard");
        // The card's tab and link name the user's own system.
        await w.page.getByRole("tab", { name: new RegExp(`^${system}( |$)`) }).click();
        await expect.poll(() => w.page.locator("[data-fers-annual]").textContent(), { message: system }).toBe(onPage);
        expect(await w.page.getByRole("link", { name: new RegExp(`^Edit ${system}( [A-Z]+)? profile`) }).count()).toBe(1);
        if (system === "CSRS Offset") await checkPage(w, "page-dashboard-csrs-offset");
      }
    } finally {
      await save({});
      await setProfile();
    }
  });

  // A CSRS Offset member's Social Security entry is on the page and the offset is figured
  // from it (5 U.S.C. § 8349), from the benefit payable when the annuity begins in January
  // 2027, at 64 and 3 months: $1,510 a month at 62 ÷ 0.7 × (1 − 33 × 5/900) = $1,761.67 ×
  // 25 years of offset service since the 2001 hire (300 creditable months) ÷ 40 = $1,101.04
  // a month, $13,212.48 a year.
  test("a CSRS Offset member enters Social Security and the offset is taken from it", async () => {
    const save = (over: Record<string, unknown>) => command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: 300, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: "CSRS_OFFSET", ...over } } });
    await setProfile({ birthDate: "1962-10-30", retirementDate: "2026-12-31", currentYos: 25 });
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
    await save({});
    try {
      await loadAt(w, "/retirement");
      const card = w.page.locator("[data-ss-card]");
      await expect.poll(() => card.count()).toBe(1);
      await expect.poll(() => w.page.getByText(/retiree not SS-eligible/).count()).toBe(1);
      await card.getByLabel(/Social Security benefit at age 62/).fill("1510");
      await expect.poll(() => w.page.getByText("CSRS Offset SS reduction — Method 2 (fractional)", { exact: false }).count()).toBe(1);
      expect(await w.page.getByText(/not SS-eligible/).count()).toBe(0);
      const tile = async (label: string) => Number((await w.page.getByText(label, { exact: true }).locator("xpath=following-sibling::*[1]").textContent())!.replace(/[$,]/g, ""));
      // The tiles are whole dollars.
      await expect.poll(async () => Math.abs((await tile("Yearly pension (gross)")) - (await tile("Yearly pension (net of reductions)")) - 13_212.48)).toBeLessThan(1);
      await expect.poll(async () => (await command<{ piaAt62Dollars: number }>(w, "social_security_estimates_get")).piaAt62Dollars).toBe(18_120);
      await checkPage(w, "page-retirement-csrs-offset-ss");

      // One High-3 on the page: the banner is the figure the pension is computed from.
      const banner = await w.page.locator("[data-high3-banner]").textContent();
      const tileHigh3 = await w.page.getByText("Highest 3-year average salary", { exact: true }).locator("xpath=following-sibling::*[1]").textContent();
      expect(banner).toContain(`Highest 3-year average salary: ${tileHigh3}`);

      // Disability retirement is not modelled: words, not a regular annuity.
      await save({ retirementType: "disability" });
      await loadAt(w, "/retirement");
      await expect.poll(() => w.page.locator("[data-disability-not-modelled]").count()).toBe(1);
      expect(await w.page.locator("[data-annual-pension]").textContent()).toBe("not computed");
      expect(await w.page.getByText("Yearly pension (gross)", { exact: true }).count()).toBe(0);
      expect(await w.page.getByText("How we got there", { exact: true }).count()).toBe(0);
      await checkPage(w, "page-retirement-disability");
    } finally {
      await save({ creditableMonths: null, systemOverride: null });
      await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
      await setProfile();
    }
  });

  // Household 4, CSRS Offset: born 1962-10-30 (full retirement age 67), hired 1984-03-05,
  // retiring 2026-12-31; the statement gives $1,510 a month at 62 and $2,140 at 67. The
  // figure at 67 is used as it stands: $25,680 a year, not 1,510 × 12 ÷ 0.7 = $25,885.71.
  // The offset is taken from the benefit payable for the annuity's first month (5 U.S.C.
  // § 8349(a)): January 2027, at 64 and 3 months, 33 months before full age, $2,140 less
  // 18.33 % = $1,747.67; 513 months since the hire are 43 years, at most 40 count, so
  // $1,747.67 × 40 ÷ 40 a month, $20,972.04 a year ($1,510 ÷ 0.7 less 18.33 % = $1,761.67,
  // $21,140.04 a year, without the figure at 67).
  test("the statement's figure at full retirement age is the one used from 67 and for the offset after 62", async () => {
    const hired = (await command<{ fersStartDate: string | null }>(w, "pslf_info_get")).fersStartDate;
    const save = (over: Record<string, unknown>) => command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: "CSRS_OFFSET", ...over } } });
    type Estimates = { piaAt62Dollars: number | null; piaAtFraDollars?: number | null };
    type Snap = { outputs: { components: { socialSecurity: { calcTrace: { inputs: { name: string; value: string }[] } } } } };
    const twinAtFullAge = async () => (await command<Snap>(w, "twin_recompute")).outputs.components.socialSecurity.calcTrace.inputs.find((i) => i.name === "Monthly benefit at full retirement age")!.value;
    const household = { birthDate: "1962-10-30", retirementDate: "2026-12-31", currentYos: 42 };
    await setProfile(household);
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1984-03-05" } });
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
    await save({});
    try {
      await loadAt(w, "/retirement");
      const card = w.page.locator("[data-ss-card]");
      await card.getByLabel(/Social Security benefit at age 62/).fill("1510");
      const atFull = card.getByLabel(/benefit at full retirement age \(67\)/);
      await atFull.fill("2140");
      await expect.poll(() => command<Estimates>(w, "social_security_estimates_get")).toMatchObject({ piaAt62Dollars: 18_120, piaAtFraDollars: 25_680 });
      const ssRow = w.page.locator('[data-income-row="Social Security"]');
      await expect.poll(() => ssRow.textContent()).toContain(formatCents(2_568_000));
      expect(await ssRow.textContent()).toContain("as your statement gives it");
      expect(await w.page.locator('[data-runway-legend="ss"]').textContent()).toContain(formatCents(2_568_000));
      const tile = async (label: string) => Number((await w.page.getByText(label, { exact: true }).locator("xpath=following-sibling::*[1]").textContent())!.replace(/[$,]/g, ""));
      const offset = async () => (await tile("Yearly pension (gross)")) - (await tile("Yearly pension (net of reductions)"));
      await expect.poll(async () => Math.abs((await offset()) - 20_972.04)).toBeLessThan(1);
      expect(await twinAtFullAge()).toBe("$2,140.00");
      await card.scrollIntoViewIfNeeded();
      await checkPage(w, "page-retirement-ss-full-age");

      // The dashboard's pension is the page's, its offset taken alike.
      const onPage = await w.page.locator("[data-annual-pension]").textContent();
      await loadAt(w, "/dashboard");
      await w.page.getByRole("tab", { name: /^CSRS Offset( |$)/ }).click();
      await expect.poll(() => w.page.locator("[data-fers-annual]").textContent()).toBe(onPage);

      // Kept through a reload and a later save of "Your info".
      await setProfile(household);
      expect(await twinAtFullAge()).toBe("$2,140.00");
      await loadAt(w, "/retirement");
      await expect.poll(() => atFull.inputValue()).toBe("2140");

      // Cleared, the figure at 62 gives it again.
      await atFull.fill("");
      await expect.poll(() => command<Estimates>(w, "social_security_estimates_get")).toEqual({ piaAt62Dollars: 18_120, estimateAsOfDate: null });
      await expect.poll(() => ssRow.textContent()).toContain(formatCents(2_588_571));
      expect(await ssRow.textContent()).toContain("÷ 0.7");
      expect(await twinAtFullAge()).toBe("$2,157.14");
      await expect.poll(async () => Math.abs((await offset()) - 21_140.04)).toBeLessThan(1);
    } finally {
      await save({ systemOverride: null });
      await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
      if (hired) await command(w, "tsp_profile_set_hire_date", { args: { hireDate: hired } });
      await setProfile();
    }
  });

  // Household 4 worked 1981-03-02 to 1983-03-01 without retirement deductions and paid no
  // deposit: 19 months before October 1982, 5 from it. Under CSRS the 19 count in full and
  // the pension loses a tenth of the deposit owed, here $2,278, so $227.80 a year
  // (5 U.S.C. § 8339(i)); the 5 count toward eligibility only. Hired 1984-03-05 and leaving
  // 2026-12-31 she has 513 months, 532 with the 19; both are over the 80 % cap, so the gross
  // stays and the net falls by the $227.80 alone.
  test("a CSRS Offset member's service without deductions before and after October 1982", async () => {
    const hired = (await command<{ fersStartDate: string | null }>(w, "pslf_info_get")).fersStartDate;
    const base = { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: "CSRS_OFFSET" };
    await setProfile({ birthDate: "1962-10-30", retirementDate: "2026-12-31", currentYos: 42 });
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1984-03-05" } });
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: 18_120, estimateAsOfDate: null } } });
    await command(w, "retirement_inputs_save", { args: { inputs: base } });
    const cents = (t: string | null) => Math.round(Number(t!.replace(/[$,]/g, "")) * 100);
    const tile = (label: string) => w.page.getByText(label, { exact: true }).locator("xpath=following-sibling::*[1]");
    try {
      await loadAt(w, "/retirement");
      await expect.poll(() => tile("Total service").textContent()).toBe("42.75 years (513 months)");
      const net = await tile("Yearly pension (net of reductions)").textContent();
      const gross = await tile("Yearly pension (gross)").textContent();
      const stored = () => command<Record<string, unknown>>(w, "retirement_inputs_get");

      await w.page.getByLabel("From October 1982 (months)").fill("5");
      await expect.poll(async () => (await stored()).nonDeductionMonthsFrom1982).toBe(5);
      await idle(300);
      expect(await tile("Total service").textContent()).toBe("42.75 years (513 months)");
      expect(await tile("Yearly pension (net of reductions)").textContent()).toBe(net);

      await w.page.getByLabel("Before October 1982 (months)").fill("19");
      await w.page.getByLabel("Deposit owed, with interest ($)").fill("2278");
      await expect.poll(async () => (await stored()).nonDeductionDepositOwed).toBe(2278);
      await expect.poll(() => tile("Total service").textContent()).toBe("44.33 years (532 months)");
      expect(await tile("Yearly pension (gross)").textContent()).toBe(gross);
      // At the 80 % limit already, the 19 months add nothing: they are left out of the amount
      // (5 U.S.C. 8339(i)) rather than cost a tenth of the deposit, $227.80 a year.
      await expect.poll(() => w.page.getByText("Service before October 1982 left out of the computation (deposit not paid)").count()).toBe(1);
      expect(await tile("Yearly pension (net of reductions)").textContent()).toBe(net);
      expect(await w.page.getByText("Reduction for the deposit not paid (service before October 1982)").count()).toBe(0);
      expect(await w.page.getByText(/and the reduction for the deposit not paid/).count()).toBe(0);
      expect(cents(net)).toBeGreaterThan(0);
      await checkPage(w, "page-retirement-non-deduction");
      const onPage = await w.page.locator("[data-annual-pension]").textContent();

      // Kept through a reload; the dashboard's card values the same service.
      await loadAt(w, "/retirement");
      await expect.poll(() => w.page.getByLabel("Deposit owed, with interest ($)").inputValue()).toBe("2278");
      await expect.poll(() => w.page.locator("[data-annual-pension]").textContent()).toBe(onPage);
      await loadAt(w, "/dashboard");
      await w.page.getByRole("tab", { name: /^CSRS Offset( |$)/ }).click();
      await expect.poll(() => w.page.locator("[data-fers-annual]").textContent()).toBe(onPage);

      // Paid, the reduction goes and the service stays.
      await loadAt(w, "/retirement");
      await w.page.getByLabel("Deposit for this service paid").check();
      await expect.poll(() => tile("Total service").textContent()).toBe("44.75 years (537 months)");
      expect(await tile("Yearly pension (net of reductions)").textContent()).toBe(net);
      expect(await w.page.getByLabel("Deposit owed, with interest ($)").count()).toBe(0);
    } finally {
      await command(w, "retirement_inputs_save", { args: { inputs: { ...base, systemOverride: null } } });
      await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: null, estimateAsOfDate: null } } });
      if (hired) await command(w, "tsp_profile_set_hire_date", { args: { hireDate: hired } });
      await setProfile();
    }
  });

  // The current salary (Your info, $100,000) is paid after the last salary row ($90,000 since
  // 2021): retiring in 2036 its three years are the High-3 (5 U.S.C. § 8401(3)), and raises
  // never lower it.
  test("the High-3 counts the current salary after the salary history, with raises or without", async () => {
    await loadAt(w, "/retirement");
    const high3 = () => w.page.getByText("Highest 3-year average salary", { exact: true }).locator("xpath=following-sibling::*[1]").textContent();
    await expect.poll(high3).toBe(formatCents(10_000_000));
    await w.page.getByRole("checkbox", { name: /Include anticipated raises/ }).check();
    await expect.poll(async () => Number((await high3())!.replace(/[$,]/g, ""))).toBeGreaterThanOrEqual(100_000);
  });

  test("printing shows only the snapshot, with the same amounts in both dollar bases", async () => {
    await loadAt(w, "/retirement");
    const snap = w.page.locator("[data-snapshot]");
    // Every section whose command has answered.
    for (const part of ["Net annual annuity", "TSP contribution gap", "Current path projected balance", "Avg weighted return"]) await expect.poll(() => snap.textContent()).toContain(part);
    await idle(500);
    const real = await snap.textContent();
    await w.page.getByRole("button", { name: "Future dollars" }).click();
    await expect.poll(() => w.page.locator("[data-basis-caption]").textContent()).toContain("future dollars");
    expect(await snap.textContent()).toBe(real);
    await w.page.getByRole("button", { name: "Today's dollars" }).click();
    await w.page.emulateMedia({ media: "print" });
    const shown = await w.page.evaluate(() => {
      // Shown: laid out (the rest leaves the page with its room) and not hidden.
      const visible = (el: Element | null) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility === "visible";
      return { snapshot: visible(document.querySelector("[data-snapshot] h1")), heading: visible(document.querySelector("[data-v2-surface] > h1")), nav: visible(document.querySelector("nav")) };
    });
    expect(shown).toEqual({ snapshot: true, heading: false, nav: false });
    await screenshot(w, "page-retirement-print");
    // Asked for A4, the printed file follows the page's own @page rule: letter.
    const pdf = path.join(screenshotDir(), "page-retirement-print.pdf");
    await w.page.pdf({ path: pdf, format: "A4", preferCSSPageSize: true, printBackground: true });
    const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
    expect(/^Page size:\s+612 x 792 pts/m.test(info), info).toBe(true);
    expect(pages).toBeGreaterThanOrEqual(1);
    expect(pages, "the snapshot is a page or two, not one per screen of the page").toBeLessThanOrEqual(3);
    for (let p = 1; p <= pages; p++) {
      const text = execFileSync("pdftotext", ["-f", String(p), "-l", String(p), "-layout", pdf, "-"], { encoding: "utf8" });
      expect(text.trim().length, `page ${p} of the printed snapshot is blank`).toBeGreaterThan(0);
    }
    // Each page as a picture beside the file, to look at.
    execFileSync("pdftoppm", ["-png", "-r", "60", pdf, path.join(screenshotDir(), "page-retirement-print-pdf")]);
    await w.page.emulateMedia({ media: "screen" });
    expect(existsSync(pdf)).toBe(true);
  });
});

describe("student loan forgiveness", () => {
  // The page dates the timeline by its clock and the projection by the program's: both
  // stand at the page's time, or the dates shown depend on which answer came last.
  beforeAll(async () => {
    await command(w, "e2e_set_now", { at: NOW.toISOString() });
  });
  afterAll(async () => {
    await command(w, "e2e_set_now", {}).catch(() => undefined);
  });

  test("150 payments count as 120 everywhere", async () => {
    await loadAt(w, "/pslf");
    await w.page.getByLabel("Current monthly payment ($)").fill("300");
    await w.page.getByLabel("Current loan balance ($)").fill("40000");
    await w.page.getByLabel("Qualifying payments made", { exact: true }).fill("150");
    await expect.poll(() => w.page.locator("[data-pslf-eligible]").textContent()).toBe("120 / 120 — eligible now.");
    await expect.poll(() => (callsOf(w, "pslf_compute").at(-1)?.args as { args: { qualifyingPayments: number } } | undefined)?.args.qualifyingPayments).toBe(120);
    expect(await w.page.locator("[data-pslf-count]").textContent()).toBe("120");
    // Forgiveness is now: one mark at the chart's end, not "Now" drawn over it.
    expect(await w.page.getByText(/^Now · /).count()).toBe(0);
    expect(await w.page.getByText(/^Forgiven · /).count()).toBe(1);
    await expect.poll(async () => (await command<{ qualifyingPayments: number }>(w, "pslf_info_get")).qualifyingPayments).toBe(120);
    await checkPage(w, "page-pslf");
  });

  // A count typed before the stored profile arrived was overwritten by it.
  test("the inputs wait for the stored profile", async () => {
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await w.page.route("**/ipc/pslf_info_get", async (r) => {
      await held;
      await r.continue();
    });
    try {
      await loadAt(w, "/pslf");
      const payments = w.page.getByLabel("Qualifying payments made", { exact: true });
      await expect.poll(() => payments.isVisible()).toBe(true);
      expect(await payments.isDisabled()).toBe(true);
      release();
      await expect.poll(() => payments.isEnabled()).toBe(true);
    } finally {
      release();
      await w.page.unroute("**/ipc/pslf_info_get");
    }
  });

  // The employment start is the user's; the 12 payments made end this month, and the
  // 108 left are made from now on.
  test("the timeline starts at the FERS start date the user gave; its payments end now", async () => {
    const { fersStartDate } = await command<{ fersStartDate: string }>(w, "pslf_info_get");
    await loadAt(w, "/pslf");
    // The stored profile is shown first (the field opens once it is); the timeline follows
    // the typed count once the page has computed it again. Without a loan there is none.
    const payments = w.page.getByLabel("Qualifying payments made", { exact: true });
    await expect.poll(() => payments.isEnabled()).toBe(true);
    const stored = await command<{ qualifyingPayments: number | null; monthlyPayment: number | null; loanBalance: number | null }>(w, "pslf_info_get");
    if (!stored.qualifyingPayments && !stored.monthlyPayment && !stored.loanBalance) expect(await w.page.locator("[data-pslf-no-loan]").count()).toBe(1);
    await payments.fill("12");
    await expect.poll(() => w.page.locator("[data-pslf-start]").textContent()).toBe(`Started ${formatMonthYear(fersStartDate)}`);
    const monthsFromNow = (n: number) => new Date(Date.UTC(NOW.getUTCFullYear(), NOW.getUTCMonth() + n, 1)).toISOString().slice(0, 10);
    await expect.poll(() => w.page.locator("[data-pslf-forgiven]").textContent()).toBe(`Forgiven ${formatMonthYear(monthsFromNow(108))}`);
    // Twelve payments made end this month.
    await expect.poll(() => w.page.getByText(/First payment · /).first().textContent()).toBe(`First payment · ${formatMonthYear(monthsFromNow(-11))}`);
    expect(await w.page.getByText(/^Now · /).first().textContent()).toBe(`Now · ${formatMonthYear(monthsFromNow(0))}`);
    expect(await w.page.locator("[data-pslf-start]").textContent()).toBe(`Started ${formatMonthYear(fersStartDate)}`);
  });

  test("SLRP 2023 and 2024 with the clock in March 2025: obligation ends 2027-09-30, vested", async () => {
    await w.browser.context.clock.setFixedTime(new Date("2025-03-10T12:00:00-04:00"));
    await loadAt(w, "/pslf");
    for (const y of ["2023", "2024"]) {
      const b = w.page.getByRole("button", { name: y, exact: true });
      await expect.poll(() => b.isEnabled()).toBe(true);
      await b.click();
    }
    await expect.poll(() => w.page.locator("[data-slrp-obligation]").textContent()).toBe("2027-09-30");
    expect(await w.page.locator("[data-slrp-status]").textContent()).toBe("vested");
    // SLRP payments are taxable income, federal income tax included (5 CFR 537.106).
    expect(await w.page.locator("[data-slrp-tax]").textContent()).toBe("· SLRP payments are taxable income, subject to federal income tax as well as Social Security and Medicare (5 CFR 537.106).");
    expect(await w.page.getByText(/not for federal income tax|FICA\/Medicare only/).count()).toBe(0);
    // The page saves the years 600 ms after the last click: wait for it, or that save
    // lands after the next test's own and puts this test's entries back.
    await expect.poll(async () => (await command<{ slrpYears: number[] }>(w, "pslf_info_get")).slrpYears).toEqual([2023, 2024]);
    await w.browser.context.clock.setFixedTime(NOW);
  });

  test("a negative payment is refused in words and the stored one stays", async () => {
    await command(w, "pslf_info_save", { args: { info: { qualifyingPayments: 84, monthlyPayment: 310, loanBalance: 52000, slrpYears: [] } } });
    const before = callsOf(w, "pslf_info_save").length;
    await loadAt(w, "/pslf");
    const monthly = w.page.getByLabel("Current monthly payment ($)");
    await expect.poll(() => monthly.inputValue()).toBe("310");
    // The page saves once after its read, however late a busy machine runs its timer.
    await expect.poll(() => callsOf(w, "pslf_info_save").length).toBeGreaterThan(before);
    const saves = callsOf(w, "pslf_info_save").length;
    await monthly.fill("-310");
    await expect.poll(() => w.page.locator("[data-pslf-entry-problem]").textContent()).toBe("Enter the monthly payment as a positive amount. It isn't saved until it is corrected.");
    expect(await monthly.getAttribute("aria-invalid")).toBe("true");
    await idle(900);
    expect(callsOf(w, "pslf_info_save").length).toBe(saves);
    expect((await command<{ monthlyPayment: number }>(w, "pslf_info_get")).monthlyPayment).toBe(310);
    await checkPage(w, "page-pslf-negative-payment");
    await monthly.fill("325");
    await expect.poll(async () => (await command<{ monthlyPayment: number }>(w, "pslf_info_get")).monthlyPayment).toBe(325);
    expect(await w.page.locator("[data-pslf-entry-problem]").count()).toBe(0);
  });

  test("a failed read saves nothing during that visit", async () => {
    await loadAt(w, "/dashboard");
    // The boot screen has a heading too: wait for the shell, which comes after the start's
    // own database check, or that check would open the database again.
    await shellReady(w);
    await command(w, "db_close");
    const saves = callsOf(w, "pslf_info_save").length;
    await w.page.evaluate(() => {
      history.pushState({}, "", "/pslf");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await expect.poll(async () => (await toasts()).join(" ")).toMatch(/Loading PSLF profile/);
    await w.page.getByLabel("Current monthly payment ($)").fill("250");
    await idle(900);
    expect(callsOf(w, "pslf_info_save").length).toBe(saves);
  });
});
