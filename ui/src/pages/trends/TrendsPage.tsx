// "/trends": where the money went in a window, against the window just before it.
import { ArrowRight, BarChart3 } from "lucide-react";
import { countOf } from "../../format/count";
import { formatMonthYear } from "../../format/dates";
import { useEffect, useRef, useState } from "react";
import { Link, useLoaderData, useSearchParams, type LoaderFunctionArgs } from "react-router";

import { CountUp } from "../../charts";
import { Card, SectionLabel, SurfaceFooter } from "../../components";
import { displayCategory } from "../../format/categories";
import { formatMoneyDollars, MINUS } from "../../format/money";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { readOr } from "../../ipc/reads";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import {
  comparison, dateOfDay, dayNumber, dayOfWeek, DEFAULT_PRESET, DOW, DOW_FULL, heatCells, initials, isPreset, lede, paletteAt,
  PRESETS, priorCovered, priorWindow, samplingNotice, summaryDays, transactionsLink, windowOf, type PresetId, type TrendsSummary,
} from "./logic";

export function trendsLoader({ request }: LoaderFunctionArgs) {
  const q = new URL(request.url).searchParams;
  const range = q.get("range");
  return { range: isPreset(range) ? range : DEFAULT_PRESET, start: q.get("start") ?? "", end: q.get("end") ?? "" };
}

const money = (d: number) => formatMoneyDollars(d);
// The breakdowns arrive rounded to whole dollars: shown with cents they would claim a
// precision they lost.
const wholeMoney = (d: number) => formatMoneyDollars(d, { cents: false });
const utcShort = (day: string, opts: Intl.DateTimeFormatOptions) => new Date(`${day.slice(0, 10)}T00:00:00Z`).toLocaleDateString("en-US", { ...opts, timeZone: "UTC" });
const kDollars = (d: number) => (d >= 1000 ? `${(d / 1000).toFixed(1)}K` : Math.round(d).toLocaleString("en-US"));

