// Bank items made by a file import carry a "manual:" item id: no bank answers for them,
// so nothing refreshes them.
export const isImportedItem = (item: { itemId?: unknown }) => typeof item.itemId === "string" && item.itemId.startsWith("manual:");

// A connected bank is up to date only when neither its last sync or refresh
// (lastErrorCode) nor its last transactions sync failed. The balance and holdings syncs
// clear the first; only a transactions sync that succeeds clears the second. The
// dashboard's syncFailedItems counts by the same rule.
interface SyncedItem {
  status?: string;
  lastErrorCode?: string | null;
  transactionsSyncErrorCode?: string | null;
}
export const syncFailed = (item: SyncedItem) => item.status === "active" && (!!item.lastErrorCode || !!item.transactionsSyncErrorCode);
export const isUpToDate = (item: SyncedItem) => item.status === "active" && !syncFailed(item);
