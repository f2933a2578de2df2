// Bank linking, refresh and removal on the money pages against the real program. The
// bank-link proxy is faked on 127.0.0.1 and answers the paths and bodies the core's
// proxy client sends, from two institutions kept here; a test breaks it per path.

import type { Request } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMoney } from "../src/format/money";
import { linkReply, replyJson, startFakePeer, type FakePeer, type LinkState } from "./fake_peer";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, selectBothRows, startMainWindow, type MainWindow } from "./main_window";

// A Sunday noon in the harness's time zone.
const NOW = new Date("2026-03-15T12:00:00-04:00");

interface Reply {
  status: number;
  body: unknown;
  headers?: Record<string, string>;
}

interface Institution {
  itemId: string;
  accessToken: string;
  publicToken: string;
  institution: { name: string; institution_id: string };
  accounts: Record<string, unknown>[];
  transactions: Record<string, unknown>[];
  holdings?: { holdings: Record<string, unknown>[]; securities: Record<string, unknown>[] };
}

const txn = (id: string, account: string, date: string, name: string, amount: number) => ({
  transaction_id: id, account_id: account, amount, iso_currency_code: "USD", date, name, merchant_name: name, pending: false,
});

const HARBOR: Institution = {
  itemId: "item-harbor-0001",
  accessToken: "access-sandbox-harbor",
  publicToken: "public-sandbox-harbor",
  institution: { name: "First Harbor Bank", institution_id: "ins_harbor" },
  accounts: [{ account_id: "acc-harbor-chk", name: "Harbor Checking", type: "depository", subtype: "checking", mask: "1234", balances: { available: 1200, current: 1200, iso_currency_code: "USD" } }],
  transactions: [txn("txn-harbor-lumber", "acc-harbor-chk", "2026-03-12", "Neighbor Lumber", 250)],
};
const COBALT: Institution = {
  itemId: "item-cobalt-0002",
  accessToken: "access-sandbox-cobalt",
  publicToken: "public-sandbox-cobalt",
  institution: { name: "Cobalt Card", institution_id: "ins_cobalt" },
  accounts: [{ account_id: "acc-cobalt-card", name: "Cobalt Rewards", type: "credit", subtype: "credit card", mask: "9876", balances: { available: 4500, current: 500, iso_currency_code: "USD" } }],
  transactions: [txn("txn-cobalt-refund", "acc-cobalt-card", "2026-03-12", "Neighbor Lumber refund", -250), txn("txn-cobalt-cafe", "acc-cobalt-card", "2026-03-13", "Corner Cafe", 4.5)],
};
const BANKS = [HARBOR, COBALT];
const LOGIN_REQUIRED: Reply = { status: 400, body: { error_type: "ITEM_ERROR", error_code: "ITEM_LOGIN_REQUIRED", error_message: "the login details of this item have changed" } };

// Per path of an item's reads, what the fake proxy answers instead of its healthy reply
// (undefined: the healthy one); cleared before each case.
type ItemPath = "/accounts/get" | "/transactions/sync" | "/liabilities/get" | "/investments/holdings/get";
let fault: Partial<Record<ItemPath, (b: Institution) => Reply | undefined>> = {};
const link: LinkState = { session: { link_sessions: [] }, tokens: 0 };
const proxyLog: { path: string; body: Record<string, unknown>; auth: string; at: number }[] = [];
const since = (mark: number, path: string) => proxyLog.slice(mark).filter((r) => r.path === path);

