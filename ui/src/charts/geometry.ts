// Chart geometry and accessible descriptions, kept apart from React so tests can read them.
import { formatMoney } from "../format/money";

export interface Point {
  value: number;
  label?: string;
}

export const AREA_MIN_WIDTH = 280;
export const AREA_MARGIN = { top: 16, right: 12, bottomAxis: 28, bottomPlain: 8, left: 0 };

export function areaGeometry(points: Point[], width: number, height: number, axis: boolean) {
  const w = Math.max(AREA_MIN_WIDTH, width);
  const bottom = axis ? AREA_MARGIN.bottomAxis : AREA_MARGIN.bottomPlain;
  const innerW = w - AREA_MARGIN.left - AREA_MARGIN.right;
  const innerH = height - AREA_MARGIN.top - bottom;
  const values = points.map((p) => p.value);
  const min = values.length ? Math.min(...values) : 0;
  const max = values.length ? Math.max(...values) : 0;
  const span = max - min || 1;
  const x = (i: number) => AREA_MARGIN.left + (points.length > 1 ? (i / (points.length - 1)) * innerW : 0);
  const y = (v: number) => AREA_MARGIN.top + innerH - ((v - min) / span) * innerH;
  const xy = points.map((p, i) => [x(i), y(p.value)] as const);
  let line = "";
  xy.forEach(([px, py], i) => {
    if (i === 0) line = `M${px},${py}`;
    else {
      const [qx, qy] = xy[i - 1];
      const mx = (qx + px) / 2;
      line += ` C${mx},${qy} ${mx},${py} ${px},${py}`;
    }
  });
  const baseline = AREA_MARGIN.top + innerH;
  const area = xy.length ? `${line} L${xy[xy.length - 1][0]},${baseline} L${xy[0][0]},${baseline} Z` : "";
  return { width: w, min, max, span, x, y, xy, line, area, baseline, innerW, innerH };
}

export function gridValues(min: number, span: number, n: number): number[] {
  return Array.from({ length: n }, (_, k) => min + ((k + 1) / (n + 1)) * span);
}

export function nearestIndex(px: number, count: number, innerW: number, left = 0): number {
  if (count <= 1) return 0;
  const i = Math.round(((px - left) / innerW) * (count - 1));
  return Math.min(count - 1, Math.max(0, i));
}

export function defaultValueFormat(v: number): string {
  if (!Number.isFinite(v)) return "—";
  if (Math.abs(v) >= 1000) return Math.round(v).toLocaleString("en-US");
  return v.toLocaleString("en-US", { maximumFractionDigits: 2, useGrouping: false });
}

export function areaLabel(points: Point[], fmt: (v: number) => string = defaultValueFormat, unit?: string): string {
  if (points.length === 0) return "Area chart — no data";
  const u = (v: number) => (unit ? `${unit} ${fmt(v)}` : fmt(v));
  const first = points[0].value;
  const last = points[points.length - 1].value;
  const trend = last > first ? "trending up" : last < first ? "trending down" : "flat";
  const vs = points.map((p) => p.value);
  return `Area chart — ${points.length} ${points.length === 1 ? "point" : "points"}, ${trend}, from ${u(first)} to ${u(last)}, range ${u(Math.min(...vs))}–${u(Math.max(...vs))}`;
}

export interface Segment {
  label: string;
  cents: number;
  color: string;
}

function segmentList(segments: Segment[]): string {
  const total = segments.reduce((s, x) => s + Math.abs(x.cents), 0) || 1;
  return segments.map((s) => `${s.label} ${formatMoney(s.cents)} (${Math.round((Math.abs(s.cents) / total) * 100)}%)`).join(", ");
}

export const stackedBarLabel = (segments: Segment[]) =>
  segments.length === 0 ? "Stacked bar: no segments" : `Stacked bar — ${segmentList(segments)}`;

export const donutLabel = (segments: Segment[]) =>
  segments.length === 0 ? "Donut chart: no data" : `Donut chart — ${segmentList(segments)}`;

// Arc length and start offset of each segment along the ring.
export function donutArcs(segments: Segment[], size: number, ring: number) {
  const r = (size - ring) / 2;
  const c = 2 * Math.PI * r;
  const total = segments.reduce((s, x) => s + Math.abs(x.cents), 0) || 1;
  let start = 0;
  return {
    r,
    c,
    arcs: segments.map((s) => {
      const length = (Math.abs(s.cents) / total) * c;
      const arc = { length, start, color: s.color, label: s.label };
      start += length + 2;
      return arc;
    }),
  };
}
