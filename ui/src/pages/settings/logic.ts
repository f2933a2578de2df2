// Settings rules that need no page: thresholds, retention, backup texts and wipe notes.
import { formatBytes } from "../../platform/updateClient";
import type { BackupSnapshot as Snapshot, RetirementAssumptions, NotificationPreferences, DecisionAlerts, DriftThresholds, RemoteTeardown } from "../../ipc/replies";
export type { DriftThresholds, DecisionAlerts, NotificationPreferences, RetirementAssumptions, BackupSnapshot as Snapshot } from "../../ipc/replies";

export type Thresholds = DriftThresholds["thresholds"];

export const FALLBACK_THRESHOLDS: DriftThresholds = {
  thresholds: { totalPvPct: 5, fersAnnuityDropCents: 20000, tspGlidePathPct: 10, fehbFiveYearRuleRiskMonths: 6 },
  alertsEnabled: false,
};

export interface ThresholdField {
  key: keyof Thresholds;
  label: string;
  before?: string;
  after?: string;
  min: number;
  max: number;
  step: number;
  help: string;
  // Shown in dollars, stored in cents.
  cents?: boolean;
}

// The twin stores exactly these four; a retirement-date movement threshold would be
// neither stored nor read back, so it is not offered.
export const THRESHOLD_FIELDS: ThresholdField[] = [
  { key: "totalPvPct", label: "Big change in total value", after: "%", min: 0, max: 100, step: 0.5, help: "Flag when your total retirement value moves more than this." },
  { key: "fersAnnuityDropCents", label: "Pension drop per year", before: "$", min: 0, max: 1_000_000, step: 50, help: "Flag when projected annual pension drops by more than this.", cents: true },
  { key: "tspGlidePathPct", label: "TSP allocation off target", after: "points", min: 0, max: 100, step: 1, help: "Flag when your equity % is this many points away from the age target." },
  { key: "fehbFiveYearRuleRiskMonths", label: "FEHB 5-year rule warning", after: "months", min: 0, max: 60, step: 1, help: "Flag when you have this many months left to meet the 5-year FEHB rule." },
];

// The stored value for a typed one, or null when the text is no number.
export function thresholdValue(f: ThresholdField, text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  const clamped = Math.min(f.max, Math.max(f.min, n));
  return f.cents ? Math.round(clamped * 100) : clamped;
}

export function readDriftThresholds(o: { thresholds?: Partial<Thresholds>; alertsEnabled?: boolean } | null | undefined): DriftThresholds {
  if (!o || typeof o !== "object") return FALLBACK_THRESHOLDS;
  const t = { ...FALLBACK_THRESHOLDS.thresholds };
  for (const f of THRESHOLD_FIELDS) {
    const x = o.thresholds?.[f.key];
    if (typeof x === "number" && Number.isFinite(x)) t[f.key] = x;
  }
  return { thresholds: t, alertsEnabled: o.alertsEnabled !== false };
}

export function sameThresholds(a: DriftThresholds, b: DriftThresholds): boolean {
  return a.alertsEnabled === b.alertsEnabled && THRESHOLD_FIELDS.every((f) => a.thresholds[f.key] === b.thresholds[f.key]);
}

// Whole days as text, or null when refused.
export function retentionDays(text: string): string | null {
  const t = text.trim() === "" ? "0" : text.trim();
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0) return null;
  return String(Math.floor(n));
}

// The display name as sent: as typed, or null when only blanks.
export const displayNameValue = (text: string) => (text.trim() === "" ? null : text);

export function shortPath(p: string): string {
  return p.replace(/\\/g, "/").split("/").filter((s) => s !== "").slice(-2).join("/");
}

export const sizeText = formatBytes;

export function snapshotFigures(list: Snapshot[]) {
  return {
    regular: list.filter((s) => s.kind === "regular").length,
    safety: list.filter((s) => s.kind === "safety").length,
    total: sizeText(list.reduce((a, s) => a + (Number(s.sizeBytes) || 0), 0)),
  };
}

// A backup's time as the user's clock read it (the file's time is kept in UTC: after 7 PM
// in New York, UTC is already tomorrow). `offsetMinutes` is getTimezoneOffset's, for tests.
export function snapshotTime(t: string, offsetMinutes?: number): string {
  const text = String(t ?? "");
  const ms = Date.parse(text);
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text) || Number.isNaN(ms)) return text.slice(0, 16).replace("T", " ");
  const offset = offsetMinutes ?? new Date(ms).getTimezoneOffset();
  return new Date(ms - offset * 60_000).toISOString().slice(0, 16).replace("T", " ");
}

export const REVOKE_NOTE =
  "We couldn't confirm that your bank links were removed at the bank-link service. Open your bank's connected-apps settings and revoke Tobrink's access to be safe.";

