import { describe, expect, test } from "vitest";

import { computeCost, costCell, evaluate, matcher, normalizeName, readPlanData, stripOptions, wordPrefix, type PlanBenefits, type Treatment } from "./comparator";
import { carrierOf, checkCurrentPlan, countdown, listedRows, readEnrollment, toggleSelection } from "./logic";
import { SERVICES } from "./services";

const cost = (treatment: Treatment, charge: number, ded: number, met: boolean, oop = 1_000_000) =>
  computeCost({ treatment, sampleChargeCents: charge, deductibleCents: ded, deductibleAlreadyMet: met, oopMaxCents: oop });

describe("cost", () => {
  test("a copay or coinsurance regardless of the deductible costs the same in both scenarios", () => {
    const copay: Treatment = { kind: "copay", copayCents: 2500, appliesAfterDeductible: false };
    expect(cost(copay, 25_000, 45_000, false).totalOutOfPocketCents).toBe(2500);
    expect(cost(copay, 25_000, 45_000, true)).toEqual({ copayCents: 2500, coinsuranceCents: 0, deductibleAppliedCents: 0, totalOutOfPocketCents: 2500, notes: [] });
    const coins: Treatment = { kind: "coinsurance", coinsurancePct: 20, appliesAfterDeductible: false };
    expect([false, true].map((m) => cost(coins, 10_000, 50_000, m).totalOutOfPocketCents)).toEqual([2000, 2000]);
  });

  test("after the deductible: the portion, then the share", () => {
    const t: Treatment = { kind: "coinsurance", coinsurancePct: 15, appliesAfterDeductible: true };
    expect(cost(t, 250_000, 180_000, false).totalOutOfPocketCents).toBe(190_500);
    expect(cost(t, 250_000, 180_000, true).totalOutOfPocketCents).toBe(37_500);
    const c: Treatment = { kind: "copay", copayCents: 3000, appliesAfterDeductible: true };
    expect(cost(c, 10_000, 50_000, false)).toMatchObject({ totalOutOfPocketCents: 10_000, notes: ["Copay applies after deductible is met"] });
    expect(cost(t, 250_000, 180_000, false, 150_000)).toMatchObject({ totalOutOfPocketCents: 150_000, notes: ["Coinsurance applies after deductible", "Capped at in-network out-of-pocket maximum"] });
  });

  test("covered in full is never capped; unknown kinds throw", () => {
    const free: Treatment = { kind: "covered_in_full", appliesAfterDeductible: false };
    const r = cost(free, 99_999, 0, false, 0);
    expect(r).toMatchObject({ totalOutOfPocketCents: 0, notes: ["Covered in full"] });
    expect(costCell(free, r)).toMatchObject({ icon: "covered", description: "Covered in full", totalCents: 0 });
    expect(() => cost({ kind: "unknown" }, 1, 1, false)).toThrow("computeCost: cannot compute for treatment kind 'unknown'");
    expect(costCell({ kind: "copay", copayCents: 2500, appliesAfterDeductible: true }, cost({ kind: "copay", copayCents: 2500, appliesAfterDeductible: true }, 1, 0, true)).description).toBe("$25.00 copay (after deductible)");
  });
});

const rec = (planCode: string, planName: string, inNetwork: Treatment, ded: number | null = 45_000): PlanBenefits => ({
  planCode, planName, planType: "PPO", hasHsaCompatibility: false,
  deductible: { inNetworkSelfCents: ded, inNetworkSelfPlusOneCents: ded, inNetworkFamilyCents: ded },
  outOfPocketMaximum: { inNetworkSelfCents: 600_000, inNetworkSelfPlusOneCents: 600_000, inNetworkFamilyCents: 600_000 },
  serviceBenefits: [{ serviceCategoryId: "primary_care_visit", inNetwork }],
});

