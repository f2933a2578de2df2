// The dashboard against the real program: attention items from a TSP profile below the
// full match and a PSLF count near a milestone, dismissed through the page.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

// 09:00 in the harness's time zone.
const NOW = new Date("2026-03-15T09:00:00-04:00");
const PROFILE = {
  currentBalanceDollars: 150000, allocationMode: "custom", selectedLFund: null, allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10, rothPct: 0,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1975-06-01", retirementDate: "2036-03-15",
  currentYos: 10, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 3,
};
const TSP = "TSP match threshold";
const PSLF = "PSLF nearing 20-payment milestone";
let w: MainWindow;
const title = () => w.page.locator("[data-dashboard-title]").textContent();
const cards = () => w.page.locator("[data-attention-id]");
const dismiss = (name: string) => w.page.getByRole("button", { name: `Dismiss ${name}` }).click();

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "settings_set_display_name", { args: { value: "Sam" } });
  await command(w, "tsp_profile_upsert", { dto: PROFILE });
  await command(w, "pslf_info_save", { args: { info: { qualifyingPayments: 18, monthlyPayment: null, loanBalance: null, slrpYears: [], servicer: null, idrPlan: null, employmentStart: null, certifications: null, notes: null } } });
  await loadAt(w, "/dashboard");
});
afterAll(async () => {
  await w?.stop();
});

describe("dashboard page", () => {
  test("09:00 with a display name greets by name; both items show with mapped links", async () => {
    await expect.poll(title).toBe("Good morning, Sam. 2 things deserve your attention today.");
    expect(await cards().count()).toBe(2);
    await expect.poll(() => w.page.locator(`[data-attention-id="tsp_match_gap"] a`).getAttribute("href")).toBe("/financial-profile");
    expect(callsOf(w, "dashboard_briefing_state_touch").length).toBeGreaterThan(0);
    // The TSP card reads the contribution fractions once.
    await expect.poll(() => w.page.locator("[data-missing-match]").textContent()).toBe("Missing agency match 2%at 3% of 5%");
  });

  test("one dismissed leaves one column; the id stays dismissed after reload", async () => {
    await dismiss(TSP);
    await expect.poll(title).toBe("Good morning, Sam. One thing deserves your attention today.");
    expect(await cards().count()).toBe(1);
    expect(await w.page.locator("[data-attention-grid]").getAttribute("style")).toContain("repeat(1,");
    await expect.poll(() => callsOf(w, "dashboard_briefing_state_add_dismissed").map((c) => c.args)).toEqual([{ id: "tsp_match_gap" }]);
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(1);
    expect(await w.page.locator('[data-attention-id="tsp_match_gap"]').count()).toBe(0);
    await expect.poll(title).toBe("Good morning, Sam. One thing deserves your attention today.");
    await checkPage(w, "page-dashboard");
    for (const tab of ["FERS", "Student loans"]) {
      await w.page.getByRole("tab", { name: tab }).click();
      await expect.poll(() => w.page.getByRole("tab", { name: tab }).getAttribute("aria-selected")).toBe("true");
    }
    // 18 payments: the ring and the strip say so.
    expect(await w.page.getByRole("img", { name: "Payments toward forgiveness: 18 of 120" }).count()).toBe(1);
    await checkPage(w, "page-dashboard-student-loans");
  });

  test("all items dismissed in one view gives the all-clear line", async () => {
    await command(w, "dashboard_briefing_state_remove_dismissed", { id: "tsp_match_gap" });
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(2);
    await dismiss(TSP);
    await expect.poll(() => cards().count()).toBe(1);
    await dismiss(PSLF);
    await expect.poll(() => w.page.locator("[data-all-clear]").textContent()).toBe("All clear. 2 items dismissed.");
    expect(await cards().count()).toBe(0);
    await checkPage(w, "page-dashboard-all-clear");
  });

  test("dismissed items come back: all at once, or one from the list", async () => {
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(0);
    const show = w.page.getByRole("button", { name: "Show dismissed (2)" });
    await expect.poll(() => show.count()).toBe(1);
    await show.click();
    const list = w.page.getByRole("region", { name: "Dismissed items" });
    expect(await list.locator("[data-dismissed-id]").allTextContents()).toEqual(["TSP match thresholdRestore", "PSLF milestone · 20 paymentsRestore"]);
    await checkPage(w, "page-dashboard-dismissed");
    await list.getByRole("button", { name: "Restore all" }).click();
    await expect.poll(() => cards().count()).toBe(2);
    // The cards come back before the write is sent: wait for the call itself.
    await expect.poll(() => callsOf(w, "dashboard_briefing_state_set_dismissed").map((c) => c.args)).toEqual([{ ids: [] }]);
    expect(await w.page.locator("[data-dismissed]").count()).toBe(0);

    await dismiss(PSLF);
    await expect.poll(() => cards().count()).toBe(1);
    await w.page.getByRole("button", { name: "Show dismissed (1)" }).click();
    await w.page.getByRole("button", { name: "Restore PSLF milestone · 20 payments" }).click();
    await expect.poll(() => cards().count()).toBe(2);
    await expect.poll(() => callsOf(w, "dashboard_briefing_state_remove_dismissed").at(-1)?.args).toEqual({ id: "pslf_milestone_20" });
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(2);
  });

  test("a restore clicked while its dismiss is still on the way stays restored", async () => {
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(2);
    // The dismiss reaches the program late, as on a busy machine.
    const add = "**/ipc/dashboard_briefing_state_add_dismissed";
    await w.page.route(add, async (r) => {
      await new Promise((res) => setTimeout(res, 1500));
      await r.continue();
    });
    const answered = (name: string) => w.page.waitForResponse((r) => r.url().includes(`/ipc/${name}`));
    const both = Promise.all([answered("dashboard_briefing_state_add_dismissed"), answered("dashboard_briefing_state_remove_dismissed")]);
    await dismiss(PSLF);
    await w.page.getByRole("button", { name: "Show dismissed (1)" }).click();
    await w.page.getByRole("button", { name: "Restore PSLF milestone · 20 payments" }).click();
    await both;
    await w.page.unroute(add);
    expect((await command<{ dismissedIds: string[] }>(w, "dashboard_briefing_state_get")).dismissedIds).toEqual([]);
    await loadAt(w, "/dashboard");
    await expect.poll(() => cards().count()).toBe(2);
  });
});

