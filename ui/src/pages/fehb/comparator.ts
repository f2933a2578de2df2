import type { FehbPremium as Premium } from "../../ipc/replies";
export type { FehbPremium as Premium } from "../../ipc/replies";
// Plan benefit records, their matching to premium rows, and the one-service cost comparator.
export type Treatment =
  | { kind: "copay"; copayCents: number; appliesAfterDeductible: boolean }
  | { kind: "coinsurance"; coinsurancePct: number; appliesAfterDeductible: boolean }
  | { kind: "covered_in_full"; appliesAfterDeductible: boolean }
  | { kind: "not_covered" }
  | { kind: "unknown"; rawText?: string };

export interface Amounts {
  inNetworkSelfCents: number | null;
  inNetworkSelfPlusOneCents: number | null;
  inNetworkFamilyCents: number | null;
}
export interface PlanBenefits {
  planCode: string;
  planName: string;
  deductible: Amounts;
  outOfPocketMaximum: Amounts;
  serviceBenefits: { serviceCategoryId: string; inNetwork: Treatment }[];
  planType: string;
  hasHsaCompatibility: boolean;
}
export interface ManifestEntry {
  brochureCode: string;
  planName: string;
  enrollmentCodes?: string[];
}

export interface CostResult {
  copayCents: number;
  coinsuranceCents: number;
  deductibleAppliedCents: number;
  totalOutOfPocketCents: number;
  notes: string[];
}

// A copay or coinsurance that applies regardless of the deductible is charged the same
// whether or not the deductible is met: the deductible portion only counts for a
// treatment that waits for the deductible.
export function computeCost({ treatment, sampleChargeCents, deductibleCents, deductibleAlreadyMet, oopMaxCents }: {
  treatment: Treatment; sampleChargeCents: number; deductibleCents: number; deductibleAlreadyMet: boolean; oopMaxCents: number;
}): CostResult {
  if (treatment.kind === "not_covered" || treatment.kind === "unknown") throw new Error(`computeCost: cannot compute for treatment kind '${treatment.kind}'`);
  const notes: string[] = [];
  const after = treatment.appliesAfterDeductible;
  const portion = deductibleAlreadyMet || !after ? 0 : Math.min(sampleChargeCents, deductibleCents);
  const remainder = sampleChargeCents - portion;
  let copay = 0;
  let coins = 0;
  if (treatment.kind === "copay") {
    if (after && !deductibleAlreadyMet) notes.push("Copay applies after deductible is met");
    else copay = treatment.copayCents;
    if (portion > 0 && copay > 0) notes.push("Includes deductible portion");
  } else if (treatment.kind === "coinsurance") {
    coins = Math.floor(((after ? remainder : sampleChargeCents) * treatment.coinsurancePct) / 100 + 0.5);
    notes.push(after ? "Coinsurance applies after deductible" : "Coinsurance applies regardless of deductible");
  } else {
    if (!after) return { copayCents: 0, coinsuranceCents: 0, deductibleAppliedCents: 0, totalOutOfPocketCents: 0, notes: ["Covered in full"] };
    notes.push("Covered in full after deductible");
  }
  let total = portion + copay + coins;
  if (total > oopMaxCents) {
    total = oopMaxCents;
    notes.push("Capped at in-network out-of-pocket maximum");
  }
  return { copayCents: copay, coinsuranceCents: coins, deductibleAppliedCents: portion, totalOutOfPocketCents: total, notes };
}

export const money = (c: unknown) =>
  typeof c === "number" && Number.isFinite(c) ? `${c < 0 ? "−" : ""}$${(Math.abs(c) / 100).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 })}` : "—";

export interface CostCell {
  icon: "covered" | "percent" | "copay";
  iconTone: "emerald" | "ink";
  description: string;
  deductiblePortionCents: number;
  primaryAmountCents: number;
  totalCents: number;
  notes: string[];
}

