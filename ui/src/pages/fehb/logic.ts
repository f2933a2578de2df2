// The premium list, its carrier badges and the Open Season countdown.
import type { Premium } from "./comparator";

export const ENROLLMENTS: [Premium["enrollment"], string][] = [["self", "Self only"], ["self_plus_one", "Self + one"], ["self_and_family", "Family"]];
export const readEnrollment = (v: string | null): Premium["enrollment"] => (ENROLLMENTS.some((e) => e[0] === v) ? (v as Premium["enrollment"]) : "self_plus_one");
export const enrollmentLabel = (e: string) => ENROLLMENTS.find((x) => x[0] === e)?.[1] ?? e;

// The current-plan form as sent, or why it cannot be, in words.
export function checkCurrentPlan(planCode: string, enrollment: string, start: string):
  { ok: true; value: { planCode: string; enrollment: Premium["enrollment"]; enrollmentStart: string } } | { ok: false; message: string } {
  if (planCode === "") return { ok: false, message: "Choose the plan you are enrolled in." };
  if (!ENROLLMENTS.some((e) => e[0] === enrollment)) return { ok: false, message: "Choose your enrollment type." };
  if (!/^\d{4}-\d{2}-\d{2}$/.test(start)) return { ok: false, message: "Enter the date your FEHB enrollment began." };
  return { ok: true, value: { planCode, enrollment: enrollment as Premium["enrollment"], enrollmentStart: start } };
}

// Carriers whose names the plan names spell: a short badge, the carrier's name and its colour.
const CARRIERS: [RegExp, string, string, string][] = [
  [/\b(blue cross and blue shield|bcbs|fep)\b/i, "BCBS", "Blue Cross and Blue Shield", "#005EB8"], [/\bg\.?e\.?h\.?a\b/i, "GEHA", "GEHA", "#0072CE"], [/\baetna/i, "Aetna", "Aetna", "#7B0E1E"],
  [/\bnalc/i, "NALC", "NALC Health Benefit Plan", "#1F4480"], [/\b(mhbp|mail handlers)/i, "MHBP", "MHBP", "#0A3A6E"], [/\bsamba/i, "SAMBA", "SAMBA", "#0B6E8C"],
  [/\bapwu/i, "APWU", "APWU Health Plan", "#7A1A36"], [/\bkaiser/i, "Kaiser", "Kaiser Permanente", "#00674B"], [/\bhumana/i, "Humana", "Humana", "#6F5091"],
  [/\b(unitedhealth|uhc)/i, "UHC", "UnitedHealthcare", "#002677"],
];

export function hashHue(s: string): number {
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) >>> 0;
  return h % 360;
}

// The plan data names no carrier: only a name the table knows is shown, never a cut
// word of the plan name.
export function carrierOf(name: string): { carrier: string | null; badge: string | null; color: string } {
  for (const [re, badge, carrier, color] of CARRIERS) if (re.test(name)) return { carrier, badge, color };
  return { carrier: null, badge: null, color: `hsl(${hashHue(name)}, 45%, 38%)` };
}

export interface Listed extends Premium {
  carrier: string | null;
  carrierBadge: string | null;
  carrierColor: string;
  annualPremiumCents: number;
}

export function listedRows(premiums: Premium[], enrollment: string, stateCodes: Set<string> | null, sort: "premium" | "name" | "code"): Listed[] {
  const rows = premiums
    .filter((p) => p.enrollment === enrollment && (stateCodes === null || stateCodes.has(p.planCode)))
    .map((p) => { const c = carrierOf(p.planName); return { ...p, carrier: c.carrier, carrierBadge: c.badge, carrierColor: c.color, annualPremiumCents: p.biweeklyEmployeeCents * 26 }; });
  const by = sort === "name" ? (a: Listed, b: Listed) => a.planName.localeCompare(b.planName) : sort === "code" ? (a: Listed, b: Listed) => a.planCode.localeCompare(b.planCode) : (a: Listed, b: Listed) => a.biweeklyEmployeeCents - b.biweeklyEmployeeCents;
  return [...rows].sort(by);
}

export function toggleSelection(sel: string[], code: string): string[] {
  if (sel.includes(code)) return sel.filter((c) => c !== code);
  return sel.length >= 3 ? sel : [...sel, code];
}

const OPENS = Date.UTC(2026, 10, 9);
const CLOSES = Date.UTC(2026, 11, 14);
const DAY = 86_400_000;

export type Countdown = { windowDays: number; progressPct: number } & ({ phase: "before" | "open"; days: number } | { phase: "closed" });

// After the 2026 window closes there is no next opening to count down to.
export function countdown(now: number): Countdown {
  const windowDays = Math.max(1, Math.ceil((CLOSES - OPENS) / DAY));
  const elapsed = Math.max(0, Math.ceil((now - OPENS) / DAY));
  const progressPct = Math.min(100, Math.max(0, (elapsed / windowDays) * 100));
  if (now > CLOSES) return { windowDays, progressPct, phase: "closed" };
  if (now >= OPENS) return { windowDays, progressPct, phase: "open", days: Math.max(0, Math.ceil((CLOSES - now) / DAY)) };
  return { windowDays, progressPct, phase: "before", days: Math.max(0, Math.ceil((OPENS - now) / DAY)) };
}

export function summaryLine(n: number, enrollment: string, resolved: { areaCode: string; source: string }, cheapestCents: number | null, money: (c: number) => string): string {
  const area = resolved.areaCode === "nationwide" ? "nationwide enrollment" : `${resolved.areaCode.toUpperCase()} (${resolved.source.replace(/_/g, " ")})`;
  return `${n} ${n === 1 ? "plan" : "plans"} matching ${enrollmentLabel(enrollment)} in ${area}${cheapestCents === null ? "" : ` — cheapest is ${money(cheapestCents)} biweekly`}. 2026 premium data from OPM.`;
}

export function compactMoney(cents: number): string {
  if (!Number.isFinite(cents)) return "—";
  const d = cents / 100;
  if (Math.abs(d) >= 1_000_000) return `$${(d / 1_000_000).toFixed(Math.abs(d) >= 10_000_000 ? 1 : 2)}M`;
  if (Math.abs(d) >= 1000) return `$${(d / 1000).toFixed(Math.abs(d) >= 100_000 ? 0 : 1)}K`;
  return `$${d.toFixed(2)}`;
}
