// A FERS-FRAE employee with student loans: entered in three orders like every household,
// then his loan forgiveness and his own bank and card exports through the pages.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { householdInThreeOrders, NOW } from "./household_orders";
import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, startMainWindow, TIME_ZONE, watchNotices, type MainWindow } from "./main_window";

process.env.TZ = TIME_ZONE;

// Hired 2021-01-04 with no earlier federal service: first covered after 2013 with under
// five years by then, so FRAE (5 U.S.C. 8401(38)), and every page names it so.
// Born 1998: MRA 57 (8412(h)), reached 2055-05-17. Thirty years come on 2051-01-03, before
// it, so the earliest unreduced date is the MRA itself under MRA+30 (8412(a)). He leaves
// at the end of that month: 2021-01-04 to 2055-05-31 is 412 months and 28 days, 34 years
// 4 months counted, no sick leave.
// GS-7 step 2: $44,543 (2025's $44,102 plus the 1 % of 2026), Rest of U.S. held at
// 17.06 %: $44,543 × 1.1706 = $52,142. Under 62 the rate is 1 %: 0.01 × 52,142 × 412 / 12
// = $17,902 a year, no survivor reduction (single), $1,491 a month.
householdInThreeOrders({
  key: "frae",
  system: "FERS",
  systemWords: "FERS FRAE",
  birth: "1998-05-17",
  hire: "2021-01-04",
  planned: "2055-05-31",
  grade: "GS-7",
  step: 2,
  locality: "RUS",
  baseDollars: 44_543,
  localityPercent: 17.06,
  sickHours: 0,
  balance: 12_500,
  traditionalPct: 5,
  rothPct: 5,
  // L 2065 as its fund shares are not entered here; the shares only steer the projection.
  mix: [6, 2, 51, 15, 26],
  survivor: "none",
  earliest: "2055-05-17",
  // Steps 3 and 4 a year apart from the save day, step 5 two years after that (2030), then
  // steps 6 and 7 two years apart and 8 to 10 three years apart.
  nextSteps: [45_980, 47_417, 48_854, 50_291, 51_728, 53_165, 54_602, 56_039],
});

interface Acct { id: string; name: string; type: string; currentBalanceCents: number }
interface Txn { date: string; rawDescription: string; amountCents: number }

const lines = (...l: string[]) => Buffer.from(l.join("\r\n") + "\r\n");

// Three months up to last week, as the issuers write them. Discover: purchases positive,
// payments negative, dated by the purchase.
const DISCOVER = lines("Trans. Date,Post Date,Description,Amount,Category",
  "12/10/2025,12/11/2025,AMAZON.COM*RT4K21,45.99,Merchandise",
  "12/18/2025,12/19/2025,SAFEWAY #1461,82.40,Supermarkets",
  "12/20/2025,12/21/2025,BEST BUY 00012,389.99,Merchandise",
  "01/05/2026,01/05/2026,INTERNET PAYMENT - THANK YOU,-300.00,Payments and Credits",
  "01/22/2026,01/23/2026,SHELL OIL 57442,38.50,Gasoline",
  "02/05/2026,02/05/2026,INTERNET PAYMENT - THANK YOU,-150.00,Payments and Credits",
  "02/14/2026,02/15/2026,CHIPOTLE 2291,14.25,Restaurants",
  "03/02/2026,03/02/2026,SPOTIFY USA,11.99,Services");
// Chase checking: signed Amount, a running Balance, newest first, and a trailing comma
// on every row past the header's last column.
const CHECKING = lines("Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #",
  "CREDIT,03/06/2026,DFAS-CLEVELAND NET PAY,1650.00,ACH_CREDIT,5590.00,,",
  "DEBIT,02/20/2026,NELNET STUDENT LOAN,-180.00,ACH_DEBIT,3940.00,,",
  "DEBIT,02/05/2026,DISCOVER E-PAYMENT,-150.00,ACH_DEBIT,4120.00,,",
  "DEBIT,01/20/2026,NELNET STUDENT LOAN,-180.00,ACH_DEBIT,4270.00,,",
  "DEBIT,01/15/2026,OAK RIDGE APTS RENT,-1100.00,ACH_DEBIT,4450.00,,",
  "CREDIT,01/09/2026,DFAS-CLEVELAND NET PAY,1650.00,ACH_CREDIT,5550.00,,",
  "DEBIT,01/05/2026,DISCOVER E-PAYMENT,-300.00,ACH_DEBIT,3900.00,,",
  "CREDIT,12/26/2025,DFAS-CLEVELAND NET PAY,1650.00,ACH_CREDIT,4200.00,,",
  "DEBIT,12/15/2025,OAK RIDGE APTS RENT,-1100.00,ACH_DEBIT,2550.00,,",
  "CREDIT,12/12/2025,DFAS-CLEVELAND NET PAY,1650.00,ACH_CREDIT,3650.00,,");

