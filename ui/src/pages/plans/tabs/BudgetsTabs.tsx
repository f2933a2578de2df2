// Budgets tab (monthly caps and what fell under them) and Other tab (what nothing explains).
import { Plus, Sparkles, Tag } from "lucide-react";
import { useEffect, useState } from "react";

import { SPENDING_CATEGORIES, displayCategory } from "../../../format/categories";
import { formatCents } from "../../../format/money";
import { ipc } from "../../../ipc/client";
import { readOr } from "../../../ipc/reads";
import { useHubWrite } from "../writes";
import { reportIpcError } from "../../../ipc/errors";
import { pushToast } from "../../../ipc/toasts";
import { scaledFontSize as fs } from "../../../theme/appearance";
import { tb } from "../../../theme/tokens";
import type { Hub } from "../hub";
import { budgetMatchRecord, budgetRows, type Budget, type LedgerRow } from "../logic";
import { LedgerAmount, Panel, Pill, btn, field, input, note, primary } from "../ui";

const DEFAULT_COLOR = "#7DD3A8";
const PICKABLE = SPENDING_CATEGORIES.filter((c) => c !== "Income" && c !== "Transfer" && c !== "Credit Card Payment");

// The cap the page shows for a typed limit: dollars as typed, cents rounded.
export const capCents = (limit: number) => Math.round(limit * 100);

interface Form { name: string; limitDollars: string; color: string; linkedCategories: string[] }
const BLANK: Form = { name: "", limitDollars: "", color: DEFAULT_COLOR, linkedCategories: [] };