export function TrendsPage() {
  const loaded = useLoaderData<typeof trendsLoader>();
  const [params, setParams] = useSearchParams();
  const rangeParam = params.get("range");
  const preset: PresetId = isPreset(rangeParam) ? rangeParam : loaded.range;
  const w = windowOf(preset, params.get("start") ?? "", params.get("end") ?? "");
  const prior = priorWindow(w);
  const [main, setMain] = useState<TrendsSummary | null>(null);
  const [before, setBefore] = useState<TrendsSummary | null>(null);
  const [loading, setLoading] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    const id = ++request.current;
    if (!w.start || !w.end) {
      setMain(null);
      setBefore(null);
      return;
    }
    setLoading(true);
    const mainCall = ipc.trends_summary({ startDate: w.start, endDate: w.end, topCategories: 12, topMerchants: 12 });
    // A prior window the ledger only partly reaches (its first row falls inside it) holds a
    // few days of data against a whole window: no comparison rather than "+586.6 %".
    const priorCall = prior
      ? Promise.all([
          readOr(ipc.trends_summary({ startDate: prior.start, endDate: prior.end, topCategories: 1, topMerchants: 1 }), null, "Loading the prior period", "optional"),
          readOr(ipc.transactions_list({ filter: { endDate: dateOfDay(dayNumber(prior.start)! - 1), limit: 1 } }), null, "Checking the ledger's first day", "optional"),
        ]).then(([p, earlier]) => (priorCovered(earlier) ? p : null))
      : Promise.resolve(null);
    Promise.all([mainCall, priorCall])
      .then(([m, p]) => {
        if (id !== request.current) return;
        setMain(m);
        setBefore(p);
      })
      .catch((e) => {
        if (id !== request.current) return;
        reportIpcError(e, "Loading trends");
        setMain(null);
        setBefore(null);
      })
      .finally(() => {
        if (id === request.current) setLoading(false);
      });
    // The window is the only input; the prior follows from it.
  }, [w.start, w.end]);

  const write = (next: Record<string, string>) => {
    const p = new URLSearchParams(params);
    for (const [k, v] of Object.entries(next)) {
      if (v) p.set(k, v);
      else p.delete(k);
    }
    setParams(p, { replace: true });
  };

  const c = main ? comparison(main, before) : null;
  const days = summaryDays(main ?? { startDate: w.start, endDate: w.end });
  const priorDays = before ? summaryDays(before) : 1;
  const highest = main?.byDay?.reduce<{ day: string; total: number } | null>((m, d) => (!m || d.total > m.total ? d : m), null) ?? null;
  const presetLabel = preset === "custom" ? w.label : PRESETS.find((p) => p.id === preset)!.button;
  const notice = main ? samplingNotice(main) : null;
  const hint = main ? `${w.label} · ${main.windowTotalCount.toLocaleString("en-US")} line items` : w.label;

  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Trends" hint={hint} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, letterSpacing: "-0.025em", margin: "12px 0" }}>Where the <em>money</em> goes.</h1>
      <p data-trends-lede="" style={{ color: tb.ink2, fontSize: fs(17), lineHeight: 1.6, maxWidth: 760 }}>{lede(loading, w, main, before)}</p>

      <Card accent="corner-glow" tone="emerald" style={{ marginTop: 24 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8, color: tb.ink2, fontSize: fs(12) }}><BarChart3 size={14} aria-hidden="true" />Total spend · {presetLabel}</div>
        <div role="group" aria-label="Trends range" style={{ display: "flex", gap: 6, margin: "12px 0" }}>
          {PRESETS.map((p) => (
            <button key={p.id} type="button" aria-pressed={p.id === preset} onClick={() => write({ range: p.id, start: "", end: "" })}
              style={{ padding: "5px 12px", borderRadius: 999, border: `1px solid ${tb.border}`, background: p.id === preset ? tb.surfaceHi : "transparent", color: tb.ink1, cursor: "pointer", fontSize: fs(12) }}>{p.button}</button>
          ))}
        </div>
        <div data-trends-total="" style={{ fontFamily: tb.serif, fontSize: fs(44) }}>
          {main ? <CountUp value={main.cumulativeSpendDollars} format={money} duration={1000} /> : loading ? "—" : "—"}
        </div>
        <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 16, marginTop: 12 }}>
          <div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>vs prior {days} days</div>
            <div style={{ fontSize: fs(18), color: c && c.hasPrior ? (c.delta >= 0 ? tb.rose : tb.emerald) : tb.ink2 }}>{c && c.hasPrior ? `${c.delta >= 0 ? "+" : MINUS}${money(Math.abs(c.delta))}` : "—"}</div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>{c && c.pct !== null ? `${c.pct >= 0 ? "+" : MINUS}${Math.abs(c.pct).toFixed(1)}%` : "no prior data"}</div>
          </div>
          <div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>Daily avg</div>
            <div style={{ fontSize: fs(18) }}>{c ? money(c.T / days) : "—"}</div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>{before && c ? `prior ${money(c.P / priorDays)}` : `over ${days} day${days === 1 ? "" : "s"}`}</div>
          </div>
          <div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>Highest day</div>
            <div style={{ fontSize: fs(18), color: tb.amber }}>{highest ? wholeMoney(highest.total) : "—"}</div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>{highest ? utcShort(highest.day, { weekday: "short", month: "short", day: "numeric" }).toLowerCase() : "—"}</div>
          </div>
        </div>
        {main && <DailyBars s={main} />}
      </Card>

      {preset === "custom" && (
        <div style={{ display: "flex", gap: 12, marginTop: 16 }}>
          <label style={{ fontSize: fs(12) }}>Start <input type="date" value={params.get("start") ?? ""} onChange={(e) => write({ start: e.target.value })} /></label>
          <label style={{ fontSize: fs(12) }}>End <input type="date" value={params.get("end") ?? ""} onChange={(e) => write({ end: e.target.value })} /></label>
        </div>
      )}

      {main && notice && (
        <div data-trends-sampling="" style={{ marginTop: 16, padding: 14, borderRadius: 12, border: `1px dashed ${tb.amber}`, color: tb.ink2, fontSize: fs(13) }}>
          <b style={{ color: tb.amber }}>{notice}</b> The headline total ({money(main.cumulativeSpendDollars)}) and transaction count are exact across the full window. Per-category and per-merchant breakdowns sample the newest rows. Narrow the date range to bring everything into the breakdown.
        </div>
      )}

      {main && main.txnCount > 0 && <Breakdowns s={main} w={w} />}
      {main && main.txnCount === 0 && !loading && (
        <div style={{ marginTop: 24, padding: 28, borderRadius: 12, border: `1px dashed ${tb.border}`, textAlign: "center" }}>
          <p style={{ fontWeight: 600, margin: 0 }}>No spending in this window</p>
          <p style={{ color: tb.ink2, margin: "6px 0 0" }}>Adjust the range or sync more transactions on Transactions.</p>
        </div>
      )}
      <SurfaceFooter version="Tobrink · Spending trends" />
    </div>
  );
}

