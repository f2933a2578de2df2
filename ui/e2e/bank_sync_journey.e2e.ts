// Three months of a linked checking account (with savings) and a credit card through
// bank sync, against the real program: the first sync, pending rows posting under new ids
// with other amounts, edits and removals at the bank, a card payment, a lapsed sign-in
// and its repair, the savings account emptied and closed, and both removals. After each
// step the figures built from the rows are checked against the bank's own state. The
// proxy is faked on 127.0.0.1 from a small bank kept here: a log of changes that
// /transactions/sync pages through by cursor.

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMoney } from "../src/format/money";
import { linkReply, replyJson, startFakePeer, type FakePeer, type LinkState } from "./fake_peer";
import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

interface Txn {
  transaction_id: string;
  account_id: string;
  amount: number;
  iso_currency_code: string;
  date: string;
  name: string;
  merchant_name: string;
  pending: boolean;
  pending_transaction_id: string | null;
  personal_finance_category: { primary: string; detailed: string };
}

interface Bank {
  itemId: string;
  accessToken: string;
  publicToken: string;
  institution: { name: string; institution_id: string };
  accounts: { account_id: string; name: string; type: string; subtype: string; mask: string; balances: { available: number; current: number; iso_currency_code: string } }[];
  live: Map<string, Txn>;
  changes: { kind: "put" | "drop"; id: string }[];
  // Every read refuses with ITEM_LOGIN_REQUIRED until the user signs in again.
  locked: boolean;
  // /transactions/sync answers 500.
  down: boolean;
}

const NOW = new Date("2026-03-15T16:00:00Z");
const dayAt = (offset: number) => new Date(NOW.getTime() + offset * 86_400_000);
const day = (offset: number) => dayAt(offset).toISOString().slice(0, 10);
const WINDOW = { startDate: day(-90), endDate: day(10) };

const balances = (current: number, available = current) => ({ available, current, iso_currency_code: "USD" });
const bank = (key: string, name: string, accounts: Bank["accounts"]): Bank => ({
  itemId: `item-${key}-0001`,
  accessToken: `access-sandbox-${key}-5e3f9a`,
  publicToken: `public-sandbox-${key}`,
  institution: { name, institution_id: `ins_${key}` },
  accounts,
  live: new Map(),
  changes: [],
  locked: false,
  down: false,
});
const HARBOR = bank("harbor", "First Harbor Bank", [
  { account_id: "acc-chk", name: "Harbor Checking", type: "depository", subtype: "checking", mask: "1234", balances: balances(4200) },
  { account_id: "acc-sav", name: "Harbor Savings", type: "depository", subtype: "savings", mask: "5678", balances: balances(2000) },
]);
const COBALT = bank("cobalt", "Cobalt Card", [
  { account_id: "acc-card", name: "Cobalt Rewards", type: "credit", subtype: "credit card", mask: "9876", balances: balances(900, 4100) },
]);
const BANKS = [HARBOR, COBALT];

type NewTxn = Pick<Txn, "transaction_id" | "account_id" | "amount" | "date" | "name"> & Partial<Txn> & { category: [string, string] };
function put(b: Bank, t: NewTxn) {
  const { category, ...rest } = t;
  b.live.set(t.transaction_id, {
    iso_currency_code: "USD", merchant_name: t.name, pending: false, pending_transaction_id: null,
    personal_finance_category: { primary: category[0], detailed: category[1] }, ...rest,
  });
  b.changes.push({ kind: "put", id: t.transaction_id });
}
function drop(b: Bank, id: string) {
  b.live.delete(id);
  b.changes.push({ kind: "drop", id });
}
const categoryOf = (t: Txn): [string, string] => [t.personal_finance_category.primary, t.personal_finance_category.detailed];

// The bank's pages: the changes after the cursor, folded per id, 100 at a time.
const PAGE = 100;
function syncPage(b: Bank, cursor: string | null) {
  const from = cursor === null ? 0 : Number(cursor.slice("c:".length));
  const to = Math.min(b.changes.length, from + PAGE);
  const seen = new Set(b.changes.slice(0, from).filter((c) => c.kind === "put").map((c) => c.id));
  const added = new Map<string, Txn>();
  const modified = new Map<string, Txn>();
  const removed = new Set<string>();
  for (const c of b.changes.slice(from, to)) {
    const t = b.live.get(c.id);
    added.delete(c.id);
    modified.delete(c.id);
    if (c.kind === "drop" || !t) {
      if (seen.has(c.id)) removed.add(c.id);
      continue;
    }
    (seen.has(c.id) ? modified : added).set(c.id, t);
    seen.add(c.id);
  }
  return { added: [...added.values()], modified: [...modified.values()], removed: [...removed].map((transaction_id) => ({ transaction_id })), next_cursor: `c:${to}`, has_more: to < b.changes.length };
}

