// Ctrl+K (or Cmd+K) jumps to any page.
import { ArrowRight, Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";

import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { filterCommands } from "./nav";
import { useFocusTrap } from "./useFocusTrap";

export function useCommandPalette() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.key === "k" || e.key === "K") && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        setOpen((o) => !o);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return { open, openPalette: useCallback(() => setOpen(true), []), closePalette: useCallback(() => setOpen(false), []) };
}

export function CommandPalette({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return <PaletteDialog onClose={onClose} />;
}

function PaletteDialog({ onClose }: { onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const card = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const navigate = useNavigate();
  useFocusTrap(card, { initial: input });
  const matches = filterCommands(query);
  useEffect(() => setActive(0), [query]);
  const run = (i: number) => {
    const c = matches[i];
    if (!c) return;
    navigate(c.path);
    onClose();
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive((a) => Math.min(a + 1, Math.max(0, matches.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive((a) => Math.max(a - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(active);
    }
  };
  const optionId = (i: number) => `tb-palette-opt-${i}`;
  return (
    <div role="dialog" aria-modal="true" aria-label="Command palette" data-v2-command-palette=""
      onMouseDown={(e) => { if (!card.current?.contains(e.target as Node)) onClose(); }}
      style={{ position: "fixed", inset: 0, zIndex: 60, background: "rgba(0,0,0,0.6)", backdropFilter: "blur(8px)", display: "flex", justifyContent: "center", alignItems: "flex-start", paddingTop: "12vh" }}>
      <div ref={card} style={{ width: "100%", maxWidth: 640, background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 14, boxShadow: tb.elev3, overflow: "hidden" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "12px 16px", borderBottom: `1px solid ${tb.borderRow}` }}>
          <Search size={16} aria-hidden="true" color="currentColor" />
          <input ref={input} value={query} onChange={(e) => setQuery(e.target.value)} onKeyDown={onKeyDown}
            placeholder="Jump to a page…" aria-label="Command palette search" role="combobox" aria-expanded="true"
            aria-controls="tb-palette-list" aria-activedescendant={matches.length ? optionId(active) : undefined}
            autoComplete="off" spellCheck={false}
            style={{ flex: 1, background: "transparent", border: "none", color: tb.ink1, fontSize: fs(15) }} />
          <kbd style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2, border: `1px solid ${tb.border}`, borderRadius: 4, padding: "1px 5px" }}>esc</kbd>
        </div>
        <div id="tb-palette-list" role="listbox" aria-label="Commands" style={{ maxHeight: "56vh", overflowY: "auto", padding: 8 }}>
          {matches.length === 0 ? (
            <div role="status" style={{ padding: 12, color: tb.ink2 }}>No matches for "{query}".</div>
          ) : (
            <>
              <div style={{ fontFamily: tb.mono, fontSize: fs(10), letterSpacing: "0.12em", color: tb.ink2, padding: "6px 8px" }}>Navigate</div>
              {matches.map((c, i) => (
                <div key={c.id} id={optionId(i)} role="option" aria-selected={i === active}
                  onMouseEnter={() => setActive(i)} onClick={() => run(i)}
                  style={{ display: "flex", alignItems: "center", gap: 10, padding: "8px 10px", borderRadius: 8, cursor: "pointer", background: i === active ? tb.surfaceHi : "transparent" }}>
                  <ArrowRight size={14} aria-hidden="true" color={i === active ? "var(--tb-emerald)" : "currentColor"} />
                  <span style={{ flex: 1 }}>{c.label}</span>
                  <span style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2 }}>{c.path}</span>
                </div>
              ))}
            </>
          )}
        </div>
        <div style={{ display: "flex", gap: 16, padding: "8px 16px", borderTop: `1px solid ${tb.borderRow}`, fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>
          <span>↑↓ navigate</span>
          <span>↵ select</span>
          <span>esc close</span>
        </div>
      </div>
    </div>
  );
}
