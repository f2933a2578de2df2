// "/dashboard": the daily briefing the core assembles, laid out in cards; dismissing an
// attention item stores its id, and a dismissed item can be restored.
import { AlertCircle, AlertTriangle, ArrowDownLeft, ArrowRight, ArrowUpRight, Info, X } from "lucide-react";
import { countOf } from "../../format/count";
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useIntent } from "../../app/intent";
import { Link, useLoaderData, useLocation, useSubmit, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { AreaChart, CountUp } from "../../charts";
import { StatusPill, type PillStatus } from "../../components";
import { goalPaceText } from "../../format/goalPace";
import { formatCents, formatCompactCents, formatSignedCents } from "../../format/money";
import { localDateKey, useNow } from "../../format/dates";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { scaledFontSize as fs } from "../../theme/appearance";
import { useMediaQuery, WIDE_QUERY } from "../../theme/media";
import { tb } from "../../theme/tokens";
import { replyToPlainText } from "../../ai/reply";
import { FAST_CHAT_MODEL } from "../../ai/session";
import {
  allClearText, careerRatio, dismissedLabel, earliestWhenText, greetingText, healthWords, ledeParts, mapDeepLink, missingInputsText, missingMatch, pctText, pointsInRange, relativeTime, ringFill, summaryText, systemName,
  weekNetCents, wholeDollars, type AttentionItem, type Briefing, type FederalStatus, type Range,
} from "./logic";

interface Data { briefing: Briefing | null; fetchError: string | null; dismissedIds: string[] }

export async function dashboardLoader(): Promise<Data> {
  await whenDatabaseOpen();
  try {
    const briefing = await ipc.dashboard_assemble_briefing();
    // Read before the page's touch; the dismissed list is all the page needs of it.
    const state = await readOr(ipc.dashboard_briefing_state_get(), null, "dashboard_briefing_state_get", "optional");
    return { briefing, fetchError: null, dismissedIds: state?.dismissedIds ?? [] };
  } catch (e) {
    reportIpcError(e, "dashboardAssembleBriefing");
    return { briefing: null, fetchError: String((e as Error)?.message ?? e), dismissedIds: [] };
  }
}

let dismissalWrites: Promise<unknown> = Promise.resolve();

export async function dashboardAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent === "touch") {
    await readOr(ipc.dashboard_briefing_state_touch(), null, "dashboard_briefing_state_touch", "optional");
    return null;
  }
  if (intent !== "dismiss" && intent !== "restore" && intent !== "restore-all") return { ok: false, error: "unknown intent" };
  const id = String(form.get("id") ?? "");
  if (!id && intent !== "restore-all") return { ok: false, error: "missing id" };
  try {
    // One after another, in the order the user acted: a restore sent while its dismiss is
    // still on the way would otherwise be undone by it.
    const write = () => {
      if (intent === "dismiss") return ipc.dashboard_briefing_state_add_dismissed({ id });
      if (intent === "restore") return ipc.dashboard_briefing_state_remove_dismissed({ id });
      return ipc.dashboard_briefing_state_set_dismissed({ ids: [] });
    };
    const mine = dismissalWrites.then(write, write);
    dismissalWrites = mine.catch(() => undefined);
    await mine;
    return { ok: true };
  } catch (e) {
    reportIpcError(e, `dashboard ${intent}`);
    return { ok: false, error: String((e as Error)?.message ?? e) };
  }
}

const card: CSSProperties = { background: tb.surface, border: `1px solid ${tb.border}`, borderRadius: 12, padding: 20, minWidth: 0 };
const eyebrow: CSSProperties = { fontFamily: tb.mono, fontSize: fs(10), letterSpacing: "0.14em", textTransform: "uppercase", color: tb.ink2, margin: 0 };
const link: CSSProperties = { color: tb.teal, fontSize: fs(12), display: "inline-flex", alignItems: "center", gap: 4 };
const STATUS: Record<FederalStatus, { pill: PillStatus; label: string; color: string }> = {
  "on-pace": { pill: "ok", label: "On pace", color: tb.emerald },
  attention: { pill: "attention", label: "Attention", color: tb.amber },
  behind: { pill: "behind", label: "Behind", color: tb.rose },
  "data-missing": { pill: "neutral", label: "—", color: tb.ink3 },
};
const SEVERITY = {
  alert: { color: tb.rose, Icon: AlertCircle },
  attention: { color: tb.amber, Icon: AlertTriangle },
  info: { color: tb.teal, Icon: Info },
} as const;

function Card({ area, title, right, children, label }: { area: string; title: string; right?: ReactNode; children: ReactNode; label?: string }) {
  return (
    <section aria-label={label ?? title} data-card={area} style={{ ...card, gridArea: area }}>
      <header style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 12 }}>
        <h2 style={eyebrow}>{title}</h2>
        {right}
      </header>
      {children}
    </section>
  );
}

function Header({ b, now, dismissedShown }: { b: Briefing | null; now: Date; dismissedShown: number }) {
  const date = now.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  return (
    <header style={{ marginBottom: 24 }}>
      <p style={eyebrow}>Today's briefing{b && <> · {date}</>}</p>
      {b ? (
        <h1 data-dashboard-title style={{ fontFamily: tb.serif, fontSize: fs(34), fontWeight: 400, margin: "8px 0" }}>
          {greetingText(now, b.greeting.displayName)}. <em>{summaryText(dismissedShown, b.greeting.anyNeedsAttention)}</em>
        </h1>
      ) : (
        <h1 style={{ fontFamily: tb.serif, fontSize: fs(34), fontWeight: 400, margin: "8px 0" }}>Your <em>briefing</em>, at a glance</h1>
      )}
    </header>
  );
}

