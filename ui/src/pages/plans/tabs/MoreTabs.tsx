// Income, Planned, Transfers and Excluded tabs of the hub.
import { Pencil, Plus, Trash2 } from "lucide-react";
import { countOf } from "../../../format/count";
import { useEffect, useState } from "react";
import { Link } from "react-router";

import { formatCents } from "../../../format/money";
import { ipc } from "../../../ipc/client";
import { useHubWrite } from "../writes";
import { reportIpcError } from "../../../ipc/errors";
import { readOr } from "../../../ipc/reads";
import { pushToast } from "../../../ipc/toasts";
import { scaledFontSize as fs } from "../../../theme/appearance";
import { tb } from "../../../theme/tokens";
import type { Hub, IncomeSuggestion } from "../hub";
import { transferGroups, type Income, type LedgerRow } from "../logic";
import { LedgerAmount, Panel, Pill, btn, field, input, note, primary } from "../ui";

const SOURCES: [string, string][] = [["federal_salary", "Federal salary"], ["other_salary", "Other salary"], ["recurring_other", "Recurring other"], ["one_time", "One-time"]];
const CADENCES: [string, string][] = [["biweekly", "Every two weeks"], ["semi_monthly", "Twice a month"], ["monthly", "Monthly"], ["quarterly", "Quarterly"], ["annual", "Yearly"], ["custom", "Custom (days)"]];
const ACCEPTED = new Set(["biweekly", "monthly", "semi_monthly", "quarterly", "annual"]);
interface Form { name: string; sourceType: string; cadence: string; cadenceCustomDays: string; expectedNetDollars: string; nextExpectedDate: string }
const BLANK: Form = { name: "", sourceType: "other_salary", cadence: "biweekly", cadenceCustomDays: "", expectedNetDollars: "", nextExpectedDate: "" };
const link = { color: tb.emerald, fontSize: fs(13), textDecoration: "underline" };

async function attempt(label: string, f: () => Promise<unknown>, title: string, after?: () => void) {
  try {
    await f();
    pushToast({ kind: "success", title });
    after?.();
    return true;
  } catch (e) {
    reportIpcError(e, label);
    return false;
  }
}

