// Rules of the row editors and the categorisation dialogs.
import { formatDollars } from "../../format/money";
import { isImportedItem } from "../../ipc/items";
import type { AccountLite, Txn } from "./logic";
import type { CategorySuggestion as Suggestion } from "../../ipc/replies";
export type { CategorySuggestion as Suggestion } from "../../ipc/replies";

export interface SplitRow {
  category: string;
  amount: string; // dollars as typed, e.g. "60.00"
  note: string;
}

// Two decimals below $1,000, up to two from there on.
export function splitMoney(cents: number): string {
  const d = cents / 100;
  return `$${d < 1000 ? d.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : d.toLocaleString("en-US", { maximumFractionDigits: 2 })}`;
}

// The editor shows dollars; the split stores whole cents.
export function splitAmountText(cents: number): string {
  return (cents / 100).toFixed(2);
}

export function splitCents(amount: string): number | null {
  const t = amount.replace(/[$,\s]/g, "");
  if (!/^\d*(\.\d{0,2})?$/.test(t) || !/\d/.test(t)) return null;
  return Math.round(Number(t) * 100);
}

export function splitsSum(rows: SplitRow[]): number {
  return rows.reduce((s, r) => s + (splitCents(r.amount) ?? 0), 0);
}

export function splitsProblem(rows: SplitRow[], totalCents: number): string | null {
  if (rows.length === 0) return null;
  for (const r of rows) {
    if (r.category.trim() === "") return "Each split needs a category.";
    const c = splitCents(r.amount);
    if (c === null || !(c > 0)) return "Each split needs an amount above $0.00.";
  }
  const sum = splitsSum(rows);
  if (sum !== totalCents) return `Sum (${splitMoney(sum)}) must equal ${splitMoney(totalCents)}.`;
  return null;
}

export function splitsPayload(rows: SplitRow[]): { category: string; amountCents: number; note: string | null }[] {
  return rows.map((r) => ({ category: r.category.trim(), amountCents: splitCents(r.amount) ?? 0, note: r.note === "" ? null : r.note }));
}

// Where a row came from for pairing: its bank link, or its own account for an imported
// file's row (all imported files share one stand-in bank link).
const pairingSource = (t: Txn, a: AccountLite) => (isImportedItem(t) ? `account:${a.id}` : `item:${a.plaidItemId}`);

// Two selected rows that could be the legs of one transfer between institutions.
export function pairOf(selected: Txn[], accounts: Map<string, AccountLite>): { outflowId: string; inflowId: string } | null {
  if (selected.length !== 2) return null;
  const [a, b] = selected;
  if (a.isTransfer || b.isTransfer) return null;
  const aa = a.accountId ? accounts.get(a.accountId) : undefined;
  const ab = b.accountId ? accounts.get(b.accountId) : undefined;
  if (!aa || !ab || pairingSource(a, aa) === pairingSource(b, ab)) return null;
  if (a.amountCents > 0 && b.amountCents < 0) return { outflowId: a.id, inflowId: b.id };
  if (b.amountCents > 0 && a.amountCents < 0) return { outflowId: b.id, inflowId: a.id };
  return null;
}

export interface Rule {
  name: string;
  enabled: boolean;
  condition: { all_of: { field: string; op: string; value: string }[] };
  action: { set_user_category: string };
}

// The part of a bank's description that stays the same from one purchase to the next,
// as one piece of the text (a rule's "contains" test reads it whole): the first run of
// words between the parts that change (dates, times, card and reference numbers) that
// is not the card-purchase wording itself.
const CHANGING = /\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2}\/\d{1,2}(?:\/\d{2,4})?\b|\b\d{1,2}:\d{2}(?::\d{2})?\b|#\s*\w+|\b[xX*]{2,}\d*\b|\b\w*\d{3,}\w*\b/g;
const GENERIC = /^(?:(?:debit|credit|check)?\s*card\s+purchase|purchase(?:\s+authorized\s+on)?|pos(?:\s+(?:purchase|debit))?|debit(?:\s+card)?|checkcard|recurring\s+payment|ach\s+(?:debit|credit)|on)$/i;
export function stablePattern(text: string): string {
  const runs = text.split(CHANGING).map((r) => r.replace(/^[\s*:;,.-]+|[\s*:;,.-]+$/g, "").replace(/\s+/g, " ")).filter((r) => /[A-Za-z]{2,}/.test(r));
  for (const r of runs) {
    // A run may open with the card-purchase wording ("POS DEBIT TRADER JOES"): drop it.
    const words = r.split(" ");
    let k = 0;
    while (k < words.length && [1, 2, 3].some((n) => k + n <= words.length && GENERIC.test(words.slice(k, k + n).join(" ")))) {
      const n = [3, 2, 1].find((m) => k + m <= words.length && GENERIC.test(words.slice(k, k + m).join(" ")))!;
      k += n;
    }
    const rest = words.slice(k).join(" ");
    if (/[A-Za-z]{2,}/.test(rest)) return rest;
  }
  return "";
}