function answer(path: string, body: Record<string, unknown>): Reply {
  const bank = BANKS.find((b) => b.accessToken === body.access_token);
  const broken = bank && fault[path as ItemPath]?.(bank);
  if (broken) return broken;
  const linking = linkReply(path, body, BANKS, link, "https://hosted.plaid.com/link/e2e-");
  if (linking) return linking;
  switch (path) {
    case "/accounts/get":
      if (!bank) break;
      return { status: 200, body: { accounts: bank.accounts, item: { item_id: bank.itemId } } };
    case "/transactions/sync":
      if (!bank) break;
      // Everything from the start; nothing new after the first cursor.
      return { status: 200, body: { added: body.cursor === null ? bank.transactions : [], modified: [], removed: [], next_cursor: `cursor-${bank.itemId}`, has_more: false } };
    case "/liabilities/get":
      if (!bank) break;
      return { status: 200, body: { accounts: bank.accounts, liabilities: { credit: bank === COBALT ? [{ account_id: "acc-cobalt-card", last_statement_balance: 500, minimum_payment_amount: 25 }] : [], student: [], mortgage: [] } } };
    case "/investments/holdings/get":
      if (!bank) break;
      return { status: 200, body: { accounts: bank.accounts, holdings: bank.holdings?.holdings ?? [], securities: bank.holdings?.securities ?? [] } };
    case "/webhook/events":
      return { status: 200, body: { events: [] } };
    case "/item/remove":
      if (!bank) break;
      return { status: 200, body: { removed: true } };
  }
  return { status: 404, body: { error_code: "NOT_SCRIPTED" } };
}

// Every toast the pages showed, across document loads.
const shown: { kind: string; title: string; message: string }[] = [];
const titled = (title: string) => shown.filter((t) => t.title === title);
const titles = () => shown.map((t) => t.title);

let w: MainWindow;
let proxy: FakePeer | undefined;
// The /ipc requests without their response yet, and every command that had one.
const inFlight = new Set<Request>();
const answered: string[] = [];
const commandOf = (r: Request) => /\/ipc\/([^?]+)$/.exec(new URL(r.url()).pathname)?.[1] ?? null;

beforeAll(async () => {
  proxy = await startFakePeer(({ path, headers, body }, res) => {
    const auth = headers.authorization ?? "";
    proxyLog.push({ path, body, auth, at: Date.now() });
    // The real proxy refuses a request without the installation's credential.
    const reply = /^Bearer \S+$/.test(auth) ? answer(path, body) : { status: 401, body: { error_type: "AUTH", error_code: "MISSING_CREDENTIAL" } };
    replyJson(res, reply.status, reply.body, reply.headers);
  });
  process.env.TOBRINK_PLAID_PROXY_URL = proxy.url;
  w = await startMainWindow({ now: NOW });
  await watchBrowser();
  await openMain(w, "/accounts");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
  await proxy?.close();
});

// Records the toasts and the command traffic of the window's browser session.
async function watchBrowser() {
  await w.browser.context.exposeBinding("__e2eToast", (_source, kind: string, title: string, message: string) => void shown.push({ kind, title, message }));
  await w.browser.context.addInitScript(() => {
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) {
          if (!(n instanceof HTMLElement)) continue;
          for (const t of [n, ...n.querySelectorAll<HTMLElement>("[data-toast-kind]")]) {
            if (!t.hasAttribute("data-toast-kind")) continue;
            const text = t.children[1];
            (window as never as { __e2eToast(k: string, t: string, m: string): void }).__e2eToast(t.dataset.toastKind ?? "", text?.children[0]?.textContent ?? "", text?.children[1]?.textContent ?? "");
          }
        }
    }).observe(document, { childList: true, subtree: true });
  });
  w.page.on("request", (r) => void (commandOf(r) && inFlight.add(r)));
  const settled = (r: Request) => {
    if (inFlight.delete(r)) answered.push(decodeURIComponent(commandOf(r)!));
  };
  w.page.on("requestfinished", settled);
  w.page.on("requestfailed", settled);
}

// The shell reads every bank anew at each document load (refreshes, then the three
// syncs); a load waits until that is over, so that it does not mix with a case.
const STARTUP = ["plaid_refresh_accounts", "plaid_sync_transactions", "plaid_sync_holdings", "plaid_sync_liabilities"];
async function load(address: string, open = () => loadAt(w, address)) {
  const mark = answered.length;
  await open();
  await expect
    .poll(() => answered.slice(mark).includes("plaid_sync_liabilities") && ![...inFlight].some((r) => STARTUP.includes(decodeURIComponent(commandOf(r)!))))
    .toBe(true);
}

const resetFaults = () => void (fault = {});
const refreshButton = () => w.page.getByRole("button", { name: "Refresh", exact: true });
const text = (sel: string) => w.page.locator(sel).textContent();
// Playwright's clock counts the page's time origin from the moment the harness fixed the
// clock, in every document of the session; the launch retry looks at it.
const sinceOrigin = () => w.page.evaluate(() => performance.now());

