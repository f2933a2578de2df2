// What the transactions page's forms ask of the core: one step per intent. A failed
// command is reported under its step's own words and the page reloads as it was.
import type { ActionFunctionArgs } from "react-router";

import { outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { syncToast } from "./logic";

interface Posted {
  form: FormData;
  get: (k: string) => string;
}

const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;
const all = (form: FormData, k: string) => form.getAll(k).map(String).filter((v) => v !== "");

class Reported extends Error {
  constructor(readonly cause: unknown, readonly context: string) {
    super(context);
  }
}
const rethrow = (context: string) => (e: unknown): never => {
  throw new Reported(e, context);
};

async function setOverlay({ form, get }: Posted) {
  const transactionId = get("transactionId");
  if (!transactionId) {
    pushToast({ kind: "error", title: "Could not update transaction", message: "Missing transaction id." });
    return;
  }
  const patch: Record<string, unknown> = {};
  if (form.has("userCategory")) patch.userCategory = get("userCategory") || null;
  if (form.has("taxCategory")) patch.taxCategory = get("taxCategory") || null;
  if (form.has("excluded")) patch.excluded = get("excluded") === "true";
  await ipc.transactions_set_user_overlay({ transactionId, patch }).catch(rethrow("Updating transaction"));
}

async function bulkSetTax({ form, get }: Posted) {
  const ids = all(form, "transactionId");
  if (ids.length === 0) return;
  const value = get("taxCategory");
  const n = Number(await ipc.transactions_bulk_set_tax_category({ transactionIds: ids, taxCategory: value || null }).catch(rethrow("Tagging transactions")));
  pushToast({ kind: "success", title: value ? `Tagged ${plural(n, " transaction", " transactions")}` : `Cleared tax tag from ${plural(n, " transaction", " transactions")}`, ttlMs: 3000 });
}

async function bulkSetCategory({ form, get }: Posted) {
  const ids = all(form, "transactionId");
  if (ids.length === 0) return;
  const value = get("userCategory");
  const n = Number(await ipc.transactions_bulk_set_user_category({ assignments: ids.map((id) => ({ id, userCategory: value || null })) }).catch(rethrow("Categorizing transactions")));
  pushToast({ kind: "success", title: value ? `Categorized ${plural(n, " transaction", " transactions")}` : `Cleared category from ${plural(n, " transaction", " transactions")}`, ttlMs: 3000 });
}

async function markTransferPair({ get }: Posted) {
  const outflowId = get("outflowId");
  const inflowId = get("inflowId");
  if (!outflowId || !inflowId) {
    pushToast({ kind: "error", title: "Could not pair transactions", message: "Need exactly one outflow and one inflow." });
    return;
  }
  await ipc.transactions_mark_transfer_pair({ outflowId, inflowId }).catch(rethrow("Marking transfer pair"));
  pushToast({ kind: "success", title: "Marked as transfer pair", ttlMs: 3000 });
}

async function unmarkTransferPair({ get }: Posted) {
  const transactionId = get("transactionId");
  if (!transactionId) return;
  await ipc.transactions_unmark_transfer_pair({ transactionId }).catch(rethrow("Unmarking transfer pair"));
  pushToast({ kind: "success", title: "No longer a transfer pair", ttlMs: 3000 });
}

async function linkGoal({ get }: Posted) {
  const transactionId = get("transactionId");
  if (!transactionId) return;
  const goalId = get("goalId") || null;
  await ipc.savings_goals_link_transaction({ transactionId, goalId }).catch(rethrow("Counting toward a goal"));
  pushToast({ kind: "success", title: goalId ? `Counts toward “${get("goalName") || "the goal"}”` : "No longer counts toward a goal", ttlMs: 3000 });
}

async function deleteTag({ get }: Posted) {
  const tagId = Number(get("tagId"));
  if (!Number.isInteger(tagId)) return;
  await ipc.transactions_tags_delete({ tagId }).catch(rethrow("Deleting tag"));
  pushToast({ kind: "success", title: `Deleted tag "${get("label")}"`, ttlMs: 3000 });
}

async function replaceSplits({ get }: Posted) {
  const parentTxnId = get("parentTxnId");
  if (!parentTxnId) {
    pushToast({ kind: "error", title: "Could not save splits", message: "Missing transaction id." });
    return;
  }
  const splits = JSON.parse(get("splitsJson") || "[]") as object[];
  if (splits.length === 0) {
    await ipc.transactions_splits_delete({ parentTxnId }).catch(rethrow("Saving splits"));
    pushToast({ kind: "success", title: "Cleared splits", ttlMs: 3000 });
  } else {
    await ipc.transactions_splits_replace({ parentTxnId, splits }).catch(rethrow("Saving splits"));
    pushToast({ kind: "success", title: `Saved ${plural(splits.length, " split", " splits")}`, ttlMs: 3000 });
  }
}

async function setTagsForTxn({ get }: Posted) {
  const txnId = get("txnId");
  if (!txnId) {
    pushToast({ kind: "error", title: "Could not update tags", message: "Missing transaction id." });
    return;
  }
  const tagIds = JSON.parse(get("tagIdsJson") || "[]") as number[];
  await afterEarlierTagWrites(txnId, () => ipc.transactions_tags_set_for_txn({ txnId, tagIds })).catch(rethrow("Updating tags"));
}

// Each write carries the whole list at its moment, and the core may answer two calls in
// either order; a row's writes go one after another so the last click is what stays.
const tagWrites = new Map<string, Promise<unknown>>();
function afterEarlierTagWrites<T>(txnId: string, write: () => Promise<T>): Promise<T> {
  const next = (tagWrites.get(txnId) ?? Promise.resolve()).catch(() => undefined).then(write);
  tagWrites.set(txnId, next);
  const forget = () => {
    if (tagWrites.get(txnId) === next) tagWrites.delete(txnId);
  };
  next.then(forget, forget);
  return next;
}

async function createTag({ get }: Posted) {
  const label = get("label").trim();
  if (!label) {
    pushToast({ kind: "error", title: "Could not create tag", message: "Label is required." });
    return;
  }
  await ipc.transactions_tags_create({ input: { label } }).catch(rethrow("Creating tag"));
  pushToast({ kind: "success", title: `Created tag "${label}"`, ttlMs: 3000 });
}

// The editors that await the core's answer get it back, or the failure to report.
const applyCategorizations = ({ get }: Posted) =>
  outcome(ipc.transactions_apply_categorizations({ assignments: JSON.parse(get("assignmentsJson")) as object[], createRules: get("createRules") === "true" }));

const createRule = ({ get }: Posted) => outcome(ipc.rules_create({ input: JSON.parse(get("ruleJson")) as object }));

const createRecurringBill = ({ get }: Posted) =>
  outcome(
    (async () => {
      const label = get("label");
      const normalizedMerchant = await ipc.recurring_bills_normalize_merchant({ input: label });
      const day = Number(get("date").slice(8, 10));
      await ipc.recurring_bills_create({
        input: { name: label, normalizedMerchant, cadence: "monthly", amountClass: "tight", expectedAmountCents: Math.abs(Number(get("amountCents"))), expectedDayOfMonth: Number.isInteger(day) && day >= 1 ? day : null, source: "manual", enabled: true },
      });
    })(),
  );

async function syncTransactions() {
  const r = await ipc.plaid_sync_transactions().catch(rethrow("Syncing Plaid transactions"));
  pushToast(syncToast(r ?? {}));
}

const INTENTS = new Map<string, (posted: Posted) => Promise<unknown>>([
  ["set_overlay", setOverlay],
  ["bulk_set_tax", bulkSetTax],
  ["bulk_set_category", bulkSetCategory],
  ["mark_transfer_pair", markTransferPair],
  ["unmark_transfer_pair", unmarkTransferPair],
  ["link_goal", linkGoal],
  ["delete_tag", deleteTag],
  ["replace_splits", replaceSplits],
  ["set_tags_for_txn", setTagsForTxn],
  ["create_tag", createTag],
  ["sync_transactions", syncTransactions],
  ["apply_categorizations", applyCategorizations],
  ["create_rule", createRule],
  ["create_recurring_bill", createRecurringBill],
]);

export async function transactionsAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  const step = INTENTS.get(intent);
  if (!step) {
    pushToast({ kind: "warning", title: `Unknown action "${intent}"`, ttlMs: 3000 });
    return null;
  }
  try {
    return (await step({ form, get: (k) => String(form.get(k) ?? "") })) ?? null;
  } catch (e) {
    if (e instanceof Reported) reportIpcError(e.cause, e.context);
    else throw e;
  }
  return null;
}