describe("matching and evaluation", () => {
  test("names normalise and options strip", () => {
    expect(normalizeName("Blue Cross (FEP) Basic Option, Inc.")).toBe("blue cross basic option");
    expect(stripOptions("geha elevate plus")).toBe("geha");
    expect([wordPrefix("geha", "geha hdhp"), wordPrefix("geh", "geha")]).toEqual([true, false]);
  });

  test("two records of one name both pair; the first answers for the premium", () => {
    const m = matcher([rec("tb-1", "Acme Health Standard", { kind: "not_covered" }), rec("73-1", "ACME Health, Standard", { kind: "not_covered" })], [], [{ planCode: "A1", planName: "Acme Health - Standard" }]);
    expect(m.premiumToBrochureCode("A1")).toBe("tb-1");
    expect(m.brochureToPremiumCode("73-1")).toBe("A1");
    // A brochure's first enrollment code names its premium code.
    expect(matcher([], [{ brochureCode: "71-9", planName: "Other", enrollmentCodes: ["B21", "B22"] }], [{ planCode: "B2", planName: "Different" }]).brochureToPremiumCode("71-9")).toBe("B2");
  });

  test("a row's exclusions, the unknown entry before the missing deductible", () => {
    const records = [rec("x", "X", { kind: "unknown" }, null), rec("y", "Y", { kind: "copay", copayCents: 2500, appliesAfterDeductible: false }, null), rec("z", "Z", { kind: "not_covered" })];
    const q = (planCode: string) => evaluate(records, (c) => c.toLowerCase(), { planCode, planName: planCode, biweeklyEmployeeCents: 100, serviceId: "primary_care_visit", chargeCents: 25_000, enrollmentTier: "self" });
    expect(["X", "Y", "Z", "Q"].map((c) => (q(c) as { reason?: string }).reason)).toEqual(["unclear", "deductible-unknown", "not-covered", "no-attribute-data"]);
  });

  test("without the pipeline's files there is no plan data", () => {
    expect(readPlanData({})).toEqual({ records: [], brochures: [] });
    expect(readPlanData({ "../../../data/fehb_plan_benefits_2026.json": { default: { header: {}, plans: [rec("a", "A", { kind: "not_covered" })] } } }).records).toHaveLength(1);
    expect(SERVICES).toHaveLength(34);
  });
});

describe("premium list", () => {
  const p = (planCode: string, cents: number, enrollment = "self_plus_one") => ({ planCode, planName: `Plan ${planCode}`, enrollment: enrollment as "self_plus_one", biweeklyEmployeeCents: cents });
  test("enrollment default, filter, sort and the three-plan limit", () => {
    expect([readEnrollment(null), readEnrollment("bogus"), readEnrollment("self")]).toEqual(["self_plus_one", "self_plus_one", "self"]);
    const rows = listedRows([p("B", 300), p("A", 200), p("C", 100, "self")], "self_plus_one", null, "premium");
    expect(rows.map((r) => [r.planCode, r.annualPremiumCents])).toEqual([["A", 5200], ["B", 7800]]);
    expect(listedRows([p("B", 300), p("A", 200)], "self_plus_one", new Set(["B"]), "code").map((r) => r.planCode)).toEqual(["B"]);
    expect(toggleSelection(["a", "b", "c"], "d")).toEqual(["a", "b", "c"]);
    expect(toggleSelection(["a", "b", "c"], "b")).toEqual(["a", "c"]);
  });

  // A carrier the table knows gets its badge and name; any other plan gets neither, never a cut word.
  test.each([
    ["Blue Cross and Blue Shield Service Benefit Plan Basic Option", "BCBS", "Blue Cross and Blue Shield"],
    ["G.E.H.A Indemnity Benefit Plan", "GEHA", "GEHA"],
    ["Altius Health Plans (Aetna Health of Utah, Inc.)", "Aetna", "Aetna"],
    ["Kaiser Permanente - Mid-Atlantic States", "Kaiser", "Kaiser Permanente"],
    ["TakeCare Insurance Company, Inc.", null, null],
    ["Anthem Blue Cross - Select HMO", null, null],
    ["", null, null],
  ])("carrier of %j", (name, badge, carrier) => {
    expect(carrierOf(name)).toMatchObject({ badge, carrier });
    expect(listedRows([{ ...p("X", 100), planName: name }], "self_plus_one", null, "premium")[0]).toMatchObject({ carrierBadge: badge, carrier });
  });

  test("Open Season: before, inside, and closed after Dec 14", () => {
    expect(countdown(Date.UTC(2026, 2, 15))).toMatchObject({ phase: "before", days: 239, windowDays: 35, progressPct: 0 });
    expect(countdown(Date.UTC(2026, 11, 1))).toMatchObject({ phase: "open", days: 13 });
    expect(countdown(Date.UTC(2026, 11, 15))).toMatchObject({ phase: "closed", progressPct: 100 });
  });
});

describe("current plan form", () => {
  test("sends the plan, enrollment type and start date; refuses what is missing in words", () => {
    expect(checkCurrentPlan("105", "self_and_family", "2019-01-06")).toEqual({ ok: true, value: { planCode: "105", enrollment: "self_and_family", enrollmentStart: "2019-01-06" } });
    expect(checkCurrentPlan("", "self", "2019-01-06")).toEqual({ ok: false, message: "Choose the plan you are enrolled in." });
    expect(checkCurrentPlan("105", "family", "2019-01-06")).toEqual({ ok: false, message: "Choose your enrollment type." });
    expect(checkCurrentPlan("105", "self", "")).toEqual({ ok: false, message: "Enter the date your FEHB enrollment began." });
  });
});