// Three months of history: pay, rent and power on checking; the rest on the card.
let serial = 0;
const id = (p: string) => `${p}-${++serial}`;
let seed = 7;
const figure = (lo: number, hi: number) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.round((lo + (seed / 2147483648) * (hi - lo)) * 100) / 100;
};
const every = (d: number, n: number, at: number) => ((d % n) + n) % n === at;
for (let d = -90; d <= 0; d++) {
  const date = day(d);
  const dom = Number(date.slice(8, 10));
  if (every(d, 14, 0)) put(HARBOR, { transaction_id: id("pay"), account_id: "acc-chk", amount: -2450, date, name: "US Treasury Payroll", category: ["INCOME", "INCOME_WAGES"] });
  if (dom === 1) put(HARBOR, { transaction_id: id("rent"), account_id: "acc-chk", amount: 1800, date, name: "Oakwood Apartments", category: ["RENT_AND_UTILITIES", "RENT_AND_UTILITIES_RENT"] });
  if (dom === 5) put(HARBOR, { transaction_id: id("power"), account_id: "acc-chk", amount: figure(90, 140), date, name: "Dominion Energy", category: ["RENT_AND_UTILITIES", "RENT_AND_UTILITIES_GAS_AND_ELECTRICITY"] });
  if (dom === 9) put(COBALT, { transaction_id: id("flix"), account_id: "acc-card", amount: 15.49, date, name: "Netflix", category: ["ENTERTAINMENT", "ENTERTAINMENT_TV_AND_MOVIES"] });
  if (every(d, 7, 3)) put(COBALT, { transaction_id: id("groc"), account_id: "acc-card", amount: figure(60, 160), date, name: "Giant Food", category: ["FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES"] });
  if (every(d, 3, 0)) put(COBALT, { transaction_id: id("food"), account_id: "acc-card", amount: figure(12, 45), date, name: "Chipotle", category: ["FOOD_AND_DRINK", "FOOD_AND_DRINK_FAST_FOOD"] });
  if (every(d, 10, 4)) put(COBALT, { transaction_id: id("gas"), account_id: "acc-card", amount: figure(30, 55), date, name: "Shell", category: ["TRANSPORTATION", "TRANSPORTATION_GAS"] });
  put(COBALT, { transaction_id: id("cafe"), account_id: "acc-card", amount: figure(3, 9), date, name: "Corner Cafe", category: ["FOOD_AND_DRINK", "FOOD_AND_DRINK_COFFEE"], pending: d >= -1 });
}

const LOGIN_REQUIRED = { status: 400, body: { error_type: "ITEM_ERROR", error_code: "ITEM_LOGIN_REQUIRED", error_message: "the login details of this item have changed" } };
const link: LinkState = { session: { link_sessions: [] }, tokens: 0 };

function answer(path: string, body: Record<string, unknown>): { status: number; body: unknown } {
  const b = BANKS.find((x) => x.accessToken === body.access_token);
  // Update mode: the user signs in again on the hosted page.
  if (path === "/link/token/create" && b) b.locked = false;
  if (b?.locked && path !== "/item/remove") return LOGIN_REQUIRED;
  const linking = linkReply(path, body, BANKS, link, "https://hosted.plaid.com/link/journey-");
  if (linking) return linking;
  switch (path) {
    case "/accounts/get":
      if (b) return { status: 200, body: { accounts: b.accounts, item: { item_id: b.itemId } } };
      break;
    case "/transactions/sync":
      if (b?.down) return { status: 500, body: { error_type: "API_ERROR", error_code: "INTERNAL_SERVER_ERROR" } };
      if (b) return { status: 200, body: syncPage(b, (body.cursor as string | null) ?? null) };
      break;
    case "/liabilities/get":
      if (b) return { status: 200, body: { accounts: b.accounts, liabilities: { credit: b === COBALT ? [{ account_id: "acc-card", last_statement_balance: 900, minimum_payment_amount: 35 }] : [], student: [], mortgage: [] } } };
      break;
    case "/investments/holdings/get":
      if (b) return { status: 200, body: { accounts: b.accounts, holdings: [], securities: [] } };
      break;
    case "/webhook/events":
      return { status: 200, body: { events: [] } };
    case "/item/remove":
      if (b) return { status: 200, body: { removed: true } };
      break;
  }
  return { status: 404, body: { error_code: "NOT_SCRIPTED" } };
}