export function costCell(t: Treatment, r: CostResult): CostCell {
  const base = { deductiblePortionCents: r.deductibleAppliedCents, totalCents: r.totalOutOfPocketCents, notes: [...r.notes] };
  if (t.kind === "covered_in_full" && r.totalOutOfPocketCents === 0)
    return { icon: "covered", iconTone: "emerald", description: "Covered in full", deductiblePortionCents: 0, primaryAmountCents: 0, totalCents: 0, notes: [...r.notes] };
  if (t.kind === "coinsurance") return { ...base, icon: "percent", iconTone: "ink", description: `${t.coinsurancePct}% coinsurance${t.appliesAfterDeductible ? " (after deductible)" : ""}`, primaryAmountCents: r.coinsuranceCents };
  if (t.kind === "copay") return { ...base, icon: "copay", iconTone: "ink", description: `${money(t.copayCents)} copay${t.appliesAfterDeductible ? " (after deductible)" : ""}`, primaryAmountCents: r.copayCents };
  return { ...base, icon: "covered", iconTone: "emerald", description: "Covered in full after deductible", primaryAmountCents: 0 };
}

export function normalizeName(name: string): string {
  let s = name.toLowerCase().replace(/\([^)]*\)/g, "").replace(/[.,/'"-]/g, " ").replace(/\s+/g, " ").trim();
  const suffixes = [" insurance company inc", " insurance company", " association", " inc"];
  for (let changed = true; changed; ) {
    changed = false;
    for (const x of suffixes) if (s.endsWith(x)) { s = s.slice(0, -x.length).trimEnd(); changed = true; break; }
  }
  return s;
}

const OPTIONS = [" and aetna value plan", " consumer option", " standard option", " value option", " basic option", " value plan", " elevate plus", " high option", " elevate", " standard", " cdhp", " hdhp", " basic", " high", " hmo", " ppo"];
export function stripOptions(n: string): string {
  let s = n;
  for (let changed = true; changed; ) {
    changed = false;
    for (const x of OPTIONS) if (s.endsWith(x)) { s = s.slice(0, -x.length).trimEnd(); changed = true; break; }
  }
  return s;
}

export function wordPrefix(a: string, b: string): boolean {
  if (a === b) return true;
  const [short, long] = a.length <= b.length ? [a, b] : [b, a];
  return long.startsWith(short) && (long.length === short.length || long[short.length] === " ");
}

export interface Match {
  brochureCode: string;
  premiumCode: string | null;
  resolutionMethod: string;
}

export function matchPlans(records: PlanBenefits[], brochures: ManifestEntry[], premiums: Pick<Premium, "planCode" | "planName">[]): Match[] {
  const byName = new Map<string, Set<string>>();
  const byStripped = new Map<string, Set<string>>();
  const nameOf = new Map<string, string>();
  const add = (m: Map<string, Set<string>>, k: string, v: string) => { if (k) (m.get(k) ?? m.set(k, new Set()).get(k)!).add(v); };
  for (const p of premiums) {
    const n = normalizeName(p.planName);
    nameOf.set(p.planCode, n);
    add(byName, n, p.planCode);
    add(byStripped, stripOptions(n), p.planCode);
  }
  const out: Match[] = [];
  const seen = new Set<string>();
  const claimed = new Set<string>();
  const paired = new Set<string>();
  const pair = (b: string, p: string, how: string) => {
    paired.add(b);
    const key = `${b}\u0000${p}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ brochureCode: b, premiumCode: p, resolutionMethod: how });
  };
  for (const r of records) {
    for (const p of byName.get(normalizeName(r.planName)) ?? []) {
      pair(r.planCode, p, "plan_benefits_name_match");
      claimed.add(p);
    }
  }
  for (const r of records) {
    const n = normalizeName(r.planName);
    const s = stripOptions(n);
    if (s === n) continue;
    for (const p of byStripped.get(s) ?? []) if (!claimed.has(p) && wordPrefix(nameOf.get(p)!, n)) pair(r.planCode, p, "plan_benefits_name_match");
  }
  for (const b of brochures) {
    if (paired.has(b.brochureCode)) continue;
    const code = b.enrollmentCodes?.[0]?.slice(0, 2);
    if (code && code.length === 2 && nameOf.has(code) && !claimed.has(code)) {
      pair(b.brochureCode, code, "enrollment_code_prefix");
      continue;
    }
    const n = normalizeName(b.planName);
    const tryName = (k: string, how: string) => {
      let any = false;
      for (const p of byName.get(k) ?? []) if (!claimed.has(p)) { pair(b.brochureCode, p, how); any = true; }
      return any;
    };
    if (tryName(n, "brochure_urls_name_match")) continue;
    let any = false;
    for (const p of byStripped.get(stripOptions(n)) ?? []) if (!claimed.has(p)) { pair(b.brochureCode, p, "brochure_urls_name_match"); any = true; }
    if (any) continue;
    out.push({ brochureCode: b.brochureCode, premiumCode: null, resolutionMethod: "none" });
  }
  for (const r of records) if (!paired.has(r.planCode)) out.push({ brochureCode: r.planCode, premiumCode: null, resolutionMethod: "none" });
  return out;
}

export function matcher(records: PlanBenefits[], brochures: ManifestEntry[], premiums: Pick<Premium, "planCode" | "planName">[]) {
  const unique = [...new Map(premiums.map((p) => [p.planCode, p])).values()];
  const m = matchPlans(records, brochures, unique);
  return {
    brochureToPremiumCode(code: string): string | null {
      let last: string | null = null;
      for (const x of m) if (x.brochureCode === code && x.premiumCode) last = x.premiumCode;
      return last;
    },
    premiumToBrochureCode(code: string): string | null {
      return m.find((x) => x.premiumCode === code)?.brochureCode ?? null;
    },
  };
}

export type Tier = Premium["enrollment"];
const tierAmount = (a: Amounts | undefined, t: Tier) => (a ? (t === "self" ? a.inNetworkSelfCents : t === "self_plus_one" ? a.inNetworkSelfPlusOneCents : a.inNetworkFamilyCents) : null);

export type ComparatorRow =
  | { status: "excluded"; planCode: string; planName: string; reason: "no-attribute-data" | "not-covered" | "unclear" | "deductible-unknown" | "oopmax-unknown" }
  | { status: "ok"; planCode: string; planName: string; biweeklyEmployeeCents: number; premiumAnnualCents: number; deductibleCents: number; oopMaxCents: number; notMet: CostCell; met: CostCell };

export function evaluate(records: PlanBenefits[], toBrochure: (c: string) => string | null, q: { planCode: string; planName: string; biweeklyEmployeeCents: number; serviceId: string; chargeCents: number; enrollmentTier: Tier }): ComparatorRow {
  const ex = (reason: Extract<ComparatorRow, { status: "excluded" }>["reason"]): ComparatorRow => ({ status: "excluded", planCode: q.planCode, planName: q.planName, reason });
  const code = toBrochure(q.planCode);
  const rec = code ? records.find((r) => r.planCode === code) : undefined;
  const entry = rec?.serviceBenefits.find((s) => s.serviceCategoryId === q.serviceId);
  if (!rec || !entry) return ex("no-attribute-data");
  const t = entry.inNetwork;
  if (t.kind === "not_covered") return ex("not-covered");
  if (t.kind === "unknown") return ex("unclear");
  const ded = tierAmount(rec.deductible, q.enrollmentTier);
  if (ded === null || ded === undefined) return ex("deductible-unknown");
  const oop = tierAmount(rec.outOfPocketMaximum, q.enrollmentTier);
  if (oop === null || oop === undefined) return ex("oopmax-unknown");
  const run = (met: boolean) => costCell(t, computeCost({ treatment: t, sampleChargeCents: q.chargeCents, deductibleCents: ded, deductibleAlreadyMet: met, oopMaxCents: oop }));
  return { status: "ok", planCode: q.planCode, planName: q.planName, biweeklyEmployeeCents: q.biweeklyEmployeeCents, premiumAnnualCents: q.biweeklyEmployeeCents * 26, deductibleCents: ded, oopMaxCents: oop, notMet: run(false), met: run(true) };
}

// The built-in benefit data: the brochure pipeline's output files placed in ui/data/.
// A build without them carries no plan data.
export function readPlanData(files: Record<string, unknown>): { records: PlanBenefits[]; brochures: ManifestEntry[] } {
  let records: PlanBenefits[] = [];
  let brochures: ManifestEntry[] = [];
  for (const [path, mod] of Object.entries(files)) {
    const v = (mod as { default?: unknown })?.default ?? mod;
    if (/fehb_plan_benefits_\d{4}\.json$/.test(path) && Array.isArray((v as { plans?: unknown })?.plans)) records = (v as { plans: PlanBenefits[] }).plans;
    if (/fehb-brochure-urls-\d{4}\.json$/.test(path) && Array.isArray((v as { brochures?: unknown })?.brochures)) brochures = (v as { brochures: ManifestEntry[] }).brochures;
  }
  return { records, brochures };
}
