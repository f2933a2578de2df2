import { describe, expect, test } from "vitest";

import type { CommandReply } from "../ipc/client";
import { hostedLinkFlow, linkChangeToast, refreshAll, removeInstitution, type Deps } from "./accounts/link";
import { balanceSheet, csvLabel, decodeCsvBytes, duplicatesQuestion, groupNotice, groupState, groupsOf, importRefusal, statusLabel, importToast, ledeText, monogram, readingLine, visibleGroups, type Account, type AmountReading, type PlaidItem } from "./accounts/logic";
import { acceptHigh, aiErrorText, aiFooter, assignments, merchantSummary, otherMatches, pairOf, reviewRows, ruleFrom, splitsPayload, splitsProblem, type Suggestion } from "./transactions/editRules";
import { applyFilters, avatar, dayHeader, nextQuery, paging, readFilter, sortRows, syncToast, type Txn } from "./transactions/logic";

const acct = (p: Partial<Account>): Account => ({
  id: "a", plaidItemId: 1, name: "Checking", type: "depository", subtype: "checking", availableBalanceCents: null, currentBalanceCents: null, includedInAggregations: true, lastSyncedAt: "2026-03-15T10:00:00Z", ...p,
});
const item = (id: number, p: Partial<PlaidItem> = {}): PlaidItem => ({ id, itemId: `item-${id}`, institution: `Bank ${id}`, status: "active", lastErrorCode: null, newAccountsAvailableAt: null, lastSyncedAt: null, ...p });

