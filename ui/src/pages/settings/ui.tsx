// Small controls the settings and rules pages share.
import type { ButtonHTMLAttributes, CSSProperties, ReactNode } from "react";

import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";

export function Btn({ tone = "ink", style, ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { tone?: "ink" | "emerald" | "rose" | "amber" }) {
  const color = tone === "ink" ? tb.ink1 : tb[tone];
  return (
    <button type="button" {...rest}
      style={{ padding: "6px 14px", borderRadius: 8, border: `1px solid ${tone === "ink" ? tb.border : color}`, background: tb.surface, color, cursor: rest.disabled ? "default" : "pointer", opacity: rest.disabled ? 0.6 : 1, fontSize: fs(13), ...style }} />
  );
}

export const inputStyle: CSSProperties = { padding: "6px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, fontSize: 13 };

export function Section({ title, children, tone, label }: { title: string; children: ReactNode; tone?: string; label?: string }) {
  return (
    <section aria-label={label ?? title} style={{ marginTop: 28, padding: 20, borderRadius: 14, border: `1px solid ${tone ?? tb.border}`, background: tb.canvasElevated }}>
      <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(22), margin: "0 0 12px" }}>{title}</h2>
      {children}
    </section>
  );
}

export const P = ({ children, style }: { children: ReactNode; style?: CSSProperties }) => (
  <p style={{ color: tb.ink2, fontSize: fs(13), lineHeight: 1.55, margin: "0 0 10px", ...style }}>{children}</p>
);

export function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label style={{ display: "flex", flexDirection: "column", gap: 4, fontSize: fs(12), color: tb.ink2, marginBottom: 10 }}>
      <span>{label}</span>
      {children}
    </label>
  );
}
