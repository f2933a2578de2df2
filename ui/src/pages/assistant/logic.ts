import type { AiInteraction as HistoryRow } from "../../ipc/replies";
export type { AiInteraction as HistoryRow } from "../../ipc/replies";
// Modes, chips and the conversation list of the assistant page.
export const MODES = [
  { value: "brief", label: "Quick read", sub: "A short summary of your dashboard", placeholder: "Optional — leave blank to run the default quick read, or ask a specific question.",
    defaultQuestion: "Give me a brief read on my current federal-finance picture — surface the 2–3 highest-impact findings I should act on, anchored to the numbers in my own data." },
  { value: "detailed", label: "Deep dive", sub: "A longer six-section walkthrough", placeholder: "Optional — leave blank to run the default deep dive, or ask a specific question.",
    defaultQuestion: "Walk me through my full federal-finance picture in detail. Cover pay + retirement basics, TSP allocation and contribution, cash-flow and recurring obligations, debt and PSLF status, FERS / pension trajectory, and risks or open questions — each section anchored to my own numbers." },
  { value: "chat", label: "Chat", sub: "Ask anything in your own words", placeholder: "Ask anything about your money…", defaultQuestion: null },
] as const;

export const questionFor = (text: string, mode: string): string | null => text.trim() || MODES.find((m) => m.value === mode)?.defaultQuestion || null;

const CHIPS: [string[], string, string][] = [
  [["tsp"], "Your TSP profile", "Walk me through my TSP profile — balance, contributions, and fund allocation."],
  [["linked bank", "plaid"], "Your linked banks", "Summarize my linked bank accounts and recent balances."],
  [["net worth"], "Your net worth", "What's my net worth right now, and what changed recently?"],
  [["recurring"], "Recurring bills", "What recurring bills do I have, and are any unusual this month?"],
  [["savings goal"], "Savings goals", "How am I tracking against my savings goals?"],
  [["income"], "Income surface", "Break down my income — sources and monthly amounts."],
  [["fehb"], "Health plan prices", "Compare my FEHB health plan options and premiums."],
  [["open season"], "Open Season", "What should I weigh for the upcoming Open Season?"],
  [["calendar"], "Decision calendar", "What's coming up on my decision calendar?"],
];

export function topicChips(formatted: string | null | undefined) {
  const t = (formatted ?? "").toLowerCase();
  return CHIPS.filter(([keys]) => keys.some((k) => t.includes(k))).slice(0, 4).map(([, chip, question]) => ({ chip, question, title: `Ask about ${chip.replace(/^Your /, "").toLowerCase()}` }));
}

export function conversationRows(turns: { interactionId: number | null; completedAt: number; mode: string; question: string; response: { promptVersion: string; model: string; text: string } }[], history: HistoryRow[]): HistoryRow[] {
  const mine = [...turns].reverse().map((t) => ({
    id: t.interactionId ?? -t.completedAt, createdAt: new Date(t.completedAt).toISOString(), promptVersion: t.response.promptVersion, modelUsed: t.response.model,
    mode: t.mode, userQuestion: t.question, structuredInput: "", aiResponse: t.response.text,
  }));
  const ids = new Set(turns.map((t) => t.interactionId).filter((x): x is number => x !== null));
  return [...mine, ...history.filter((h) => !ids.has(h.id))];
}

// The core's question limit is in UTF-8 bytes.
export const QUESTION_LIMIT_BYTES = 32_768;
export const tooLong = (q: string) => new TextEncoder().encode(q).length > QUESTION_LIMIT_BYTES;