// A case about the launch window starts from a new browser session, so its time origin
// is the case's own start however long the earlier cases took.
async function launchAnew() {
  await w.renewSession();
  // What the closed session had in flight will not answer.
  inFlight.clear();
  await watchBrowser();
  // A new session has no token yet: the window's own address.
  await load("/accounts", () => openMain(w, "/accounts"));
}

// Presses Refresh and waits until the action is over: its sync has answered and the
// button reads "Refresh" again (it reads "Refreshing…" up to the data reload).
async function refresh(timeout?: number) {
  const mark = answered.length;
  await refreshButton().click();
  await expect.poll(async () => answered.slice(mark).includes("plaid_sync_transactions") && (await refreshButton().count()) === 1, { timeout }).toBe(true);
}

describe("linking", () => {
  test("two institutions in one browser session: two exchanges, two \"Bank connected.\" toasts, one sync", async () => {
    resetFaults();
    link.session = {
      link_sessions: [{
        link_session_id: "session-1",
        started_at: "2026-03-15T15:59:00Z",
        finished_at: "2026-03-15T16:00:00Z",
        results: { item_add_results: BANKS.map((b) => ({ public_token: b.publicToken, institution: b.institution })) },
      }],
    };
    await expect.poll(() => w.page.getByRole("heading", { name: "No institutions linked" }).count()).toBe(1);
    await w.page.getByRole("button", { name: /^Connect an institution/ }).click();
    // While the flow runs, the button keeps a name and the change is announced.
    await expect.poll(() => w.page.getByRole("button", { name: /^Opening Plaid Link…/ }).count()).toBe(1);
    expect(await w.page.getByRole("status").filter({ hasText: "Opening Plaid Link…" }).count()).toBe(1);
    await expect.poll(() => titled("Bank connected.").map((t) => t.message)).toEqual([
      "First Harbor Bank — Item item-harbor-…",
      "Cobalt Card — Item item-cobalt-…",
    ]);
    await expect.poll(titles).toContain("Auto-sync · 3 transactions pulled for the new accounts");
    expect(titled("Opening Plaid Link in your browser…")).toHaveLength(1);
    expect(await command<string[]>(w, "e2e_opened")).toEqual(["https://hosted.plaid.com/link/e2e-1"]);
    expect(callsOf(w, "plaid_exchange_public_token").map((c) => c.args)).toEqual(
      BANKS.map((b) => ({ args: { publicToken: b.publicToken, institutionName: b.institution.name, institutionId: b.institution.institution_id } })),
    );
    expect(callsOf(w, "plaid_sync_transactions").map((c) => c.args)).toEqual([{}]);
    expect(since(0, "/transactions/sync").map((r) => r.body.access_token).sort()).toEqual([COBALT.accessToken, HARBOR.accessToken]);
    // One credential, the installation's, on every request.
    expect(new Set(proxyLog.map((r) => r.auth)).size).toBe(1);
    await expect.poll(() => w.page.locator("[data-group-id]").count()).toBe(2);
    expect(await w.page.getByRole("button", { name: /^Connect another institution/ }).count()).toBe(1);
  });

  test("checking $1,200 and an included card owing $500 net $700; excluding the card drops it from the sheet, not the list", async () => {
    await load("/accounts");
    await expect.poll(() => text("[data-accounts-net]")).toBe(formatMoney(70_000));
    expect(await text("[data-accounts-assets]")).toBe(formatMoney(120_000, { compact: true }));
    expect(await text("[data-accounts-liabilities]")).toBe(formatMoney(50_000, { compact: true }));
    expect(await text("[data-accounts-lede]")).toMatch(/^2 active institutions across 2 accounts\. 2 included in net-worth totals\.$/);
    await checkPage(w, "page-accounts-linked");

    const card = w.page.getByRole("button", { name: "Include Cobalt Rewards in totals" });
    await card.click();
    await expect.poll(titles).toContain("Account excluded from totals");
    await expect.poll(() => text("[data-accounts-net]")).toBe(formatMoney(120_000));
    expect(await text("[data-accounts-liabilities]")).toBe(formatMoney(0, { compact: true }));
    expect(await w.page.locator('[data-account-id="acc-cobalt-card"]').count()).toBe(1);
    expect(await card.getAttribute("aria-pressed")).toBe("false");
    await card.click();
    await expect.poll(() => text("[data-accounts-net]")).toBe(formatMoney(70_000));
    await expect.poll(() => card.isEnabled()).toBe(true);
  });
});

