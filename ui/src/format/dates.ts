// Page dates: local calendar dates "YYYY-MM-DD"; timestamps without an offset are UTC.
import { useEffect, useState } from "react";

const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;
const HAS_ZONE = /(z|[+-]\d{2}:?\d{2})$/i;

export function parseDateTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const t = text.trim();
  if (t === "") return null;
  let d: Date;
  if (DATE_ONLY.test(t)) d = new Date(`${t}T00:00:00Z`);
  else {
    let s = t.replace(" ", "T");
    if (!HAS_ZONE.test(s)) s += "Z";
    d = new Date(s);
  }
  return Number.isNaN(d.getTime()) ? null : d;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDateKey(at: Date = new Date()): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

// "2026-03-01", a timestamp, or a bare month key "2026-03" → "Mar 2026".
export function formatMonthYear(text: string): string {
  if (!text) return "—";
  const day = /^\d{4}-\d{2}$/.test(text) ? `${text}-01` : text;
  const d = new Date(day.includes("T") ? day : `${day}T00:00:00Z`);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleDateString("en-US", { month: "short", year: "numeric", timeZone: "UTC" });
}

export function minutesSince(text: string | null | undefined, now = Date.now()): number {
  const d = parseDateTime(text);
  if (!d) return Infinity;
  return Math.max(0, (now - d.getTime()) / 60000);
}

export function useNow(intervalMs = 60_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(t);
  }, [intervalMs]);
  return now;
}
