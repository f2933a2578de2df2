// Our own SVG charts: area, stacked bar, donut, and a counting number.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";

import { formatMoney } from "../format/money";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { AREA_MARGIN, areaGeometry, areaLabel, defaultValueFormat, donutArcs, donutLabel, gridValues, nearestIndex, stackedBarLabel, type Point, type Segment } from "./geometry";

export type { Point, Segment };

export function CountUp({ value, format, duration = 900 }: { value: number; format: (v: number) => string; duration?: number }) {
  const [shown, setShown] = useState(value);
  const shownRef = useRef(value);
  useEffect(() => {
    if (duration <= 0 || typeof requestAnimationFrame === "undefined") {
      shownRef.current = value;
      setShown(value);
      return;
    }
    const from = shownRef.current;
    const start = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = Math.min(1, (now - start) / duration);
      const v = from + (value - from) * (1 - (1 - t) ** 3);
      shownRef.current = v;
      setShown(v);
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value, duration]);
  return <>{format(shown)}</>;
}

export interface AreaChartProps {
  points: Point[];
  accent?: string;
  glow?: string;
  height?: number;
  axis?: boolean;
  onHover?: (point: Point | null, index: number | null) => void;
  gridlines?: number;
  ariaLabel?: string;
  formatValue?: (v: number) => string;
  unit?: string;
}

export function AreaChart({ points, accent = tb.emerald, glow = tb.emeraldGlow, height = 220, axis = true, onHover, gridlines = 3, ariaLabel, formatValue = defaultValueFormat, unit }: AreaChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(560);
  const [hover, setHover] = useState<number | null>(null);
  const gid = useId().replace(/:/g, "");
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver((entries) => setWidth(entries[0].contentRect.width));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const g = areaGeometry(points, width, height, axis);
  const showAxis = axis && points.length > 1;
  return (
    <div ref={box} style={{ width: "100%" }}>
      <svg role="img" aria-label={ariaLabel ?? areaLabel(points, formatValue, unit)} width={g.width} height={height}
        onPointerMove={(e) => {
          if (!points.length) return;
          const rect = (e.currentTarget as SVGElement).getBoundingClientRect();
          const i = nearestIndex(e.clientX - rect.left, points.length, g.innerW, AREA_MARGIN.left);
          setHover(i);
          onHover?.(points[i], i);
        }}
        onPointerLeave={() => {
          setHover(null);
          onHover?.(null, null);
        }}>
        <defs>
          <linearGradient id={`tb-area-${gid}`} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={accent} stopOpacity={0.32} />
            <stop offset="100%" stopColor={accent} stopOpacity={0} />
          </linearGradient>
        </defs>
        {gridValues(g.min, g.span, gridlines).map((v, k) => (
          <line key={k} x1={0} x2={g.width - AREA_MARGIN.right} y1={g.y(v)} y2={g.y(v)} stroke={tb.borderRow} strokeDasharray="2 4" />
        ))}
        {g.area && <path d={g.area} fill={`url(#tb-area-${gid})`} />}
        {g.line && <path d={g.line} fill="none" stroke={accent} strokeWidth={1.75} strokeLinecap="round" strokeLinejoin="round" style={{ filter: `drop-shadow(0 0 6px ${glow})` }} />}
        {hover !== null && g.xy[hover] && (
          <g>
            <line x1={g.xy[hover][0]} x2={g.xy[hover][0]} y1={AREA_MARGIN.top} y2={g.baseline} stroke={tb.borderHi} />
            <circle cx={g.xy[hover][0]} cy={g.xy[hover][1]} r={4} fill={accent} stroke={tb.canvas} strokeWidth={2} />
          </g>
        )}
        {showAxis && (
          <>
            <text x={0} y={height - 8} fontFamily="var(--tb-font-mono)" fontSize={10} fill={tb.ink3}>{points[0].label}</text>
            <text x={g.width - AREA_MARGIN.right} y={height - 8} textAnchor="end" fontFamily="var(--tb-font-mono)" fontSize={10} fill={tb.ink3}>{points[points.length - 1].label}</text>
          </>
        )}
      </svg>
    </div>
  );
}

export function StackedBar({ segments, height = 10, gap = 2, radius = 2, ariaLabel }: { segments: Segment[]; height?: number; gap?: number; radius?: number; ariaLabel?: string }) {
  return (
    <div role="img" aria-label={ariaLabel ?? stackedBarLabel(segments)} style={{ display: "flex", width: "100%", height, gap }}>
      {segments.map((s, i) => (
        <div key={i} title={`${s.label} · ${formatMoney(s.cents)}`} style={{ flexGrow: Math.abs(s.cents), flexBasis: 0, background: s.color, borderRadius: radius }} />
      ))}
    </div>
  );
}

export function DonutChart({ segments, size = 120, ringWidth = 18, center, ariaLabel }: { segments: Segment[]; size?: number; ringWidth?: number; center?: ReactNode; ariaLabel?: string }) {
  const { r, c, arcs } = donutArcs(segments, size, ringWidth);
  return (
    <div style={{ position: "relative", width: size, height: size }}>
      <svg role="img" aria-label={ariaLabel ?? donutLabel(segments)} width={size} height={size} style={{ transform: "rotate(-90deg)" }}>
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke={tb.borderRow} strokeWidth={ringWidth} />
        {arcs.map((a, i) => (
          <circle key={i} cx={size / 2} cy={size / 2} r={r} fill="none" stroke={a.color} strokeWidth={ringWidth}
            strokeDasharray={`${a.length} ${c}`} strokeDashoffset={-a.start} style={{ transition: "stroke-dasharray 600ms" }} />
        ))}
      </svg>
      {center !== undefined && (
        <div style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", fontFamily: tb.serif, fontSize: fs(16) }}>{center}</div>
      )}
    </div>
  );
}