describe("sync status", () => {
  // The balance, holdings and liabilities reads after the failed transactions sync succeed
  // and clear the item's error code; the bank must still not count as up to date.
  test("a bank whose transactions sync failed is not up to date in the header, its group and the dashboard until a sync succeeds", async () => {
    resetFaults();
    fault["/transactions/sync"] = (b) => (b === COBALT ? { status: 500, body: { error_type: "API_ERROR", error_code: "INTERNAL_SERVER_ERROR", error_message: "internal" } } : undefined);
    await load("/accounts");
    const header = w.page.getByRole("status", { name: /^Sync status: / });
    await expect.poll(() => header.getAttribute("aria-label")).toBe("Sync status: 1 of 2 banks up to date");
    expect(await header.getAttribute("title")).toMatch(/ · Last sync failed: Cobalt Card$/);
    // The failure is kept apart from the item's own code, which the balance, holdings and
    // liabilities reads clear when they succeed; on a busy machine they may not have run yet.
    const items = await command<{ itemId: string; status: string; lastErrorCode: string | null; transactionsSyncErrorCode: string | null }[]>(w, "plaid_items_list");
    const cobalt = items.find((i) => i.itemId === COBALT.itemId)!;
    expect([cobalt.status, cobalt.transactionsSyncErrorCode]).toEqual(["active", "INTERNAL_SERVER_ERROR"]);
    expect([null, "INTERNAL_SERVER_ERROR"]).toContain(cobalt.lastErrorCode);
    expect(await header.getAttribute("aria-label")).toBe("Sync status: 1 of 2 banks up to date");

    const group = w.page.getByRole("region", { name: "Cobalt Card" });
    await expect.poll(() => group.getByText("sync failed", { exact: true }).count()).toBe(1);
    expect(await group.getByRole("note").textContent()).toMatch(/^The last transactions sync failed (just now|\d+m ago) \(INTERNAL_SERVER_ERROR\), so recent transactions may be missing\. Press Refresh to try again\.$/);
    expect(await w.page.getByRole("region", { name: "First Harbor Bank" }).getByText("synced", { exact: true }).count()).toBe(1);
    expect(await text("[data-accounts-lede]")).toMatch(/ 1 institution is not up to date: the last sync failed\.$/);
    await checkPage(w, "accounts-sync-failed");

    // The same count on the dashboard, reached without a document load.
    await w.page.getByRole("link", { name: "Dashboard", exact: true }).click();
    const health = w.page.getByRole("region", { name: "Account Health" });
    await expect.poll(() => health.getByText("1 bank not up to date").count()).toBe(1);
    expect(await health.locator("[data-health-failed]").textContent()).toBe("The last sync of one linked institution failed; open Accounts to see which and refresh.");
    await checkPage(w, "dashboard-sync-failed");

    resetFaults();
    await load("/accounts");
    await expect.poll(() => header.getAttribute("aria-label")).toBe("Sync status: 2 of 2 banks up to date");
    await expect.poll(() => group.getByText("synced", { exact: true }).count()).toBe(1);
    expect(await group.getByRole("note").count()).toBe(0);
    await w.page.getByRole("link", { name: "Dashboard", exact: true }).click();
    await expect.poll(() => health.getByText("All connected").count()).toBe(1);
  });
});

