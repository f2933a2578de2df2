// Balance curve over net-flow bars, with the threshold line and a hover tooltip.
import { useState } from "react";

import { formatCents, formatSignedCents } from "../../format/money";
import { tb } from "../../theme/tokens";
import type { ForecastMonth } from "./logic";

const W = 900, H = 260, L = 56, R = 14, T = 12, B = 36;
const axis = (c: number) => {
  const d = Math.abs(c) / 100;
  const sign = c < 0 ? "−" : "";
  if (d >= 1_000_000) return `${sign}$${(d / 1_000_000).toFixed(1)}M`;
  if (d >= 1_000) return `${sign}$${(d / 1_000).toFixed(1)}K`;
  return `${sign}$${Math.round(d)}`;
};
const label = (month: string) => {
  const [y, m] = month.split("-").map(Number);
  return `${new Date(Date.UTC(y, m - 1, 1)).toLocaleDateString("en-US", { month: "short", timeZone: "UTC" })} ${String(y).slice(2)}`;
};

export function ForecastChart({ months, threshold }: { months: ForecastMonth[]; threshold: number | null }) {
  const [hover, setHover] = useState<number | null>(null);
  const plotW = W - L - R;
  const plotH = H - T - B;
  const bandH = plotH * 0.7;
  const netTop = T + bandH + 4;
  const netH = H - B - netTop;
  const values = [...months.map((m) => m.endingBalanceCents), 0, ...(threshold != null ? [threshold] : [])];
  const min = Math.min(...values);
  const span = Math.max(...values) - min || 1;
  const x = (i: number) => L + (months.length === 1 ? plotW / 2 : (i / (months.length - 1)) * plotW);
  const y = (v: number) => T + bandH - ((v - min) / span) * bandH;
  const pts = months.map((m, i) => [x(i), y(m.endingBalanceCents)] as const);
  let line = `M${pts[0][0]},${pts[0][1]}`;
  for (let i = 1; i < pts.length; i++) {
    const mx = (pts[i - 1][0] + pts[i][0]) / 2;
    line += ` C${mx},${pts[i - 1][1]} ${mx},${pts[i][1]} ${pts[i][0]},${pts[i][1]}`;
  }
  const area = `${line} L${pts[pts.length - 1][0]},${T + bandH} L${pts[0][0]},${T + bandH} Z`;
  const maxNet = Math.max(1, ...months.map((m) => Math.abs(m.netCashFlowCents)));
  const barW = Math.max(2, (plotW * 0.6) / months.length);
  const mid = netTop + netH / 2;
  const every = Math.ceil(months.length / 6);
  const hm = hover !== null ? months[hover] : null;
  return (
    <div style={{ position: "relative" }}>
      <svg viewBox={`0 0 ${W} ${H}`} width="100%" role="img" aria-label="Projected monthly balance with net cash flow"
        onPointerMove={(e) => {
          const r = (e.currentTarget as SVGSVGElement).getBoundingClientRect();
          const px = ((e.clientX - r.left) / r.width) * W;
          let best = 0;
          months.forEach((_, i) => { if (Math.abs(x(i) - px) < Math.abs(x(best) - px)) best = i; });
          setHover(best);
        }}
        onPointerLeave={() => setHover(null)}>
        <defs>
          <linearGradient id="tb-forecast-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={tb.emerald} stopOpacity={0.32} />
            <stop offset="100%" stopColor={tb.emerald} stopOpacity={0} />
          </linearGradient>
        </defs>
        {[0, 1, 2, 3].map((k) => {
          const v = min + (span * k) / 3;
          return (
            <g key={k}>
              <line x1={L} x2={W - R} y1={y(v)} y2={y(v)} stroke={tb.borderRow} strokeDasharray="3 4" />
              <text x={L - 6} y={y(v) + 3} textAnchor="end" fontSize={10} fill={tb.ink3}>{axis(v)}</text>
            </g>
          );
        })}
        {threshold != null && (
          <g>
            <line x1={L} x2={W - R} y1={y(threshold)} y2={y(threshold)} stroke={tb.amber} strokeDasharray="6 4" />
            <text x={W - R} y={y(threshold) - 4} textAnchor="end" fontSize={10} fill={tb.amber}>threshold {formatCents(threshold)}</text>
          </g>
        )}
        <path d={area} fill="url(#tb-forecast-fill)" />
        <path d={line} fill="none" stroke={tb.emerald} strokeWidth={2} />
        {months.map((m, i) => {
          const h = Math.max(1, (Math.abs(m.netCashFlowCents) / maxNet) * (netH / 2));
          return <rect key={m.month} x={x(i) - barW / 2} y={m.netCashFlowCents >= 0 ? mid - h : mid} width={barW} height={h} fill={m.netCashFlowCents >= 0 ? tb.emerald : tb.rose} opacity={0.7} />;
        })}
        <circle cx={pts[pts.length - 1][0]} cy={pts[pts.length - 1][1]} r={4} fill={tb.emerald} />
        {months.map((m, i) => (i === 0 || i === months.length - 1 || i % every === 0 ? <text key={m.month} x={x(i)} y={H - 10} textAnchor="middle" fontSize={10} fill={tb.ink3}>{label(m.month)}</text> : null))}
        {hover !== null && (
          <g>
            <line x1={x(hover)} x2={x(hover)} y1={T} y2={H - B} stroke={tb.borderHi} />
            <circle cx={pts[hover][0]} cy={pts[hover][1]} r={6} fill="none" stroke={tb.emerald} strokeWidth={2} />
          </g>
        )}
      </svg>
      {hm && hover !== null && (
        <div role="tooltip" style={{ position: "absolute", top: 8, [hover > months.length / 2 ? "right" : "left"]: hover > months.length / 2 ? `${100 - (x(hover) / W) * 100 + 1}%` : `${(x(hover) / W) * 100 + 1}%`, background: tb.canvasRaised, border: `1px solid ${tb.border}`, borderRadius: 8, padding: 8, fontSize: 12, pointerEvents: "none" }}>
          <div>{label(hm.month)}</div>
          <div>Balance {formatCents(hm.endingBalanceCents)}</div>
          <div>Inflow +{formatCents(hm.inflowsCents + hm.actualInflowsCents)}</div>
          <div>Outflow −{formatCents(hm.recurringOutflowsCents + hm.variableOutflowsP50Cents + hm.actualOutflowsCents)}</div>
          {hm.plannedEventsCents !== 0 && <div style={{ color: hm.plannedEventsCents < 0 ? tb.emerald : tb.rose }}>Planned {hm.plannedEventsCents < 0 ? "+" : "−"}{formatCents(Math.abs(hm.plannedEventsCents))}</div>}
          <div>Net {formatSignedCents(hm.netCashFlowCents)}</div>
        </div>
      )}
      <div style={{ display: "flex", gap: 14, fontSize: 10, color: tb.ink3, fontFamily: tb.mono }}>
        <span>BALANCE</span><span style={{ color: tb.emerald }}>NET +</span><span style={{ color: tb.rose }}>NET −</span>{threshold != null && <span style={{ color: tb.amber }}>THRESHOLD</span>}
      </div>
    </div>
  );
}
