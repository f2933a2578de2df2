// Small form pieces the retirement, loan and profile pages share.
import { useId, type CSSProperties, type ReactNode } from "react";

import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";

export const inputStyle: CSSProperties = { width: "100%", padding: "7px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, fontSize: fs(13), boxSizing: "border-box" };
export const buttonStyle: CSSProperties = { padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) };
export const helpStyle: CSSProperties = { fontSize: fs(11), color: tb.ink2, marginTop: 4, lineHeight: 1.5 };

// A labelled control: the child receives the id that the label points at.
export function Field({ label, help, children, style }: { label: ReactNode; help?: ReactNode; children: (id: string) => ReactNode; style?: CSSProperties }) {
  const id = useId();
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 4, ...style }}>
      <label htmlFor={id} style={{ fontSize: fs(12), color: tb.ink2 }}>{label}</label>
      {children(id)}
      {help !== undefined && <div style={helpStyle}>{help}</div>}
    </div>
  );
}

export function Note({ tone = "teal", children, style }: { tone?: "teal" | "amber" | "rose" | "emerald"; children: ReactNode; style?: CSSProperties }) {
  const c = tb[tone];
  return <div role={tone === "amber" || tone === "rose" ? "alert" : undefined} style={{ border: `1px solid color-mix(in srgb, ${c} 35%, transparent)`, background: `color-mix(in srgb, ${c} 8%, transparent)`, borderRadius: 10, padding: "10px 12px", fontSize: fs(12), color: tb.ink1, lineHeight: 1.5, ...style }}>{children}</div>;
}

export function Row({ label, value, style }: { label: ReactNode; value: ReactNode; style?: CSSProperties }) {
  return (
    <div style={{ display: "flex", justifyContent: "space-between", gap: 12, padding: "6px 0", borderBottom: `1px solid ${tb.borderRow}`, fontSize: fs(13), ...style }}>
      <span style={{ color: tb.ink2 }}>{label}</span>
      <span className="tb-num" style={{ textAlign: "right" }}>{value}</span>
    </div>
  );
}

export function CardHeader({ title, right }: { title: ReactNode; right?: ReactNode }) {
  return (
    <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", gap: 12, marginBottom: 12 }}>
      <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20), margin: 0 }}>{title}</h2>
      {right !== undefined && <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>{right}</span>}
    </div>
  );
}

export const grid2: CSSProperties = { display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(450px, 1fr))", gap: 16, marginTop: 16 };
export const formGrid: CSSProperties = { display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(200px, 1fr))", gap: 12 };
