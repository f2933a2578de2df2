// "/ai-assistant": questions about the user's own figures through the window's chat session.
import { ShieldCheck } from "lucide-react";
import { countOf } from "../../format/count";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Link, useActionData, useFetcher, useLoaderData, useNavigation, type ActionFunctionArgs } from "react-router";

import { ReplyMarkdown } from "../../ai/ReplyMarkdown";
import { replyToPlainText } from "../../ai/reply";
import { DEFAULT_CHAT_MODEL, useAiChatSession } from "../../ai/session";
import { whenDatabaseOpen } from "../../app/boot";
import { SectionLabel, SurfaceFooter } from "../../components";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { openExternalLink } from "../../reporting/links";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn } from "../settings/ui";
import { MODES, conversationRows, questionFor, tooLong, topicChips, type HistoryRow } from "./logic";
import type { AiAuth as Auth } from "../../ipc/replies";

interface Data { auth: Auth; extended: { formatted: string; data: unknown } | null; history: HistoryRow[] }

export async function aiAssistantLoader(): Promise<Data> {
  await whenDatabaseOpen();
  const [auth, extended, history] = await Promise.all([
    readOr(ipc.ai_resolve_auth(), { kind: "unavailable", usable: false, reason: "Couldn't read AI auth state." }, "resolving AI auth"),
    readOr(ipc.ai_extended_context(), null, "loading extended context"),
    readOr(ipc.ai_interactions_list({ modes: ["chat"], limit: 25 }), [] as HistoryRow[], "loading interaction history"),
  ]);
  return { auth, extended, history: history ?? [] };
}

export async function aiAssistantAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent === "clear_history") {
    try {
      const n = await ipc.ai_chat_history_clear();
      pushToast({ kind: "success", title: n ? `Cleared ${countOf(n, "saved chat turn")}` : "No saved chat to clear", ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "clearing chat history");
    }
    return null;
  }
  if (intent !== "analyze") return { error: `unknown intent: ${intent}` };
  const userQuestion = String(form.get("userQuestion") ?? "").trim();
  const mode = String(form.get("mode") ?? "") || "chat";
  if (userQuestion === "") return { error: "userQuestion is required" };
  if (tooLong(userQuestion)) return { error: "userQuestion exceeds 32k bytes" };
  const ctx = await readOr(ipc.ai_extended_context(), null, "Reading your context for the assistant", "optional");
  const args: Record<string, unknown> = { model: DEFAULT_CHAT_MODEL, maxTokens: 1500, userQuestion, mode };
  if (ctx?.formatted) args.extendedContextText = ctx.formatted;
  if (ctx) args.structuredInputJson = JSON.stringify(ctx.data);
  try {
    return await ipc.ai_analyze(args);
  } catch (e) {
    reportIpcError(e, "AI analyze");
    return { error: typeof e === "string" ? e : e instanceof Error ? e.message : "internal_error" };
  }
}

const SAMPLES = [
  "How is my bridge-to-Social-Security payment figured?", "What changed in my net worth this month, and why?", "Why does Open Season matter for keeping health coverage in retirement?",
  "How does student loan forgiveness count my payments?", "Where am I going over budget, and where do I have room?",
];
const panel = { padding: 18, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated } as const;

