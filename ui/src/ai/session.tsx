// The assistant conversation of this window, shared by the shell and the assistant page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { ipc } from "../ipc/client";
import { reportIpcError } from "../ipc/errors";
import { readOr } from "../ipc/reads";
import { listen, type UnlistenFn } from "../platform/bridge";
import type { AiReply } from "../ipc/replies";
export type { AiReply } from "../ipc/replies";

export const DEFAULT_CHAT_MODEL = "claude-sonnet-4-6";
export const FAST_CHAT_MODEL = "claude-haiku-4-5";

export interface Turn { id: string; interactionId: number | null; question: string; mode: string; response: AiReply; completedAt: number }
export interface Stream { requestId: string; question: string; mode: string; text: string; error: string | null }
export interface Session { turns: Turn[]; stream: Stream | null; isStreaming: boolean; submit(question: string, mode: string): Promise<void>; clearSession(): void }

export interface StreamEvent { kind: string; text?: string; fullText?: string; reason?: string }

export function requestId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  return c?.randomUUID ? c.randomUUID() : `req-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// The analysis arguments with the user's own context when it can be read.
export async function analyzeArgs(question: string, mode: string, id: string) {
  const ctx = await readOr(ipc.ai_extended_context(), null, "Reading your context for the assistant", "optional");
  const args: Record<string, unknown> = { model: DEFAULT_CHAT_MODEL, maxTokens: 1500, userQuestion: question, mode, requestId: id };
  if (ctx?.formatted) args.extendedContextText = ctx.formatted;
  if (ctx && ctx.data !== undefined) args.structuredInputJson = JSON.stringify(ctx.data);
  return args;
}

const Ctx = createContext<Session | null>(null);

export function AiChatSessionProvider({ children }: { children: ReactNode }) {
  const [turns, setTurns] = useState<Turn[]>([]);
  const [stream, setStream] = useState<Stream | null>(null);
  const [isStreaming, setStreaming] = useState(false);
  const busy = useRef(false);
  const stop = useRef<UnlistenFn | null>(null);
  useEffect(() => () => { try { stop.current?.(); } catch { /* already ended */ } }, []);
  const submit = useCallback(async (raw: string, mode: string) => {
    const question = raw.trim();
    if (question === "" || busy.current) return;
    busy.current = true;
    setStreaming(true);
    const id = requestId();
    const mine = (f: (s: Stream) => Stream) => setStream((s) => (s && s.requestId === id ? f(s) : s));
    setStream({ requestId: id, question, mode, text: "", error: null });
    try {
      const args = await analyzeArgs(question, mode, id);
      stop.current = await listen<StreamEvent>(`ai_analyze_stream:${id}`, (e) => {
        const p = e.payload;
        if (p?.kind === "delta") mine((s) => ({ ...s, text: s.text + (p.text ?? "") }));
        else if (p?.kind === "error") mine((s) => ({ ...s, error: p.reason ?? "" }));
      });
      const reply = await ipc.ai_analyze_stream(args);
      setTurns((t) => [...t, { id: reply.interactionId !== null && reply.interactionId !== undefined ? String(reply.interactionId) : id, interactionId: reply.interactionId ?? null, question, mode, response: reply, completedAt: Date.now() }]);
      setStream(null);
    } catch (e) {
      mine((s) => ({ ...s, error: typeof e === "string" ? e : e instanceof Error ? e.message : "AI analyze failed" }));
      reportIpcError(e, "AI analyze (stream)");
    } finally {
      try { stop.current?.(); } catch { /* already ended */ }
      stop.current = null;
      busy.current = false;
      setStreaming(false);
    }
  }, []);
  const clearSession = useCallback(() => { setTurns([]); setStream(null); }, []);
  const value = useMemo(() => ({ turns, stream, isStreaming, submit, clearSession }), [turns, stream, isStreaming, submit, clearSession]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useAiChatSession(): Session {
  const v = useContext(Ctx);
  if (!v) throw new Error("useAiChatSession must be used inside <AiChatSessionProvider>");
  return v;
}
