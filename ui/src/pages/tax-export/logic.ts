// Year choice, money text and the download file of the tax summary page.
export function currentUtcYear(now: Date = new Date()): number {
  return now.getUTCFullYear();
}

export function readYear(param: string | null, now: Date = new Date()): number {
  if (param === null || param.trim() === "") return currentUtcYear(now);
  const y = Number(param);
  return Number.isFinite(y) && y >= 1900 && y <= 2200 ? Math.trunc(y) : currentUtcYear(now);
}

export const yearChoices = (now: Date = new Date()) => [0, 1, 2, 3, 4].map((k) => currentUtcYear(now) - k);

// "$1,234.50", a negative keeping its minus after the "$".
export function taxMoney(cents: number): string {
  const d = cents / 100;
  const s = Math.abs(d).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return `$${d < 0 ? "-" : ""}${s}`;
}

export const csvFileName = (year: number) => `tobrink-tax-export-${year}.csv`;

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// Tags no schedule knows (a rule may set any text as its tax category): the page lists
// them on their own, so every dollar of the headline total is shown somewhere, while the
// printable summary, which walks the known categories, leaves them out.
export function unknownCategories(totals: Record<string, number>, known: { id: string }[]): { id: string; label: string; description: string; citation: null }[] {
  const ids = new Set(known.map((c) => c.id));
  return Object.keys(totals).filter((id) => !ids.has(id)).sort().map((id) => ({ id, label: id === "" ? "(empty tag)" : id, description: "", citation: null }));
}