export function BudgetsTab({ hub }: { hub: Hub }) {
  const write = useHubWrite();
  const { data, rows, monthKey, isCurrent, monthLabel } = hub;
  const [form, setForm] = useState<Form | null>(null);
  const [editId, setEditId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [matched, setMatched] = useState<Map<string, LedgerRow[]>>(new Map());

  useEffect(() => {
    let live = true;
    const outflows = budgetRows(rows, data.bills).filter((r) => r.amountCents > 0 && r.date.startsWith(monthKey));
    if (!data.budgets.length || !outflows.length) {
      setMatched(new Map());
      return;
    }
    // Without the flags each budget lists no transactions.
    const flagged = ipc.budget_matches_bulk({ budgets: data.budgets.map((b) => ({ name: b.name, plaidCats: b.plaidCats })), txns: outflows.map(budgetMatchRecord) });
    void readOr(flagged, [], "Matching this month's spending to budgets", "optional").then(
      (flags) => live && setMatched(new Map(data.budgets.map((b, i) => [b.id, outflows.filter((_, j) => flags[i]?.[j])]))),
    );
    return () => {
      live = false;
    };
  }, [rows, data.budgets, data.bills, monthKey]);

  const save = async () => {
    if (!form || saving) return;
    const name = form.name.trim();
    if (!name) return void pushToast({ kind: "warning", title: "Name the budget first." });
    const limit = Number(form.limitDollars);
    if (form.limitDollars.trim() === "" || !Number.isFinite(limit) || limit <= 0) return void pushToast({ kind: "warning", title: "Set a positive monthly limit." });
    const body = { name, limit, color: form.color || DEFAULT_COLOR, plaidCats: form.linkedCategories };
    setSaving(true);
    try {
      if (editId) {
        await write("budget_update", { id: editId, patch: body });
        pushToast({ kind: "success", title: `Updated "${name}".` });
      } else {
        await write("budget_create", { input: body });
        pushToast({ kind: "success", title: `Added "${name}" budget.` });
      }
      setForm(null);
      setEditId(null);
      hub.refresh();
    } catch (e) {
      reportIpcError(e, "Save budget");
    } finally {
      setSaving(false);
    }
  };
  const remove = async (b: Budget) => {
    if (!window.confirm(`Delete budget "${b.name}"?`)) return;
    try {
      await write("budget_delete", { id: b.id });
      pushToast({ kind: "success", title: `Removed ${b.name}.` });
      hub.refresh();
    } catch (e) {
      reportIpcError(e, "Delete budget");
    }
  };
  // The six starter caps the core keeps; it adds them only while no budget exists.
  const seed = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const n = await write("budget_seed_defaults");
      pushToast({ kind: "success", title: n ? `Added ${n} suggested budgets.` : "You already have budgets." });
      hub.refresh();
    } catch (e) {
      reportIpcError(e, "Add suggested budgets");
    } finally {
      setSaving(false);
    }
  };
  const choices = [...PICKABLE, ...data.userCategoryNames.filter((n) => !(PICKABLE as readonly string[]).includes(n))];

  const formView = form && (
    <Panel>
      <form onSubmit={(e) => { e.preventDefault(); void save(); }} style={{ display: "flex", flexDirection: "column", gap: 10 }}>
        <div style={{ display: "flex", gap: 10, flexWrap: "wrap" }}>
          <label style={field}>Budget name<input autoFocus value={form.name} placeholder="Gas & Auto" onChange={(e) => setForm({ ...form, name: e.target.value })} style={input} /></label>
          <label style={field}>Monthly cap ($)<input value={form.limitDollars} placeholder="600" inputMode="decimal" onChange={(e) => setForm({ ...form, limitDollars: e.target.value })} style={input} /></label>
          <label style={field}>Color<input type="color" value={form.color} onChange={(e) => setForm({ ...form, color: e.target.value })} style={{ ...input, padding: 2, width: 48, height: 32 }} /></label>
        </div>
        <fieldset style={{ border: "none", padding: 0, margin: 0 }}>
          <legend style={{ fontSize: fs(12), color: tb.ink2 }}>Linked categories ({form.linkedCategories.length} selected)</legend>
          <p style={{ ...note, fontSize: fs(12) }}>Pick the spending categories this budget tracks. Any transaction you file under one of these on Transactions counts toward the cap. If you skip this, Tobrink matches the budget's name against the categories your bank gives its transactions.</p>
          <div style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
            {choices.map((c) => {
              const on = form.linkedCategories.includes(c);
              return (
                <button key={c} type="button" aria-pressed={on} onClick={() => setForm({ ...form, linkedCategories: on ? form.linkedCategories.filter((x) => x !== c) : [...form.linkedCategories, c] })}
                  style={{ ...btn, padding: "2px 8px", fontSize: fs(11), background: on ? tb.surfaceHi : "transparent", borderColor: on ? tb.emerald : tb.border }}>{c}</button>
              );
            })}
          </div>
        </fieldset>
        <div style={{ display: "flex", gap: 8, justifyContent: "flex-end" }}>
          <button type="button" disabled={saving} style={btn} onClick={() => { setForm(null); setEditId(null); }}>Cancel</button>
          <button type="submit" disabled={saving} style={primary}>{saving ? "Saving…" : editId ? "Save" : "Add"}</button>
        </div>
      </form>
    </Panel>
  );

  if (!data.budgets.length && !form)
    return (
      <Panel title="Budgets">
        <p style={note}>Set monthly caps per category — Food, Transport, Entertainment, and so on. Tobrink matches them against your transactions and tells you where you are mid-month.</p>
        <div style={{ display: "flex", gap: 8 }}>
          <button type="button" style={btn} onClick={() => setForm(BLANK)}><Plus size={12} aria-hidden="true" /> Add a budget</button>
          <button type="button" style={btn} disabled={saving} onClick={() => void seed()}>{saving ? "Adding…" : "Start with suggested budgets"}</button>
        </div>
      </Panel>
    );
  const n = data.budgets.length;
  return (
    <div>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginTop: 14 }}>
        <p style={note}>{n} {n === 1 ? "category" : "categories"} — monthly caps matched against {isCurrent ? "this month's" : `${monthLabel}'s`} spending.</p>
        {!form && <button type="button" style={btn} onClick={() => { setEditId(null); setForm(BLANK); }}><Plus size={12} aria-hidden="true" /> Add budget</button>}
      </div>
      {formView}
      {data.budgets.map((b) => {
        const spent = hub.spentByBudget.get(b.id) ?? 0;
        const cap = capCents(b.limit);
        const over = cap > 0 && spent > cap;
        const frac = cap > 0 ? Math.min(1, spent / cap) : 0;
        const color = b.color || DEFAULT_COLOR;
        const expanded = open.has(b.id);
        const list = matched.get(b.id) ?? [];
        return (
          <Panel key={b.id} title={<span data-budget={b.name}>{b.name}</span>}
            right={
              <span style={{ display: "flex", gap: 6 }}>
                <button type="button" style={btn} aria-expanded={expanded} onClick={() => setOpen((s) => { const x = new Set(s); if (x.has(b.id)) x.delete(b.id); else x.add(b.id); return x; })}>{expanded ? "Hide" : "Details"}</button>
                <button type="button" style={btn} onClick={() => { setEditId(b.id); setForm({ name: b.name, limitDollars: String(b.limit), color: b.color || DEFAULT_COLOR, linkedCategories: [...b.plaidCats] }); }}>Edit</button>
                <button type="button" style={btn} onClick={() => void remove(b)}>Delete</button>
              </span>
            }>
            <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(13) }}>
              <span className="tb-num" data-budget-figures="">{formatCents(spent)} / {formatCents(cap)}</span>
              <span style={{ color: over ? tb.rose : tb.ink2 }}>{over ? `over by ${formatCents(spent - cap)}` : `${formatCents(Math.max(0, cap - spent))} left`}</span>
            </div>
            <div role="progressbar" aria-label={`${b.name} spending`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(frac * 100)} style={{ height: 8, borderRadius: 4, background: tb.borderRow, marginTop: 6 }}>
              <div style={{ width: `${frac * 100}%`, height: 8, borderRadius: 4, background: over ? tb.rose : color }} />
            </div>
            <div style={{ display: "flex", gap: 6, flexWrap: "wrap", marginTop: 8, fontSize: fs(11), color: tb.ink3 }}>
              {b.plaidCats.length ? b.plaidCats.map((c) => <Pill key={c} color={tb.ink2}>{c}</Pill>) : "No linked categories — using name match only"}
            </div>
            {expanded && (list.length === 0 ? <p style={note}>No transactions matched this budget this month.</p> : (
              <div style={{ marginTop: 8 }}>
                <div style={{ fontSize: fs(12), color: tb.ink2 }}>Transactions this month</div>
                {list.map((r) => <div key={r.id} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), padding: "2px 0" }}><span>{r.date} · {r.merchantName || r.rawDescription || "(unknown)"}</span><LedgerAmount cents={r.amountCents} /></div>)}
              </div>
            ))}
          </Panel>
        );
      })}
    </div>
  );
}

