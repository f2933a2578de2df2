import type { Goal, GoalStatus } from "../../ipc/replies";
import { readDollars } from "../../format/money";
export type { GoalStatus, Goal } from "../../ipc/replies";
export interface Account {
  id: string;
  name: string;
  mask?: string | null;
  type?: string;
  currentBalanceCents?: number | null;
  availableBalanceCents?: number | null;
  includedInAggregations?: boolean;
}

// The source the core spells for TSP year-to-date goals; it is not measured yet.
export const TSP_YTD_SOURCE = "phase10_tsp_ytd";

export const SOURCES: [string, string][] = [
  ["manual", "Manual snapshots"],
  ["linked_account", "Linked account balance"],
  ["tagged_transactions", "Tagged transactions"],
];

// A linked account's balance as the goal measures it: never below 0.
export function externalBalance(goal: Goal, accounts: Account[]): number | null {
  if (goal.progressSource !== "linked_account") return null;
  const a = accounts.find((x) => x.id === goal.linkedAccountId);
  if (!a || a.currentBalanceCents == null) return null;
  return Math.max(0, a.currentBalanceCents);
}

export function goalProgress(goal: Goal, status: GoalStatus | undefined, accounts: Account[]) {
  if (status) return { balance: status.currentBalanceCents, fraction: status.progressFraction, word: status.onTrack };
  const balance = externalBalance(goal, accounts) ?? 0;
  return { balance, fraction: Math.min(1, Math.max(0, balance / Math.max(1, goal.targetAmountCents))), word: "unknown" };
}

export function totals(goals: Goal[], statuses: Record<string, GoalStatus>) {
  const active = goals.filter((g) => !g.archivedAt);
  const saved = active.reduce((s, g) => s + (statuses[g.id]?.currentBalanceCents ?? 0), 0);
  const target = active.reduce((s, g) => s + g.targetAmountCents, 0);
  // A goal reached is on track; one whose pace cannot be measured (no target date, too
  // little progress yet) is neither on track nor behind, and is not counted against.
  const word = (g: Goal) => statuses[g.id]?.onTrack ?? "unknown";
  const onTrack = active.filter((g) => ["met", "on_track", "ahead"].includes(word(g))).length;
  const behind = active.filter((g) => ["behind", "off_track"].includes(word(g))).length;
  const measured = active.filter((g) => word(g) !== "unknown").length;
  return { active: active.length, saved, target, onTrack, behind, measured };
}

export function barColor(fraction: number, word: string): "emerald" | "teal" | "amber" | "rose" {
  if (fraction >= 1 || word === "met" || word === "ahead") return "emerald";
  if (word === "on_track") return "teal";
  if (word === "behind") return "amber";
  if (word === "off_track") return "rose";
  return fraction >= 0.5 ? "teal" : "amber";
}

export const dollars = (cents: number) => `$${Math.round(cents / 100).toLocaleString("en-US")}`;

const positive = (text: string) => {
  const n = readDollars(text);
  return Number.isFinite(n) && n > 0 ? n : null;
};

type Checked<T> = { ok: true; value: T } | { ok: false; error: string };

export function createInput(f: (k: string) => string): Checked<Record<string, unknown>> {
  const name = f("name").trim();
  if (!name) return { ok: false, error: "Goal name required" };
  const target = positive(f("targetDollars"));
  if (target === null) return { ok: false, error: "Target amount must be a positive number" };
  const source = f("progressSource") || "manual";
  if (source === "linked_account" && !f("linkedAccountId")) return { ok: false, error: "Pick the account whose balance this goal follows." };
  if (source === "tagged_transactions" && !f("contributionTag").trim()) return { ok: false, error: "Name the tag that marks this goal's transactions." };
  return {
    ok: true,
    value: {
      name,
      targetAmountCents: Math.round(target * 100),
      targetDate: f("targetDate").trim() || null,
      progressSource: source,
      linkedAccountId: source === "linked_account" ? f("linkedAccountId") || null : null,
      contributionTag: source === "tagged_transactions" ? f("contributionTag").trim() || null : null,
    },
  };
}

// Only what the form holds: an emptied name or target keeps the stored one.
export function updateInput(f: (k: string) => string | null): Checked<Record<string, unknown>> {
  const input: Record<string, unknown> = {};
  const name = (f("name") ?? "").trim();
  if (name) input.name = name;
  const t = f("targetDollars") ?? "";
  if (t.trim() !== "") {
    const target = positive(t);
    if (target === null) return { ok: false, error: "Target amount must be a positive number" };
    input.targetAmountCents = Math.round(target * 100);
  }
  const date = f("targetDate");
  if (date !== null) input.targetDate = date.trim() || null;
  return { ok: true, value: input };
}