describe("accounts figures", () => {
  const checking = acct({ id: "c", availableBalanceCents: 120_000 });
  const card = acct({ id: "k", type: "credit", subtype: "credit card", name: "Card", currentBalanceCents: 50_000, availableBalanceCents: 450_000 });

  test("an included card owing $500 against $1,200 checking nets $700; excluding it drops it from the sheet only", () => {
    expect(balanceSheet([checking, card])).toMatchObject({ assets: 120_000, liabilities: 50_000, net: 70_000 });
    const off = { ...card, includedInAggregations: false };
    const sheet = balanceSheet([checking, off]);
    expect([sheet.liabilities, sheet.liabilityBuckets.length, sheet.net]).toEqual([0, 0, 120_000]);
    expect(visibleGroups(groupsOf([checking, off], [item(1)]), "all", "balance", "")[0].accounts.map((a) => a.id)).toEqual(["c", "k"]);
  });

  test.each([
    ["checking", "Checking"], ["savings", "Savings"], ["money market", "Savings"], [null, "Bank accounts"],
  ])("a bank account of subtype %s is listed under %s", (subtype, label) => {
    expect(balanceSheet([acct({ subtype, currentBalanceCents: 100 })]).assetBuckets.map((b) => b.label)).toEqual([label]);
  });

  test("an item without accounts shows only under All with no search", () => {
    const groups = groupsOf([checking], [item(1), item(2)]);
    expect(visibleGroups(groups, "all", "balance", "").map((g) => g.plaidItemId)).toEqual([1, 2]);
    expect(visibleGroups(groups, "assets", "balance", "").map((g) => g.plaidItemId)).toEqual([1]);
    expect(visibleGroups(groups, "all", "balance", "bank 2").map((g) => g.plaidItemId)).toEqual([]);
    expect(visibleGroups(groups, "all", "balance", " BANK 1 ").map((g) => g.plaidItemId)).toEqual([1]);
  });

  test("texts", () => {
    expect(ledeText([], [item(1), item(2)], 2)).toBe("2 banks linked, but no accounts have arrived yet: press Refresh above to fetch them.");
    expect(ledeText([checking, acct({ id: "n", lastSyncedAt: null })], [item(1)], 1)).toBe("1 active institution across 2 accounts. 2 included in net-worth totals. 1 needs reauthorization.");
    expect(ledeText([checking], [item(1), item(2)], 2)).toBe("2 active institutions across 1 account. 1 included in net-worth totals.");
    // A file import is no institution: the household of imported files has no bank linked.
    const file = { ...item(3), itemId: "manual:csv:1" };
    expect(ledeText([acct({ id: "f1", plaidItemId: 3 }), acct({ id: "f2", plaidItemId: 3 })], [file], 1)).toBe("2 imported accounts, no bank linked. 2 included in net-worth totals.");
    expect(ledeText([checking, acct({ id: "f1", plaidItemId: 3 })], [item(1), file], 2)).toBe("1 active institution across 2 accounts, 1 of them imported. 2 included in net-worth totals.");
    expect(csvLabel("x.CSV")).toBe("x");
    expect(csvLabel(" .csv")).toBe("CSV import");
    expect(importToast({ imported: 1, skipped: 2, label: "x", warnings: ["a", "b", "c", "d", "e"] })).toEqual({ title: "Imported 1 transaction from x. · 2 rows skipped", message: "a\nb\nc\n…and 2 more" });
    expect(monogram(groupsOf([], [item(3, { institution: "first national bank of here" })])[0]).text).toBe("FNB");
  });

  test("a bank whose last sync failed is connected but not up to date until a sync succeeds", () => {
    const now = Date.parse("2026-03-15T10:30:00Z");
    const failed = (p: Partial<PlaidItem>) => groupsOf([checking], [item(1, p)])[0];
    const cases: [string, Partial<PlaidItem>, string, string | null][] = [
      ["healthy", {}, "synced", null],
      ["transactions sync failed, error code cleared since", { transactionsSyncErrorCode: "INTERNAL_SERVER_ERROR", transactionsSyncFailedAt: "2026-03-15T10:00:00Z" }, "sync failed",
        "The last transactions sync failed 30m ago (INTERNAL_SERVER_ERROR), so recent transactions may be missing. Press Refresh to try again."],
      ["transactions sync failed at an unknown time", { transactionsSyncErrorCode: "HTTP_500" }, "sync failed",
        "The last transactions sync failed (HTTP_500), so recent transactions may be missing. Press Refresh to try again."],
      ["balance refresh failed", { lastErrorCode: "PRODUCT_NOT_READY" }, "sync failed",
        "The last update from this institution failed (PRODUCT_NOT_READY), so its figures may be out of date. Press Refresh to try again."],
      ["sign-in lapsed", { status: "pending_reauth", lastErrorCode: "ITEM_LOGIN_REQUIRED", transactionsSyncErrorCode: "ITEM_LOGIN_REQUIRED" }, "needs reauth",
        "Balances and transactions are frozen until this institution is reauthorized."],
    ];
    for (const [what, p, label, notice] of cases) {
      const g = failed(p);
      expect([what, statusLabel(g, groupState(g, now)), groupNotice(g, now)]).toEqual([what, label, notice]);
    }
    expect(ledeText([checking], [item(1, { transactionsSyncErrorCode: "HTTP_500" }), item(2)], 2)).toBe(
      "2 active institutions across 1 account. 1 included in net-worth totals. 1 institution is not up to date: the last sync failed.");
  });

  test("a bank file's bytes are read in the encoding it was written in", () => {
    const head = "Date,Description,Amount\n01/02/2025,";
    const ascii = (t: string) => Array.from(t, (c) => c.charCodeAt(0));
    const cases: [string, number[], string][] = [
      ["UTF-8", [...ascii(head), 0x43, 0x41, 0x46, 0xc3, 0x89, ...ascii(",4.50\n")], `${head}CAFÉ,4.50\n`],
      // (Node reads 0x80-0x9F as Latin-1 control characters; browsers as Windows-1252.)
      ["Latin-1", [...ascii(head), 0x43, 0x41, 0x46, 0xc9, 0x20, 0x50, 0x45, 0xd1, 0x41, ...ascii(",4.50\n")], `${head}CAFÉ PEÑA,4.50\n`],
      ["UTF-16 with its byte-order mark", [0xff, 0xfe, ...ascii("Date").flatMap((c) => [c, 0])], "Date"],
      ["UTF-8 with its byte-order mark", [0xef, 0xbb, 0xbf, ...ascii("Date")], "Date"],
      ["UTF-16LE without a byte-order mark", ascii("Date,Amount\n").flatMap((c) => [c, 0]), "Date,Amount\n"],
      ["UTF-16BE without a byte-order mark", ascii("Date,Amount\n").flatMap((c) => [0, c]), "Date,Amount\n"],
      // One bad byte among UTF-8 letters is one mark, not the whole file read as Windows-1252.
      ["UTF-8 with one bad byte", [...ascii("Caf"), 0xc3, 0xa9, 0x20, ...ascii("Ni"), 0xc3, 0xb1, 0x6f, 0x20, 0xc3, 0xa9, 0xc3, 0xa9, 0x20, 0xff], "Café Niño éé \uFFFD"],
    ];
    for (const [name, bytes, text] of cases) expect(decodeCsvBytes(new Uint8Array(bytes)), name).toBe(text);
  });

  test("a refused file says why; other failures are left to the error report", () => {
    const why = "No column of the header row is named as a date (such as Date, Posted Date or Transaction Date). The header row read was: When, Payee: Name, Amount.";
    const cases: [string, { title: string; message: string } | null][] = [
      [`csv_no_rows_parsed: ${why}`, { title: "Couldn't parse any rows from that file.", message: why }],
      ["csv_no_rows_parsed", { title: "Couldn't parse any rows from that file.", message: expect.stringContaining("four-digit year") }],
      ["csv_empty", { title: "That file is empty.", message: expect.stringContaining("no text to import") }],
      ["csv_too_large", { title: "That file is too large to import.", message: expect.stringContaining("50 MB") }],
      ["internal_error", null],
      ["db_not_open", null],
    ];
    for (const [raw, shown] of cases) expect(importRefusal(raw), raw).toEqual(shown);
  });

  test("the import says how it told money in from money out, first in the notice", () => {
    const cases: [AmountReading, string][] = [
      [{ kind: "negative_out", basis: "balance", column: "Running Bal." }, "Withdrawals were written as negative amounts; imported as money out"],
      [{ kind: "negative_out", basis: "category", column: "Category" }, "Withdrawals were written as negative amounts; imported as money out"],
      [{ kind: "positive_out", basis: "balance", column: "Balance" }, "Withdrawals were written as positive amounts; imported as money out"],
      [{ kind: "negative_out", basis: "card_type", column: "Type" }, "Charges were written as negative amounts; imported as money out"],
      [{ kind: "per_row", basis: "direction_column", column: "Details" }, "Each row's direction was read from its “Details” column"],
      [{ kind: "per_row", basis: "debit_credit_columns", column: null }, "Debits were imported as money out, credits as money in"],
      [{ kind: "positive_out", basis: "assumed", column: null }, "The file doesn't say which way its amounts go; positive amounts were imported as money out"],
    ];
    for (const [reading, line] of cases) expect(readingLine(reading)).toBe(line);
    expect(importToast({ imported: 2, skipped: 1, label: "x", warnings: ["a"], amountReading: cases[0][0] }).message).toBe(`${cases[0][1]}\na`);
  });
  test.each([
    [1, 1, [], "This file's one row is already in Amex Gold."],
    [10, 10, [], "All 10 rows of this file are already in Amex Gold."],
    [10, 1, [], "1 row of this file's 10 is already in Amex Gold."],
    [10, 4, [], "4 rows of this file's 10 are already in Amex Gold."],
    // The rows other imports of the card hold are skipped too: the count is theirs as well.
    [6, 5, ["Amex Oct"], "5 rows of this file's 6 are already in Amex Gold and Amex Oct, another import of this card."],
    [6, 6, ["Amex Oct", "Amex Aug"], "All 6 rows of this file are already in Amex Gold, Amex Oct and Amex Aug, other imports of this card."],
  ])("the duplicates question for %i rows, %i already in, %j besides", (rows, duplicates, sameCardNames, want) => {
    expect(duplicatesQuestion({ rows, duplicates, accountId: "a", accountName: "Amex Gold", accountType: "credit", kind: "credit", sameCardNames } as Parameters<typeof duplicatesQuestion>[0])).toBe(want);
  });
});

