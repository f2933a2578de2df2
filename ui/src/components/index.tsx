// The cards, labels and page frame every page shares.
import type { CSSProperties, ReactNode } from "react";

import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";

export type Tone = "ink" | "emerald" | "rose" | "amber" | "teal";
export const TONE_COLOR: Record<Tone, string> = { ink: tb.ink1, emerald: tb.emerald, rose: tb.rose, amber: tb.amber, teal: tb.teal };

export interface CardProps {
  density?: "default" | "compact";
  tone?: Tone;
  accent?: "none" | "top-bar" | "corner-glow";
  accentColor?: string;
  eyebrow?: ReactNode;
  value?: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
  style?: CSSProperties;
  "aria-label"?: string;
}

export function Card({ density = "default", tone = "ink", accent = "none", accentColor, eyebrow, value, sub, children, style, ...rest }: CardProps) {
  const color = accentColor ?? TONE_COLOR[tone];
  const compactBar = density === "compact" && accent === "top-bar";
  const frame: CSSProperties =
    density === "default"
      ? { background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 16, padding: 24, boxShadow: tb.elev1 }
      : { background: tb.canvasRaised, border: `1px solid ${tb.borderRow}`, borderRadius: compactBar ? 12 : 10, padding: compactBar ? "14px 14px 12px" : "10px 12px" };
  return (
    <div style={{ position: "relative", overflow: "hidden", ...frame, ...style }} aria-label={rest["aria-label"]}>
      {accent === "corner-glow" && (
        <div aria-hidden="true" style={{ position: "absolute", width: 360, height: 360, top: -150, right: -150, borderRadius: "50%", background: `radial-gradient(circle, ${color} 0%, transparent 65%)`, opacity: 0.1, pointerEvents: "none" }} />
      )}
      {accent === "top-bar" && (
        <div aria-hidden="true" style={{ position: "absolute", top: 0, left: 0, right: 0, height: 2, background: color, opacity: tone === "ink" ? 0.5 : 0.8 }} />
      )}
      {eyebrow !== undefined && (
        <div style={compactBar ? { fontFamily: tb.sans, fontSize: fs(10), color: tb.ink3 } : { fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3, letterSpacing: "0.1em" }}>{eyebrow}</div>
      )}
      {value !== undefined && (
        <div className="tb-num" style={{ fontFamily: tb.serif, fontSize: fs(compactBar ? 24 : 19), color: compactBar ? color : TONE_COLOR[tone] }}>{value}</div>
      )}
      {sub !== undefined && <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 }}>{sub}</div>}
      {children}
    </div>
  );
}

const ACCENT: Record<"emerald" | "amber" | "teal", string> = { emerald: tb.emerald, amber: tb.amber, teal: tb.teal };

export function SectionLabel({ label, hint, accent = "emerald", noRule, style }: { label: ReactNode; hint?: ReactNode; accent?: "emerald" | "amber" | "teal"; noRule?: boolean; style?: CSSProperties }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 10, fontFamily: tb.mono, fontSize: fs(11), letterSpacing: "0.16em", color: ACCENT[accent], ...style }}>
      {!noRule && <span aria-hidden="true" style={{ width: 28, height: 1, background: ACCENT[accent], opacity: 0.7 }} />}
      <span>{label}</span>
      {hint !== undefined && <span style={{ color: tb.ink3 }}>{hint}</span>}
    </div>
  );
}

export type PillStatus = "ok" | "attention" | "stale" | "behind" | "neutral";
const PILL: Record<PillStatus, string> = { ok: tb.emerald, attention: tb.amber, stale: tb.ink3, behind: tb.rose, neutral: tb.ink3 };

export function StatusPill({ status, label, pulse, trail, style }: { status: PillStatus; label: ReactNode; pulse?: boolean; trail?: ReactNode; style?: CSSProperties }) {
  const c = PILL[status];
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 6, padding: "2px 8px", borderRadius: 999, fontFamily: tb.mono, fontSize: fs(9), letterSpacing: "0.12em", color: c, border: `1px solid color-mix(in srgb, ${c} 25%, transparent)`, background: `color-mix(in srgb, ${c} 6%, transparent)`, ...style }}>
      <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: "50%", background: c, animation: pulse ? "tb-pulse 2.4s infinite" : undefined }} />
      {label}
      {trail !== undefined && <span style={{ opacity: 0.67 }}>· {trail}</span>}
    </span>
  );
}

export interface Tile {
  label: ReactNode;
  value: ReactNode;
  sub?: ReactNode;
  tone?: Tone;
}

export function StatTiles({ tiles, columns, style }: { tiles: Tile[]; columns?: string; style?: CSSProperties }) {
  return (
    <div style={{ display: "grid", gap: 12, gridTemplateColumns: columns ?? `repeat(${tiles.length}, minmax(0, 1fr))`, ...style }}>
      {tiles.map((t, i) => (
        <Card key={i} density="compact" accent="top-bar" tone={t.tone ?? "ink"} eyebrow={t.label} value={t.value} sub={t.sub} />
      ))}
    </div>
  );
}

// The privacy line is the page's own: a page that sends figures out says so.
export function SurfaceFooter({ version = "Tobrink", privacy = "Kept on this computer; sent out only to the services you use", style }: { version?: string; privacy?: string; style?: CSSProperties }) {
  return (
    <div style={{ marginTop: 36, paddingTop: 12, borderTop: `1px solid ${tb.border}`, display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3, ...style }}>
      <span>{version}</span>
      <span>{privacy}</span>
    </div>
  );
}

export interface SurfacePageProps {
  eyebrow: ReactNode;
  title: ReactNode;
  openingSummary?: ReactNode;
  summary?: ReactNode;
  accent?: "emerald" | "amber";
  children?: ReactNode;
  style?: CSSProperties;
}

export function SurfacePage({ eyebrow, title, openingSummary, summary, accent = "emerald", children, style }: SurfacePageProps) {
  const color = accent === "amber" ? tb.amber : tb.emerald;
  const lede = openingSummary ?? summary;
  return (
    <div data-v2-surface="" className="tb-num" style={style}>
      <div style={{ display: "flex", alignItems: "center", gap: 10, color, fontFamily: tb.sans, fontSize: fs(11) }}>
        <span aria-hidden="true" style={{ width: 28, height: 2, background: color, opacity: 0.85 }} />
        <span>{eyebrow}</span>
      </div>
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, letterSpacing: "-0.025em", lineHeight: 1.08, maxWidth: 860, margin: "12px 0 0" }}>{title}</h1>
      {lede !== undefined && (
        <p data-v2-opening-summary="" style={{ fontSize: fs(17), color: tb.ink2, lineHeight: 1.6, maxWidth: 720, margin: "32px 0 0" }}>{lede}</p>
      )}
      <div style={{ marginTop: 32 }}>{children}</div>
    </div>
  );
}

// A busy button keeps its visible text as its name. The change is told by a live
// region beside it, not inside it (a status inside a button drops out of the button's
// name), and present before it fills, so that it is announced.
export function BusyNote({ text }: { text: string }) {
  return <span role="status" className="tb-sr-only">{text}</span>;
}