function Lede({ b, now }: { b: Briefing; now: number }) {
  const p = ledeParts(b);
  const sync = b.greeting.lastSyncedAt;
  if (!p.netWorth && !p.degraded && !sync) return <p data-dashboard-lede style={{ color: tb.ink2 }}>Your briefing fills in as you add accounts and figures.</p>;
  return (
    <p data-dashboard-lede style={{ color: tb.ink2, marginTop: 0 }}>
      {p.netWorth}
      {p.degraded}
      {sync && <span style={{ color: tb.ink3 }}> Last sync {relativeTime(sync, now)}.</span>}
    </p>
  );
}

function EmptyBanner({ state }: { state: NonNullable<Briefing["emptyState"]> }) {
  const body: Record<typeof state, [string, ReactNode]> = {
    "zero-data": ["Building your baseline", <>Connect your first bank, or import a file your bank exports, on the <Link to="/accounts">Accounts</Link> page.</>],
    "insufficient-history": ["Adding context", <>Trends and “what changed” need a few more snapshots. Let things run for a couple of days, or capture another on the <Link to="/net-worth">Net worth</Link> page.</>],
    "disconnected-all": ["All institutions disconnected", <>Reconnect them on the <Link to="/accounts">Accounts</Link> page.</>],
  };
  const [title, text] = body[state];
  return (
    <div role="note" style={{ ...card, borderLeft: `3px solid ${tb.amber}`, marginBottom: 20 }}>
      <strong>{title}</strong>
      <p style={{ margin: "6px 0 0", color: tb.ink2 }}>{text}</p>
    </div>
  );
}

function AttentionCard({ item, onDismiss }: { item: AttentionItem; onDismiss: (id: string) => void }) {
  const [leaving, setLeaving] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const s = SEVERITY[item.severity] ?? SEVERITY.info;
  return (
    <article data-attention-id={item.id} aria-label={item.title}
      style={{ ...card, position: "relative", overflow: "hidden", transition: "transform 280ms, opacity 280ms", transform: leaving ? "translateY(-8px) scale(0.98)" : undefined, opacity: leaving ? 0 : 1 }}>
      <div aria-hidden="true" style={{ position: "absolute", inset: "0 0 auto 0", height: 3, background: s.color }} />
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <span style={{ display: "inline-flex", gap: 6, alignItems: "center", color: s.color, fontFamily: tb.mono, fontSize: fs(10) }}>
          <s.Icon size={14} aria-hidden="true" /> {item.severity}
        </span>
        <button type="button" aria-label={`Dismiss ${item.title}`} disabled={leaving}
          onClick={() => {
            setLeaving(true);
            timer.current = setTimeout(() => onDismiss(item.id), 280);
          }}
          style={{ background: "none", border: "none", color: tb.ink2, cursor: "pointer", padding: 4 }}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      <h3 style={{ margin: "8px 0 4px", fontSize: fs(15) }}>{item.title}</h3>
      <p style={{ margin: 0, color: tb.ink2, fontSize: fs(13) }}>{item.body}</p>
      {item.deepLink && (
        <Link to={mapDeepLink(item.deepLink)} style={{ ...link, marginTop: 10 }}>
          Open <ArrowRight size={12} aria-hidden="true" />
        </Link>
      )}
    </article>
  );
}

const RANGES: [Range, string][] = [["1m", "1M"], ["3m", "3M"], ["ytd", "YTD"], ["all", "ALL"]];

