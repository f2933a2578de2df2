// "/investments": synced brokerage holdings, their allocation (optionally with the TSP),
// the linked institutions and the holdings table.
import { useState } from "react";
import { countOf } from "../../format/count";
import { useFetcher, useLoaderData, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { CountUp, DonutChart } from "../../charts";
import { SectionLabel, StatusPill, SurfaceFooter } from "../../components";
import { minutesSince } from "../../format/dates";
import { formatAgeMinutes, formatMoney } from "../../format/money";
import { isImportedItem } from "../../ipc/items";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { normalizeLFundName } from "../../ipc/lfund";
import type { TspProfile } from "../../ipc/replies";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn, inputStyle } from "../settings/ui";
import { CLASSES, allocation, allocationNote, classOf, displayName, fundLabel, gainOf, hasBasis, institutionAvatar, syncToast, totals, winnersAndDrags, yearsToTarget, type AssetClass, type Holding, type TspView } from "./logic";

interface Item { id: number; itemId: string; institution: string | null; status: string; lastSyncedAt: string | null }
interface Data { items: Item[]; holdings: Holding[]; selectedLFund: string | null; lfundAlloc: TspView["lfundAlloc"]; tsp: TspView }

export async function investmentsLoader(): Promise<Data> {
  await whenDatabaseOpen();
  const [items, holdings, profile] = await Promise.all([
    ipc.plaid_items_list({ includeDisconnected: true }),
    ipc.plaid_holdings_list(),
    readOr(ipc.tsp_profile_get(), null, "tsp_profile_get", "optional"),
  ]);
  const selectedLFund = typeof profile?.selectedLFund === "string" ? profile.selectedLFund : null;
  const target = selectedLFund ? normalizeLFundName(selectedLFund) : null;
  const lfundAlloc = target ? await readOr(ipc.tsp_lfund_allocation({ target }), null, "tsp_lfund_allocation", "optional") : null;
  const num = (k: keyof TspProfile) => (typeof profile?.[k] === "number" ? (profile[k] as number) : 0);
  const tsp: TspView = {
    balanceCents: Math.round(num("currentBalanceDollars") * 100),
    mode: typeof profile?.allocationMode === "string" ? profile.allocationMode : "lfund",
    custom: { g: num("allocG"), f: num("allocF"), c: num("allocC"), s: num("allocS"), i: num("allocI") },
    selectedLFund, lfundAlloc,
  };
  return { items: items ?? [], holdings: holdings ?? [], selectedLFund, lfundAlloc, tsp };
}

export async function investmentsAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent === "sync_now") {
    try {
      const r = await ipc.plaid_sync_holdings();
      pushToast(syncToast(r ?? {}));
      return r;
    } catch (e) {
      reportIpcError(e, "Syncing Plaid holdings");
      return null;
    }
  }
  if (intent === "disconnect_item") {
    const itemId = String(form.get("itemId") ?? "");
    if (!itemId) {
      pushToast({ kind: "warning", title: "Remove: item id missing." });
      return null;
    }
    try {
      const r = await ipc.plaid_item_remove({ itemId });
      if (r.deletedLocal) pushToast({ kind: "success", title: r.removedUpstream ? "Institution removed (revoked at Plaid + locally wiped)." : "Institution removed locally (Plaid did not confirm upstream).", ttlMs: 4000 });
      else pushToast({ kind: "warning", title: "Item not found or already removed.", ttlMs: 3500 });
    } catch (e) {
      reportIpcError(e, "Removing institution");
    }
    return null;
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
  return null;
}

const CLASS_META: Record<AssetClass, [string, string]> = { stocks: ["US Stocks", tb.emerald], international: ["International", tb.teal], bonds: ["Bonds", "#3b5b8c"], cash: ["Cash", tb.amber], other: ["Other", "#8a8f98"] };
const compact = (c: number) => formatMoney(c, { compact: true });
const mono = { fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 } as const;
const panel = { padding: 18, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated } as const;

function SyncButton() {
  const f = useFetcher<Record<string, number> | null>();
  const applied = f.state === "idle" && f.data && Number(f.data.itemsApplied ?? 0) > 0 ? Number(f.data.totalHoldingsPersisted ?? 0) : null;
  return (
    <f.Form method="post">
      <input type="hidden" name="intent" value="sync_now" />
      <Btn type="submit" disabled={f.state !== "idle"}>{f.state !== "idle" ? "Syncing…" : applied !== null ? `✓ ${applied} ${applied === 1 ? "holding" : "holdings"} refreshed` : "Sync holdings"}</Btn>
    </f.Form>
  );
}

