// The important dates and investments pages against the real program.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

const NOW = new Date("2026-01-30T12:00:00-05:00");

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/calendar");
  // The program's own decision passes (after a save's recompute) date today as the page does.
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  if (w) await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
});

describe("important dates page", () => {
  test("an impossible month falls back to the current one; the year is today's without grid view", async () => {
    await loadAt(w, "/calendar?view=grid&ym=2026-13");
    await expect.poll(() => w.page.locator("[data-month-title]").textContent()).toBe("January 2026");
    expect(callsOf(w, "calendar_federal_events_for_year").at(-1)?.args).toEqual({ args: { year: 2026 } });
    await loadAt(w, "/calendar?ym=2027-03");
    await expect.poll(() => w.page.locator("[data-month-title]").textContent()).toBe("March 2027");
    expect(callsOf(w, "calendar_federal_events_for_year").at(-1)?.args).toEqual({ args: { year: 2026 } });
    await loadAt(w, "/calendar?view=grid&ym=2027-03");
    await expect.poll(() => callsOf(w, "calendar_federal_events_for_year").at(-1)?.args).toEqual({ args: { year: 2027 } });
  });

  test("Refresh decisions runs a detection pass for today and reports it", async () => {
    await loadAt(w, "/calendar");
    await expect.poll(() => w.page.getByRole("button", { name: "Refresh decisions" }).count()).toBe(1);
    // With nothing entered yet, the page says what to fill in and where.
    const empty = w.page.locator("[data-decisions-empty]");
    await expect.poll(() => empty.textContent()).toMatch(/^Most decisions come from your date of birth, your years of federal service and your pay history\. Enter them under Your info/);
    expect(await empty.getByRole("link", { name: "Your info" }).getAttribute("href")).toBe("/financial-profile");
    await w.page.getByRole("button", { name: "Refresh decisions" }).click();
    await expect.poll(async () => (await toasts()).some((t) => /^Refreshed: \d+ new, \d+ updated, \d+ expired/.test(t))).toBe(true);
    // Said beside the button as well, where the user is looking.
    await expect.poll(() => w.page.locator("[data-refresh-status]").textContent()).toMatch(/^Decisions checked: /);
    expect(callsOf(w, "calendar_refresh_decisions").at(-1)?.args).toEqual({ args: { today: "2026-01-30" } });
    await checkPage(w, "page-calendar");
    await w.page.locator('[data-day="2026-01-30"]').click();
    await expect.poll(() => w.page.getByRole("button", { name: "Close" }).count()).toBe(1);
    await checkPage(w, "page-calendar-day");
  });

  // The survivor-benefit election is made at retirement: the date the user entered, not
  // the birthday at that age.
  test("the retirement decisions are dated by the retirement date entered", async () => {
    await command(w, "tsp_profile_upsert", { dto: {
      currentBalanceDollars: 90000, allocationMode: "custom", selectedLFund: null, allocG: 100, allocF: 0, allocC: 0, allocS: 0, allocI: 0, rothPct: 0,
      priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1964-09-01", retirementDate: "2026-09-30",
      currentYos: 30, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
    } });
    await loadAt(w, "/retirement");
    await expect.poll(async () => (await command<{ inputs: { tsp: { profile?: { retirementDate?: string } } } } | null>(w, "twin_get_latest"))?.inputs.tsp.profile?.retirementDate, { timeout: 30_000 }).toBe("2026-09-30");
    await loadAt(w, "/calendar");
    const refresh = w.page.getByRole("button", { name: "Refresh decisions" });
    const sbp = w.page.locator('[data-decision="SBP election (irrevocable)"]');
    // On a busy machine the twin's recompute after the save can land after a first refresh.
    await expect.poll(async () => {
      if ((await sbp.count()) === 0) await refresh.click();
      return sbp.count();
    }).toBe(1);
    expect(await sbp.textContent()).toContain("Your planned retirement is 2026-09-30.");
    expect(await sbp.textContent()).toContain("Key date 2026-09-30");
    await checkPage(w, "page-calendar-retirement");
  });
});