function NetWorthCard({ nw }: { nw: Briefing["netWorth"] }) {
  const [range, setRange] = useState<Range>("3m");
  const [hover, setHover] = useState<number | null>(null);
  if (!nw) {
    return (
      <Card area="nw" title="Net Worth · no snapshot">
        <p style={{ color: tb.ink2 }}>Capture your first snapshot on the <Link to="/net-worth">Net worth</Link> page.</p>
      </Card>
    );
  }
  const shown = pointsInRange(nw.sparkline ?? [], range, new Date());
  const hovered = hover !== null ? shown[hover] : undefined;
  const deltas: [string, number][] = [["WEEK", nw.deltaWeekCents], ["MONTH", nw.deltaMonthCents], ["YTD", nw.deltaYtdCents]];
  return (
    <Card area="nw" title={`Net Worth · ${hovered ? hovered.dateIso.slice(0, 10) : "current"}`}>
      <div data-networth-value style={{ fontSize: fs(32), fontFamily: tb.serif }}>
        {hovered ? formatCents(hovered.netWorthCents) : <CountUp value={nw.currentCents} format={formatCents} duration={1100} />}
      </div>
      <div style={{ display: "flex", gap: 16, margin: "8px 0", fontFamily: tb.mono, fontSize: fs(11) }}>
        {deltas.map(([k, v]) => (
          <span key={k}>
            <span style={{ color: tb.ink2 }}>Δ {k} </span>
            <span style={{ color: v >= 0 ? tb.emerald : tb.rose }}>{wholeDollars(v)}</span>
          </span>
        ))}
      </div>
      <div role="group" aria-label="Net worth range" style={{ display: "flex", gap: 4, marginBottom: 8 }}>
        {RANGES.map(([r, label]) => (
          <button key={r} type="button" aria-pressed={range === r} onClick={() => { setRange(r); setHover(null); }}
            style={{ padding: "2px 8px", borderRadius: 6, border: `1px solid ${range === r ? tb.teal : tb.border}`, background: "none", color: range === r ? tb.ink1 : tb.ink2, fontFamily: tb.mono, fontSize: fs(10), cursor: "pointer" }}>
            {label}
          </button>
        ))}
      </div>
      {shown.length ? (
        // The chart keeps its least width; a narrower card scrolls it instead of the page,
        // so the scrolling box takes the keyboard focus too.
        <div data-networth-chart="" role="region" aria-label="Net worth chart" tabIndex={0} style={{ overflowX: "auto" }}>
          <AreaChart points={shown.map((p) => ({ value: p.netWorthCents, label: p.dateIso.slice(0, 10) }))} height={210} onHover={(_, i) => setHover(i)}
            ariaLabel={`Net worth from ${shown[0].dateIso.slice(0, 10)} (${formatCompactCents(shown[0].netWorthCents)}) to ${shown[shown.length - 1].dateIso.slice(0, 10)} (${formatCompactCents(shown[shown.length - 1].netWorthCents)})`} />
        </div>
      ) : (
        <p style={{ color: tb.ink3 }}>Not enough history yet</p>
      )}
      {nw.primaryAttributionName && nw.primaryAttributionShare != null && (
        <p style={{ color: tb.ink2, fontSize: fs(12) }}>
          Biggest driver this year: <strong>{nw.primaryAttributionName}</strong> accounted for {Math.round(nw.primaryAttributionShare * 100)}% of the change so far this year.
        </p>
      )}
    </Card>
  );
}

function Panel({ title, sub, text, to, label }: { title: string; sub?: string; text: string; to: string; label: string }) {
  return (
    <div style={{ border: `1px dashed ${tb.border}`, borderRadius: 10, padding: 16 }}>
      <strong>{title}</strong>{sub && <span style={{ color: tb.ink2 }}> {sub}</span>}
      <p style={{ color: tb.ink2, fontSize: fs(13) }}>{text}</p>
      <Link to={to} style={link}>{label} <ArrowRight size={12} aria-hidden="true" /></Link>
    </div>
  );
}

function Bar({ ratio, label, color = tb.emerald }: { ratio: number; label: string; color?: string }) {
  return (
    <div role="img" aria-label={label} style={{ height: 6, borderRadius: 3, background: tb.borderRow, overflow: "hidden" }}>
      <div style={{ width: `${Math.round(Math.min(1, Math.max(0, ratio)) * 100)}%`, height: "100%", background: color }} />
    </div>
  );
}

function TspTab({ tsp }: { tsp: Briefing["federal"]["tsp"] }) {
  if (tsp.status === "data-missing" || tsp.balanceCents == null) {
    return <Panel title="TSP" sub="profile incomplete" text="Set your TSP balance and contribution rate in Financial Profile to see your trajectory." to="/financial-profile" label="Open profile" />;
  }
  const m = missingMatch(tsp.contributionPct, tsp.matchFullAt);
  return (
    <div>
      <div style={{ fontSize: fs(28), fontFamily: tb.serif }}><CountUp value={tsp.balanceCents} format={formatCents} /></div>
      <p style={{ color: tb.ink2, margin: "0 0 12px", fontSize: fs(12) }}>Current balance</p>
      {m > 0 ? (
        <div data-missing-match style={{ borderLeft: `3px solid ${tb.amber}`, paddingLeft: 10, marginBottom: 12 }}>
          <strong>Missing agency match</strong> <span>{Math.round(m * 100)}%</span>
          <div style={{ color: tb.ink2, fontSize: fs(12) }}>at {pctText(tsp.contributionPct ?? 0)} of {pctText(tsp.matchFullAt ?? 0)}</div>
        </div>
      ) : (
        <StatusPill status={STATUS[tsp.status].pill} label={STATUS[tsp.status].label} />
      )}
      {tsp.projectionAt62Cents != null && tsp.projectionAt62Cents > 0 && (
        <div style={{ margin: "12px 0" }}>
          <Bar ratio={tsp.balanceCents / tsp.projectionAt62Cents} label={`Balance ${formatCompactCents(tsp.balanceCents)} of ${formatCompactCents(tsp.projectionAt62Cents)} projection at 62`} />
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>{formatCompactCents(tsp.balanceCents)} · projection at 62 {formatCompactCents(tsp.projectionAt62Cents)}</div>
        </div>
      )}
      <Link to="/financial-profile" style={link}>Edit TSP profile <ArrowRight size={12} aria-hidden="true" /></Link>
    </div>
  );
}

// Says what the yearly figure is: the pension the retirement page and the twin value at
// your planned retirement date, or a rough estimate at the earliest retirement age.
function fersFigureCaption(fers: Briefing["federal"]["fers"]): string {
  if (fers.basis === "planned_retirement")
    return `Yearly pension from your planned retirement on ${fers.annuityStartIso ?? "—"}, from your pay, in today's dollars`;
  return "Rough estimate at your earliest retirement age from today's salary, in today's dollars. Add your planned retirement date and salary history for the full figure.";
}