function RemoveItem({ item }: { item: Item }) {
  const f = useFetcher();
  return (
    <Btn title="Remove institution from Plaid + delete local data" disabled={f.state !== "idle"} onClick={() => {
      if (!window.confirm("Remove this institution?\n\nThis revokes the access token at Plaid and deletes all locally cached accounts, transactions, and holdings for it. You can re-link later.")) return;
      const d = new FormData(); d.set("intent", "disconnect_item"); d.set("itemId", item.itemId); f.submit(d, { method: "post" });
    }}>{f.state !== "idle" ? "…" : "Remove"}</Btn>
  );
}

export function InvestmentsPage() {
  const d = useLoaderData<typeof investmentsLoader>();
  const [withTsp, setWithTsp] = useState(false);
  const [filter, setFilter] = useState<AssetClass | "all">("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<"value" | "gain" | "pct" | "class">("value");
  // Accounts from imported files hold no investments.
  const linked = d.items.filter((i) => !isImportedItem(i));
  const listed = linked.filter((i) => i.status !== "disconnected");
  const t = totals(d.holdings);
  const empty = linked.length === 0 && d.holdings.length === 0;
  const alloc = allocation(d.holdings, withTsp, d.tsp);
  const label = fundLabel(d.selectedLFund);
  const years = yearsToTarget(label, new Date().getFullYear());
  const foot = allocationNote(alloc, withTsp, d.tsp, label, years);
  const q = search.toLowerCase();
  const pctOf = (h: Holding) => (hasBasis(h) ? gainOf(h) / h.costBasisCents! : 0);
  // Sorted by gain, a position without a cost basis has none to rank by: it goes last.
  const byGain = (by: (h: Holding) => number) => (a: Holding, b: Holding) =>
    hasBasis(a) !== hasBasis(b) ? (hasBasis(a) ? -1 : 1) : hasBasis(a) ? by(b) - by(a) : 0;
  const shown = d.holdings
    .filter((h) => (filter === "all" || classOf(h) === filter) && (q === "" || (h.tickerSymbol ?? "").toLowerCase().includes(q) || (h.securityName ?? "").toLowerCase().includes(q)))
    .sort((a, b) => sort === "gain" || sort === "pct" ? byGain(sort === "gain" ? gainOf : pctOf)(a, b) : sort === "class" ? classOf(a).localeCompare(classOf(b)) || (b.institutionValueCents ?? 0) - (a.institutionValueCents ?? 0) : (b.institutionValueCents ?? 0) - (a.institutionValueCents ?? 0));
  const wd = winnersAndDrags(d.holdings);
  const segments = CLASSES.filter((k) => alloc.by[k] > 0).map((k) => ({ label: CLASS_META[k][0], cents: alloc.by[k], color: CLASS_META[k][1] }));
  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Investments" hint={empty ? "No linked brokerage yet" : `${countOf(t.positionCount, "position")} · ${countOf(listed.length, "institution")}`} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, margin: "12px 0 0" }}>What your <em>brokerage</em> holds — beyond the TSP.</h1>
      <p data-investments-lede="" style={{ fontSize: fs(16), color: tb.ink2, maxWidth: 760, margin: "20px 0" }}>
        {empty ? "No linked brokerage or investment accounts yet. Link one on Accounts, then run “Sync holdings”."
          : `${formatMoney(t.value)} in market value across ${t.positionCount} ${t.positionCount === 1 ? "position" : "positions"}${t.cost > 0 ? `, ${t.gain >= 0 ? "up" : "down"} ${formatMoney(Math.abs(t.gain))} (${Math.abs(t.gainPct * 100).toFixed(1)}%) on cost basis` : ""}. The Thrift Savings Plan is your dominant retirement balance and lives on its own surface.`}
      </p>
      {empty ? (
        <div style={{ ...panel, textAlign: "center" }}>
          <h2 style={{ fontSize: fs(16) }}>No brokerage holdings yet</h2>
          <p style={{ color: tb.ink2, fontSize: fs(13) }}>Link a brokerage or retirement account on Accounts, then run “Sync holdings”.</p>
          <SyncButton />
        </div>
      ) : (
        <>
          <div style={{ ...panel, display: "flex", gap: 24, alignItems: "center", flexWrap: "wrap" }}>
            <div><div style={mono}>Market value · current</div><div data-market-value="" style={{ fontFamily: tb.serif, fontSize: fs(34) }}><CountUp value={t.value} format={(v) => formatMoney(Math.round(v))} duration={1100} /></div></div>
            <div><div style={mono}>What you paid</div><div>{formatMoney(t.cost)}</div></div>
            <div><div style={mono}>Gain (on paper)</div><div style={{ color: t.gain >= 0 ? tb.emerald : tb.rose }}>{formatMoney(t.gain, { signed: true })}</div><div style={mono}>{t.gain >= 0 ? "+" : ""}{(t.gainPct * 100).toFixed(1)}%</div>{t.withoutBasis > 0 && <div data-without-basis="" style={mono}>{countOf(t.withoutBasis, "position")} without a cost basis left out</div>}</div>
            <span style={{ flex: 1 }} /><SyncButton />
          </div>
          <div style={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr) minmax(0, 1fr)", gap: 16, marginTop: 16 }}>
            <section aria-label="Allocation" style={panel}>
              <div style={{ display: "flex", justifyContent: "space-between" }}><h2 style={{ fontSize: fs(15), margin: 0 }}>Allocation</h2>
                <div role="group" aria-label="Allocation source" style={{ display: "flex", gap: 4 }}>
                  <Btn aria-pressed={!withTsp} onClick={() => setWithTsp(false)}>Plaid only</Btn><Btn aria-pressed={withTsp} onClick={() => setWithTsp(true)}>+ TSP</Btn>
                </div>
              </div>
              <div style={{ display: "flex", gap: 16, alignItems: "center", marginTop: 12 }}>
                {segments.length > 0 ? <DonutChart segments={segments} size={200} ringWidth={30} center={<div style={{ textAlign: "center" }}><div style={mono}>Total</div><div>{compact(alloc.total)}</div><div style={mono}>{countOf(segments.length, "class", "classes")}</div></div>} />
                  : <div style={{ width: 200, height: 200, borderRadius: "50%", background: tb.borderRow, display: "grid", placeItems: "center", fontSize: fs(12) }}>No holdings yet</div>}
                <ul data-allocation="" style={{ listStyle: "none", padding: 0, fontSize: fs(12) }}>
                  {CLASSES.map((k) => <li key={k} data-class={k} style={{ color: alloc.by[k] > 0 ? tb.ink1 : tb.ink3, marginBottom: 4 }}><span aria-hidden="true" style={{ display: "inline-block", width: 8, height: 8, background: CLASS_META[k][1], marginRight: 6 }} />{CLASS_META[k][0]} · {compact(alloc.by[k])}{alloc.held > 0 ? ` · ${((alloc.by[k] / alloc.total) * 100).toFixed(1)}%` : ""}</li>)}
                </ul>
              </div>
              <p data-allocation-note="" style={{ fontSize: fs(12), color: tb.ink2 }}>{foot}</p>
            </section>
            <section aria-label="Linked institutions" style={panel}>
              <div style={{ display: "flex", justifyContent: "space-between" }}><h2 style={{ fontSize: fs(15), margin: 0 }}>Linked institutions</h2><span style={mono}>{listed.length} linked</span></div>
              {listed.length === 0 ? <p style={{ fontSize: fs(12), color: tb.ink2 }}>No institutions linked yet.</p> : listed.map((i) => {
                const av = institutionAvatar(i.id, i.institution);
                const mine = d.holdings.filter((h) => h.plaidItemId === i.id);
                return (
                  <div key={i.id} style={{ display: "flex", gap: 10, alignItems: "center", marginTop: 10, fontSize: fs(12) }}>
                    <span aria-hidden="true" style={{ width: 30, height: 30, borderRadius: 8, background: av.background, color: "#fff", display: "grid", placeItems: "center", fontSize: fs(10) }}>{av.initials}</span>
                    <div style={{ flex: 1 }}><div>{i.institution || "Linked item"}</div><div style={mono}>{i.itemId.startsWith("manual:") ? "imported from a file" : `synced ${i.lastSyncedAt ? formatAgeMinutes(minutesSince(i.lastSyncedAt)) : "never"}`}</div></div>
                    <StatusPill status={i.status === "pending_reauth" ? "attention" : "ok"} label={i.status === "pending_reauth" ? "needs reauth" : i.status} />
                    <div>{compact(mine.reduce((a, h) => a + (h.institutionValueCents ?? 0), 0))}<div style={mono}>{mine.length} {mine.length === 1 ? "position" : "positions"}</div></div>
                    <RemoveItem item={i} />
                  </div>
                );
              })}
            </section>
          </div>
        </>
      )}
      <div style={{ ...panel, marginTop: 16, display: "flex", gap: 12, alignItems: "center" }}>
        <div style={{ flex: 1 }}><div style={mono}>Federal · Thrift Savings Plan</div><div style={{ fontSize: fs(13) }}>TSP holdings, contribution rate, and agency-match alerts are on the Retirement page.</div></div>
        <a href="/retirement" style={{ color: tb.ink1, textDecoration: "underline" }}>Open TSP</a>
      </div>
      {d.holdings.length > 0 && (
        <section aria-label="Holdings" style={{ ...panel, marginTop: 16 }}>
          <div style={{ display: "flex", gap: 10, alignItems: "center", flexWrap: "wrap" }}>
            <h2 style={{ fontSize: fs(15), margin: 0 }}>Holdings</h2><span style={mono}>{shown.length} of {countOf(d.holdings.length, "position")}</span><span style={{ flex: 1 }} />
            <input aria-label="Search holdings" placeholder="Ticker or name…" value={search} onChange={(e) => setSearch(e.target.value)} style={inputStyle} />
            <div role="group" aria-label="Class filter" style={{ display: "flex", gap: 4 }}>{([["all", "All"], ["stocks", "Stocks"], ["international", "Intl"], ["bonds", "Bonds"], ["cash", "Cash"]] as const).map(([k, l]) => <Btn key={k} aria-pressed={filter === k} onClick={() => setFilter(k)}>{l}</Btn>)}</div>
            <div role="group" aria-label="Sort" style={{ display: "flex", gap: 4 }}>{([["value", "Value"], ["gain", "Gain $"], ["pct", "Gain %"], ["class", "Class"]] as const).map(([k, l]) => <Btn key={k} aria-pressed={sort === k} onClick={() => setSort(k)}>{l}</Btn>)}</div>
          </div>
          {shown.length === 0 ? <p style={{ fontSize: fs(12) }}>No holdings match the current filter.</p> : shown.map((h, i) => {
            const c = classOf(h);
            const g = gainOf(h);
            return (
              <div key={`${h.accountId}-${h.securityId}-${i}`} data-holding={displayName(h)} style={{ display: "flex", gap: 10, alignItems: "center", padding: "8px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
                <span style={{ fontFamily: tb.mono, padding: "1px 6px", borderRadius: 4, border: `1px solid ${CLASS_META[c][1]}` }}>{(h.tickerSymbol ?? "··").slice(0, 5)}</span>
                <div style={{ flex: 1 }}><div>{displayName(h)}</div><div style={mono}>{c} · {(h.quantity ?? 0).toLocaleString()} shares · {h.institutionPriceCents !== null ? formatMoney(h.institutionPriceCents) : "—"}</div></div>
                <span>{t.value > 0 ? (((h.institutionValueCents ?? 0) / t.value) * 100).toFixed(1) : "0.0"}%</span>
                <div>{formatMoney(h.institutionValueCents ?? 0)}{(h.costBasisCents ?? 0) > 0 && <div style={mono}>basis {compact(h.costBasisCents!)}</div>}</div>
                <div style={{ color: (h.costBasisCents ?? 0) > 0 ? (g >= 0 ? tb.emerald : tb.rose) : tb.ink2 }}>{(h.costBasisCents ?? 0) > 0 ? <>{g >= 0 ? "↑" : "↓"} {formatMoney(g, { signed: true, compact: true })} {g >= 0 ? "+" : ""}{(pctOf(h) * 100).toFixed(2)}%</> : "no basis"}</div>
              </div>
            );
          })}
        </section>
      )}
      {d.holdings.length > 0 && (wd.winners.length > 0 || wd.drags.length > 0) && (
        <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 16, marginTop: 16 }}>
          {([["Winners", wd.winners, tb.emerald, "No gainers yet."], ["Drag", wd.drags, tb.rose, "Nothing dragging the portfolio."]] as const).map(([title, list, color, none]) => {
            const max = Math.max(1, ...list.map((x) => Math.abs(x.gain)));
            return (
              <section key={title} aria-label={title} style={panel}>
                <h2 style={{ fontSize: fs(14), margin: 0, color }}>{title}</h2>
                {list.length === 0 ? <p style={{ fontSize: fs(12) }}>{none}</p> : list.map((x) => (
                  <div key={displayName(x.h)} style={{ marginTop: 8, fontSize: fs(12) }}>{displayName(x.h)} · {formatMoney(x.gain, { signed: true })} · {((x.gain / x.h.costBasisCents!) * 100).toFixed(2)}%
                    <div aria-hidden="true" style={{ height: 4, width: `${(Math.abs(x.gain) / max) * 100}%`, background: color, borderRadius: 2 }} /></div>
                ))}
              </section>
            );
          })}
        </div>
      )}
      <SurfaceFooter version="Tobrink · Investments" />
    </div>
  );
}