// A scripted core: each command answers from its queue (or its one answer), failures are Errors.
function fake(script: Record<string, unknown[] | ((v: unknown) => unknown)>, sinceStart = 1000) {
  const calls: [string, unknown][] = [];
  const toasts: { title: string; message?: string }[] = [];
  const reports: [string, string][] = [];
  const slept: number[] = [];
  let clock = 0;
  const deps: Deps = {
    call: async (c, v) => {
      calls.push([c, v]);
      const s = script[c];
      const r = typeof s === "function" ? s(v) : s && s.length > 1 ? s.shift() : s?.[0];
      if (r instanceof Error) throw r;
      return r as CommandReply<typeof c>;
    },
    toast: (t) => void toasts.push(t),
    report: (e, c) => void reports.push([String(e instanceof Error ? e.message : e), c]),
    open: async (u) => void calls.push(["open", u]),
    sleep: async (ms) => {
      slept.push(ms);
      clock += ms;
    },
    now: () => clock,
    sinceStart: () => sinceStart,
    captureWarning: () => {},
  };
  return { deps, calls, toasts, reports, slept, names: () => calls.map((c) => c[0]) };
}

describe("bank linking", () => {
  const cancel = () => ({ cancelled: false });
  test("the browser flow closed by the user: cancellation toast, no reload", async () => {
    const f = fake({ plaid_create_link_token: [{ linkToken: "lt", hostedLinkUrl: "https://hosted.example/x" }], plaid_link_token_get: [{ status: "in_progress" }, { status: "exited" }] });
    let reloaded = 0;
    await hostedLinkFlow({ completion: { kind: "exchange" }, context: "Opening Plaid Hosted Link", onDone: () => reloaded++, cancel: cancel() }, f.deps);
    expect(f.calls[0]).toEqual(["plaid_create_link_token", { accountSelectionEnabled: false, hosted: true }]);
    expect(f.calls[1]).toEqual(["open", "https://hosted.example/x"]);
    expect(f.toasts.at(-1)?.title).toBe("Bank linking canceled in browser");
    expect(reloaded).toBe(0);
  });

  test("two institutions in one session: two exchanges, two toasts, one sync", async () => {
    const f = fake({
      plaid_create_link_token: [{ linkToken: "lt", hostedLinkUrl: "https://h/x" }],
      plaid_link_token_get: [{ status: "completed", linkedItems: [{ publicToken: "p1", institutionName: "First" }, { publicToken: "p2" }] }],
      plaid_exchange_public_token: [{ plaidItemId: "abcdefghijklmnop" }, { plaidItemId: "zyxwvutsrqponm" }],
      plaid_sync_transactions: [{ itemsProcessed: 2, itemsApplied: 2, totalTransactionsAdded: 3 }],
    });
    let reloaded = 0;
    await hostedLinkFlow({ completion: { kind: "exchange" }, context: "c", onDone: () => reloaded++, cancel: cancel() }, f.deps);
    expect(f.toasts.filter((t) => t.title === "Bank connected.").map((t) => t.message)).toEqual(["First — Item abcdefghijkl…", "Item zyxwvutsrqpo…"]);
    expect(f.names().filter((n) => n === "plaid_sync_transactions")).toHaveLength(1);
    expect(f.toasts.at(-1)?.title).toBe("Auto-sync · 3 transactions pulled for the new accounts");
    expect(reloaded).toBe(1);
  });

  test("a reply without the hosted address, a cancelled flow, and the time limit", async () => {
    const a = fake({ plaid_create_link_token: [{ linkToken: "lt" }] });
    await hostedLinkFlow({ itemPk: 7, completion: { kind: "finalize", itemId: "i" }, context: "Opening Plaid Hosted Link (reauth)", onDone: () => {}, cancel: cancel() }, a.deps);
    expect(a.calls[0][1]).toEqual({ itemId: 7, accountSelectionEnabled: false, hosted: true });
    expect(a.reports).toEqual([["The bank-link service did not send a sign-in page. Try again, or check the bank-link settings.", "Opening Plaid Hosted Link (reauth)"]]);

    const b = fake({ plaid_create_link_token: [{ linkToken: "lt", hostedLinkUrl: "u" }], plaid_link_token_get: [{ status: "in_progress" }] });
    const c = { cancelled: true };
    await hostedLinkFlow({ completion: { kind: "exchange" }, context: "c", onDone: () => {}, cancel: c }, b.deps);
    expect(b.names()).not.toContain("plaid_link_token_get");

    const t = fake({ plaid_create_link_token: [{ linkToken: "lt", hostedLinkUrl: "u" }], plaid_link_token_get: [new Error("boom"), { status: "in_progress" }] });
    await hostedLinkFlow({ completion: { kind: "exchange" }, context: "c", onDone: () => {}, cancel: cancel() }, t.deps);
    expect(t.slept).toHaveLength(200);
    expect(t.toasts.at(-1)?.title).toBe("Bank linking timed out — try again when you're ready.");
  });

  test("finalize with chosen accounts: finalize, webhook poll (failure ignored), sync", async () => {
    const f = fake({
      plaid_create_link_token: [{ linkToken: "lt", hostedLinkUrl: "u" }], plaid_link_token_get: [{ status: "completed" }], plaid_finalize_update_mode: [null],
      plaid_webhook_poll: [new Error("x")], plaid_sync_transactions: [{ itemsProcessed: 0 }],
    });
    let reloaded = 0;
    await hostedLinkFlow({ itemPk: 3, accountSelectionEnabled: true, completion: { kind: "finalize", itemId: "vendor-3", accountsAddedHint: true }, context: "c", onDone: () => reloaded++, cancel: cancel() }, f.deps);
    expect(f.calls.find((c) => c[0] === "plaid_finalize_update_mode")?.[1]).toEqual({ itemId: "vendor-3", accountsAdded: true });
    expect(f.names()).toContain("plaid_sync_transactions");
    expect(f.reports).toEqual([]);
    expect(reloaded).toBe(1);
  });

  test("sync after a link change counts a missing counter as 0", () => {
    expect(linkChangeToast("removed", { itemsProcessed: 2, itemsApplied: 1, totalTransactionsAdded: 1 })?.title).toBe("Auto-sync · refreshed 1 transaction across remaining item");
    expect(linkChangeToast("added", { itemsProcessed: 3, itemsErrored: 2 })?.title).toBe("Auto-sync hit issues on 2 of 3 items");
    expect(linkChangeToast("added", { itemsProcessed: 0 })).toBeNull();
  });
});

