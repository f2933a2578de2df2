// Named what-if variants of the baseline: edit, preview against it month by month, promote.
import { ShieldAlert, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useFetcher } from "react-router";

import { Card } from "../../components";
import { formatMonthYear } from "../../format/dates";
import { formatCents, formatSignedCents } from "../../format/money";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { btn, field, input, note, primary } from "../plans/ui";
import type { ForecastData, ForecastMonth, Scenario } from "./logic";

type Mod = Record<string, unknown>;
const TYPES: [string, string][] = [
  ["disable_recurring_bill", "Disable a recurring bill"], ["adjust_recurring_bill", "Adjust a recurring bill"], ["disable_income", "Disable an income source"],
  ["adjust_income", "Adjust an income source"], ["add_planned_event", "Add a planned event"], ["remove_planned_event", "Remove a planned event"],
  ["override_variable_spend", "Override variable spend"], ["shutdown", "Federal shutdown template"],
];
const plural = (n: number) => `${n} modification${n === 1 ? "" : "s"}`;

export function describe(m: Mod, data: Pick<ForecastData, "bills" | "incomes" | "plannedEvents">): string {
  const bill = (id: unknown) => data.bills.find((b) => b.id === id)?.name ?? String(id);
  const inc = (id: unknown) => data.incomes.find((i) => i.id === id)?.name ?? String(id);
  const ev = (id: unknown) => data.plannedEvents.find((e) => e.id === id)?.name ?? String(id);
  const $ = (c: unknown) => formatCents(Number(c));
  switch (m.type) {
    case "disable_recurring_bill": return `· Disable bill: ${bill(m.billId)}`;
    case "adjust_recurring_bill": return `· Adjust bill: ${bill(m.billId)} → ${$(m.newAmountCents)}`;
    case "disable_income": return `· Disable income: ${inc(m.incomeId)}`;
    case "adjust_income": return `· Adjust income: ${inc(m.incomeId)} → ${$(m.newNetCents)}${m.effectiveDate ? ` (eff ${m.effectiveDate})` : ""}`;
    case "add_planned_event": return `· Add ${m.kind}: "${m.name}" ${$(m.amountCents)} on ${m.expectedDate}`;
    case "remove_planned_event": return `· Remove planned event: ${ev(m.eventId)}`;
    case "override_variable_spend": return `· Override variable spend: ${m.category} → p50 ${$(m.newP50Cents)}`;
    case "shutdown": return `· Federal shutdown: ${m.days} days from ${m.startDate}`;
  }
  return `· ${String(m.type)}`;
}

interface Props { data: ForecastData; baseline: unknown; baselineMonths: ForecastMonth[]; preview: string | null; setPreview: (id: string | null) => void }

