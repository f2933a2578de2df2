// The household pages against the real program: the budget and bills hub, tax summary,
// net worth, savings goals and the cash-flow forecast, with fixtures through real commands.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatCents, formatMoneyDollars } from "../src/format/money";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, withClockHeld, type MainWindow } from "./main_window";

// A Sunday noon in the harness's time zone.
const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
const heading = () => w.page.locator("h1").first().textContent();
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/plans");
  await acknowledgeDisclaimer(w);
  await command(w, "accounts_import_csv", {
    csvText: "Date,Description,Amount\n2024-05-02,City Clinic,80.00\n2024-07-09,Red Cross,50.00\n2026-03-02,Green Grocer,120.25\n2026-03-05,PAYMENT THANK YOU,400.00\n2026-03-09,Corner Cafe,6.50\n",
    label: "Checking",
  });
});
afterAll(async () => {
  await w?.stop();
});

interface Row { id: string; date: string; rawDescription?: string; merchantName?: string; amountCents: number }
const rowsIn = (startDate: string, endDate: string) => command<Row[]>(w, "transactions_list", { filter: { startDate, endDate, limit: 100 } });

describe("budget and bills hub", () => {
  test("the old bills address opens the hub on Bills; a biweekly bill from the 3rd is due 3, 17 and 31", async () => {
    await command(w, "recurring_bills_create", { input: { name: "Daycare", normalizedMerchant: "daycare", cadence: "biweekly", amountClass: "fixed", expectedAmountCents: 30_000, expectedDayOfMonth: 3, enabled: true, source: "manual" } });
    await loadAt(w, "/recurring-bills");
    await expect.poll(() => new URL(w.page.url()).search).toBe("?tab=bills");
    await expect.poll(() => w.page.getByRole("tab", { name: "Bills", selected: true }).count()).toBe(1);
    await expect.poll(() => w.page.locator('[data-bill-row="Daycare"]').evaluateAll((els) => els.map((e) => e.getAttribute("data-day")))).toEqual(["3", "17", "31"]);
    await checkPage(w, "page-plans-bills");
    // The tab list follows the arrow keys.
    await w.page.getByRole("tab", { name: "Bills" }).focus();
    await w.page.keyboard.press("ArrowRight");
    await expect.poll(() => w.page.getByRole("tab", { name: "Budgets", selected: true }).count()).toBe(1);
  });

  test("a day skip takes one occurrence off the bills total", async () => {
    await loadAt(w, "/plans?tab=bills");
    const bills = () => w.page.getByRole("tabpanel").locator('[data-bill-row="Daycare"]');
    await expect.poll(() => bills().count()).toBe(3);
    // 300 x 26 / 12 = 650 a month.
    await w.page.getByRole("tab", { name: "Overview" }).click();
    await expect.poll(() => w.page.locator('[data-tile="Bills"]').textContent()).toContain("$650/mo");
    await w.page.getByRole("tab", { name: "Bills" }).click();
    await w.page.getByRole("button", { name: "Skip Daycare day 17 for March 2026" }).click();
    await expect.poll(() => callsOf(w, "recurring_bills_skip_for_month").at(-1)?.args).toEqual({ billId: expect.any(String), yearMonth: "2026-03", dayOfMonth: 17 });
    await w.page.getByRole("tab", { name: "Overview" }).click();
    await expect.poll(() => w.page.locator('[data-tile="Bills"]').textContent()).toContain("$350/mo");
    await checkPage(w, "page-plans-overview");
  });

  test("a bill amount or day that does not read is refused and the stored bill kept; $1,200.50 is read as written", async () => {
    const { id } = await command<{ id: string }>(w, "recurring_bills_create", { input: { name: "Water", normalizedMerchant: "water", cadence: "monthly", amountClass: "fixed", expectedAmountCents: 4_000, expectedDayOfMonth: 12, enabled: true, source: "manual" } });
    const stored = () => command<{ id: string; expectedAmountCents: number | null; expectedDayOfMonth: number | null }[]>(w, "recurring_bills_list").then((l) => l.find((b) => b.id === id));
    await loadAt(w, "/plans?tab=bills");
    await w.page.locator('[data-bill-row="Water"]').getByRole("button", { name: "Edit" }).click();
    const updates = callsOf(w, "recurring_bills_update").length;
    const amount = w.page.getByLabel("Expected amount ($)");
    const day = w.page.getByLabel("Day of month (1–31)");
    for (const [a, d, said] of [
      ["forty", "12", "Enter the amount in dollars, such as 142.30."],
      ["-40", "12", "Enter the amount in dollars, such as 142.30."],
      ["40", "40", "Enter the day of the month as a number from 1 to 31."],
    ]) {
      await amount.fill(a);
      await day.fill(d);
      await w.page.getByRole("button", { name: "Save bill" }).click();
      await expect.poll(toasts).toContain(said);
      await w.page.locator("[data-toast-kind]").evaluateAll((els) => els.forEach((e) => e.remove()));
    }
    expect(callsOf(w, "recurring_bills_update")).toHaveLength(updates);
    expect(await stored()).toMatchObject({ expectedAmountCents: 4_000, expectedDayOfMonth: 12 });
    await amount.fill("$1,200.50");
    await day.fill("12");
    await w.page.getByRole("button", { name: "Save bill" }).click();
    await expect.poll(toasts).toContain("Bill updated.");
    expect(await stored()).toMatchObject({ expectedAmountCents: 120_050, expectedDayOfMonth: 12 });
    await command(w, "recurring_bills_delete", { id });
  });

  test("the pace counts today; a card payment is neither a bill nor other spending; a past month is netted whole", async () => {
    await loadAt(w, "/plans?tab=other");
    await expect.poll(() => w.page.locator("[data-pace-days]").textContent()).toBe("÷ 17 days left · March 15 → 31");
    await expect.poll(() => w.page.locator("[data-other-row]").evaluateAll((els) => els.map((e) => e.getAttribute("data-other-row")).sort())).toEqual(["Corner Cafe", "Green Grocer"]);
    // A purchase reads with its minus, as on Transactions and the Excluded tab.
    expect(await w.page.locator('[data-other-row="Corner Cafe"] [data-ledger-amount]').textContent()).toBe("−$6.50");
    await checkPage(w, "page-plans-other");
    await w.page.getByRole("button", { name: "Previous month" }).click();
    await expect.poll(() => w.page.getByText("Net for February 2026").count()).toBe(1);
    expect(await w.page.locator("[data-pace-days]").textContent()).toBe("÷ 28 days · February 1 → 28");
  });

  test("a budget typed 12.5 caps at 1,250 cents, shown as $13", async () => {
    await loadAt(w, "/plans?tab=budgets");
    await w.page.getByRole("button", { name: "Add a budget" }).click();
    await w.page.getByLabel("Budget name").fill("Coffee");
    await w.page.getByLabel("Monthly cap ($)").fill("12.5");
    await w.page.getByRole("button", { name: "Add", exact: true }).click();
    await expect.poll(() => callsOf(w, "budget_create").at(-1)?.args).toEqual({ args: { input: { name: "Coffee", limit: 12.5, color: "#7DD3A8", plaidCats: [] } } });
    await expect.poll(() => w.page.locator("[data-budget-figures]").first().textContent()).toMatch(/ \/ \$13$/);
    await checkPage(w, "page-plans-budgets");
  });

  test("a failed read hides the month's figures behind a notice until a refresh succeeds", async () => {
    let fail = true;
    await w.page.route("**/ipc/budget_list", (r) => (fail ? r.fulfill({ status: 500, contentType: "text/plain", body: "internal_error" }) : r.continue()));
    await loadAt(w, "/plans");
    await expect.poll(() => w.page.locator("[data-hub-incomplete]").textContent()).toContain("Couldn't load budgets");
    expect(await w.page.locator("[data-remaining]").textContent()).toBe("—");
    fail = false;
    await w.page.locator("[data-hub-incomplete]").getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => w.page.locator("[data-hub-incomplete]").count()).toBe(0);
    await expect.poll(() => w.page.locator("[data-remaining]").textContent()).not.toBe("—");
    await w.page.unroute("**/ipc/budget_list");
  });

  test("Put back moves an excluded row into the month", async () => {
    const [cafe] = (await rowsIn("2026-03-01", "2026-03-31")).filter((r) => (r.rawDescription ?? r.merchantName) === "Corner Cafe");
    await command(w, "transactions_set_user_overlay", { transactionId: cafe.id, patch: { excluded: true } });
    await loadAt(w, "/plans?tab=excluded");
    await expect.poll(() => w.page.locator("[data-excluded-row]").count()).toBe(1);
    expect(await w.page.locator("[data-excluded-row] [data-ledger-amount]").textContent()).toBe("−$6.50");
    await checkPage(w, "page-plans-excluded");
    await w.page.getByRole("button", { name: "Put back" }).click();
    await expect.poll(toasts).toContain('Put "Corner Cafe" back in the plan.');
    await expect.poll(() => w.page.locator("[data-excluded-row]").count()).toBe(0);
  });
});

