// Money as the pages show it. Cents in, or dollars where the name says so; the
// display minus is "−" except in formatShortDollars.
export const MINUS = "−";
const whole = (n: number) => Math.round(n).toLocaleString("en-US", { maximumFractionDigits: 0 });
const fixed = (n: number, d: number) => n.toLocaleString("en-US", { minimumFractionDigits: d, maximumFractionDigits: d });
// Half away from zero, as the locale rounds.
const roundAway = (n: number) => Math.sign(n) * Math.round(Math.abs(n));

export function formatCents(cents: number): string {
  if (!Number.isFinite(cents)) return "—";
  return `${cents < 0 ? MINUS : ""}$${whole(roundAway(Math.abs(cents) / 100))}`;
}
// A figure as formatCents shows it, in cents: a total of parts adds what the user reads.
export const shownCents = (cents: number) => roundAway(cents / 100) * 100;
export const formatDollars = (dollars: number) => (Number.isFinite(dollars) ? formatCents(dollars * 100) : "—");

export function formatSignedCents(cents: number): string {
  if (!Number.isFinite(cents)) return "—";
  if (cents === 0) return "$0";
  return `${cents < 0 ? MINUS : "+"}$${whole(Math.abs(cents) / 100)}`;
}
// A ledger row's amount, the same in every list: the stored sign is the bank's (positive
// left the account), shown as − for money out and + for money in; cents below $1,000.
export function formatLedgerCents(stored: number): string {
  if (!Number.isFinite(stored)) return "—";
  const d = Math.abs(stored) / 100;
  return `${stored > 0 ? MINUS : "+"}$${d < 1000 ? fixed(d, 2) : whole(d)}`;
}
export const formatSignedDollars = (dollars: number) => (Number.isFinite(dollars) ? formatSignedCents(dollars * 100) : "—");

// No grouping inside the compact forms: $999,999.99 is "$1000K".
function compactAbs(d: number): string {
  if (d >= 1_000_000) return `${(d / 1_000_000).toFixed(d >= 10_000_000 ? 1 : 2)}M`;
  if (d >= 1_000) return `${(d / 1_000).toFixed(d >= 100_000 ? 0 : 1)}K`;
  return whole(d);
}

export function formatCompactCents(cents: number): string {
  if (!Number.isFinite(cents)) return "—";
  return `${cents < 0 ? MINUS : ""}$${compactAbs(Math.abs(cents) / 100)}`;
}

export function formatSignedCompactCents(cents: number): string {
  if (!Number.isFinite(cents)) return "—";
  return `${cents < 0 ? MINUS : "+"}${formatCompactCents(Math.abs(cents))}`;
}

export function formatShortDollars(dollars: number): string {
  if (!Number.isFinite(dollars)) return "—";
  if (Math.abs(dollars) >= 1000) return `$${Math.round(dollars / 1000)}k`;
  return `$${Math.round(dollars)}`;
}

// The chart module's money: cents below $1,000 unless told otherwise.
export function formatMoney(cents: number, opts: { signed?: boolean; compact?: boolean; cents?: boolean } = {}): string {
  if (!Number.isFinite(cents)) return "—";
  const sign = cents < 0 ? MINUS : opts.signed && cents > 0 ? "+" : "";
  const d = Math.abs(cents) / 100;
  if (opts.compact && d >= 1000) return `${sign}$${compactAbs(d)}`;
  const showCents = opts.cents ?? d < 1000;
  return `${sign}$${showCents ? fixed(d, 2) : whole(d)}`;
}

export const formatMoneyDollars = (dollars: number, opts: Parameters<typeof formatMoney>[1] = {}) =>
  Number.isFinite(dollars) ? formatMoney(Math.round(dollars * 100), opts) : "—";

export function formatAgeMinutes(minutes: number): string {
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${Math.round(minutes)}m ago`;
  if (minutes < 24 * 60) return `${Math.round(minutes / 60)}h ago`;
  return `${Math.round(minutes / 1440)}d ago`;
}

// A dollar amount as a user types it: "$1,850.25", "1850.25" or "1,850" read the same;
// anything else (blank included) is NaN for the caller's check to refuse.
export function readDollars(text: string): number {
  const t = text.trim().replace(/^\$/, "").replace(/,(?=\d{3}(\D|$))/g, "");
  return /^\d*\.?\d+$|^\d+\.$/.test(t) ? Number(t) : NaN;
}
