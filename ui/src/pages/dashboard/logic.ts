// The dashboard's pure pieces: greeting, summary, deep-link mapping, ranges and the federal figures.
import { formatCompactCents } from "../../format/money";
import { countOf } from "../../format/count";
import { systemWords } from "../../format/systems";
import type { NwPoint, Briefing } from "../../ipc/replies";
export type { Briefing, FederalStatus, NwPoint, AttentionItem, Severity } from "../../ipc/replies";

export function greetingText(at: Date, displayName?: string | null): string {
  const h = at.getHours();
  const g = h < 12 ? "Good morning" : h < 18 ? "Good afternoon" : "Good evening";
  return displayName ? `${g}, ${displayName}` : g;
}

export function summaryText(shown: number, anyNeedsAttention: boolean): string {
  if (shown === 1) return "One thing deserves your attention today.";
  if (shown > 1) return `${shown} things deserve your attention today.`;
  return anyNeedsAttention ? "A quiet morning, with one item to revisit." : "All systems on pace.";
}

export const allClearText = (n: number) => `All clear. ${n} item${n === 1 ? "" : "s"} dismissed.`;

// What a dismissed item was, from its id alone: the briefing leaves dismissed items out.
const DISMISSED_KINDS: [string, string][] = [
  ["tsp_match_gap", "TSP match threshold"], ["category_spike_", "Category spending spike"], ["bill_stopped_", "Stopped bill"],
  ["bill_varied_", "Bill amount changed"], ["net_worth_drop_", "Net worth decline"], ["forecast_breach_", "Forecast threshold"],
  ["goal_behind_", "Goal behind pace"], ["plaid_new_accounts_", "New accounts available"], ["plaid_item_", "Institution needs attention"],
  ["liability_due_", "Payment due"], ["holdings_concentration_", "Holdings concentration"], ["pslf_final_", "PSLF forgiveness approaching"],
  ["pslf_milestone_", "PSLF milestone"], ["secure603_", "Catch-up contributions"],
];
export function dismissedLabel(id: string): string {
  const kind = DISMISSED_KINDS.find(([prefix]) => id.startsWith(prefix));
  if (!kind) return id;
  const n = /^pslf_milestone_(\d+)$/.exec(id);
  return n ? `${kind[1]} · ${n[1]} payments` : kind[1];
}

// The rules keep their own link texts; these are where those pages live now.
const LINK_MAP: Record<string, string> = { "/tsp-profile": "/financial-profile", "/plan#bills": "/plans?tab=bills", "/cash-flow": "/forecast" };
export const mapDeepLink = (link: string) => LINK_MAP[link] ?? link;

export function ledeParts(b: Briefing): { netWorth?: string; degraded?: string } {
  const out: { netWorth?: string; degraded?: string } = {};
  if (b.netWorth) {
    const d = b.netWorth.deltaMonthCents;
    const up = d >= 0;
    const tail = b.netWorth.primaryAttributionName ? `, driven primarily by ${b.netWorth.primaryAttributionName}.` : ".";
    // Under half a dollar either way reads as no change, not as "up $0".
    out.netWorth = Math.abs(d) < 50 ? "Net worth is unchanged this month." : `Net worth is ${up ? "↑" : "↓"} ${up ? "up" : "down"} ${formatCompactCents(Math.abs(d))} this month${tail}`;
  }
  if (b.greeting.anyNeedsAttention && b.greeting.degradedInstitutionName) out.degraded = ` ${b.greeting.degradedInstitutionName} still needs reauthorization.`;
  return out;
}

export type Range = "1m" | "3m" | "ytd" | "all";
const RANGE_DAYS: Record<"1m" | "3m", number> = { "1m": 30, "3m": 90 };

export function pointsInRange(points: NwPoint[], range: Range, now: Date): NwPoint[] {
  if (range === "all") return points;
  let cutoff: string;
  if (range === "ytd") cutoff = `${now.getUTCFullYear()}-01-01`;
  else cutoff = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()) - RANGE_DAYS[range] * 86_400_000).toISOString().slice(0, 10);
  const shown = points.filter((p) => p.dateIso.slice(0, 10) >= cutoff);
  return shown.length ? shown : points;
}

// Fractions in, percentages with one decimal out, a trailing ".0" dropped.
export const pctText = (fraction: number) => `${(fraction * 100).toFixed(1).replace(/\.0$/, "")}%`;
export function missingMatch(contributionPct?: number | null, matchFullAt?: number | null): number {
  if (contributionPct == null || matchFullAt == null) return 0;
  return Math.max(0, matchFullAt - contributionPct);
}