describe("tax summary", () => {
  test("Download CSV for 2024 saves the core's bytes under the year's name; ?year=1850 reads the current year", async () => {
    const rows = await rowsIn("2024-01-01", "2024-12-31");
    await command(w, "transactions_bulk_set_tax_category", { transactionIds: rows.map((r) => r.id), taxCategory: "medical_unreimbursed" });
    await loadAt(w, "/tax-export?year=2024");
    await expect.poll(heading).toBe("Year-end summary, ready for the preparer");
    const payload = await command(w, "tax_export_payload", { args: { inputs: { year: 2024 } } });
    const expected = await command<string>(w, "tax_export_csv", { args: { payload } });
    await checkPage(w, "page-tax-export");
    expect(await w.page.locator("[data-salt-cap]").textContent()).toContain("For 2024 the combined SALT deduction (state and local income, real estate and personal property taxes) is capped at $10,000");
    const [download] = await Promise.all([w.page.waitForEvent("download"), w.page.getByRole("button", { name: "Download CSV" }).click()]);
    expect(download.suggestedFilename()).toBe("tobrink-tax-export-2024.csv");
    const { readFile } = await import("node:fs/promises");
    expect(await readFile((await download.path())!, "utf8")).toBe(expected);
    await expect.poll(toasts).toContain("Downloaded tobrink-tax-export-2024.csv");
    await loadAt(w, "/tax-export?year=1850");
    await expect.poll(() => w.page.getByRole("group", { name: "Tax year" }).getByRole("button", { pressed: true }).textContent()).toBe(String(NOW.getUTCFullYear()));
    expect(callsOf(w, "tax_export_payload").at(-1)?.args).toEqual({ args: { inputs: { year: 2026 } } });
    // The raised cap of 2026, with its phase-down in words.
    await expect.poll(() => w.page.locator("[data-salt-cap]").textContent()).toContain("capped at $40,400 ($20,200 if married filing separately). Above $505,000 of modified adjusted gross income");
  });

  test("a tag no schedule knows (the rule editor's own example) is listed on its own, so the total adds up", async () => {
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Amount\n2023-04-11,Corner Pharmacy,45.00\n2023-06-02,City Clinic,100.00\n", label: "Checking" });
    const rows = await rowsIn("2023-01-01", "2023-12-31");
    await command(w, "transactions_bulk_set_tax_category", { transactionIds: rows.filter((r) => r.rawDescription === "Corner Pharmacy").map((r) => r.id), taxCategory: "medical_expenses" });
    await command(w, "transactions_bulk_set_tax_category", { transactionIds: rows.filter((r) => r.rawDescription === "City Clinic").map((r) => r.id), taxCategory: "medical_unreimbursed" });
    await loadAt(w, "/tax-export?year=2023");
    await expect.poll(() => w.page.locator("[data-summary-lines]").textContent()).toContain("Tax Year 2023");
    expect(await w.page.getByText("2 entries for 2023, totaling $145.00 across 2 categories", { exact: false }).count()).toBe(1);
    const known = w.page.locator('[data-tax-category="medical_unreimbursed"] [data-total]');
    const unknown = w.page.locator('[data-tax-category="medical_expenses"] [data-total]');
    expect(await known.textContent()).toBe("$100.00");
    expect(await unknown.textContent()).toBe("$45.00");
    expect(await w.page.getByRole("heading", { name: "Tags that are not tax categories" }).count()).toBe(1);
    expect(await w.page.locator("[data-unknown-tags]").textContent()).toContain("the printable summary leaves them out");
    // The summary walks the known categories only.
    expect(await w.page.locator("[data-summary-lines]").textContent()).not.toContain("medical_expenses");
    await w.page.locator('[data-tax-category="medical_expenses"] button').click();
    await expect.poll(() => w.page.locator("#drill-medical_expenses").textContent()).toContain("Corner Pharmacy");
    await checkPage(w, "page-tax-export-unknown-tag");
  });
});

