// The health plans page against the real program, a few days after the 2026 Open Season.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

beforeAll(async () => {
  w = await startMainWindow({ now: new Date("2026-12-20T12:00:00-05:00") });
  await openMain(w, "/fehb-plans");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
});

describe("health plans page", () => {
  test("no query: Self + one nationwide, the closed Open Season, no invented plan data", async () => {
    await loadAt(w, "/fehb-plans");
    await expect.poll(() => w.page.locator("[data-plan-row]").count()).toBeGreaterThan(3);
    expect(await w.page.getByRole("button", { name: "Self + one", pressed: true }).count()).toBe(1);
    expect(callsOf(w, "calendar_fehb_resolve_enrollment_area").at(-1)?.args).toEqual({ args: {} });
    expect(await w.page.locator("[data-open-season]").textContent()).toBe("The 2026 Open Season has closed · it ran Nov 9 → Dec 14, 2026");
    expect(await w.page.locator("[data-comparator-empty]").count()).toBe(1);
    expect(await w.page.locator("[data-v2-opening-summary]").textContent()).toMatch(/^\d+ plans matching Self \+ one in nationwide enrollment — cheapest is \$[\d,.]+ biweekly\. 2026 premium data from OPM\.$/);
    expect(await w.page.getByText("ships with a later slice").count()).toBe(0);
    // A carrier is named only when known; a plan of another carrier shows no cut word of its name.
    const takeCare = w.page.locator('[data-plan-row="JK"]');
    expect(await takeCare.locator("[data-carrier-color], [data-carrier]").count()).toBe(0);
    expect((await takeCare.locator("td").nth(2).textContent())?.trim()).toBe("TakeCare Insurance Company, Inc.");
    expect(await w.page.locator('[data-plan-row="9K"] [data-carrier]').textContent()).toBe("Aetna");
    await checkPage(w, "page-fehb-plans");
  });

  test("a fourth compare click does nothing; removing one frees a place", async () => {
    const boxes = w.page.getByRole("checkbox", { name: "Select for compare" });
    for (let i = 0; i < 3; i++) await boxes.first().check();
    await expect.poll(() => w.page.getByRole("region", { name: "Side-by-side compare" }).count()).toBe(1);
    await boxes.first().click();
    expect(await w.page.getByRole("checkbox", { name: "Deselect" }).count()).toBe(3);
    await checkPage(w, "page-fehb-plans-compare");
    await w.page.getByRole("button", { name: "Remove from comparison" }).first().click();
    await boxes.first().check();
    expect(await w.page.getByRole("checkbox", { name: "Deselect" }).count()).toBe(3);
  });

  test("a state without the brochure list keeps every plan of the enrollment type and says why", async () => {
    const all = await w.page.locator("[data-plan-row]").count();
    await loadAt(w, "/fehb-plans?area=md&enrollment=self");
    await expect.poll(() => w.page.locator("[data-state-notice]").count()).toBe(1);
    expect(await w.page.getByRole("button", { name: "Self only", pressed: true }).count()).toBe(1);
    expect(await w.page.locator("[data-plan-row]").count()).toBeGreaterThan(0);
    expect(await w.page.getByText("No plans match this filter").count()).toBe(0);
    expect(callsOf(w, "calendar_fehb_find_plans_by_state")).toHaveLength(0);
    expect(all).toBeGreaterThan(0);
  });

  test("the current plan card stores the plan, its type and start date; the premium comes from the table", async () => {
    await loadAt(w, "/fehb-plans");
    const card = w.page.getByRole("region", { name: "Your current plan" });
    await expect.poll(() => card.locator("[data-current-plan]").textContent()).toMatch(/^Not set\./);
    await card.getByRole("button", { name: "Save current plan" }).click();
    await expect.poll(toasts).toContain("Could not save your current planChoose the plan you are enrolled in.");
    expect(callsOf(w, "settings_set_fehb_current_plan")).toHaveLength(0);
    const plan = card.getByRole("combobox", { name: "Plan", exact: true });
    const code = (await plan.locator("option").nth(1).getAttribute("value"))!;
    await plan.selectOption(code);
    await card.getByRole("combobox", { name: "Enrollment type" }).selectOption("self_and_family");
    await card.getByLabel("Enrolled in FEHB since").fill("2019-01-06");
    await card.getByRole("button", { name: "Save current plan" }).click();
    await expect.poll(() => callsOf(w, "settings_set_fehb_current_plan").length).toBe(1);
    expect(callsOf(w, "settings_set_fehb_current_plan").at(-1)?.args).toEqual({ args: { plan: { planCode: code, enrollment: "self_and_family", enrollmentStart: "2019-01-06" } } });
    const premiums = await command<{ planCode: string; enrollment: string; biweeklyEmployeeCents: number }[]>(w, "calendar_fehb_premiums_2026");
    const row = premiums.find((p) => p.planCode === code && p.enrollment === "self_and_family")!;
    expect((await command<{ biweeklyPremiumCents: number }>(w, "settings_get_fehb_current_plan")).biweeklyPremiumCents).toBe(row.biweeklyEmployeeCents);
    await expect.poll(() => card.locator("[data-current-plan]").textContent()).toContain("Family · enrolled since 2019-01-06 · your share $");
    await checkPage(w, "page-fehb-plans-current-plan");
    await card.getByRole("button", { name: "Clear" }).click();
    await expect.poll(() => card.locator("[data-current-plan]").textContent()).toMatch(/^Not set\./);
    // The form no longer shows the plan that was cleared.
    await expect.poll(() => plan.inputValue()).toBe("");
    expect(await card.getByLabel("Enrolled in FEHB since").inputValue()).toBe("");
    expect(await card.getByText(/biweekly$/).count()).toBe(0);
  });
});