describe("refresh of every institution", () => {
  test("in the first 90 s, every item failing without a rate limit: one retry after 7 s", async () => {
    resetFaults();
    await launchAnew();
    const down = () => ({ status: 500, body: {} });
    fault = { "/accounts/get": down, "/transactions/sync": down };
    expect(await sinceOrigin(), "still within the launch window").toBeLessThan(75_000);
    const mark = proxyLog.length;
    const toastMark = shown.length;
    const refreshes = callsOf(w, "plaid_refresh_accounts").length;
    // Two passes and the launch wait of 7 s between them.
    const running = refresh(40_000);
    await expect.poll(() => titles().slice(toastMark)).toContain("Connecting to your banks…");
    expect(await w.page.getByRole("status").filter({ hasText: "Refreshing…" }).count()).toBe(1);
    await running;
    const report = shown.slice(toastMark).filter((t) => t.title === "Refresh hit issues");
    expect(report).toEqual([{ kind: "warning", title: "Refresh hit issues", message: "4 errors" }]);
    expect(callsOf(w, "plaid_refresh_accounts").length - refreshes).toBe(4);
    expect(callsOf(w, "plaid_sync_transactions").slice(-2).map((c) => c.args)).toEqual([{ args: { resetCursor: true } }, { args: { resetCursor: true } }]);
    const syncs = since(mark, "/transactions/sync");
    const reads = since(mark, "/accounts/get");
    expect([syncs.length, reads.length]).toEqual([4, 4]);
    // The second pass starts only after the launch wait.
    expect(reads[2].at - syncs[1].at).toBeGreaterThanOrEqual(6900);
    expect(syncs[0].body.cursor).toBeNull();
  });

  test("one refresh needs re-authorisation and the sync reports two: the total is 2", async () => {
    // The card's sign-in lapsed everywhere; the checking account's balances still read.
    const login = () => LOGIN_REQUIRED;
    fault = { "/accounts/get": (b) => (b === COBALT ? LOGIN_REQUIRED : undefined), "/transactions/sync": login, "/liabilities/get": login, "/investments/holdings/get": login };
    const toastMark = shown.length;
    await refresh();
    expect(shown.slice(toastMark)).toEqual([{ kind: "warning", title: "Refresh complete · 1 account refreshed", message: "2 need reauthorization" }]);
    // Both items now wait for the user to sign in again, and from now on every read of
    // either refuses, as the real proxy does. The load's own refresh runs the balance read
    // and the syncs at once: a balance read that still succeeded could land last and mark
    // the checking account repaired.
    fault = { "/accounts/get": login, "/transactions/sync": login, "/liabilities/get": login, "/investments/holdings/get": login };
    await load("/accounts");
    await expect.poll(() => w.page.getByRole("button", { name: "Reauth", exact: true }).count()).toBe(2);
    expect(await w.page.getByRole("note").filter({ hasText: "Balances and transactions are frozen until this institution is reauthorized." }).count()).toBe(2);
    await checkPage(w, "page-accounts-reauth");
  });
});

describe("repairing a link", () => {
  test("Reauth opens the hosted page in update mode, ignores a second press, and marks the item repaired", async () => {
    // Like the real proxy, the bank not repaired keeps refusing until its own sign-in, so a
    // sync started by the page meanwhile cannot clear its state.
    const harborLocked = (b: Institution) => (b === HARBOR ? LOGIN_REQUIRED : undefined);
    fault = { "/accounts/get": harborLocked, "/transactions/sync": harborLocked, "/liabilities/get": harborLocked, "/investments/holdings/get": harborLocked };
    link.session = { link_sessions: [{ link_session_id: "session-2", started_at: "2026-03-15T16:05:00Z", finished_at: "2026-03-15T16:06:00Z", results: { item_add_results: [] } }] };
    const items = await command<{ id: number; itemId: string }[]>(w, "plaid_items_list", { args: { includeDisconnected: true } });
    const pk = items.find((i) => i.itemId === COBALT.itemId)!.id;
    const group = w.page.getByRole("region", { name: "Cobalt Card" });
    const creates = callsOf(w, "plaid_create_link_token").length;
    const mark = proxyLog.length;
    await group.getByRole("button", { name: "Reauth", exact: true }).click();
    const running = group.getByRole("button", { name: "Opening…" });
    await expect.poll(() => running.count()).toBe(1);
    expect(await group.getByRole("status").filter({ hasText: "Opening…" }).count()).toBe(1);
    expect(await running.getAttribute("aria-disabled")).toBe("true");
    await running.click({ force: true });
    await expect.poll(titles).toContain("Institution reauthorized via Plaid Link.");
    expect(callsOf(w, "plaid_create_link_token").slice(creates).map((c) => c.args)).toEqual([{ args: { accountSelectionEnabled: false, hosted: true, itemId: pk } }]);
    // Update mode: the proxy is given the item's own token and no products.
    const create = since(mark, "/link/token/create");
    expect(create.map((r) => [r.body.access_token, r.body.products])).toEqual([[COBALT.accessToken, undefined]]);
    expect((await command<string[]>(w, "e2e_opened")).at(-1)).toBe(`https://hosted.plaid.com/link/e2e-${link.tokens}`);
    expect(callsOf(w, "plaid_finalize_update_mode").map((c) => c.args)).toEqual([{ args: { itemId: COBALT.itemId, accountsAdded: false } }]);
    expect(callsOf(w, "plaid_webhook_poll").length).toBeGreaterThanOrEqual(1);
    await expect.poll(() => group.getByRole("button", { name: "Reauth", exact: true }).count()).toBe(0);
    await expect.poll(() => w.page.getByRole("region", { name: "First Harbor Bank" }).getByRole("button", { name: "Reauth", exact: true }).count()).toBe(1);
  });
});

