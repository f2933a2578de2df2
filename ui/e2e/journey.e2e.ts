// One federal employee's first days with the program, against the real program: the
// setup wizard, then the pages a user fills in (retirement inputs, health plan, a goal
// with a tagged transaction, the forecast's raise), then the figures other pages build
// from those entries, each checked against the entry it comes from. The checks are
// gathered into one table so a run names every figure that went wrong at once.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";
import { internals } from "./support";

let w: MainWindow;
let setup: Page;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

// What the employee enters.
const BORN = "1975-06-01";
// 57, the minimum retirement age for 1975, with 30+ years; a month end, not the birthday,
// so every figure must count service to the date entered rather than the whole-year age.
const RETIRES = "2032-06-30";
const YOS = 25;
const GS = { grade: "GS-12", step: 5, locality: "DCB" };
const TSP_PCT = 10;
const SICK_HOURS = 1040;
const MILITARY_MONTHS = 48;
const FEHB_SINCE = "2019-01-06";

interface Check { what: string; got: unknown; want: unknown }
const checks: Check[] = [];
const check = (what: string, got: unknown, want: unknown) => checks.push({ what, got, want });
// Equal within a relative tolerance: a figure that should be `want` times another.
const near = (got: number, want: number, rel: number) => Math.abs(got - want) <= Math.abs(want) * rel;

interface Trace { inputs?: { name: string; value: unknown }[]; steps?: { description: string; resultCents?: number | null }[] }
interface Component { available?: boolean; valueCents?: number | null; missingInputs?: string[]; calcTrace?: Trace | null }
interface Twin {
  id: string;
  inputs: { user: { sickLeaveHours: number; militaryServiceYearsBought: number; fersCategory?: string; survivorElection?: string }; fehb?: { currentBiweeklyPremiumCents?: number | null } };
  outputs: { components: Record<string, Component> };
}
const traceInput = (c: Component | undefined, name: string) => c?.calcTrace?.inputs?.find((i) => i.name === name)?.value;

// The twin the retirement page recomputes on load, once it reflects `ready`.
async function twinAfterVisit(ready: (t: Twin) => boolean): Promise<Twin> {
  await loadAt(w, "/retirement");
  let latest: Twin | null = null;
  await expect.poll(async () => {
    latest = await command<Twin | null>(w, "twin_get_latest");
    return latest !== null && ready(latest);
  }, { timeout: 30_000 }).toBe(true);
  return latest!;
}

// The retirement page's save as stored, before the page loads again: a reload drops a
// save still on its way.
async function storedInputs(want: Record<string, unknown>): Promise<void> {
  await expect.poll(() => command<Record<string, unknown>>(w, "retirement_inputs_get")).toMatchObject(want);
}

async function openPage(url: string): Promise<Page> {
  const p = await w.browser.context.newPage();
  await p.goto(url);
  await p.waitForFunction((k) => typeof (window as never)[k] === "object", internals);
  return p;
}

// The program's today, and the FERS start date it derives from years of service.
const today = () => new Date().toISOString().slice(0, 10);
const daysBefore = (day: string, n: number) => new Date(Date.parse(`${day}T00:00:00Z`) - n * 86_400_000).toISOString().slice(0, 10);

beforeAll(async () => {
  w = await startMainWindow();
  const shown = w.host.nextShow("setup");
  await openMain(w, "/dashboard");
  setup = await openPage(await shown);
});
afterAll(async () => {
  await w?.stop();
});