export function IncomeTab({ hub }: { hub: Hub }) {
  const write = useHubWrite();
  const { data } = hub;
  const [form, setForm] = useState<Form | null>(null);
  const [editId, setEditId] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [dismissed, setDismissed] = useState<{ normalizedMerchant: string }[]>([]);
  const [showDismissed, setShowDismissed] = useState(false);
  const suggestions = data.incomeSuggestions?.suggestions ?? [];
  const readDismissed = () => readOr(ipc.forecast_list_dismissed_income_signatures(), [], "Loading dismissed income", "optional").then(setDismissed);
  useEffect(() => void readDismissed(), [data.incomeSuggestions]);

  const save = async () => {
    if (!form || saving) return;
    const name = form.name.trim();
    if (!name) return void pushToast({ kind: "warning", title: "Add an income source name." });
    const net = Number(form.expectedNetDollars);
    if (form.expectedNetDollars.trim() === "" || !Number.isFinite(net) || net <= 0) return void pushToast({ kind: "warning", title: "Expected net must be positive." });
    if (!form.nextExpectedDate) return void pushToast({ kind: "warning", title: "Pick the next expected date." });
    const days = form.cadence === "custom" ? parseInt(form.cadenceCustomDays, 10) : NaN;
    const body = { name, sourceType: form.sourceType, cadence: form.cadence, cadenceCustomDays: Number.isFinite(days) ? days : null, expectedNetCents: Math.round(net * 100), nextExpectedDate: form.nextExpectedDate };
    setSaving(true);
    const ok = editId
      ? await attempt("Save income", () => write("forecast_income_update", { id: editId, input: body }), "Income updated.")
      : await attempt("Save income", () => write("forecast_income_create", { input: { ...body, enabled: true } }), `Added "${name}".`);
    setSaving(false);
    if (ok) {
      setForm(null);
      setEditId(null);
      hub.refresh();
    }
  };
  const accept = (s: IncomeSuggestion) => {
    if (!ACCEPTED.has(s.cadence)) return void pushToast({ kind: "warning", title: "Cadence not supported", message: "Add this income manually — the suggested cadence has no income-store counterpart." });
    void attempt("Add suggested income", () => write("forecast_income_create", { input: { name: s.displayName || s.normalizedMerchant, sourceType: s.sourceType ?? "other_salary", cadence: s.cadence, cadenceCustomDays: null, expectedNetCents: s.meanNetCents, nextExpectedDate: s.nextExpectedDate, accountId: s.dominantAccountId ?? null, enabled: true } }), `Added "${s.displayName || s.normalizedMerchant}".`, hub.refresh);
  };
  const enabled = data.income.filter((i) => i.enabled).length;

  return (
    <div>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginTop: 14 }}>
        <p style={note}>{data.income.length === 0 ? "No income streams yet — add one manually, or accept a suggestion below." : `${enabled} of ${data.income.length} active`}</p>
        {!form && <button type="button" style={btn} onClick={() => { setEditId(null); setForm(BLANK); }}><Plus size={12} aria-hidden="true" /> Add income</button>}
      </div>
      {form && (
        <Panel>
          <form onSubmit={(e) => { e.preventDefault(); void save(); }} style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end" }}>
            <label style={field}>Name<input required value={form.name} placeholder="e.g. Federal salary" onChange={(e) => setForm({ ...form, name: e.target.value })} style={input} /></label>
            <label style={field}>Source<select value={form.sourceType} onChange={(e) => setForm({ ...form, sourceType: e.target.value })} style={input}>{SOURCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
            <label style={field}>Cadence<select value={form.cadence} onChange={(e) => setForm({ ...form, cadence: e.target.value })} style={input}>{CADENCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
            {form.cadence === "custom" && <label style={field}>Custom days<input type="number" value={form.cadenceCustomDays} placeholder="e.g. 10" onChange={(e) => setForm({ ...form, cadenceCustomDays: e.target.value })} style={input} /></label>}
            <label style={field}>Expected net ($)<input type="number" step="0.01" required value={form.expectedNetDollars} placeholder="2500" onChange={(e) => setForm({ ...form, expectedNetDollars: e.target.value })} style={input} /></label>
            <label style={field}>Next expected date<input type="date" required value={form.nextExpectedDate} onChange={(e) => setForm({ ...form, nextExpectedDate: e.target.value })} style={input} /></label>
            <button type="button" style={btn} onClick={() => { setForm(null); setEditId(null); }}>Cancel</button>
            <button type="submit" disabled={saving} style={primary}>{editId ? "Save" : "Add income"}</button>
          </form>
        </Panel>
      )}
      {suggestions.length > 0 && (
        <Panel title={`${suggestions.length} suggested from your transactions`}>
          <p style={note}>Detected from at least 3 matching inflows. Review before adding — misclassified income distorts the forecast.</p>
          {suggestions.map((s) => {
            const pct = Math.round(s.confidence * 100);
            const level = s.confidence >= 0.7 ? "high" : s.confidence >= 0.55 ? "med" : "low";
            return (
              <div key={s.normalizedMerchant} style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
                <span>{s.displayName || s.normalizedMerchant} <Pill color={level === "high" ? tb.emerald : level === "med" ? tb.amber : tb.ink3} title={`Detection confidence: ${pct}%`}>{level} · {pct}%</Pill>
                  <span style={{ display: "block", color: tb.ink3, fontSize: fs(11) }}>~{formatCents(s.meanNetCents)} · {s.cadence} · {countOf(s.occurrenceCount, "payment")} seen · next ~{s.nextExpectedDate}</span></span>
                <span style={{ display: "flex", gap: 4 }}>
                  <button type="button" style={btn} onClick={() => void attempt("Dismiss suggestion", () => write("forecast_dismiss_income_signature", { normalizedMerchant: s.normalizedMerchant }), "Suggestion dismissed.", () => { readDismissed(); hub.refresh(); })}>Dismiss</button>
                  <button type="button" style={btn} onClick={() => accept(s)}><Plus size={12} aria-hidden="true" /> Add</button>
                </span>
              </div>
            );
          })}
        </Panel>
      )}
      {dismissed.length > 0 && (
        <Panel>
          <button type="button" style={{ ...btn, border: "none", background: "transparent" }} aria-expanded={showDismissed} onClick={() => setShowDismissed(!showDismissed)}>
            {showDismissed ? "▾" : "▸"} {dismissed.length} dismissed {dismissed.length === 1 ? "suggestion" : "suggestions"}
          </button>
          {showDismissed && dismissed.map((d) => (
            <div key={d.normalizedMerchant} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), padding: "3px 0" }}>
              <span>{d.normalizedMerchant}</span>
              <button type="button" style={btn} onClick={() => void attempt("Restore suggestion", () => write("forecast_undismiss_income_signature", { normalizedMerchant: d.normalizedMerchant }), "Suggestion restored.", () => { readDismissed(); hub.refresh(); })}> Restore</button>
            </div>
          ))}
        </Panel>
      )}
      {data.income.map((i: Income) => {
        const m = hub.incomeByStream.get(i.id);
        return (
          <Panel key={i.id} title={i.name} right={
            <span style={{ display: "flex", gap: 4 }}>
              <button type="button" title="Edit" aria-label={`Edit ${i.name}`} style={btn} onClick={() => { setEditId(i.id); setForm({ name: i.name, sourceType: i.sourceType, cadence: i.cadence, cadenceCustomDays: i.cadenceCustomDays ? String(i.cadenceCustomDays) : "", expectedNetDollars: (i.expectedNetCents / 100).toFixed(2), nextExpectedDate: i.nextExpectedDate.slice(0, 10) }); }}><Pencil size={12} aria-hidden="true" /></button>
              <button type="button" title="Delete" aria-label={`Delete ${i.name}`} style={btn} onClick={() => window.confirm(`Delete "${i.name}"?`) && void attempt("Delete income", () => write("forecast_income_delete", { id: i.id }), `Removed ${i.name}.`, hub.refresh)}><Trash2 size={12} aria-hidden="true" /></button>
            </span>
          }>
            <div style={{ opacity: i.enabled ? 1 : 0.55, fontSize: fs(12), color: tb.ink2, display: "flex", gap: 16, flexWrap: "wrap" }}>
              <span>{i.sourceType.replace(/_/g, " ")} · {i.cadence}{i.cadence === "custom" && i.cadenceCustomDays ? ` (${i.cadenceCustomDays}d)` : ""}</span>
              <span>next {i.nextExpectedDate.slice(0, 10)}</span>
              <span style={{ color: tb.emerald }}>{formatCents(i.expectedNetCents)}</span>
              <span title="Sum of this month's occurrences — actuals where matched, projected elsewhere">{formatCents(i.enabled ? m?.monthCents ?? 0 : 0)} this month</span>
            </div>
            {(m?.occurrences ?? []).map((o) => (
              <div key={o.date} style={{ display: "flex", gap: 16, fontSize: fs(12), padding: "3px 0" }}>
                <span>{o.date}</span>
                {o.actualCents !== null ? <span style={{ color: tb.emerald }} title="Matched to a real inflow on or near this date — actual amount controls.">✓ Received</span> : <span title="No matching inflow yet — projected amount used in the math.">Projected</span>}
                <span title={o.actualCents !== null && o.actualCents !== o.projectedCents ? `Projected ${formatCents(o.projectedCents)} — actual differs` : undefined}>+{formatCents(o.actualCents ?? o.projectedCents)}</span>
              </div>
            ))}
          </Panel>
        );
      })}
    </div>
  );
}

