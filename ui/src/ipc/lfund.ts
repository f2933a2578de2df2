// The stored name of an L fund from however a person or a file spells it.
const TARGET_YEARS = new Set(["30", "35", "40", "45", "50", "55", "60", "65", "70", "75"]);

export function normalizeLFundName(text: string): string | null {
  const t = text.replace(/\s+/g, "").toLowerCase();
  if (t === "lincome") return "LIncome";
  const m = /^l20(\d\d)$/.exec(t);
  return m && TARGET_YEARS.has(m[1]) ? `L20${m[1]}` : null;
}
