// Bank items made by a file import carry a "manual:" item id: no bank answers for them,
// so nothing refreshes them.
export const isImportedItem = (item: { itemId?: unknown }) => typeof item.itemId === "string" && item.itemId.startsWith("manual:");