describe("net worth", () => {
  test("without liabilities the ratio is ∞× and the column says None", async () => {
    await loadAt(w, "/net-worth");
    await expect.poll(heading).toBe("What you own, against what you owe.");
    await w.page.getByRole("button", { name: "Snapshot today" }).first().click();
    await expect.poll(() => w.page.locator("[data-nw-ratio]").textContent()).toBe("assets vs. debt ∞×");
    expect(await w.page.locator('[data-nw-column="Liabilities"]').getByText("None").count()).toBe(1);
    await checkPage(w, "page-net-worth");
  });

  test("an overdrawn checking account lowers the assets column to the net worth, as on the dashboard", async () => {
    // The imported checking account's balance is what left it: below zero.
    const latest = await command<{ total: number; assets: number; liabilities: number }>(w, "net_worth_latest");
    expect(latest.assets).toBeLessThan(0);
    expect(latest.liabilities).toBe(0);
    const compact = (d: number) => formatMoneyDollars(d, { compact: true });
    await loadAt(w, "/net-worth");
    const assets = w.page.locator('[data-nw-column="Assets"]');
    await expect.poll(() => assets.locator("[data-nw-column-total]").textContent()).toBe(compact(latest.assets));
    expect(await assets.locator(`[title="Cash: ${compact(latest.assets)}"]`).count()).toBe(1);
    expect(await w.page.locator('[data-nw-column="Liabilities"] [data-nw-column-total]').textContent()).toBe(compact(0));
    expect(await w.page.getByText(`${compact(latest.total)} net`).count()).toBe(1);
    // Below zero, the history draws no assets bar rather than a full one.
    expect(await w.page.locator('[data-nw-history-bar="assets"]').first().evaluate((e) => e.getBoundingClientRect().width)).toBe(0);
    await loadAt(w, "/dashboard");
    await expect.poll(() => w.page.locator("[data-networth-value]").textContent()).toBe(formatCents(latest.total * 100));
  });
});