describe("a federal employee's journey", () => {
  // One walk through every page: on a busy or small machine it takes minutes; each step has its own wait.
  test("the wizard, the pages a user fills in, and every figure built from them", async () => {
    // ---- The setup wizard ----
    const step = () => setup.evaluate(() => document.querySelector<HTMLElement>("section:not([hidden])")?.dataset.step);
    const button = (action: string) => setup.locator(`section:not([hidden]) [data-action="${action}"]`);
    await button("next").click();
    await expect.poll(step).toBe("name");
    await setup.fill("#nameInput", "Jordan Reyes");
    await button("save-name").click();
    await expect.poll(step).toBe("ai");
    await button("skip-ai").click();
    await expect.poll(step).toBe("disclaimer");
    await button("ack").click();
    await expect.poll(step).toBe("pay");
    await setup.fill("#payBirthDate", BORN);
    await setup.fill("#payRetirementDate", RETIRES);
    await expect.poll(() => setup.locator("#payLocality option").count()).toBeGreaterThan(50);
    await setup.selectOption("#payGsGrade", GS.grade);
    await setup.selectOption("#payGsStep", String(GS.step));
    await setup.selectOption("#payLocality", GS.locality);
    const salary = await command<number>(w, "settings_gs_salary_lookup", { args: GS });
    await expect.poll(async () => Number(await setup.inputValue("#payAnnualBasicPay"))).toBe(salary);
    await setup.fill("#payYos", String(YOS));
    await button("save-pay").click();
    await expect.poll(step).toBe("tsp");
    await setup.fill("#tspEmpPct", String(TSP_PCT));
    await setup.fill("#tspBalance", "180000");
    await button("save-tsp").click();
    await expect.poll(step).toBe("done");
    const mainShown = w.host.nextShow("main");
    await button("open").click();
    await mainShown;
    // The program closes the setup window here; its page would go on sharing the main
    // window's renderer.
    await setup.close();
    await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await w.page.waitForFunction(() => !document.getElementById("tb-disclaimer-title"));

    // ---- The twin before any retirement input: regular FERS, no sick leave, no military ----
    const fersStart = daysBefore(today(), Math.round(YOS * 365.25));
    const before = await twinAfterVisit(() => true);
    const pension0 = before.outputs.components.pension;
    check("pension valued before the retirement inputs", pension0?.available, true);
    check("FEHB in retirement before a plan is chosen", before.outputs.components.fehbInRetirement?.available, false);
    const years0 = Number(traceInput(pension0, "Years of service at retirement"));
    // With no salary history, the pay from the wizard values the pension on the retirement
    // page too, over the service up to retirement: the same figure as the dashboard's.
    const pagePension = w.page.locator("[data-annual-pension]");
    await expect.poll(() => pagePension.textContent(), { timeout: 30_000 }).toMatch(/^\$\d/);
    const onRetirementPage = await pagePension.textContent();
    await loadAt(w, "/dashboard");
    await w.page.getByRole("tab", { name: "FERS", exact: true }).click();
    const onDashboard = await w.page.locator("[data-fers-annual]").textContent();
    check("the retirement page's pension is the dashboard's", onRetirementPage, onDashboard);
    await loadAt(w, "/retirement");

    // ---- The retirement page: sick leave and a deposited military buy-back ----
    await w.page.getByLabel("Unused sick leave (hours)").fill(String(SICK_HOURS));
    await w.page.getByLabel("Military service months").fill(String(MILITARY_MONTHS));
    await w.page.getByLabel("Military service buyback paid off").check();
    await expect.poll(() => (callsOf(w, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs)
      .toMatchObject({ sickLeaveHours: SICK_HOURS, militaryMonths: MILITARY_MONTHS, militaryDeposited: true });
    await storedInputs({ sickLeaveHours: SICK_HOURS, militaryMonths: MILITARY_MONTHS, militaryDeposited: true });
    const credited = await twinAfterVisit((t) => t.inputs.user.sickLeaveHours === SICK_HOURS && t.inputs.user.militaryServiceYearsBought > 0);
    const pension1 = credited.outputs.components.pension;
    check("twin sick leave hours", credited.inputs.user.sickLeaveHours, SICK_HOURS);
    check("twin military years bought back", credited.inputs.user.militaryServiceYearsBought, MILITARY_MONTHS / 12);
    check("pension trace: sick leave", traceInput(pension1, "Sick leave at retirement"), `${SICK_HOURS} hours`);
    check("pension trace: military deposit", traceInput(pension1, "Military service deposit"), `${MILITARY_MONTHS / 12} years bought back`);
    // 1 % a year either way: the value grows with the service, 2,087 hours a year of sick leave.
    const years1 = years0 + MILITARY_MONTHS / 12 + SICK_HOURS / 2087;
    const ratio1 = (pension1?.valueCents ?? 0) / (pension0?.valueCents ?? 1);
    check(`pension grows by the added service (${years0} → ${years1.toFixed(2)} years)`, near(ratio1, years1 / years0, 0.005), true);

    // ---- The special category: law enforcement ----
    await w.page.getByLabel("Retirement system").selectOption("FERS_SPECIAL");
    await w.page.getByLabel("Special-provisions role").selectOption("leo");
    await expect.poll(() => (callsOf(w, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs.category).toBe("leo");
    await storedInputs({ category: "leo" });
    const leo = await twinAfterVisit((t) => t.inputs.user.fersCategory === "leo");
    const pension2 = leo.outputs.components.pension;
    check("twin category", leo.inputs.user.fersCategory, "leo");
    check("pension trace: category", traceInput(pension2, "Retirement category"), "leo");
    // 1.7 % for the first 20 years and 1 % after, against 1 % for all of it; and raised
    // 2 % a year from retirement against prices rising 3 %, where regular FERS waits for 62.
    // Retiring at 57, 30 years to 87 at 3 % real, q = 1.02/1.03: the LEO's years sum to
    // Σ q^(y−1) ÷ 1.03^y = 17.4408, regular FERS's to Σ y≤6 1.03^−(y−1) ÷ 1.03^y +
    // Σ y>6 1.03^−5 q^(y−6) ÷ 1.03^y = 16.0542: 1.08637 times as much a dollar.
    const ratio2 = (pension2?.valueCents ?? 0) / (pension1?.valueCents ?? 1);
    check("LEO pension against regular FERS for the same service", near(ratio2, ((years1 + 14) / years1) * 1.08637, 0.005), true);
    await checkPage(w, "journey-retirement");

    // ---- Survivor benefit: a full election keeps 90 % of the annuity, on every page ----
    await w.page.getByLabel("Election", { exact: true }).selectOption("full");
    await expect.poll(() => (callsOf(w, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs.survivorElection).toBe("full");
    await storedInputs({ survivorElection: "full" });
    const survivor = await twinAfterVisit((t) => t.inputs.user.survivorElection === "full");
    const netOf = (t: Twin) => t.outputs.components.pension?.calcTrace?.steps?.find((s) => s.description.startsWith("Net annual"))?.resultCents ?? 0;
    check("twin pension trace: survivor benefit", traceInput(survivor.outputs.components.pension, "Survivor benefit"), "full");
    check("the full survivor benefit costs 10 % of the annuity", near(netOf(survivor), netOf(leo) * 0.9, 0.0005), true);
    await expect.poll(() => pagePension.textContent(), { timeout: 30_000 }).toMatch(/^\$\d/);
    const reducedOnPage = await pagePension.textContent();
    await loadAt(w, "/dashboard");
    await w.page.getByRole("tab", { name: "FERS", exact: true }).click();
    check("with a survivor benefit, the retirement page's pension is the dashboard's", reducedOnPage, await w.page.locator("[data-fers-annual]").textContent());
    await loadAt(w, "/retirement");
    await w.page.getByLabel("Election", { exact: true }).selectOption("none");
    await expect.poll(() => (callsOf(w, "retirement_inputs_save").at(-1)?.args as { args: { inputs: Record<string, unknown> } } | undefined)?.args.inputs.survivorElection).toBe("none");

    // ---- Health plans: the current plan ----
    await loadAt(w, "/fehb-plans");
    const card = w.page.getByRole("region", { name: "Your current plan" });
    const plan = card.getByRole("combobox", { name: "Plan", exact: true });
    await expect.poll(() => plan.locator("option").count()).toBeGreaterThan(1);
    const code = (await plan.locator("option").nth(1).getAttribute("value"))!;
    await plan.selectOption(code);
    await card.getByRole("combobox", { name: "Enrollment type" }).selectOption("self_and_family");
    await card.getByLabel("Enrolled in FEHB since").fill(FEHB_SINCE);
    await card.getByRole("button", { name: "Save current plan" }).click();
    await expect.poll(() => callsOf(w, "settings_set_fehb_current_plan").length).toBe(1);
    const premiums = await command<{ planCode: string; enrollment: string; biweeklyEmployeeCents: number }[]>(w, "calendar_fehb_premiums_2026");
    const premium = premiums.find((p) => p.planCode === code && p.enrollment === "self_and_family")!.biweeklyEmployeeCents;
    const fehb = await twinAfterVisit((t) => t.outputs.components.fehbInRetirement?.available === true);
    check("twin FEHB premium is the plan's share from the table", fehb.inputs.fehb?.currentBiweeklyPremiumCents, premium);
    check("FEHB in retirement valued", (fehb.outputs.components.fehbInRetirement?.valueCents ?? 0) > 0, true);

    // ---- Tax summary: the TSP contributions of the year ----
    const year = Number(today().slice(0, 4));
    await loadAt(w, `/tax-export?year=${year}`);
    const tsp = w.page.getByRole("region", { name: "TSP contributions" });
    await expect.poll(() => tsp.textContent()).toContain("Total contributions");
    const tspText = (await tsp.textContent()) ?? "";
    const money = (cents: number) => `$${(cents / 100).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
    const wantTsp = Math.round(salary * 100 * (TSP_PCT / 100));
    check("tax year's TSP total is the rate times the basic pay", tspText.includes(`Total contributions${money(wantTsp)}`), true);
    check("tax year's TSP rate", tspText.includes(`Effective rate${TSP_PCT.toFixed(1)}%`), true);
    check("tax year's salary", tspText.includes(`day-weighted salary of ${money(salary * 100)}`), true);

    // ---- Two months of pay and savings transfers from the bank's file ----
    const paydays = ["2026-10-09", "2026-10-23", "2026-11-06", "2026-11-20", "2026-12-04"];
    await command(w, "accounts_import_csv", {
      csvText: `Date,Description,Debit,Credit\n${paydays.map((d) => `${d},DFAS-IN CIV PAY,,3245.18`).join("\n")}\n2026-12-01,Piggy Bank Co,200.00,\n2026-12-02,Rainy Day Jar,150.00,\n`,
      label: "Checking",
    });

    // ---- Savings goal counted from tagged transactions ----
    await loadAt(w, "/savings-goals");
    await w.page.getByRole("button", { name: "New goal" }).first().click();
    await w.page.getByLabel("Goal name").fill("Rainy day");
    await w.page.getByLabel("Target ($)").fill("1000");
    await w.page.getByLabel("Progress source").selectOption("tagged_transactions");
    await w.page.getByLabel("Contribution tag").fill("rainy day");
    await w.page.getByRole("button", { name: "Create goal" }).click();
    await expect.poll(toasts).toContain("Created “Rainy day”");

    // Tagged on the transactions page: a new tag "Rainy Day" on the $200 one.
    await loadAt(w, "/transactions");
    const row = (text: string) => w.page.locator("[data-txn-id]").filter({ hasText: text });
    await expect.poll(() => row("Piggy Bank Co").count()).toBe(1);
    const detailsOf = async (text: string) => {
      const id = (await row(text).getAttribute("data-txn-id"))!;
      await row(text).getByRole("button", { name: "Expand details" }).click();
      return { id, panel: w.page.locator(`[data-details-for="${id}"]`) };
    };
    const transfer = await detailsOf("Piggy Bank Co");
    await transfer.panel.getByRole("button", { name: "Tags" }).click();
    const editor = transfer.panel.getByRole("region", { name: "Tags" });
    await editor.getByLabel("New tag").fill("Rainy Day");
    await editor.getByRole("button", { name: "Create", exact: true }).click();
    await expect.poll(() => editor.getByRole("button", { name: "Rainy Day", exact: true }).count()).toBe(1);
    await editor.getByRole("button", { name: "Rainy Day", exact: true }).click();
    await expect.poll(() => callsOf(w, "transactions_tags_set_for_txn").length).toBe(1);
    const progress = async () => {
      await loadAt(w, "/savings-goals");
      const bar = w.page.getByRole("progressbar", { name: "Rainy day progress" });
      await expect.poll(() => bar.count()).toBe(1);
      return w.page.locator('[aria-label="Rainy day"] [data-goal-balance]').textContent();
    };
    check("goal counts the tagged transaction", await progress(), "$200 of $1,000");

    // The $150 one counted toward the goal by hand, then the tag deleted: only the link is left.
    await loadAt(w, "/transactions");
    await expect.poll(() => row("Rainy Day Jar").count()).toBe(1);
    const move = await detailsOf("Rainy Day Jar");
    await move.panel.getByLabel("Count toward goal").selectOption({ label: "Rainy day" });
    await expect.poll(toasts).toContain("Counts toward “Rainy day”");
    check("goal counts the tagged and the linked transaction", await progress(), "$350 of $1,000");
    await loadAt(w, "/transactions");
    await expect.poll(() => row("Piggy Bank Co").count()).toBe(1);
    const again = await detailsOf("Piggy Bank Co");
    await again.panel.getByRole("button", { name: "Tags" }).click();
    const editor2 = again.panel.getByRole("region", { name: "Tags" });
    await editor2.getByRole("button", { name: "Delete a tag…" }).click();
    w.page.once("dialog", (d) => void d.accept());
    await editor2.getByRole("button", { name: "Delete tag Rainy Day" }).click();
    await expect.poll(toasts).toContain('Deleted tag "Rainy Day"');
    check("tags left after the delete", (await command<unknown[]>(w, "transactions_tags_list")).length, 0);
    check("goal after the tag is deleted", await progress(), "$150 of $1,000");
    await checkPage(w, "journey-savings-goals");

    // ---- Budgets: the suggested starter set ----
    await loadAt(w, "/plans?tab=budgets");
    await w.page.getByRole("button", { name: "Start with suggested budgets" }).click();
    await expect.poll(toasts).toContain("Added 6 suggested budgets.");
    await expect.poll(() => w.page.locator("[data-budget]").count()).toBe(6);
    check("suggested budgets stored", (await command<unknown[]>(w, "budget_list")).length, 6);
    await checkPage(w, "journey-budgets");

    // ---- The forecast: the found federal salary and the yearly raise ----
    await loadAt(w, "/forecast");
    const offer = w.page.locator("[data-income-suggestion]");
    await expect.poll(() => offer.count()).toBe(1);
    await offer.getByRole("button", { name: /^Add / }).click();
    await expect.poll(() => offer.count()).toBe(0);
    const [pay] = await command<{ sourceType: string; federalMetadata: { grade: number; locality: string } | null }[]>(w, "forecast_income_list");
    check("forecast income is a federal salary from the GS profile", [pay?.sourceType, pay?.federalMetadata?.grade, pay?.federalMetadata?.locality], ["federal_salary", 12, GS.locality]);
    const january = w.page.locator(`[data-forecast-month="${year + 1}-01"] [data-cell="inflow"]`);
    const december = w.page.locator(`[data-forecast-month="${year}-12"] [data-cell="inflow"]`);
    const raiseTo = async (pct: number) => {
      await w.page.getByLabel("Yearly raise (%)").fill(String(pct));
      await w.page.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { colaPercent: number } } | undefined)?.inputs.colaPercent).toBe(pct);
      await expect.poll(() => january.textContent()).toMatch(/^\$/);
    };
    const dollars = (t: string | null) => Number((t ?? "").replace(/[$,]/g, ""));
    await raiseTo(0);
    await expect.poll(async () => dollars(await january.textContent())).toBeGreaterThan(0);
    const flat = dollars(await january.textContent());
    const decFlat = dollars(await december.textContent());
    await raiseTo(3);
    await expect.poll(async () => dollars(await january.textContent())).not.toBe(flat);
    check("a 3 % raise lifts January's income", dollars(await january.textContent()) > flat, true);
    check("the raise leaves December alone", dollars(await december.textContent()), decFlat);

    // ---- PSLF: the timeline starts at the FERS start date the years of service gave ----
    const pslf = await command<{ fersStartDate: string | null }>(w, "pslf_info_get");
    check("FERS start date from years of service", pslf.fersStartDate, fersStart);
    await loadAt(w, "/pslf");
    // The stored profile is shown first: a count typed before it lands would be replaced.
    // Without a loan entered the page draws no timeline; the count typed gives one.
    await expect.poll(() => w.page.getByLabel("Qualifying payments made", { exact: true }).isEnabled()).toBe(true);
    await w.page.getByLabel("Qualifying payments made", { exact: true }).fill("24");
    await expect.poll(() => w.page.locator("[data-pslf-start]").textContent()).toMatch(/^Started /);
    check("PSLF timeline start", await w.page.locator("[data-pslf-start]").textContent(), `Started ${formatMonthYear(fersStart)}`);
    // The 96 payments left are made from this month on, whenever the employment started.
    const now = new Date();
    const forgiven = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 96, 1)).toISOString().slice(0, 10);
    await expect.poll(() => w.page.locator("[data-pslf-forgiven]").textContent()).toBe(`Forgiven ${formatMonthYear(forgiven)}`);
    check("PSLF forgiveness 96 months from now", await w.page.locator("[data-pslf-forgiven]").textContent(), `Forgiven ${formatMonthYear(forgiven)}`);

    expect(checks.filter((c) => JSON.stringify(c.got) !== JSON.stringify(c.want))).toEqual([]);
  }, 900_000);
});
