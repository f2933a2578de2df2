// The accounts page's figures: balances, institution groups, the balance sheet and the texts.
import { minutesSince } from "../../format/dates";
import { formatAgeMinutes } from "../../format/money";
import { splitFailure } from "../../ipc/errors";
import { isImportedItem, syncFailed } from "../../ipc/items";
import { tb } from "../../theme/tokens";
import type { Account, PlaidItem, AmountReading, ImportCheck, ImportReply } from "../../ipc/replies";
export type { ImportCheck, ImportReply, AmountReading, PlaidItem, Account } from "../../ipc/replies";

export type Filter = "all" | "assets" | "liabilities" | "excluded";
export type Sort = "balance" | "name" | "sync";

export const isLiability = (a: Pick<Account, "type">) => a.type === "credit" || a.type === "loan";

export function shownBalance(a: Account): number {
  if (isLiability(a)) return a.currentBalanceCents ?? 0;
  return a.availableBalanceCents ?? a.currentBalanceCents ?? 0;
}

export interface Group {
  plaidItemId: number;
  item: PlaidItem | null;
  accounts: Account[];
  netCents: number;
  includedCount: number;
}

export function groupsOf(accounts: Account[], items: PlaidItem[]): Group[] {
  const byId = new Map<number, Group>();
  for (const item of items) byId.set(item.id, { plaidItemId: item.id, item, accounts: [], netCents: 0, includedCount: 0 });
  for (const a of accounts) {
    let g = byId.get(a.plaidItemId);
    if (!g) {
      g = { plaidItemId: a.plaidItemId, item: null, accounts: [], netCents: 0, includedCount: 0 };
      byId.set(a.plaidItemId, g);
    }
    g.accounts.push(a);
    if (a.includedInAggregations) {
      g.includedCount++;
      g.netCents += isLiability(a) ? -shownBalance(a) : shownBalance(a);
    }
  }
  return [...byId.values()].sort((x, y) => x.plaidItemId - y.plaidItemId);
}

export interface Bucket {
  label: string;
  cents: number;
  count: number;
  color: string;
}

const capital = (s: string) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : s);

const SAVINGS_SUBTYPES = new Set(["savings", "money market", "cd", "hsa"]);

export function bucketOf(a: Account): { label: string; color: string } {
  if (a.type === "depository" && a.subtype === "checking") return { label: "Checking", color: tb.teal };
  // An imported account has no subtype: only what the bank calls savings is savings.
  if (a.type === "depository" && SAVINGS_SUBTYPES.has(a.subtype ?? "")) return { label: "Savings", color: tb.emerald };
  if (a.type === "depository") return { label: "Bank accounts", color: tb.teal };
  if (a.type === "investment") return { label: "Retirement", color: tb.emerald };
  if (a.type === "brokerage") return { label: "Brokerage", color: tb.teal };
  if (a.subtype === "mortgage") return { label: "Mortgage", color: tb.rose };
  if (a.type === "credit") return { label: "Credit cards", color: `color-mix(in srgb, ${tb.rose} 80%, transparent)` };
  return { label: capital(a.subtype || a.type), color: isLiability(a) ? tb.rose : tb.emerald };
}

export interface Sheet {
  assets: number;
  liabilities: number;
  net: number;
  assetBuckets: Bucket[];
  liabilityBuckets: Bucket[];
}

export function balanceSheet(accounts: Account[]): Sheet {
  const sides = { a: new Map<string, Bucket>(), l: new Map<string, Bucket>() };
  let assets = 0;
  let liabilities = 0;
  for (const a of accounts) {
    if (!a.includedInAggregations) continue;
    const cents = shownBalance(a);
    const side = isLiability(a) ? sides.l : sides.a;
    if (isLiability(a)) liabilities += cents;
    else assets += cents;
    const { label, color } = bucketOf(a);
    const b = side.get(label) ?? { label, cents: 0, count: 0, color };
    b.cents += cents;
    b.count++;
    side.set(label, b);
  }
  const sorted = (m: Map<string, Bucket>) => [...m.values()].sort((x, y) => y.cents - x.cents);
  return { assets, liabilities, net: assets - liabilities, assetBuckets: sorted(sides.a), liabilityBuckets: sorted(sides.l) };
}