describe("transactions of two institutions", () => {
  test("two selected rows of different items: \"Mark as transfer pair\" is offered and marks them", async () => {
    resetFaults();
    await load("/transactions?q=lumber");
    await selectBothRows(w);
    const pair = w.page.getByRole("button", { name: "Mark as transfer pair" });
    expect(await pair.count()).toBe(1);
    await checkPage(w, "transactions-transfer-pair");
    await pair.click();
    await expect.poll(titles).toContain("Marked as transfer pair");
    expect(callsOf(w, "transactions_mark_transfer_pair").at(-1)!.args).toEqual({ outflowId: "txn-harbor-lumber", inflowId: "txn-cobalt-refund" });
  });
});

describe("unmarking a transfer pair", () => {
  test("Unmark transfer in a leg's details takes both legs back out of the pair", async () => {
    resetFaults();
    await load("/transactions?q=lumber&view=all");
    const leg = w.page.locator('[data-txn-id="txn-harbor-lumber"]');
    await expect.poll(() => leg.getByText("Transfer", { exact: true }).count()).toBe(1);
    await leg.getByRole("button", { name: "Expand details" }).click();
    await w.page.locator('[data-details-for="txn-harbor-lumber"]').getByRole("button", { name: "Unmark transfer" }).click();
    await expect.poll(titles).toContain("No longer a transfer pair");
    expect(callsOf(w, "transactions_unmark_transfer_pair").at(-1)!.args).toEqual({ transactionId: "txn-harbor-lumber" });
    await expect.poll(() => w.page.locator("[data-txn-id]").getByText("Transfer", { exact: true }).count()).toBe(0);
  });
});

describe("removal", () => {
  test("Remove asks first, then removes the institution at the vendor and here, and syncs the rest", async () => {
    resetFaults();
    await load("/accounts");
    const group = w.page.getByRole("region", { name: "Cobalt Card" });
    await expect.poll(() => group.count()).toBe(1);
    const asked: string[] = [];
    w.page.once("dialog", (d) => {
      asked.push(d.message());
      void d.accept();
    });
    const toastMark = shown.length;
    const syncs = callsOf(w, "plaid_sync_transactions").length;
    await group.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => titles().slice(toastMark)).toContain("Cobalt Card removed.");
    expect(asked).toEqual([
      "Remove Cobalt Card?\n\nThis disconnects the access token at Plaid and deletes all locally cached accounts, transactions, holdings, and liabilities for this institution. You can re-link later, but cached history will be gone.",
    ]);
    expect(callsOf(w, "plaid_item_remove").map((c) => c.args)).toEqual([{ args: { itemId: COBALT.itemId } }]);
    expect(proxyLog.filter((r) => r.path === "/item/remove").map((r) => r.body.access_token)).toEqual([COBALT.accessToken]);
    await expect.poll(() => titles().slice(toastMark)).toContain("Auto-sync · refreshed 0 transactions across remaining item");
    expect(callsOf(w, "plaid_sync_transactions").slice(syncs).map((c) => c.args)).toEqual([{}]);
    await expect.poll(() => w.page.locator("[data-group-id]").count()).toBe(1);
    expect(await w.page.locator('[data-account-id="acc-cobalt-card"]').count()).toBe(0);
  });

  test("a declined confirmation removes nothing", async () => {
    w.page.once("dialog", (d) => void d.dismiss());
    const removals = callsOf(w, "plaid_item_remove").length;
    await w.page.getByRole("region", { name: "First Harbor Bank" }).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => w.page.getByRole("button", { name: "Remove" }).isEnabled()).toBe(true);
    expect(callsOf(w, "plaid_item_remove").length).toBe(removals);
    expect(await w.page.locator("[data-group-id]").count()).toBe(1);
  });
});

