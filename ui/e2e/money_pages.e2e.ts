// The accounts and transactions pages against the real program: fixtures through CSV
// import and the overlay commands, bank-link replies from a fake proxy on 127.0.0.1.

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { replyJson, startFakePeer, type FakePeer } from "./fake_peer";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

// A Sunday noon in the harness's time zone.
const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
let proxy: FakePeer | undefined;
const proxyLog: string[] = [];
// Per path, the body the fake proxy answers.
const proxyReplies = new Map<string, unknown>();
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
const lede = (sel: string) => w.page.locator(sel).textContent();

function csv(rows: [string, string, number][]): string {
  return ["Date,Description,Debit,Credit", ...rows.map(([d, desc, c]) => `${d},${desc},${c > 0 ? (c / 100).toFixed(2) : ""},${c < 0 ? (-c / 100).toFixed(2) : ""}`)].join("\n");
}

// `kind`: the answer to the import's question when the file does not say which kind
// of account it comes from.
async function importFile(name: string, text: string | Buffer, kind?: "Bank account" | "Credit card") {
  await w.page.locator('input[type="file"]').first().setInputFiles({ name, mimeType: "text/csv", buffer: typeof text === "string" ? Buffer.from(text) : text });
  if (!kind) return;
  const dialog = w.page.getByRole("dialog", { name: "Before importing" });
  await dialog.getByLabel(new RegExp(`^${kind} `)).check();
  await dialog.getByRole("button", { name: "Import" }).click();
}

beforeAll(async () => {
  proxy = await startFakePeer(({ path }, res) => {
    proxyLog.push(path);
    const reply = proxyReplies.get(path);
    replyJson(res, reply === undefined ? 404 : 200, reply ?? { error: "not scripted" });
  });
  process.env.TOBRINK_PLAID_PROXY_URL = proxy.url;
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/accounts");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
  await proxy?.close();
});

