// Shown until the user has acknowledged that Tobrink gives no financial advice.
import { ShieldCheck } from "lucide-react";
import { useRef, useState } from "react";

import { useIntent, type Outcome } from "../app/intent";
import { reportIpcError } from "../ipc/errors";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { useFocusTrap } from "./useFocusTrap";

export const ACK_KEY = "ACK_DISCLAIMER_AT";

export function DisclaimerModal({ onAcknowledged }: { onAcknowledged: (at: string) => void }) {
  const card = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const [saving, setSaving] = useState(false);
  const saver = useIntent<Outcome<unknown>>();
  useFocusTrap(card, { initial: button });
  const acknowledge = async () => {
    setSaving(true);
    const at = new Date().toISOString();
    const o = await saver.run({ intent: "acknowledge_disclaimer", at });
    if (o !== null && !("failure" in o)) {
      onAcknowledged(at);
      return;
    }
    reportIpcError(o?.failure ?? "internal_error", "Recording acknowledgment");
    setSaving(false);
  };
  return (
    <div role="dialog" aria-modal="true" aria-labelledby="tb-disclaimer-title" style={{ position: "fixed", inset: 0, zIndex: 80, background: "rgba(0,0,0,0.85)", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div ref={card} style={{ width: 560, maxWidth: "calc(100vw - 32px)", background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 16, padding: 28, boxShadow: tb.elev3 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 6, color: tb.amber, fontSize: fs(11) }}><ShieldCheck size={14} aria-hidden="true" />Before you begin</div>
        <h2 id="tb-disclaimer-title" style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(26), margin: "10px 0" }}>Tobrink is an analytical tool, not financial advice</h2>
        <p style={{ color: tb.ink2, fontSize: fs(14), lineHeight: 1.6 }}>Tobrink provides educational information and analysis of your financial data. It is not investment advice and does not constitute a recommendation to buy, sell, or hold any security. Consult a licensed fiduciary for personalised advice.</p>
        <p style={{ color: tb.ink2, fontSize: fs(14), lineHeight: 1.6 }}>By continuing you confirm that you understand Tobrink does not provide buy / sell / hold / rebalance recommendations, does not move money on your behalf, and that any computation here is informational. We log this acknowledgment with a timestamp.</p>
        <button ref={button} type="button" disabled={saving} onClick={() => void acknowledge()}
          style={{ width: "100%", marginTop: 12, padding: "11px 18px", borderRadius: 8, border: "none", background: tb.emeraldDeep, color: tb.emeraldDeepInk, fontWeight: 600, fontSize: fs(14), cursor: "pointer" }}>
          {saving ? "Recording…" : "I understand — continue to Tobrink"}
        </button>
      </div>
    </div>
  );
}