describe("a brokerage's holdings", () => {
  test("the gain is over the positions with a cost basis: VTI bought for $8,000 is worth $10,000; VXUS, without one, adds its $5,000 to the value only", async () => {
    resetFaults();
    // A linked bank without positions: no share of nothing in any class.
    await load("/investments");
    await expect.poll(() => w.page.locator("[data-investments-lede]").textContent()).toMatch(/^\$0\.00 in market value across 0 positions\./);
    expect(await w.page.locator("[data-allocation]").textContent()).not.toMatch(/NaN|%/);
    HARBOR.accounts.push({ account_id: "acc-harbor-brk", name: "Harbor Brokerage", type: "investment", subtype: "brokerage", mask: "5555", balances: { available: null, current: 15000, iso_currency_code: "USD" } });
    HARBOR.holdings = {
      securities: [
        { security_id: "sec-vti", ticker_symbol: "VTI", name: "Vanguard Total Stock Market ETF", type: "etf" },
        { security_id: "sec-vxus", ticker_symbol: "VXUS", name: "Vanguard Total International Stock ETF", type: "etf" },
      ],
      holdings: [
        { account_id: "acc-harbor-brk", security_id: "sec-vti", quantity: 40, institution_price: 250, institution_value: 10000, cost_basis: 8000, iso_currency_code: "USD" },
        { account_id: "acc-harbor-brk", security_id: "sec-vxus", quantity: 80, institution_price: 62.5, institution_value: 5000, cost_basis: null, iso_currency_code: "USD" },
      ],
    };
    // Each load reads the banks anew: the brokerage account and its two positions.
    await load("/investments");
    const lede = w.page.locator("[data-investments-lede]");
    await expect.poll(() => lede.textContent()).toMatch(/^\$15,000 in market value across 2 positions, up \$2,000 \(25\.0%\) on cost basis\./);
    expect(await w.page.locator("[data-without-basis]").textContent()).toBe("1 position without a cost basis left out");
    // The market value counts up to its figure.
    await expect.poll(() => w.page.locator("[data-market-value]").textContent()).toBe("$15,000");
    await checkPage(w, "page-investments-holdings");
  });
});

// Last: the proxy's refusal holds for its 30 s in the whole program.
describe("refresh under a rate limit", () => {
  test("in the first 90 s, a refresh refused with rate_limited:30 is not retried", async () => {
    resetFaults();
    await launchAnew();
    fault = { "/accounts/get": () => ({ status: 429, body: { error_type: "RATE_LIMIT_EXCEEDED", error_code: "RATE_LIMIT" }, headers: { "Retry-After": "30" } }) };
    expect(await sinceOrigin(), "still within the launch window").toBeLessThan(75_000);
    const mark = proxyLog.length;
    const toastMark = shown.length;
    const refreshes = callsOf(w, "plaid_refresh_accounts").length;
    await refresh();
    expect(titles().slice(toastMark)).not.toContain("Connecting to your banks…");
    expect(callsOf(w, "plaid_refresh_accounts").length - refreshes).toBe(1);
    expect(since(mark, "/accounts/get")).toHaveLength(1);
    // The sync answers the running limit before it asks the proxy anything.
    expect(since(mark, "/transactions/sync")).toHaveLength(0);
    expect(shown.slice(toastMark).map((t) => [t.kind, t.title])).toEqual([
      ["error", expect.stringMatching(/^Refreshing accounts and transactions: The service is busy\. Try again in (29|30) seconds\.$/)],
    ]);
  });
});