function FersTab({ fers }: { fers: Briefing["federal"]["fers"] }) {
  const ineligible = fers.eligibleAtRetirement === false;
  const name = systemName(fers);
  if (!ineligible && (fers.status === "data-missing" || fers.annualProjectionCents == null)) {
    return <Panel title={name} text={missingInputsText(fers) ?? (!fers.system || fers.system.startsWith("FERS") ? "Birth date and FERS start date needed in Financial Profile." : "Birth date and years of service needed in Financial Profile.")} to="/financial-profile" label={`Edit ${name} profile`} />;
  }
  // The minimum retirement age and its career bar are FERS rules; another system's card
  // names the system instead.
  const fersRules = !fers.system || fers.system.startsWith("FERS");
  // The user's own engine's earliest day when the card has it (bought-back military
  // service, sick leave … counted), as on the retirement page; else the MRA.
  const earliest = fers.earliestEligibleIso ?? fers.mraDateIso ?? null;
  const yearsAway = fers.earliestEligibleIso ? fers.yearsToEarliest : fers.yearsToMra;
  const y = yearsAway ?? 0;
  const r = careerRatio(fers.serviceStartIso, earliest, localDateKey());
  return (
    <div>
      {ineligible ? (
        <div data-fers-ineligible="">
          <p style={{ fontSize: fs(16), fontFamily: tb.serif, color: tb.amber, margin: "0 0 4px" }}>Not eligible for an immediate pension on {fers.annuityStartIso ?? "your planned retirement date"}</p>
          <p style={{ color: tb.ink2, fontSize: fs(12), margin: "0 0 4px" }}>{fers.ineligibleReason ?? `${name} pays no immediate pension at that age and service.`}</p>
          {fers.annualProjectionCents != null && (
            <p style={{ color: tb.ink2, fontSize: fs(12), margin: "0 0 12px" }}>{name} formula at that date: <span data-fers-annual="">{formatCents(fers.annualProjectionCents)}</span>/yr, as on the retirement page.</p>
          )}
        </div>
      ) : (
        <>
          <div style={{ fontSize: fs(28), fontFamily: tb.serif }}><span data-fers-annual="">{formatCents(fers.annualProjectionCents!)}</span><span style={{ fontSize: fs(14) }}>/yr</span></div>
          <p style={{ color: tb.ink2, fontSize: fs(12) }} data-fers-basis={fers.basis ?? "mra_estimate"}>{fersFigureCaption(fers)}</p>
        </>
      )}
      <dl style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}>
        {fersRules
          ? <div><dt style={eyebrow}>Earliest retirement date</dt><dd style={{ margin: 0 }} data-fers-earliest="">{earliestWhenText(earliest, y, localDateKey())}</dd></div>
          : <div><dt style={eyebrow}>Retirement system</dt><dd style={{ margin: 0 }} data-fers-system="">{name}</dd></div>}
        <div><dt style={eyebrow}>Status</dt><dd style={{ margin: 0 }}>{STATUS[fers.status].label}</dd></div>
      </dl>
      {fersRules && (
        <>
          <p style={{ fontSize: fs(12), margin: "8px 0 4px" }}>Career service {Math.round(100 * r)}% of the way to retirement</p>
          <div style={{ position: "relative" }}>
            <Bar ratio={r} label={`Career service: ${Math.round(100 * r)}% of the way to retirement`} color={tb.teal} />
          </div>
          <div aria-hidden="true" style={{ display: "flex", justifyContent: "space-between", fontSize: fs(10), color: tb.ink2, marginBottom: 10 }}><span>Hire</span><span>Today</span><span>Earliest retirement</span></div>
        </>
      )}
      <div style={{ display: "flex", gap: 16, marginTop: 8 }}>
        <Link to="/financial-profile" style={link}>Edit {name} profile <ArrowRight size={12} aria-hidden="true" /></Link>
        {!fersRules || ineligible ? <Link to="/retirement" style={link}>Open retirement page <ArrowRight size={12} aria-hidden="true" /></Link> : null}
      </div>
    </div>
  );
}