let w: MainWindow;
let proxy: FakePeer | undefined;
const sent: string[] = [];

beforeAll(async () => {
  proxy = await startFakePeer(({ path, body }, res) => {
    sent.push(path);
    const reply = answer(path, body);
    replyJson(res, reply.status, reply.body);
  });
  process.env.TOBRINK_PLAID_PROXY_URL = proxy.url;
  w = await startMainWindow({ now: NOW, log: "info" });
  await openMain(w, "/accounts");
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  if (w) await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
  await proxy?.close();
});

async function moveTo(offset: number) {
  today = offset;
  await command(w, "e2e_set_now", { at: dayAt(offset).toISOString() });
  await w.browser.context.clock.setFixedTime(dayAt(offset));
}

interface Row { id: string; accountId: string; amountCents: number; pending: boolean; excluded: boolean; isTransfer: boolean; userCategory: string | null }
interface Snapshot { total: number; breakdown: { name: string; balance: number }[] }
const rows = (extra: Record<string, unknown> = {}) => command<Row[]>(w, "transactions_list", { filter: { limit: 5000, ...extra } });
const latest = () => command<Snapshot>(w, "net_worth_latest");
const cents = (dollars: number) => Math.round(dollars * 100);

const live = () => BANKS.flatMap((b) => [...b.live.values()]);
const isCardPayment = (t: Txn) => t.personal_finance_category.detailed === "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT";
const isTransfer = (t: Txn) => t.personal_finance_category.primary.startsWith("TRANSFER_");
// What the bank reports as net worth: assets at their available balance, cards owed.
function bankNetWorthCents() {
  let total = 0;
  for (const b of BANKS) for (const a of b.accounts) total += a.type === "credit" ? -cents(a.balances.current) : cents(a.balances.available);
  return total;
}

// Every figure built from the rows, against the bank's state.
async function checkFigures() {
  const bankRows = live();
  const all = await rows({ includeExcluded: true, includeTransfers: true });
  // Nothing lost, nothing twice: one row per live bank transaction, as the bank has it.
  expect(all.map((r) => r.id).sort()).toEqual(bankRows.map((t) => t.transaction_id).sort());
  const byId = new Map(all.map((r) => [r.id, r]));
  for (const t of bankRows) expect([t.transaction_id, byId.get(t.transaction_id)!.amountCents, byId.get(t.transaction_id)!.pending]).toEqual([t.transaction_id, cents(t.amount), t.pending]);
  expect(await command<number>(w, "transactions_count")).toBe(bankRows.length);
  // Both legs of a card payment are out of the totals.
  for (const t of bankRows.filter(isCardPayment)) expect([t.transaction_id, byId.get(t.transaction_id)!.excluded, byId.get(t.transaction_id)!.isTransfer]).toEqual([t.transaction_id, true, true]);

  // Spending: every outflow but payments and moves between the user's own accounts.
  const spend = bankRows.filter((t) => t.amount > 0 && !isCardPayment(t) && !isTransfer(t) && t.date >= WINDOW.startDate && t.date <= WINDOW.endDate);
  const trends = await command<{ cumulativeSpendDollars: number; totalSpend: number; windowTotalCount: number; byCategory: { category: string }[] }>(w, "trends_summary", { args: WINDOW });
  const spendCents = spend.reduce((s, t) => s + cents(t.amount), 0);
  expect(cents(trends.cumulativeSpendDollars)).toBe(spendCents);
  expect(cents(trends.totalSpend)).toBe(spendCents);
  expect(trends.byCategory.map((c) => c.category)).not.toContain("Transfer");

  const snapshot = await latest();
  expect(cents(snapshot.total)).toBe(bankNetWorthCents());
  const briefing = await command<{ netWorth: { currentCents: number } }>(w, "dashboard_assemble_briefing");
  expect(briefing.netWorth.currentCents).toBe(bankNetWorthCents());
  const context = await command<{ data: { netWorth: { latestDollars: number } | null } }>(w, "ai_extended_context");
  expect(cents(context.data.netWorth?.latestDollars ?? 0)).toBe(bankNetWorthCents());
  // The accounts page's net figure.
  await loadAt(w, "/accounts");
  if (BANKS.length === 0) await expect.poll(() => w.page.getByRole("heading", { name: "No institutions linked" }).count()).toBe(1);
  else await expect.poll(() => w.page.locator("[data-accounts-net]").textContent()).toBe(formatMoney(bankNetWorthCents()));
}

