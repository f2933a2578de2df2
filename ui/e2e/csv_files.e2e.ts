// Bank and card exports imported as a user does, through the accounts page's file
// input against the real program: the notice, then the account and its rows as stored.
import { readFileSync } from "node:fs";
import path from "node:path";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, startMainWindow, watchNotices, type MainWindow } from "./main_window";

const NOW = new Date("2026-03-15T12:00:00-04:00");
const FIXTURES = path.resolve(__dirname, "../../tests/data/csv_import");
let w: MainWindow;

interface Acct { id: string; name: string; type: string; currentBalanceCents: number }
interface Txn { accountId: string; date: string; rawDescription: string; amountCents: number }

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/accounts");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
});

// Chooses the file's bytes in the page's file input and gives the notice it raised. The
// notice is read as it is added: it times out after a few seconds, which a busy machine
// can spend between two looks.
// The questions the import asks before it writes, answered as given (label texts of the
// choices to pick, then Import); none given: the file must ask nothing.
type Answers = { pick: string[]; shot?: string; asks?: string } | null;

async function importBytes(name: string, bytes: Buffer, answers: Answers = null): Promise<string> {
  const notices = w.page.locator("[data-toast-kind]");
  // Hidden, not removed: the page removes its own notices when they time out.
  await notices.evaluateAll((els) => els.forEach((e) => { e.style.display = "none"; }));
  const added = await watchNotices(w);
  await w.page.getByLabel("CSV file to import").setInputFiles({ name, mimeType: "text/csv", buffer: bytes });
  if (answers) {
    const dialog = w.page.getByRole("dialog", { name: "Before importing" });
    await dialog.waitFor();
    if (answers.asks) expect((await dialog.locator("legend").first().innerText()).replace(/\s+/g, " ").trim()).toBe(answers.asks);
    for (const label of answers.pick) await dialog.getByLabel(label).check();
    if (answers.shot) await checkPage(w, answers.shot);
    await dialog.getByRole("button", { name: "Import" }).click();
  }
  await expect.poll(async () => (await added()).length).toBeGreaterThan(0);
  return (await added())[0].replace(/\s+/g, " ").trim();
}

async function stored(label: string): Promise<{ type: string; balance: number; rows: string[] }> {
  const accounts = await command<Acct[]>(w, "accounts_list");
  const a = accounts.find((x) => x.name === label);
  if (!a) throw new Error(`no account ${label}`);
  const rows = await command<Txn[]>(w, "transactions_list", { filter: { accountId: a.id, includeTransfers: true, includeExcluded: true, startDate: "2024-01-01", endDate: "2026-12-31" } });
  return { type: a.type, balance: a.currentBalanceCents, rows: rows.map((r) => `${r.date}|${r.amountCents}|${r.rawDescription}`).sort() };
}