describe("refresh of all institutions", () => {
  const items = [{ itemId: "i1" }, { itemId: "i2" }];
  test("every item failing without codes in the first 90 s retries once after 7 s", async () => {
    const f = fake({ plaid_items_list: [items], plaid_refresh_accounts: () => new Error("network"), plaid_sync_transactions: [{ itemsProcessed: 2, itemsErrored: 0, results: [] }] });
    const s = await refreshAll(f.deps);
    expect(f.calls[0]).toEqual(["plaid_items_list", { includeDisconnected: false }]);
    expect(f.slept).toEqual([7000]);
    expect(f.names().filter((n) => n === "plaid_items_list")).toHaveLength(2);
    expect(f.toasts.map((t) => t.title)).toEqual(["Connecting to your banks…", "Refresh hit issues"]);
    expect(s?.codes).toEqual(["network"]);
  });

  test.each([["rate_limited:30"], ["rate_limited"]])("with %s there is no retry", async (code) => {
    const f = fake({ plaid_items_list: [items], plaid_refresh_accounts: () => new Error(code), plaid_sync_transactions: [{ itemsProcessed: 2 }] });
    await refreshAll(f.deps);
    expect(f.slept).toEqual([]);
  });

  test("after the first 90 s there is no retry", async () => {
    const f = fake({ plaid_items_list: [items], plaid_refresh_accounts: () => new Error("x"), plaid_sync_transactions: [{ itemsProcessed: 2 }] }, 120_000);
    await refreshAll(f.deps);
    expect(f.slept).toEqual([]);
  });

  test("one refresh needing reauth and a sync reporting two gives 2", async () => {
    const f = fake({
      plaid_items_list: [items],
      plaid_refresh_accounts: (v) => ((v as { itemId: string }).itemId === "i1" ? new Error("needs_reauth") : { accountsPersisted: 3 }),
      plaid_sync_transactions: [{ itemsProcessed: 2, itemsNeedsReauth: 2, totalTransactionsGenuinelyNew: 4, results: [{ itemId: "i1", outcome: "needs_reauth", errorCode: "ITEM_LOGIN_REQUIRED" }, { itemId: "i2", outcome: "applied" }] }],
    });
    const s = await refreshAll(f.deps);
    expect(f.calls.find((c) => c[0] === "plaid_sync_transactions")?.[1]).toEqual({ resetCursor: true });
    expect(s).toMatchObject({ needsReauthTotal: 2, accountsPersisted: 3, txnPersisted: 4, errorTotal: 0, codes: ["ITEM_LOGIN_REQUIRED"] });
    expect(f.toasts.at(-1)).toMatchObject({ title: "Refresh complete · 3 accounts refreshed, 4 new transactions", message: "2 need reauthorization" });
  });

  test("imported accounts alone are not refreshed, and the toast says so; beside a bank they are left out", async () => {
    const f = fake({ plaid_items_list: [[{ itemId: "manual:csv:1" }]] });
    expect(await refreshAll(f.deps)).toBeNull();
    expect(f.names()).toEqual(["plaid_items_list"]);
    expect(f.toasts.map((t) => t.title)).toEqual(["Imported accounts are not refreshed"]);
    const mixed = fake({ plaid_items_list: [[{ itemId: "manual:csv:1" }, { itemId: "i1" }]], plaid_refresh_accounts: [{ accountsPersisted: 1 }], plaid_sync_transactions: [{ itemsProcessed: 1, results: [] }] });
    await refreshAll(mixed.deps);
    expect(mixed.calls.filter((c) => c[0] === "plaid_refresh_accounts").map((c) => c[1])).toEqual([{ itemId: "i1" }]);
  });

  test("removing the imported entry says it takes every imported account and nothing is linked again", async () => {
    const f = fake({ plaid_item_remove: [{ removedUpstream: false }], plaid_sync_transactions: [{ itemsProcessed: 0, results: [] }] });
    const asked: string[] = [];
    await removeInstitution("manual:csv:1", "Manual import", () => {}, f.deps, (t) => (asked.push(t), true));
    expect(asked[0]).toMatch(/^Remove every imported account\?/);
    expect(asked[0]).not.toContain("Plaid");
    expect(f.toasts[0].title).toBe("Imported accounts removed.");
  });

  test("no active items", async () => {
    const f = fake({ plaid_items_list: [[]] });
    expect(await refreshAll(f.deps)).toBeNull();
    expect(f.toasts[0].title).toBe("No bank is linked yet. Connect a bank first.");
  });
});