// How far a career has run from the hire date to the earliest retirement date, as of
// `today` (all "YYYY-MM-DD"); 0 when either end is unknown or they are not in order.
export function careerRatio(hireIso: string | null | undefined, retireIso: string | null | undefined, today: string): number {
  if (!hireIso || !retireIso) return 0;
  const day = (d: string) => Date.parse(`${d.slice(0, 10)}T00:00:00Z`);
  const [h, r, t] = [day(hireIso), day(retireIso), day(today)];
  if (!Number.isFinite(h) || !Number.isFinite(r) || !Number.isFinite(t) || r <= h) return 0;
  return Math.min(1, Math.max(0, (t - h) / (r - h)));
}

// The earliest retirement date with how far off it is; a date already behind today says
// so (the core's year count stops at 0 once it has passed). `today` is "YYYY-MM-DD".
export function earliestWhenText(date: string | null | undefined, yearsAway: number | null | undefined, today: string): string {
  if (!date) return "—";
  const day = date.slice(0, 10);
  if (day < today) {
    const years = Math.floor((Date.parse(`${today}T00:00:00Z`) - Date.parse(`${day}T00:00:00Z`)) / (365.25 * 86_400_000));
    return years >= 1 ? `${day} · reached ${years}y ago` : `${day} · reached`;
  }
  return `${day} · ${yearsAway ?? 0}y away`;
}

export const ringFill = (payments: number) => Math.min(1, Math.max(0, payments / 120));

export function relativeTime(text: string | null | undefined, now: number): string {
  if (!text) return "—";
  const t = Date.parse(text);
  if (Number.isNaN(t)) return text;
  const s = Math.floor((now - t) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

export function wholeDollars(cents: number, signed = true): string {
  const d = Math.round(Math.abs(cents) / 100).toLocaleString("en-US");
  return `${signed ? (cents >= 0 ? "+" : "−") : ""}$${d}`;
}

export function weekNetCents(events: Briefing["next7Days"]): number {
  return events.reduce((n, e) => n + (e.direction === "in" ? e.amountCents : -e.amountCents), 0);
}

// The account-health card's words: bank links are synced; imported accounts are not, and
// are never counted as links to reconnect.
export function healthWords(s: Briefing["syncStatus"]): { headline: string; note: string | null; badge: string | null; imported: string | null } {
  const imported = s.importedAccounts ?? 0;
  const importedNote = imported > 0 ? `${countOf(imported, "imported account")} ${imported === 1 ? "is" : "are"} not synced: import a newer file to bring ${imported === 1 ? "it" : "them"} up to date.` : null;
  if (s.totalItems === 0)
    return imported > 0
      ? { headline: "No bank linked", note: null, badge: null, imported: importedNote }
      : { headline: "No institutions linked", note: null, badge: null, imported: null };
  const n = s.needsAttentionItems + s.disconnectedItems;
  // Connected links whose last sync failed are not syncing cleanly.
  const failed = s.syncFailedItems ?? 0;
  const failedNote = `The last sync of ${failed === 1 ? "one linked institution" : `${failed} linked institutions`} failed; open Accounts to see which and refresh.`;
  return {
    headline: n > 0 ? `${countOf(n, "bank link")} need${n === 1 ? "s" : ""} reconnecting` : failed > 0 ? `${countOf(failed, "bank")} not up to date` : "All connected",
    note: failed > 0 ? failedNote : n > 0 ? null : `${s.totalItems === 1 ? "The" : `All ${s.totalItems}`} linked institution${s.totalItems === 1 ? " is" : "s are"} syncing cleanly.`,
    badge: `${s.activeItems}/${s.totalItems} active`,
    imported: importedNote,
  };
}

// The retirement card names the user's own system; without one the estimate is FERS.
export const systemName = (fers: Pick<Briefing["federal"]["fers"], "system">) => systemWords(fers.system);

// The twin's missing-input codes in the words of Your info; codes it has no words for
// are left out.
const MISSING_WORDS: [string, string][] = [
  ["user.dob", "date of birth"], ["user.plannedRetirementAge", "planned retirement date"], ["user.fersStartDate", "years of service"],
  ["salaryHistory", "salary history"],
];
export function missingInputsText(fers: Pick<Briefing["federal"]["fers"], "system" | "missingInputs">): string | null {
  const words = MISSING_WORDS.filter(([code]) => fers.missingInputs?.some((m) => m === code || m.startsWith(`${code}:`))).map(([, w]) => w);
  if (!fers.missingInputs?.length) return null;
  const list = words.length <= 1 ? (words[0] ?? "") : `${words.slice(0, -1).join(", ")} and ${words.at(-1)}`;
  return words.length
    ? `To value your ${systemName(fers)} pension, add your ${list} in Financial Profile.`
    : `Your ${systemName(fers)} pension can't be valued from your entries yet: check them on the retirement page.`;
}