describe("bank exports through the page", () => {
  test("each file's rows, signs, payees and balance as the bank wrote them", async () => {
    const files: { file: string; notice: string; type: string; balance: number; rows: string[] }[] = [
      {
        // A byte-order mark, CRLF, quoted payees with commas, doubled quotes and a line break.
        file: "quoted_commas_bom.csv",
        notice: "Imported 5 transactions from quoted_commas_bom. Debits were imported as money out, credits as money in",
        type: "depository",
        balance: 119825,
        rows: ["2025-02-01|-150000|SMITH, JOHN & ASSOCIATES, LLC", "2025-02-03|8416|WHOLE FOODS MARKET, ARLINGTON VA", "2025-02-04|1250|Cafe \"Le Monde\"",
          "2025-02-05|100000|TRANSFER TO SAVINGS\r\nREF 88812, ONLINE", "2025-02-06|1549|NETFLIX.COM, INC."],
      },
      {
        // Windows-1252: "É" is the one byte 0xC9.
        file: "cafe_windows_1252.csv",
        notice: "Imported 2 transactions from cafe_windows_1252. Withdrawals were written as negative amounts; imported as money out",
        type: "depository",
        balance: 98150,
        rows: ["2025-01-03|1250|CAFÉ DU MONDE", "2025-01-04|600|HÄAGEN-DAZS"],
      },
      {
        // An account block above the header, Amount Debit / Amount Credit and a running balance.
        file: "credit_union_debit_credit.csv",
        notice: "Imported 4 transactions from credit_union_debit_credit. Debits were imported as money out, credits as money in Lines 1 to 3 come before the header and were skipped.",
        type: "depository",
        balance: 241077,
        rows: ["2025-01-02|14267|PEPCO BILL PAY", "2025-01-10|120000|CHECK 1043", "2025-01-15|-324518|DFAS-CLEVELAND NET PAY", "2025-01-31|6318|GIANT FOOD #212 \"FRESH\" ROCKVILLE MD"],
      },
      {
        // Charges negative, payments and returns positive, told by the Type column.
        file: "card_type_column.csv",
        notice: "Imported 6 transactions from card_type_column. Charges were written as negative amounts; imported as money out",
        type: "credit",
        // The $500 payment is for a statement from before the file: nothing owed, no credit.
        balance: 0,
        rows: ["2025-01-03|2399|AMAZON MKTP US*2K4LL1", "2025-01-04|575|STARBUCKS STORE 12345", "2025-01-06|-2399|AMAZON MKTP US*2K4LL1",
          "2025-01-10|-50000|AUTOMATIC PAYMENT - THANK", "2025-01-12|9500|ANNUAL MEMBERSHIP FEE", "2025-01-14|-3900|LATE FEE REVERSAL"],
      },
    ];
    for (const f of files) {
      expect(await importBytes(f.file, readFileSync(path.join(FIXTURES, f.file))), f.file).toBe(f.notice);
      expect(await stored(f.file.replace(/\.csv$/, "")), f.file).toEqual({ type: f.type, balance: f.balance, rows: f.rows });
    }
  });

  test("a file the import cannot read says why, and adds no account", async () => {
    const before = (await command<Acct[]>(w, "accounts_list")).length;
    const refused: [string, Buffer, string][] = [
      ["card_positive_purchases.csv", readFileSync(path.join(FIXTURES, "card_positive_purchases.csv")),
        "Couldn't parse any rows from that file. None of the 6 lines below the header has a date Tobrink can read (the first is \"1/3/25\"). Dates need a four-digit year and no time of day, as in 01/31/2025 or 2025-01-31."],
      ["account_block_no_amount.csv", readFileSync(path.join(FIXTURES, "account_block_no_amount.csv")),
        "Couldn't parse any rows from that file. No column of the header row is named as an amount (such as Amount, or Debit and Credit). The header row read was: Date, Description, Withdrawn, Balance."],
      ["empty.csv", Buffer.from("\r\n\r\n"), "That file is empty. It holds no text to import. Export the transactions from your bank again and choose the new file."],
    ];
    for (const [name, bytes, notice] of refused) expect(await importBytes(name, bytes), name).toBe(notice);
    expect((await command<Acct[]>(w, "accounts_list")).length).toBe(before);
  });
});