describe("accounts page", () => {
  test("an empty page offers linking and import; a file without a date column is refused", async () => {
    await expect.poll(() => w.page.getByRole("heading", { name: "No institutions linked" }).count()).toBe(1);
    await checkPage(w, "page-accounts-empty");
    await importFile("broken.csv", "Payee,Amount\nCafe,4.50\n");
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Couldn't parse any rows from that file."));
  });

  test("x.CSV is imported under \"x\" and the page reloads", async () => {
    const rows: [string, string, number][] = [["2026-03-10", "Grocer", 4000], ["2026-03-11", "Payroll", -200000]];
    await importFile("x.CSV", csv(rows), "Bank account");
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Imported 2 transactions from x."));
    const sent = callsOf(w, "accounts_import_csv").at(-1)!.args as { label: string };
    expect(sent.label).toBe("x");
    // Groups of the first load start expanded; this one arrived after it.
    await w.page.locator("[data-group-id] button[aria-expanded]").first().click();
    await expect.poll(() => w.page.locator("[data-account-id]").count()).toBe(1);
    // A file import is no institution.
    expect(await lede("[data-accounts-lede]")).toBe("1 imported account, no bank linked. 1 included in net-worth totals.");
    expect(await w.page.getByText("0 institutions · 1 account", { exact: true }).count()).toBe(1);
    // No bank refreshes an imported account: the header and Refresh say so.
    await expect.poll(() => w.page.locator("[data-v2-appshell] [role=status][aria-label^='Sync status']").getAttribute("aria-label")).toBe("Sync status: Imported accounts only · not refreshed");
    await w.page.getByRole("button", { name: "Refresh", exact: true }).click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Imported accounts are not refreshed"));
    expect(callsOf(w, "plaid_refresh_accounts")).toHaveLength(0);
    // An imported account has no subtype: a bank account, not savings.
    expect(await w.page.locator("[data-bucket]").evaluateAll((els) => els.map((e) => e.getAttribute("data-bucket")))).toEqual(["Bank accounts"]);
    // An imported file is no institution: nothing to connect "another" of.
    expect(await w.page.getByRole("button", { name: /^Connect an institution/ }).count()).toBe(1);
    expect(await w.page.getByText("Connect another").count()).toBe(0);
  });

  test("the include switch excludes the account from the sheet and keeps it listed", async () => {
    const sw = w.page.getByRole("button", { name: /^Include .* in totals$/ });
    expect(await sw.getAttribute("aria-pressed")).toBe("true");
    await sw.focus();
    await w.page.keyboard.press("Enter");
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Account excluded from totals"));
    await expect.poll(() => sw.getAttribute("aria-pressed")).toBe("false");
    expect(await w.page.locator("[data-account-id]").count()).toBe(1);
    await expect.poll(() => w.page.locator("[data-accounts-assets]").textContent()).toBe("$0.00");
    await checkPage(w, "page-accounts");
    await sw.click();
    await expect.poll(() => sw.getAttribute("aria-pressed")).toBe("true");
    // The switch is free again once the page's data has been read anew.
    await expect.poll(() => sw.isEnabled()).toBe(true);
  });

  test("Exclude all and Include all switch every account of the institution at once", async () => {
    const group = w.page.locator("[data-group-id]").first();
    const plaidItemId = Number(await group.getAttribute("data-group-id"));
    const sw = w.page.getByRole("button", { name: /^Include .* in totals$/ });
    await group.getByRole("button", { name: /^Exclude all / }).click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining("1 account excluded from totals"));
    await expect.poll(() => sw.getAttribute("aria-pressed")).toBe("false");
    expect(callsOf(w, "accounts_set_item_included").at(-1)?.args).toEqual({ plaidItemId, included: false });
    await group.getByRole("button", { name: /^Include all / }).click();
    await expect.poll(() => sw.getAttribute("aria-pressed")).toBe("true");
    expect(callsOf(w, "accounts_set_item_included").at(-1)?.args).toEqual({ plaidItemId, included: true });
    await expect.poll(() => w.page.locator("[data-accounts-assets]").textContent()).not.toBe("$0.00");
  });

  test("hosted flow answered \"exited\": the cancellation toast, the opener asked for the hosted address, no reload", async () => {
    proxyReplies.set("/link/token/create", { link_token: "link-sandbox-1", hosted_link_url: "https://hosted.plaid.com/link/e2e-1" });
    proxyReplies.set("/link/token/get", { link_sessions: [{ status: "exited" }] });
    const loadsBefore = callsOf(w, "accounts_list").length;
    await w.page.getByRole("button", { name: /^Connect an institution/ }).click();
    await expect.poll(() => w.page.getByRole("status").filter({ hasText: "Opening Plaid Link…" }).count()).toBe(1);
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Bank linking canceled in browser"));
    expect(await command<string[]>(w, "e2e_opened")).toEqual(["https://hosted.plaid.com/link/e2e-1"]);
    expect(callsOf(w, "plaid_create_link_token").at(-1)!.args).toEqual({ args: { accountSelectionEnabled: false, hosted: true } });
    expect(callsOf(w, "accounts_list").length).toBe(loadsBefore);
    expect(proxyLog).toContain("/link/token/get");
  });
});

// With the two rows of "x", 51 rows in the last 30 days, plus a second account (another item).
async function seedTransactions() {
  const rows: [string, string, number][] = [];
  for (let i = 0; i < 47; i++) rows.push([`2026-03-${String(1 + (i % 14)).padStart(2, "0")}`, `Store ${i}`, 1000 + i]);
  await command(w, "accounts_import_csv", { csvText: csv(rows), label: "Main" });
  await command(w, "accounts_import_csv", { csvText: csv([["2026-03-12", "Move out", 10000], ["2026-03-12", "Move in", -10000]]), label: "Other" });
}