describe("savings goals", () => {
  test("the create form offers no TSP year-to-date source; a manual goal records a snapshot", async () => {
    await loadAt(w, "/savings-goals");
    await w.page.getByRole("button", { name: "New goal" }).first().click();
    const options = await w.page.getByLabel("Progress source").locator("option").allTextContents();
    expect(options).toEqual(["Manual snapshots", "Linked account balance", "Tagged transactions"]);
    await w.page.getByLabel("Goal name").fill("Emergency fund");
    await w.page.getByLabel("Target ($)").fill("1000");
    await w.page.getByRole("button", { name: "Create goal" }).click();
    await expect.poll(toasts).toContain("Created “Emergency fund”");
    await w.page.getByRole("button", { name: "Add snapshot" }).click();
    await w.page.getByLabel("Balance ($)").fill("250");
    await w.page.getByRole("button", { name: "Save snapshot" }).click();
    await expect.poll(() => w.page.locator("[data-goal-balance]").textContent()).toBe("$250 of $1,000");
    await checkPage(w, "page-savings-goals");
  });

  test("the dashboard names the same pace as the goals page, and why it is unknown", async () => {
    await loadAt(w, "/savings-goals");
    const pace = w.page.locator("[data-goal-pace]");
    await expect.poll(() => pace.textContent()).toBe("pace unknown: no target date");
    await loadAt(w, "/dashboard");
    await expect.poll(() => pace.first().textContent()).toBe("pace unknown: no target date");
  });

  test("a tagged-transactions goal counts the transactions carrying its tag", async () => {
    await command(w, "savings_goals_create", { input: { name: "Groceries fund", targetAmountCents: 100_000, progressSource: "tagged_transactions", contributionTag: "groceries fund" } });
    const tag = await command<{ id: number }>(w, "transactions_tags_create", { input: { label: "Groceries Fund" } });
    const [grocer] = (await rowsIn("2026-03-01", "2026-03-31")).filter((r) => (r.rawDescription ?? r.merchantName) === "Green Grocer");
    await command(w, "transactions_tags_set_for_txn", { txnId: grocer.id, tagIds: [tag.id] });
    await loadAt(w, "/savings-goals");
    await expect.poll(() => w.page.getByRole("progressbar", { name: "Groceries fund progress" }).getAttribute("aria-valuenow")).toBe(String(Math.round((grocer.amountCents / 100_000) * 100)));
  });
});