// Each system's member reads words on every chip and the name of their own system in
// every reminder: born 1970 (MRA January 2027), twelve years served, retiring 2026-09-30.
describe("important dates in each retirement system's words", () => {
  const KIND_WORDS = ["Retirement eligibility", "MRA + 10 retirement", "Supplement earnings test", "TSP catch-up", "FEHB five-year rule", "30 years of service", "TSP loan payoff", "Survivor benefit election", "Open Season"];
  const SYSTEMS = [
    { name: "FERS", tsp: "FERS", inputs: {}, own: "FERS", other: "FSPS" },
    { name: "FSPS", tsp: "FERS", inputs: { foreignService: true }, own: "FSPS", other: "FERS" },
    { name: "CSRS", tsp: "FERS", inputs: { systemOverride: "CSRS" }, own: null, other: "FERS annuity" },
    { name: "CSRS Offset", tsp: "FERS", inputs: { systemOverride: "CSRS_OFFSET" }, own: null, other: "CSRS OFFSET" },
    { name: "military (BRS)", tsp: "BRS", inputs: {}, own: "FERS", other: "FSPS" },
  ];
  const inputs = (over: Record<string, unknown>) => ({ args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null, ...over } } });
  test.each(SYSTEMS.map((c) => [c.name, c] as const))("%s", async (_, c) => {
    await command(w, "tsp_profile_upsert", { dto: {
      currentBalanceDollars: 90000, allocationMode: "custom", selectedLFund: null, allocG: 100, allocF: 0, allocC: 0, allocS: 0, allocI: 0, rothPct: 0,
      priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: c.tsp, birthDate: "1970-01-15", retirementDate: "2026-09-30",
      currentYos: 12, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
    } });
    await command(w, "retirement_inputs_save", inputs(c.inputs));
    await loadAt(w, "/calendar");
    const refresh = w.page.getByRole("button", { name: "Refresh decisions" });
    await refresh.click();
    // Said beside the button once the pass has run and the list is read again: until then
    // the list is the one the page opened with, the decisions of the system before.
    await expect.poll(() => w.page.locator("[data-refresh-status]").textContent(), { message: c.name }).toMatch(/^Decisions checked: /);
    const open = w.page.locator("[data-decision]");
    const sbp = w.page.locator('[data-decision="SBP election (irrevocable)"]');
    await expect.poll(() => sbp.count(), { message: c.name }).toBe(1);
    // The list is read beside the twin's recompute after the save, which can land after
    // the first refresh: refresh until the decisions are of this system.
    await expect.poll(async () => {
      const shown = (await open.allTextContents()).join("\n");
      if (shown.includes(c.other)) await refresh.click();
      return shown.includes(c.other);
    }, { message: c.name }).toBe(false);
    const chips = await w.page.locator("[data-decision-kind]").allTextContents();
    expect(chips.length, c.name).toBeGreaterThan(0);
    for (const chip of chips) expect(KIND_WORDS, `${c.name}: ${chip}`).toContain(chip);
    expect(await w.page.locator('[data-decision="SBP election (irrevocable)"] [data-decision-kind]').textContent()).toBe("Survivor benefit election");
    const text = (await open.allTextContents()).join("\n");
    expect(text, c.name).not.toMatch(/undefined|NaN|[a-z]+_[a-z]+/);
    expect(text, c.name).not.toContain(c.other);
    const immediate = w.page.locator('[data-decision="MRA+10 — retire now (with reduction)"]');
    if (c.own) {
      await expect.poll(() => immediate.textContent(), { message: c.name }).toContain(`you can retire now and start the ${c.own} annuity`);
      expect(await w.page.locator('[data-decision="MRA+10 — deferred (claim at 62, no FEHB)"]').textContent(), c.name).toContain(`claim ${c.own} annuity at age 62`);
      expect(await immediate.locator("[data-decision-kind]").textContent()).toBe("MRA + 10 retirement");
    } else {
      // CSRS has no MRA+10.
      expect(await immediate.count(), c.name).toBe(0);
    }
    if (c.name === "FSPS") await checkPage(w, "page-calendar-fsps");
  });
});

describe("investments page", () => {
  test("with nothing linked: the empty panel, and a sync reports what the core answered", async () => {
    await loadAt(w, "/investments");
    await expect.poll(() => w.page.getByRole("heading", { name: "No brokerage holdings yet" }).count()).toBe(1);
    expect(await w.page.locator("[data-investments-lede]").textContent()).toBe("No linked brokerage or investment accounts yet. Link one on Accounts, then run “Sync holdings”.");
    // The shell's start-up refresh lists items too, without the disconnected ones, and may come later.
    expect(callsOf(w, "plaid_items_list").map((c) => c.args)).toContainEqual({ args: { includeDisconnected: true } });
    await checkPage(w, "page-investments-empty");
    await w.page.getByRole("button", { name: "Sync holdings" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t === "No bank is linked. Connect one on the Accounts page first." || t.startsWith("Syncing Plaid holdings: "))).toBe(true);
  });

  test("an imported bank file holds no investments: still the empty panel, no share of nothing in stocks", async () => {
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Amount\n2026-01-05,Grocer,40.00\n", label: "Checking" });
    await loadAt(w, "/investments");
    await expect.poll(() => w.page.getByRole("heading", { name: "No brokerage holdings yet" }).count()).toBe(1);
    expect(await w.page.getByText(/in stocks/).count()).toBe(0);
  });
});
