// "/net-worth": the stored snapshots as a headline, chart, balance sheet, movers, composition,
// comparison and history.
import { useEffect, useRef, useState } from "react";
import { countOf } from "../../format/count";
import { useFetcher, useLoaderData, useRevalidator, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { AreaChart, CountUp } from "../../charts";
import { Card, SectionLabel, SurfaceFooter, SurfacePage } from "../../components";
import { formatMoneyDollars } from "../../format/money";
import { localDateKey } from "../../format/dates";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { listen } from "../../platform/bridge";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { RANGES, accountChanges, accountKey, bucketHeights, buckets, changeShare, monthChange, rangePoints, ratioText, yearStart, ytdChange, type Range } from "./logic";

export async function netWorthLoader() {
  await whenDatabaseOpen();
  const [snapshots, latest] = await Promise.all([ipc.net_worth_list({ limit: 365 }), ipc.net_worth_latest()]);
  return { snapshots: snapshots ?? [], latest: latest ?? null };
}

export async function netWorthAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent !== "snapshot_now") {
    pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
    return null;
  }
  try {
    const r = await ipc.net_worth_ensure_todays();
    const total = formatMoneyDollars(Number(r?.total ?? r?.snapshot?.total ?? 0));
    if (r?.status === "created") pushToast({ kind: "success", title: `New snapshot recorded · ${total}`, ttlMs: 3000 });
    else if (r?.status === "already_recorded") pushToast({ kind: "info", title: `Today already snapshotted · ${total}`, ttlMs: 3000 });
    else if (r?.status === "skipped_no_accounts") pushToast({ kind: "warning", title: "No included accounts — snapshot skipped. Link a bank or add an account on Accounts.", ttlMs: 4500 });
  } catch (e) {
    reportIpcError(e, "Recording snapshot");
  }
  return null;
}