describe("transactions page", () => {
  test("51 window rows: two pages, the second shows 51 of 51; filters come back from the address", async () => {
    await seedTransactions();
    await loadAt(w, "/transactions?range=bogus");
    await expect.poll(() => w.page.locator("[data-transactions-matches]").textContent()).toBe("51 matches");
    expect((callsOf(w, "transactions_list").at(-1)!.args as { filter: Record<string, unknown> }).filter).toMatchObject({ startDate: "2026-02-13", endDate: "2026-03-15", limit: 500 });
    await checkPage(w, "page-transactions");
    await w.page.getByRole("button", { name: "Next page" }).click();
    await expect.poll(() => w.page.locator("[data-transactions-showing]").textContent()).toBe("Showing 51–51 of 51");
    await w.page.getByRole("group", { name: "Direction filter" }).getByRole("button", { name: "Out" }).click();
    await expect.poll(() => w.page.url()).toMatch(/direction=out/);
    expect(w.page.url()).not.toMatch(/page=/);
    await w.page.getByLabel("Search transactions").fill("store 1");
    await expect.poll(() => w.page.url()).toMatch(/q=store/);
    const url = w.page.url();
    await w.page.reload();
    await expect.poll(() => w.page.locator("[data-transactions-matches]").textContent()).toBe("11 matches");
    expect(w.page.url()).toBe(url);
    expect(await w.page.getByLabel("Search transactions").inputValue()).toBe("store 1");
  });

  test("splits of $100.00: 60.00 + 39.99 is refused, 60.00 + 40.00 reads back", async () => {
    await loadAt(w, "/transactions?q=move%20out");
    const row = w.page.locator("[data-txn-id]").first();
    await expect.poll(() => row.count()).toBe(1);
    const id = (await row.getAttribute("data-txn-id"))!;
    await row.getByRole("button", { name: "Expand details" }).click();
    const details = w.page.locator(`[data-details-for="${id}"]`);
    await details.getByRole("button", { name: "Splits" }).click();
    const editor = details.getByRole("region", { name: "Splits for $100.00" });
    await editor.getByLabel("Category").first().fill("Rent");
    await editor.getByLabel("Amount ($)").first().fill("60.00");
    await editor.getByRole("button", { name: "+ Add row" }).click();
    await editor.getByLabel("Category").nth(1).fill("Fees");
    await editor.getByLabel("Amount ($)").nth(1).fill("39.99");
    await editor.getByRole("button", { name: "Save splits" }).press("Enter");
    await expect.poll(() => editor.getByRole("alert").textContent()).toBe("Sum ($99.99) must equal $100.00.");
    await checkPage(w, "editor-splits");
    await editor.getByLabel("Amount ($)").nth(1).fill("40.00");
    await editor.getByRole("button", { name: "Save splits" }).press("Enter");
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Saved 2 splits"));
    const stored = await command<{ category: string; amountCents: number }[]>(w, "transactions_splits_list", { parentTxnId: id });
    expect(stored.map((s) => [s.category, s.amountCents])).toEqual([["Rent", 6000], ["Fees", 4000]]);
  });

  test("two selected rows of one item: the bulk bar without a pairing offer", async () => {
    await loadAt(w, "/transactions?q=move");
    await expect.poll(() => w.page.locator("[data-txn-id]").count()).toBe(2);
    const selects = w.page.getByRole("button", { name: "Select row", exact: true });
    await selects.nth(0).click();
    await w.page.getByRole("button", { name: "Select row", exact: true }).first().click();
    await expect.poll(() => w.page.getByText("2 selected").count()).toBe(1);
    expect(await w.page.getByRole("button", { name: "Mark as transfer pair" }).count()).toBe(0);
    await checkPage(w, "transactions-bulk-bar");
    await w.page.getByRole("button", { name: "Cancel" }).click();
  });

  test("a category change on a row with a merchant offers a rule with the 90-day count; Create rule stores it", async () => {
    await loadAt(w, "/transactions?q=store%205");
    const row = w.page.locator("[data-txn-id]").first();
    await expect.poll(() => row.count()).toBe(1);
    await row.getByRole("button", { name: /^Category: / }).click();
    await w.page.locator(`[data-details-for="${await row.getAttribute("data-txn-id")}"]`).getByLabel("Spending category").selectOption("Shopping");
    const dialog = w.page.getByRole("dialog", { name: "Suggest a rule" });
    await expect.poll(() => dialog.count()).toBe(1);
    await expect.poll(() => dialog.locator("[data-rule-preview]").textContent()).toMatch(/^(No other transactions|Will also categorize \d+ other transactions?) /);
    expect(callsOf(w, "rules_preview_matches").at(-1)!.args).toMatchObject({ args: { limit: 500, startDate: "2025-12-15", endDate: "2026-03-15" } });
    await checkPage(w, "dialog-rule");
    await dialog.getByRole("button", { name: "Create rule" }).click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Rule created"));
    const rules = await command<{ name: string }[]>(w, "rules_list");
    expect(rules.map((r) => r.name)).toContain("Store 5 → Shopping");
    await row.getByRole("button", { name: "Collapse details" }).click();
  });

  test("the merchant summary opens from a row and closes on Escape", async () => {
    await loadAt(w, "/transactions?q=store%205");
    await w.page.locator("[data-txn-id]").first().getByRole("button", { name: "Store 5" }).click();
    const dialog = w.page.getByRole("dialog", { name: "Merchant summary for Store 5" });
    await expect.poll(() => dialog.locator("[data-merchant-out]").textContent()).toBe("$10");
    await checkPage(w, "dialog-merchant-summary");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe("categorisation dialogs", () => {
  test("Auto-categorize opens its review over the window; AI Sort without a key shows the failure inside", async () => {
    await loadAt(w, "/transactions");
    await w.page.getByRole("button", { name: "Auto-categorize" }).click();
    const review = w.page.getByRole("dialog", { name: "Auto-categorize transactions" });
    await expect.poll(() => review.count()).toBe(1);
    expect(callsOf(w, "transactions_suggest_categorizations").at(-1)!.args).toEqual({ args: { startDate: "2026-02-13", endDate: "2026-03-15", limit: 300 } });
    await checkPage(w, "dialog-auto-categorize");
    await review.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => review.count()).toBe(0);

    await w.page.getByRole("button", { name: "AI Sort" }).click();
    const ai = w.page.getByRole("dialog", { name: "Suggested categories" });
    await expect.poll(() => ai.getByText("AI Sort unavailable").count()).toBe(1);
    await checkPage(w, "dialog-ai-sort");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => ai.count()).toBe(0);
  });
});

describe("a checking export with a summary block above its header", () => {
  test("the import notice says withdrawals were written as negative amounts", async () => {
    await loadAt(w, "/accounts");
    await importFile("checking.csv", [
      "Description,,Summary Amt.", "Beginning balance as of 03/01/2026,,\"1,000.00\"", "Total credits,,\"2,000.00\"",
      "Total debits,,\"-45.75\"", "Ending balance as of 03/14/2026,,\"2,954.25\"", "",
      "Date,Description,Amount,Running Bal.", "03/01/2026,Beginning balance as of 03/01/2026,,\"1,000.00\"",
      "03/02/2026,PAYROLL,\"2,000.00\",\"3,000.00\"", "03/03/2026,CORNER CAFE,-5.75,\"2,994.25\"", "03/04/2026,GROCER,-40.00,\"2,954.25\"",
    ].join("\n"));
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Withdrawals were written as negative amounts; imported as money out"));
  });
});

describe("a Windows-1252 export", () => {
  // "CAFÉ “LE MONDE”" as a Windows program writes it: É is 0xC9, the curly quotes 0x93 and 0x94.
  const bytes = Buffer.concat([
    Buffer.from("Date,Description,Amount\r\n02/20/2026,"), Buffer.from([0x43, 0x41, 0x46, 0xc9, 0x20, 0x93]), Buffer.from("LE MONDE"),
    Buffer.from([0x94]), Buffer.from(",12.50\r\n02/21/2026,BAKERY,3.25\r\n"),
  ]);

  test("its letters arrive as written", async () => {
    await loadAt(w, "/accounts");
    await importFile("cafe.csv", bytes, "Bank account");
    await expect.poll(toasts).toContainEqual(expect.stringContaining("Imported 2 transactions from cafe."));
    const rows = await command<{ rawDescription?: string; merchantName?: string; date: string }[]>(w, "transactions_list", { filter: { startDate: "2026-02-20", endDate: "2026-02-21", limit: 10 } });
    expect(rows.map((r) => `${r.date} ${r.rawDescription ?? r.merchantName}`).sort()).toEqual(["2026-02-20 CAFÉ “LE MONDE”", "2026-02-21 BAKERY"]);
  });
});
