// The TSP cards of the retirement page: at a glance with the rate slider, the balance
// outlook with its Monte-Carlo range, the what-ifs and the yearly contribution limit.
import { useEffect, useRef, useState } from "react";

import { Card } from "../../components";
import { formatCents } from "../../format/money";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { buttonStyle, CardHeader, Note, Row } from "../common/fields";
import { allocationText, assumedReturn, axisLabel, convert, limitFigures, matchLostCents, type Basis, type TspProfile } from "./logic";
import type { TspProjection as Projection, TspScenarios as Scenarios, ContributionLimits as Limits, TspDistribution as Distribution } from "../../ipc/replies";
export type { TspDistribution as Distribution, ContributionLimits as Limits, TspScenarios as Scenarios, TspProjection as Projection } from "../../ipc/replies";

const RETURN_LABEL: Record<string, string> = { historical_long_term: "Historical long-term", conservative: "Conservative", user_specified: "User-specified" };
const pct2 = (f: number | undefined) => (typeof f === "number" ? `${(f * 100).toFixed(2)}%` : "—");
const wholeDollars = (cents: number) => `$${Math.round(cents / 100).toLocaleString()}`;

// What a rate control says once it has changed the stored rate.
export const rateSavedText = (pct: number) => `Your contribution is now ${Number(pct.toFixed(2))}% of pay — saved to your TSP profile, so Your info and every figure use it.`;

export function TspGlance({ profile, historical, cautious, mode, sepYear, year, onRate, agency = true, systemName = "FERS", savedHere = false }: { profile: TspProfile; historical: Projection | null; cautious: Projection | null; mode: Basis; sepYear: number; year: number; onRate: (r: number) => void; agency?: boolean; systemName?: string; savedHere?: boolean }) {
  const [slider, setSlider] = useState(profile.empPct);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => setSlider(profile.empPct), [profile.empPct]);
  const pay = Math.round((profile.annualBasicPayDollars || 0) * 100);
  const projected = historical ? convert(historical.projectedBalanceCents, mode, "retirement", sepYear, year) : null;
  const rate = profile.empPct;
  // The slider must reach a saved rate above 20 % so a touch does not cut it.
  const sliderMax = Math.max(20, Math.ceil(rate / 5) * 5);
  const assumed = assumedReturn(profile.forwardReturnAssumption, historical, cautious);
  return (
    <Card>
      <CardHeader title="TSP at a glance" right="Profile · live" />
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline" }}>
        <span style={{ fontSize: fs(12), color: tb.ink2 }}>Contribution rate</span>
        <span data-tsp-rate="" style={{ fontFamily: tb.serif, fontSize: fs(24), color: rate >= 5 ? tb.emerald : tb.amber }}>{slider.toFixed(1)}%</span>
      </div>
      <input type="range" aria-label="TSP employee contribution percentage" min={0} max={sliderMax} step={0.5} value={slider} style={{ width: "100%" }}
        onChange={(e) => {
          const v = Number(e.target.value);
          setSlider(v);
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(() => onRate(v), 600);
        }} />
      <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(10), color: tb.ink2 }}><span>0%</span>{agency && <span>↑ full match at 5%</span>}<span>{sliderMax}%</span></div>
      <p data-rate-saved="" role="status" style={{ fontSize: fs(12), color: savedHere ? tb.teal : tb.ink2 }}>
        {savedHere ? rateSavedText(profile.empPct) : "Moving the slider changes your saved contribution rate."}
      </p>
      {agency ? (
        <p data-match-note="" style={{ fontSize: fs(12), color: rate >= 5 ? tb.emerald : tb.amber }}>
          {rate >= 5 ? "Full match captured. Every dollar past 5% still grows tax-free, but your agency won't add any more." : `Leaving ${formatCents(matchLostCents(rate, pay))}/yr in agency match on the table. Bump to 5% to capture the full 1% + 4% match.`}
        </p>
      ) : (
        <p data-match-note="" style={{ fontSize: fs(12), color: tb.ink2 }}>
          {`Under ${systemName} your agency adds nothing to your TSP (only FERS and uniformed-services members get agency contributions), so everything in it is what you put in.`}
        </p>
      )}
      <Row label="Current balance" value={formatCents(Math.round((profile.currentBalanceDollars || 0) * 100))} />
      <Row label="Allocation" value={allocationText(profile)} />
      <Row label="Trad / Roth split" value={`${Math.round(100 - (profile.rothPct || 0))}% / ${Math.round(profile.rothPct || 0)}%`} />
      <Row label="Annual basic pay" value={formatCents(pay)} />
      <Row label="Return assumption" value={<span data-return-assumption="">{`${RETURN_LABEL[profile.forwardReturnAssumption] ?? profile.forwardReturnAssumption}${assumed === null ? "" : ` · ${pct2(assumed)}`}`}</span>} />
      <Row label="Projected at retirement" value={projected === null ? "—" : formatCents(projected)} />
      <Row label="4% rule annual draw" value={projected === null ? "—" : formatCents(Math.round(projected * 0.04))} />
    </Card>
  );
}

