// One planned event in the list: edit it in place, mark the transaction that realized it,
// or delete it.
import { useState } from "react";
import type { FetcherWithComponents } from "react-router";

import { formatCents, formatMoney } from "../../format/money";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { btn, field, input, note, primary } from "../plans/ui";
import { realizationCandidates, type FPlanned, type RealizationTxn } from "./logic";

type Mode = "view" | "edit" | "realize";

export function PlannedEventRow({ e, txns, fetcher }: { e: FPlanned; txns: RealizationTxn[]; fetcher: FetcherWithComponents<unknown> }) {
  const [mode, setMode] = useState<Mode>("view");
  const close = () => setTimeout(() => setMode("view"), 0);
  const candidates = mode === "realize" ? realizationCandidates(e, txns) : [];
  return (
    <div data-planned-id={e.id} style={{ padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 8 }}>
        <span>{e.kind === "inflow" ? "↑" : "↓"} {e.name} <span style={{ color: tb.ink3 }}>{e.kind} · {formatCents(e.amountCents)} on {e.expectedDate.slice(0, 10)}{e.category ? ` · ${e.category}` : ""}{e.realizedTransactionId ? " · realized" : ""}</span></span>
        <span style={{ display: "flex", gap: 6 }}>
          <button type="button" style={btn} aria-label={`Edit ${e.name}`} aria-pressed={mode === "edit"} onClick={() => setMode(mode === "edit" ? "view" : "edit")}>Edit</button>
          {!e.realizedTransactionId && (
            <button type="button" style={btn} aria-label={`Mark ${e.name} realized`} aria-pressed={mode === "realize"} onClick={() => setMode(mode === "realize" ? "view" : "realize")}>Mark realized</button>
          )}
          <button type="button" style={btn} aria-label={`Delete ${e.name}`} onClick={() => window.confirm(`Delete “${e.name}”?`) && fetcher.submit({ intent: "planned_delete", id: e.id }, { method: "post" })}>Delete</button>
        </span>
      </div>
      {mode === "edit" && (
        <fetcher.Form method="post" aria-label={`Edit planned event ${e.name}`} onSubmit={close} style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end", marginTop: 8 }}>
          <input type="hidden" name="intent" value="planned_update" />
          <input type="hidden" name="id" value={e.id} />
          <label style={field}>Name<input name="name" required defaultValue={e.name} style={input} /></label>
          <label style={field}>Direction<select name="kind" defaultValue={e.kind} style={input}><option value="inflow">Inflow (money in)</option><option value="outflow">Outflow (money out)</option></select></label>
          <label style={field}>Amount ($)<input name="amountDollars" defaultValue={String(e.amountCents / 100)} style={input} /></label>
          <label style={field}>Expected date<input name="expectedDate" type="date" defaultValue={e.expectedDate.slice(0, 10)} style={input} /></label>
          <label style={field}>Category<input name="category" defaultValue={e.category ?? ""} placeholder="optional" style={input} /></label>
          <button type="button" style={btn} onClick={() => setMode("view")}>Cancel</button>
          <button type="submit" disabled={fetcher.state !== "idle"} style={primary}>Save</button>
        </fetcher.Form>
      )}
      {mode === "realize" && (candidates.length === 0 ? (
        <p style={note}>No {e.kind === "inflow" ? "deposit" : "payment"} within a month of {e.expectedDate.slice(0, 10)} to mark as this event.</p>
      ) : (
        <fetcher.Form method="post" aria-label={`Mark ${e.name} realized`} onSubmit={close} style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end", marginTop: 8 }}>
          <input type="hidden" name="intent" value="planned_realize" />
          <input type="hidden" name="id" value={e.id} />
          <label style={field}>The transaction that was this event
            <select name="transactionId" defaultValue={candidates[0].id} style={input}>
              {candidates.map((t) => (
                <option key={t.id} value={t.id}>{t.date.slice(0, 10)} · {t.merchantName || t.rawDescription || "Transaction"} · {formatMoney(Math.abs(t.amountCents), { cents: true })}</option>
              ))}
            </select>
          </label>
          <button type="button" style={btn} onClick={() => setMode("view")}>Cancel</button>
          <button type="submit" disabled={fetcher.state !== "idle"} style={primary}>Mark realized</button>
        </fetcher.Form>
      ))}
    </div>
  );
}
