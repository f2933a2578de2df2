// "/recurring-bills/legacy": the full bill editor, the 90-day scan and the detected suggestions.
import { useEffect, useState } from "react";
import { countOf } from "../../format/count";
import { useFetcher, useLoaderData, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { Card, StatTiles, SurfacePage } from "../../components";
import { localDateKey } from "../../format/dates";
import { formatCents } from "../../format/money";
import { outcome, useIntent, valueOf, writeAndToast, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import type { Bill, LedgerRow } from "../plans/logic";
import { Pill, btn, field, input, note, primary } from "../plans/ui";
import { groupUnmatched, monthlyTotal, readSeeds, type UnmatchedGroup } from "./logic";

interface LBill extends Bill { amountClass?: string; source?: string }
interface Suggestion { normalizedMerchant: string; displayName: string; cadence: string; meanAmountCents: number; occurrenceCount: number; mostRecentDate: string; transactionIds: string[]; confidence: number }
interface Data { bills: LBill[]; dismissed: { normalizedMerchant: string }[]; accounts: { id: string; name: string; mask?: string | null }[]; suggestions: Suggestion[] }
interface Prefill { name: string; rawMerchant: string; cadence: string; expectedDollars: string; expectedDay: string; seedTransactionIds: string[] }

const CADENCES: [string, string][] = [["weekly", "Weekly"], ["biweekly", "Biweekly"], ["semi_monthly", "Semi-monthly"], ["monthly", "Monthly"], ["quarterly", "Quarterly"], ["semi_annual", "Semi-annual"], ["annual", "Annual"], ["custom", "Custom (days)"], ["irregular", "Irregular"]];
const CLASSES: [string, string][] = [["fixed", "Fixed (≤ 2% drift)"], ["tight", "Tight (≤ 10%)"], ["loose", "Loose (≤ 30%)"], ["variable", "Variable (no cap)"]];
const cadenceLabel = (c: string) => CADENCES.find(([v]) => v === c)?.[1] ?? c;
const two = (c: number) => `${c < 0 ? "−" : ""}${(Math.abs(c) / 100).toFixed(2)}`;
const pl = (n: number, w: string) => `${n} ${w}${n === 1 ? "" : "s"}`;

export async function recurringBillsLoader(): Promise<Data> {
  await whenDatabaseOpen();
  const [bills, dismissed, accounts, suggestions] = await Promise.all([
    ipc.recurring_bills_list(), ipc.recurring_bills_list_dismissed(), ipc.accounts_list(),
    readOr(ipc.recurring_bills_detect_suggestions({}), { suggestions: [] }, "recurring_bills_detect_suggestions", "optional"),
  ]);
  return { bills: bills ?? [], dismissed: dismissed ?? [], accounts: accounts ?? [], suggestions: suggestions.suggestions ?? [] };
}

export async function recurringBillsActionFn({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const has = (k: string) => form.has(k);
  const f = (k: string) => String(form.get(k) ?? "");
  const intent = f("intent");
  const dollars = (t: string) => (t.trim() === "" || !Number.isFinite(Number(t)) ? null : Math.round(Number(t) * 100));
  switch (intent) {
    case "link_transaction":
      return outcome(ipc.recurring_bills_link_transaction({ billId: f("billId"), transaction: JSON.parse(f("transactionJson")) as object }));
    case "create": {
      const name = f("name").trim();
      const merchant = f("merchant").trim();
      if (!name || !merchant) return (pushToast({ kind: "error", title: "Name + merchant required" }), null);
      const cadence = f("cadence") || "monthly";
      const seeds = has("seedTransactionIds") ? readSeeds(f("seedTransactionIds")) : null;
      return writeAndToast("Creating bill", async () => {
        const normalizedMerchant = await ipc.recurring_bills_normalize_merchant({ input: merchant });
        return ipc.recurring_bills_create({ input: {
          name, normalizedMerchant, cadence, amountClass: f("amountClass") || "fixed",
          cadenceCustomDays: cadence === "custom" && f("cadenceCustomDays") ? Number(f("cadenceCustomDays")) : null,
          expectedAmountCents: dollars(f("expectedDollars")), expectedDayOfMonth: f("expectedDay").trim() ? Number(f("expectedDay")) : null,
          accountId: f("accountId").trim() || null, category: f("category").trim() || null, enabled: true, source: "manual",
          ...(seeds ? { seedTransactionIds: seeds } : {}),
        } });
      }, () => `Created “${name}”${seeds ? ` · linked ${pl(seeds.length, "transaction")}` : ""}`);
    }
    case "toggle":
      if (!f("id")) return null;
      return writeAndToast("Updating bill", () => ipc.recurring_bills_update({ id: f("id"), input: { enabled: f("enabled") === "true" } }));
    case "update": {
      if (!f("id")) return null;
      const input: Record<string, unknown> = {};
      for (const k of ["name", "cadence", "amountClass"]) if (f(k).trim()) input[k] = f(k).trim();
      if (has("expectedDollars")) input.expectedAmountCents = dollars(f("expectedDollars"));
      if (has("expectedDay")) input.expectedDayOfMonth = f("expectedDay").trim() ? Number(f("expectedDay")) : null;
      return writeAndToast("Updating bill", () => ipc.recurring_bills_update({ id: f("id"), input }));
    }
    case "delete":
      if (!f("id")) return null;
      return writeAndToast("Deleting bill", () => ipc.recurring_bills_delete({ id: f("id") }), (n) => (Number(n) > 0 ? `Deleted bill (${n} transaction${Number(n) === 1 ? " is" : "s are"} no longer linked to it)` : "Deleted bill"));
    case "dismiss":
      if (!f("normalizedMerchant")) return null;
      return writeAndToast("Dismissing signature", () => ipc.recurring_bills_dismiss_signature({ normalizedMerchant: f("normalizedMerchant") }), () => "Suggestion dismissed");
    case "undismiss":
      if (!f("normalizedMerchant")) return null;
      return writeAndToast("Undismissing signature", () => ipc.recurring_bills_undismiss_signature({ normalizedMerchant: f("normalizedMerchant") }), () => "Re-enabled detection");
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
  return null;
}

function NewBillForm({ prefill, accounts, onDone }: { prefill: Prefill | null; accounts: Data["accounts"]; onDone: () => void }) {
  const fetcher = useFetcher();
  const [cadence, setCadence] = useState(prefill?.cadence ?? "monthly");
  return (
    <fetcher.Form method="post" onSubmit={() => setTimeout(onDone, 0)} style={{ display: "flex", flexWrap: "wrap", gap: 10, alignItems: "flex-end", marginTop: 10 }}>
      <input type="hidden" name="intent" value="create" />
      {prefill && prefill.seedTransactionIds.length > 0 && <input type="hidden" name="seedTransactionIds" value={JSON.stringify(prefill.seedTransactionIds)} />}
      <label style={field}>Name<input name="name" required defaultValue={prefill?.name} placeholder="e.g. Comcast internet" style={input} /></label>
      <label style={field}>Merchant (raw)<input name="merchant" required defaultValue={prefill?.rawMerchant} placeholder="e.g. COMCAST CABLE COMM" style={input} /></label>
      <label style={field}>Cadence<select name="cadence" value={cadence} onChange={(e) => setCadence(e.target.value)} style={input}>{CADENCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
      {cadence === "custom" && <label style={field}>Custom days<input name="cadenceCustomDays" required placeholder="14" style={input} /></label>}
      <label style={field}>Amount class<select name="amountClass" defaultValue="tight" style={input}>{CLASSES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
      <label style={field}>Expected ($)<input name="expectedDollars" defaultValue={prefill?.expectedDollars} placeholder="89.99" style={input} /></label>
      <label style={field}>Day of month<input name="expectedDay" defaultValue={prefill?.expectedDay} placeholder="15" style={input} /></label>
      <label style={field}>Account<select name="accountId" style={input}><option value="">Any</option>{accounts.map((a) => <option key={a.id} value={a.id}>{a.name}{a.mask ? ` ····${a.mask}` : ""}</option>)}</select></label>
      <label style={field}>Category<input name="category" placeholder="e.g. Internet & Phone" style={input} /></label>
      <button type="button" style={btn} onClick={onDone}>Cancel</button>
      <button type="submit" disabled={fetcher.state !== "idle"} style={primary}>{fetcher.state !== "idle" ? "Saving…" : "Create bill"}</button>
    </fetcher.Form>
  );
}

function BillRow({ bill }: { bill: LBill }) {
  const fetcher = useFetcher();
  const [editing, setEditing] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void readOr(ipc.recurring_bills_classify_status({ billId: bill.id }), null, "Reading a bill's status", "optional").then((s) => live && setStatus(s?.status ?? null));
    return () => {
      live = false;
    };
  }, [bill.id, bill.lastMatchedDate, bill.lastMatchedAmountCents]);
  const enabled = fetcher.formData?.get("intent") === "toggle" ? fetcher.formData.get("enabled") === "true" : bill.enabled;
  const color = status === "ontime" ? tb.emerald : status === "overdue" || status === "stopped" ? tb.rose : status === "amount_varied" ? tb.amber : tb.ink3;
  return (
    <div data-legacy-bill={bill.name} style={{ padding: "10px 0", borderTop: `1px solid ${tb.borderRow}`, opacity: enabled ? 1 : 0.55 }}>
      <div style={{ display: "flex", justifyContent: "space-between", gap: 8, flexWrap: "wrap" }}>
        <span style={{ display: "flex", gap: 6, alignItems: "center", fontSize: fs(14) }}>
          {bill.name}
          <Pill color={tb.teal}>{bill.cadence === "custom" && bill.cadenceCustomDays ? `Every ${bill.cadenceCustomDays}d` : bill.cadence.replace(/_/g, " ")}</Pill>
          {status && <Pill color={color}>{status.replace(/_/g, " ")}</Pill>}
          {bill.source && bill.source !== "manual" && <Pill color={tb.ink2}>{bill.source}</Pill>}
        </span>
        <span style={{ display: "flex", gap: 4 }}>
          <button type="button" style={btn} onClick={() => fetcher.submit({ intent: "toggle", id: bill.id, enabled: String(!enabled) }, { method: "post" })}>{enabled ? "Active" : "Paused"}</button>
          <button type="button" style={btn} onClick={() => setEditing(!editing)}>{editing ? "Cancel" : "Edit"}</button>
          <button type="button" style={btn} aria-label={`Delete ${bill.name}`} onClick={() => window.confirm(`Delete “${bill.name}”?`) && fetcher.submit({ intent: "delete", id: bill.id }, { method: "post" })}>Delete</button>
        </span>
      </div>
      <div style={{ fontSize: fs(12), color: tb.ink2 }}>
        {bill.normalizedMerchant}{bill.expectedAmountCents != null ? ` · ~${two(bill.expectedAmountCents)}` : ""}{bill.expectedDayOfMonth ? ` · day ${bill.expectedDayOfMonth}` : ""}{bill.lastMatchedDate ? ` · last seen ${bill.lastMatchedDate}` : ""}
      </div>
      {editing && (
        <fetcher.Form method="post" onSubmit={() => setTimeout(() => setEditing(false), 0)} style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end", marginTop: 8 }}>
          <input type="hidden" name="intent" value="update" />
          <input type="hidden" name="id" value={bill.id} />
          <label style={field}>Name<input name="name" defaultValue={bill.name} style={input} /></label>
          <label style={field}>Cadence<select name="cadence" defaultValue={bill.cadence} style={input}>{CADENCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
          <label style={field}>Amount class<select name="amountClass" defaultValue={bill.amountClass ?? "tight"} style={input}>{CLASSES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
          <label style={field}>Expected ($)<input name="expectedDollars" defaultValue={bill.expectedAmountCents != null ? (bill.expectedAmountCents / 100).toFixed(2) : ""} style={input} /></label>
          <label style={field}>Day of month<input name="expectedDay" defaultValue={bill.expectedDayOfMonth ?? ""} style={input} /></label>
          <button type="button" style={btn} onClick={() => setEditing(false)}>Cancel</button>
          <button type="submit" style={primary}>Save</button>
        </fetcher.Form>
      )}
    </div>
  );
}

interface Candidate { row: LedgerRow; billId: string; amountVaried: boolean }
type LinkState = Record<string, "linking" | "linked" | "failed">;

export function RecurringBillsPage() {
  const { bills, dismissed, accounts, suggestions } = useLoaderData<typeof recurringBillsLoader>();
  const fetcher = useFetcher();
  const [form, setForm] = useState<{ prefill: Prefill | null } | null>(null);
  const [scanOpen, setScanOpen] = useState(false);
  const [scan, setScan] = useState<{ status: "idle" | "scanning" | "done" | "error"; scanned: number; unlinked: number; byBill: Map<string, Candidate[]>; groups: UnmatchedGroup[] }>({ status: "idle", scanned: 0, unlinked: 0, byBill: new Map(), groups: [] });
  const [links, setLinks] = useState<LinkState>({});
  const [groupPrefill, setGroupPrefill] = useState<Prefill | null>(null);
  const enabled = bills.filter((b) => b.enabled);
  const total = monthlyTotal(bills);
  const review = bills.filter((b) => b.expectedAmountCents == null || b.amountClass === "variable").length;

  const runScan = async () => {
    setScan((s) => ({ ...s, status: "scanning" }));
    try {
      const today = localDateKey();
      const from = new Date();
      from.setDate(from.getDate() - 90);
      const rows = (await ipc.transactions_list({ filter: { startDate: localDateKey(from), endDate: today, includeRemoved: false, includeExcluded: false, includeTransfers: false, respectAccountInclusion: true, limit: 5000 } })) ?? [];
      const unlinked = rows.filter((r) => !r.recurringBillId && r.amountCents > 0);
      const found = await ipc.recurring_bills_find_matches({ transactions: unlinked.map((r) => ({ id: r.id, accountId: r.accountId, amountCents: r.amountCents, date: r.date, merchantName: r.merchantName ?? null, rawDescription: r.rawDescription ?? null })) });
      const byBill = new Map<string, Candidate[]>();
      const rest: LedgerRow[] = [];
      unlinked.forEach((r, i) => {
        const m = found?.[i];
        if (m?.bill) byBill.set(m.bill.id, [...(byBill.get(m.bill.id) ?? []), { row: r, billId: m.bill.id, amountVaried: !!m.amountVaried }]);
        else rest.push(r);
      });
      setScan({ status: "done", scanned: rows.length, unlinked: unlinked.length, byBill, groups: groupUnmatched(rest) });
    } catch (e) {
      reportIpcError(e, "Scanning transactions");
      setScan({ status: "error", scanned: 0, unlinked: 0, byBill: new Map(), groups: [] });
    }
  };
  const linker = useIntent<Outcome<unknown>>();
  const linkOne = async (c: Candidate) => {
    setLinks((l) => ({ ...l, [c.row.id]: "linking" }));
    try {
      const r = c.row;
      valueOf(await linker.run({ intent: "link_transaction", billId: c.billId, transactionJson: JSON.stringify({ id: r.id, accountId: r.accountId, amountCents: r.amountCents, date: r.date, merchantName: r.merchantName ?? null, rawDescription: r.rawDescription ?? null }) }));
      setLinks((l) => ({ ...l, [c.row.id]: "linked" }));
      return true;
    } catch (e) {
      setLinks((l) => ({ ...l, [c.row.id]: "failed" }));
      reportIpcError(e, "Linking transaction");
      return false;
    }
  };
  const linkAll = async (billName: string, list: Candidate[]) => {
    let ok = 0, failed = 0;
    for (const c of list.filter((x) => links[x.row.id] !== "linked")) (await linkOne(c)) ? ok++ : failed++;
    if (failed === 0) pushToast({ kind: "success", title: `Linked ${pl(ok, "transaction")} to ${billName}` });
    else pushToast({ kind: "warning", title: `Linked ${ok}, ${failed} failed`, message: "Failed rows are flagged below — try them again individually." });
  };
  const candidates = [...scan.byBill.values()].reduce((n, l) => n + l.length, 0);

  return (
    <SurfacePage eyebrow="Recurring Bills" title={<>What hits the account on <em>schedule</em></>} summary={`${pl(enabled.length, "active bill")}, ${bills.length - enabled.length} paused, ${pl(dismissed.length, "dismissed merchant")}.`}>
      {bills.length > 0 && (
        <StatTiles tiles={[
          { label: "Total monthly", value: formatCents(total), sub: "blended cadence", tone: "emerald" },
          { label: "Annualized", value: formatCents(total * 12), sub: "if cadence holds", tone: "teal" },
          { label: "Active", value: enabled.length, sub: bills.length - enabled.length ? `${bills.length - enabled.length} paused` : "no paused bills", tone: "ink" },
          { label: "Needs review", value: review, sub: review === 0 ? "amounts confirmed" : "variable or missing amount", tone: review === 0 ? "emerald" : "amber" },
        ]} />
      )}
      <div style={{ display: "flex", gap: 8, marginTop: 14 }}>
        {bills.length > 0 && <button type="button" style={btn} title="Scan recent transactions for matches against active bills" onClick={() => setScanOpen(!scanOpen)}>{scanOpen ? "Hide scan" : "Scan transactions"}</button>}
        <button type="button" style={primary} onClick={() => setForm(form ? null : { prefill: null })}>{form ? "Close form" : "New bill"}</button>
      </div>
      {form && <Card style={{ marginTop: 12 }}><NewBillForm prefill={form.prefill} accounts={accounts} onDone={() => setForm(null)} /></Card>}
      {scanOpen && (
        <Card style={{ marginTop: 12 }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(18) }}>Scan transactions</h2>
          {enabled.length === 0 && <p style={note}>No enabled bills — the matcher needs at least one enabled bill to compare against.</p>}
          <button type="button" style={btn} disabled={scan.status === "scanning" || enabled.length === 0} onClick={() => void runScan()}>{scan.status === "scanning" ? "Scanning…" : "Run scan"}</button>
          {scan.status === "done" && (
            <p style={note} data-scan-result="">
              {candidates === 0 && scan.groups.length === 0
                ? "No matches and no recurring patterns detected. Either everything's already linked or the matcher didn't find a confident pairing."
                : `Scanned ${scan.scanned.toLocaleString("en-US")} transactions · ${scan.unlinked.toLocaleString("en-US")} unlinked · ${countOf(candidates, "candidate")} matched across ${countOf(scan.byBill.size, "bill")} · ${countOf(scan.groups.length, "unmatched merchant")} ${scan.groups.length === 1 ? "looks" : "look"} recurring.`}
            </p>
          )}
          {[...scan.byBill].map(([billId, list]) => {
            const name = bills.find((b) => b.id === billId)?.name ?? billId;
            const done = list.filter((c) => links[c.row.id] === "linked").length;
            const left = list.length - done;
            return (
              <div key={billId} style={{ marginTop: 10, padding: 10, border: `1px solid ${tb.borderRow}`, borderRadius: 10 }}>
                <div style={{ display: "flex", justifyContent: "space-between" }}>
                  <strong style={{ fontSize: fs(13) }}>{name} <span style={{ color: tb.ink3 }}>{done}/{list.length} linked</span></strong>
                  {left > 0 && list.length > 1 && <button type="button" style={btn} title={`Link all ${left} remaining transactions to ${name}`} onClick={() => void linkAll(name, list)}>Link all {left}</button>}
                </div>
                {list.map((c) => (
                  <div key={c.row.id} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), padding: "3px 0", opacity: links[c.row.id] === "linked" ? 0.5 : 1 }}>
                    <span>{c.row.date} {c.row.merchantName || c.row.rawDescription || "—"} {c.amountVaried && <Pill color={tb.amber}>varied</Pill>} {links[c.row.id] === "failed" && <Pill color={tb.rose}>failed</Pill>}</span>
                    <span>{two(c.row.amountCents)} <button type="button" style={btn} disabled={links[c.row.id] === "linking" || links[c.row.id] === "linked"} onClick={() => void linkOne(c)}>{links[c.row.id] === "linking" ? "Linking…" : links[c.row.id] === "linked" ? "Linked ✓" : " Link"}</button></span>
                  </div>
                ))}
              </div>
            );
          })}
          {scan.groups.length > 0 && (
            <div style={{ marginTop: 12 }}>
              <h3 style={{ fontSize: fs(14), margin: 0 }}> Possibly recurring (unmatched)</h3>
              <p style={note}>Merchants with at least 3 outflow occurrences in the last 90 days that don't match an existing bill. Heuristic — confirm before creating, since one-off purchases at the same store will also cluster here.</p>
              {scan.groups.map((g) => (
                <div key={g.normalizedMerchant} data-unmatched-group={g.displayName} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), padding: "4px 0" }}>
                  <span>{g.displayName} · {countOf(g.occurrences.length, "occurrence")} · {cadenceLabel(g.inferredCadence)} · ~ {two(g.meanAmountCents)} · day {g.modalDayOfMonth}</span>
                  <button type="button" style={btn} title={`Pre-fill the new-bill form from ${g.displayName}`} onClick={() => setGroupPrefill({ name: g.displayName, rawMerchant: g.displayName, cadence: g.inferredCadence, expectedDollars: (g.meanAmountCents / 100).toFixed(2), expectedDay: String(g.modalDayOfMonth), seedTransactionIds: g.occurrences.map((r) => r.id) })}>Create bill</button>
                </div>
              ))}
              {groupPrefill && (
                <div style={{ marginTop: 8 }}>
                  <h4 style={{ margin: 0, fontSize: fs(13) }}> Pre-filled from {groupPrefill.name}</h4>
                  <p style={note}>Confirm or edit the auto-detected fields, then save. After the bill lands you can re-run the scan to link the existing transactions.</p>
                  <NewBillForm key={groupPrefill.name} prefill={groupPrefill} accounts={accounts} onDone={() => setGroupPrefill(null)} />
                </div>
              )}
            </div>
          )}
        </Card>
      )}
      {bills.length === 0 ? (
        <Card style={{ marginTop: 14 }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>No recurring bills tracked</h2>
          <p style={note}>Track rent, subscriptions, utilities, and other recurring charges so the forecast surface can plan around them. Tobrink also proposes bills it detects in your transaction history below.</p>
          <button type="button" style={primary} onClick={() => setForm({ prefill: null })}>New bill</button>
        </Card>
      ) : (
        <Card style={{ marginTop: 14 }}>{bills.map((b) => <BillRow key={b.id} bill={b} />)}</Card>
      )}
      {suggestions.length > 0 && (
        <Card style={{ marginTop: 14 }}>
          <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 }}> Detected recurring outflows</div>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: "4px 0", fontSize: fs(18) }}>{pl(suggestions.length, "merchant")} look recurring</h2>
          <p style={note}>Pulled from the last 18 months of outflows, ranked by confidence. Already-tracked bills and dismissed merchants are filtered out — what's left is what you might want to start tracking.</p>
          {suggestions.map((s) => {
            const word = s.confidence >= 0.75 ? "high" : s.confidence >= 0.55 ? "medium" : "low";
            const dismissing = fetcher.formData?.get("normalizedMerchant") === s.normalizedMerchant;
            return (
              <div key={s.normalizedMerchant} style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), padding: "4px 0" }}>
                <span>{s.displayName} · {pl(s.occurrenceCount, "occurrence")} · {cadenceLabel(s.cadence)} · ~ {two(s.meanAmountCents)} · last {s.mostRecentDate} <Pill color={word === "high" ? tb.emerald : word === "medium" ? tb.amber : tb.ink3} title={`confidence ${Math.round(s.confidence * 100)}%`}>{word}</Pill></span>
                <span style={{ display: "flex", gap: 4 }}>
                  <button type="button" style={btn} onClick={() => setForm({ prefill: { name: s.displayName, rawMerchant: s.displayName, cadence: s.cadence, expectedDollars: (Math.max(0, s.meanAmountCents) / 100).toFixed(2), expectedDay: s.mostRecentDate.length < 10 ? "1" : String(Math.min(28, Math.max(1, Number(s.mostRecentDate.slice(8, 10))))), seedTransactionIds: s.transactionIds } })}>Create bill</button>
                  <button type="button" style={btn} title={`Stop suggesting ${s.displayName}`} onClick={() => fetcher.submit({ intent: "dismiss", normalizedMerchant: s.normalizedMerchant }, { method: "post" })}>{dismissing ? "Dismissing…" : "Dismiss"}</button>
                </span>
              </div>
            );
          })}
        </Card>
      )}
      {dismissed.length > 0 && (
        <Card style={{ marginTop: 14 }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(16) }}>Dismissed merchants</h2>
          <p style={note}>Detection skips these normalized merchants. Un-dismiss to surface them again on the next sync.</p>
          {dismissed.map((d) => <button key={d.normalizedMerchant} type="button" style={{ ...btn, marginRight: 6 }} onClick={() => fetcher.submit({ intent: "undismiss", normalizedMerchant: d.normalizedMerchant }, { method: "post" })}>{d.normalizedMerchant} un-dismiss</button>)}
        </Card>
      )}
    </SurfacePage>
  );
}
