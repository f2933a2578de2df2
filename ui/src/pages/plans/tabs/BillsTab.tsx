// Bills tab: one row per expected occurrence this month, with skips, edits and payment links.
import { Plus } from "lucide-react";
import { useState } from "react";

import { displayCategory } from "../../../format/categories";
import { formatCents, readDollars } from "../../../format/money";
import { useHubWrite } from "../writes";
import { reportIpcError } from "../../../ipc/errors";
import { pushToast } from "../../../ipc/toasts";
import { scaledFontSize as fs } from "../../../theme/appearance";
import { tb } from "../../../theme/tokens";
import type { Hub } from "../hub";
import { billAmount, dueDays, isTransferRow, monthBounds, parseYmd, type Bill, type LedgerRow } from "../logic";
import { LedgerAmount, Panel, Pill, btn, field, input, note, primary } from "../ui";

const CADENCES: [string, string][] = [
  ["weekly", "Weekly"], ["biweekly", "Every two weeks"], ["semi_monthly", "Twice a month"], ["monthly", "Monthly"],
  ["quarterly", "Quarterly"], ["semi_annual", "Twice a year"], ["annual", "Yearly"], ["irregular", "Irregular"],
];
const PERIOD: Record<string, number> = { weekly: 7, biweekly: 14, semi_monthly: 15, monthly: 30, quarterly: 91, semi_annual: 182, annual: 365 };
const periodDays = (b: Bill) => (b.cadence === "custom" ? (b.cadenceCustomDays && b.cadenceCustomDays > 0 ? b.cadenceCustomDays : 30) : PERIOD[b.cadence] ?? 30);
const DAY = 86_400_000;
const localMs = (text: string) => {
  const v = parseYmd(text);
  return v ? new Date(v.y, v.m - 1, v.d).getTime() : NaN;
};
const ymd = (t: Date) => `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, "0")}-${String(t.getDate()).padStart(2, "0")}`;
const rowLabel = (r: LedgerRow) => r.merchantName || r.rawDescription || "transaction";

interface Form { name: string; expectedAmountDollars: string; cadence: string; expectedDayOfMonth: string; category: string }
const BLANK: Form = { name: "", expectedAmountDollars: "", cadence: "monthly", expectedDayOfMonth: "", category: "" };

function nextDue(b: Bill, now: Date): string | null {
  const last = parseYmd(b.lastMatchedDate);
  if (last) {
    const d = new Date(last.y, last.m - 1, last.d);
    if (b.cadence === "annual") d.setFullYear(d.getFullYear() + 1);
    else if (b.cadence === "semi_annual") d.setMonth(d.getMonth() + 6);
    else if (b.cadence === "quarterly") d.setMonth(d.getMonth() + 3);
    else d.setDate(d.getDate() + periodDays(b));
    return ymd(d);
  }
  if (b.expectedDayOfMonth) {
    const d = new Date(now.getFullYear(), now.getMonth(), b.expectedDayOfMonth);
    if (d.getTime() < new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()) d.setMonth(d.getMonth() + 1);
    return ymd(d);
  }
  return null;
}

// Linked payments oldest first to the nearest free due day on or before them, else after.
function assign(days: number[], linked: LedgerRow[]): Map<number, LedgerRow> {
  const out = new Map<number, LedgerRow>();
  for (const r of [...linked].sort((a, b) => a.date.localeCompare(b.date))) {
    const d = Number(r.date.slice(8, 10));
    const before = days.filter((x) => x <= d && !out.has(x)).sort((a, b) => b - a)[0];
    const after = days.filter((x) => x > d && !out.has(x)).sort((a, b) => a - b)[0];
    const pick = before ?? after;
    if (pick !== undefined) out.set(pick, r);
  }
  return out;
}

