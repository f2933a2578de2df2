// Rule records as the ledger keeps them, the editor's form, and the page's figures.
import { formatMoney } from "../../format/money";
import type { Predicate, Condition, RuleAction, Rule, RuleFiring } from "../../ipc/replies";
export type { Rule, RuleAction, Condition, Predicate, RuleValue as Value } from "../../ipc/replies";

export type Kind = "scalar" | "scalar_number" | "list" | "between" | "none";

export const FIELDS: [string, string, string][] = [
  ["merchant_name", "Merchant name", "merchant"],
  ["raw_description", "Raw description", "raw description"],
  ["amount_cents", "Amount ($)", "amount"],
  ["plaid_category", "Bank category", "bank category"],
  ["plaid_subcategory", "Bank subcategory", "bank subcategory"],
  ["account_id", "Account id", "account"],
  ["date", "Date (ISO YYYY-MM-DD)", "date"],
];

export const OPS: [string, string, string, Kind][] = [
  ["equals", "equals (case-sensitive)", "equals", "scalar"],
  ["equals_ci", "equals (any case)", "is", "scalar"],
  ["contains_ci", "contains (any case)", "contains", "scalar"],
  ["starts_with_ci", "starts with (any case)", "starts with", "scalar"],
  ["regex", "regex match", "matches", "scalar"],
  ["in", "in [...] (comma-separated)", "is one of", "list"],
  [">", "> (numeric)", ">", "scalar_number"],
  ["<", "< (numeric)", "<", "scalar_number"],
  [">=", ">= (numeric)", "≥", "scalar_number"],
  ["<=", "<= (numeric)", "≤", "scalar_number"],
  ["between", "between A and B (numeric)", "between", "between"],
  ["is_null", "is empty", "is empty", "none"],
  ["is_not_null", "is not empty", "is not empty", "none"],
];

export const kindOf = (op: string): Kind => OPS.find((o) => o[0] === op)?.[3] ?? "scalar";
export const fieldWord = (f: string) => FIELDS.find((x) => x[0] === f)?.[2] ?? f;
export const opWord = (op: string) => OPS.find((x) => x[0] === op)?.[2] ?? op;

// A transaction a rule categorised, with when the rule fired (rules_recent_firings).
export type { RuleFiring } from "../../ipc/replies";

export interface FormPredicate {
  field: string;
  op: string;
  value: string;
}
export interface EditorForm {
  editingRuleId: string | null;
  name: string;
  enabled: boolean;
  priority: string;
  joiner: "all_of" | "any_of";
  predicates: FormPredicate[];
  setUserCategory: string;
  setTaxCategory: string;
  markExcluded: boolean;
  addNote: string;
}

export const defaultPredicate = (): FormPredicate => ({ field: "merchant_name", op: "contains_ci", value: "" });
export const freshForm = (): EditorForm => ({
  editingRuleId: null, name: "", enabled: true, priority: "", joiner: "all_of", predicates: [defaultPredicate()],
  setUserCategory: "", setTaxCategory: "", markExcluded: false, addNote: "",
});

const isNum = (t: string) => t.trim() !== "" && Number.isFinite(Number(t));
const entries = (t: string) => t.split(",").map((s) => s.trim()).filter((s) => s !== "");

function compiles(pattern: string): boolean {
  try {
    new RegExp(pattern);
    return true;
  } catch {
    return false;
  }
}

// The first problem of the form, or null.
export function validateForm(f: EditorForm): string | null {
  if (f.name.trim() === "") return "Rule needs a name.";
  if (!Array.isArray(f.predicates) || f.predicates.length === 0) return "Rule needs at least one condition.";
  for (let i = 0; i < f.predicates.length; i++) {
    const p = f.predicates[i];
    const k = kindOf(p.op);
    if (k === "none") continue;
    const v = String(p.value ?? "").trim();
    const n = i + 1;
    if (v === "") return `Condition ${n}: enter a value for "${p.op}".`;
    if (k === "scalar_number" && !isNum(v)) return `Condition ${n}: "${p.op}" needs a number.`;
    if (k === "between") {
      const parts = v.split(",").map((s) => s.trim());
      if (parts.length !== 2 || !parts.every(isNum)) return `Condition ${n}: "between" needs two numbers, "from, to".`;
    }
    if (k === "list" && entries(v).length === 0) return `Condition ${n}: "in" needs at least one value.`;
    if (p.op === "regex" && !compiles(v)) return `Condition ${n}: the pattern isn't valid.`;
  }
  if (!f.setUserCategory.trim() && !f.setTaxCategory.trim() && !f.markExcluded && !f.addNote.trim()) return "Pick at least one action.";
  return null;
}