function PslfTab({ pslf, slrp }: { pslf: Briefing["federal"]["pslf"]; slrp: Briefing["federal"]["slrp"] }) {
  if (pslf.status === "data-missing" || pslf.qualifyingPayments == null) {
    return <Panel title="Student loan forgiveness" text="Set up your loan forgiveness tracker on the Student Loan Forgiveness page." to="/pslf" label="Open Student Loan Forgiveness" />;
  }
  const n = pslf.qualifyingPayments;
  const fill = ringFill(n);
  const R = 48, C = 2 * Math.PI * R;
  const left = Math.max(0, 120 - n);
  const yearsLeft = (slrp.maxYears ?? 0) - (slrp.currentYear ?? 0);
  return (
    <div>
      <div style={{ display: "flex", gap: 16, alignItems: "center" }}>
        <svg width={104} height={104} role="img" aria-label={`${n} of 120 qualifying payments`} style={{ flexShrink: 0 }}>
          <circle cx={52} cy={52} r={R} fill="none" stroke={tb.borderRow} strokeWidth={8} />
          <circle cx={52} cy={52} r={R} fill="none" stroke={tb.emerald} strokeWidth={8} strokeDasharray={`${C * fill} ${C}`} transform="rotate(-90 52 52)" />
          <text x={52} y={52} textAnchor="middle" fontSize={20} fill={tb.ink1}>{n}</text>
          <text x={52} y={70} textAnchor="middle" fontSize={10} fill={tb.ink2}>of 120</text>
        </svg>
        <div>
          {pslf.forgivenessProjectedIso ? (
            <><div style={{ color: tb.ink2, fontSize: fs(12) }}>Loans forgiven around</div><strong>{pslf.forgivenessProjectedIso}</strong><div style={{ fontSize: fs(12) }}>{left} payments left to qualify</div></>
          ) : (
            <div>{n} of 120 qualifying payments made</div>
          )}
        </div>
      </div>
      <p style={{ fontSize: fs(12), margin: "12px 0 4px" }}>Payments toward forgiveness {Math.min(n, 120)}/120</p>
      <div role="img" aria-label={`Payments toward forgiveness: ${Math.min(n, 120)} of 120`} style={{ display: "grid", gridTemplateColumns: "repeat(40, 1fr)", gap: 1 }}>
        {Array.from({ length: 120 }, (_, i) => <span key={i} style={{ height: 6, background: i < n ? tb.emerald : tb.borderRow }} />)}
      </div>
      <p style={{ fontSize: fs(12), color: tb.ink2 }}>
        {slrp.status === "data-missing" || slrp.currentYear == null ? (
          <>Agency loan repayment: Not tracking yet — add it on the Student Loan Forgiveness page if your agency repays part of your loans.</>
        ) : (
          <>Agency loan repayment · Year {slrp.currentYear} of {slrp.maxYears} — {formatCents(slrp.receivedCents ?? 0)} received{yearsLeft > 0 ? ` · ${yearsLeft} year${yearsLeft === 1 ? "" : "s"} remain` : " · all eligible years used"}</>
        )}
      </p>
      <Link to="/pslf" style={link}>Open Student Loan Forgiveness <ArrowRight size={12} aria-hidden="true" /></Link>
    </div>
  );
}

const TABS = [["tsp", "TSP"], ["fers", "FERS"], ["pslf", "Student loans"]] as const;

function FederalCard({ f }: { f: Briefing["federal"] }) {
  const [tab, setTab] = useState<(typeof TABS)[number][0]>("tsp");
  const status = (t: string): FederalStatus => (t === "tsp" ? f.tsp.status : t === "fers" ? f.fers.status : f.pslf.status);
  const s = STATUS[status(tab)] ?? STATUS["data-missing"];
  return (
    <Card area="fed" title="Federal Mission" right={<StatusPill status={s.pill} label={s.label} />}>
      <div role="tablist" aria-label="Federal benefits" style={{ display: "flex", flexWrap: "wrap", gap: 6, marginBottom: 14 }}>
        {TABS.map(([k, fixed]) => { const label = k === "fers" ? systemName(f.fers) : fixed; return (
          <button key={k} id={`fed-tab-${k}`} role="tab" type="button" aria-selected={tab === k} aria-controls="fed-panel" onClick={() => setTab(k)}
            style={{ display: "inline-flex", alignItems: "center", gap: 6, padding: "4px 10px", borderRadius: 8, border: `1px solid ${tab === k ? tb.teal : tb.border}`, background: "none", color: tb.ink1, cursor: "pointer", fontSize: fs(12) }}>
            <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: "50%", background: (STATUS[status(k)] ?? STATUS["data-missing"]).color }} />
            {label}
          </button>
        ); })}
      </div>
      <div id="fed-panel" role="tabpanel" aria-labelledby={`fed-tab-${tab}`}>
        {tab === "tsp" ? <TspTab tsp={f.tsp} /> : tab === "fers" ? <FersTab fers={f.fers} /> : <PslfTab pslf={f.pslf} slrp={f.slrp} />}
      </div>
    </Card>
  );
}

// Types itself out, three characters every 18 ms; a new text restarts it.
function TypedText({ text }: { text: string }) {
  const [n, setN] = useState(0);
  useEffect(() => {
    setN(0);
    const t = setInterval(() => setN((k) => (k >= text.length ? k : k + 3)), 18);
    return () => clearInterval(t);
  }, [text]);
  const done = n >= text.length;
  return (
    <p style={{ whiteSpace: "pre-wrap" }}>
      <span className="tb-sr-only">{text}</span>
      <span aria-hidden="true">{text.slice(0, n)}</span>
      {!done && <span aria-hidden="true" style={{ animation: "tb-pulse 1s infinite" }}>▍</span>}
    </p>
  );
}

function AiCard({ ai, now }: { ai: Briefing["ai"]; now: number }) {
  if (!ai?.body) {
    return (
      <Card area="ai" title="AI Insight">
        <p style={{ color: tb.ink2, border: `1px dashed ${tb.border}`, borderRadius: 10, padding: 16 }}>
          Your latest AI briefing will land here after you run one from the <Link to="/ai-assistant">AI Assistant</Link> page — the most recent insight surfaces on the dashboard with a one-tap re-run.
        </p>
      </Card>
    );
  }
  return (
    <Card area="ai" title="AI Insight" right={<span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>{FAST_CHAT_MODEL}</span>}>
      <p style={{ color: tb.ink2, fontSize: fs(11) }}>Generated {relativeTime(ai.lastRunIso, now)}</p>
      <TypedText text={replyToPlainText(ai.body)} />
    </Card>
  );
}