function DailyBars({ s }: { s: TrendsSummary }) {
  const a = dayNumber(s.startDate ?? "");
  const b = dayNumber(s.endDate ?? "");
  if (a === null || b === null || b < a) return null;
  const totals = new Map((s.byDay ?? []).map((d) => [d.day.slice(0, 10), d.total]));
  const largest = Math.max(0, ...totals.values());
  const bars = [];
  for (let n = a; n <= b; n++) {
    const day = dateOfDay(n);
    const total = totals.get(day) ?? 0;
    const dow = new Date(`${day}T00:00:00Z`).getUTCDay();
    bars.push(
      <div key={day} title={`${day} · ${wholeMoney(total)}`} style={{ flex: 1, height: Math.max(1, largest > 0 ? (total / largest) * 100 : 0), background: tb.emerald, opacity: dow === 0 || dow === 6 ? 0.32 : 0.78, borderRadius: 1 }} />,
    );
  }
  return (
    <div style={{ marginTop: 18 }}>
      <div aria-hidden="true" style={{ display: "flex", alignItems: "flex-end", gap: 1, height: 110 }}>{bars}</div>
      <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2, marginTop: 6 }}>
        <span>{utcShort(dateOfDay(a), { month: "short", day: "numeric" })}</span>
        <span>Daily totals · weekend bars lighter</span>
        <span>{utcShort(dateOfDay(b), { month: "short", day: "numeric" })}</span>
      </div>
    </div>
  );
}