describe("card exports, files imported again, and bytes as files come", () => {
  const lines = (...l: string[]) => Buffer.from(l.join("\r\n") + "\r\n");

  test("a card export without a Type column is a card: what is owed lowers net worth", async () => {
    const discover = lines("Trans. Date,Post Date,Description,Amount,Category",
      "02/27/2026,02/28/2026,WHOLE FOODS MARKET,84.16,Supermarkets",
      "03/01/2026,03/02/2026,SHELL OIL 5744,40.00,Gasoline",
      "03/03/2026,03/03/2026,INTERNET PAYMENT - THANK YOU,-100.00,Payments and Credits");
    expect(await importBytes("Discover-Statement.csv", discover)).toBe("Imported 3 transactions from Discover-Statement. The file doesn't say which way its amounts go; positive amounts were imported as money out");
    // Owed: 84.16 + 40.00 - 100.00; each row dated by its purchase, not its posting.
    expect(await stored("Discover-Statement")).toEqual({ type: "credit", balance: 2416,
      rows: ["2026-02-27|8416|WHOLE FOODS MARKET", "2026-03-01|4000|SHELL OIL 5744", "2026-03-03|-10000|INTERNET PAYMENT - THANK YOU"] });
    const capitalOne = lines("Transaction Date,Posted Date,Card No.,Description,Category,Debit,Credit",
      "2026-03-04,2026-03-05,1234,STARBUCKS,Dining,5.75,", "2026-03-06,2026-03-07,1234,TARGET,Merchandise,60.00,");
    expect(await importBytes("capital_one.csv", capitalOne)).toBe("Imported 2 transactions from capital_one. Debits were imported as money out, credits as money in");
    expect(await stored("capital_one")).toEqual({ type: "credit", balance: 6575, rows: ["2026-03-04|575|STARBUCKS", "2026-03-06|6000|TARGET"] });
    // The balance sheet counts both as owed.
    const accounts = await command<Acct[]>(w, "accounts_list");
    const owed = accounts.filter((a) => a.type === "credit").reduce((n, a) => n + a.currentBalanceCents, 0);
    expect(owed).toBe(0 + 2416 + 6575);
  });

  test("a file that does not say asks bank account or credit card before it writes", async () => {
    const before = (await command<Acct[]>(w, "accounts_list")).length;
    const plain = lines("Date,Description,Amount", "2026-03-02,GREEN GROCER,80.00", "2026-03-04,REFUND,-5.00");
    expect(await importBytes("plain_card.csv", plain, { pick: ["Credit card (what you owe on it lowers net worth)"], shot: "accounts-import-asks-kind" }))
      .toBe("Imported 2 transactions from plain_card. The file doesn't say which way its amounts go; positive amounts were imported as money out");
    expect(await stored("plain_card")).toEqual({ type: "credit", balance: 7500, rows: ["2026-03-02|8000|GREEN GROCER", "2026-03-04|-500|REFUND"] });
    expect((await command<Acct[]>(w, "accounts_list")).length).toBe(before + 1);
  });

  test("a newer export of an imported account adds only its new rows; the notice says what was skipped", async () => {
    const newer = lines("Date,Description,Amount", "2026-03-02,GREEN GROCER,80.00", "2026-03-04,REFUND,-5.00", "2026-03-10,CORNER CAFE,6.50");
    const before = (await command<Acct[]>(w, "accounts_list")).length;
    expect(await importBytes("plain_card (2).csv", newer, { pick: [], shot: "accounts-import-asks-duplicates" }))
      .toBe("Imported 1 transaction from plain_card. 2 rows were already imported, so they were left out The file doesn't say which way its amounts go; positive amounts were imported as money out");
    expect(await stored("plain_card")).toEqual({ type: "credit", balance: 7500 + 650,
      rows: ["2026-03-02|8000|GREEN GROCER", "2026-03-04|-500|REFUND", "2026-03-10|650|CORNER CAFE"] });
    expect((await command<Acct[]>(w, "accounts_list")).length).toBe(before);
  });

  test("an export overlapping two imports of one card adds neither's rows again, and the notice says so", async () => {
    const amex = (...rows: string[]) => lines("Date,Description,Card Member,Account #,Amount", ...rows.map((r) => {
      const [date, payee, amount] = r.split("|");
      return `${date},${payee},JANE DOE,-41007,${amount}`;
    }));
    const shared = ["11/20/2025|SHELL OIL 57444 DENVER CO|41.10", "11/18/2025|COSTCO WHSE #0681 DENVER CO|212.77", "11/16/2025|CHIPOTLE 2231 DENVER CO|14.85"];
    const older = ["10/24/2025|KING SOOPERS #0123 DENVER CO|96.14", "10/22/2025|XCEL ENERGY|118.40"];
    const reading = "The file doesn't say which way its amounts go; positive amounts were imported as money out";
    expect(await importBytes("amex-dec.csv", amex("12/14/2025|AMAZON MKTP US*2K4LL1|63.99", ...shared))).toBe(`Imported 4 transactions from amex-dec. ${reading}`);
    // Shares no row with amex-dec: an account of its own.
    expect(await importBytes("amex-oct.csv", amex(...older, "10/02/2025|SAFEWAY #1532 DENVER CO|54.30"))).toBe(`Imported 3 transactions from amex-oct. ${reading}`);
    // 3 rows in amex-dec, 2 in amex-oct, 1 new: the question counts the 5 it will leave out.
    expect(await importBytes("amex-nov.csv", amex(...shared, "11/03/2025|STARBUCKS STORE 10234 DENVER CO|6.45", ...older),
      { pick: [], shot: "accounts-import-asks-duplicates-two-imports", asks: "5 rows of this file's 6 are already in amex-dec and amex-oct, another import of this card." }))
      .toBe(`Imported 1 transaction from amex-dec. 5 rows were already imported, so they were left out ${reading} 2 of the rows left out were in amex-oct, another import of this card: this file overlaps both accounts, which stay separate.`);
    // Charged: 63.99 + 41.10 + 212.77 + 14.85 = 332.71; the coffee predates the account's rows.
    expect(await stored("amex-dec")).toEqual({ type: "credit", balance: 33271,
      rows: ["2025-11-03|645|STARBUCKS STORE 10234 DENVER CO", "2025-11-16|1485|CHIPOTLE 2231 DENVER CO", "2025-11-18|21277|COSTCO WHSE #0681 DENVER CO",
        "2025-11-20|4110|SHELL OIL 57444 DENVER CO", "2025-12-14|6399|AMAZON MKTP US*2K4LL1"] });
    // 96.14 + 118.40 + 54.30 = 268.84, each row once.
    expect(await stored("amex-oct")).toEqual({ type: "credit", balance: 26884,
      rows: ["2025-10-02|5430|SAFEWAY #1532 DENVER CO", "2025-10-22|11840|XCEL ENERGY", "2025-10-24|9614|KING SOOPERS #0123 DENVER CO"] });
  });

  test("UTF-16 without a byte-order mark and UTF-8 with one bad byte are read as written", async () => {
    const text = "Date,Description,Amount,Balance\r\n2026-03-02,CAFÉ NIÑO,4.50,995.50\r\n2026-03-03,CRÈME BRÛLÉE,3.00,992.50\r\n";
    expect(await importBytes("utf16.csv", Buffer.from(text, "utf16le"))).toMatch(/^Imported 2 transactions from utf16\./);
    expect((await stored("utf16")).rows).toEqual(["2026-03-02|450|CAFÉ NIÑO", "2026-03-03|300|CRÈME BRÛLÉE"]);
    // Other days: rows already in the first account would be asked about.
    const bad = Buffer.from(text.replace("CRÈME", "CR\u0000ME").replaceAll("2026-03-0", "2026-02-0"), "utf8");
    bad[bad.indexOf(0)] = 0xff;
    expect(await importBytes("one_bad_byte.csv", bad)).toMatch(/^Imported 2 transactions from one_bad_byte\./);
    expect((await stored("one_bad_byte")).rows).toEqual(["2026-02-02|450|CAFÉ NIÑO", "2026-02-03|300|CR\uFFFDME BRÛLÉE"]);
  });

  test("an imported account's name and kind are corrected on the accounts page", async () => {
    const a = (await command<Acct[]>(w, "accounts_list")).find((x) => x.name === "plain_card");
    if (!a) throw new Error("no plain_card");
    // A fresh load opens every group, the imports' among them.
    await loadAt(w, "/accounts");
    const row = w.page.locator(`[data-account-id="${a.id}"]`);
    await row.getByRole("button", { name: "Correct plain_card" }).click();
    const form = row.getByRole("form", { name: "Correct plain_card" });
    await form.getByLabel("Name").fill("Everyday card");
    await form.getByLabel("Kind").selectOption("depository");
    await checkPage(w, "accounts-correct-account");
    await form.getByRole("button", { name: "Save" }).click();
    await expect.poll(async () => (await command<Acct[]>(w, "accounts_list")).find((x) => x.id === a.id)).toMatchObject({ name: "Everyday card", type: "depository", currentBalanceCents: -(7500 + 650) });
    await expect.poll(() => w.page.locator(`[data-account-id="${a.id}"]`).textContent()).toContain("Everyday card");
  });
});