export function TspOutlook({ historical, cautious, mode, year, mcAvailable, range, onRange, dist, mcRunning }: { historical: Projection | null; cautious: Projection | null; mode: Basis; year: number; mcAvailable: boolean; range: boolean; onRange: (on: boolean) => void; dist: Distribution | null; mcRunning: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  if (!historical || !cautious) {
    return (
      <Card>
        <CardHeader title="TSP balance · projected to retirement" />
        <p style={{ fontSize: fs(13), color: tb.ink2 }}>Set a birth date, separation date, and TSP balance to see how your balance could grow until retirement. The chart compares two outlooks: long-term historical returns and a more cautious version (each fund's return lowered by 2 percentage points).</p>
      </Card>
    );
  }
  const rows = (p: Projection) => (p.yearlyBreakdown ?? []).map((r) => ({ ...r, v: mode === "real" ? Math.round(r.endBalanceCents / 1.03 ** (r.year - year)) : r.endBalanceCents }));
  const h = rows(historical);
  const c = rows(cautious);
  const lastYear = h.length ? h[h.length - 1].year : year;
  const adj = (v: number) => (mode === "real" ? Math.round(v / 1.03 ** (lastYear - year)) : v);
  const hEnd = adj(historical.projectedBalanceCents);
  const cEnd = adj(cautious.projectedBalanceCents);
  const d = range && dist ? { p10: adj(dist.p10), p50: adj(dist.p50), p90: adj(dist.p90) } : null;
  const W = 720, H = 240, m = { l: 56, r: 16, t: 14, b: 28 };
  const top = Math.max(1, ...h.map((r) => r.v), ...c.map((r) => r.v), d?.p90 ?? 0);
  const n = h.length;
  const x = (i: number) => m.l + (n > 1 ? (i / (n - 1)) * (W - m.l - m.r) : 0);
  const y = (v: number) => m.t + (1 - v / top) * (H - m.t - m.b);
  const path = (rs: { v: number }[]) => rs.map((r, i) => `${i ? "L" : "M"}${x(i).toFixed(1)} ${y(r.v).toFixed(1)}`).join(" ");
  const every = Math.ceil(n / 6);
  const tiles = d
    ? [["Low outcome · 10th", d.p10, "worse than this 1 in 10 times"], ["Typical · median", d.p50, "half the futures, above or below"], ["High outcome · 90th", d.p90, "better than this 1 in 10 times"]]
    : hover !== null && h[hover] && c[hover]
      ? [[`Historical · ${h[hover].year}`, h[hover].v, `age ${h[hover].ageAtYearEnd}`], [`Cautious · ${c[hover].year}`, c[hover].v, `age ${c[hover].ageAtYearEnd}`], ["Difference", h[hover].v - c[hover].v, "at hovered year"]]
      : [["Historical · at retirement", hEnd, `${pct2(historical.averageWeightedReturn)} average return`], ["Cautious · at retirement", cEnd, `${pct2(cautious.averageWeightedReturn)} average return`], ["Difference", hEnd - cEnd, "at retirement"]];
  return (
    <Card>
      <CardHeader title="TSP balance · projected to retirement" right={mcAvailable ? <button type="button" style={buttonStyle} title="Run a 1,000-simulation Monte Carlo on your TSP balance" onClick={() => onRange(!range)}>{range ? "Hide range" : "Show range of outcomes"}</button> : undefined} />
      {mcRunning && <p style={{ fontSize: fs(12), color: tb.teal }}>Simulating 1,000 possible futures…</p>}
      <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 8 }}>
        {tiles.map(([label, v, sub]) => (
          <div key={String(label)} data-outlook-tile="">
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>{label}</div>
            <div style={{ fontFamily: tb.serif, fontSize: fs(20) }}>{wholeDollars(v as number)}</div>
            <div style={{ fontSize: fs(10), color: tb.ink2 }}>{sub}</div>
          </div>
        ))}
      </div>
      {n < 2 ? (
        <p style={{ fontSize: fs(12), color: tb.ink2 }}>Need at least two projected years to render the chart.</p>
      ) : (
        <svg viewBox={`0 0 ${W} ${H}`} width="100%" role="img" aria-label="TSP balance projection — historical-long-term and conservative bands"
          onPointerMove={(e) => {
            const r = (e.currentTarget as SVGElement).getBoundingClientRect();
            const px = ((e.clientX - r.left) / r.width) * W;
            setHover(Math.max(0, Math.min(n - 1, Math.round(((px - m.l) / (W - m.l - m.r)) * (n - 1)))));
          }}
          onPointerLeave={() => setHover(null)}>
          {[0, 0.25, 0.5, 0.75, 1].map((q) => (
            <g key={q}>
              <line x1={m.l} x2={W - m.r} y1={y(top * q)} y2={y(top * q)} stroke={tb.borderRow} strokeDasharray="2 4" />
              <text x={m.l - 6} y={y(top * q) + 3} textAnchor="end" fontSize={10} fill={tb.ink2}>{axisLabel((top * q) / 100)}</text>
            </g>
          ))}
          <path d={`${path(h)} L${x(n - 1)} ${y(0)} L${x(0)} ${y(0)} Z`} fill={tb.emerald} opacity={0.12} />
          <path d={path(h)} fill="none" stroke={tb.emerald} strokeWidth={2} />
          <path d={path(c)} fill="none" stroke={tb.amber} strokeWidth={2} strokeDasharray="6 4" />
          {h.map((r, i) => (i === 0 || i === n - 1 || i % every === 0 ? <text key={r.year} x={x(i)} y={H - 8} textAnchor="middle" fontSize={10} fill={tb.ink2}>{r.year}</text> : null))}
          {d && (
            <g>
              <line x1={x(n - 1)} x2={x(n - 1)} y1={y(d.p90)} y2={y(d.p10)} stroke={tb.teal} />
              {(["p10", "p50", "p90"] as const).map((k) => (
                <g key={k}><circle cx={x(n - 1)} cy={y(d[k])} r={4} fill={tb.teal} /><text x={x(n - 1) - 8} y={y(d[k]) + 3} textAnchor="end" fontSize={10} fill={tb.ink1}>{k.toUpperCase()}</text></g>
              ))}
            </g>
          )}
          {hover !== null && <line x1={x(hover)} x2={x(hover)} y1={m.t} y2={H - m.b} stroke={tb.borderHi} />}
        </svg>
      )}
      <div style={{ display: "flex", gap: 14, fontSize: fs(11), color: tb.ink2, flexWrap: "wrap" }}>
        <span><span aria-hidden="true" style={{ color: tb.emerald }}>━</span> Historical long-term</span>
        <span><span aria-hidden="true" style={{ color: tb.amber }}>┅</span> Cautious (2% lower per fund)</span>
        {d && <span><span aria-hidden="true" style={{ color: tb.teal }}>●</span> 1,000-run range (P10, P50, P90)</span>}
        <span style={{ marginLeft: "auto" }}>Hover to read a year</span>
      </div>
      <p style={{ fontSize: fs(11), color: tb.ink2 }}>
        {d ? "We simulated 1,000 ways the market could move and ranked the ending balances. 'Low' is the 10th-percentile outcome, 'Typical' is the median, 'High' is the 90th. Your real result will land somewhere in this band." : historical.projectionWarningLanguage || "These numbers assume yearly growth on top of your current TSP allocation, your contribution rate, and your agency match. Real returns will be different."}
      </p>
    </Card>
  );
}