function localKey(d: Date) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

function NextCard({ events }: { events: Briefing["next7Days"] }) {
  const net = weekNetCents(events);
  const max = Math.max(1, ...events.map((e) => e.amountCents));
  const today = new Date();
  const days = Array.from({ length: 7 }, (_, i) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + i));
  return (
    <Card area="next" title="Next 7 Days" right={<span style={{ color: net >= 0 ? tb.emerald : tb.rose, fontFamily: tb.mono, fontSize: fs(11) }}>Net {wholeDollars(net)}</span>}>
      <p style={{ fontSize: fs(18), margin: "0 0 8px" }}>{events.length} event{events.length === 1 ? "" : "s"} <em>{events.length ? "scheduled" : "this week"}</em></p>
      <div role="img" aria-label={`${countOf(events.length, "event")} over the next seven days`} style={{ display: "grid", gridTemplateColumns: "repeat(7, 1fr)", gap: 4, marginBottom: 8 }}>
        {days.map((d) => {
          const k = localKey(d);
          const mine = events.filter((e) => e.dateIso.slice(0, 10) === k);
          return (
            <div key={k} style={{ textAlign: "center", fontSize: fs(10), color: tb.ink2 }}>
              <div>{d.toLocaleDateString("en-US", { weekday: "short" }).slice(0, 2)}</div>
              <div>{d.getDate()}</div>
              <div style={{ display: "flex", gap: 1, justifyContent: "center", alignItems: "flex-end", height: 24 }}>
                {mine.map((e, i) => <span key={i} style={{ width: 4, height: `${40 + 60 * (e.amountCents / max)}%`, background: e.direction === "in" ? tb.emerald : tb.rose }} />)}
              </div>
            </div>
          );
        })}
      </div>
      {events.length === 0 ? (
        <p style={{ color: tb.ink2, fontSize: fs(12) }}>No paydays, bills, or planned events in the next week.</p>
      ) : (
        <ul style={{ listStyle: "none", padding: 0, margin: 0, fontSize: fs(12) }}>
          {events.slice(0, 5).map((e, i) => (
            <li key={i} style={{ display: "flex", gap: 6, alignItems: "center", padding: "3px 0" }}>
              {e.direction === "in" ? <ArrowDownLeft size={12} aria-hidden="true" color={tb.emerald} /> : <ArrowUpRight size={12} aria-hidden="true" color={tb.rose} />}
              <span style={{ color: tb.ink2 }}>{Number(e.dateIso.slice(5, 7))}/{Number(e.dateIso.slice(8, 10))}</span>
              <span style={{ flex: 1 }}>{e.description}</span>
              <span>{e.direction === "in" ? "+" : "−"}{wholeDollars(e.amountCents, false)}</span>
            </li>
          ))}
          {events.length > 5 && <li style={{ color: tb.ink2 }}>+{events.length - 5} more this week</li>}
        </ul>
      )}
      <Link to="/forecast" style={link}>Open cash flow <ArrowRight size={12} aria-hidden="true" /></Link>
    </Card>
  );
}

function GoalsCard({ goals }: { goals: Briefing["goals"]["items"] }) {
  if (!goals.length) {
    return (
      <Card area="goals" title="Savings Goals" right={<span style={{ fontSize: fs(11), color: tb.ink2 }}>0 active</span>}>
        <p style={{ fontSize: fs(18), margin: 0 }}>No goals <em>yet</em></p>
        <p style={{ color: tb.ink2, fontSize: fs(12) }}>Add one on <Link to="/savings-goals">Savings goals</Link>.</p>
        <Link to="/savings-goals" style={link}>Manage goals <ArrowRight size={12} aria-hidden="true" /></Link>
      </Card>
    );
  }
  const cur = goals.reduce((n, g) => n + g.currentCents, 0);
  const tgt = goals.reduce((n, g) => n + g.targetCents, 0);
  return (
    <Card area="goals" title="Savings Goals" right={<span style={{ fontSize: fs(11), color: tb.ink2 }}>{goals.length} active</span>}>
      <p style={{ fontSize: fs(18), margin: "0 0 8px" }}>{formatCompactCents(cur)} <em>of {formatCompactCents(tgt)}</em></p>
      {goals.slice(0, 4).map((g) => {
        const p = Math.min(1, Math.max(0, g.progressRatio));
        const pace = goalPaceText(g.onTrack, !!g.hasTargetDate);
        return (
          <div key={g.id} style={{ marginBottom: 8, fontSize: fs(12) }}>
            <div style={{ display: "flex", justifyContent: "space-between" }}><span>{g.name}</span><span>{formatCompactCents(g.currentCents)} / {formatCompactCents(g.targetCents)}</span></div>
            <Bar ratio={p} label={`${g.name}: ${Math.round(100 * p)}% of target`} />
            <div style={{ color: tb.ink2 }}>{Math.round(100 * p)}% · {formatCompactCents(Math.max(0, g.targetCents - g.currentCents))} to go · <span data-goal-pace="" style={{ color: tb[pace.tone] }}>{pace.word}</span></div>
          </div>
        );
      })}
      <Link to="/savings-goals" style={link}>Manage goals <ArrowRight size={12} aria-hidden="true" /></Link>
    </Card>
  );
}

