// "/calendar": detected decisions beside the year's federal events — tiles, a year
// ribbon, a month grid, the decisions queue and the events by month.
import { AlertCircle, AlertTriangle, Info, Sparkles } from "lucide-react";
import { countOf } from "../../format/count";
import { useState } from "react";
import { Link, useFetcher, useLoaderData, type ActionFunctionArgs, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { SectionLabel, StatTiles, SurfaceFooter } from "../../components";
import { localDateKey, useNow } from "../../format/dates";
import { formatSignedCompactCents } from "../../format/money";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn } from "../settings/ui";
import {
  TABS, dayOfYear, daysInYear, decisionKindLabel, eventDate, kindColor, kindLabel, monthGrid, nextAnchor, openSeasonBand, queueOrder, readYm, refreshTitle, refreshWords, datesEntered, relativeDays, ribbonBars,
  snoozeDate, type Decision, type FederalEvent,
} from "./logic";

interface Data { decisions: Decision[]; federalEvents: FederalEvent[]; year: number; view: "grid" | "list"; ym: string; datesEntered: boolean }

export async function calendarLoader({ request }: LoaderFunctionArgs): Promise<Data> {
  await whenDatabaseOpen();
  const q = new URL(request.url).searchParams;
  const today = localDateKey();
  const ym = readYm(q.get("ym"), today);
  const view = q.get("view") === "grid" ? "grid" : "list";
  const year = Number(view === "grid" ? ym.slice(0, 4) : today.slice(0, 4));
  const [decisions, federalEvents, profile] = await Promise.all([
    ipc.calendar_list_decisions(), ipc.calendar_federal_events_for_year({ year }),
    // Only for the empty state's words: whether the dates decisions come from are in.
    readOr(ipc.tsp_profile_get(), null, "Reading your dates", "optional"),
  ]);
  return { decisions: decisions ?? [], federalEvents: federalEvents ?? [], year, view, ym, datesEntered: datesEntered(profile) };
}