describe("savings goal snapshots", () => {
  test("a recorded snapshot is removed from its goal and the balance follows", async () => {
    await loadAt(w, "/savings-goals");
    const goal = w.page.locator('[aria-label="Emergency fund"]');
    await goal.getByText("1 snapshot recorded").click();
    const [snap] = await command<{ id: number }[]>(w, "savings_goals_snapshots_list", { goalId: (await goal.locator("[data-goal-id]").getAttribute("data-goal-id"))! });
    w.page.once("dialog", (d) => void d.accept());
    await goal.getByRole("button", { name: /^Remove the \d{4}-\d\d-\d\d snapshot of Emergency fund$/ }).click();
    await expect.poll(toasts).toContain("Snapshot removed");
    expect(callsOf(w, "savings_goals_snapshots_delete").at(-1)?.args).toEqual({ goalId: expect.any(String), id: snap.id });
    await expect.poll(() => goal.locator("[data-goal-balance]").textContent()).toBe("$0 of $1,000");
    expect(await goal.getByText(/snapshots? recorded/).count()).toBe(0);
  });
});

describe("cash-flow forecast", () => {
  test("paychecks of a federal payer are offered on the page and added as a federal salary that the yearly raise moves", async () => {
    const paydays = ["2026-01-02", "2026-01-16", "2026-01-30", "2026-02-13", "2026-02-27", "2026-03-13"];
    await command(w, "accounts_import_csv", { csvText: `Date,Description,Debit,Credit\n${paydays.map((d) => `${d},DFAS-IN CIV PAY,,3245.18`).join("\n")}\n`, label: "Pay" });
    await command(w, "settings_set_gs_profile", { args: { profile: { gsGrade: "GS-12", gsStep: 5, localityPay: "DCB", gsStepAnchorDate: "2025-09-01" } } });
    await loadAt(w, "/forecast");
    const offer = w.page.locator("[data-income-suggestion]");
    await expect.poll(() => offer.count()).toBe(1);
    expect(await offer.textContent()).toContain("federal salary");
    await expect.poll(() => w.page.locator("[data-v2-opening-summary]").textContent()).toMatch(/^No income source added yet: 1 found/);
    await checkPage(w, "page-forecast-income-found");
    await offer.getByRole("button", { name: /^Add / }).click();
    await expect.poll(() => offer.count()).toBe(0);
    const [pay] = await command<{ sourceType: string; expectedNetCents: number; federalMetadata: { step: number } | null }[]>(w, "forecast_income_list");
    expect([pay.sourceType, pay.expectedNetCents, pay.federalMetadata?.step]).toEqual(["federal_salary", 324_518, 5]);

    const january = w.page.locator('[data-forecast-month="2027-01"] [data-cell="inflow"]');
    const raiseTo = async (pct: number) => {
      await w.page.getByLabel("Yearly raise (%)").fill(String(pct));
      await w.page.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { colaPercent: number } } | undefined)?.inputs.colaPercent).toBe(pct);
    };
    await raiseTo(0);
    await expect.poll(() => january.textContent()).toMatch(/^\$/);
    await new Promise((r) => setTimeout(r, 500));
    const flat = await january.textContent();
    await raiseTo(3);
    await expect.poll(() => january.textContent()).not.toBe(flat);
    // The balance at the end of the horizon is dated with its year, a year from now.
    const end = new Date(NOW);
    end.setMonth(end.getMonth() + 12);
    expect(await w.page.locator("[data-forecast-end]").textContent()).toBe(`Ending balance · ${end.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric", timeZone: "America/New_York" })}`);
  });

  test("a bill not yet paid falls due on its own day: rent due the 28th is in this month's outflows", async () => {
    const { id } = await command<{ id: string }>(w, "recurring_bills_create", { input: { name: "Rent", normalizedMerchant: "rent", cadence: "monthly", amountClass: "fixed", expectedAmountCents: 150_000, expectedDayOfMonth: 28, enabled: true, source: "manual" } });
    const before = callsOf(w, "forecast_compute").length;
    await loadAt(w, "/forecast");
    await expect.poll(() => callsOf(w, "forecast_compute").length).toBeGreaterThan(before);
    const sent = callsOf(w, "forecast_compute").at(-1)!.args as { inputs: { bills: { id: string; anchorDate: string }[] } };
    expect(sent.inputs.bills.find((b) => b.id === id)?.anchorDate).toBe("2026-03-28");
    type Month = { month: string; billDates: { billId: string; date: string }[] };
    const months = await command<Month[]>(w, "forecast_compute", sent as never);
    const rentIn = (m: string) => months.find((x) => x.month === m)!.billDates.filter((b) => b.billId === id).map((b) => b.date);
    expect([rentIn("2026-03"), rentIn("2026-04")]).toEqual([["2026-03-28"], ["2026-04-28"]]);
    await command(w, "recurring_bills_delete", { id });
  });

  test("passing through the low-balance field keeps a months-of-expenses alert; a typed amount replaces it", async () => {
    await command(w, "forecast_settings_update", { input: { threshold: { kind: "months_expenses", monthsExpenses: 3 } } });
    const threshold = () => command<{ threshold: Record<string, unknown> | null }>(w, "forecast_settings_get").then((s) => s.threshold);
    await loadAt(w, "/forecast");
    const field = w.page.getByLabel("Low-balance alert");
    await expect.poll(() => w.page.getByText("A savings-goal alert is active").count()).toBe(1);
    const saves = callsOf(w, "forecast_settings_update").length;
    await field.focus();
    await w.page.keyboard.press("Tab");
    await w.page.waitForTimeout(500);
    expect(callsOf(w, "forecast_settings_update")).toHaveLength(saves);
    expect(await threshold()).toMatchObject({ kind: "months_expenses", monthsExpenses: 3 });
    await field.fill("2500");
    await w.page.keyboard.press("Tab");
    await expect.poll(threshold).toMatchObject({ kind: "absolute", absoluteCents: 250_000 });
    await command(w, "forecast_settings_update", { input: { threshold: null } });
  });

  test("typing a starting balance computes once after the quiet period; the slider saves on release", async () => {
    await command(w, "forecast_income_create", { input: { name: "Salary", sourceType: "federal_salary", cadence: "biweekly", cadenceCustomDays: null, expectedNetCents: 250_000, nextExpectedDate: "2026-03-20", enabled: true } });
    await loadAt(w, "/forecast");
    await expect.poll(() => w.page.locator("[data-forecast-month]").count()).toBeGreaterThan(0);
    await checkPage(w, "page-forecast");
    await w.page.waitForTimeout(500);
    const before = callsOf(w, "forecast_compute").length;
    // The quiet period counts on the page's clock, which stands still while the digits go
    // in however long each key takes to arrive.
    await withClockHeld(w, NOW, async () => {
      await w.page.getByLabel("Starting balance").pressSequentially("1234", { delay: 50 });
      await w.browser.context.clock.runFor(800);
    });
    await w.page.waitForTimeout(800);
    const after = callsOf(w, "forecast_compute").slice(before);
    expect(after.length).toBe(1);
    // The typed balance is today's: the month opened at it less the month's net so far.
    const { startingBalanceCents, currentMonthActuals: m } = (after[0].args as { inputs: { startingBalanceCents: number; currentMonthActuals: { inflowsCents: number; outflowsCents: number } } }).inputs;
    expect(startingBalanceCents + m.inflowsCents - m.outflowsCents).toBe(123_400);
    const saves = callsOf(w, "forecast_settings_update").length;
    const slider = w.page.getByLabel("Horizon");
    await slider.focus();
    await w.page.keyboard.down("ArrowRight");
    await w.page.keyboard.up("ArrowRight");
    await expect.poll(() => callsOf(w, "forecast_settings_update").length - saves).toBe(1);
    expect((callsOf(w, "forecast_settings_update").at(-1)?.args as { input: { horizonMonths: number } }).input.horizonMonths).toBeGreaterThan(3);
  });
});

