// Small pieces the hub's tabs share.
import type { CSSProperties, ReactNode } from "react";

import { formatLedgerCents } from "../../format/money";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";

// A label stays on one line: beside a text that wraps, the button keeps its width.
export const btn: CSSProperties = { padding: "5px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, fontSize: fs(12), cursor: "pointer", whiteSpace: "nowrap" };
export const primary: CSSProperties = { ...btn, background: tb.emeraldDeep, color: tb.emeraldDeepInk, border: "none", fontWeight: 600 };
export const input: CSSProperties = { background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 6, padding: "6px 8px", fontSize: fs(13) };
export const field: CSSProperties = { display: "flex", flexDirection: "column", gap: 4, fontSize: fs(12), color: tb.ink2 };

export function Panel({ title, children, right }: { title?: ReactNode; children: ReactNode; right?: ReactNode }) {
  return (
    <section style={{ background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 14, padding: 18, marginTop: 14 }}>
      {(title !== undefined || right !== undefined) && (
        <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 10 }}>
          {title !== undefined && <h3 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(18), margin: 0 }}>{title}</h3>}
          {right}
        </div>
      )}
      {children}
    </section>
  );
}

export function Pill({ color, children, title }: { color: string; children: ReactNode; title?: string }) {
  return (
    // A row of its own: an icon inside is a block and would otherwise break the pill in two.
    <span title={title} style={{ display: "inline-flex", alignItems: "center", gap: 4, fontFamily: tb.mono, fontSize: fs(10), color, border: `1px solid color-mix(in srgb, ${color} 40%, transparent)`, borderRadius: 999, padding: "1px 8px", whiteSpace: "nowrap" }}>{children}</span>
  );
}

// A row's amount as the Transactions page shows it.
export const LedgerAmount = ({ cents }: { cents: number }) => (
  <span className="tb-num" data-ledger-amount="" style={{ color: cents > 0 ? tb.ink1 : tb.emerald, whiteSpace: "nowrap" }}>{formatLedgerCents(cents)}</span>
);

export const note: CSSProperties = { color: tb.ink2, fontSize: fs(13), margin: "6px 0" };