describe("frae: his loans and his exports", () => {
  let w: MainWindow;
  beforeAll(async () => {
    w = await startMainWindow({ now: NOW });
    await openMain(w, "/accounts");
    await command(w, "e2e_set_now", { at: NOW.toISOString() });
    await acknowledgeDisclaimer(w);
  });
  afterAll(async () => {
    if (w) await command(w, "e2e_set_now", {}).catch(() => undefined);
    await w?.stop();
  });

  // The notice the import raised, read as it is added (notices time out); a file that
  // asks before it writes is answered with the kind it is.
  async function importFile(name: string, bytes: Buffer, kind: string): Promise<string> {
    const added = await watchNotices(w);
    await w.page.getByLabel("CSV file to import").setInputFiles({ name, mimeType: "text/csv", buffer: bytes });
    const dialog = w.page.getByRole("dialog", { name: "Before importing" });
    await expect.poll(async () => (await added()).length > 0 || (await dialog.count()) > 0).toBe(true);
    if ((await added()).length === 0) {
      await dialog.getByLabel(kind).check();
      await dialog.getByRole("button", { name: "Import" }).click();
    }
    await expect.poll(async () => (await added()).length).toBeGreaterThan(0);
    return (await added())[0].replace(/\s+/g, " ").trim();
  }

  async function stored(label: string) {
    const a = (await command<Acct[]>(w, "accounts_list")).find((x) => x.name === label);
    if (!a) throw new Error(`no account ${label}`);
    const rows = await command<Txn[]>(w, "transactions_list", { filter: { accountId: a.id, includeTransfers: true, includeExcluded: true, startDate: "2025-01-01", endDate: "2026-12-31" } });
    return { type: a.type, balance: a.currentBalanceCents, rows: rows.map((r) => `${r.date}|${r.amountCents}|${r.rawDescription}`).sort() };
  }

  test("the Discover and checking exports: purchases are money out, payments to the card money in, net worth less what is owed", async () => {
    await loadAt(w, "/accounts");
    // Owed on the card: 45.99 + 82.40 + 389.99 + 38.50 + 14.25 + 11.99 = 583.12 bought,
    // less 300 + 150 paid = $133.12. Stored rows are positive for money out.
    expect(await importFile("Discover-RecentActivity-20260308.csv", DISCOVER, "Credit card (what you owe on it lowers net worth)")).toMatch(/^Imported 8 transactions from Discover-RecentActivity-20260308\./);
    expect(await stored("Discover-RecentActivity-20260308")).toEqual({ type: "credit", balance: 13312, rows: [
      "2025-12-10|4599|AMAZON.COM*RT4K21", "2025-12-18|8240|SAFEWAY #1461", "2025-12-20|38999|BEST BUY 00012", "2026-01-05|-30000|INTERNET PAYMENT - THANK YOU",
      "2026-01-22|3850|SHELL OIL 57442", "2026-02-05|-15000|INTERNET PAYMENT - THANK YOU", "2026-02-14|1425|CHIPOTLE 2291", "2026-03-02|1199|SPOTIFY USA"] });
    // The checking account holds its newest running balance, $5,590.00: 2,000 before the
    // first row, + 4 × 1,650 pay − 2 × 1,100 rent − 2 × 180 loan − 450 to the card.
    expect(2000 + 4 * 1650 - 2 * 1100 - 2 * 180 - 450).toBe(5590);
    expect(await importFile("Chase7712_Activity_20260308.csv", CHECKING, "Bank account (what it holds adds to net worth)")).toMatch(/^Imported 10 transactions from Chase7712_Activity_20260308\./);
    expect(await stored("Chase7712_Activity_20260308")).toEqual({ type: "depository", balance: 559000, rows: [
      "2025-12-12|-165000|DFAS-CLEVELAND NET PAY", "2025-12-15|110000|OAK RIDGE APTS RENT", "2025-12-26|-165000|DFAS-CLEVELAND NET PAY", "2026-01-05|30000|DISCOVER E-PAYMENT",
      "2026-01-09|-165000|DFAS-CLEVELAND NET PAY", "2026-01-15|110000|OAK RIDGE APTS RENT", "2026-01-20|18000|NELNET STUDENT LOAN", "2026-02-05|15000|DISCOVER E-PAYMENT",
      "2026-02-20|18000|NELNET STUDENT LOAN", "2026-03-06|-165000|DFAS-CLEVELAND NET PAY"] });
    // Net worth: 5,590.00 held − 133.12 owed = $5,456.88.
    expect((await command<{ total: number }>(w, "net_worth_ensure_todays")).total).toBe(5456.88);
    expect(await command(w, "net_worth_latest")).toMatchObject({ total: 5456.88, assets: 5590, liabilities: 133.12 });
    // The page shows it to the dollar.
    await loadAt(w, "/net-worth");
    await expect.poll(() => w.page.locator("[data-nw-total]").textContent()).toContain("$5,457");
    await checkPage(w, "page-household-frae-net-worth");
  });

  test("the loan forgiveness page: 74 payments left, forgiven in May 2032, $13,320 still to pay", async () => {
    await loadAt(w, "/pslf");
    const p = w.page;
    await expect.poll(() => p.locator("[data-pslf-no-loan]").count()).toBe(1);
    const made = p.getByLabel("Qualifying payments made", { exact: true });
    await expect.poll(() => made.isEnabled()).toBe(true);
    await made.fill("46");
    await p.getByLabel("Current monthly payment ($)").fill("180");
    await p.getByLabel("Current loan balance ($)").fill("41000");
    await expect.poll(async () => command<{ qualifyingPayments: number | null; monthlyPayment: number | null; loanBalance: number | null } | null>(w, "pslf_info_get"))
      .toMatchObject({ qualifyingPayments: 46, monthlyPayment: 180, loanBalance: 41000 });
    // 120 − 46 = 74 monthly payments from 2026-03-15: the last one 74 months on, 2032-05-15;
    // 74 × $180 = $13,320 still to pay.
    const left = 120 - 46;
    const forgiven = "2032-05-15";
    await loadAt(w, "/pslf");
    // The tiles row; the same label stands again in the page's summary below it.
    const tile = (label: string) => p.getByText(label, { exact: true }).first().locator("xpath=..");
    await expect.poll(() => tile("Payments remaining").textContent()).toContain(String(left));
    expect(await tile("Payments remaining").textContent()).toContain(`${(left / 12).toFixed(1)} years at $180/mo`);
    await expect.poll(() => tile("Forgiveness date").textContent()).toBe(`Forgiveness date${formatMonthYear(forgiven)}${forgiven}`);
    await expect.poll(() => tile("Still to pay through PSLF").textContent()).toBe(`Still to pay through PSLF$13,320${left} × $180 left`);
    expect(left * 180).toBe(13_320);
    // $180 is below the $187.92 of monthly interest on $41,000 at 5.50 %: paid directly, the
    // loan never ends, so there is no finite saving to name.
    expect(41_000 * 0.055 / 12).toBeGreaterThan(180);
    expect(await p.locator("[data-v2-opening-summary]").textContent()).toContain(`Forgiveness lands ${formatMonthYear(forgiven)} · at this payment the loan could never be paid off directly.`);
    expect(await p.locator("[data-pslf-count]").textContent()).toBe("46");
    expect(await p.locator("[data-pslf-forgiven]").textContent()).toBe(`Forgiven ${formatMonthYear(forgiven)}`);
    expect(await p.getByRole("img", { name: `46 of 120 payments made, ${left} to go` }).count()).toBe(1);
    await checkPage(w, "page-household-frae-pslf");
    // The dashboard's student-loan tab counts the same.
    await loadAt(w, "/dashboard");
    const tab = p.getByRole("tab", { name: "Student loans", exact: true });
    await expect.poll(() => tab.count()).toBe(1);
    await tab.click();
    await expect.poll(() => p.locator("#fed-panel").textContent()).toContain(`Loans forgiven around${forgiven}${left} payments left to qualify`);
    expect(await p.getByRole("img", { name: "46 of 120 qualifying payments" }).count()).toBe(1);
  });
});