export async function calendarAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  const text = (k: string) => String(form.get(k) ?? "");
  if (intent === "refresh") {
    try {
      const r = await ipc.calendar_refresh_decisions({ today: localDateKey() });
      const n = Number(r.remindersDispatched ?? 0);
      pushToast({ kind: "success", title: refreshTitle(r), message: n > 0 ? `${n} ${n === 1 ? "reminder" : "reminders"} dispatched.` : undefined, ttlMs: 4000 });
      // Said beside the button too, where the user is looking.
      return { refreshed: refreshWords(r) };
    } catch (e) {
      reportIpcError(e, "Refreshing decisions");
      return { refreshed: "Couldn't refresh your decisions. Try again in a moment." };
    }
  }
  if (intent === "patch") {
    const decisionId = text("decisionId");
    if (!decisionId) return null;
    const patch: Record<string, string> = {};
    for (const k of ["state", "dismissedReason", "snoozedUntil"]) if (text(k) !== "") patch[k] = text(k);
    try {
      await ipc.calendar_patch_decision({ decisionId, patch });
      pushToast({ kind: "success", title: "Decision updated", ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "Updating decision");
    }
    return null;
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
  return null;
}

const SEV: Record<string, [string, typeof Info]> = { info: [tb.teal, Info], low: [tb.teal, Info], medium: [tb.amber, AlertTriangle], high: [tb.amber, AlertTriangle], critical: [tb.rose, AlertCircle] };
const sev = (s: string) => SEV[s] ?? SEV.info;
const mono = { fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 } as const;
const dollars = (c: number) => `${c < 0 ? "−" : "+"}$${Math.round(Math.abs(c) / 100).toLocaleString()}`;

function WhyThisMatters({ d }: { d: Decision }) {
  const [text, setText] = useState(d.aiExplanationText);
  const [fallback, setFallback] = useState(!d.aiExplanationText && !!d.aiExplanationPromptVersion && (d.aiExplanationBannedHits?.length ?? 0) > 0);
  const [at, setAt] = useState(d.aiExplanationGeneratedAt);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const r = await ipc.calendar_decision_explain({ decisionId: d.id });
      setError(null);
      if (r.kind === "success") { setText(r.text ?? ""); setFallback(false); setAt(new Date().toISOString()); }
      else if (r.kind === "fallback") { setText(null); setFallback(true); setAt(new Date().toISOString()); }
      else setError(r.reason || "AI is unavailable.");
    } catch (e) {
      reportIpcError(e, "Decision AI explanation failed");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div style={{ marginTop: 8, padding: 10, borderRadius: 8, border: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
      <div style={{ display: "flex", gap: 6, alignItems: "center" }}><Sparkles size={12} color={tb.amber} aria-hidden="true" /><strong>Why this matters</strong><span style={{ flex: 1 }} />
        {busy ? <span role="status">Generating…</span> : text || fallback ? <Btn aria-label="Regenerate AI context" onClick={run}>↻</Btn> : <Btn onClick={run}>Generate AI context</Btn>}
      </div>
      {error ? <p style={{ color: tb.rose }}>{error}</p> : text ? <p>{text}</p> : fallback ? <p><em>AI context isn't available for this decision. The text above has the details.</em></p> : null}
      {text && at && <div style={mono}>Generated {at.slice(0, 19).replace("T", " ")} UTC</div>}
    </div>
  );
}

function DecisionCard({ d, now }: { d: Decision; now: number }) {
  const fetcher = useFetcher();
  const [choosing, setChoosing] = useState(false);
  const [color, Icon] = sev(d.severity);
  const busy = fetcher.state !== "idle";
  const patch = (fields: Record<string, string>) => { const f = new FormData(); f.set("intent", "patch"); f.set("decisionId", d.id); for (const [k, v] of Object.entries(fields)) f.set(k, v); fetcher.submit(f, { method: "post" }); };
  return (
    <div data-decision={d.shortLabel} style={{ padding: 12, marginBottom: 8, borderRadius: 10, background: tb.canvasElevated, border: `1px solid ${tb.borderRow}`, borderLeft: `3px solid ${color}`, opacity: d.state === "expired" || d.state === "dismissed" ? 0.6 : 1 }}>
      <div style={{ display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" }}>
        <Icon size={14} color={color} aria-hidden="true" /><strong style={{ fontSize: fs(13) }}>{d.shortLabel}</strong>
        <span style={{ ...mono, color }}>{d.severity}</span><span data-decision-kind="" style={mono}>{decisionKindLabel(d.decisionKind)}</span>
        {d.dollarImpactCents !== null && <span style={{ ...mono, color: d.dollarImpactCents >= 0 ? tb.emerald : tb.rose }}>{dollars(d.dollarImpactCents)}</span>}
      </div>
      <p style={{ fontSize: fs(12), color: tb.ink2, margin: "6px 0" }}>{d.bodyText}</p>
      <div style={{ ...mono, display: "flex", gap: 10, flexWrap: "wrap" }}>
        <span>Shown from {d.surfacingDate}</span><span>Key date {d.anchorDate}</span><span>Until {d.expirationDate}</span>
        {d.snoozedUntil && <span data-snoozed-until="">Snoozed until {d.snoozedUntil}</span>}
        {d.evidenceRefs?.length > 0 && <span>{d.evidenceRefs.length} evidence {d.evidenceRefs.length === 1 ? "ref" : "refs"}</span>}
      </div>
      {(d.state === "open" || d.state === "snoozed") && <WhyThisMatters d={d} />}
      <div style={{ display: "flex", gap: 6, marginTop: 8 }}>
        {d.state === "open" && (<>
          <Btn disabled={busy} onClick={() => patch({ state: "acted" })}>Mark acted</Btn>
          <Btn disabled={busy} aria-expanded={choosing} onClick={() => setChoosing((c) => !c)}>Snooze</Btn>
          {choosing && [7, 30, 90].map((n) => <Btn key={n} disabled={busy} onClick={() => { setChoosing(false); patch({ state: "snoozed", snoozedUntil: snoozeDate(new Date(now), n) }); }}>{n}d</Btn>)}
          <Btn disabled={busy} onClick={() => patch({ state: "dismissed" })}>Dismiss</Btn>
        </>)}
        {(d.state === "snoozed" || d.state === "dismissed" || d.state === "acted") && <Btn disabled={busy} onClick={() => patch({ state: "open" })}>Re-open</Btn>}
      </div>
    </div>
  );
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const FULL_MONTHS = ["JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"];
const shiftYm = (ym: string, by: number) => { const [y, m] = ym.split("-").map(Number); const d = new Date(Date.UTC(y, m - 1 + by, 1)); return d.toISOString().slice(0, 7); };

function Ribbon({ decisions, events, year, today }: { decisions: Decision[]; events: FederalEvent[]; year: number; today: string }) {
  const days = daysInYear(year);
  const bars = ribbonBars(decisions, year);
  if (bars.length === 0) return null;
  const band = openSeasonBand(events, year);
  const W = 1000, H = 150, x = (d: number) => (d / days) * W;
  const todayDay = Number(today.slice(0, 4)) === year ? dayOfYear(Date.parse(today + "T00:00:00Z")) : null;
  const barColor = (d: Decision) => (d.state === "dismissed" || d.state === "acted" ? tb.emerald : d.severity === "critical" || d.severity === "high" ? tb.rose : d.severity === "medium" ? tb.amber : tb.teal);
  return (
    <section aria-label={`Year ribbon · ${year}`} style={{ marginTop: 24 }}>
      <SectionLabel label={`Year ribbon · ${year}`} hint="Decisions plotted by surfacing date · bar height ∝ dollar impact" />
      <div style={{ ...mono, display: "flex", gap: 12, margin: "6px 0" }}>{[["High", tb.rose], ["Medium", tb.amber], ["Low", tb.teal], ["Resolved", tb.emerald]].map(([l, c]) => <span key={l}><span aria-hidden="true" style={{ display: "inline-block", width: 8, height: 8, background: c, marginRight: 4 }} />{l}</span>)}</div>
      {/* A group, not an image: its bars are links into the month grid. */}
      <svg role="group" aria-label="Decision year ribbon" viewBox={`0 0 ${W} ${H}`} width="100%" height={H}>
        {band && <rect x={x(band[0] - 1)} y={0} width={x(band[1]) - x(band[0] - 1)} height={H - 14} fill={tb.amber} opacity={0.15}><title>FEHB Open Season</title></rect>}
        {MONTHS.map((mName, i) => { const d = dayOfYear(Date.UTC(year, i, 1)); return <g key={mName}><line x1={x(d - 1)} x2={x(d - 1)} y1={0} y2={H - 14} stroke={tb.borderRow} /><text x={x(d - 1) + 2} y={H - 2} fontSize={10} fill={tb.ink2}>{mName}</text></g>; })}
        {todayDay !== null && <g><line x1={x(todayDay)} x2={x(todayDay)} y1={0} y2={H - 14} stroke={tb.ink2} strokeDasharray="3 3" /><text x={todayDay > days * 0.9 ? x(todayDay) - 3 : x(todayDay) + 3} y={10} fontSize={9} fill={tb.ink2} textAnchor={todayDay > days * 0.9 ? "end" : "start"}>TODAY</text></g>}
        {bars.map((b) => (
          <a key={b.decision.id} href={`/calendar?view=grid&ym=${b.decision.surfacingDate.slice(0, 7)}`} aria-label={`${b.decision.shortLabel}, shown from ${b.decision.surfacingDate}`}>
            <rect x={x(b.day) - 2} y={H - 14 - b.height} width={4} height={b.height} fill={barColor(b.decision)} opacity={b.decision.state === "dismissed" || b.decision.state === "acted" ? 0.6 : 1}>
              <title>{b.decision.shortLabel}{Math.abs(b.decision.dollarImpactCents ?? 0) > 0 ? ` · $${Math.round(Math.abs(b.decision.dollarImpactCents!) / 100)}` : ""}</title>
            </rect>
          </a>
        ))}
      </svg>
    </section>
  );
}

export function CalendarPage() {
  const d = useLoaderData<typeof calendarLoader>();
  const now = useNow();
  const today = localDateKey(new Date(now));
  const refresh = useFetcher<{ refreshed?: string } | null>();
  const [tab, setTab] = useState("open");
  const [picked, setPicked] = useState<string | null>(null);
  const count = (s: string) => d.decisions.filter((x) => x.state === s).length;
  const open = d.decisions.filter((x) => x.state === "open");
  const net = open.reduce((a, x) => a + (x.dollarImpactCents ?? 0), 0);
  const next = nextAnchor(d.decisions, today);
  const windows = d.federalEvents.filter((e) => e.kind === "open_season" || e.kind === "fsafeds_election").length;
  const grid = monthGrid(d.ym, d.decisions, d.federalEvents);
  const [gy, gm] = d.ym.split("-").map(Number);
  const queue = queueOrder(d.decisions.filter(TABS.find((t) => t[1] === tab)![2]));
  const pickedCell = grid.cells.find((c) => c.date === picked);
  const byMonth = new Map<number, FederalEvent[]>();
  for (const e of [...d.federalEvents].sort((a, b) => String(eventDate(a)).localeCompare(String(eventDate(b))))) {
    const s = eventDate(e);
    if (!s || !Number.isFinite(Date.parse(s.slice(0, 10) + "T00:00:00Z"))) continue;
    const m = new Date(Date.parse(s.slice(0, 10) + "T00:00:00Z")).getUTCMonth();
    (byMonth.get(m) ?? byMonth.set(m, []).get(m)!).push(e);
  }
  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Important Dates" hint={`${open.length} open · ${d.federalEvents.length} federal events · ${d.year}`} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, margin: "12px 0 0" }}>What needs your <em>attention</em>, at a glance.</h1>
      <p style={{ fontSize: fs(16), color: tb.ink2, maxWidth: 720, margin: "20px 0" }}>Federal key dates, your open decisions, and the dollars at stake — side by side, on a single ribbon. Refresh whenever new SF-50s, TSP statements, or Open Season info lands.</p>
      <StatTiles tiles={[
        { label: "Open decisions", value: open.length, sub: open.length === 0 ? "all clear" : `${count("snoozed")} snoozed · ${count("acted")} resolved this year` },
        { label: "Net dollar impact", value: formatSignedCompactCents(net), sub: "across open · if all acted on" },
        { label: "Next key date", value: next ? <span style={{ fontFamily: tb.mono }}>{relativeDays(next.anchorDate, today)}</span> : "—", sub: next?.shortLabel ?? "none coming up" },
        { label: "Federal events", value: d.federalEvents.length, sub: `${countOf(windows, "window")} · ${countOf(d.federalEvents.length - windows, "single date")}` },
      ]} />
      <Ribbon decisions={d.decisions} events={d.federalEvents} year={d.year} today={today} />
      <refresh.Form method="post" style={{ marginTop: 16 }}>
        <input type="hidden" name="intent" value="refresh" />
        <Btn type="submit" disabled={refresh.state !== "idle"}>{refresh.state !== "idle" ? "Detecting…" : "Refresh decisions"}</Btn>
        <span role="status" data-refresh-status="" style={{ marginLeft: 10, fontSize: fs(12), color: tb.ink2 }}>{refresh.state === "idle" ? refresh.data?.refreshed ?? "" : ""}</span>
      </refresh.Form>
      <section aria-label="Month grid" style={{ marginTop: 24 }}>
        <div style={{ display: "flex", gap: 10, alignItems: "center" }}>
          <h2 data-month-title="" style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(22), margin: 0 }}>{new Date(Date.UTC(gy, gm - 1, 1)).toLocaleDateString("en-US", { month: "long", year: "numeric", timeZone: "UTC" })}</h2>
          <a aria-label="Previous month" href={`/calendar?view=grid&ym=${shiftYm(d.ym, -1)}`} style={{ color: tb.ink1 }}>←</a>
          <a aria-label="Next month" href={`/calendar?view=grid&ym=${shiftYm(d.ym, 1)}`} style={{ color: tb.ink1 }}>→</a>
          <a href={`/calendar?view=grid&ym=${today.slice(0, 7)}`} style={{ color: tb.ink1 }}>Today</a>
          <span style={mono}>{countOf(grid.decisionDays, "day")} with decisions · {countOf(grid.eventDays, "day")} with federal events</span>
        </div>
        <div role="group" aria-label="Month" style={{ display: "grid", gridTemplateColumns: "repeat(7, minmax(0, 1fr))", gap: 4, marginTop: 8 }}>
          {["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"].map((w) => <div key={w} aria-hidden="true" style={mono}>{w}</div>)}
          {grid.cells.map((c) => (
            <button key={c.date} type="button" data-day={c.date} aria-pressed={picked === c.date} onClick={() => setPicked((p) => (p === c.date ? null : c.date))}
              style={{ minHeight: 64, textAlign: "left", padding: 4, borderRadius: 6, background: tb.canvasRaised, color: tb.ink1, opacity: c.inMonth ? 1 : 0.5, fontSize: fs(10), cursor: "pointer",
                border: `1px solid ${picked === c.date ? tb.teal : c.date === today ? tb.emerald : tb.borderRow}` }}>
              <span style={{ color: c.date === today ? tb.emerald : tb.ink1 }}>{Number(c.date.slice(8))}</span>
              {c.decisions[0] && <span aria-hidden="true" style={{ display: "inline-block", width: 6, height: 6, borderRadius: "50%", background: sev(c.decisions[0].severity)[0], marginLeft: 4 }} />}
              {c.decisions.slice(0, 2).map((x) => <div key={x.id} style={{ overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" }}>{x.shortLabel}</div>)}
              {c.decisions.length > 2 && <div>+{c.decisions.length - 2} more</div>}
              {c.events.length > 0 && <span> · {c.events.length} federal</span>}
            </button>
          ))}
        </div>
        {pickedCell && (
          <div style={{ marginTop: 10, padding: 12, borderRadius: 10, border: `1px solid ${tb.teal}` }}>
            <div style={{ display: "flex", justifyContent: "space-between" }}><strong>{new Date(pickedCell.date + "T00:00:00Z").toLocaleDateString("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric", timeZone: "UTC" })}</strong><Btn onClick={() => setPicked(null)}>Close</Btn></div>
            {pickedCell.decisions.length === 0 && pickedCell.events.length === 0 && <p>Nothing surfacing on this day.</p>}
            {pickedCell.decisions.length > 0 && <><h3 style={{ fontSize: fs(13) }}>Decisions</h3>{pickedCell.decisions.map((x) => <DecisionCard key={x.id} d={x} now={now} />)}</>}
            {pickedCell.events.length > 0 && <><h3 style={{ fontSize: fs(13) }}>Federal events</h3>{pickedCell.events.map((e) => (
              <div key={e.id} style={{ fontSize: fs(12), marginBottom: 6 }}>{eventDate(e) ?? "—"} · {kindLabel(e.kind)} · {e.year} {e.notes && <span style={{ color: tb.ink2 }}>{e.notes}</span>} <span style={{ ...mono, color: e.status === "published" ? tb.emerald : tb.amber }}>{e.status === "published" ? "confirmed" : "estimated"}</span></div>
            ))}</>}
          </div>
        )}
      </section>
      <section aria-label="Decisions queue" style={{ marginTop: 24 }}>
        <div style={{ display: "flex", gap: 10, alignItems: "baseline" }}><h2 style={{ fontSize: fs(16), margin: 0 }}>Decisions queue</h2><span style={mono}>most urgent first, then by key date</span></div>
        <div role="tablist" aria-label="Decision states" style={{ display: "flex", gap: 6, margin: "8px 0" }}>
          {TABS.map(([label, key, f]) => <Btn key={key} role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>{label} · {d.decisions.filter(f).length}</Btn>)}
        </div>
        {queue.length === 0 ? <p style={{ color: tb.ink2, fontSize: fs(13) }}>Nothing here right now.</p> : queue.map((x) => <DecisionCard key={x.id} d={x} now={now} />)}
      </section>
      {d.decisions.length === 0 && (
        <div style={{ marginTop: 20, padding: 20, borderRadius: 12, border: `1px dashed ${tb.border}` }}>
          <h2 style={{ fontSize: fs(15), margin: "0 0 6px" }}>{d.datesEntered ? "No decisions yet for your dates" : "Add your dates to see your decisions"}</h2>
          {d.datesEntered ? (
            <p data-decisions-empty="" style={{ color: tb.ink2, fontSize: fs(13), margin: 0 }}>Your date of birth and retirement date are in. Choose “Refresh decisions” to look for decisions again; one that needs something you haven't entered yet (pay history, service, health plan) stays hidden until you add it under <Link to="/financial-profile" style={{ color: tb.ink1, textDecoration: "underline" }}>Your info</Link>.</p>
          ) : <p data-decisions-empty="" style={{ color: tb.ink2, fontSize: fs(13), margin: 0 }}>Most decisions come from your date of birth, your years of federal service and your pay history. Enter them under <Link to="/financial-profile" style={{ color: tb.ink1, textDecoration: "underline" }}>Your info</Link>, then choose “Refresh decisions”. A decision that needs something you haven't entered yet stays hidden until you add it.</p>}
        </div>
      )}
      {d.federalEvents.length > 0 && (
        <section aria-label={`Federal events · ${d.year}`} style={{ marginTop: 24 }}>
          <SectionLabel label={`Federal events · ${d.year}`} hint="OPM, TSP and IRS dates your decisions hang on" />
          {[...byMonth.entries()].sort((a, b) => a[0] - b[0]).map(([m, list]) => (
            <div key={m} style={{ marginTop: 10, padding: 12, borderRadius: 10, border: `1px solid ${tb.borderRow}` }}>
              <div style={mono}>{FULL_MONTHS[m]} {d.year}</div>
              {list.map((e) => { const s = eventDate(e)!; return (
                <div key={e.id} data-federal-event={e.kind} style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(12), marginTop: 4 }}>
                  <span style={{ fontFamily: tb.mono, width: 52 }}>{MONTHS[Number(s.slice(5, 7)) - 1]} {Number(s.slice(8, 10))}</span>
                  <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: 2, background: kindColor(e.kind) }} />
                  <span title={kindLabel(e.kind)}>{kindLabel(e.kind)}</span>
                  {e.status === "estimated" && <span style={{ ...mono, color: tb.amber }}>estimated</span>}
                </div>
              ); })}
            </div>
          ))}
        </section>
      )}
      <SurfaceFooter version="Tobrink · Important dates" />
    </div>
  );
}