// A rule offered from one row matches the rows to come: a clean merchant name as it is,
// any other text by the part of it that repeats.
export function ruleFrom(merchantName: string | null | undefined, rawDescription: string | null | undefined, category: string): Rule | null {
  const m = (merchantName ?? "").trim();
  const d = (rawDescription ?? "").trim();
  if (!m && !d) return null;
  const mStable = stablePattern(m);
  const cond = m && mStable === m
    ? { field: "merchant_name", op: "equals_ci", value: m }
    : m && mStable
      ? { field: "merchant_name", op: "contains_ci", value: mStable }
      : { field: "raw_description", op: "contains_ci", value: stablePattern(d) || d };
  if (!cond.value) return null;
  return { name: `${cond.value} → ${category}`, enabled: true, condition: { all_of: [cond] }, action: { set_user_category: category } };
}

// The rows the preview found less the row the rule is made from, when it was among them.
export function otherMatches(matched: number, rowInWindow: boolean): number {
  return Math.max(0, matched - (rowInWindow ? 1 : 0));
}

export function previewText(matched: number, scanned: number): string {
  if (matched === 0) return "No other transactions in the last 90 days match this pattern.";
  return `Will also categorize ${matched} ${matched === 1 ? "other transaction" : "other transactions"} from the last 90 days${scanned >= 500 ? " (scan capped at 500)" : ""}.`;
}

export function ninetyDays(now = Date.now()): { startDate: string; endDate: string } {
  return { startDate: new Date(now - 90 * 86_400_000).toISOString().slice(0, 10), endDate: new Date(now).toISOString().slice(0, 10) };
}

export function aiErrorText(failure: unknown): string {
  const msg = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : String(failure ?? "");
  const rest = (p: string) => msg.slice(p.length).trim();
  if (msg.startsWith("ai_unavailable:")) {
    const r = rest("ai_unavailable:");
    return `AI categorization isn't available right now${r ? ` (${r})` : ""}. Configure an Anthropic key in Settings.`;
  }
  if (msg.startsWith("ai_transport_error:")) {
    const r = rest("ai_transport_error:");
    return `Could not reach the AI service${r ? ` (${r})` : ""}. Check your connection and try again.`;
  }
  if (msg === "internal_error") return "Something went wrong on our end. Please try again.";
  return msg || "Unknown error.";
}

export function aiFooter(aiProcessed: number, totalCandidates: number, model: string | null | undefined): { line: string; rerun: string | null } {
  return {
    line: `AI sorted ${aiProcessed} of ${totalCandidates} ${totalCandidates === 1 ? "transaction" : "transactions"}${model ? ` · model: ${model}` : ""}`,
    rerun: aiProcessed < totalCandidates ? `Run again to process the remaining ${totalCandidates - aiProcessed} transactions.` : null,
  };
}

export interface ReviewRow {
  s: Suggestion;
  chosen: string | null;
  accepted: boolean;
}

export const reviewRows = (s: Suggestion[]): ReviewRow[] => s.map((x) => ({ s: x, chosen: x.suggestedCategory, accepted: true }));
export const acceptHigh = (rows: ReviewRow[]) => rows.map((r) => ({ ...r, accepted: r.s.confidence === "high" && r.chosen !== null }));
export const acceptAll = (rows: ReviewRow[]) => rows.map((r) => ({ ...r, accepted: r.chosen !== null }));
export const rejectAll = (rows: ReviewRow[]) => rows.map((r) => ({ ...r, accepted: false }));
export const assignments = (rows: ReviewRow[]) => rows.filter((r) => r.accepted && r.chosen !== null).map((r) => ({ id: r.s.id, category: r.chosen! }));

export function reviewText(n: number, totalUncategorized: number): string {
  if (n === 0) return "No uncategorized transactions match a known pattern yet.";
  let t = `Review ${n} suggested ${n === 1 ? "categorization" : "categorizations"}`;
  if (n < totalUncategorized) t += ` (${totalUncategorized - n} more had no signal)`;
  return `${t}. Uncheck rows you don't want or override the dropdown, then apply.`;
}

export function merchantSummary(rows: Txn[], label: string) {
  const key = label.toLowerCase();
  const mine = rows.filter((r) => (r.merchantName || r.rawDescription || "").toLowerCase() === key);
  let out = 0;
  let inn = 0;
  const cats = new Map<string, { count: number; cents: number }>();
  for (const r of mine) {
    if (r.amountCents > 0) out += r.amountCents;
    else inn += -r.amountCents;
    const c = r.effectiveCategory || "Uncategorized";
    const e = cats.get(c) ?? { count: 0, cents: 0 };
    e.count++;
    e.cents += Math.abs(r.amountCents);
    cats.set(c, e);
  }
  const top = [...cats.entries()].map(([name, e]) => ({ name, ...e })).sort((a, b) => b.cents - a.cents).slice(0, 5);
  return { count: mine.length, outText: formatDollars(out / 100), inText: formatDollars(inn / 100), top, latest: mine.slice(0, 10) };
}