export function filterCounts(accounts: Account[]): Record<Filter, number> {
  return {
    all: accounts.length,
    assets: accounts.filter((a) => !isLiability(a)).length,
    liabilities: accounts.filter(isLiability).length,
    excluded: accounts.filter((a) => !a.includedInAggregations).length,
  };
}

const sinceSync = (a: Account, now: number) => minutesSince(a.lastSyncedAt, now);

function compareAccounts(sort: Sort, now: number) {
  return (x: Account, y: Account) => {
    if (sort === "name") return x.name.localeCompare(y.name);
    if (sort === "sync") return order(sinceSync(x, now), sinceSync(y, now));
    return Math.abs(shownBalance(y)) - Math.abs(shownBalance(x));
  };
}
const order = (a: number, b: number) => (a === b ? 0 : a < b ? -1 : 1);

// The groups as shown: filtered, searched and sorted, accounts inside sorted the same way.
export function visibleGroups(groups: Group[], filter: Filter, sort: Sort, search: string, now = Date.now()): Group[] {
  const q = search.trim().toLowerCase();
  const kept: { g: Group; first: Account | undefined }[] = [];
  for (const g of groups) {
    const inst = (g.item?.institution ?? "").toLowerCase();
    const accounts = g.accounts.filter((a) => {
      if (filter === "assets" && isLiability(a)) return false;
      if (filter === "liabilities" && !isLiability(a)) return false;
      if (filter === "excluded" && a.includedInAggregations) return false;
      if (q && !a.name.toLowerCase().includes(q) && !inst.includes(q)) return false;
      return true;
    });
    if (accounts.length === 0 && !(filter === "all" && q === "" && g.accounts.length === 0)) continue;
    kept.push({ g: { ...g, accounts: [...accounts].sort(compareAccounts(sort, now)) }, first: accounts[0] });
  }
  const groupTotal = (g: Group) => g.accounts.reduce((s, a) => s + Math.abs(shownBalance(a)), 0);
  return kept
    .sort((x, y) => {
      if (sort === "name") return (x.first?.name ?? "").localeCompare(y.first?.name ?? "");
      if (sort === "sync") return order(x.first ? sinceSync(x.first, now) : Infinity, y.first ? sinceSync(y.first, now) : Infinity);
      return groupTotal(y.g) - groupTotal(x.g);
    })
    .map((k) => k.g);
}

export function initialsOf(text: string): string {
  return text
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 3)
    .map((w) => w.charAt(0).toUpperCase())
    .join("");
}

export function monogram(g: Group): { text: string; background: string; accent: string } {
  const source = g.item?.institution || g.accounts[0]?.name || "";
  const text = initialsOf(source) || "??";
  const h = ((Math.imul(g.plaidItemId, 9301) + 49297) >>> 0) % 360;
  return { text, background: `hsl(${h}, 30%, 24%)`, accent: `hsl(${(h + 32) % 360}, 38%, 38%)` };
}

export function groupTitle(g: Group): string {
  return g.item?.institution || g.accounts[0]?.officialName || g.accounts[0]?.name || `Linked bank ${g.plaidItemId}`;
}

export type GroupState = "attention" | "stale" | "ok";

export function groupState(g: Group, now = Date.now()): GroupState {
  const st = g.item?.status;
  if (st === "pending_reauth" || st === "disconnected" || g.accounts.some((a) => a.lastSyncedAt === null)) return "attention";
  if (g.item && syncFailed(g.item)) return "attention";
  const newest = Math.min(...g.accounts.map((a) => sinceSync(a, now)));
  if (g.accounts.length > 0 && newest > 360) return "stale";
  return "ok";
}

// The group's pill: a bank whose last sync failed is connected but behind.
export function statusLabel(g: Group, state: GroupState): string {
  if (state === "stale") return "stale";
  if (state === "ok") return "synced";
  const st = g.item?.status;
  if (g.item && st !== "pending_reauth" && st !== "disconnected" && syncFailed(g.item)) return "sync failed";
  return "needs reauth";
}

export type ItemAction = "reconnect" | "reauth" | "choose" | null;
export function itemAction(item: PlaidItem | null): ItemAction {
  if (!item) return null;
  if (item.status === "disconnected") return "reconnect";
  if (item.status === "pending_reauth") return "reauth";
  if (item.newAccountsAvailableAt) return "choose";
  return null;
}

