// Money moving between the user's own accounts, linked through the bank-link proxy (faked
// on 127.0.0.1): checking and savings under one sign-in at a bank, a second sign-in at the
// same bank, and a card at another. Pairing the legs of a transfer, where a card payment's
// two legs show, and what the header says after a sync that one bank failed.

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { linkReply, replyJson, startFakePeer, type FakePeer, type LinkState } from "./fake_peer";
import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, selectBothRows, startMainWindow, type MainWindow } from "./main_window";

interface Txn {
  transaction_id: string;
  account_id: string;
  amount: number;
  iso_currency_code: string;
  date: string;
  name: string;
  merchant_name: string;
  pending: boolean;
  pending_transaction_id: null;
  personal_finance_category: { primary: string; detailed: string };
}
interface Bank {
  itemId: string;
  accessToken: string;
  publicToken: string;
  institution: { name: string; institution_id: string };
  accounts: { account_id: string; name: string; type: string; subtype: string; mask: string; balances: { available: number; current: number; iso_currency_code: string } }[];
  txns: Txn[];
  // /transactions/sync answers 500.
  down: boolean;
}

const NOW = new Date("2026-03-15T16:00:00Z");
const day = (offset: number) => new Date(NOW.getTime() + offset * 86_400_000).toISOString().slice(0, 10);
const balances = (current: number, available = current) => ({ available, current, iso_currency_code: "USD" });
const account = (account_id: string, name: string, type: string, subtype: string, mask: string, current: number) => ({ account_id, name, type, subtype, mask, balances: balances(current) });
const bank = (key: string, name: string, institutionId: string, accounts: Bank["accounts"]): Bank => ({
  itemId: `item-${key}-0001`,
  accessToken: `access-sandbox-${key}-77c1`,
  publicToken: `public-sandbox-${key}`,
  institution: { name, institution_id: institutionId },
  accounts,
  txns: [],
  down: false,
});
const txn = (b: Bank, transaction_id: string, account_id: string, amount: number, offset: number, name: string, category: [string, string]) =>
  b.txns.push({
    transaction_id, account_id, amount, iso_currency_code: "USD", date: day(offset), name, merchant_name: name, pending: false,
    pending_transaction_id: null, personal_finance_category: { primary: category[0], detailed: category[1] },
  });

const HARBOR = bank("harbor", "First Harbor Bank", "ins_harbor", [
  account("acc-chk", "Harbor Checking", "depository", "checking", "1234", 4200),
  account("acc-sav", "Harbor Savings", "depository", "savings", "5678", 2000),
]);
// The same bank under a second sign-in (a joint account the user reaches with other credentials).
const HARBOR_JOINT = bank("harborjoint", "First Harbor Bank", "ins_harbor", [account("acc-joint", "Harbor Joint Checking", "depository", "checking", "4321", 1500)]);
const COBALT = bank("cobalt", "Cobalt Card", "ins_cobalt", [{ ...account("acc-card", "Cobalt Rewards", "credit", "credit card", "9876", 900), balances: balances(900, 4100) }]);
const BANKS = [HARBOR, HARBOR_JOINT, COBALT];

txn(HARBOR, "pay-1", "acc-chk", -2450, -10, "US Treasury Payroll", ["INCOME", "INCOME_WAGES"]);
txn(COBALT, "groc-1", "acc-card", 84.12, -9, "Giant Food", ["FOOD_AND_DRINK", "FOOD_AND_DRINK_GROCERIES"]);
// Savings to checking under one sign-in.
txn(HARBOR, "sav-out", "acc-sav", 500, -6, "Transfer to Checking", ["TRANSFER_OUT", "TRANSFER_OUT_ACCOUNT_TRANSFER"]);
txn(HARBOR, "chk-in", "acc-chk", -500, -6, "Transfer from Savings", ["TRANSFER_IN", "TRANSFER_IN_ACCOUNT_TRANSFER"]);
// Checking to the joint account at the same bank, across the two sign-ins.
txn(HARBOR, "chk-out", "acc-chk", 300, -5, "Online Transfer to Joint", ["TRANSFER_OUT", "TRANSFER_OUT_ACCOUNT_TRANSFER"]);
txn(HARBOR_JOINT, "joint-in", "acc-joint", -300, -4, "Online Transfer from Checking", ["TRANSFER_IN", "TRANSFER_IN_ACCOUNT_TRANSFER"]);
// The card paid from checking.
txn(HARBOR, "chk-cardpay", "acc-chk", 900, -3, "COBALT CARD AUTOPAY", ["LOAN_PAYMENTS", "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"]);
txn(COBALT, "card-payment", "acc-card", -900, -3, "PAYMENT - THANK YOU", ["LOAN_PAYMENTS", "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"]);

const link: LinkState = { session: { link_sessions: [] }, tokens: 0 };
function answer(path: string, body: Record<string, unknown>): { status: number; body: unknown } {
  const b = BANKS.find((x) => x.accessToken === body.access_token);
  const linking = linkReply(path, body, BANKS, link, "https://hosted.plaid.com/link/transfers-");
  if (linking) return linking;
  switch (path) {
    case "/accounts/get":
      if (b) return { status: 200, body: { accounts: b.accounts, item: { item_id: b.itemId } } };
      break;
    case "/transactions/sync":
      if (b?.down) return { status: 500, body: { error_type: "API_ERROR", error_code: "INTERNAL_SERVER_ERROR", error_message: "internal server error" } };
      if (b) return { status: 200, body: { added: body.cursor ? [] : b.txns, modified: [], removed: [], next_cursor: "c:1", has_more: false } };
      break;
    case "/liabilities/get":
      if (b) return { status: 200, body: { accounts: b.accounts, liabilities: { credit: [], student: [], mortgage: [] } } };
      break;
    case "/investments/holdings/get":
      if (b) return { status: 200, body: { accounts: b.accounts, holdings: [], securities: [] } };
      break;
    case "/webhook/events":
      return { status: 200, body: { events: [] } };
  }
  return { status: 404, body: { error_code: "NOT_SCRIPTED" } };
}

