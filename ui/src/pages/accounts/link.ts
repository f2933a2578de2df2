// Linking a bank through the vendor's hosted page, repairing and removing links, and the
// refresh of every institution. The user finishes the vendor's flow in the system browser;
// the page learns the outcome by polling the core.
import { isImportedItem } from "../../ipc/items";
import type { CommandName } from "../../ipc/catalogue";
import { ipc, type CommandReply, type CommandValue } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast, type ToastRequest } from "../../ipc/toasts";
import { captureException, type CaptureScope } from "../../reporting/client";
import { openExternalLink } from "../../reporting/links";
import type { LinkSession, SyncReport } from "../../ipc/replies";

export const POLL_MS = 3000;
export const FLOW_LIMIT_MS = 600_000;
export const LAUNCH_WINDOW_MS = 90_000;
export const LAUNCH_WAIT_MS = 7000;

type Call = <N extends CommandName>(command: N, value?: CommandValue<N>) => Promise<CommandReply<N>>;

export interface Deps {
  call: Call;
  toast: (t: ToastRequest) => void;
  report: (e: unknown, context: string) => void;
  open: (url: string) => Promise<void>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  // Milliseconds since the main window's document started.
  sinceStart: () => number;
  captureWarning: (message: string, scope: CaptureScope) => void;
}

export const liveDeps: Deps = {
  call: <N extends CommandName>(command: N, value?: CommandValue<N>) => (ipc[command] as (v?: CommandValue<N>) => Promise<CommandReply<N>>)(value),
  toast: (t) => void pushToast(t),
  report: (e, c) => void reportIpcError(e, c),
  open: openExternalLink,
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  now: () => Date.now(),
  sinceStart: () => (typeof performance !== "undefined" ? performance.now() : 0),
  captureWarning: (message, scope) => captureException(new Error(message), { ...scope, tags: { level: "warning", ...(scope.tags ?? {}) } }),
};

const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

export interface Cancel {
  cancelled: boolean;
}

export type Completion = { kind: "exchange" } | { kind: "finalize"; itemId: string; accountsAddedHint?: boolean };

export interface FlowRequest {
  itemPk?: number;
  accountSelectionEnabled?: boolean;
  completion: Completion;
  context: string;
  onDone: () => void;
  cancel: Cancel;
}

export async function hostedLinkFlow(req: FlowRequest, d: Deps = liveDeps): Promise<void> {
  try {
    const args: Record<string, unknown> = { accountSelectionEnabled: !!req.accountSelectionEnabled, hosted: true };
    if (req.itemPk !== undefined) args.itemId = req.itemPk;
    const token = await d.call("plaid_create_link_token", args);
    if (!token?.hostedLinkUrl) throw new Error("The bank-link service did not send a sign-in page. Try again, or check the bank-link settings.");
    d.toast({ kind: "info", title: "Opening Plaid Link in your browser…", message: "Complete the link in the browser tab that just opened. Tobrink will update automatically.", ttlMs: 5000 });
    await d.open(token.hostedLinkUrl);
    const started = d.now();
    while (d.now() - started < FLOW_LIMIT_MS) {
      await d.sleep(POLL_MS);
      if (req.cancel.cancelled) return;
      let got: LinkSession;
      try {
        got = await d.call("plaid_link_token_get", { linkToken: token.linkToken });
      } catch (e) {
        console.warn("plaid_link_token_get failed; polling again", e);
        continue;
      }
      if (req.cancel.cancelled) return;
      if (got?.status === "exited") {
        d.toast({ kind: "warning", title: "Bank linking canceled in browser", ttlMs: 3500 });
        return;
      }
      if (got?.status !== "completed") continue;
      if (req.completion.kind === "finalize") {
        const added = req.completion.accountsAddedHint ?? false;
        await d.call("plaid_finalize_update_mode", { itemId: req.completion.itemId, accountsAdded: added });
        // The repair is saved; the poll only brings the item's queued notices in sooner, and
        // the background poll reads them within minutes if this one fails.
        await d.call("plaid_webhook_poll").catch((e) => console.warn("plaid_webhook_poll failed; the background poll will catch up", e));
        d.toast({ kind: "success", title: "Institution reauthorized via Plaid Link.", ttlMs: 4000 });
        if (added) await syncAfterLinkChange("added", d);
        req.onDone();
        return;
      }
      const items = got.linkedItems ?? [];
      if (items.length === 0) {
        d.toast({ kind: "warning", title: "No accounts were linked.", ttlMs: 3500 });
        return;
      }
      for (const it of items) {
        const r = await d.call("plaid_exchange_public_token", { publicToken: it.publicToken, institutionName: it.institutionName ?? null, institutionId: it.institutionId ?? null });
        const short = `Item ${String(r?.plaidItemId ?? "").slice(0, 12)}…`;
        d.toast({ kind: "success", title: "Bank connected.", message: it.institutionName ? `${it.institutionName} — ${short}` : short, ttlMs: 4000 });
      }
      await syncAfterLinkChange("added", d);
      req.onDone();
      return;
    }
    d.toast({ kind: "warning", title: "Bank linking timed out — try again when you're ready.", ttlMs: 4500 });
  } catch (e) {
    d.report(e, req.context);
  }
}