export function TspWhatIfs({ value, running, mode, sepYear, year }: { value: Scenarios | null; running: boolean; mode: Basis; sepYear: number; year: number }) {
  const cv = (c: number) => convert(c, mode, "retirement", sepYear, year) ?? 0;
  return (
    <Card>
      <CardHeader title="TSP what-if scenarios" />
      {!value ? (
        <p style={{ fontSize: fs(13), color: tb.ink2 }}>{running ? "Running TSP what-ifs…" : "We need a FERS or BRS profile with a birth date and separation date to run these what-ifs."}</p>
      ) : (
        <>
          <p style={{ fontSize: fs(13) }}>Current path: {formatCents(cv(value.baselineProjectedBalanceCents))} · average return {pct2(value.baselineAverageReturn)}</p>
          <table style={{ width: "100%", fontSize: fs(12), borderCollapse: "collapse" }}>
            <thead><tr style={{ textAlign: "left", color: tb.ink2 }}><th>What-if</th><th>At retirement</th><th>Change vs. current</th><th>%</th></tr></thead>
            <tbody>
              {value.scenarios.map((s) => {
                const delta = cv(s.deltaFromBaselineCents);
                return (
                  <tr key={s.name} style={{ borderTop: `1px solid ${tb.borderRow}` }}>
                    <td>{s.name}{s.hitContributionLimit ? " (cap hit)" : ""}{s.rothMandateTriggered ? " (Roth mandate)" : ""}</td>
                    <td>{formatCents(cv(s.projectedBalanceCents))}</td>
                    <td style={{ color: delta > 0 ? tb.emerald : delta < 0 ? tb.amber : tb.ink1 }}>{delta > 0 ? "+" : ""}{formatCents(delta)}</td>
                    <td>{(s.deltaPercent * 100).toFixed(1)}%</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {value.scenarios.flatMap((s) => [s.contributionLimitWarning, s.rothMandateNote].filter(Boolean).map((note, i) => <Note key={`${s.name}${i}`} tone="amber" style={{ marginTop: 8 }}>{s.name}: {note}</Note>))}
        </>
      )}
    </Card>
  );
}

export function LimitCard({ limits, profile, year, onRate, savedHere = false, ageKnown = true }: { limits: Limits | null; profile: TspProfile; year: number; onRate: (r: number) => void; savedHere?: boolean; ageKnown?: boolean }) {
  if (!limits) return null;
  // The room is the limit with the age's catch-up: at 50 and over more can go in.
  const f = limitFigures(profile.annualBasicPayDollars, profile.empPct, limits.totalAllowedCents || limits.electiveDeferralCents);
  const type = limits.catchupType;
  const foot = !ageKnown ? "Set your date of birth on Your info to see whether a catch-up applies (it opens at 50)."
    : limits.catchupClassification?.trim()
    ? limits.catchupClassification
    : type === "super" ? "You qualify for the higher catch-up amount — ages 60–63 can contribute extra on top of the regular limit."
      : type === "standard" ? "Catch-up active — at age 50 or older, you can add extra contributions on top of the regular limit."
        : "Under age 50, so no catch-up yet. The regular catch-up opens at 50; the higher catch-up window opens at 60.";
  return (
    <Card>
      <CardHeader title="How close are you to the IRS yearly contribution limit?" right={`${year} · 26 pay periods`} />
      <div role="img" aria-label={`You: ${formatCents(f.yours)} of ${formatCents(f.limit)}`} style={{ position: "relative", height: 10, background: tb.borderRow, borderRadius: 5 }}>
        <div style={{ width: `${f.fill * 100}%`, height: 10, background: f.atLimit ? tb.emerald : tb.amber, borderRadius: 5 }} />
        {[25, 50, 75].map((t) => <span key={t} aria-hidden="true" style={{ position: "absolute", left: `${t}%`, top: 0, width: 1, height: 10, background: tb.border }} />)}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(11), color: tb.ink2 }}><span>$0</span><span>You: {formatCents(f.yours)}</span><span>{f.limit > limits.electiveDeferralCents ? "Limit with catch-up" : "Limit"}: {formatCents(f.limit)}</span></div>
      <Row label={`Your yearly contribution (${profile.empPct.toFixed(1)}% of pay)`} value={formatCents(f.yours)} />
      <Row label={`IRS yearly limit (${year})`} value={formatCents(limits.electiveDeferralCents)} />
      <Row label={type === "super" ? "Higher catch-up (ages 60–63)" : type === "standard" ? "Catch-up (age 50 and over)" : "Catch-up (starts at age 50)"} value={limits.catchupCents ? formatCents(limits.catchupCents) : "—"} />
      <Row label="How far from the limit" value={f.atLimit ? <span style={{ color: tb.emerald }}>At the limit</span> : <span style={{ color: tb.amber }}>{formatCents(f.gap)}</span>} />
      <Row label="Per pay period" value={f.perPeriod === null ? "—" : `${formatCents(f.perPeriod)} to max out`} />
      <div role="group" aria-label="Quick bump" style={{ display: "flex", gap: 6, alignItems: "center", marginTop: 10, flexWrap: "wrap" }}>
        <span style={{ fontSize: fs(12), color: tb.ink2 }}>Quick bump</span>
        {f.bumps.map((b) => (
          <button key={b} type="button" data-bump="" aria-pressed={Math.abs(profile.empPct - b) <= 0.05} style={{ ...buttonStyle, background: Math.abs(profile.empPct - b) <= 0.05 ? tb.surfaceHi : tb.surface }} onClick={() => onRate(b)}>{b}%</button>
        ))}
        {f.maxRate !== null && <span style={{ fontSize: fs(11), color: tb.ink2 }}>{f.maxRate}% = max out the cap on your pay</span>}
      </div>
      <p data-rate-saved="" role="status" style={{ fontSize: fs(12), color: savedHere ? tb.teal : tb.ink2 }}>
        {savedHere ? rateSavedText(profile.empPct) : "A quick bump changes your saved contribution rate."}
      </p>
      <p style={{ fontSize: fs(11), color: tb.ink2 }}>{foot}</p>
    </Card>
  );
}