export function BillsTab({ hub }: { hub: Hub }) {
  const write = useHubWrite();
  const { data, monthKey, monthLabel, rows, skips } = hub;
  const [adding, setAdding] = useState(false);
  const [editId, setEditId] = useState<string | null>(null);
  const [form, setForm] = useState<Form>(BLANK);
  const [saving, setSaving] = useState(false);
  const [panel, setPanel] = useState<null | { day: number | null }>(null);
  const [filter, setFilter] = useState("");
  const [busyRow, setBusyRow] = useState<string | null>(null);
  const now = new Date();
  const { days: monthDays } = monthBounds(monthKey);

  const linkedOf = (b: Bill) => rows.filter((r) => r.recurringBillId === b.id).sort((a, c) => c.date.localeCompare(a.date));
  const annual = data.bills.filter((b) => b.cadence === "annual" || b.cadence === "semi_annual").sort((a, b) => (nextDue(a, now) ?? "~").localeCompare(nextDue(b, now) ?? "~"));
  const main = data.bills
    .filter((b) => !(b.cadence === "annual" || b.cadence === "semi_annual"))
    .flatMap((b) => {
      const days = ["weekly", "biweekly", "semi_monthly"].includes(b.cadence) ? dueDays(b, monthKey) : b.expectedDayOfMonth ? [b.expectedDayOfMonth] : [];
      return days.length ? days.map((d) => ({ bill: b, day: d as number | null })) : [{ bill: b, day: null as number | null }];
    })
    .sort((a, b) => (a.day ?? 99) - (b.day ?? 99));

  const close = () => {
    setAdding(false);
    setEditId(null);
    setPanel(null);
    setForm(BLANK);
  };
  const openEdit = (b: Bill, scope: null | { day: number | null }) => {
    setAdding(false);
    setEditId(b.id);
    setForm({ name: b.name, expectedAmountDollars: b.expectedAmountCents != null ? String(b.expectedAmountCents / 100) : "", cadence: b.cadence, expectedDayOfMonth: b.expectedDayOfMonth ? String(b.expectedDayOfMonth) : "", category: b.category ?? "" });
    setPanel(scope);
  };
  const call = async (label: string, p: () => Promise<unknown>, ok: () => void) => {
    try {
      await p();
      ok();
      hub.refresh();
      return true;
    } catch (e) {
      reportIpcError(e, label);
      return false;
    }
  };
  const save = async () => {
    if (saving) return;
    const name = form.name.trim();
    if (!name) return void pushToast({ kind: "warning", title: "Add a bill name first." });
    // An amount or day that does not read is refused: stored as none, it would take the
    // bill out of every total without a word. "$1,200.50" reads as a bank writes it.
    const amt = form.expectedAmountDollars.trim() === "" ? null : readDollars(form.expectedAmountDollars);
    if (amt !== null && !Number.isFinite(amt)) return void pushToast({ kind: "warning", title: "Enter the amount in dollars, such as 142.30." });
    const expectedAmountCents = amt === null ? null : Math.round(amt * 100);
    const dayText = form.expectedDayOfMonth.trim();
    const expectedDayOfMonth = dayText === "" ? null : /^\d{1,2}$/.test(dayText) && +dayText >= 1 && +dayText <= 31 ? +dayText : NaN;
    if (Number.isNaN(expectedDayOfMonth)) return void pushToast({ kind: "warning", title: "Enter the day of the month as a number from 1 to 31." });
    const category = form.category.trim() || null;
    setSaving(true);
    const ok = editId
      ? await call("Save bill", () => write("recurring_bills_update", { id: editId, input: { name, cadence: form.cadence, expectedAmountCents, expectedDayOfMonth, category } }), () => pushToast({ kind: "success", title: "Bill updated." }))
      : await call("Save bill", () => write("recurring_bills_create", { input: { name, normalizedMerchant: name.toLowerCase().trim(), cadence: form.cadence, expectedAmountCents, amountClass: "fixed", expectedDayOfMonth, category, enabled: true, source: "manual" } }), () => pushToast({ kind: "success", title: "Bill added." }));
    setSaving(false);
    if (ok) close();
  };
  const toggle = (b: Bill) => call("Toggle bill", () => write("recurring_bills_update", { id: b.id, input: { enabled: !b.enabled } }), () => pushToast({ kind: "info", title: `${b.enabled ? "Paused" : "Resumed"} ${b.name}.` }));
  const remove = (b: Bill) => {
    if (!window.confirm(`Delete bill "${b.name}"? Detected charges stay in your transactions.`)) return;
    void call("Delete bill", () => write("recurring_bills_delete", { id: b.id }), () => (pushToast({ kind: "success", title: `Removed ${b.name}.` }), close()));
  };
  const link = async (b: Bill, r: LedgerRow) => {
    setBusyRow(r.id);
    const ok = await call("Link transaction to bill", () => write("recurring_bills_link_transaction", { billId: b.id, transaction: { id: r.id, accountId: r.accountId, amountCents: r.amountCents, date: r.date, merchantName: r.merchantName ?? null, rawDescription: r.rawDescription ?? null } }), () => pushToast({ kind: "success", title: `Linked "${rowLabel(r)}" to ${b.name}.` }));
    setBusyRow(null);
    if (ok) setPanel(null);
  };
  const unlink = async (b: Bill, r: LedgerRow) => {
    setBusyRow(r.id);
    const ok = await call("Unlink transaction from bill", () => write("recurring_bills_unlink_transaction", { transactionId: r.id }), () => pushToast({ kind: "success", title: `Unlinked "${rowLabel(r)}" from ${b.name}.` }));
    setBusyRow(null);
    if (ok) setPanel(null);
  };

  const formView = (b: Bill | null) => (
    <div style={{ padding: 12, border: `1px solid ${tb.borderRow}`, borderRadius: 10 }}>
      <form onSubmit={(e) => { e.preventDefault(); void save(); }} style={{ display: "flex", flexWrap: "wrap", gap: 10, alignItems: "flex-end" }}>
        <label style={field}>Name<input autoFocus value={form.name} placeholder="Pepco electric" onChange={(e) => setForm({ ...form, name: e.target.value })} style={input} /></label>
        <label style={field}>Expected amount ($)<input value={form.expectedAmountDollars} placeholder="142.30" inputMode="decimal" onChange={(e) => setForm({ ...form, expectedAmountDollars: e.target.value })} style={input} /></label>
        <label style={field}>Cadence<select value={form.cadence} onChange={(e) => setForm({ ...form, cadence: e.target.value })} style={input}>{CADENCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
        <label style={field}>Day of month (1–31)<input value={form.expectedDayOfMonth} placeholder="15" inputMode="numeric" onChange={(e) => setForm({ ...form, expectedDayOfMonth: e.target.value })} style={input} /></label>
        <label style={field}>Category (optional)<input value={form.category} placeholder="Utilities" onChange={(e) => setForm({ ...form, category: e.target.value })} style={input} /></label>
        {b && <button type="button" disabled={saving} onClick={() => remove(b)} style={btn}> Delete</button>}
        {b && <button type="button" disabled={saving} onClick={() => void toggle(b)} style={btn}>{b.enabled ? "Pause" : "Resume"}</button>}
        <button type="button" disabled={saving} onClick={close} style={btn}>Cancel</button>
        <button type="submit" disabled={saving} style={primary}>{saving ? "Saving…" : b ? "Save bill" : "Add bill"}</button>
      </form>
      {b && (
        <>
          <button type="button" style={{ ...btn, marginTop: 10 }} onClick={() => setPanel(panel ? null : { day: null })}>{panel ? "Hide linked transactions" : "Manage all linked transactions…"}</button>
          {panel && linkPanel(b, panel.day)}
        </>
      )}
    </div>
  );

  const linkPanel = (b: Bill, day: number | null) => {
    const linked = linkedOf(b);
    const assigned = day !== null ? assign(dueDays(b, monthKey).length ? dueDays(b, monthKey) : b.expectedDayOfMonth ? [b.expectedDayOfMonth] : [], linked).get(day) : undefined;
    const shown = day === null ? linked : assigned ? [assigned] : [];
    const q = filter.trim().toLowerCase();
    const candidates = rows
      .filter((r) => r.amountCents > 0 && !isTransferRow(r) && !r.excluded && !r.recurringBillId && `${r.merchantName ?? ""} ${r.rawDescription ?? ""}`.toLowerCase().includes(q))
      .sort((a, c) => c.date.localeCompare(a.date))
      .slice(0, 50);
    return (
      <div style={{ marginTop: 10, padding: 12, borderRadius: 10, background: tb.canvasRaised }}>
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <strong style={{ fontSize: fs(13) }}>{day === null ? `Manage transactions for ${b.name}` : `Manage transaction for ${b.name} · day ${day}`}</strong>
          <button type="button" aria-label="Close picker" onClick={() => setPanel(null)} style={btn}>Close</button>
        </div>
        <div style={{ fontSize: fs(12), color: tb.ink2, marginTop: 8 }}>{day === null ? `Currently linked · ${shown.length}` : `Linked to day ${day}`}</div>
        {shown.length === 0 ? (
          <p style={note}>{day === null ? "No linked transactions in the current window. Auto-linking only looks back 90 days; older matches are still attributed via the bill's last paid date." : "Nothing linked to this occurrence yet — pick a transaction below."}</p>
        ) : (
          shown.map((r) => (
            <div key={r.id} style={lineStyle}>
              <span>{r.date}</span><span>{r.merchantName || r.rawDescription || "—"}</span><LedgerAmount cents={r.amountCents} />
              <button type="button" disabled={busyRow !== null} onClick={() => void unlink(b, r)} style={btn}>{busyRow === r.id ? "…" : "Unlink"}</button>
            </div>
          ))
        )}
        <div style={{ fontSize: fs(12), color: tb.ink2, marginTop: 10 }}>Link a transaction</div>
        <input aria-label="Filter transactions" value={filter} placeholder="Filter by merchant or description…" onChange={(e) => setFilter(e.target.value)} style={{ ...input, width: "100%", boxSizing: "border-box", margin: "6px 0" }} />
        {candidates.length === 0 ? (
          <p style={note}>No unlinked outflows in the current window. Widen the date range on the Transactions page if you need to reach further back.</p>
        ) : (
          candidates.map((r) => (
            <div key={r.id} style={lineStyle}>
              <span>{r.date}</span><span>{r.merchantName || r.rawDescription || "—"}</span><LedgerAmount cents={r.amountCents} />
              <button type="button" disabled={busyRow !== null} onClick={() => void link(b, r)} style={btn}>{busyRow === r.id ? "…" : "Link"}</button>
            </div>
          ))
        )}
      </div>
    );
  };

  const accountName = (id: string | null | undefined) => data.accounts.find((a) => a.id === id)?.name;
  const renderRow = ({ bill: b, day }: { bill: Bill; day: number | null }, annualList: boolean, key: string) => {
    if (editId === b.id) return <div key={key}>{formView(b)}</div>;
    const linked = linkedOf(b);
    const days = dueDays(b, monthKey).length ? dueDays(b, monthKey) : b.expectedDayOfMonth ? [b.expectedDayOfMonth] : [];
    const payment = day !== null ? assign(days, linked).get(day) : linked[0];
    const newest = linked[0];
    let status: "paid" | "pending" | "delayed";
    if (day !== null) {
      if (payment) status = payment.pending ? "pending" : "paid";
      else status = now.getTime() > localMs(`${monthKey}-${String(Math.min(day, monthDays)).padStart(2, "0")}`) + DAY ? "delayed" : "pending";
    } else {
      const last = localMs(b.lastMatchedDate ?? "");
      const firstOfMonth = new Date(now.getFullYear(), now.getMonth(), 1).getTime();
      const recent = Number.isFinite(last) && (b.cadence === "monthly" ? last >= firstOfMonth : now.getTime() < last + periodDays(b) * DAY);
      if (recent) status = newest?.pending ? "pending" : "paid";
      else if (b.cadence === "monthly") status = b.expectedDayOfMonth && now.getTime() > new Date(now.getFullYear(), now.getMonth(), b.expectedDayOfMonth).getTime() + DAY ? "delayed" : "pending";
      else status = Number.isFinite(last) && now.getTime() > last + (periodDays(b) + 1) * DAY ? "delayed" : "pending";
    }
    const skipHit = skips.find((s) => s.billId === b.id && (s.dayOfMonth === 0 || (day !== null && s.dayOfMonth === day)));
    const amount = payment?.amountCents ?? b.expectedAmountCents ?? b.lastMatchedAmountCents ?? 0;
    const category = b.category || (newest?.effectiveCategory ? displayCategory(newest.effectiveCategory) : "") || "—";
    const dayText = annualList ? nextDue(b, now) ?? "—" : day !== null ? `day ${day}` : "—";
    const skipTitle = day !== null ? `Skip just this occurrence (day ${day}) for ${monthLabel} — don't count it against Money Remaining` : `Skip this bill for ${monthLabel} — don't count it against Money Remaining`;
    return (
      <div key={key} data-bill-row={b.name} data-day={day ?? ""} style={{ ...gridRow, opacity: skipHit ? 0.5 : b.enabled ? 1 : 0.55 }}>
        <span>{b.name}<span style={{ display: "block", color: tb.ink3, fontSize: fs(11) }}>{payment ? `paid ${payment.date}` : b.lastMatchedDate ? `last paid ${b.lastMatchedDate}` : "no payments matched yet"}</span></span>
        <span>{dayText}</span>
        <span>{accountName(b.accountId) ?? accountName(newest?.accountId) ?? "—"}</span>
        <span>{category}</span>
        <span className="tb-num" title={payment && payment.amountCents !== b.expectedAmountCents ? `Actual ${formatCents(payment.amountCents)} · expected ${formatCents(billAmount(b))}` : undefined}>{formatCents(amount)}</span>
        <span>
          {skipHit ? (
            <Pill color={tb.ink3} title={skipHit.dayOfMonth !== 0 && day !== null ? `Day ${day} occurrence skipped for ${monthLabel} — not counted against Money Remaining` : `Skipped for ${monthLabel} — not counted against Money Remaining`}>Skipped</Pill>
          ) : (
            <Pill color={status === "paid" ? tb.emerald : status === "pending" ? tb.amber : tb.rose}>{status === "paid" ? "Paid" : status === "pending" ? "Pending" : "Delayed"}</Pill>
          )}
        </span>
        <span style={{ display: "flex", gap: 4 }}>
          {skipHit ? (
            <button type="button" style={btn} title={skipHit.dayOfMonth !== 0 ? `Restore the day-${skipHit.dayOfMonth} occurrence for ${monthLabel} — recount it against Money Remaining` : `Restore this bill for ${monthLabel} — recount it against Money Remaining`} onClick={() => hub.unskip(b.id, skipHit.dayOfMonth)}>Restore</button>
          ) : (
            <>
              <button type="button" style={btn} title={day !== null ? `Manage the transaction linked to day ${day}` : "Pick a transaction to attribute to this bill"} onClick={() => openEdit(b, { day })}>Link</button>
              <button type="button" style={btn} onClick={() => openEdit(b, null)}>Edit</button>
              <button type="button" style={btn} title={skipTitle} aria-label={day !== null ? `Skip ${b.name} day ${day} for ${monthLabel}` : `Skip ${b.name} for ${monthLabel}`} onClick={() => hub.skip(b.id, day ?? 0)}>Skip</button>
            </>
          )}
        </span>
      </div>
    );
  };
  // While a bill is edited only its first row stays, holding the form.
  const visible = (list: { bill: Bill; day: number | null }[]) => list.filter((r, i) => r.bill.id !== editId || list.findIndex((x) => x.bill.id === editId) === i);
  const addButton = <button type="button" style={btn} onClick={() => { close(); setAdding(true); }}><Plus size={12} aria-hidden="true" /> Add bill</button>;
  const header = (dateCol: string) => (
    <div style={{ ...gridRow, color: tb.ink3, fontFamily: tb.mono, fontSize: fs(10) }}>
      <span>Merchant</span><span>{dateCol}</span><span>Account</span><span>Category</span><span>Amount</span><span>Status</span><span />
    </div>
  );

  if (data.bills.length === 0 && !adding)
    return (
      <Panel>
        <p style={note}>Add the bills you pay regularly. Tobrink marks each one paid when a matching charge comes in.</p>
        {addButton}
      </Panel>
    );
  return (
    <div>
      {adding && !editId && <div style={{ marginTop: 14 }}>{formView(null)}</div>}
      {main.length > 0 && (
        <Panel title={`Bills · ${data.bills.length - annual.length} recurring`} right={!adding && !editId ? addButton : undefined}>
          {header("Due day")}
          {visible(main).map((r) => renderRow(r, false, `${r.bill.id}:${r.day}`))}
        </Panel>
      )}
      {annual.length > 0 && (
        <Panel title={`Annual bills · ${annual.length}`} right={main.length === 0 && !adding && !editId ? addButton : undefined}>
          {header("Next due")}
          {annual.map((b) => renderRow({ bill: b, day: null }, true, b.id))}
        </Panel>
      )}
    </div>
  );
}

const gridRow = { display: "grid", gridTemplateColumns: "2fr 0.8fr 1fr 1fr 0.8fr 0.8fr 1.6fr", gap: 8, alignItems: "center", padding: "8px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) } as const;
const lineStyle = { display: "grid", gridTemplateColumns: "100px 1fr 90px 70px", gap: 8, alignItems: "center", padding: "4px 0", fontSize: fs(12) } as const;