const n0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function linkChangeToast(kind: "added" | "removed", r: SyncReport): ToastRequest | null {
  const processed = n0(r.itemsProcessed);
  if (processed === 0) return null;
  const applied = n0(r.itemsApplied);
  if (applied > 0) {
    const n = n0(r.totalTransactionsAdded) + n0(r.totalTransactionsModified);
    const title =
      kind === "added"
        ? `Auto-sync · ${plural(n, " transaction", " transactions")} pulled for the new ${applied > 1 ? "accounts" : "account"}`
        : `Auto-sync · refreshed ${plural(n, " transaction", " transactions")} across remaining ${applied === 1 ? "item" : "items"}`;
    return { kind: "success", title, ttlMs: 3500 };
  }
  // The report has no worker-error counter; the errored items are all there is.
  const failed = n0(r.itemsErrored);
  if (failed > 0) return { kind: "warning", title: `Auto-sync hit issues on ${failed} of ${plural(processed, " item", " items")}`, ttlMs: 4000 };
  return null;
}

export async function syncAfterLinkChange(kind: "added" | "removed", d: Deps = liveDeps): Promise<void> {
  try {
    const r = await d.call("plaid_sync_transactions");
    const t = linkChangeToast(kind, r ?? {});
    if (t) d.toast(t);
  } catch (e) {
    d.report(e, "Auto-syncing transactions");
  }
}

export async function removeInstitution(itemId: string, name: string | null, onDone: () => void, d: Deps = liveDeps, confirm: (text: string) => boolean = (t) => window.confirm(t)): Promise<void> {
  const shown = name || "this institution";
  // Every imported file's account sits under the one "Manual import" entry: removing it
  // removes them all, and there is no bank to link again.
  const imported = isImportedItem({ itemId });
  const ok = confirm(imported
    ? "Remove every imported account?\n\nThis deletes all the accounts you imported from files, with their transactions and the categories, notes and splits you gave them. Importing the files again brings back the transactions, not your changes. To set one account aside instead, exclude it from totals."
    : `Remove ${shown}?\n\nThis disconnects the access token at Plaid and deletes all locally cached accounts, transactions, holdings, and liabilities for this institution. You can re-link later, but cached history will be gone.`,
  );
  if (!ok) return;
  try {
    const r = await d.call("plaid_item_remove", { itemId });
    const label = name || "Institution";
    if (imported) d.toast({ kind: "success", title: "Imported accounts removed.", ttlMs: 4500 });
    else if (r?.removedUpstream) d.toast({ kind: "success", title: `${label} removed.`, ttlMs: 4500 });
    else d.toast({ kind: "success", title: `${label} unlinked locally.`, message: "Plaid did not confirm upstream; the local data has been wiped.", ttlMs: 4500 });
    onDone();
    await syncAfterLinkChange("removed", d);
  } catch (e) {
    d.report(e, "Removing institution");
  }
}

export interface RefreshSummary {
  accountsPersisted: number;
  txnPersisted: number;
  itemsRefreshed: number;
  itemsRefreshFailed: number;
  needsReauthTotal: number;
  errorTotal: number;
  itemsErrored: number;
  codes: string[];
  failures: { phase: "refresh" | "sync"; itemId: string; outcome: string; code: string }[];
}

const errText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