let w: MainWindow;
let proxy: FakePeer | undefined;

beforeAll(async () => {
  proxy = await startFakePeer(({ path, body }, res) => {
    const reply = answer(path, body);
    replyJson(res, reply.status, reply.body);
  });
  process.env.TOBRINK_PLAID_PROXY_URL = proxy.url;
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/accounts");
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  if (w) await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
  await proxy?.close();
});

// Links the three sign-ins in one session and waits for every row.
async function linkAll() {
  link.session = { link_sessions: [{ link_session_id: "s-1", started_at: "2026-03-15T15:59:00Z", finished_at: "2026-03-15T16:00:00Z", results: { item_add_results: BANKS.map((b) => ({ public_token: b.publicToken, institution: b.institution })) } }] };
  await w.page.getByRole("button", { name: /^Connect an institution/ }).click();
  await expect.poll(() => w.page.locator("[data-group-id]").count(), { timeout: 60_000 }).toBe(3);
  await expect.poll(() => command<number>(w, "transactions_count")).toBe(BANKS.reduce((n, b) => n + b.txns.length, 0));
}

interface Row { id: string; excluded: boolean; isTransfer: boolean; transferPartnerId: string | null }
const rows = () => command<Row[]>(w, "transactions_list", { filter: { limit: 5000, includeExcluded: true, includeTransfers: true } });
const row = async (id: string) => (await rows()).find((r) => r.id === id)!;
const syncLabel = () => w.page.getByRole("status", { name: /^Sync status: / }).getAttribute("aria-label");

describe("money moving between the user's own accounts", () => {
  test("linking the three sign-ins pulls every row", linkAll);

  test("a transfer across two sign-ins at one bank is suggested and pairs; two accounts under one sign-in are not offered", async () => {
    await loadAt(w, "/transactions?q=online+transfer");
    const suggestions = w.page.getByRole("region", { name: "Transfer suggestions" });
    await expect.poll(() => suggestions.textContent()).toContain("1 suggested transfer pair");
    await suggestions.getByRole("button", { name: /suggested transfer pair/ }).click();
    await expect.poll(() => suggestions.textContent()).toContain("Harbor Joint Checking ····4321");
    await selectBothRows(w);
    await checkPage(w, "transfers-pair-offered");
    await w.page.getByRole("button", { name: "Mark as transfer pair" }).click();
    await expect.poll(async () => (await row("chk-out")).transferPartnerId).toBe("joint-in");
    expect(await row("joint-in")).toMatchObject({ isTransfer: true, excluded: true, transferPartnerId: "chk-out" });
    // Paired legs are no longer proposed.
    await expect.poll(() => suggestions.count()).toBe(0);

    // Savings to checking under one sign-in: the bank-link item is the same, so no pair.
    await loadAt(w, "/transactions?q=transfer");
    await selectBothRows(w);
    expect(await w.page.locator("[data-txn-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-txn-id")).sort())).toEqual(["chk-in", "sav-out"]);
    expect(await w.page.getByRole("button", { name: "Mark as transfer pair" }).count()).toBe(0);
    await expect(command(w, "transactions_mark_transfer_pair", { outflowId: "sav-out", inflowId: "chk-in" })).rejects.toThrow(
      "transfer pair: both legs must be from different Plaid items",
    );
  });

  test("a card payment's two legs show under the hub's Transfers and the transactions page's excluded view", async () => {
    await loadAt(w, "/plans?tab=transfers");
    const panel = w.page.getByRole("tabpanel");
    await expect.poll(() => panel.textContent()).toContain("PAYMENT - THANK YOU");
    const text = (await panel.textContent()) ?? "";
    expect(text).toContain("COBALT CARD AUTOPAY");
    // The pair marked above, as one group.
    expect(text).toContain("Online Transfer to Joint");
    expect(text).toContain("Online Transfer from Checking");
    await checkPage(w, "transfers-hub-card-payment");
    // A transfer is not one of the rows put back in the plan.
    await w.page.getByRole("tab", { name: /^Excluded/ }).click();
    await expect.poll(() => panel.textContent()).toContain("Nothing excluded this month");

    await loadAt(w, "/transactions?view=excluded");
    await expect.poll(() => w.page.locator("[data-txn-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-txn-id")).sort())).toEqual([
      "card-payment", "chk-cardpay", "chk-out", "joint-in",
    ]);
  });

  test("after a sync that one bank failed the header counts only the banks that synced", async () => {
    await loadAt(w, "/transactions");
    await expect.poll(syncLabel).toBe("Sync status: 3 of 3 banks up to date");
    COBALT.down = true;
    await w.page.getByRole("button", { name: "Sync transactions" }).click();
    await expect.poll(() => w.page.locator('[data-toast-kind="warning"]').filter({ hasText: "1 institution errored" }).count()).toBe(1);
    await expect.poll(syncLabel).toBe("Sync status: 2 of 3 banks up to date");
    await checkPage(w, "transfers-sync-one-failed");
    COBALT.down = false;
    await w.page.getByRole("button", { name: "Sync transactions" }).click();
    await expect.poll(syncLabel).toBe("Sync status: 3 of 3 banks up to date");
  });
});
