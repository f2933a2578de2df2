// A modal panel over the page: focus kept inside, Escape and a backdrop click close it
// unless the caller says it may not close right now.
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

import { useFocusTrap } from "../../shell/useFocusTrap";
import { tb } from "../../theme/tokens";

export function Modal({ label, onClose, locked = false, width = 720, children }: { label: string; onClose: () => void; locked?: boolean; width?: number; children: ReactNode }) {
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !locked) onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [locked, onClose]);
  // Drawn from the document's body: inside the page's column it would sit under the
  // sidebar, whose layer is above the column's.
  return createPortal(
    <div onMouseDown={(e) => e.target === e.currentTarget && !locked && onClose()}
      style={{ position: "fixed", inset: 0, zIndex: 60, background: "rgba(0,0,0,0.55)", display: "flex", alignItems: "center", justifyContent: "center", padding: 24 }}>
      <div ref={panel} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}
        style={{ width: "100%", maxWidth: width, maxHeight: "85vh", overflow: "auto", background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 16, padding: 24, boxShadow: tb.elev3, color: tb.ink1 }}>
        {children}
      </div>
    </div>,
    document.body,
  );
}