// One pass: every active item's accounts at once, then one sync from the start.
// null: nothing linked; "imported": only accounts from imported files, which no bank refreshes.
export async function refreshOnce(d: Deps): Promise<RefreshSummary | null | "imported"> {
  const listed = (await d.call("plaid_items_list", { includeDisconnected: false })) ?? [];
  const items = listed.filter((it) => !isImportedItem(it));
  if (items.length === 0) return listed.length ? "imported" : null;
  const settled = await Promise.allSettled(items.map((it) => d.call("plaid_refresh_accounts", { itemId: it.itemId })));
  let accountsPersisted = 0;
  let itemsRefreshed = 0;
  let reauth = 0;
  const failures: RefreshSummary["failures"] = [];
  settled.forEach((s, i) => {
    if (s.status === "fulfilled") {
      itemsRefreshed++;
      accountsPersisted += n0(s.value?.accountsPersisted);
    } else if (errText(s.reason) === "needs_reauth") reauth++;
    else failures.push({ phase: "refresh", itemId: items[i].itemId, outcome: "rejected", code: errText(s.reason) || "unknown" });
  });
  const refreshFailed = failures.length;
  const sync: SyncReport = (await d.call("plaid_sync_transactions", { resetCursor: true })) ?? {};
  for (const r of sync.results ?? []) {
    if (r.outcome === "applied" || r.outcome === "no_access_token") continue;
    failures.push({ phase: "sync", itemId: r.itemId ?? "", outcome: r.outcome ?? "", code: r.errorCode ?? "" });
  }
  const codes = [...new Set(failures.map((f) => f.code).filter((c) => c !== ""))].sort();
  return {
    accountsPersisted,
    txnPersisted: n0(sync.totalTransactionsGenuinelyNew),
    itemsRefreshed,
    itemsRefreshFailed: refreshFailed,
    needsReauthTotal: Math.max(reauth, n0(sync.itemsNeedsReauth)),
    errorTotal: refreshFailed + n0(sync.itemsErrored),
    itemsErrored: n0(sync.itemsErrored),
    codes,
    failures,
  };
}

const isRateLimit = (c: string) => c === "rate_limited" || c.startsWith("rate_limited:");

export function wantsLaunchRetry(s: RefreshSummary, sinceStartMs: number): boolean {
  return (
    sinceStartMs < LAUNCH_WINDOW_MS &&
    s.accountsPersisted === 0 &&
    s.txnPersisted === 0 &&
    s.errorTotal > 0 &&
    s.needsReauthTotal === 0 &&
    !s.codes.some(isRateLimit)
  );
}

export function refreshToast(s: RefreshSummary): ToastRequest {
  const wins: string[] = [];
  if (s.accountsPersisted > 0) wins.push(`${plural(s.accountsPersisted, " account", " accounts")} refreshed`);
  if (s.txnPersisted > 0) wins.push(`${plural(s.txnPersisted, " new transaction", " new transactions")}`);
  if (s.needsReauthTotal > 0 || s.errorTotal > 0) {
    const parts: string[] = [];
    if (s.needsReauthTotal > 0) parts.push(`${s.needsReauthTotal}${s.needsReauthTotal === 1 ? " needs" : " need"} reauthorization`);
    if (s.errorTotal > 0) parts.push(plural(s.errorTotal, " error", " errors"));
    return { kind: "warning", title: wins.length ? `Refresh complete · ${wins.join(", ")}` : "Refresh hit issues", message: parts.join(", "), ttlMs: 6000 };
  }
  const title = wins.length ? `Refresh complete · ${wins.join(", ")}` : `${plural(s.itemsRefreshed, " institution", " institutions")} up to date`;
  return { kind: "success", title, ttlMs: 4000 };
}

export async function refreshAll(d: Deps = liveDeps): Promise<RefreshSummary | null> {
  const first = await refreshOnce(d);
  if (first === "imported") {
    d.toast({ kind: "info", title: "Imported accounts are not refreshed", message: "They change when you import a newer file from your bank.", ttlMs: 5000 });
    return null;
  }
  if (!first) {
    d.toast({ kind: "info", title: "No bank is linked yet. Connect a bank first.", ttlMs: 4000 });
    return null;
  }
  let s = first;
  if (wantsLaunchRetry(s, d.sinceStart())) {
    d.toast({ kind: "info", title: "Connecting to your banks…", message: "Finishing launch — this can take a few seconds.", ttlMs: 7000 });
    await d.sleep(LAUNCH_WAIT_MS);
    const again = await refreshOnce(d);
    if (again && again !== "imported") s = again;
  }
  d.toast(refreshToast(s));
  if (s.errorTotal > 0) {
    console.warn("Plaid refresh failures", s.failures);
    d.captureWarning("Plaid refresh reported failures", {
      tags: { area: "plaid_refresh", ...(s.codes.length ? { "plaid.error_codes": s.codes.join(",") } : {}) },
      contexts: { plaid_refresh: { ...s } },
      fingerprint: ["plaid-refresh-failures", ...s.codes],
    });
  }
  return s;
}