export function ScenariosPanel({ data, baseline, baselineMonths, preview, setPreview }: Props) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<{ id: string; name: string; description: string; mods: Mod[] } | null>(null);
  const [result, setResult] = useState<ForecastMonth[] | null>(null);
  const [recomputing, setRecomputing] = useState(false);
  const selected = data.scenarios.find((s) => s.id === preview) ?? null;

  useEffect(() => {
    if (preview && !selected) setPreview(null);
  }, [preview, selected, setPreview]);
  useEffect(() => {
    if (!selected || !baseline) {
      setResult(null);
      return;
    }
    let live = true;
    setRecomputing(true);
    ipc
      .forecast_scenario_apply({ base: baseline, modifications: selected.modifications })
      .then((inputs) => ipc.forecast_compute<ForecastMonth[]>({ inputs }))
      .then(
        (m) => live && setResult(m ?? []),
        (e) => {
          if (!live) return;
          reportIpcError(e, "Previewing scenario");
          setResult(null);
        },
      )
      .finally(() => live && setRecomputing(false));
    return () => {
      live = false;
    };
  }, [selected, baseline]);

  const promote = (sc: Scenario) => {
    if (!sc.modifications.length) return void pushToast({ kind: "warning", title: "Nothing to promote", message: "This scenario has no modifications." });
    if (!window.confirm(`Promote ${plural(sc.modifications.length)} to baseline?\n\nThis writes to your real recurring bills, income, and planned events. Variable-spend overrides and shutdown templates aren't promotable and will be skipped.`)) return;
    fetcher.submit({ intent: "scenario_promote", payload: JSON.stringify(sc.modifications) }, { method: "post" });
  };

  const deltas = result ? baselineMonths.map((b, i) => ({ b, sc: result[i], delta: (result[i]?.endingBalanceCents ?? b.endingBalanceCents) - b.endingBalanceCents })) : [];
  const cumulative = deltas.reduce((t, d) => t + d.delta, 0);
  const tone = (v: number) => (v > 0 ? tb.emerald : v < 0 ? tb.rose : tb.ink3);

  return (
    <Card style={{ marginTop: 18 }}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(20) }}>Scenarios</h2>
        {(data.scenarios.length > 0 || creating) && <button type="button" style={btn} onClick={() => setCreating(!creating)}>{creating ? "Cancel" : "New scenario"}</button>}
      </div>
      {creating && (
        <fetcher.Form method="post" onSubmit={() => setTimeout(() => setCreating(false), 0)} style={{ display: "flex", gap: 10, alignItems: "flex-end", flexWrap: "wrap", marginTop: 10 }}>
          <input type="hidden" name="intent" value="scenario_create" />
          <label style={field}>Name<input name="name" required placeholder="e.g. Lose income for 3 months" style={input} /></label>
          <label style={field}>Description (optional)<input name="description" placeholder="Notes you'll forget without" style={input} /></label>
          <p style={note}>Modifications are added after creation via the "Edit" button on the scenario row.</p>
          <button type="button" style={btn} onClick={() => setCreating(false)}>Cancel</button>
          <button type="submit" disabled={busy} style={primary}>Create scenario</button>
        </fetcher.Form>
      )}
      {data.scenarios.length === 0 && (
        <>
          <p style={note}>No scenarios saved. Use scenarios to model "what if I lose this income for 3 months" / "what if I add a $500 monthly bill" / "what if a federal shutdown lasts 30 days" without touching your real recurring data. Promote when you're ready to commit modifications to baseline.</p>
          {!creating && <button type="button" style={btn} onClick={() => setCreating(true)}>Create your first scenario</button>}
        </>
      )}
      {editing ? (
        <Editor data={data} editing={editing} setEditing={setEditing} submit={(p) => { fetcher.submit({ intent: "scenario_update", id: editing.id, payload: JSON.stringify(p) }, { method: "post" }); setEditing(null); }} busy={busy} />
      ) : (
        data.scenarios.map((sc) => (
          <div key={sc.id} data-scenario={sc.name} style={{ marginTop: 10, padding: 12, borderRadius: 10, border: `1px solid ${sc.id === preview ? tb.teal : tb.borderRow}` }}>
            <div style={{ display: "flex", justifyContent: "space-between", gap: 8, flexWrap: "wrap" }}>
              <span style={{ fontSize: fs(14) }}>{sc.name} <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>{plural(sc.modifications.length)}</span>
                {sc.description && <span style={{ display: "block", color: tb.ink2, fontSize: fs(12) }}>{sc.description}</span>}
                <span style={{ display: "block", color: tb.ink3, fontSize: fs(11) }}>Updated {sc.updatedAt.slice(0, 10)}</span></span>
              <span style={{ display: "flex", gap: 4 }}>
                <button type="button" style={btn} disabled={!sc.modifications.length} title={sc.modifications.length ? undefined : "No modifications to preview"} onClick={() => setPreview(preview === sc.id ? null : sc.id)}>{preview === sc.id ? "Hide" : "Preview"}</button>
                <button type="button" style={btn} onClick={() => setEditing({ id: sc.id, name: sc.name, description: sc.description ?? "", mods: [...sc.modifications] })}>Edit</button>
                <button type="button" style={btn} disabled={busy || !sc.modifications.length} title={sc.modifications.length ? undefined : "No modifications to promote"} onClick={() => promote(sc)}>Promote</button>
                <button type="button" style={btn} disabled={busy} aria-label="Delete scenario" onClick={() => window.confirm(`Delete scenario "${sc.name}"? This doesn't affect your real data.`) && fetcher.submit({ intent: "scenario_delete", id: sc.id }, { method: "post" })}><Trash2 size={12} aria-hidden="true" /></button>
              </span>
            </div>
            {sc.modifications.map((m, i) => <div key={i} style={{ fontSize: fs(12), color: tb.ink2 }}>{describe(m, data)}</div>)}
          </div>
        ))
      )}
      {selected && (
        <div data-preview-banner="" style={{ marginTop: 14, padding: 10, borderRadius: 10, border: `1px solid ${tb.teal}`, display: "flex", justifyContent: "space-between", fontSize: fs(13) }}>
          <span>Previewing scenario: {selected.name}{recomputing ? " (recomputing…)" : ""}</span>
          <button type="button" style={btn} onClick={() => setPreview(null)}>Exit preview</button>
        </div>
      )}
      {selected && result && (
        <div role="table" aria-label="Scenario comparison" style={{ marginTop: 10, fontSize: fs(12) }}>
          <div style={{ display: "flex", justifyContent: "space-between" }}>
            <span>Baseline → Scenario · ending balance</span>
            <span style={{ color: tone(cumulative) }}>Cumulative Δ {formatSignedCents(cumulative)}</span>
          </div>
          <div role="row" style={{ display: "grid", gridTemplateColumns: "1fr 1fr 1fr 1fr", color: tb.ink3 }}>
            {["Month", "Baseline", "Scenario", "Δ"].map((h) => <span role="columnheader" key={h}>{h}</span>)}
          </div>
          {deltas.map(({ b, sc, delta }) => (
            <div role="row" key={b.month} data-delta-month={b.month} style={{ display: "grid", gridTemplateColumns: "1fr 1fr 1fr 1fr", borderTop: `1px solid ${tb.borderRow}`, padding: "3px 0" }}>
              <span role="cell">{formatMonthYear(b.month)}{(b.alerts?.length || sc?.alerts?.length) ? <ShieldAlert size={12} color={tb.amber} aria-label="Alert" /> : null}</span>
              <span role="cell">{formatCents(b.endingBalanceCents)}</span>
              <span role="cell">{formatCents(sc?.endingBalanceCents ?? b.endingBalanceCents)}</span>
              <span role="cell" style={{ color: tone(delta) }}>{formatSignedCents(delta)}</span>
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}

function Editor({ data, editing, setEditing, submit, busy }: { data: ForecastData; editing: { id: string; name: string; description: string; mods: Mod[] }; setEditing: (e: typeof editing | null) => void; submit: (p: unknown) => void; busy: boolean }) {
  const [building, setBuilding] = useState(false);
  const [type, setType] = useState("disable_recurring_bill");
  const [f, setF] = useState<Record<string, string>>({});
  const v = (k: string, d = "") => f[k] ?? d;
  const set = (k: string) => (e: { target: { value: string } }) => setF({ ...f, [k]: e.target.value });
  const add = async () => {
    const cents = Math.round(Number(v("amount")) * 100);
    const okAmount = v("amount").trim() !== "" && Number.isFinite(cents) && cents > 0;
    const billId = v("billId", data.bills[0]?.id ?? "");
    const incomeId = v("incomeId", data.incomes[0]?.id ?? "");
    const eventId = v("eventId", data.plannedEvents[0]?.id ?? "");
    if (type === "shutdown") {
      const days = parseInt(v("days", "30"), 10);
      if (!v("startDate") || !(days > 0)) return void pushToast({ kind: "error", title: "Shutdown needs a start date and positive days" });
      try {
        const list = await ipc.forecast_scenarios_shutdown_template<Mod[]>({ startDate: v("startDate"), days });
        setEditing({ ...editing, mods: [...editing.mods, ...(list ?? [])] });
        setBuilding(false);
      } catch (e) {
        reportIpcError(e, "Building shutdown template");
      }
      return;
    }
    let m: Mod | null = null;
    if (type === "disable_recurring_bill" && billId) m = { type, billId };
    if (type === "adjust_recurring_bill" && billId && okAmount) m = { type, billId, newAmountCents: cents };
    if (type === "disable_income" && incomeId) m = { type, incomeId };
    if (type === "adjust_income" && incomeId && okAmount) m = { type, incomeId, newNetCents: cents, ...(v("effectiveDate") ? { effectiveDate: v("effectiveDate") } : {}) };
    if (type === "add_planned_event" && okAmount && v("name").trim() && v("expectedDate")) m = { type, kind: v("kind", "outflow"), amountCents: cents, expectedDate: v("expectedDate"), name: v("name").trim(), ...(v("category").trim() ? { category: v("category").trim() } : {}) };
    if (type === "remove_planned_event" && eventId) m = { type, eventId };
    if (type === "override_variable_spend" && okAmount && v("category").trim()) m = { type, category: v("category").trim(), newP50Cents: cents };
    if (!m) return void pushToast({ kind: "error", title: "Modification missing required fields" });
    setEditing({ ...editing, mods: [...editing.mods, m] });
    setBuilding(false);
    setF({});
  };
  const bills = type.includes("bill");
  const incomes = type.includes("income");
  return (
    <div style={{ marginTop: 10, padding: 12, border: `1px solid ${tb.borderRow}`, borderRadius: 10 }}>
      <div style={{ display: "flex", gap: 10, flexWrap: "wrap" }}>
        <label style={field}>Name<input required value={editing.name} onChange={(e) => setEditing({ ...editing, name: e.target.value })} style={input} /></label>
        <label style={field}>Description<input value={editing.description} onChange={(e) => setEditing({ ...editing, description: e.target.value })} style={input} /></label>
      </div>
      <h3 style={{ fontSize: fs(13), margin: "10px 0 4px" }}>Modifications ({editing.mods.length})</h3>
      {editing.mods.length === 0 ? <p style={note}>No modifications yet. Add one to start modeling the scenario.</p> : editing.mods.map((m, i) => (
        <div key={i} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12) }}>
          <span>{describe(m, data)}</span>
          <button type="button" style={btn} aria-label="Remove modification" onClick={() => setEditing({ ...editing, mods: editing.mods.filter((_, j) => j !== i) })}><X size={12} aria-hidden="true" /></button>
        </div>
      ))}
      {building ? (
        <div style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end", marginTop: 8 }}>
          <label style={field}>Modification type<select value={type} onChange={(e) => setType(e.target.value)} style={input}>{TYPES.map(([t, l]) => <option key={t} value={t}>{l}</option>)}</select></label>
          {bills && (data.bills.length ? <label style={field}>Bill<select value={v("billId", data.bills[0].id)} onChange={set("billId")} style={input}>{data.bills.map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}</select></label> : <span style={{ color: tb.amber, fontSize: fs(12) }}>No recurring bills exist yet — create one on Budget & bills first.</span>)}
          {incomes && (data.incomes.length ? <label style={field}>Income source<select value={v("incomeId", data.incomes[0].id)} onChange={set("incomeId")} style={input}>{data.incomes.map((i) => <option key={i.id} value={i.id}>{i.name}</option>)}</select></label> : <span style={{ color: tb.amber, fontSize: fs(12) }}>No income sources exist yet — add one above first.</span>)}
          {type.startsWith("adjust") && <label style={field}>New amount ($)<input value={v("amount")} onChange={set("amount")} placeholder="2500" style={input} /></label>}
          {type === "adjust_income" && <label style={field}>Effective date (optional)<input type="date" value={v("effectiveDate")} onChange={set("effectiveDate")} style={input} /></label>}
          {type === "add_planned_event" && (
            <>
              <label style={field}>Name<input value={v("name")} onChange={set("name")} placeholder="e.g. Roof repair" style={input} /></label>
              <label style={field}>Kind<select value={v("kind", "outflow")} onChange={set("kind")} style={input}><option value="outflow">Outflow (expense)</option><option value="inflow">Inflow (income)</option></select></label>
              <label style={field}>Amount ($)<input value={v("amount")} onChange={set("amount")} placeholder="1500" style={input} /></label>
              <label style={field}>Expected date<input type="date" value={v("expectedDate")} onChange={set("expectedDate")} style={input} /></label>
              <label style={field}>Category (optional)<input value={v("category")} onChange={set("category")} style={input} /></label>
            </>
          )}
          {type === "remove_planned_event" && (data.plannedEvents.length ? <label style={field}>Planned event<select value={v("eventId", data.plannedEvents[0].id)} onChange={set("eventId")} style={input}>{data.plannedEvents.map((e) => <option key={e.id} value={e.id}>{e.name} · {e.expectedDate}</option>)}</select></label> : <span style={note}>No planned events to remove.</span>)}
          {type === "override_variable_spend" && (
            <>
              <label style={field}>Category<input value={v("category")} onChange={set("category")} placeholder="e.g. Groceries" style={input} /></label>
              <label style={field}>New p50 ($)<input value={v("amount")} onChange={set("amount")} placeholder="800" style={input} /></label>
            </>
          )}
          {type === "shutdown" && (
            <>
              <label style={field}>Start date<input type="date" value={v("startDate")} onChange={set("startDate")} style={input} /></label>
              <label style={field}>Days<input value={v("days", "30")} onChange={set("days")} style={input} /></label>
            </>
          )}
          <button type="button" style={primary} onClick={() => void add()}>Add modification</button>
        </div>
      ) : (
        <button type="button" style={{ ...btn, marginTop: 8 }} onClick={() => setBuilding(true)}>Add modification</button>
      )}
      <div style={{ display: "flex", gap: 8, justifyContent: "flex-end", marginTop: 10 }}>
        <button type="button" style={btn} onClick={() => setEditing(null)}>Cancel</button>
        <button type="button" style={primary} disabled={busy || !editing.name.trim()} onClick={() => submit({ name: editing.name.trim(), description: editing.description.trim() || null, modifications: editing.mods })}>Save scenario</button>
      </div>
    </div>
  );
}