const money = (d: number, o: Parameters<typeof formatMoneyDollars>[1] = {}) => formatMoneyDollars(d, o);
const compact = (d: number) => money(d, { compact: true });
const utc = (text: string, opts: Intl.DateTimeFormatOptions) => {
  const d = new Date(text.length === 10 ? `${text}T00:00:00Z` : text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleDateString("en-US", { ...opts, timeZone: "UTC" });
};
const monthLabel = (t: string) => utc(t, { month: "short", year: "numeric" });
const dateLabel = (t: string) => utc(t, { month: "short", day: "numeric", year: "numeric" });
const tone = (v: number) => (v >= 0 ? tb.emerald : tb.rose);
const RANGE_LABEL: Record<Range, string> = { "3M": "3 months", "6M": "6 months", YTD: "year to date", "1Y": "1 year", ALL: "all time" };
const POSITION_COLORS = [tb.emerald, tb.teal, "#79b3c8", tb.navy, tb.amber];

function SnapshotButton() {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  return (
    <fetcher.Form method="post">
      <input type="hidden" name="intent" value="snapshot_now" />
      <button type="submit" disabled={busy} style={{ padding: "7px 14px", borderRadius: 8, border: "none", background: tb.emeraldDeep, color: tb.emeraldDeepInk, fontWeight: 600, fontSize: fs(12), cursor: "pointer" }}>
        {busy ? <><span aria-hidden="true" style={{ display: "inline-block", animation: "spin 1s linear infinite" }}>◌</span> Recording…</> : "Snapshot today"}
      </button>
    </fetcher.Form>
  );
}

function Column({ title, color, total, items, max }: { title: string; color: string; total: number; items: ReturnType<typeof buckets>["assets"]; max: number }) {
  const fill = max > 0 ? (Math.max(0, total) / max) * 360 : 0;
  const heights = bucketHeights(items, fill);
  return (
    <div style={{ flex: 1 }} data-nw-column={title}>
      <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(11), color }}>
        <span>{title}</span>
        <span data-nw-column-total="">{compact(total)}</span>
      </div>
      <div style={{ height: 360, display: "flex", flexDirection: "column", justifyContent: "flex-end", gap: 2, marginTop: 8 }}>
        {items.length === 0 ? (
          <div style={{ color: tb.ink3, fontSize: fs(12), textAlign: "center" }}>None</div>
        ) : (
          [...items].reverse().map((b, i) => {
            const h = heights[items.length - 1 - i];
            return (
              <div key={b.label} title={`${b.label}: ${compact(b.amount)}`} style={{ height: h, background: `color-mix(in srgb, ${b.color} 30%, transparent)`, borderLeft: `3px solid ${b.color}`, borderRadius: 4, padding: "2px 8px", display: "flex", justifyContent: "space-between", alignItems: "center", fontSize: fs(h >= 80 ? 14 : 11), overflow: "hidden" }}>
                <span><span aria-hidden="true" style={{ color: b.color }}>■ </span>{b.label}</span>
                <span className="tb-num">{compact(b.amount)}</span>
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}

export function NetWorthPage() {
  const { snapshots, latest } = useLoaderData<typeof netWorthLoader>();
  const revalidator = useRevalidator();
  const revalidate = useRef(revalidator.revalidate);
  revalidate.current = revalidator.revalidate;
  const [range, setRange] = useState<Range>("1Y");
  const [hover, setHover] = useState<number | null>(null);
  const [withLiabilities, setWithLiabilities] = useState(false);
  const ordered = [...snapshots].reverse();
  const [fromId, setFromId] = useState<string | null>(null);
  const [toId, setToId] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    // Without the subscription the page still shows what it loaded; only bank changes
    // made meanwhile wait for the next visit.
    listen("plaid:accounts-changed", () => revalidate.current()).then((u) => (gone ? u() : (off = u)), (e) => console.warn("Listening for account changes failed", e));
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  const today = localDateKey();
  const year = Number(today.slice(0, 4));
  const points = rangePoints(ordered, range, today);
  const shown = hover !== null && points[hover] ? points[hover] : latest;
  const mChange = monthChange(ordered);
  const ytd = ytdChange(ordered, year);
  const hint = snapshots.length ? `${countOf(snapshots.length, "monthly snapshot")} · since ${monthLabel(ordered[0].capturedAt)}` : "Build your first snapshot today";
  const summary = latest ? (
    <>
      {mChange >= 0 ? "Up" : "Down"} <span style={{ color: tone(mChange) }}>{money(Math.abs(mChange))}</span> in the last month,{" "}
      <span style={{ color: tone(ytd.change) }}>{money(ytd.change, { signed: true })}{ytd.pct === null ? "" : ` (${ytd.pct.toFixed(1)}%)`}</span> year-to-date.
    </>
  ) : (
    "No net-worth snapshot yet. Hit “Snapshot today” to capture the first reading from your linked institutions."
  );

  const rangeChange = latest && points.length ? latest.total - points[0].total : 0;
  const rangePct = points.length ? changeShare(rangeChange, points[0].total) : 0;
  const split = shown ? { a: Math.max(1, shown.assets), l: Math.max(1, shown.liabilities) } : { a: 1, l: 1 };
  const both = shown ? shown.assets + shown.liabilities : 0;
  const share = (v: number) => (both === 0 ? 0 : Math.round((v / both) * 100));

  const sheet = buckets(latest?.breakdown ?? []);
  const aTotal = sheet.assets.reduce((s, b) => s + b.amount, 0);
  const lTotal = sheet.liabilities.reduce((s, b) => s + b.amount, 0);
  // Signed as the assets total is, so an overdrawn account leaves nothing "illiquid" behind.
  const liquid = (latest?.breakdown ?? []).filter((e) => e.isAsset && e.type.toLowerCase() === "depository").reduce((s, e) => s + e.balance, 0);

  const base = yearStart(ordered, year) ?? ordered[0] ?? null;
  const movers = latest && base ? accountChanges(base, latest).slice(0, 8) : [];
  const maxMove = Math.max(1, ...movers.map((m) => Math.abs(m.change)));

  const positions = (latest?.breakdown ?? []).filter((e) => withLiabilities || e.isAsset).map((e) => ({ e, abs: Math.abs(e.balance) })).sort((a, b) => b.abs - a.abs);
  const posSum = positions.reduce((s, p) => s + p.abs, 0) || 1;

  const from = ordered.find((s) => String(s.id) === fromId) ?? ordered[ordered.length - 2];
  const to = ordered.find((s) => String(s.id) === toId) ?? ordered[ordered.length - 1];
  const histMax = Math.max(1, ...snapshots.flatMap((s) => [s.assets, s.liabilities, Math.abs(s.total)]));
  // A negative width is not CSS: the bar would stretch to the full row instead of vanishing.
  const barWidth = (v: number) => `${(Math.max(0, v) / histMax) * 100}%`;

  const section = { marginTop: 28 };
  return (
    <SurfacePage eyebrow={<SectionLabel label="Net Worth" hint={hint} noRule />} title={<>What you <em>own</em>, against what you owe.</>} summary={summary}>
      {!latest ? (
        <Card>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>No snapshots yet</h2>
          <p style={{ color: tb.ink2, fontSize: fs(14) }}>Hit “Snapshot today” to capture the first reading from your linked institutions. The shell takes one automatically every hour while Tobrink is open, but the manual button forces an immediate capture.</p>
          <SnapshotButton />
        </Card>
      ) : (
        <>
          <Card accent="corner-glow" tone="emerald">
            <div style={{ display: "flex", justifyContent: "space-between", gap: 16, flexWrap: "wrap" }}>
              <div>
                <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 }}>Net worth · {hover !== null && shown ? dateLabel(shown.capturedAt) : "today"}</div>
                <div data-nw-total="" style={{ fontFamily: tb.serif, fontSize: fs(44) }}>
                  <CountUp value={shown?.total ?? 0} format={(v) => money(v)} duration={hover !== null ? 0 : 1100} />
                </div>
                <div style={{ display: "flex", gap: 24, fontSize: fs(12) }}>
                  <div>Assets <div className="tb-num">{money(shown?.assets ?? 0)}</div></div>
                  <div>Liabilities <div className="tb-num">{money(shown?.liabilities ?? 0)}</div></div>
                  <div>
                    Change over {RANGE_LABEL[range]}
                    <div className="tb-num" style={{ color: tone(rangeChange) }}>{money(rangeChange, { signed: true })}</div>
                    {rangePct !== null && <div style={{ color: tone(rangeChange) }}>{rangeChange >= 0 ? "+" : ""}{rangePct.toFixed(1)}%</div>}
                  </div>
                </div>
              </div>
              <div style={{ display: "flex", gap: 8, alignItems: "flex-start" }}>
                <div role="group" aria-label="Range" style={{ display: "flex", gap: 4 }}>
                  {RANGES.map((r) => (
                    <button key={r} type="button" aria-pressed={r === range} onClick={() => { setRange(r); setHover(null); }}
                      style={{ padding: "4px 8px", borderRadius: 6, border: `1px solid ${tb.border}`, background: r === range ? tb.surfaceHi : "transparent", color: tb.ink1, fontSize: fs(11), cursor: "pointer" }}>{r}</button>
                  ))}
                </div>
                <SnapshotButton />
              </div>
            </div>
            <div style={{ marginTop: 16 }}>
              {points.length >= 2 ? (
                <AreaChart points={points.map((s) => ({ value: Math.round(s.total * 100), label: monthLabel(s.capturedAt) }))} height={260} axis accent={tb.emerald} ariaLabel="Net worth history" onHover={(_, i) => setHover(i)} />
              ) : (
                <p style={{ color: tb.ink3, fontSize: fs(13) }}>Need at least two snapshots in this range to draw a chart.</p>
              )}
            </div>
            <div style={{ display: "flex", height: 8, marginTop: 12, gap: 1 }} aria-hidden="true">
              <div style={{ flexGrow: split.a, flexBasis: 0, background: tb.emerald, borderRadius: 2 }} />
              <div style={{ width: 1, background: tb.ink3 }} />
              <div style={{ flexGrow: split.l, flexBasis: 0, background: tb.rose, borderRadius: 2 }} />
            </div>
            <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2, marginTop: 6 }}>
              <span>{share(shown?.assets ?? 0)}% assets · {share(shown?.liabilities ?? 0)}% liabilities</span>
              <span data-nw-ratio="">assets vs. debt {ratioText(shown?.assets ?? 0, shown?.liabilities ?? 0)}</span>
            </div>
          </Card>

          <section style={section} aria-label="Balance sheet">
            <SectionLabel label="Balance sheet" hint={`${compact(latest.total)} net`} />
            <div style={{ display: "flex", gap: 16, marginTop: 12 }}>
              <Column title="Assets" color={tb.emerald} total={aTotal} items={sheet.assets} max={Math.max(aTotal, lTotal)} />
              <Column title="Liabilities" color={tb.rose} total={lTotal} items={sheet.liabilities} max={Math.max(aTotal, lTotal)} />
            </div>
            <div style={{ display: "flex", gap: 18, fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2, marginTop: 8 }}>
              <span>Asset-to-debt {latest.liabilities > 0 ? `${(latest.assets / latest.liabilities).toFixed(2)}×` : "∞"}</span>
              <span>Liquid {compact(liquid)}</span>
              <span>Illiquid {compact(latest.assets - liquid)}</span>
            </div>
          </section>

          <section style={section} aria-label="Biggest changes this year">
            <SectionLabel label="Biggest changes this year" hint={base && yearStart(ordered, year) ? `vs ${monthLabel(base.capturedAt)}` : "vs snapshot start"} />
            {movers.length === 0 ? (
              <p style={{ color: tb.ink3, fontSize: fs(13) }}>No detectable per-account movement against the YTD-start snapshot.</p>
            ) : (
              movers.map((m) => (
                <div key={accountKey(m.entry)} data-nw-mover="" style={{ display: "grid", gridTemplateColumns: "1fr 2fr auto", gap: 10, alignItems: "center", padding: "6px 0", fontSize: fs(13) }}>
                  <div>{m.entry.name}<div style={{ color: tb.ink3, fontSize: fs(11) }}>{m.entry.institution} · {m.entry.type}</div></div>
                  <div style={{ height: 6, background: tb.borderRow, borderRadius: 3 }}><div style={{ width: `${(Math.abs(m.change) / maxMove) * 100}%`, height: 6, background: tone(m.change), borderRadius: 3 }} /></div>
                  <div className="tb-num" style={{ color: tone(m.change) }}>{money(m.change, { signed: true, compact: true })}</div>
                </div>
              ))
            )}
          </section>

          <section style={section} aria-label="Composition">
            <SectionLabel label="Composition" hint={countOf(positions.length, "position")} />
            <div style={{ display: "flex", gap: 6, margin: "10px 0" }}>
              <button type="button" aria-pressed={!withLiabilities} onClick={() => setWithLiabilities(false)} style={toggleStyle(!withLiabilities)}>assets only</button>
              <button type="button" aria-pressed={withLiabilities} onClick={() => setWithLiabilities(true)} style={toggleStyle(withLiabilities)}>+ liabilities</button>
            </div>
            {positions.length === 0 ? (
              <p style={{ color: tb.ink3, fontSize: fs(13) }}>{withLiabilities ? "No positions to show." : "No asset positions to show."}</p>
            ) : (
              <>
                <div style={{ display: "flex", gap: 2, height: 64 }}>
                  {positions.map((p, i) => {
                    const s = p.abs / posSum;
                    const color = p.e.isAsset ? POSITION_COLORS[i % POSITION_COLORS.length] : tb.rose;
                    return (
                      <div key={accountKey(p.e)} title={`${p.e.name} · ${compact(p.abs)} · ${(s * 100).toFixed(1)}%`}
                        style={{ flexGrow: Math.max(s, 0.001), flexBasis: 0, minWidth: 4, background: `color-mix(in srgb, ${color} 35%, transparent)`, borderTop: `2px solid ${color}`, borderRadius: 4, padding: 4, overflow: "hidden", fontSize: fs(10) }}>
                        {s >= 0.1 && <>{p.e.institution}<br />{p.e.name}<br />{compact(p.abs)} · {(s * 100).toFixed(1)}%</>}
                      </div>
                    );
                  })}
                </div>
                <ul style={{ listStyle: "none", padding: 0, display: "flex", flexWrap: "wrap", gap: 12, fontSize: fs(11), color: tb.ink2 }}>
                  {positions.map((p) => <li key={accountKey(p.e)}>{p.e.name} {((p.abs / posSum) * 100).toFixed(1)}%</li>)}
                </ul>
              </>
            )}
          </section>

          {ordered.length >= 2 && from && to && (
            <section style={section} aria-label="Compare snapshots">
              <SectionLabel label="Compare snapshots" hint={`${countOf(Math.max(1, Math.round(Math.abs(Date.parse(to.capturedAt) - Date.parse(from.capturedAt)) / 86_400_000)), "day")} between`} />
              <div style={{ display: "flex", gap: 16, alignItems: "flex-end", marginTop: 10, fontSize: fs(12) }}>
                {([["From", from, setFromId], ["To", to, setToId]] as const).map(([label, pick, set]) => (
                  <label key={label} style={{ display: "flex", flexDirection: "column", gap: 4 }}>
                    {label}
                    <select value={String(pick.id)} onChange={(e) => set(e.target.value)} style={{ background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 6, padding: 4 }}>
                      {ordered.map((s) => <option key={String(s.id)} value={String(s.id)}>{dateLabel(s.capturedAt)} · {compact(s.total)}</option>)}
                    </select>
                  </label>
                ))}
                <div>
                  Δ Net <div className="tb-num" style={{ color: tone(to.total - from.total), fontSize: fs(18) }}>{money(to.total - from.total, { signed: true })}</div>
                  <div style={{ color: tb.ink3 }}>{from.total === 0 ? "—" : `${(((to.total - from.total) / from.total) * 100).toFixed(2)}% change`}</div>
                </div>
              </div>
              {accountChanges(from, to).map((c) => {
                const good = c.entry.isAsset ? c.change > 0 : c.change < 0;
                return (
                  <div key={accountKey(c.entry)} style={{ display: "flex", justifyContent: "space-between", padding: "4px 0", fontSize: fs(12) }}>
                    <span>{c.entry.name} <span style={{ color: tb.ink3 }}>{c.entry.institution}</span></span>
                    <span><span style={{ color: good ? tb.emerald : tb.rose }}>{money(c.change, { signed: true })}</span> <span style={{ color: tb.ink3 }}>end {compact(c.entry.balance)}</span></span>
                  </div>
                );
              })}
            </section>
          )}

          <section style={section} aria-label="History">
            <SectionLabel label="History" hint={countOf(snapshots.length, "snapshot")} />
            {snapshots.map((s, i) => {
              const older = snapshots[i + 1];
              const d = older ? s.total - older.total : null;
              return (
                <div key={String(s.id)} data-nw-history="" style={{ display: "grid", gridTemplateColumns: "110px 1fr 90px 90px 80px", gap: 10, alignItems: "center", padding: "4px 0", fontSize: fs(12) }}>
                  <span>{dateLabel(s.capturedAt)}</span>
                  <span style={{ display: "flex", flexDirection: "column", gap: 2 }} aria-hidden="true">
                    <span data-nw-history-bar="assets" style={{ width: barWidth(s.assets), height: 4, background: tb.emerald, borderRadius: 2 }} />
                    <span data-nw-history-bar="liabilities" style={{ width: barWidth(s.liabilities), height: 4, background: tb.rose, borderRadius: 2 }} />
                  </span>
                  <span className="tb-num">{compact(s.total)}</span>
                  <span className="tb-num" style={{ color: d === null ? tb.ink3 : tone(d) }}>{d === null ? "—" : `${d >= 0 ? "↑" : "↓"} ${compact(Math.abs(d))}`}</span>
                  <span style={{ color: tb.ink3 }}>{countOf(s.breakdown.length, "account")}</span>
                </div>
              );
            })}
          </section>
        </>
      )}
      <SurfaceFooter version="Tobrink · Net worth" />
    </SurfacePage>
  );
}

function toggleStyle(on: boolean) {
  return { padding: "3px 10px", borderRadius: 999, border: `1px solid ${tb.border}`, background: on ? tb.surfaceHi : "transparent", color: tb.ink1, fontSize: fs(11), cursor: "pointer" };
}
