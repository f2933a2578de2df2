// "/notifications": the feed with a state filter, marked read one by one or in a batch.
import { AlertCircle, AlertTriangle, Bell, Check, Info } from "lucide-react";
import { useState } from "react";
import { useFetcher, useLoaderData, useNavigation, type ActionFunctionArgs, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { notificationKindWords } from "../../shell/logic";
import { StatTiles, SurfacePage } from "../../components";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { STATE_FILTERS, buckets, figures, isResolved, isUnreadRow, markedTitle, readStateFilter, rowTime, summaryText } from "./logic";

export async function notificationsLoader({ request }: LoaderFunctionArgs) {
  await whenDatabaseOpen();
  const state = readStateFilter(new URL(request.url).searchParams.get("state"));
  const filter = state === "all" ? { limit: 200 } : { limit: 200, state };
  const notifications = await ipc.notifications_list({ filter });
  return { notifications: notifications ?? [], state };
}

export async function notificationsAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent === "mark_read") {
    const ids = form.getAll("id").filter((v): v is string => typeof v === "string");
    if (ids.length === 0) return null;
    try {
      const changed = Number(await ipc.notifications_mark_read({ ids }));
      pushToast({ kind: "success", title: markedTitle(changed, ids.length), ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "Marking notifications");
    }
    return null;
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"`, ttlMs: 3000 });
  return null;
}

const SEVERITY: Record<string, { color: string; Icon: typeof Info }> = {
  info: { color: tb.teal, Icon: Info },
  low: { color: tb.teal, Icon: Info },
  medium: { color: tb.amber, Icon: AlertTriangle },
  high: { color: tb.amber, Icon: AlertTriangle },
  critical: { color: tb.rose, Icon: AlertCircle },
};
const STATE_COLOR: Record<string, string> = { delivered: tb.emerald, dismissed: tb.ink3, acted_on: tb.ink3, queued: tb.amber, suppressed: tb.teal };

function Chip({ color, children }: { color: string; children: React.ReactNode }) {
  return <span style={{ display: "inline-flex", alignItems: "center", gap: 4, fontFamily: tb.mono, fontSize: fs(10), color, border: `1px solid color-mix(in srgb, ${color} 30%, transparent)`, borderRadius: 999, padding: "1px 8px" }}>{children}</span>;
}

export function NotificationsPage() {
  const { notifications: rows, state } = useLoaderData<typeof notificationsLoader>();
  const fetcher = useFetcher();
  const navigation = useNavigation();
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const present = new Set(rows.map((r) => r.id));
  const selection = [...picked].filter((id) => present.has(id));
  const busy = fetcher.state !== "idle" || navigation.state !== "idle";
  const f = figures(rows);
  const submit = (ids: string[]) => {
    const form = new FormData();
    form.set("intent", "mark_read");
    for (const id of ids) form.append("id", id);
    fetcher.submit(form, { method: "post" });
  };
  const toggle = (id: string) =>
    setPicked((s) => {
      const n = new Set([...s].filter((x) => present.has(x)));
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });
  return (
    <SurfacePage eyebrow="Notifications" title={<>Your <em>signal</em>, not noise</>} summary={summaryText(rows.length, f.active)}>
      <StatTiles tiles={[
        { label: "Today", value: f.today, sub: "delivered or queued", tone: "teal" },
        { label: "Alerts open", value: f.alerts, sub: f.alerts === 0 ? "all clear" : "needs your attention", tone: f.alerts === 0 ? "emerald" : "rose" },
        { label: "Total", value: f.total, sub: "across the feed" },
        { label: "Resolved", value: f.resolved, sub: "marked or dismissed" },
      ]} />
      <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, margin: "20px 0" }}>
        <nav aria-label="Notification states" style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
          {STATE_FILTERS.map(([value, label]) => (
            // Plain document links: the page loads anew at the address.
            <a key={value} href={value === "all" ? "/notifications" : `/notifications?state=${value}`} aria-current={value === state ? "page" : undefined}
              style={{ padding: "5px 12px", borderRadius: 999, fontSize: fs(12), textDecoration: "none", color: value === state ? tb.ink1 : tb.ink2, background: value === state ? tb.surfaceHi : "transparent", border: `1px solid ${tb.border}` }}>{label}</a>
          ))}
        </nav>
        <span style={{ flex: 1 }} />
        <button type="button" disabled={selection.length === 0 || busy} onClick={() => { submit(selection); setPicked(new Set()); }}
          style={{ padding: "6px 14px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(13) }}>Mark {selection.length} as read</button>
      </div>
      <div style={{ display: "flex", gap: 10, alignItems: "flex-start", padding: 14, borderRadius: 12, border: `1px solid ${tb.borderRow}`, background: tb.canvasRaised, color: tb.ink2, fontSize: fs(13) }}>
        <Bell size={16} aria-hidden="true" style={{ flexShrink: 0 }} />
        <span>Notifications appear in the bell while Tobrink is open. The app doesn't run in the background, so nothing interrupts you when the window is closed. Desktop pop-ups, quiet hours and the daily limit are in Settings.</span>
      </div>
      {rows.length === 0 ? (
        <div style={{ marginTop: 20, padding: 28, borderRadius: 12, border: `1px dashed ${tb.border}`, textAlign: "center" }}>
          <Bell size={20} aria-hidden="true" />
          <p style={{ fontWeight: 600, margin: "8px 0 4px" }}>Nothing in this view</p>
          <p style={{ color: tb.ink2, margin: 0, fontSize: fs(13) }}>Paycheck alerts, retirement-snapshot changes, and upcoming-date reminders will appear here as they fire.</p>
        </div>
      ) : (
        buckets(rows).map((b) => (
          <section key={b.name} aria-label={b.name} style={{ marginTop: 24 }}>
            <h2 style={{ display: "flex", alignItems: "center", gap: 10, fontFamily: tb.mono, fontWeight: 400, fontSize: fs(11), letterSpacing: "0.12em", color: tb.ink2 }}>
              {b.name}<span aria-hidden="true" style={{ flex: 1, height: 1, background: tb.borderRow }} />{b.rows.length}
            </h2>
            {b.rows.map((r) => {
              const sev = SEVERITY[r.severity] ?? SEVERITY.info;
              const selected = selection.includes(r.id);
              return (
                <div key={r.id} data-notification-id={r.id} style={{ display: "flex", gap: 12, padding: 14, marginBottom: 8, borderRadius: 10, background: tb.canvasElevated, border: `1px solid ${selected ? tb.emerald : tb.borderRow}`, borderLeft: `3px solid ${sev.color}`, opacity: isResolved(r) ? 0.6 : 1 }}>
                  <input type="checkbox" checked={selected} onChange={() => toggle(r.id)} aria-label={selected ? "Deselect" : "Select"} />
                  <sev.Icon size={16} color={sev.color} aria-hidden="true" style={{ flexShrink: 0, marginTop: 2 }} />
                  <div style={{ flex: 1, minWidth: 0 }}>
                    <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8 }}>
                      <strong style={{ fontSize: fs(14) }}>{r.title}</strong>
                      <Chip color={sev.color}>{r.severity}</Chip>
                      <Chip color={tb.ink2}>{notificationKindWords(r.kind)}</Chip>
                      <Chip color={STATE_COLOR[r.state] ?? tb.ink3}>{r.state === "acted_on" && <Check size={10} aria-hidden="true" />}{r.state.replace(/_/g, " ")}</Chip>
                    </div>
                    <p style={{ margin: "6px 0", color: tb.ink2, fontSize: fs(13) }}>{r.body}</p>
                    <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>
                      {rowTime(r.createdAt)}
                      {r.deliveredAt ? ` · delivered ${rowTime(r.deliveredAt)}` : ""}
                      {r.dismissedAt ? ` · dismissed ${rowTime(r.dismissedAt)}` : ""}
                    </div>
                  </div>
                  {isUnreadRow(r) && (
                    <button type="button" disabled={busy} onClick={() => submit([r.id])} style={{ alignSelf: "flex-start", padding: "4px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) }}>Mark read</button>
                  )}
                </div>
              );
            })}
          </section>
        ))
      )}
    </SurfacePage>
  );
}