const tx = (id: string, p: Partial<Txn> = {}): Txn => ({ id, date: "2026-03-10", amountCents: 1000, merchantName: "Shop", effectiveCategory: "Shopping", ...p });

describe("transactions filters", () => {
  test("defaults for unknown values", () => {
    const f = readFilter(new URLSearchParams("range=bogus&sort=nope&page=0&view=x&direction=sideways"));
    expect([f.preset, f.sort, f.page, f.view, f.direction]).toEqual(["30d", "date_desc", 1, "active", "all"]);
    expect(readFilter(new URLSearchParams("page=abc")).page).toBe(1);
  });

  test.each([
    [50, 1, { page: 1, totalPages: 1, first: 1, last: 50 }],
    [51, 2, { page: 2, totalPages: 2, first: 51, last: 51 }],
    [51, 9, { page: 2, totalPages: 2, first: 51, last: 51 }],
    [0, 3, { page: 1, totalPages: 1, first: 0, last: 0 }],
  ])("%d rows, page %d", (n, p, want) => {
    expect(paging(n, p)).toEqual(want);
  });

  test("a filter change drops the page; a page change keeps the filters", () => {
    expect(nextQuery(new URLSearchParams("range=7d&page=3"), { direction: "in" }).toString()).toBe("range=7d&direction=in");
    expect(nextQuery(new URLSearchParams("range=7d&page=3"), { page: "2" }).toString()).toBe("range=7d&page=2");
    expect(nextQuery(new URLSearchParams("range=7d&q=x"), { q: "" }).toString()).toBe("range=7d");
  });

  test("Other matches uncategorised rows; recurring counts over all rows before the other filters; views", () => {
    const rows = [tx("1", { effectiveCategory: null }), tx("2", { merchantName: "Cafe", effectiveCategory: "Coffee" }), tx("3", { merchantName: "cafe " }), tx("4", { excluded: true, merchantName: "Solo" }), tx("5", { isTransfer: true, merchantName: "Move" })];
    const f = (q: string) => applyFilters(rows, readFilter(new URLSearchParams(q))).map((r) => r.id);
    expect(f("spendingCategory=Other")).toEqual(["1"]);
    expect(f("frequency=recurring&spendingCategory=Coffee")).toEqual(["2"]);
    expect(f("frequency=one_off")).toEqual(["1", "5"]);
    expect(f("view=excluded")).toEqual(["4"]);
    expect(f("merchant=CAFE")).toEqual(["2", "3"]);
  });

  test("bank category sorts rows without one last", () => {
    const rows = [tx("a"), tx("b", { plaidCategory: "FOOD" }), tx("c", { plaidCategory: "ANY" })];
    expect(sortRows(rows, "plaid_category_asc").map((r) => r.id)).toEqual(["c", "b", "a"]);
  });

  test("labels", () => {
    expect(dayHeader("2026-03-15")).toBe("SUN, MAR 15");
    expect(avatar("whole foods market").text).toBe("WF");
    expect(avatar("").text).toBe("?");
    expect(syncToast({ itemsProcessed: 2, itemsNeedsReauth: 1 }).title).toBe("1 institution needs reauthorization");
    expect(syncToast({ itemsProcessed: 2, itemsApplied: 2, totalTransactionsAdded: 1 }).title).toBe("Synced 1 transaction across 2 institutions");
    expect(syncToast({ itemsProcessed: 1, itemsErrored: 1 }).title).toBe("Sync complete · 1 errored, 0 skipped");
  });

  test("a sync in which an institution failed is a warning, not a success", () => {
    expect(syncToast({ itemsProcessed: 2, itemsApplied: 1, itemsErrored: 1, totalTransactionsAdded: 3 })).toMatchObject({ kind: "warning", title: "Synced 3 transactions across 1 institution", message: "1 institution errored" });
    expect(syncToast({ itemsProcessed: 2, itemsErrored: 2 })).toMatchObject({ kind: "warning", title: "Sync complete · 2 errored, 0 skipped" });
    expect(syncToast({ itemsProcessed: 2, itemsApplied: 2 })).toMatchObject({ kind: "success", title: "Synced 2 institutions — no new transactions." });
    expect(syncToast({ itemsProcessed: 1, itemsSkipped: 1 }).kind).toBe("info");
  });
});

