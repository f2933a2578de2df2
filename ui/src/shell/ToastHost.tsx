// Shows the toast store, newest last, bottom right.
import { AlertCircle, AlertTriangle, CheckCircle2, Info, X } from "lucide-react";
import { useSyncExternalStore } from "react";

import { dismissToast, getToasts, pauseToast, resumeToast, subscribeToasts, type ToastKind } from "../ipc/toasts";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";

const LOOK: Record<ToastKind, { color: string; Icon: typeof Info }> = {
  info: { color: tb.teal, Icon: Info },
  success: { color: tb.emerald, Icon: CheckCircle2 },
  warning: { color: tb.amber, Icon: AlertTriangle },
  error: { color: tb.rose, Icon: AlertCircle },
};

export function ToastHost() {
  const toasts = useSyncExternalStore(subscribeToasts, getToasts, getToasts);
  if (toasts.length === 0) return null;
  return (
    <div aria-live="polite" aria-atomic="false" style={{ position: "fixed", right: 24, bottom: 24, zIndex: 60, display: "flex", flexDirection: "column", gap: 10, maxWidth: 380, width: "100%" }}>
      {toasts.map((t) => {
        const { color, Icon } = LOOK[t.kind];
        return (
          <div key={t.id} data-toast-kind={t.kind} role={t.kind === "error" ? "alert" : "status"} aria-live={t.kind === "error" ? "assertive" : undefined}
            onPointerEnter={() => pauseToast(t.id)} onPointerLeave={() => resumeToast(t.id)}
            onFocus={() => pauseToast(t.id)} onBlur={() => resumeToast(t.id)}
            style={{ display: "flex", gap: 10, alignItems: "flex-start", padding: "12px 14px", background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderLeft: `3px solid ${color}`, borderRadius: 10, boxShadow: tb.elev2 }}>
            <Icon size={16} color={color} aria-hidden="true" style={{ flexShrink: 0, marginTop: 2 }} />
            <div style={{ flex: 1, minWidth: 0 }}>
              <div style={{ fontWeight: 600, fontSize: fs(13) }}>{t.title}</div>
              {t.message && <div style={{ fontSize: fs(12), color: tb.ink2, marginTop: 2, whiteSpace: "pre-line" }}>{t.message}</div>}
            </div>
            <button type="button" aria-label="Dismiss notification" onClick={() => dismissToast(t.id)}
              style={{ background: "transparent", border: "none", color: tb.ink2, cursor: "pointer", padding: 2 }}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