describe("planned events", () => {
  test("an event is edited in place and then marked realized by the grocery payment nearest its date", async () => {
    const event = await command<{ id: string }>(w, "forecast_planned_create", { input: { name: "Big shop", kind: "outflow", amountCents: 11_000, expectedDate: "2026-03-03", category: null } });
    await loadAt(w, "/forecast");
    await w.page.getByRole("button", { name: "Edit Big shop" }).click();
    const edit = w.page.getByRole("form", { name: "Edit planned event Big shop" });
    await edit.getByLabel("Name").fill("Big grocery shop");
    await edit.getByLabel("Amount ($)").fill("120.25");
    await edit.getByRole("button", { name: "Save" }).click();
    await expect.poll(toasts).toContain("Saved “Big grocery shop”");
    expect(callsOf(w, "forecast_planned_update").at(-1)?.args).toEqual({ id: event.id, input: { name: "Big grocery shop", kind: "outflow", amountCents: 12_025, expectedDate: "2026-03-03", category: null } });

    await w.page.getByRole("button", { name: "Mark Big grocery shop realized" }).click();
    const realize = w.page.getByRole("form", { name: "Mark Big grocery shop realized" });
    // Payments within a month of the date, nearest first: the grocer the day before.
    const [grocer] = (await rowsIn("2026-03-01", "2026-03-31")).filter((r) => (r.rawDescription ?? r.merchantName) === "Green Grocer");
    expect(await realize.getByRole("combobox").inputValue()).toBe(grocer.id);
    expect(await realize.getByRole("option").first().textContent()).toBe("2026-03-02 · Green Grocer · $120.25");
    await checkPage(w, "page-forecast-realize");
    await realize.getByRole("button", { name: "Mark realized" }).click();
    await expect.poll(toasts).toContain("Planned event marked realized");
    expect(callsOf(w, "forecast_planned_realize").at(-1)?.args).toEqual({ eventId: event.id, transactionId: grocer.id });
    const all = await command<{ id: string; realizedTransactionId: string | null }[]>(w, "forecast_planned_list", { includeRealized: true });
    expect(all.find((e) => e.id === event.id)?.realizedTransactionId).toBe(grocer.id);
    await expect.poll(() => w.page.locator(`[data-planned-id="${event.id}"]`).count()).toBe(0);
  });
});