// Amounts are typed in dollars and stored in whole cents.
const inDollars = (field: string) => field === "amount_cents";

export function toPredicate(p: FormPredicate): Predicate {
  const k = kindOf(p.op);
  const v = String(p.value ?? "").trim();
  const num = (s: string) => (inDollars(p.field) ? Math.round(Number(s) * 100) : Number(s));
  if (k === "none") return { field: p.field, op: p.op };
  if (k === "scalar_number") return { field: p.field, op: p.op, value: num(v) };
  if (k === "between") return { field: p.field, op: p.op, value: v.split(",").map((s) => num(s.trim())) };
  if (k === "list") {
    const e = entries(v);
    return { field: p.field, op: p.op, value: e.every(isNum) ? e.map(num) : e };
  }
  return { field: p.field, op: p.op, value: v };
}

export function toCondition(f: Pick<EditorForm, "joiner" | "predicates">): Condition {
  const list = f.predicates.map(toPredicate);
  return f.joiner === "any_of" ? { any_of: list } : { all_of: list };
}

export function toInput(f: EditorForm) {
  const action: RuleAction = {};
  if (f.setUserCategory.trim()) action.set_user_category = f.setUserCategory.trim();
  if (f.setTaxCategory.trim()) action.set_tax_category = f.setTaxCategory.trim();
  if (f.markExcluded) action.mark_excluded = true;
  if (f.addNote.trim()) action.add_note = f.addNote.trim();
  const input: Record<string, unknown> = { name: f.name.trim(), enabled: f.enabled, condition: toCondition(f), action };
  if (f.priority.trim() !== "") input.priority = Number(f.priority.trim());
  return input;
}

export const predicatesOf = (c: Condition | null | undefined): { joiner: "all_of" | "any_of"; list: Predicate[] } =>
  c && "any_of" in c ? { joiner: "any_of", list: c.any_of ?? [] } : { joiner: "all_of", list: (c as { all_of?: Predicate[] } | null)?.all_of ?? [] };

export function toForm(r: Rule): EditorForm {
  const { joiner, list } = predicatesOf(r.condition);
  const text = (field: string, v: unknown): string => {
    if (v === null || v === undefined) return "";
    if (Array.isArray(v)) return v.map((x) => text(field, x)).join(", ");
    return typeof v === "number" && inDollars(field) ? String(v / 100) : String(v);
  };
  return {
    editingRuleId: r.id, name: r.name, enabled: r.enabled, priority: String(r.priority), joiner,
    predicates: list.length === 0 ? [defaultPredicate()] : list.map((p) => ({ field: p.field, op: p.op, value: text(p.field, p.value) })),
    setUserCategory: r.action?.set_user_category ?? "", setTaxCategory: r.action?.set_tax_category ?? "",
    markExcluded: r.action?.mark_excluded === true, addNote: r.action?.add_note ?? "",
  };
}

export function quickValidate(name: string, value: string, cat: string, tax: string, excluded: boolean): string | null {
  if (name.trim() === "") return "Rule needs a name.";
  if (value.trim() === "") return "The value can't be empty.";
  if (!cat.trim() && !tax.trim() && !excluded) return "Pick at least one action (spending category, tax category, or mark excluded).";
  return null;
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const next = [...list];
  const [x] = next.splice(from, 1);
  next.splice(to, 0, x);
  return next;
}

// The updates a reorder needs: position i gets priority i × 10, unchanged rules are left alone.
export function reorderUpdates(order: { id: string; oldPriority: number }[]): { ruleId: string; priority: number }[] {
  return order.flatMap((r, i) => (r.oldPriority === i * 10 ? [] : [{ ruleId: r.id, priority: i * 10 }]));
}