// The wipe removes nothing at the bank-link service unless its answer says so; without
// that answer, any bank item listed before the wipe still has access to revoke.
export function wipeNotes(result: { remoteTeardown?: RemoteTeardown | null }, itemsBefore: number): string[] {
  const r = result.remoteTeardown;
  if (r && typeof r === "object") {
    const live = Number(r.plaidLiveItems ?? 0);
    const failed = Number(r.plaidRemoteFailed ?? 0);
    return failed > 0 || (r.plaidRemoteSkipped === true && live > 0) ? [REVOKE_NOTE] : [];
  }
  return itemsBefore > 0 ? [REVOKE_NOTE] : [];
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function wipeToastMessage(r: { bytesFreed?: number; deletedBackupFiles?: number; deletedCrashFiles?: number }): string {
  const b = Number(r.deletedBackupFiles ?? 0);
  const c = Number(r.deletedCrashFiles ?? 0);
  return `${sizeText(Number(r.bytesFreed ?? 0))} freed across your data, its key and working files, ${b} backup ${plural(b, "snapshot", "snapshots")}, and ${c} crash ${plural(c, "dump", "dumps")}. Close Tobrink now.`;
}

export type PasswordCheck = { ok: true } | { ok: false; message: string };

export function checkNewPassword(pw: string, confirm: string): PasswordCheck {
  if (pw === "") return { ok: false, message: "Password cannot be empty" };
  if (pw !== confirm) return { ok: false, message: "Passwords don't match" };
  return { ok: true };
}

export function checkChangePassword(current: string, pw: string, confirm: string): PasswordCheck {
  if (pw === "") return { ok: false, message: "New password cannot be empty" };
  if (pw !== confirm) return { ok: false, message: "New passwords don't match" };
  if (current === pw) return { ok: false, message: "New password must differ from the current one" };
  return { ok: true };
}

export const rerunToast = (n: number) =>
  n === 0
    ? { title: "All categories already match", message: "Nothing needed to change." }
    : { title: `Updated ${n} ${plural(n, "transaction", "transactions")}`, message: "Open Transactions to see the new categories." };

export const DEFAULT_ASSUMPTIONS: RetirementAssumptions = { lifeExpectancyAge: 87, discountRateRealAnnual: 0.03 };

// The typed age and rate (in percent) as stored, or why they cannot be, in words.
export function checkAssumptions(ageText: string, ratePctText: string): { ok: true; value: RetirementAssumptions } | { ok: false; message: string } {
  const age = Number(ageText.trim());
  if (ageText.trim() === "" || !Number.isInteger(age) || age < 60 || age > 115)
    return { ok: false, message: "Life expectancy must be a whole age from 60 to 115." };
  const pct = Number(ratePctText.trim());
  if (ratePctText.trim() === "" || !Number.isFinite(pct) || pct < 0 || pct > 10)
    return { ok: false, message: "The real discount rate must be from 0% to 10% a year." };
  return { ok: true, value: { lifeExpectancyAge: age, discountRateRealAnnual: Math.round(pct * 100) / 10000 } };
}

// The rate as the field shows it: percent, without float noise.
export const ratePercentText = (fraction: number) => String(Math.round(fraction * 10000) / 100);

export const DEFAULT_NOTIFICATION_PREFERENCES: NotificationPreferences = { quietHoursStart: "22:00", quietHoursEnd: "08:00", osToastDailyCap: 3, osToastEnabled: true };

// A stored quiet-hours time as a time field takes it ("7:5" → "07:05"). The core keeps
// times as they were sent and reads them leniently (sign, any number of digits), so
// the field must too, or it would show empty what is in force; null when the core
// would not read it either (then there are no quiet hours).
export function timeFieldValue(stored: string): string | null {
  const parts = stored.split(":");
  const part = /^[+-]?\d+$/;
  if (parts.length !== 2 || !part.test(parts[0]) || !part.test(parts[1])) return null;
  const [h, m] = parts.map(Number);
  if (h < 0 || h > 23 || m < 0 || m > 59) return null;
  return `${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}`;
}

// The typed preferences as sent, or why they cannot be, in words.
export function checkNotificationPreferences(start: string, end: string, capText: string, enabled: boolean): { ok: true; value: NotificationPreferences } | { ok: false; message: string } {
  const time = /^([01]\d|2[0-3]):[0-5]\d$/;
  if (!time.test(start) || !time.test(end)) return { ok: false, message: "Quiet hours need a start and an end time, like 22:00 and 08:00." };
  const cap = Number(capText.trim());
  if (capText.trim() === "" || !Number.isInteger(cap) || cap < 0 || cap > 100)
    return { ok: false, message: "The daily limit must be a whole number from 0 to 100." };
  return { ok: true, value: { quietHoursStart: start, quietHoursEnd: end, osToastDailyCap: cap, osToastEnabled: enabled } };
}

export const DEFAULT_DECISION_ALERTS: DecisionAlerts = { alertsEnabled: true, defaultCadence: "90,30,7,1" };

// The reminder days as sent ("90,30,7,1"), or null when a piece is no whole day from 1 to 365.
export function cadenceValue(text: string): string | null {
  const pieces = text.split(",").map((p) => p.trim());
  if (pieces.some((p) => !/^\d+$/.test(p) || Number(p) < 1 || Number(p) > 365)) return null;
  return [...new Set(pieces.map(Number))].sort((a, b) => b - a).join(",");
}