export function AiAssistantPage() {
  const { auth, extended, history } = useLoaderData<typeof aiAssistantLoader>();
  const action = useActionData<typeof aiAssistantAction>();
  const navigation = useNavigation();
  const session = useAiChatSession();
  const clearer = useFetcher();
  const [mode, setMode] = useState<string>("chat");
  const [text, setText] = useState("");
  const [prompt, setPrompt] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const turnCount = useRef(session.turns.length);
  useEffect(() => {
    if (session.turns.length > turnCount.current) { setText(""); box.current?.focus(); }
    turnCount.current = session.turns.length;
  }, [session.turns.length]);
  const inFlight = session.isStreaming || navigation.state === "submitting";
  const off = !auth.usable || inFlight;
  const question = questionFor(text, mode);
  const send = () => { if (question && auth.usable && !inFlight) void session.submit(question, mode); };
  const last = session.turns.at(-1)?.response ?? (action && !("error" in action) ? action : null);
  const error = session.stream?.error ?? (action && "error" in action ? action.error : null);
  const chips = topicChips(extended?.formatted);
  const rows = conversationRows(session.turns, history);
  const earlier = session.turns.length > 0 ? rows.slice(1) : rows;
  const streamingText = session.isStreaming && session.stream && !session.stream.error ? session.stream.text : null;
  const fill = (q: string) => { setText(q); box.current?.focus(); };
  const Chips = () => chips.length === 0 ? null : (
    <div style={{ display: "flex", gap: 6, flexWrap: "wrap", marginTop: 10 }}>{chips.map((c) => <Btn key={c.chip} title={c.title} disabled={off} onClick={() => fill(c.question)}>{c.chip}</Btn>)}</div>
  );
  const preview = async () => {
    setPreviewing(true);
    try {
      const r = await ipc.ai_system_prompt_preview({ mode });
      setPrompt(r.systemText);
      const n = r.bannedPhraseFindings?.length ?? 0;
      if (n > 0) pushToast({ kind: "warning", title: "The assistant's instructions hold a phrase they must not use", message: `${countOf(n, "phrase")} found. Please report this problem from the Help menu.` });
    } catch (e) {
      reportIpcError(e, "previewing prompt");
    } finally {
      setPreviewing(false);
    }
  };
  const headline = auth.kind === "managed" ? "Tobrink handles AI for you" : auth.kind === "byok" ? "You're using your own Anthropic key" : "Ask Tobrink is turned off";
  const findings = last?.bannedPhraseFindings ?? [];
  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Ask Tobrink" hint="answers from your own data" />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, margin: "12px 0 0" }}>Ask about your money. <em>Get plain answers.</em></h1>
      <p style={{ fontSize: fs(16), color: tb.ink2, maxWidth: 760, margin: "20px 0" }}>Tobrink looks at the accounts on your computer and explains what's in them — how your pension is figured, why a category went over, what a federal benefit acronym means. It <strong>won't</strong> tell you what to buy, sell, or change. For those calls, talk to a <a href="#advisor" style={{ color: tb.ink1, textDecoration: "underline" }}>licensed financial advisor</a>.</p>
      <div data-access-card="" style={{ ...panel, display: "flex", gap: 12, alignItems: "center" }}>
        <ShieldCheck size={20} color={auth.kind === "unavailable" ? tb.amber : tb.emerald} aria-hidden="true" />
        <div style={{ flex: 1 }}><strong>{headline}</strong>{auth.kind === "byok" && <div style={{ fontSize: fs(12), color: tb.ink2 }}>You pay Anthropic directly for what you use.</div>}{auth.kind === "unavailable" && auth.reason && <div style={{ fontSize: fs(12), color: tb.ink2 }}>{auth.reason}</div>}</div>
        <Link to="/settings" style={{ color: tb.ink1, textDecoration: "underline" }}>Manage in Settings</Link>
      </div>
      <div role="group" aria-label="Response mode" style={{ display: "grid", gridTemplateColumns: "repeat(3, minmax(0, 1fr))", gap: 10, marginTop: 16 }}>
        {MODES.map((m) => (
          <button key={m.value} type="button" aria-pressed={mode === m.value} onClick={() => setMode(m.value)}
            style={{ textAlign: "left", padding: 12, borderRadius: 12, cursor: "pointer", color: tb.ink1, background: mode === m.value ? tb.surfaceHi : tb.canvasRaised, border: `1px solid ${mode === m.value ? tb.emerald : tb.border}` }}>
            <div style={{ fontWeight: 600 }}>{m.label}</div><div style={{ fontSize: fs(12), color: tb.ink2 }}>{m.sub}</div>
          </button>
        ))}
      </div>
      <div role="status" aria-live="polite" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>
        {error ? `Assistant error: ${error}` : !inFlight && last ? `Assistant reply ready: ${replyToPlainText(last.text)}` : ""}
      </div>
      <div style={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr) minmax(280px, 340px)", gap: 20, marginTop: 20 }}>
        <div>
          <section aria-label="Conversation" style={{ ...panel, minHeight: 360 }}>
            {!session.stream && !last && rows.length === 0 && !error && (
              <div><p style={{ color: tb.ink2, fontSize: fs(13) }}>Pick a mode above and type your question below — I'll read your TSP, your accounts, your recurring bills and your federal benefits before answering.</p><Chips /></div>
            )}
            {error && <div role="alert" style={{ color: tb.rose, fontSize: fs(13) }}>Error: {error}</div>}
            {streamingText !== null && streamingText !== "" && (
              <div data-streaming="" style={{ padding: 12, borderRadius: 10, background: tb.canvasRaised }}>
                <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.emerald }}>Streaming</div>
                <ReplyMarkdown text={streamingText} /><span aria-hidden="true" className="tb-caret" style={{ display: "inline-block", width: 8, height: 16, background: tb.emerald, animation: "tb-pulse 1s infinite" }} />
              </div>
            )}
            {!inFlight && last && (
              <div data-answer="">
                <ReplyMarkdown text={last.text} />
                <Chips />
                <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2, marginTop: 10 }}>moments ago · {last.authKind === "byok" ? "your own key" : "Tobrink's service"} · {last.model} · {countOf(Number(last.inputTokens ?? 0), "token")} sent · {countOf(Number(last.outputTokens ?? 0), "token")} back</div>
                {findings.length > 0 && <div style={{ marginTop: 8, color: tb.amber, fontSize: fs(12) }}>{findings.length} advice-shaped {findings.length === 1 ? "phrase" : "phrases"} flagged{findings.map((f, i) => <div key={i} style={{ fontFamily: tb.mono }}>{f.phrase} @byte {f.byteOffset}</div>)}</div>}
              </div>
            )}
            {earlier.length > 0 && (
              <details style={{ marginTop: 16 }}>
                <summary style={{ cursor: "pointer", fontSize: fs(12) }}>Earlier conversation · {earlier.length} {earlier.length === 1 ? "turn" : "turns"}</summary>
                {earlier.map((r) => (
                  <div key={r.id} style={{ marginTop: 10, paddingTop: 10, borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
                    <div style={{ fontStyle: "italic" }}>“{r.userQuestion}”</div><ReplyMarkdown text={r.aiResponse} variant="compact" /><div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>{r.createdAt} · {r.modelUsed}</div>
                  </div>
                ))}
              </details>
            )}
          </section>
          <form onSubmit={(e) => { e.preventDefault(); send(); }} style={{ marginTop: 12 }}>
            <label style={{ display: "block", fontSize: fs(12), color: tb.ink2 }}>Your question
              <textarea ref={box} rows={3} value={text} disabled={off} placeholder={MODES.find((m) => m.value === mode)!.placeholder} onChange={(e) => setText(e.target.value)}
                onKeyDown={(e) => { if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); send(); } }}
                style={{ display: "block", width: "100%", boxSizing: "border-box", marginTop: 4, padding: 10, borderRadius: 10, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, fontFamily: tb.sans, fontSize: fs(14) }} />
            </label>
            <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
              <Btn type="submit" data-send="" tone="emerald" disabled={!auth.usable || inFlight || !question} aria-label={session.isStreaming ? "Streaming response" : navigation.state === "submitting" ? "Sending" : "Send question"}>{session.isStreaming ? "Streaming…" : navigation.state === "submitting" ? "Sending…" : "Send"}</Btn>
              <Btn title="See the system prompt Tobrink is sending the model" disabled={previewing || inFlight} onClick={preview}>Preview prompt</Btn>
              {history.length > 0 && (
                <Btn title="Delete the saved chat questions and answers from this computer" disabled={inFlight || clearer.state !== "idle"}
                  onClick={() => window.confirm("Delete your saved chat history from this computer? This cannot be undone.") && clearer.submit({ intent: "clear_history" }, { method: "post" })}>
                  Clear chat history
                </Btn>
              )}
            </div>
          </form>
        </div>
        <aside style={{ position: "sticky", top: 80, alignSelf: "start", display: "flex", flexDirection: "column", gap: 12 }}>
          <section aria-label="Try one of these" style={panel}>
            <h2 style={{ fontSize: fs(14), margin: "0 0 8px" }}>Try one of these</h2>
            {SAMPLES.map((q) => <Btn key={q} disabled={off} onClick={() => fill(q)} style={{ display: "block", width: "100%", textAlign: "left", marginBottom: 6 }}>{q}</Btn>)}
          </section>
          <section id="advisor" aria-label="What Tobrink won't do" style={panel}>
            <h2 style={{ fontSize: fs(14), margin: "0 0 8px" }}>What Tobrink won't do</h2>
            <ul style={{ fontSize: fs(12), paddingLeft: 18, margin: 0 }}>
              {["Tell you what to buy, sell, or hold.", "Recommend how to split your TSP across funds.", "Make up numbers — every figure comes from your own data.", "Answer “what should I do?” — we’ll point you to an advisor instead."].map((l) => <li key={l}>{l}</li>)}
            </ul>
            {/* The window's own link catcher has opened it already where it runs: once only. */}
            <a href="https://www.napfa.org/find-an-advisor" onClick={(e) => { if (e.nativeEvent.defaultPrevented) return; e.preventDefault(); void openExternalLink("https://www.napfa.org/find-an-advisor"); }} style={{ color: tb.ink1, textDecoration: "underline", fontSize: fs(12) }}>Find an advisor</a>
          </section>
        </aside>
      </div>
      {/* From the document's body, so the sidebar is not drawn over it. */}
      {prompt !== null && createPortal(
        <div onClick={() => setPrompt(null)} style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.5)", zIndex: 70, display: "grid", placeItems: "center" }}>
          <div role="dialog" aria-modal="true" aria-label="System prompt preview" onClick={(e) => e.stopPropagation()} style={{ ...panel, width: "min(800px, 90vw)", maxHeight: "80vh", overflow: "auto" }}>
            <h2 style={{ fontSize: fs(15), marginTop: 0 }}>System prompt preview</h2>
            <pre style={{ fontFamily: tb.mono, fontSize: fs(11), whiteSpace: "pre-wrap" }}>{prompt}</pre>
            <Btn autoFocus onClick={() => setPrompt(null)}>Close</Btn>
          </div>
        </div>,
        document.body,
      )}
      <SurfaceFooter version="Tobrink · Ask Tobrink" privacy="Your question and the figures it needs are sent to the AI service; the rest stays on this device" />
    </div>
  );
}
