// Figures derived from another entry, against the real program on today's clock: the
// Social Security figures after the birth date is corrected on "Your info", and the years
// of service counted from the service start to today.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { localDateKey } from "../src/format/dates";
import { formatCents } from "../src/format/money";
import { acknowledgeDisclaimer, callsOf, saveProfile, toastTexts, checkPage, command, loadAt, openMain, startMainWindow, TIME_ZONE, type MainWindow } from "./main_window";

// The program's local day is the page's.
process.env.TZ = TIME_ZONE;

let w: MainWindow;
const toasts = () => toastTexts(w);
const setProfile = (over: Record<string, unknown> = {}) => saveProfile(w, over);

type Snapshot = { id: string; outputs: { components: { socialSecurity: { valueCents: number; calcTrace: { inputs: { name: string; value: string }[] } } } } };
const twinMonthlyAt67 = (s: Snapshot) => s.outputs.components.socialSecurity.calcTrace.inputs.find((i) => i.name === "Estimated monthly benefit at your claim age")?.value;

beforeAll(async () => {
  w = await startMainWindow();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await setProfile();
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2021-01-01", annualSalaryCents: 9_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => {
  await w?.stop();
});

describe("figures derived from another entry", () => {
  // 1,850 a month at 62 (22,200 a year). Born 1975, full retirement comes at 67: the
  // figure from 67 is the entry ÷ 0.7. Born 1954 it comes at 66: ÷ 0.75, and a year of
  // delayed credits (× 1.08) by 67.
  test("a birth date corrected on Your info after the Social Security entry changes its figures on the retirement page and in the twin", async () => {
    await command(w, "social_security_estimates_save", { args: { estimates: { piaAt62Dollars: 22200, estimateAsOfDate: "2026-01-01" } } });
    await loadAt(w, "/retirement");
    const ssRow = w.page.locator('[data-income-row="Social Security"]');
    await expect.poll(() => ssRow.textContent()).toContain(formatCents(Math.round((22200 / 0.7) * 100)));
    expect(twinMonthlyAt67(await command<Snapshot>(w, "twin_get_latest"))).toBe("$2,642.86");

    await loadAt(w, "/financial-profile");
    const birth = w.page.getByLabel("Date of birth");
    await expect.poll(() => birth.inputValue()).toBe("1975-06-01");
    await birth.fill("1954-05-01");
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Profile saved");
    await checkPage(w, "page-financial-profile-birth-corrected");

    await loadAt(w, "/retirement");
    await expect.poll(() => ssRow.textContent()).toContain(formatCents(3_196_800));
    expect(await ssRow.textContent()).toContain("past your full retirement age (66)");
    await expect.poll(() => w.page.locator('[data-runway-legend="ss"]').textContent()).toContain(formatCents(3_196_800));
    // The twin the page opened with values the same benefit: 31,968 a year is 2,664 a month.
    await expect.poll(() => callsOf(w, "twin_recompute").length).toBeGreaterThan(0);
    const latest = await command<Snapshot>(w, "twin_get_latest");
    expect(twinMonthlyAt67(latest)).toBe("$2,664.00");
    // Its what-if shows that snapshot's lifetime Social Security as the baseline.
    const before = callsOf(w, "twin_scenario_run").length;
    const growth = w.page.getByRole("slider", { name: "Yearly growth (after inflation)" });
    await growth.focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => callsOf(w, "twin_scenario_run").length).toBe(before + 1);
    const lifetime = w.page.getByText("Social Security (lifetime)", { exact: true }).locator("..");
    await expect.poll(() => lifetime.textContent()).toContain(`${formatCents(latest.outputs.components.socialSecurity.valueCents)} →`);
    await checkPage(w, "page-retirement-ss-birth-corrected");
  });

  // Hired 2016-03-01, the years of service are the months of service since then ÷ 12 (both
  // days counted, 30 days past the whole months making one more), whatever was saved
  // before; saving the form with them unchanged keeps the hire date.
  test("Your info shows the years of service from the hire date to today", async () => {
    await setProfile({ currentYos: 3 });
    await command(w, "tsp_profile_set_hire_date", { args: { hireDate: "2016-03-01" } });
    const [ty, tm, td] = localDateKey().split("-").map(Number);
    const months = (ty - 2016) * 12 + (tm - 3) + Math.floor(td / 30);
    const years = Math.round((months / 12) * 100) / 100;
    await loadAt(w, "/financial-profile");
    const yos = w.page.getByLabel("Years of service");
    await expect.poll(() => yos.inputValue()).toBe(String(years));
    // The system the retirement page resolves from the hire date.
    expect(await w.page.getByText(`FERS FRAE, ${years} years of service`).count()).toBeGreaterThan(0);
    expect(await w.page.locator("div", { hasText: new RegExp(`^Years of service${years.toFixed(1).replace(".", "\\.")}Planned retirement`) }).count()).toBeGreaterThan(0);
    await w.page.getByLabel("Traditional contribution (% of pay)").fill("6");
    await w.page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(toasts).toContain("Profile saved");
    expect((await command<{ fersStartDate: string | null }>(w, "pslf_info_get")).fersStartDate).toBe("2016-03-01");
    await checkPage(w, "page-financial-profile-years-from-hire-date");
  });
});