function SinceCard({ w, now }: { w: Briefing["whatChanged"]; now: number }) {
  return (
    <Card area="since" title="Since Last Visit" right={<span style={{ fontSize: fs(11), color: tb.ink2 }}>{relativeTime(w.sinceIso, now)}</span>}>
      {!w.hasAnythingMaterial ? (
        <>
          <p style={{ fontSize: fs(18), margin: 0 }}>Nothing <em>material</em></p>
          <p style={{ color: tb.ink2, fontSize: fs(12) }}>No material changes since {w.sinceIso ? "your last visit" : "you set up"}.</p>
        </>
      ) : (
        <>
          <p style={{ fontSize: fs(18), margin: 0 }}>{formatSignedCents(w.netWorthDeltaCents)} <span style={{ fontSize: fs(12), color: tb.ink2 }}>net change</span></p>
          {/* The three counts wrap rather than run their labels into each other in a narrow card. */}
          <dl style={{ display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(96px, 1fr))", gap: 8, fontSize: fs(12) }}>
            <div><dt style={eyebrow}>Txns</dt><dd style={{ margin: 0 }}>{w.newTransactionsCount}</dd></div>
            <div><dt style={eyebrow}>Reconnect</dt><dd style={{ margin: 0 }}>{w.institutionsReconnectedCount}</dd></div>
            <div><dt style={eyebrow}>Overdue</dt><dd style={{ margin: 0, color: w.billsFlippedOverdueCount > 0 ? tb.rose : undefined }}>{w.billsFlippedOverdueCount}</dd></div>
          </dl>
        </>
      )}
      <Link to="/transactions" style={link}>Open transactions <ArrowRight size={12} aria-hidden="true" /></Link>
    </Card>
  );
}

function HealthCard({ h, s, now }: { h: Briefing["accountHealth"]; s: Briefing["syncStatus"]; now: number }) {
  const words = healthWords(s);
  const color = s.totalItems === 0 ? tb.ink3 : s.disconnectedItems > 0 ? tb.rose : s.needsAttentionItems > 0 || (s.syncFailedItems ?? 0) > 0 ? tb.amber : tb.emerald;
  const degraded = h.degradedInstitutions ?? [];
  return (
    <Card area="health" title="Account Health" right={words.badge ? <span style={{ fontSize: fs(11), color }}>{words.badge}</span> : undefined}>
      <p style={{ fontSize: fs(18), margin: "0 0 8px" }}>{words.headline === "All connected" ? <>All <em>connected</em></> : words.headline}</p>
      {s.totalItems === 0 ? (
        words.imported ? null : <p style={{ color: tb.ink2, fontSize: fs(12) }}>Connect one from <Link to="/accounts">accounts</Link>.</p>
      ) : degraded.length ? (
        <ul style={{ listStyle: "none", padding: 0, fontSize: fs(12) }}>
          {degraded.slice(0, 5).map((d, i) => (
            <li key={i} style={{ display: "flex", gap: 6, alignItems: "center" }}>
              <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: "50%", background: d.status === "pending_reauth" ? tb.amber : tb.rose }} />
              <span style={{ flex: 1 }}>{d.institutionName}</span>
              <span style={{ color: d.status === "pending_reauth" ? tb.amber : tb.rose }}>{d.status === "pending_reauth" ? "reauth" : "disconnected"}</span>
              <Link to="/accounts" style={link} aria-label={`Fix ${d.institutionName}`}>Fix</Link>
            </li>
          ))}
          {words.note && <li data-health-failed="" style={{ color: tb.ink2, marginTop: 6 }}>{words.note}</li>}
        </ul>
      ) : (
        <p style={{ color: tb.ink2, fontSize: fs(12), display: "flex", justifyContent: "space-between", gap: 8 }}>
          <span data-health-failed={(s.syncFailedItems ?? 0) > 0 ? "" : undefined}>{words.note}</span><span style={{ whiteSpace: "nowrap" }}>{relativeTime(s.lastSyncedAt, now)}</span>
        </p>
      )}
      {words.imported && <p data-health-imported="" style={{ color: tb.ink2, fontSize: fs(12) }}>{words.imported}</p>}
      <Link to="/accounts" style={link}>Manage accounts <ArrowRight size={12} aria-hidden="true" /></Link>
    </Card>
  );
}

const WIDE_GRID: CSSProperties = { display: "grid", gap: 16, gridTemplateColumns: "repeat(4, minmax(0, 1fr))", gridTemplateAreas: '"nw nw fed fed" "ai ai next goals" "ai ai since health"' };
// Rows of 1.55 : 1, three equal cards, and 1.55 : 1 again, on one set of columns.
const MEDIUM_GRID: CSSProperties = {
  display: "grid", gap: 16, gridTemplateColumns: "minmax(0, 0.85fr) minmax(0, 0.7fr) minmax(0, 0.15fr) minmax(0, 0.85fr)",
  gridTemplateAreas: '"nw nw fed fed" "next goals goals since" "ai ai health health"',
};