// A document load: the page reads every bank anew (balances, then the syncs). Once the
// balances of each active item are in, one more sync stores whatever the bank still has.
let today = 0;
async function loadAndSync() {
  await loadAt(w, "/accounts");
  const now = dayAt(today).toISOString();
  const items = () => command<{ lastSyncedAt: string | null; status: string }[]>(w, "plaid_items_list", { args: { includeDisconnected: true } });
  await expect.poll(async () => (await items()).every((i) => i.status !== "active" || i.lastSyncedAt === now)).toBe(true);
  await command(w, "plaid_sync_transactions", { args: {} });
}

describe("bank sync over three months", () => {
  test("linking both institutions pulls every row once", async () => {
    link.session = { link_sessions: [{ link_session_id: "s-1", started_at: "2026-03-15T15:59:00Z", finished_at: "2026-03-15T16:00:00Z", results: { item_add_results: BANKS.map((b) => ({ public_token: b.publicToken, institution: b.institution })) } }] };
    await w.page.getByRole("button", { name: /^Connect an institution/ }).click();
    await expect.poll(() => w.page.locator("[data-group-id]").count(), { timeout: 60_000 }).toBe(2);
    await expect.poll(() => command<number>(w, "transactions_count")).toBe(live().length);
    expect(live().length).toBeGreaterThan(150);
    await checkFigures();
    const bills = await command<{ suggestions: { displayName: string; occurrenceCount: number }[] }>(w, "recurring_bills_detect_suggestions");
    expect(bills.suggestions.map((s) => [s.displayName, s.occurrenceCount])).toEqual(expect.arrayContaining([["Oakwood Apartments", 3], ["Netflix", 3], ["Dominion Energy", 3]]));
  });

  test("pending rows post under new ids, the bank edits and takes back rows, the card is paid", async () => {
    await moveTo(3);
    for (const t of [...COBALT.live.values()].filter((x) => x.pending)) {
      drop(COBALT, t.transaction_id);
      put(COBALT, { ...t, transaction_id: `${t.transaction_id}-posted`, amount: Math.round(t.amount * 120) / 100, pending: false, pending_transaction_id: t.transaction_id, category: categoryOf(t) });
    }
    const chipotle = [...COBALT.live.values()].find((x) => x.name === "Chipotle")!;
    put(COBALT, { ...chipotle, amount: chipotle.amount + 5, category: categoryOf(chipotle) });
    const grocery = [...COBALT.live.values()].find((x) => x.name === "Giant Food")!;
    put(COBALT, { ...grocery, name: "GIANT FOOD #123", category: categoryOf(grocery) });
    drop(COBALT, [...COBALT.live.values()].filter((x) => x.name === "Corner Cafe")[10].transaction_id);
    for (let d = 1; d <= 3; d++) put(COBALT, { transaction_id: id("cafe"), account_id: "acc-card", amount: 4.25, date: day(d), name: "Corner Cafe", pending: d === 3, category: ["FOOD_AND_DRINK", "FOOD_AND_DRINK_COFFEE"] });
    put(HARBOR, { transaction_id: "chk-cardpay", account_id: "acc-chk", amount: 900, date: day(2), name: "COBALT CARD AUTOPAY", category: ["LOAN_PAYMENTS", "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"] });
    put(COBALT, { transaction_id: "card-payment", account_id: "acc-card", amount: -900, date: day(2), name: "PAYMENT - THANK YOU", category: ["LOAN_PAYMENTS", "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"] });
    HARBOR.accounts[0].balances = balances(3300);
    COBALT.accounts[0].balances = balances(50, 4950);
    await loadAndSync();
    await checkFigures();
  });

  test("Sync transactions while the card's bank fails says so instead of reporting success", async () => {
    COBALT.down = true;
    await loadAt(w, "/transactions");
    await w.page.getByRole("button", { name: "Sync transactions" }).click();
    const toast = w.page.locator('[data-toast-kind="warning"]').filter({ hasText: "1 institution errored" });
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.textContent()).toContain("Synced 1 institution — no new transactions.");
    expect(await w.page.locator('[data-toast-kind="success"]').count()).toBe(0);
    await checkPage(w, "transactions-sync-errored");
    COBALT.down = false;
    await checkFigures();
  });

  test("the card's sign-in lapses: its figures freeze until the user re-links", async () => {
    await moveTo(5);
    COBALT.locked = true;
    put(COBALT, { transaction_id: id("groc"), account_id: "acc-card", amount: 88.1, date: day(4), name: "Giant Food", category: ["FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES"] });
    await loadAndSync();
    const items = await command<{ itemId: string; status: string }[]>(w, "plaid_items_list", { args: { includeDisconnected: true } });
    expect(items.find((i) => i.itemId === COBALT.itemId)!.status).toBe("pending_reauth");
    // The new purchase waits at the bank; the card keeps its last balance.
    expect((await rows()).some((r) => r.amountCents === 8810)).toBe(false);
    expect(cents((await latest()).total)).toBe(cents(3300) + cents(2000) - cents(50));

    COBALT.accounts[0].balances = balances(138.1, 4861.9);
    link.session = { link_sessions: [{ link_session_id: "s-2", started_at: "2026-03-20T16:05:00Z", finished_at: "2026-03-20T16:06:00Z", results: { item_add_results: [] } }] };
    const group = w.page.getByRole("region", { name: "Cobalt Card" });
    await group.getByRole("button", { name: "Reauth", exact: true }).click();
    await expect.poll(() => group.getByRole("button", { name: "Reauth", exact: true }).count()).toBe(0);
    // The button goes as the re-link starts; the refresh waits for the item it restores.
    await expect.poll(async () => (await command<{ itemId: string; status: string }[]>(w, "plaid_items_list", { args: { includeDisconnected: true } })).find((i) => i.itemId === COBALT.itemId)!.status).toBe("active");
    await command(w, "plaid_refresh_accounts", { args: { itemId: COBALT.itemId } });
    await command(w, "plaid_sync_transactions", { args: {} });
    await checkFigures();
  });

  test("savings is emptied into checking and closed at the bank: its $2,000 is not counted twice", async () => {
    await moveTo(7);
    put(HARBOR, { transaction_id: "sav-out", account_id: "acc-sav", amount: 2000, date: day(6), name: "Transfer to Checking", category: ["TRANSFER_OUT", "TRANSFER_OUT_ACCOUNT_TRANSFER"] });
    put(HARBOR, { transaction_id: "chk-in", account_id: "acc-chk", amount: -2000, date: day(6), name: "Transfer from Savings", category: ["TRANSFER_IN", "TRANSFER_IN_ACCOUNT_TRANSFER"] });
    HARBOR.accounts = [HARBOR.accounts[0]];
    HARBOR.accounts[0].balances = balances(5300);
    await loadAndSync();
    await checkFigures();
    // The closed account's history stays.
    expect((await rows({ includeTransfers: true })).some((r) => r.id === "sav-out")).toBe(true);
  });

  test("removing the card and then the bank takes their rows and balances out of every figure", async () => {
    await moveTo(8);
    await loadAt(w, "/accounts");
    for (const b of [COBALT, HARBOR]) {
      w.page.once("dialog", (d) => void d.accept());
      await w.page.getByRole("region", { name: b.institution.name }).getByRole("button", { name: "Remove" }).click();
      await expect.poll(() => w.page.getByRole("region", { name: b.institution.name }).count()).toBe(0);
      BANKS.splice(BANKS.indexOf(b), 1);
      await checkFigures();
    }
    expect((await latest()).breakdown).toEqual([]);
  });

  test("no token reached the log or the pages", async () => {
    const tokens = [HARBOR, COBALT].flatMap((b) => [b.accessToken, b.publicToken]);
    const log = w.host.output.join("\n");
    for (const t of tokens) expect(log).not.toContain(t);
    expect(w.calls.map((c) => JSON.stringify(c.args)).join("\n")).not.toContain("access-sandbox");
  });
});
