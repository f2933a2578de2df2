// The shell's quick chat: a button in the header and a small panel that streams brief answers.
import { Maximize2, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useLocation, useNavigate } from "react-router";

import { ipc } from "../ipc/client";
import { classifyIpcError, reportIpcError } from "../ipc/errors";
import { listen, type UnlistenFn } from "../platform/bridge";
import { useFocusTrap } from "../shell/useFocusTrap";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { ReplyMarkdown } from "./ReplyMarkdown";
import { replyToPlainText } from "./reply";
import { analyzeArgs, requestId, type StreamEvent } from "./session";

interface Message { id: number; role: "user" | "assistant"; text: string; pending: boolean }

function Panel({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const ref = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const [messages, setMessages] = useState<Message[]>([]);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [announce, setAnnounce] = useState("");
  const busy = useRef(false);
  const counter = useRef(1);
  const stop = useRef<UnlistenFn | null>(null);
  useFocusTrap(ref, { initial: input });
  useEffect(() => () => { try { stop.current?.(); } catch { /* ended */ } }, []);
  // Escape closes the panel wherever focus is, also while the input is disabled.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => { if (e.key === "Escape") onClose(); };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  useEffect(() => { if (!sending) input.current?.focus(); }, [sending]);
  useEffect(() => { log.current?.scrollTo({ top: log.current.scrollHeight }); }, [messages]);
  const send = async () => {
    if (text.trim() === "" || busy.current) return;
    busy.current = true;
    const question = text;
    const pendingId = (counter.current += 2) - 1;
    setMessages((m) => [...m, { id: pendingId - 1, role: "user", text: question, pending: false }, { id: pendingId, role: "assistant", text: "", pending: true }]);
    setText("");
    setSending(true);
    let acc = "";
    let settled = false;
    const settle = (t: string, say: string) => {
      settled = true;
      setMessages((m) => m.map((x) => (x.id === pendingId ? { ...x, text: t, pending: false } : x)));
      setAnnounce(say);
    };
    const id = requestId();
    try {
      stop.current = await listen<StreamEvent>(`ai_analyze_stream:${id}`, (e) => {
        const p = e.payload;
        if (p?.kind === "delta") {
          acc += p.text ?? "";
          const now = acc;
          setMessages((m) => m.map((x) => (x.id === pendingId ? { ...x, text: now } : x)));
        } else if (p?.kind === "done") {
          const final = p.fullText ? p.fullText : acc;
          settle(final, `Assistant reply ready: ${replyToPlainText(final)}`);
        } else if (p?.kind === "error") {
          const t = acc !== "" ? acc : `Couldn't finish that one (${p.reason ?? ""}). Try again, or open the full chat for more diagnostics.`;
          settle(t, `Assistant error: ${t}`);
        }
      });
      const args = await analyzeArgs(question, "brief", id);
      await ipc.ai_analyze_stream(args);
    } catch (e) {
      reportIpcError(e, "AI mini chat");
      // Without a key the AI was never asked: say how to set it up, not that it was unreachable.
      const t = acc !== "" ? acc : classifyIpcError(e).kind === "ai_unavailable" ? classifyIpcError(e).message : "Couldn't reach the AI just now. Try again in a moment, or open the full chat for more diagnostics.";
      settle(t, `Assistant error: ${t}`);
    } finally {
      try { stop.current?.(); } catch { /* ended */ }
      stop.current = null;
      // A reply that ended without a done event stops pending with what arrived.
      if (!settled) settle(acc, `Assistant reply ready: ${replyToPlainText(acc)}`);
      busy.current = false;
      setSending(false);
    }
  };
  return (
    <div ref={ref} role="dialog" aria-modal="true" aria-label="Ask Tobrink" data-v2-ai-assist-panel=""
      style={{ position: "fixed", right: 24, bottom: 24, width: "min(400px, calc(100vw - 32px))", height: "min(600px, calc(100vh - 48px))", zIndex: 60, display: "flex", flexDirection: "column", borderRadius: 16, background: tb.canvasElevated, border: `1px solid ${tb.border}`, boxShadow: tb.elev1 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: 12, borderBottom: `1px solid ${tb.borderRow}` }}>
        <span aria-hidden="true" style={{ width: 28, height: 28, borderRadius: 8, display: "grid", placeItems: "center", background: `linear-gradient(135deg, ${tb.emerald}, ${tb.teal})` }}><Sparkles size={14} /></span>
        <strong style={{ flex: 1 }}>Ask Tobrink</strong>
        <button type="button" aria-label="Open full chat" title="Open full chat" onClick={() => { onClose(); navigate("/ai-assistant"); }} style={{ display: "inline-flex", alignItems: "center", gap: 6, whiteSpace: "nowrap", border: 0, background: "transparent", color: tb.ink1, cursor: "pointer" }}><Maximize2 size={14} aria-hidden="true" /> Full page</button>
        <button type="button" aria-label="Close chat" onClick={onClose} style={{ border: 0, background: "transparent", color: tb.ink1, cursor: "pointer" }}><X size={16} aria-hidden="true" /></button>
      </div>
      <div role="status" aria-live="polite" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>{announce}</div>
      <div ref={log} role="log" aria-label="Chat history" tabIndex={0} style={{ flex: 1, overflowY: "auto", padding: 12, display: "flex", flexDirection: "column", gap: 10, fontSize: fs(13) }}>
        {messages.map((m) => (
          <div key={m.id} data-chat-message={m.role} data-pending={m.pending ? "true" : "false"} style={{ alignSelf: m.role === "user" ? "flex-end" : "flex-start", maxWidth: "88%", padding: "8px 10px", borderRadius: 10, background: m.role === "user" ? tb.surfaceHi : tb.canvasRaised }}>
            {m.role === "user" ? m.text : m.text === "" && m.pending ? <span>Thinking…</span> : <ReplyMarkdown text={m.text} variant="compact" />}
          </div>
        ))}
      </div>
      <form onSubmit={(e) => { e.preventDefault(); void send(); }} style={{ display: "flex", gap: 8, padding: 12, borderTop: `1px solid ${tb.borderRow}` }}>
        <input ref={input} aria-label="Type a question" placeholder="Ask about your money…" value={text} disabled={sending} onChange={(e) => setText(e.target.value)}
          style={{ flex: 1, padding: "6px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1 }} />
        <button type="submit" disabled={sending || text.trim() === ""} style={{ padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1 }}>{sending ? "…" : "Send"}</button>
      </form>
    </div>
  );
}

export function QuickChat() {
  const { pathname } = useLocation();
  const [open, setOpen] = useState(false);
  const fab = useRef<HTMLButtonElement>(null);
  if (pathname === "/ai-assistant") return null;
  // The button sits in the shell's header, so it covers no figure; the open panel is a dialog
  // over the page, portalled out of the header (whose backdrop filter would hold it).
  return (
    <>
      <button ref={fab} type="button" aria-label="Ask Tobrink" title="Ask Tobrink" data-v2-ai-assist-fab="" aria-haspopup="dialog" onClick={() => setOpen(true)}
        style={{ width: 34, height: 34, flex: "none", display: "grid", placeItems: "center", borderRadius: "50%", border: 0, cursor: "pointer", color: "#fff", background: `linear-gradient(135deg, ${tb.emerald}, ${tb.teal})` }}>
        <Sparkles size={16} aria-hidden="true" />
      </button>
      {open && createPortal(<Panel onClose={() => { setOpen(false); setTimeout(() => fab.current?.focus(), 0); }} />, document.body)}
    </>
  );
}