describe("transaction editing", () => {
  const row = (category: string, amount: string) => ({ category, amount, note: "" });
  test.each([
    [[row("A", "60"), row("B", "39.99")], "Sum ($99.99) must equal $100.00."],
    [[row("A", "60.00"), row("B", "$40")], null],
    [[row("A", "0.10"), row("B", "99.90")], null],
    [[], null],
    [[row(" ", "100")], "Each split needs a category."],
    [[row("A", "0")], "Each split needs an amount above $0.00."],
    [[row("A", "60.001"), row("B", "40")], "Each split needs an amount above $0.00."],
    [[row("A", "abc")], "Each split needs an amount above $0.00."],
  ])("splits %j", (rows, want) => {
    expect(splitsProblem(rows, 10_000)).toBe(want);
  });

  test("split amounts are typed in dollars and saved in whole cents", () => {
    expect(splitsPayload([row("Rent", "1,234.56"), row("Fees", "0.07")]).map((p) => p.amountCents)).toEqual([123_456, 7]);
  });

  test("pairing needs accounts of different items and opposite signs", () => {
    const accounts = new Map([["x", { id: "x", name: "X", plaidItemId: 1 }], ["y", { id: "y", name: "Y", plaidItemId: 2 }], ["z", { id: "z", name: "Z", plaidItemId: 1 }]]);
    expect(pairOf([tx("o", { accountId: "x" }), tx("i", { accountId: "z", amountCents: -1000 })], accounts)).toBeNull();
    expect(pairOf([tx("i", { accountId: "y", amountCents: -1000 }), tx("o", { accountId: "x" })], accounts)).toEqual({ outflowId: "o", inflowId: "i" });
    expect(pairOf([tx("o", { accountId: "x", isTransfer: true }), tx("i", { accountId: "y", amountCents: -1000 })], accounts)).toBeNull();
  });

  test("imported files share one stand-in item: their accounts pair, one account's rows do not", () => {
    const accounts = new Map([["chk", { id: "chk", name: "Checking", plaidItemId: 7 }], ["sav", { id: "sav", name: "Savings", plaidItemId: 7 }]]);
    const imported = { itemId: "manual:csv:1" };
    expect(pairOf([tx("o", { ...imported, accountId: "chk", amountCents: 50_000 }), tx("i", { ...imported, accountId: "sav", amountCents: -50_000 })], accounts)).toEqual({ outflowId: "o", inflowId: "i" });
    expect(pairOf([tx("o", { ...imported, accountId: "chk" }), tx("i", { ...imported, accountId: "chk", amountCents: -1000 })], accounts)).toBeNull();
  });

  test("rules from a row", () => {
    expect(ruleFrom(" Cafe ", "x", "Coffee")).toEqual({ name: "Cafe → Coffee", enabled: true, condition: { all_of: [{ field: "merchant_name", op: "equals_ci", value: "Cafe" }] }, action: { set_user_category: "Coffee" } });
    expect(ruleFrom("", " POS 123 ", "Coffee")?.condition.all_of[0]).toEqual({ field: "raw_description", op: "contains_ci", value: "POS 123" });
    expect(ruleFrom(null, "  ", "Coffee")).toBeNull();
  });

  // A rule from one dated bank line matches next month's line of the same shop.
  test.each([
    ["CARD PURCHASE 11/14 SAFEWAY #1234 DENVER CO", null, "merchant_name", "SAFEWAY", "CARD PURCHASE 12/02 SAFEWAY #0871 DENVER CO"],
    [null, "POS DEBIT 2026-11-14 TRADER JOES 552 BOULDER", "raw_description", "TRADER JOES", "POS DEBIT 2026-12-09 TRADER JOES 552 BOULDER"],
    ["PURCHASE AUTHORIZED ON 11/14 SHELL OIL 57444 XXXX4821", null, "merchant_name", "SHELL OIL", "PURCHASE AUTHORIZED ON 12/20 SHELL OIL 57444 XXXX4821"],
    ["Netflix", null, "merchant_name", "Netflix", "Netflix"],
  ])("a rule from %s %s", (merchant, raw, field, value, nextMonth) => {
    const c = ruleFrom(merchant, raw, "Groceries")!.condition.all_of[0];
    expect(c.field).toBe(field);
    expect(c.value).toBe(value);
    // What the rule's test does to the next row: contains or equals, in any case.
    const next = nextMonth.toLowerCase();
    expect(c.op === "equals_ci" ? next === c.value.toLowerCase() : next.includes(c.value.toLowerCase())).toBe(true);
  });
  test.each([[4, true, 3], [4, false, 4], [0, true, 0]])("%i matched, the row itself in the window %s: %i others", (matched, own, want) => {
    expect(otherMatches(matched, own)).toBe(want);
  });
});