const DAY = 86_400_000;
export const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

// Firings are counted by when the rule fired, not by the transaction's own date, so the
// counts agree with each rule's "last fired".
export function ruleStats(rules: Rule[], firings: Pick<RuleFiring, "ruleId" | "firedAt">[], now: number) {
  const per = new Map<string, { fires30d: number; fires7d: number }>();
  for (const r of rules) per.set(r.id, { fires30d: 0, fires7d: 0 });
  for (const f of firings) {
    const s = per.get(f.ruleId);
    const at = Date.parse(f.firedAt);
    if (!s || !Number.isFinite(at) || at < now - 30 * DAY) continue;
    s.fires30d++;
    if (at >= now - 7 * DAY) s.fires7d++;
  }
  let top: Rule | null = null;
  for (const r of rules) if (top === null || per.get(r.id)!.fires30d > per.get(top.id)!.fires30d) top = r;
  const fires30d = [...per.values()].reduce((a, s) => a + s.fires30d, 0);
  const fires7d = [...per.values()].reduce((a, s) => a + s.fires7d, 0);
  const active = rules.filter((r) => r.enabled).length;
  return { per, top, fires30d, fires7d, active, total: rules.length, minutesSaved: Math.round((fires30d * 3.5) / 60) };
}

export function ageText(m: number): string {
  if (m < 60) return `${m}m ago`;
  if (m < 1440) return `${Math.round(m / 60)}h ago`;
  return `${Math.round(m / 1440)}d ago`;
}

// How long ago a rule fired, from its RFC 3339 time.
export function firingAge(firedAt: string, now: number): string {
  const at = Date.parse(firedAt);
  if (!Number.isFinite(at)) return firedAt;
  return ageText(Math.max(0, Math.round((now - at) / 60_000)));
}

export function lastFiredText(at: string | null, now: number): string {
  if (!at) return "never fired";
  const t = Date.parse(at);
  if (!Number.isFinite(t)) return `last fired ${at}`;
  return `last fired ${ageText(Math.max(1, Math.round((now - t) / 60_000)))}`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export function createdText(at: string | null | undefined, now: number): string {
  if (!at) return "—";
  const t = Date.parse(at);
  if (!Number.isFinite(t)) return at;
  // An instant, shown on the user's own calendar.
  const d = new Date(t);
  const base = `${MONTHS[d.getMonth()]} ${String(d.getDate()).padStart(2, "0")}`;
  return d.getFullYear() === new Date(now).getFullYear() ? base : `${base} '${String(d.getFullYear() % 100).padStart(2, "0")}`;
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[1][0]).toUpperCase();
}

export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  return `hsl(${h % 360}, 50%, 38%)`;
}

export function valueText(field: string, v: unknown): string {
  const one = (x: unknown): string =>
    typeof x === "number" ? (field === "amount_cents" ? `$${(x / 100).toLocaleString()}` : String(x)) : typeof x === "string" ? `"${x}"` : String(x);
  if (Array.isArray(v)) return `[${v.map(one).join(", ")}]`;
  return one(v);
}

// A transaction's amount as money moving: what was spent is negative. Stored amounts
// count spending as positive, so every caller passes the stored amount here.
export function amountText(storedCents: number): string {
  return formatMoney(-storedCents, { cents: true });
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
export const reorderedTitle = (n: number) => `Reordered ${n} ${plural(n, "rule", "rules")}`;
export function runToast(r: { rulesRun: number; matched: number; applied: number }, enabled: number) {
  const f = (n: number) => Number(n ?? 0).toLocaleString();
  return {
    title: r.applied === 0 ? "Rules ran — nothing new to apply." : `Applied ${f(r.applied)} ${plural(r.applied, "row", "rows")}`,
    message: `Ran ${f(r.rulesRun)} of ${f(enabled)} enabled ${plural(enabled, "rule", "rules")} · ${f(r.matched)} ${plural(r.matched, "transaction matched", "transactions matched")} · ${f(r.applied)} ${plural(r.applied, "transaction", "transactions")} changed.`,
  };
}
