// A household's spring in the program: a checking export and a card statement as the bank
// writes them, then the pages that build figures from them (trends, the cash-flow
// forecast), each figure worked out by hand from the files below.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, selectBothRows, startMainWindow, type MainWindow } from "./main_window";

// Mid-June, a Monday noon in the harness's time zone.
const NOW = new Date("2026-06-15T12:00:00-04:00");
let w: MainWindow;

// A checking export as one large bank writes it: a direction column first, negative
// debits, a running balance, trailing empty cells, CR LF line ends.
const CHECKING = [
  "Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #",
  'CREDIT,06/12/2026,"DFAS-CLEVELAND  PAY       PPD ID: 1234",3245.18,ACH_CREDIT,6105.20,,',
  "DEBIT,06/10/2026,ATM WITHDRAWAL 001234 06/10 MAIN ST,-100.00,ATM,2860.02,,",
  "DEBIT,06/05/2026,Online Transfer to SAV ...4821 transaction#: 1234,-500.00,ACCT_XFER,2960.02,,",
  'DEBIT,06/03/2026,"WELLS FARGO HOME MTG  PPD ID: 999",-1850.00,ACH_DEBIT,3460.02,,',
  "DEBIT,06/02/2026,SAFEWAY #1234 BETHESDA MD,-87.42,DEBIT_CARD,5310.02,,",
  'CREDIT,05/29/2026,"DFAS-CLEVELAND  PAY       PPD ID: 1234",3245.18,ACH_CREDIT,5397.44,,',
  "DEBIT,05/20/2026,COMCAST CABLE COMM,-89.99,ACH_DEBIT,2152.26,,",
  "DEBIT,05/16/2026,SAFEWAY #1234 BETHESDA MD,-112.10,DEBIT_CARD,2242.25,,",
  'CREDIT,05/15/2026,"DFAS-CLEVELAND  PAY       PPD ID: 1234",3245.18,ACH_CREDIT,2354.35,,',
  'DEBIT,05/04/2026,"WELLS FARGO HOME MTG  PPD ID: 999",-1850.00,ACH_DEBIT,-890.83,,',
  "DEBIT,04/20/2026,COMCAST CABLE COMM,-89.99,ACH_DEBIT,959.17,,",
  'DEBIT,04/03/2026,"WELLS FARGO HOME MTG  PPD ID: 999",-1850.00,ACH_DEBIT,1049.16,,',
  'CREDIT,04/01/2026,"DFAS-CLEVELAND  PAY       PPD ID: 1234",3245.18,ACH_CREDIT,2899.16,,',
].join("\r\n") + "\r\n";
// The same bank's card statement: purchases negative, the payment positive, a Type column.
const CARD = [
  "Transaction Date,Post Date,Description,Category,Type,Amount,Memo",
  "06/08/2026,06/09/2026,NETFLIX.COM,Entertainment,Sale,-15.49,",
  "06/06/2026,06/07/2026,SHELL OIL 57442,Gas,Sale,-48.20,",
  "06/01/2026,06/02/2026,Payment Thank You-Mobile,,Payment,250.00,",
  "05/12/2026,05/13/2026,WHOLEFDS MKT 10234,Groceries,Sale,-64.30,",
  "05/08/2026,05/09/2026,NETFLIX.COM,Entertainment,Sale,-15.49,",
  "04/08/2026,04/09/2026,NETFLIX.COM,Entertainment,Sale,-15.49,",
].join("\n") + "\n";
const SAVINGS = "Date,Description,Amount,Balance\n2026-06-05,Online Transfer from CHK ...1234,500.00,12500.00\n2026-05-31,INTEREST PAYMENT,4.12,12000.00\n";

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  for (const [csvText, label] of [[CHECKING, "Checking"], [CARD, "Sapphire"], [SAVINGS, "Savings"]])
    await command(w, "accounts_import_csv", { csvText, label });
});
afterAll(async () => {
  await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
});