describe("categorisation", () => {
  test("high-confidence only, and skipping drops a row from the count", () => {
    const s = (i: number, confidence: Suggestion["confidence"]): Suggestion => ({ id: String(i), dateIso: "2026-03-01", merchant: `M${i}`, suggestedCategory: "Groceries", confidence, reason: "", amountCents: 100 });
    const rows = reviewRows(Array.from({ length: 10 }, (_, i) => s(i, i < 3 ? "high" : "low")));
    const high = acceptHigh(rows);
    expect(assignments(high)).toHaveLength(3);
    high[0] = { ...high[0], chosen: null };
    expect(assignments(high)).toHaveLength(2);
  });

  test("AI texts", () => {
    expect(aiErrorText(new Error("ai_unavailable: no key"))).toBe("AI categorization isn't available right now (no key). Configure an Anthropic key in Settings.");
    expect(aiErrorText("ai_transport_error:")).toBe("Could not reach the AI service. Check your connection and try again.");
    expect(aiErrorText("internal_error")).toBe("Something went wrong on our end. Please try again.");
    expect(aiErrorText("")).toBe("Unknown error.");
    expect(aiFooter(50, 80, "m1")).toEqual({ line: "AI sorted 50 of 80 transactions · model: m1", rerun: "Run again to process the remaining 30 transactions." });
  });

  test("merchant summary of a $40 outflow and a $10 refund", () => {
    const s = merchantSummary([tx("1", { merchantName: "Shop", amountCents: 4000 }), tx("2", { merchantName: "shop", amountCents: -1000, effectiveCategory: null }), tx("3", { merchantName: "Other" })], "SHOP");
    expect([s.count, s.outText, s.inText]).toEqual([2, "$40", "$10"]);
    expect(s.top.map((c) => c.name)).toEqual(["Shopping", "Uncategorized"]);
  });
});