describe("a household of imported statements only", () => {
  test("account health says the imports are not synced; nothing counts as a bank to reconnect", async () => {
    // The last visit was the load above; the import comes after it.
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Amount\n2026-03-02,Grocer,-40.00\n2026-03-03,Pharmacy,-12.50\n", label: "Checking" });
    await loadAt(w, "/dashboard");
    const health = w.page.locator('[data-card="health"]');
    await expect.poll(() => health.textContent()).toContain("No bank linked");
    expect(await health.locator("[data-health-imported]").textContent()).toBe("1 imported account is not synced: import a newer file to bring it up to date.");
    expect(await health.textContent()).not.toMatch(/syncing cleanly|institutions? linked|\d+\/\d+ active/);
    const since = await w.page.locator('[data-card="since"]').textContent();
    expect(since).not.toMatch(/Reconnect[1-9]/);
    await checkPage(w, "page-dashboard-imported-only");
  });
});

describe("a CSRS employee not yet eligible at the planned date", () => {
  test("the FERS card gives the retirement page's CSRS figure and says the user is not eligible", async () => {
    // 58 with under 20 years of service at the planned date: CSRS asks 55 with 30 or 60 with 20.
    await command(w, "tsp_profile_upsert", { dto: { ...PROFILE, retirementDate: "2033-06-01", currentYos: 10 } });
    await loadAt(w, "/retirement");
    await w.page.getByLabel("Retirement system").selectOption("CSRS");
    await expect.poll(() => (callsOf(w, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs.systemOverride).toBe("CSRS");
    const pagePension = w.page.locator("[data-annual-pension]");
    // Five years earn an annuity that waits for 62: the card says so, not "not eligible".
    await expect.poll(() => w.page.getByText("deferred to 62", { exact: true }).count(), { timeout: 30_000 }).toBe(1);
    // A year of unused sick leave adds nothing to a deferred annuity (5 U.S.C. § 8339(m)),
    // on the page and on the dashboard alike.
    await w.page.getByLabel("Unused sick leave (hours)").fill("2087");
    await expect.poll(async () => (await command<{ sickLeaveHours: number }>(w, "retirement_inputs_get")).sickLeaveHours).toBe(2087);
    await expect.poll(() => w.page.getByText("Unused sick leave is not credited to a deferred annuity (5 U.S.C. § 8339(m)).", { exact: true }).count(), { timeout: 30_000 }).toBe(1);
    expect(await w.page.getByText("Sick-leave added to service", { exact: true }).locator("xpath=following-sibling::*[1]").textContent()).toBe("0 months");
    await expect.poll(() => pagePension.textContent(), { timeout: 30_000 }).toMatch(/^\$\d/);
    const onRetirementPage = await pagePension.textContent();

    await loadAt(w, "/dashboard");
    await w.page.getByRole("tab", { name: "CSRS", exact: true }).click();
    const notice = w.page.locator("[data-fers-ineligible]");
    await expect.poll(() => notice.count()).toBe(1);
    expect(await notice.locator("p").first().textContent()).toBe("Not eligible for an immediate pension on 2033-06-01");
    expect(await w.page.locator("[data-fers-annual]").textContent()).toBe(onRetirementPage);
    expect(await w.page.locator("[data-fers-system]").textContent()).toBe("CSRS");
    // No FERS arithmetic beside it: no minimum retirement age, no rough estimate.
    expect(await w.page.locator("[data-fers-basis]").count()).toBe(0);
    expect(await w.page.getByText("Earliest retirement date").count()).toBe(0);
    await checkPage(w, "page-dashboard-csrs-not-eligible");
  });
});

// A new user who has not planned a retirement date: the twin cannot value the pension.
describe("a CSRS employee without a planned retirement date", () => {
  let fresh: MainWindow;
  afterAll(async () => {
    await fresh?.stop();
  });
  test("the card names CSRS and says what is missing instead of a FERS estimate", async () => {
    fresh = await startMainWindow({ now: NOW });
    await openMain(fresh, "/dashboard");
    await acknowledgeDisclaimer(fresh);
    // Hired 1982 (44 years of service), no retirement date.
    await command(fresh, "tsp_profile_upsert", { dto: { ...PROFILE, birthDate: "1960-05-01", retirementDate: null, currentYos: 44 } });
    await loadAt(fresh, "/retirement");
    await fresh.page.getByLabel("Retirement system").selectOption("CSRS");
    await expect.poll(() => (callsOf(fresh, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs.systemOverride).toBe("CSRS");
    await loadAt(fresh, "/dashboard");
    await fresh.page.getByRole("tab", { name: "CSRS", exact: true }).click();
    const panel = fresh.page.locator("#fed-panel");
    await expect.poll(() => panel.textContent()).toContain("To value your CSRS pension, add your planned retirement date in Financial Profile.");
    expect(await fresh.page.locator("[data-fers-annual]").count()).toBe(0);
    expect(await fresh.page.getByRole("link", { name: "Edit CSRS profile" }).count()).toBe(1);
    await checkPage(fresh, "page-dashboard-csrs-missing-inputs");
  });
});

// Without a planned date the FERS card estimates the pension at the minimum retirement age
// (born 1970-06-15: 2027-06-15), as the law pays it there: with ten years less 5/12 % for each
// month under 62, with fewer than ten nothing, and the card asks for the date instead.
describe("a FERS employee without a planned retirement date", () => {
  let fresh: MainWindow;
  afterAll(async () => {
    await fresh?.stop();
  });
  test.each([
    // 22 years to the day, both days counted: 264 months at 1 % of $100,000, less 25 %.
    { hire: "2005-06-15", annual: "$16,500", missing: null },
    // 7 years at the MRA: no annuity is due then.
    { hire: "2020-01-06", annual: null, missing: "To value your FERS pension, add your planned retirement date in Financial Profile." },
  ])("hired $hire", async ({ hire, annual, missing }) => {
    if (!fresh) {
      fresh = await startMainWindow({ now: NOW });
      await openMain(fresh, "/dashboard");
      await acknowledgeDisclaimer(fresh);
    }
    await command(fresh, "tsp_profile_upsert", { dto: { ...PROFILE, birthDate: "1970-06-15", retirementDate: null } });
    await command(fresh, "tsp_profile_set_hire_date", { args: { hireDate: hire } });
    await loadAt(fresh, "/dashboard");
    await fresh.page.getByRole("tab", { name: "FERS", exact: true }).click();
    const panel = fresh.page.locator("#fed-panel");
    if (annual) {
      await expect.poll(() => fresh.page.locator("[data-fers-annual]").textContent()).toBe(annual);
      expect(await fresh.page.locator("[data-fers-basis]").textContent()).toMatch(/^Rough estimate at your earliest retirement age/);
    } else {
      await expect.poll(() => panel.textContent()).toContain(missing);
      expect(await fresh.page.locator("[data-fers-annual]").count()).toBe(0);
    }
    await checkPage(fresh, `page-dashboard-fers-rough-${hire}`);
  });
});