interface Suggestion { id: string; suggestedCategory: string; reason: string }

const nameOf = (r: LedgerRow) => r.merchantName || r.rawDescription || "(unknown merchant)";
const tagged = (r: LedgerRow) => {
  const c = (r.userCategory ?? "").trim();
  return c !== "" && c !== "Other";
};

export function OtherTab({ hub }: { hub: Hub }) {
  const write = useHubWrite();
  const [sugg, setSugg] = useState<{ list: Suggestion[]; categories: string[] }>({ list: [], categories: [] });
  const [busy, setBusy] = useState<Set<string>>(new Set());
  useEffect(() => {
    ipc.transactions_suggest_categorizations({}).then(
      (r) => setSugg({ list: r?.suggestions ?? [], categories: r?.standardCategories ?? [] }),
      () => {},
    );
  }, []);
  const { rows, loading } = hub.other;
  if (loading) return <Panel title="Other transactions"><p style={note}>Sorting transactions against your bills + budgets…</p></Panel>;
  if (!rows.length) return <Panel title="Other transactions"><p style={note}>Nothing unmatched this month — every transaction is tied to a bill, fits a budget, or is a transfer / excluded.</p></Panel>;

  const run = async (r: LedgerRow, label: string, f: () => Promise<string>) => {
    if (busy.has(r.id)) return;
    setBusy((s) => new Set(s).add(r.id));
    try {
      pushToast({ kind: "success", title: await f() });
      hub.refresh();
    } catch (e) {
      reportIpcError(e, label);
    } finally {
      setBusy((s) => { const x = new Set(s); x.delete(r.id); return x; });
    }
  };
  const file = (r: LedgerRow, category: string) =>
    run(r, "Categorize transaction", async () => {
      const a = await write("transactions_apply_categorizations", { assignments: [{ id: r.id, category }], createRules: true });
      return `Categorized "${nameOf(r)}" as ${category}.${(a?.rulesCreated ?? 0) > 0 ? ` Rule saved — future "${nameOf(r)}" will auto-sort.` : ""}`;
    });
  const makeBill = (r: LedgerRow) =>
    run(r, "Create recurring bill", async () => {
      const name = nameOf(r);
      const normalizedMerchant = await ipc.recurring_bills_normalize_merchant({ input: name });
      const day = Number(r.date.slice(8, 10));
      await write("recurring_bills_create", { input: { name, normalizedMerchant, cadence: "monthly", amountClass: "tight", expectedAmountCents: Math.abs(r.amountCents), expectedDayOfMonth: Number.isFinite(day) ? day : null, source: "manual", enabled: true } });
      return `Recurring bill created for "${name}". Adjust cadence + amount class on the Bills tab.`;
    });
  const exclude = (r: LedgerRow) =>
    run(r, "Exclude transaction", async () => {
      await write("transactions_set_user_overlay", { transactionId: r.id, patch: { excluded: true } });
      return `Excluded "${nameOf(r)}" from your plan.`;
    });

  const n = rows.length;
  const u = rows.filter((r) => !tagged(r)).length;
  const needs = `${u} ${u === 1 ? "needs" : "need"} a category`;
  const label = n === 0 ? "Other" : u === 0 ? `Other · ${n} already sorted` : u === n ? `Other · ${needs}` : `Other · ${needs} · ${n - u} already sorted`;
  return (
    <Panel title={label} right={<span style={{ fontSize: fs(11), color: tb.ink3 }}>not matched to a Bill, not in any Budget</span>}>
      <p style={note}>These transactions hit your accounts but weren't recognized by a Recurring Bill match and aren't tagged into any Budget category. Rows you already sorted on Transactions appear with a TAGGED chip — give them a Budget (or click Make bill / Exclude) so the monthly flow figure stays honest.</p>
      {[...rows].sort((a, b) => b.date.localeCompare(a.date)).map((r) => {
        const s = sugg.list.find((x) => x.id === r.id);
        const current = tagged(r) ? (r.userCategory ?? "").trim() : null;
        const std = sugg.categories;
        const isBusy = busy.has(r.id);
        return (
          <div key={r.id} data-other-row={nameOf(r)} style={{ display: "grid", gridTemplateColumns: "120px 1.5fr 80px 1.4fr 1.4fr auto", gap: 8, alignItems: "center", padding: "8px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
            <span>{r.date}{r.pending && <> <Pill color={tb.amber} title="Your bank still marks this charge as pending — it's counted against Money Remaining now and will reconcile once the bank posts it.">PENDING</Pill></>}</span>
            <span>{nameOf(r)}</span>
            <LedgerAmount cents={r.amountCents} />
            <span>
              {current ? <Pill color={tb.teal} title={`Filed under ${current} on Transactions`}><Tag size={10} aria-hidden="true" /> {displayCategory(current).toUpperCase()}</Pill>
                : s ? <Pill color={tb.amber} title={`Suggested: ${s.suggestedCategory} (${s.reason})`}><Sparkles size={10} aria-hidden="true" /> {displayCategory(s.suggestedCategory).toUpperCase()}</Pill>
                : <span style={{ color: tb.ink3, fontSize: fs(11) }}>no auto-suggest</span>}
              {!current && <span style={{ display: "block", color: tb.ink3, fontSize: fs(11) }}>{s ? s.reason : "No suggestion — pick a category to file it."}</span>}
            </span>
            <select aria-label="Categorize this transaction" value="" disabled={isBusy || std.length === 0} onChange={(e) => e.target.value && void file(r, e.target.value)} style={input}>
              <option value="" disabled>Categorize</option>
              {current && !std.includes(current) && <option value={current}>{current} (current)</option>}
              {s && !std.includes(s.suggestedCategory) && s.suggestedCategory !== current && <option value={s.suggestedCategory}>{s.suggestedCategory} (suggested)</option>}
              {std.map((c) => <option key={c} value={c}>{c}{c === current ? " (current)" : c === s?.suggestedCategory ? " (suggested)" : ""}</option>)}
            </select>
            <span style={{ display: "flex", gap: 4 }}>
              <button type="button" style={btn} disabled={isBusy} onClick={() => void makeBill(r)}>Make bill</button>
              <button type="button" style={btn} disabled={isBusy} onClick={() => void exclude(r)}>Exclude</button>
            </span>
          </div>
        );
      })}
    </Panel>
  );
}
