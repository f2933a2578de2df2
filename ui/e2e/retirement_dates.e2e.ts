// The retirement dates a user enters, against the real program on today's clock (the
// program and the page count years of service back from the same local day): the hire
// date typed on the retirement page, a cleared retirement date, a retirement date
// already behind, and a CSRS user's own first retirement day on the calendar.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { localDateKey } from "../src/format/dates";
import { acknowledgeDisclaimer, callsOf, saveProfile, toastTexts, checkPage, command, loadAt, openMain, startMainWindow, TIME_ZONE, type MainWindow } from "./main_window";

// The program's local day is the page's.
process.env.TZ = TIME_ZONE;

let w: MainWindow;
const toasts = () => toastTexts(w);
const setProfile = (over: Record<string, unknown> = {}) => saveProfile(w, over);
const today = () => localDateKey();
const context = () => command<{ user: { plannedRetirementAge: number | null }; latestSf50: { serviceCompDateRetirement: string } | null }>(w, "calendar_load_decision_context", { args: { today: today() } });
const fersStart = async () => (await context()).latestSf50?.serviceCompDateRetirement ?? null;
const yearsBack = (date: string, years: number, days = 0) => {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCFullYear(d.getUTCFullYear() - years);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
};

beforeAll(async () => {
  w = await startMainWindow();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await setProfile();
  await command(w, "tsp_profile_salary_insert", { input: { startDate: "2016-01-01", endDate: "2020-12-31", annualSalaryCents: 7_000_000, source: "user_entered", notes: null } });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2021-01-01", annualSalaryCents: 9_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => {
  await w?.stop();
});

describe("retirement dates", () => {
  // The last day of the 1984–1986 hires: the date is kept to the day.
  test("the hire date typed on the retirement page is kept and counted from everywhere", async () => {
    await loadAt(w, "/retirement");
    const hire = w.page.getByLabel("Hire date", { exact: true });
    await expect.poll(() => hire.inputValue()).toMatch(/^\d{4}-/);
    await hire.fill("1986-12-31");
    await expect.poll(fersStart).toBe("1986-12-31");
    await loadAt(w, "/retirement");
    await expect.poll(() => hire.inputValue()).toBe("1986-12-31");
    // The pension is computed from it.
    await expect.poll(() => (callsOf(w, "retirement_compute").at(-1)?.args as { args: { input: { employee: { hireDate: string } } } } | undefined)?.args.input.employee.hireDate).toBe("1986-12-31");
    await checkPage(w, "page-retirement-hire-date-kept");

    // Your info shows the years of service it gives; saving the form keeps the date.
    await loadAt(w, "/financial-profile");
    const yos = w.page.getByLabel("Years of service");
    await expect.poll(() => yos.inputValue()).toMatch(/^\d\d(\.\d\d?)?$/);
    await w.page.getByLabel("Current TSP balance ($)").fill("151000");
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Profile saved");
    expect(await fersStart()).toBe("1986-12-31");
  });

  test("a retirement date cleared on Your info leaves no planned age behind", async () => {
    await setProfile({ currentYos: 10 });
    expect((await context()).user.plannedRetirementAge).toBe(60);
    await loadAt(w, "/financial-profile");
    const date = w.page.getByLabel("Planned retirement date");
    await expect.poll(() => date.inputValue()).toBe("2036-03-15");
    await date.fill("");
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Profile saved");
    await expect.poll(async () => (await context()).user.plannedRetirementAge).toBe(null);
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.getByText("Set your planned retirement date on Financial Profile.").count()).toBe(1);
  });

  test("a retirement date already behind: the FERS card says the earliest date was reached, not 0y away", async () => {
    await setProfile({ birthDate: "1960-01-01", retirementDate: "2025-06-30", currentYos: 30 });
    await loadAt(w, "/dashboard");
    const tab = w.page.getByRole("tab", { name: "FERS", exact: true });
    await expect.poll(() => tab.count()).toBe(1);
    await tab.click();
    const when = w.page.locator("[data-fers-earliest]");
    await expect.poll(() => when.textContent()).toMatch(/^\d{4}-\d\d-\d\d · reached( \d+y ago)?$/);
    expect(await when.textContent()).not.toContain("away");
    await checkPage(w, "page-dashboard-earliest-reached");
  });

  // Hired 1983: CSRS, 30 years by 2013; 55 in sixty days.
  test("a CSRS user's calendar names their own first retirement day", async () => {
    const birth = yearsBack(today(), 55, 60);
    await setProfile({ birthDate: birth, retirementDate: null });
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "1983-01-03" } });
    await loadAt(w, "/calendar");
    await w.page.getByRole("button", { name: "Refresh decisions" }).click();
    // Said once the pass has run and the list is read again.
    await expect.poll(() => w.page.locator("[data-refresh-status]").textContent()).toMatch(/^Decisions checked: /);
    const own = w.page.locator('[data-decision="Retirement eligibility approaching"]');
    await expect.poll(() => own.count()).toBe(1);
    expect(await own.textContent()).toContain(`You can retire under CSRS from ${yearsBack(birth, -55)} (age 55 with 30 years of service)`);
    expect(await w.page.locator('[data-decision="MRA approaching"]').count()).toBe(0);
    await checkPage(w, "page-calendar-csrs-eligibility");
  });
});