function Breakdowns({ s, w }: { s: TrendsSummary; w: ReturnType<typeof windowOf> }) {
  const heat = heatCells(s.endDate, s.byDay ?? []);
  const sumDays = (s.byDay ?? []).reduce((t, d) => t + d.total, 0);
  const months = [...(s.byMonth ?? [])].reverse();
  const largestMonth = Math.max(0, ...months.map((m) => m.total));
  const cats = s.byCategory ?? [];
  const largestCat = Math.max(0, ...cats.map((x) => x.total));
  const merchants = s.byMerchant ?? [];
  const dow = dayOfWeek(s.byDayOfWeek ?? []);
  const n = (s.byDay ?? []).length;
  return (
    <>
      <Card style={{ marginTop: 24 }}>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(13) }}>
          <span>Daily heat · last 13 weeks{heat.heavy > 0 ? ` · ${heat.heavy} heavy day${heat.heavy === 1 ? "" : "s"}` : ""}</span>
          <span style={{ color: tb.ink2 }}>${kDollars(sumDays)} total</span>
        </div>
        <div role="img" aria-label={`Daily spending heatmap, ${n} day${n === 1 ? "" : "s"} with activity`} style={{ display: "flex", gap: 4, marginTop: 12 }}>
          <div aria-hidden="true" style={{ display: "grid", gridTemplateRows: "repeat(7, 28px)", gap: 4, fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>
            {["S", "M", "T", "W", "T", "F", "S"].map((l, i) => <span key={i} style={{ lineHeight: "28px" }}>{l}</span>)}
          </div>
          <div style={{ display: "grid", gridTemplateRows: "repeat(7, 28px)", gridAutoFlow: "column", gridAutoColumns: "minmax(14px, 1fr)", gap: 4, flex: 1 }}>
            {heat.cells.map((cell, i) =>
              cell ? (
                <div key={cell.day} title={cell.total > 0 ? `${cell.day} · $${Math.round(cell.total).toLocaleString("en-US")}` : `${cell.day} · no spend`}
                  style={{ borderRadius: 4, background: cell.level > 0 ? `color-mix(in srgb, var(--tb-emerald) ${cell.level * 18}%, var(--tb-canvas-raised))` : tb.canvasRaised, border: cell.level === 0 ? `1px solid ${tb.borderRow}` : undefined }} />
              ) : (
                <div key={`blank-${i}`} />
              ),
            )}
          </div>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 6, marginTop: 10, fontSize: fs(11), color: tb.ink2 }}>
          <span>Hover any day to inspect.</span><span style={{ flex: 1 }} />
          <span>less</span>
          {[0, 1, 2, 3, 4].map((l) => <span key={l} aria-hidden="true" style={{ width: 12, height: 12, borderRadius: 3, background: l > 0 ? `color-mix(in srgb, var(--tb-emerald) ${l * 18}%, var(--tb-canvas-raised))` : tb.canvasRaised, border: l === 0 ? `1px solid ${tb.borderRow}` : undefined }} />)}
          <span>more</span>
          {heat.peak > 0 && <span>peak ${Math.round(heat.peak).toLocaleString("en-US")}</span>}
        </div>
      </Card>

      {months.length > 0 && (
        <section style={{ marginTop: 24 }}>
          <SectionLabel label="Spend by month" hint={countOf(months.length, "month")} accent="teal" />
          {months.map((m) => (
            <div key={m.month} style={{ display: "grid", gridTemplateColumns: "100px 1fr 110px", alignItems: "center", gap: 12, marginTop: 8, fontSize: fs(13) }}>
              <span>{formatMonthYear(m.month)}</span>
              <span style={{ height: 8, borderRadius: 4, background: tb.borderRow }}><span style={{ display: "block", height: 8, borderRadius: 4, width: `${largestMonth > 0 ? (m.total / largestMonth) * 100 : 0}%`, background: tb.teal }} /></span>
              <span style={{ textAlign: "right" }}>{wholeMoney(m.total)}</span>
            </div>
          ))}
        </section>
      )}

      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 18, marginTop: 24 }}>
        <section>
          <SectionLabel label="Top categories" hint={countOf(cats.length, "category", "categories")} />
          {cats.length === 0 ? <p style={{ color: tb.ink2 }}>No spending in this window.</p> : cats.map((x, i) => {
            const name = displayCategory(x.category);
            return (
              <Link key={x.category} to={transactionsLink(w, { spendingCategory: x.category })} title={`Show transactions in ${name}`}
                style={{ display: "block", padding: "8px 0", color: tb.ink1, textDecoration: "none", fontSize: fs(13) }}>
                <span style={{ display: "flex", alignItems: "center", gap: 8 }}>
                  <span aria-hidden="true" data-palette={i % 10} style={{ width: 10, height: 10, borderRadius: 2, background: paletteAt(i) }} />
                  <span style={{ flex: 1 }}>{name}</span><ArrowRight size={12} aria-hidden="true" />
                  <span>{wholeMoney(x.total)}</span>
                  <span style={{ color: tb.ink2, width: 40, textAlign: "right" }}>{s.totalSpend > 0 ? Math.round((x.total / s.totalSpend) * 100) : 0}%</span>
                </span>
                <span style={{ display: "block", height: 4, marginTop: 4, borderRadius: 2, background: paletteAt(i), width: `${largestCat > 0 ? (x.total / largestCat) * 100 : 0}%` }} />
              </Link>
            );
          })}
        </section>
        <section>
          <SectionLabel label="Top merchants" hint={countOf(merchants.length, "merchant")} accent="amber" />
          {merchants.length === 0 ? <p style={{ color: tb.ink2 }}>No merchant data.</p> : merchants.map((m) => {
            const row = (
              <span style={{ display: "flex", alignItems: "center", gap: 10, padding: "8px 0", fontSize: fs(13), color: tb.ink1 }}>
                <span aria-hidden="true" style={{ width: 28, height: 28, borderRadius: 8, display: "flex", alignItems: "center", justifyContent: "center", background: `color-mix(in srgb, ${paletteAt(m.merchant.length)} 30%, transparent)`, boxShadow: `inset 0 0 0 1px ${paletteAt(m.merchant.length)}`, color: tb.ink1, fontSize: fs(11), fontWeight: 700 }}>{initials(m.merchant)}</span>
                <span style={{ flex: 1 }}>{m.merchant}</span><ArrowRight size={12} aria-hidden="true" />
                <span style={{ color: tb.ink2 }}>{m.count}×</span><span>{wholeMoney(m.total)}</span>
              </span>
            );
            return m.merchant === "Unknown" ? <div key={m.merchant}>{row}</div> : (
              <Link key={m.merchant} to={transactionsLink(w, { merchant: m.merchant })} style={{ display: "block", textDecoration: "none" }}>{row}</Link>
            );
          })}
        </section>
      </div>

      <Card style={{ marginTop: 24 }}>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(13) }}>
          <span>Day of week · total spent</span>
          <span style={{ color: tb.ink2 }}>peak {DOW[dow.peak]} · ${Math.round(dow.days[dow.peak].total).toLocaleString("en-US")}</span>
        </div>
        <div style={{ display: "grid", gridTemplateColumns: "repeat(7, 1fr)", gap: 10, alignItems: "end", height: 170, marginTop: 12 }}>
          {dow.days.map((d, i) => {
            const isPeak = i === dow.peak && d.total > 0;
            return (
              <div key={i} style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 4, fontSize: fs(11) }}>
                <span style={{ color: isPeak ? tb.ink1 : tb.ink2 }} data-dow-total="">${d.label.toLocaleString("en-US")}</span>
                <span style={{ width: "100%", height: d.height, borderRadius: 4, background: tb.emerald, opacity: isPeak ? 1 : 0.4 }} />
                <span style={{ color: isPeak ? tb.ink1 : tb.ink2 }}>{DOW[i]}</span>
              </div>
            );
          })}
        </div>
        <p style={{ color: tb.ink2, fontSize: fs(13), marginBottom: 0 }}>
          {DOW_FULL[dow.peak]} carries the largest share of spend in this window. Weekdays total ${Math.round(dow.weekday).toLocaleString("en-US")} ({dow.weekdayShare}%); weekends ${Math.round(dow.weekend).toLocaleString("en-US")} ({dow.weekendShare}%).
        </p>
      </Card>
    </>
  );
}