describe("forecast scenarios", () => {
  test("a scenario with two promotable changes previews against the baseline and promotes both", async () => {
    const bills = await command<{ id: string; name: string }[]>(w, "recurring_bills_list");
    const daycare = bills.find((b) => b.name === "Daycare")!;
    const created = await command<{ id: string }>(w, "forecast_scenarios_create", { args: { input: { name: "Lean year", description: null, modifications: [] } } });
    await command(w, "forecast_scenarios_update", { args: { id: created.id, patch: { modifications: [
      { type: "adjust_recurring_bill", billId: daycare.id, newAmountCents: 10_000 },
      { type: "add_planned_event", kind: "outflow", amountCents: 50_000, expectedDate: "2026-05-01", name: "Roof" },
    ] } } });
    await loadAt(w, "/forecast");
    const row = w.page.locator('[data-scenario="Lean year"]');
    await expect.poll(() => row.getByText("2 modifications").count()).toBe(1);
    await row.getByRole("button", { name: "Preview" }).click();
    await expect.poll(() => w.page.locator("[data-preview-banner]").textContent()).toMatch(/^Previewing scenario: Lean year/);
    await expect.poll(() => w.page.locator("[data-delta-month]").count()).toBeGreaterThan(0);
    expect(callsOf(w, "forecast_scenario_apply").length).toBeGreaterThan(0);
    await checkPage(w, "page-forecast-scenario-preview");
    w.page.once("dialog", (d) => void d.accept());
    await row.getByRole("button", { name: "Promote" }).click();
    await expect.poll(toasts).toContainEqual(expect.stringMatching(/^Promoted 2 modifications/));
    const after = await command<{ id: string; expectedAmountCents: number }[]>(w, "recurring_bills_list");
    expect(after.find((b) => b.id === daycare.id)?.expectedAmountCents).toBe(10_000);
  });
});