const utcDate = (t: string) => {
  const d = new Date(`${t.slice(0, 10)}T00:00:00Z`);
  return Number.isNaN(d.getTime()) ? t : d.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });
};

export function PlannedTab({ hub }: { hub: Hub }) {
  const events = [...hub.data.planned].sort((a, b) => a.expectedDate.localeCompare(b.expectedDate));
  const manage = <Link to="/forecast" style={link}>Manage on Cash flow →</Link>;
  if (!events.length)
    return <Panel title="Planned events"><p style={note}>One-off bumps (a tax refund, an upcoming car repair, a year-end bonus). Set them on the Cash flow page to fold them into your Money-remaining number above.</p>{manage}</Panel>;
  return (
    <Panel title={`${events.length} planned ${events.length === 1 ? "event" : "events"} folded into Money remaining`} right={manage}>
      {events.map((e) => (
        <div key={e.id} style={{ display: "flex", justifyContent: "space-between", padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
          <span>{e.name}<span style={{ display: "block", color: tb.ink3, fontSize: fs(11) }}>{utcDate(e.expectedDate)}{e.category ? ` · ${e.category}` : ""}</span></span>
          <span className="tb-num" style={{ color: e.kind === "inflow" ? tb.emerald : tb.rose }}>{e.kind === "inflow" ? "+" : "−"}{formatCents(e.amountCents)}</span>
        </div>
      ))}
    </Panel>
  );
}

const signed = (r: LedgerRow) => <LedgerAmount cents={r.amountCents} />;

export function TransfersTab({ hub }: { hub: Hub }) {
  const groups = transferGroups(hub.transferRows);
  if (!groups.length)
    return <Panel title="Transfers"><p style={note}>No transfers detected this month. When Tobrink sees a pair of equal-and-opposite charges across two of your linked accounts, they show up here so they don't double-count as spending or income.</p></Panel>;
  return (
    <div>
      <p style={{ ...note, marginTop: 14 }}>{groups.length} {groups.length === 1 ? "pair" : "pairs"} of internal transfers — these don't count as spending or income.</p>
      {groups.map((g) => (
        <Panel key={g[0].id}>
          <div data-transfer-group="">
            {g.map((r) => (
              <div key={r.id} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(13), padding: "3px 0" }}>
                <span>{r.date} · {r.merchantName || r.rawDescription || "(no name)"}</span>{signed(r)}
              </div>
            ))}
          </div>
        </Panel>
      ))}
    </div>
  );
}

