// The shell's figures from what the core answers: bank sync status, ages, the
// notification drawer's order, and the start-up bank refresh.
import { parseDateTime } from "../format/dates";
import { splitFailure } from "../ipc/errors";
import { isImportedItem, isUpToDate, syncFailed } from "../ipc/items";
import type { NotificationRow } from "../ipc/replies";
export type { NotificationRow } from "../ipc/replies";

export interface BankItem {
  itemId?: string | number;
  id?: string | number;
  status?: string;
  lastSyncedAt?: string | null;
  lastErrorCode?: string | null;
  transactionsSyncErrorCode?: string | null;
  institution?: string | null;
}

export interface SyncStatus {
  label: string;
  tone: "neutral" | "amber" | "rose" | "emerald";
  latest: string | null;
  // The banks counted as not up to date because their last sync failed, by name.
  failed: string[];
}

export function syncStatus(listed: BankItem[]): SyncStatus {
  const items = listed.filter((i) => !isImportedItem(i));
  let latest: string | null = null;
  for (const i of items) if (i.lastSyncedAt && (latest === null || i.lastSyncedAt > latest)) latest = i.lastSyncedAt;
  const total = items.length;
  const failed = items.filter(syncFailed).map((i) => i.institution || "A bank");
  if (total === 0 && listed.length > 0) return { label: "Imported accounts only · not refreshed", tone: "neutral", latest, failed };
  // An active item whose last sync failed is not up to date.
  const active = items.filter(isUpToDate).length;
  const attention = items.filter((i) => i.status === "pending_reauth").length;
  const disconnected = items.filter((i) => i.status === "disconnected").length;
  if (total === 0) return { label: "No banks linked yet", tone: "neutral", latest, failed };
  if (attention > 0)
    return { label: `${attention} ${attention === 1 ? "bank needs" : "banks need"} to reconnect`, tone: "amber", latest, failed };
  if (disconnected === total) return { label: "All banks disconnected", tone: "rose", latest, failed };
  return { label: `${active} of ${total} ${total === 1 ? "bank" : "banks"} up to date`, tone: "emerald", latest, failed };
}

export function syncAge(text: string, now = Date.now()): string | null {
  const d = parseDateTime(text);
  if (!d) return null;
  const s = Math.max(0, (now - d.getTime()) / 1000);
  if (s < 60) return "updated just now";
  if (s < 3600) return `updated ${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

export const isUnread = (n: NotificationRow) => n.state === "delivered" || n.state === "queued" || n.state === "suppressed";
const RANK: Record<string, number> = { critical: 0, high: 1, medium: 2, low: 3, info: 4 };

export function dayKey(createdAt: string): string {
  const d = parseDateTime(createdAt);
  if (!d) return createdAt.slice(0, 10);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// By severity, then newest first; grouped by local day in the order the groups first appear.
export function drawerGroups(rows: NotificationRow[]): { day: string; rows: NotificationRow[] }[] {
  const ordered = [...rows].sort((a, b) => (RANK[a.severity] ?? 5) - (RANK[b.severity] ?? 5) || (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  const groups: { day: string; rows: NotificationRow[] }[] = [];
  for (const r of ordered) {
    const day = dayKey(r.createdAt);
    let g = groups.find((x) => x.day === day);
    if (!g) groups.push((g = { day, rows: [] }));
    g.rows.push(r);
  }
  return groups;
}

export const badgeText = (n: number) => (n > 99 ? "99+" : String(n));

export interface RefreshCalls {
  listItems(): Promise<BankItem[]>;
  refresh(itemId: string | number): Promise<unknown>;
  syncTransactions(): Promise<{ itemsNeedsReauth?: number } | null>;
  syncHoldings(): Promise<unknown>;
  syncLiabilities(): Promise<unknown>;
}

// The number of institutions that need the user to sign in again, or null when there
// is nothing linked.
export async function startupBankRefresh(calls: RefreshCalls): Promise<number | null> {
  // A background refresh: what fails here is refreshed again on the next start or by hand
  // on Accounts, so it is logged and the rest goes on.
  const soft = <T,>(p: Promise<T>, what: string) =>
    p.catch((e) => {
      console.warn(`Bank refresh at start: ${what} failed; going on without it`, e);
      return null;
    });
  const listed = (await soft(calls.listItems(), "listing the banks")) ?? [];
  const items = listed.filter((i) => !isImportedItem(i));
  if (items.length === 0) return null;
  // The accounts first, as Refresh on Accounts does: a sync's rows of an account the
  // bank has just added would otherwise refer to an account not yet stored, and that
  // item's holdings or liabilities would be missing until the next start.
  const results = await Promise.allSettled(items.map((i) => calls.refresh((i.itemId ?? i.id) as string | number)));
  const [tx] = await Promise.all([
    soft(calls.syncTransactions(), "the transactions sync"),
    soft(calls.syncHoldings(), "the holdings sync"),
    soft(calls.syncLiabilities(), "the liabilities sync"),
  ]);
  const failed = results.filter((r) => r.status === "rejected" && String(r.reason) === "needs_reauth").length;
  const reported = typeof tx?.itemsNeedsReauth === "number" ? tx.itemsNeedsReauth : 0;
  return Math.max(failed, reported);
}

export const reauthToastTitle = (n: number) => `${n} institution${n === 1 ? "" : "s"} need reauthorization`;

// Folds bursts: each call restarts the timer; the action runs once per quiet interval.
export function debounce(fn: () => void, ms: number) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const call = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn();
    }, ms);
  };
  call.cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return call;
}

export { splitFailure };

// The words of each notification kind, shared by the bell's drawer and the notifications page.
export const NOTIFICATION_KIND_WORDS: Record<string, string> = {
  manual_required: "Action needed", reference_table_refreshed: "Data refresh", phase21_drift: "Retirement update", phase22_decision: "Heads up", phase23_session: "AI session",
};
export const notificationKindWords = (kind: string) => NOTIFICATION_KIND_WORDS[kind] ?? "Notification";