describe("a household's spring", () => {
  test("trends show the whole dollars the breakdowns carry, not invented cents", async () => {
    await loadAt(w, "/trends");
    const rowOf = (name: string) => w.page.getByRole("link", { name: new RegExp(`^${name}`) }).first();
    // 87.42 + 112.10 + 64.30 = 263.82 and 89.99 × 2 = 179.98, each rounded by the core.
    await expect.poll(() => rowOf("Groceries").textContent()).toBe("Groceries$2644%");
    expect(await rowOf("Internet & Phone").textContent()).toBe("Internet & Phone$1803%");
    // The headline stays exact: 6,688.47 over the 90 days less the 500.00 moved to the
    // user's own savings, whole dollars from $1,000 up.
    expect(await w.page.locator("[data-trends-total]").textContent()).toBe("$6,188");
    await checkPage(w, "household-months-trends");
  });

  test("the forecast month ends at today's balance when nothing more is expected", async () => {
    await loadAt(w, "/forecast");
    // June so far, of the checking and savings accounts the balance is of: 3,245.18 +
    // 500.00 in; 100 + 500 + 1,850 + 87.42 out. The card's charges (15.49 + 48.20) have not
    // left the bank yet. The deposits hold 6,105.20 + 12,500.00 today, after all of it, so
    // June opened at 18,605.20 − 1,207.76 = 17,397.44: checking's 5,397.44 after May 29 and
    // savings' 12,000.00 after May 31, as the files say.
    await expect.poll(() => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { startingBalanceCents: number; currentMonthActuals: unknown } } | undefined)?.inputs)
      .toMatchObject({ startingBalanceCents: 1_739_744, currentMonthActuals: { inflowsCents: 374_518, outflowsCents: 253_742 } });
    const june = (cell: string) => w.page.locator(`[data-forecast-month="2026-06"] [data-cell="${cell}"]`);
    await expect.poll(() => june("end").textContent()).toBe("$18,605");
    expect(await june("net").textContent()).toBe("+$1,208");
    expect(await june("start").textContent()).toBe("$17,397");
    // The everyday-spending average leaves out the user's own transfers, as the settings say.
    expect((callsOf(w, "forecast_variable_spending_for_window").at(-1)?.args as { args: { options: { excludedCategories: string[] } } } | undefined)?.args.options.excludedCategories)
      .toEqual(["Transfer", "TRANSFER_IN", "TRANSFER_OUT"]);
    await checkPage(w, "household-months-forecast");
  });

  test("a goal on the savings account sets aside what is left to save, on the goals page and in the forecast", async () => {
    const savings = (await command<{ id: string; name: string }[]>(w, "accounts_list")).find((a) => a.name === "Savings")!;
    await loadAt(w, "/savings-goals");
    await w.page.getByRole("button", { name: "New goal" }).first().click();
    await w.page.getByLabel("Goal name").fill("House fund");
    await w.page.getByLabel("Target ($)").fill("20000");
    await w.page.getByLabel("Target date").fill("2027-06-15");
    await w.page.getByLabel("Progress source").selectOption("linked_account");
    await w.page.locator("select[name=linkedAccountId]").selectOption(savings.id);
    await w.page.getByRole("button", { name: "Create goal" }).click();
    // 12,500 of 20,000 saved: 7,500 left over the 365 days to the target date, $21 a day.
    const card = w.page.getByRole("region", { name: "House fund" }).or(w.page.locator('[aria-label="House fund"]'));
    await expect.poll(() => card.locator("[data-goal-balance]").textContent()).toBe("$12,500 of $20,000");
    await expect.poll(() => card.textContent()).toContain("Required pace$21/day");
    await checkPage(w, "household-months-goals");

    await loadAt(w, "/forecast");
    await w.page.getByLabel(/^Include money set aside for savings goals/).check();
    await w.page.getByRole("button", { name: "Save", exact: true }).click();
    // ceil(750,000 / 365) = 2,055 cents a day, 2,055 × 365.25 / 12 a month.
    await expect.poll(() => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { goalContributions: unknown[] } } | undefined)?.inputs.goalContributions)
      .toEqual([{ goalId: expect.any(String), name: "House fund", monthlyCents: 62_549 }]);
    expect(callsOf(w, "savings_goals_compute_status").at(-1)?.args).toEqual({ args: { goalId: expect.any(String), externalBalanceCents: 1_250_000 } });
  });

  test("a transfer filed as one by a rule counts against no budget", async () => {
    await command(w, "budget_seed_defaults");
    await command(w, "rules_create", { input: { name: "Own transfers", priority: 10, enabled: true, condition: { all_of: [{ field: "raw_description", op: "contains_ci", value: "online transfer" }] }, action: { set_user_category: "Transfer" } } });
    await command(w, "rules_apply_all_retroactive");
    await loadAt(w, "/plans?tab=budgets");
    const card = (name: string) => w.page.locator(`[data-budget="${name}"]`).locator("xpath=ancestor::*[.//*[@data-budget-figures]][1]").locator("[data-budget-figures]");
    // The 500.00 to savings reads "online", a shopping word, but it is the user's transfer.
    await expect.poll(() => card("Food & Dining").textContent()).toBe("$87 / $600");
    expect(await card("Shopping").textContent()).toBe("$0 / $300");
    expect(await card("Transportation").textContent()).toBe("$48 / $400");
    // Spent so far: 87.42 + 48.20 + 15.49 in budgets, and the ATM cash and the mortgage in Other.
    await expect.poll(() => w.page.getByText("Spent so far").locator("..").textContent()).toContain("$2,101");
    await checkPage(w, "household-months-budgets");
  });

  test("a bill added on the hub is paid by this month's charge from the next statement", async () => {
    await loadAt(w, "/plans?tab=bills");
    const panel = w.page.getByRole("tabpanel");
    await panel.getByRole("button", { name: "Add bill" }).first().click();
    await w.page.getByLabel("Name").fill("Comcast");
    await w.page.getByLabel("Expected amount ($)").fill("89.99");
    await w.page.getByLabel("Day of month (1–31)").fill("20");
    await w.page.getByRole("button", { name: "Add bill", exact: true }).last().click();
    const row = panel.locator('[data-bill-row="Comcast"]');
    await expect.poll(() => row.textContent()).toContain("last paid 2026-05-20");
    // Today's charge, five days before the due day, comes in with the next file.
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Debit,Credit\n2026-06-15,COMCAST CABLE COMM,89.99,\n", label: "Checking, June" });
    await loadAt(w, "/plans?tab=bills");
    await expect.poll(() => row.textContent()).toContain("paid 2026-06-15");
    expect(await row.textContent()).toMatch(/Paid/);
    // The payment counts once, under Bills: not again in the Utilities budget its cable
    // category matches, so money remaining takes 89.99 + 2,101.11 off.
    await expect.poll(() => w.page.getByText("Spent so far").locator("..").textContent()).toContain("$2,101");
    expect(await w.page.getByText("Money remaining this month").locator("..").textContent()).toContain("−$2,191");
    await checkPage(w, "household-months-bills");
  });

  test("the 500.00 from checking to savings, two imported files, is marked as one transfer and leaves trends and the forecast", async () => {
    type Actuals = { inflowsCents: number; outflowsCents: number };
    const actuals = () => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { currentMonthActuals: Actuals } } | undefined)?.inputs.currentMonthActuals;
    const june = () => command<{ totalSpend: number; byCategory: { category: string }[] }>(w, "trends_summary", { args: { startDate: "2026-06-01", endDate: "2026-06-30" } });
    const juneSpend = async () => (await june()).totalSpend;
    const computed = callsOf(w, "forecast_compute").length;
    await loadAt(w, "/forecast");
    await expect.poll(() => callsOf(w, "forecast_compute").length).toBeGreaterThan(computed);
    const before = actuals()!;
    const spentBefore = await juneSpend();
    // Filed as Transfer by the rule, the move is no spending before it is paired either.
    expect((await june()).byCategory.map((c) => c.category)).not.toContain("Transfer");

    // Both files hang off the one stand-in bank of imports; the legs are still two accounts.
    await loadAt(w, "/transactions?q=online%20transfer");
    await selectBothRows(w);
    const pair = w.page.getByRole("button", { name: "Mark as transfer pair" });
    expect(await pair.count()).toBe(1);
    await checkPage(w, "household-months-transfer-pair");
    await pair.click();
    await expect.poll(() => w.page.locator("[data-toast-kind]").allTextContents()).toContain("Marked as transfer pair");

    expect(await juneSpend()).toBeCloseTo(spentBefore, 2);
    await loadAt(w, "/forecast");
    await expect.poll(() => actuals()?.inflowsCents).toBe(before.inflowsCents - 50_000);
    expect(actuals()?.outflowsCents).toBe(before.outflowsCents - 50_000);
  });

  test("a card paid from checking: the month still opens at the balance the files give", async () => {
    // The next statements: checking pays the card 250.00 on 06/14 (6,105.20 → 5,855.20)
    // and the card shows the payment. June opened at 17,397.44 whatever June moved: the
    // deposits hold 5,855.20 + 12,500.00 today after 250.00 more out. (The month's end
    // also carries the goal and bills the tests above set up.)
    const checking = "Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #\r\nDEBIT,06/14/2026,CHASE CREDIT CRD AUTOPAY PPD ID: 4760039224,-250.00,ACH_DEBIT,5855.20,,\r\n";
    const card = "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n06/14/2026,06/14/2026,Payment Thank You-Mobile,,Payment,250.00,\n";
    for (const [csvText, label] of [[checking, "Checking"], [card, "Sapphire"]]) await command(w, "accounts_import_csv", { csvText, label });
    const computed = callsOf(w, "forecast_compute").length;
    await loadAt(w, "/forecast");
    await expect.poll(() => callsOf(w, "forecast_compute").length).toBeGreaterThan(computed);
    await expect.poll(() => (callsOf(w, "forecast_compute").at(-1)?.args as { inputs: { startingBalanceCents: number } } | undefined)?.inputs.startingBalanceCents)
      .toBe(1_739_744);
    const june = (cell: string) => w.page.locator(`[data-forecast-month="2026-06"] [data-cell="${cell}"]`);
    await expect.poll(() => june("start").textContent()).toBe("$17,397");
  });
});