export function ExcludedTab({ hub }: { hub: Hub }) {
  const write = useHubWrite();
  const rows = hub.excludedRows;
  if (!rows.length)
    return <Panel title="Excluded from plan"><p style={note}>Nothing excluded this month. Mark a transaction as excluded on the Transactions page (or via a rule) to keep it out of your budgets and Money-remaining number.</p><Link to="/transactions" style={link}>Open Transactions →</Link></Panel>;
  return (
    <Panel>
      <p style={note}>{rows.length} {rows.length === 1 ? "transaction" : "transactions"} currently kept out of your plan. They still appear in Transactions — they just don't roll into Money remaining.</p>
      {rows.map((r) => (
        <div key={r.id} data-excluded-row="" style={{ display: "grid", gridTemplateColumns: "110px 1fr 100px auto", gap: 8, alignItems: "center", padding: "4px 0", fontSize: fs(13) }}>
          <span>{r.date}</span><span>{r.merchantName || r.rawDescription || "(no name)"}</span>{signed(r)}
          <button type="button" style={btn} onClick={() => void attempt("Un-exclude transaction", () => write("transactions_set_user_overlay", { transactionId: r.id, patch: { excluded: false } }), `Put "${r.merchantName || r.rawDescription || r.id}" back in the plan.`, hub.refresh)}>Put back</button>
        </div>
      ))}
    </Panel>
  );
}