describe("a goal the form refuses", () => {
  test("a linked-account goal without its account keeps the form and what was typed; with it, the goal is made", async () => {
    await loadAt(w, "/savings-goals");
    await w.page.getByRole("button", { name: "New goal" }).first().click();
    await w.page.getByLabel("Goal name").fill("House fund");
    await w.page.getByLabel("Target ($)").fill("15000");
    await w.page.getByLabel("Progress source").selectOption("linked_account");
    const account = w.page.locator("select[name=linkedAccountId]");
    await w.page.getByRole("button", { name: "Create goal" }).click();
    await w.page.waitForTimeout(500);
    expect(callsOf(w, "savings_goals_create").filter((c) => JSON.stringify(c.args).includes("House fund"))).toEqual([]);
    expect(await w.page.getByLabel("Goal name").inputValue()).toBe("House fund");
    expect(await toasts()).not.toContainEqual(expect.stringMatching(/linkedAccountId|linked_account/));
    await account.selectOption({ label: "Checking" });
    await w.page.getByRole("button", { name: "Create goal" }).click();
    await expect.poll(toasts).toContain("Created “House fund”");
    await expect.poll(() => w.page.getByLabel("Goal name").count()).toBe(0);
  });
});

describe("amounts typed as a bank writes them", () => {
  test("goal target, snapshot and planned event read $1,234.56; an amount that does not read keeps its form and what was typed", async () => {
    await loadAt(w, "/savings-goals");
    await w.page.getByRole("button", { name: "New goal" }).first().click();
    await w.page.getByLabel("Goal name").fill("Car fund");
    await w.page.getByLabel("Target ($)").fill("$12,500");
    await w.page.getByRole("button", { name: "Create goal" }).click();
    await expect.poll(toasts).toContain("Created “Car fund”");
    expect((callsOf(w, "savings_goals_create").at(-1)?.args as { input: { targetAmountCents: number } }).input.targetAmountCents).toBe(1_250_000);
    const goal = w.page.locator('[aria-label="Car fund"]');

    const snapshotWith = async (text: string) => {
      await goal.getByLabel("Balance ($)").fill(text);
      await goal.getByRole("button", { name: "Save snapshot" }).click();
    };
    await goal.getByRole("button", { name: "Add snapshot" }).click();
    await snapshotWith("1,2,50");
    await expect.poll(toasts).toContain("Snapshot needs goal id and a non-negative balance");
    expect(await goal.getByLabel("Balance ($)").inputValue()).toBe("1,2,50");
    await snapshotWith("1,250.50");
    await expect.poll(() => goal.locator("[data-goal-balance]").textContent()).toBe("$1,251 of $12,500");
    expect(await goal.getByLabel("Balance ($)").count()).toBe(0);
    await checkPage(w, "page-savings-goals-typed-amounts");

    await loadAt(w, "/forecast");
    await w.page.getByRole("button", { name: "Add event" }).click();
    await w.page.getByLabel("Name").fill("Bonus");
    await w.page.getByLabel("Amount ($)").fill("1.850.25");
    await w.page.getByLabel("Expected date").fill("2026-05-20");
    await w.page.getByRole("button", { name: "Add event" }).last().click();
    await expect.poll(toasts).toContain("Planned event needs name, date, and positive amount");
    expect(await w.page.getByLabel("Name").inputValue()).toBe("Bonus");
    expect(await w.page.getByLabel("Amount ($)").inputValue()).toBe("1.850.25");
    await w.page.getByLabel("Amount ($)").fill("$1,850.25");
    await w.page.getByRole("button", { name: "Add event" }).last().click();
    await expect.poll(toasts).toContain("Added “Bonus”");
    expect((callsOf(w, "forecast_planned_create").at(-1)?.args as { input: { amountCents: number } }).input.amountCents).toBe(185_025);
    await expect.poll(() => w.page.getByLabel("Amount ($)").count()).toBe(0);
    await expect.poll(() => w.page.getByText("inflow · $1,850 on 2026-05-20").count()).toBe(1);
    await checkPage(w, "page-forecast-typed-amount");
  });
});
