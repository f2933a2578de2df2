// The header's bell: polls the notification feed every 30 s and opens the drawer.
import { AlertTriangle, Bell, CalendarClock, Database, Info, Sparkles, TrendingUp, X, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Link } from "react-router";

import { useIntent, type Outcome } from "../app/intent";
import { ipc } from "../ipc/client";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { badgeText, drawerGroups, isUnread, NOTIFICATION_KIND_WORDS, type NotificationRow } from "./logic";
import { useFocusTrap } from "./useFocusTrap";

export const BELL_POLL_MS = 30_000;

const W = NOTIFICATION_KIND_WORDS;
const KINDS: Record<string, { label: string; Icon: LucideIcon; link?: string }> = {
  manual_required: { label: W.manual_required, Icon: AlertTriangle },
  reference_table_refreshed: { label: W.reference_table_refreshed, Icon: Database, link: "/sources" },
  phase21_drift: { label: W.phase21_drift, Icon: TrendingUp, link: "/retirement#twin" },
  phase22_decision: { label: W.phase22_decision, Icon: CalendarClock, link: "/calendar" },
  phase23_session: { label: W.phase23_session, Icon: Sparkles, link: "/ai-assistant" },
};
const OTHER = { label: "Notification", Icon: Info };
const severityColor = (s: string) => (s === "critical" || s === "high" ? tb.rose : s === "medium" ? tb.amber : tb.teal);

export function NotificationBell() {
  const [rows, setRows] = useState<NotificationRow[]>([]);
  const [open, setOpen] = useState(false);
  const poll = useCallback(async () => {
    try {
      const list = await ipc.notifications_list({ filter: { limit: 100 } });
      setRows((list ?? []).filter((r) => r.state !== "dismissed" && r.state !== "acted_on"));
    } catch (e) {
      // The next poll tries again; the bell keeps the last rows meanwhile.
      console.warn("Polling notifications failed; keeping the last rows", e);
    }
  }, []);
  useEffect(() => {
    void poll();
    const t = setInterval(poll, BELL_POLL_MS);
    return () => clearInterval(t);
  }, [poll]);
  const marker = useIntent<Outcome<unknown>>();
  const markRead = useCallback(
    async (ids: string[]) => {
      if (ids.length === 0) return;
      const o = await marker.run({ intent: "mark_notifications_read", idsJson: JSON.stringify(ids) });
      // Not shown to the user: the next poll shows the truth.
      if (o !== null && "failure" in o) console.warn("Marking notifications read failed", o.failure);
      await poll();
    },
    [poll, marker.run],
  );
  const unread = rows.filter(isUnread).length;
  return (
    <>
      <button type="button" aria-label={`${unread} unread notifications`} onClick={() => setOpen(true)}
        style={{ position: "relative", width: 36, height: 36, display: "inline-flex", alignItems: "center", justifyContent: "center", borderRadius: 10, background: tb.surface, border: `1px solid ${tb.border}`, color: tb.ink1, cursor: "pointer" }}>
        <Bell size={16} aria-hidden="true" />
        {unread > 0 && (
          <span aria-hidden="true" style={{ position: "absolute", top: -4, right: -4, minWidth: 16, height: 16, padding: "0 4px", borderRadius: 8, background: tb.rose, color: "#1b1c24", fontSize: 10, fontWeight: 700, display: "flex", alignItems: "center", justifyContent: "center" }}>{badgeText(unread)}</span>
        )}
      </button>
      {/* Into the body: the header's backdrop blur would make it the box of a fixed drawer and clip it to its height. */}
      {open && createPortal(<NotificationDrawer rows={rows} onClose={() => setOpen(false)} markRead={markRead} />, document.body)}
    </>
  );
}

function NotificationDrawer({ rows, onClose, markRead }: { rows: NotificationRow[]; onClose: () => void; markRead: (ids: string[]) => Promise<void> }) {
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(panel);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  const unreadIds = rows.filter(isUnread).map((r) => r.id);
  const groups = drawerGroups(rows);
  const heading = (day: string) => {
    const d = new Date(`${day}T00:00:00`);
    return Number.isNaN(d.getTime()) ? day : d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
  };
  return (
    <div role="dialog" aria-modal="true" aria-label="Notifications" style={{ position: "fixed", inset: 0, zIndex: 40 }}>
      <div onClick={onClose} style={{ position: "absolute", inset: 0, background: "rgba(0,0,0,0.45)" }} />
      <div ref={panel} tabIndex={-1} style={{ position: "absolute", top: 0, right: 0, bottom: 0, width: 380, background: tb.canvasElevated, borderLeft: `1px solid ${tb.border}`, display: "flex", flexDirection: "column" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "16px 18px", borderBottom: `1px solid ${tb.borderRow}` }}>
          <h2 style={{ flex: 1, margin: 0, fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20) }}>Notifications</h2>
          {unreadIds.length > 0 && (
            <button type="button" onClick={() => void markRead(unreadIds)} style={{ background: "transparent", border: `1px solid ${tb.border}`, borderRadius: 8, color: tb.ink1, padding: "4px 10px", cursor: "pointer", fontSize: fs(12) }}>Clear all</button>
          )}
          <button type="button" aria-label="Close" onClick={onClose} style={{ background: "transparent", border: "none", color: tb.ink1, cursor: "pointer" }}><X size={16} aria-hidden="true" /></button>
        </div>
        <div style={{ overflowY: "auto", padding: 14, flex: 1 }}>
          {rows.length === 0 ? (
            <p style={{ color: tb.ink2, fontSize: fs(13) }}>No notifications yet — when Tobrink detects something it would normally interrupt you for, it'll show up here.</p>
          ) : (
            groups.map((g) => (
              <section key={g.day} style={{ marginBottom: 14 }}>
                <h3 style={{ fontFamily: tb.mono, fontSize: fs(10), letterSpacing: "0.1em", color: tb.ink2, margin: "0 0 6px" }}>{heading(g.day)}</h3>
                {g.rows.map((r) => {
                  const k = KINDS[r.kind] ?? OTHER;
                  const color = severityColor(r.severity);
                  const unread = isUnread(r);
                  const body = (
                    <div style={{ display: "flex", gap: 10, padding: 10, borderRadius: 10, background: unread ? tb.surfaceHi : tb.surface, marginBottom: 6, textAlign: "left", color: tb.ink1 }}>
                      <span style={{ width: 28, height: 28, borderRadius: 8, display: "flex", alignItems: "center", justifyContent: "center", background: `color-mix(in srgb, ${color} 18%, transparent)`, flexShrink: 0 }}><k.Icon size={14} color={color} aria-hidden="true" /></span>
                      <span style={{ flex: 1 }}>
                        <span style={{ display: "flex", alignItems: "center", gap: 6, fontWeight: 600, fontSize: fs(13) }}><span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: 3, background: color }} />{r.title}</span>
                        <span style={{ display: "block", fontSize: fs(12), color: tb.ink2 }}>{r.body}</span>
                        <span style={{ display: "block", fontSize: fs(11), color }}>{k.label}</span>
                      </span>
                    </div>
                  );
                  const onActivate = () => {
                    if (unread) void markRead([r.id]);
                  };
                  return "link" in k && k.link ? (
                    <Link key={r.id} to={k.link} onClick={() => { onActivate(); onClose(); }} style={{ textDecoration: "none", display: "block" }}>{body}</Link>
                  ) : (
                    <button key={r.id} type="button" onClick={onActivate} style={{ display: "block", width: "100%", background: "transparent", border: "none", padding: 0, cursor: "pointer" }}>{body}</button>
                  );
                })}
              </section>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