export function groupNotice(g: Group, now = Date.now()): string | null {
  const item = g.item;
  if (!item) return null;
  if (item.status === "disconnected") return "This institution is disconnected. Re-link to resume syncing.";
  if (item.newAccountsAvailableAt && item.status !== "pending_reauth")
    return `${item.institution || "This institution"} has new accounts that aren't connected yet — open Choose accounts to add to opt in.`;
  if (item.status === "pending_reauth") return "Balances and transactions are frozen until this institution is reauthorized.";
  if (item.transactionsSyncErrorCode) {
    const at = minutesSince(item.transactionsSyncFailedAt, now);
    const when = Number.isFinite(at) ? ` ${formatAgeMinutes(at)}` : "";
    return `The last transactions sync failed${when} (${item.transactionsSyncErrorCode}), so recent transactions may be missing. Press Refresh to try again.`;
  }
  if (syncFailed(item)) return `The last update from this institution failed (${item.lastErrorCode}), so its figures may be out of date. Press Refresh to try again.`;
  return null;
}

const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

// Banks linked and not disconnected: a file import is no institution.
export function linkedBankCount(items: PlaidItem[], activeInstitutionCount: number): number {
  return Math.max(0, activeInstitutionCount - items.filter((i) => isImportedItem(i) && i.status !== "disconnected").length);
}

export function ledeText(accounts: Account[], items: PlaidItem[], activeInstitutionCount: number): string {
  if (accounts.length === 0 && items.length === 0)
    return "No institutions linked yet. Connect a bank below, or import a CSV file from one that cannot be connected.";
  if (accounts.length === 0)
    return `${plural(items.length, " bank", " banks")} linked, but no accounts have arrived yet: press Refresh above to fetch them.`;
  const included = accounts.filter((a) => a.includedInAggregations).length;
  const never = accounts.filter((a) => a.lastSyncedAt === null).length;
  const banks = linkedBankCount(items, activeInstitutionCount);
  const importedIds = new Set(items.filter(isImportedItem).map((i) => i.id));
  const imported = accounts.filter((a) => importedIds.has(a.plaidItemId)).length;
  let text = banks === 0
    ? `${plural(imported, " imported account", " imported accounts")}, no bank linked. ${included} included in net-worth totals.`
    : `${plural(banks, " active institution", " active institutions")} across ${plural(accounts.length, " account", " accounts")}${imported ? `, ${imported} of them imported` : ""}. ${included} included in net-worth totals.`;
  if (never > 0) text += ` ${never}${never === 1 ? " needs" : " need"} reauthorization.`;
  const behind = items.filter((i) => !isImportedItem(i) && syncFailed(i)).length;
  if (behind > 0) text += ` ${plural(behind, " institution is", " institutions are")} not up to date: the last sync failed.`;
  return text;
}

// The label of an imported file: its name without a final ".csv".
export function csvLabel(fileName: string): string {
  return fileName.replace(/\.csv$/i, "").trim() || "CSV import";
}

// A bank file's bytes as text: UTF-16 behind its byte-order mark or, without one, by
// the zero bytes its ASCII letters carry; UTF-8 when they are (nearly all) UTF-8, a
// stray bad byte becoming one replacement mark; else Windows-1252 (older bank systems
// and spreadsheets on Windows write it), so a "Café" is not turned into "CafÃ©".
export function decodeCsvBytes(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  const utf16 = utf16ByZeros(bytes);
  if (utf16) return new TextDecoder(utf16).decode(bytes);
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    const text = new TextDecoder("utf-8").decode(bytes);
    let bad = 0, good = 0;
    for (const ch of text) {
      if (ch === "\uFFFD") bad += 1;
      else if (ch.charCodeAt(0) > 0x7f) good += 1;
    }
    // Nearly all of the file's non-ASCII letters are UTF-8: a bad byte is a fault, not the encoding.
    if (good >= 4 * bad) return text;
    return new TextDecoder("windows-1252").decode(bytes);
  }
}

// UTF-16 without a byte-order mark: text of mostly ASCII letters has a zero in every
// other byte, at odd offsets in little-endian and even ones in big-endian.
function utf16ByZeros(bytes: Uint8Array): "utf-16le" | "utf-16be" | null {
  const n = Math.min(bytes.length - (bytes.length % 2), 4096);
  if (n < 4) return null;
  let even = 0, odd = 0;
  for (let i = 0; i < n; i += 2) {
    if (bytes[i] === 0) even += 1;
    if (bytes[i + 1] === 0) odd += 1;
  }
  const pairs = n / 2;
  if (odd > pairs * 0.4 && even < pairs * 0.05) return "utf-16le";
  if (even > pairs * 0.4 && odd < pairs * 0.05) return "utf-16be";
  return null;
}

