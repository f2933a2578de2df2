// "Report a problem": the user's words and a few diagnostics, sent as user feedback
// through the page's error-report client, or copied for an e-mail.
import { Copy, LifeBuoy, Send, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { supportAddress, SETTINGS } from "../app/settings";
import { pushToast } from "../ipc/toasts";
import { captureFeedback, isReportingActive, lastReportedEventId } from "../reporting/client";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { useFocusTrap } from "./useFocusTrap";

const VERSION = "1.0.1";

export function diagnostics(path: string, ua: string, lastEvent: string | null): string[] {
  return [`App        Tobrink ${VERSION}`, `System     ${ua}`, `Screen     ${path || "/"}`, `Error ref  ${lastEvent ?? "—"}`];
}

export function reportText(description: string, email: string, diag: string[]): string {
  const parts: string[] = [];
  if (description.trim()) parts.push(`Problem:\n${description.trim()}\n`);
  if (email.trim()) parts.push(`Contact: ${email.trim()}\n`);
  parts.push("Diagnostics:", ...diag);
  return parts.join("\n");
}

export function ProblemReportDialog({ onClose }: { onClose: () => void }) {
  const [description, setDescription] = useState("");
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  useFocusTrap(card, { initial: area });
  const active = isReportingActive();
  const path = window.location.pathname;
  const diag = diagnostics(path, navigator.userAgent, lastReportedEventId());
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !sending) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose, sending]);
  const send = async () => {
    setSending(true);
    try {
      await captureFeedback({ message: description.trim(), email: email.trim() || undefined, source: "report-problem", tags: { app_version: VERSION, route: path }, contexts: { tobrink: { version: VERSION, route: path } } });
      pushToast({ kind: "success", title: "Report sent", message: "Thank you — this is exactly the kind of report that helps us fix Tobrink." });
      onClose();
    } catch {
      setSending(false);
      setStatus({ ok: false, text: `Couldn't send the report. Use “Copy details” and email ${supportAddress()} instead.` });
    }
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(reportText(description, email, diag));
      setStatus({ ok: true, text: `Copied — paste it into an email to ${supportAddress()}.` });
    } catch {
      setStatus({ ok: false, text: "Couldn't copy to the clipboard." });
    }
  };
  const btn = { display: "inline-flex", alignItems: "center", gap: 6, padding: "8px 14px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(13) } as const;
  return (
    <div role="dialog" aria-modal="true" aria-labelledby="tb-problem-title" style={{ position: "fixed", inset: 0, zIndex: 80, background: "rgba(0,0,0,0.78)", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <div ref={card} style={{ width: "100%", maxWidth: 580, maxHeight: "calc(100vh - 48px)", overflowY: "auto", background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 16, padding: 24, position: "relative" }}>
        <button type="button" aria-label="Close" disabled={sending} onClick={onClose} style={{ position: "absolute", top: 14, right: 14, background: "transparent", border: "none", color: tb.ink1, cursor: "pointer" }}><X size={16} aria-hidden="true" /></button>
        <div style={{ display: "flex", alignItems: "center", gap: 6, color: tb.teal, fontSize: fs(11) }}><LifeBuoy size={14} aria-hidden="true" />Report a problem</div>
        <h2 id="tb-problem-title" style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(26), margin: "8px 0" }}>Something not right?</h2>
        <p style={{ color: tb.ink2, fontSize: fs(14) }}>Tell us what happened — a wrong number, a button that did nothing, anything that felt off. We'll include your app version and the screen you're on to help us track it down; never anything from your accounts.</p>
        <label htmlFor="tb-problem-desc" style={{ display: "block", fontSize: fs(13), marginTop: 12 }}>What happened?</label>
        <textarea id="tb-problem-desc" ref={area} rows={5} value={description} onChange={(e) => { setDescription(e.target.value); setStatus(null); }}
          placeholder="e.g. My FERS supplement on the Retirement page shows $0, but I'm under 62 with 30 years…"
          style={{ width: "100%", minHeight: 96, boxSizing: "border-box", background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 8, padding: 10 }} />
        <label htmlFor="tb-problem-email" style={{ display: "block", fontSize: fs(13), marginTop: 12 }}>Email <span style={{ color: tb.ink2 }}>— optional, only if you'd like a reply</span></label>
        <input id="tb-problem-email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} placeholder={SETTINGS.emailPlaceholder}
          style={{ width: "100%", boxSizing: "border-box", background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 8, padding: 8 }} />
        <div style={{ marginTop: 12, padding: 12, borderRadius: 8, border: `1px solid ${tb.borderRow}` }}>
          <div style={{ fontSize: fs(12), color: tb.ink2 }}>Included to help us debug</div>
          <pre style={{ fontFamily: tb.mono, fontSize: fs(11), margin: "6px 0 0", whiteSpace: "pre-wrap" }}>{diag.join("\n")}</pre>
        </div>
        {!active && (
          <p style={{ color: tb.amber, fontSize: fs(13) }}>Sending from inside Tobrink is turned off. Use <b>Copy details</b> and email {supportAddress()}.</p>
        )}
        {status && (status.ok ? <p role="status" style={{ color: tb.emerald }}>{status.text}</p> : <p role="alert" style={{ color: tb.rose }}>{status.text}</p>)}
        <div style={{ display: "flex", gap: 8, justifyContent: "flex-end", marginTop: 12 }}>
          <button type="button" style={btn} onClick={() => void copy()}><Copy size={14} aria-hidden="true" /> Copy details</button>
          <button type="button" style={btn} disabled={sending} onClick={onClose}>Cancel</button>
          <button type="button" style={btn} disabled={!description.trim() || !active || sending} onClick={() => void send()}><Send size={14} aria-hidden="true" />{sending ? "Sending…" : "Send report"}</button>
        </div>
      </div>
    </div>
  );
}