function DismissedList({ ids, onRestore }: { ids: string[]; onRestore: (id: string | null) => void }) {
  const [open, setOpen] = useState(false);
  const plain: CSSProperties = { background: "none", border: "none", padding: 0, color: tb.teal, cursor: "pointer", fontSize: fs(12) };
  return (
    <section data-dismissed aria-label="Dismissed items" style={{ margin: "0 0 20px", color: tb.ink2, fontSize: fs(12) }}>
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} style={plain}>
        {open ? "Hide dismissed" : `Show dismissed (${ids.length})`}
      </button>
      {open && (
        <ul style={{ listStyle: "none", padding: 0, margin: "8px 0 0", display: "grid", gap: 6 }}>
          {ids.map((id) => (
            <li key={id} data-dismissed-id={id} style={{ display: "flex", gap: 12, alignItems: "baseline" }}>
              <span>{dismissedLabel(id)}</span>
              <button type="button" aria-label={`Restore ${dismissedLabel(id)}`} onClick={() => onRestore(id)} style={plain}>Restore</button>
            </li>
          ))}
          {ids.length > 1 && (
            <li><button type="button" onClick={() => onRestore(null)} style={plain}>Restore all</button></li>
          )}
        </ul>
      )}
    </section>
  );
}

export function DashboardPage() {
  const loaded = useLoaderData<typeof dashboardLoader>();
  const { briefing: b, fetchError, dismissedIds } = loaded;
  // The visit is recorded once each briefing has been read and shown.
  const toucher = useIntent<null>();
  useEffect(() => {
    if (fetchError === null) void toucher.run({ intent: "touch" });
  }, [loaded]);
  const submit = useSubmit();
  const nowMs = useNow();
  const now = new Date(nowMs);
  const wide = useMediaQuery(WIDE_QUERY);
  const [dismissed, setDismissed] = useState<Set<string>>(() => new Set());
  // Every load marks the visit, so the reload after a dismissal brings a new last-view time
  // too; the view's set is dropped on a new visit instead, or "All clear" would never show.
  const visit = useLocation().key;
  const seenVisit = useRef(visit);
  useEffect(() => {
    if (seenVisit.current !== visit) {
      seenVisit.current = visit;
      setDismissed(new Set());
    }
  }, [visit]);

  if (!b) {
    return (
      <div style={{ padding: "40px 52px 96px" }}>
        <Header b={null} now={now} dismissedShown={0} />
        <p style={{ color: tb.ink2 }}>{fetchError ? "Could not assemble the dashboard briefing — see the toast for details." : "Loading…"}</p>
        <p style={{ color: tb.ink3 }}>The briefing assembler returned no payload. Confirm the database is unlocked, then reload.</p>
      </div>
    );
  }

  const items = (b.attention ?? []).filter((a) => !dismissed.has(a.id));
  const onDismiss = (id: string) => {
    setDismissed((s) => new Set(s).add(id));
    // Not a navigation: the visit (and with it the view's set) stays; one fetcher per item.
    submit({ intent: "dismiss", id }, { method: "post", navigate: false, fetcherKey: `dismiss-${id}` });
  };
  // A restored item comes back with the reload that follows the action.
  const onRestore = (id: string | null) => {
    setDismissed((s) => {
      if (id === null) return new Set();
      const next = new Set(s);
      next.delete(id);
      return next;
    });
    if (id === null) submit({ intent: "restore-all" }, { method: "post", navigate: false, fetcherKey: "restore-all" });
    else submit({ intent: "restore", id }, { method: "post", navigate: false, fetcherKey: `restore-${id}` });
  };
  const hidden = [...new Set([...dismissedIds, ...dismissed])];
  return (
    <div data-dashboard style={{ padding: "40px 52px 96px", maxWidth: wide ? 1840 : 1480, margin: "0 auto", fontVariantNumeric: "tabular-nums" }}>
      <Header b={b} now={now} dismissedShown={items.length} />
      <Lede b={b} now={nowMs} />
      {b.emptyState && <EmptyBanner state={b.emptyState} />}
      {items.length > 0 ? (
        <div data-attention-grid style={{ display: "grid", gap: 16, gridTemplateColumns: `repeat(${Math.min(items.length, 3)}, minmax(0, 1fr))`, margin: "20px 0" }}>
          {items.map((a) => <AttentionCard key={a.id} item={a} onDismiss={onDismiss} />)}
        </div>
      ) : dismissed.size > 0 ? (
        <p data-all-clear style={{ color: tb.ink2, margin: "20px 0" }}>{allClearText(dismissed.size)}</p>
      ) : null}
      {hidden.length > 0 && <DismissedList ids={hidden} onRestore={onRestore} />}
      {/* One container whatever the layout: the cards keep their state when the window is resized. */}
      <div data-dashboard-cards={wide ? "wide" : "medium"} style={wide ? WIDE_GRID : MEDIUM_GRID}>
        <NetWorthCard nw={b.netWorth} />
        <FederalCard f={b.federal} />
        <AiCard ai={b.ai} now={nowMs} />
        <NextCard events={b.next7Days ?? []} />
        <GoalsCard goals={b.goals?.items ?? []} />
        <SinceCard w={b.whatChanged} now={nowMs} />
        <HealthCard h={b.accountHealth} s={b.syncStatus} now={nowMs} />
      </div>
    </div>
  );
}