// The import's text limit, in bytes (the command refuses more).
export const CSV_MAX_BYTES = 52_428_800;

const NO_ROWS_HINT = "We need a header row naming a Date column, a Description / Payee column, and either an Amount column or Debit+Credit columns, with dates written like 01/31/2025 or 2025-01-31 (a four-digit year).";

// What a refused import tells the user, or null for a failure that is no fault of the file.
export function importRefusal(raw: string): { title: string; message: string } | null {
  const { code, detail } = splitFailure(raw);
  if (code === "csv_no_rows_parsed") return { title: "Couldn't parse any rows from that file.", message: detail || NO_ROWS_HINT };
  if (code === "csv_empty") return { title: "That file is empty.", message: "It holds no text to import. Export the transactions from your bank again and choose the new file." };
  if (code === "csv_too_large") return tooLarge();
  return null;
}

export function tooLarge(): { title: string; message: string } {
  return { title: "That file is too large to import.", message: "A file may hold at most 50 MB. Export a shorter date range from your bank and import each file." };
}

// One line telling the user how money in and out was told apart.
export function readingLine(a: AmountReading): string {
  if (a.basis === "direction_column") return `Each row's direction was read from its “${a.column ?? "type"}” column`;
  if (a.basis === "debit_credit_columns") return "Debits were imported as money out, credits as money in";
  if (a.basis === "card_type") return "Charges were written as negative amounts; imported as money out";
  if (a.basis === "card_payments") return "Payments to the card were written as positive amounts; charges imported as money out";
  if (a.basis === "assumed") return "The file doesn't say which way its amounts go; positive amounts were imported as money out";
  return a.kind === "negative_out"
    ? "Withdrawals were written as negative amounts; imported as money out"
    : "Withdrawals were written as positive amounts; imported as money out";
}

export function importToast(r: ImportReply): { title: string; message?: string } {
  let title = `Imported ${plural(r.imported, " transaction", " transactions")} from ${r.label}.`;
  if (r.skipped > 0) title += ` · ${plural(r.skipped, " row", " rows")} skipped`;
  const w = r.warnings ?? [];
  const lines = w.slice(0, 3);
  if (r.amountReading) lines.unshift(readingLine(r.amountReading));
  // What was left out comes first: the user chose it.
  const dup = r.duplicatesSkipped ?? 0;
  if (dup > 0) lines.unshift(`${plural(dup, " row was", " rows were")} already imported, so ${dup === 1 ? "it was" : "they were"} left out`);
  if (w.length > 3) lines.push(`…and ${w.length - 3} more`);
  return lines.length ? { title, message: lines.join("\n") } : { title };
}

export function readIncluded(v: FormDataEntryValue | null): boolean {
  return v === "true";
}

// Whether the import must ask before it writes: what kind of account the file is
// from when the file does not say, and what to do with rows already imported.
export function importQuestions(c: ImportCheck): { kind: boolean; duplicates: boolean } {
  return { kind: c.kind === null, duplicates: c.duplicates > 0 && c.accountId !== null };
}

// Where the rows already imported stand: the account the file joins, and other
// imports of the same card, whose rows are skipped too.
function heldIn(c: ImportCheck): string {
  const first = c.accountName ?? "an imported account";
  const others = c.sameCardNames ?? [];
  if (others.length === 0) return first;
  const names = [first, ...others];
  const list = `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
  const what = c.accountType === "credit" ? "card" : "account";
  return `${list}, ${others.length === 1 ? "another import" : "other imports"} of this ${what}`;
}

// The question about rows already imported, in the user's words.
export function duplicatesQuestion(c: ImportCheck): string {
  const all = c.duplicates >= c.rows;
  const n = plural(c.duplicates, " row", " rows");
  const where = heldIn(c);
  if (all && c.rows === 1) return `This file's one row is already in ${where}.`;
  return all
    ? `All ${n} of this file are already in ${where}.`
    : `${n} of this file's ${c.rows} ${c.duplicates === 1 ? "is" : "are"} already in ${where}.`;
}
