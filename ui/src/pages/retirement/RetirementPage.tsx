// "/retirement": the federal annuity dashboard. Every annuity, projection and limit comes
// from the core; the page converts between today's and future dollars and adds them up.
import { useEffect, useRef, useState } from "react";
import { Link, useFetcher, useLoaderData, type ActionFunctionArgs } from "react-router";

import { Card, StatTiles, SurfacePage } from "../../components";
import { formatMonthYear } from "../../format/dates";
import { countOf } from "../../format/count";
import { formatCents, formatCompactCents, shownCents } from "../../format/money";
import { limitRequest } from "../../format/tspUnits";
import { paysSupplement, retirementTypeWords, supplementSystem, systemWords } from "../../format/systems";
import { outcome, useIntent, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError, splitFailure } from "../../ipc/errors";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { useQuietRequest, useQuietSave } from "../common/quiet";
import { buttonStyle, CardHeader, Field, formGrid, grid2, inputStyle, Note, Row } from "../common/fields";
import {
  calculatorInput, computeArgs, convert, CSRS_SPECIAL_ROLES, fallbackProfile, FERS_SPECIAL_ROLES, dollarsLabel, earliestRetirement, formFromStored, labelRows, monteCarloInput, type AmountBasis, monteCarloLFund, type LFundMix, monthlyFromYearlyText,
  noAgencyContributions, pageDates, PENSION_WHATIFS, whatIfSs, earningsTestFrom, noteInDollars, savableHireDate, projectedHistory, projectionBaseline, type SalaryPeriod, deferredAnnuity, deferredAgeWords, deferredStartYear, wholeMonthsBetween, readBasis, recordedHistory, retirementIncome, RETIREMENT_TYPES, runway, salaryRowsFor, selectionWrite, shownAnnuity, standInRows, serviceMonths, SERIES, ssAtStartCents, ssEntryProblem, ssFullRetirementText, ssUsable, ssYearly,
  militaryCreditText, serviceEntryProblem, storedFromForm, supplementArgs, systemSelection, TSP_WHATIFS, underscores, yearlyTextFromMonthly, yearsBetween, type Basis, type CalcInput, type Finding, type IncomeFigures, type InputsForm, type SalaryRow, type TspProfile, type TwinSnapshot,
  combinedYearRow, isDate, paidMonthlyIn, paidMonthOf, pastMandatory, pensionRaiseNote, retiresUnderSpecialProvisions, runwayNote,
} from "./logic";
import { DriftBanner, GsCard, MilitaryCard, PromotionsCard, TwinWhatIf } from "./OtherCards";
import { LimitCard, TspGlance, TspOutlook, TspWhatIfs, type Distribution, type Limits, type Projection, type Scenarios } from "./TspCards";
import type { AnnuityStep as Step, RetirementResult as Result, AnnuitySupplement as Supplement } from "../../ipc/replies";

const BASIS_KEY = "tb.retirement.dollarBasis";

interface Loaded {
  tspProfile: TspProfile;
  salaryHistory: SalaryRow[];
  initialHigh3: { high3: number; windowStart: string; windowEnd: string; insufficientHistory: boolean } | null;
  retirementInputs: Record<string, unknown> | null;
  socialSecurityEstimates: { piaAt62Dollars: number | null; estimateAsOfDate: string | null; piaAtFraDollars?: number | null };
  twinLatest: TwinSnapshot | null;
  twinPrior: TwinSnapshot | null;
  driftFindings: Finding[] | null;
  drawingFersSupplement: boolean;
  plannedRetirementDate: string | null;
}

export async function retirementLoader(): Promise<Loaded> {
  // The retirement twin is optional: without a valuation the page shows its empty state.
  const fresh = await readOr(ipc.twin_recompute({ triggerKind: "event", triggeredBy: "retirement-page-load" }), null, "twin_recompute", "optional");
  const reported = <T, F>(p: Promise<T>, label: string, fallback: F) => readOr(p, fallback, label);
  const [profile, salary, high3, inputs, ss, latest, list, drawing, facts] = await Promise.all([
    reported(ipc.tsp_profile_get(), "loading TSP profile", null),
    reported(ipc.tsp_profile_salary_list(), "loading salary history", []),
    reported(ipc.retirement_compute_high3_from_history({}), "computing High-3", null),
    reported(ipc.retirement_inputs_get(), "loading retirement inputs", null),
    reported(ipc.social_security_estimates_get(), "loading SS estimates", { piaAt62Dollars: null, estimateAsOfDate: null }),
    fresh ? Promise.resolve(null) : readOr(ipc.twin_get_latest(), null, "twin_get_latest", "optional"),
    readOr(ipc.twin_list({ limit: 2 }), [], "twin_list", "optional"),
    reported(ipc.settings_get_fers_supplement(), "loading the supplement switch", false),
    readOr(ipc.household_facts_get(), null, "household_facts_get", "optional"),
  ]);
  const listed = Array.isArray(list) ? list : (list?.snapshots ?? []);
  const twinLatest = fresh ?? listed[0] ?? latest ?? null;
  const twinPrior = twinLatest ? (listed.find((s) => s.id !== twinLatest.id) ?? null) : null;
  let driftFindings: Finding[] | null = null;
  if (twinLatest && twinPrior) {
    const r = await readOr(ipc.twin_drift_detect({ priorId: twinPrior.id, currentId: twinLatest.id }), null, "twin_drift_detect", "optional");
    driftFindings = Array.isArray(r) ? r : (r?.findings ?? null);
  }
  return {
    tspProfile: { ...fallbackProfile(), ...(profile ?? {}) },
    salaryHistory: salary ?? [],
    initialHigh3: high3,
    retirementInputs: inputs,
    socialSecurityEstimates: ss ?? { piaAt62Dollars: null, estimateAsOfDate: null },
    twinLatest, twinPrior, driftFindings,
    drawingFersSupplement: drawing === true,
    plannedRetirementDate: facts?.plannedRetirementDate ?? null,
  };
}

export async function retirementAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  switch (form.get("intent")) {
    case "set_fers_supplement":
      await ipc.settings_set_fers_supplement({ drawing: form.get("drawing") === "true" }).catch((e) => reportIpcError(e, "saving the supplement switch"));
      return null;
    case "save_promotion": {
      const input = JSON.parse(String(form.get("inputJson"))) as object;
      const id = Number(form.get("id"));
      return outcome(form.get("id") === "" ? ipc.planned_promotions_insert(input) : ipc.planned_promotions_update({ id, input }));
    }
    case "save_retirement_inputs":
      return outcome(ipc.retirement_inputs_save(JSON.parse(String(form.get("inputsJson"))) as object));
    case "save_ss_estimates":
      return outcome(ipc.social_security_estimates_save(JSON.parse(String(form.get("estimatesJson"))) as object));
    case "save_hire_date":
      return outcome(ipc.tsp_profile_set_hire_date({ hireDate: String(form.get("hireDate")) }));
    case "save_tsp_profile":
      return outcome(ipc.tsp_profile_upsert({ dto: JSON.parse(String(form.get("dtoJson"))) as object }));
    case "delete_promotion":
      return outcome(ipc.planned_promotions_delete({ id: Number(form.get("id")) }));
  }
  return null;
}

// Whether the supplement is already being paid: the Important dates page then reminds
// about the yearly earnings test.
function SupplementSwitch({ drawing, system }: { drawing: boolean; system: string }) {
  const fetcher = useFetcher();
  const pending = fetcher.formData ? fetcher.formData.get("drawing") === "true" : drawing;
  return (
    <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), marginTop: 10 }}>
      <input type="checkbox" checked={pending} disabled={fetcher.state !== "idle"}
        onChange={(e) => fetcher.submit({ intent: "set_fers_supplement", drawing: String(e.target.checked) }, { method: "post" })} />
      I'm already receiving the {system} supplement (remind me about the yearly earnings test)
    </label>
  );
}

const WARNING_LABEL: Record<string, string> = {
  csrs80pct_cap_reached: "CSRS 80% cap reached", sick_leave_pushes_over_cap: "Sick leave pushes over cap", mra_plus10_reduction_permanent: "MRA + 10 reduction is permanent",
  fers_cola_suspended_until62: "FERS COLA suspended until 62", ss_fairness_act_applies: "Social Security Fairness Act applies", ineligible_for_annuity_supplement: "Ineligible for annuity supplement",
  deposit_recommended: "Deposit recommended", catch62_military_service: "Catch-62 military service", fsrds_offset_shell_only: "FSRDS Offset shell only",
  fsps_mixed_career_not_modeled: "FSPS mixed career not modeled", fsrds_legacy_routes_to_state_gtm: "FSRDS legacy: handled by State/GTM", high3_insufficient_history: "High-3 insufficient history",
  system_resolver_note: "System resolver note", mandatory_separation: "Mandatory separation", past_mandatory_separation: "Past the mandatory date",
  offset_by_years_only: "Offset figured from years of service", offset_service_estimated: "Offset service estimated",
};
const warningLabel = (c: string) => WARNING_LABEL[c] ?? underscores(c);
const CATEGORIES: [string, string][] = [["regular", "Regular"], ["leo", "Law Enforcement (LEO)"], ["firefighter", "Firefighter"], ["atc", "Air Traffic Controller"], ["cbpo", "Customs and Border Protection"], ["nmc", "Nuclear Materials Courier"], ["capitol_police", "Capitol Police"], ["scpd", "Supreme Court Police"], ["fers_special_other", "Other / unspecified role"]];
const SYSTEMS: [string, string][] = [["auto", "Auto-detect from hire date"], ["CSRS", "CSRS"], ["CSRS_OFFSET", "CSRS Offset"], ["CSRS_SPECIAL", "CSRS Special (LEO / FF / ATC / CBPO / NMC)"], ["FERS", "FERS"], ["FERS_RAE", "FERS RAE"], ["FERS_FRAE", "FERS FRAE"], ["FERS_SPECIAL", "FERS Special"]];
const SURVIVORS: [string, string][] = [["none", "None"], ["partial", "Partial (partial-base reduction)"], ["full", "Full"], ["insurable_interest", "Insurable interest"]];
const SERIES_COLOR: Record<string, string> = { salary: tb.navy, pension: tb.emerald, srs: tb.amber, tsp: tb.teal, ssa: tb.ink3 };
// The service step counts months, not dollars.
const stepFigure = (b: Step, money: (cents: number) => string) =>
  b.kind === "creditable_service_sum" ? (b.inputs?.totalMonths !== undefined && Number.isFinite(Number(b.inputs.totalMonths)) ? countOf(Number(b.inputs.totalMonths), "month") : "")
    : typeof b.resultAnnual === "number" ? money(b.resultAnnual) : "";
const seriesLabel = (k: string, supplement: string) => ({ salary: "Salary", pension: "Pension", srs: `${supplement} supplement`, tsp: "TSP", ssa: "Social Security" } as Record<string, string>)[k] ?? k;
const money = (c: number | null | undefined) => (c === null || c === undefined ? "—" : formatCents(c));
const awayText = (years: number, unit: string) => (years >= 0 ? `${years.toFixed(1)} ${unit} away` : `passed ${(-years).toFixed(1)} ${unit} ago`);

function readStoredBasis(): Basis {
  try {
    return readBasis(localStorage.getItem(BASIS_KEY));
  } catch {
    return "real";
  }
}

export function RetirementPage() {
  const data = useLoaderData<typeof retirementLoader>();
  const [basis, setBasisState] = useState<Basis>(readStoredBasis);
  const setBasis = (b: Basis) => {
    setBasisState(b);
    try { localStorage.setItem(BASIS_KEY, JSON.stringify(b)); } catch { /* presentation only */ }
  };
  const [profile, setProfile] = useState<TspProfile>(data.tspProfile);
  const [rateSavedAt, setRateSavedAt] = useState<"slider" | "bump" | null>(null);
  useEffect(() => setProfile(data.tspProfile), [data.tspProfile]);
  const [refresh, setRefresh] = useState(0);
  const salary = salaryRowsFor(data.salaryHistory, data.twinLatest);
  const dates = pageDates(profile, salary.rows, undefined, data.twinLatest?.inputs?.user?.fersStartDate ?? null, data.plannedRetirementDate);
  const [hireDate, setHireDate] = useState(dates.hireDate);
  const [form, setForm] = useState<InputsForm>(() => formFromStored(data.retirementInputs as never, serviceMonths(dates.hireDate, dates.separationDate)));
  const [ssText, setSsText] = useState(data.socialSecurityEstimates.piaAt62Dollars === null ? "" : String(data.socialSecurityEstimates.piaAt62Dollars));
  // The statement's figure at full retirement age, optional; kept as the yearly text too.
  const storedAtFra = data.socialSecurityEstimates.piaAtFraDollars;
  const [ssFraText, setSsFraText] = useState(storedAtFra === null || storedAtFra === undefined ? "" : String(storedAtFra));
  const [projectOn, setProjectOn] = useState(false);
  const [range, setRange] = useState(false);
  const { birthDate, separationDate, separationYear: sepYear, today, currentYear: year, separationAssumed } = dates;
  const monthsFromDates = serviceMonths(hireDate, separationDate);
  const cv = (c: number | null | undefined, b: "retirement" | "today") => convert(c, basis, b, sepYear, year);
  const paidMonthly = (r: { netAnnualAnnuity: number; netMonthlyAnnuity: number }, b: "retirement" | "today") => paidMonthlyIn(r.netAnnualAnnuity, r.netMonthlyAnnuity, basis, b, sepYear, year);

  // The page's own saves go through its action, one after another; a failure is reported and,
  // where the page moved ahead of the core, undone.
  const saver = useIntent<Outcome<unknown>>();
  // The what-ifs rerun the twin's newest snapshot: after a save it is recomputed from the
  // stored entries, so the sliders never start from the figures of the page's first load.
  const [twin, setTwin] = useState(data.twinLatest);
  useEffect(() => setTwin(data.twinLatest), [data.twinLatest]);
  const twinAsked = useRef(0);
  const reloadTwin = () => {
    const n = ++twinAsked.current;
    void readOr(ipc.twin_recompute({ triggerKind: "event", triggeredBy: "retirement-page-save" }), null, "twin_recompute", "optional")
      .then((s) => { if (s && n === twinAsked.current) setTwin(s); });
  };
  // The heads-up speaks of the snapshot the what-if starts from: once a save has made a
  // newer one, its changes are found again against the same earlier snapshot.
  const driftReq = twin && data.twinPrior && twin.id !== data.twinLatest?.id ? { priorId: data.twinPrior.id, currentId: twin.id } : null;
  const redetected = useQuietRequest(driftReq, 0, () => (driftReq ? ipc.twin_drift_detect(driftReq).then((r) => (Array.isArray(r) ? r : (r?.findings ?? null)), () => null) : null));
  const findings = driftReq ? redetected.value : data.driftFindings;
  const save = (fields: Record<string, string>, context: string, undo?: () => void) =>
    void saver.run(fields).then((o) => {
      if (o !== null && !("failure" in o)) return reloadTwin();
      undo?.();
      reportIpcError(o?.failure ?? "internal_error", context);
    });
  const serviceProblem = serviceEntryProblem(form);
  useQuietSave(form, 600, () => save({ intent: "save_retirement_inputs", inputsJson: JSON.stringify(storedFromForm(form)) }, "saving retirement inputs"), serviceProblem === null);
  // The hire date is kept as the service start the dashboard, the calendar and the twin
  // count from; a date still being typed, or one to come, is not saved.
  useQuietSave(hireDate, 600, () => save({ intent: "save_hire_date", hireDate }, "saving hire date"), savableHireDate(hireDate));
  const ssProblem = ssEntryProblem(ssText);
  const ssFraProblem = ssEntryProblem(ssFraText);
  useQuietSave({ ssText, ssFraText }, 600, () => save({ intent: "save_ss_estimates", estimatesJson: JSON.stringify({ piaAt62Dollars: ssYearly(ssText), estimateAsOfDate: data.socialSecurityEstimates.estimateAsOfDate, piaAtFraDollars: ssYearly(ssFraText) }) }, "saving SS estimates"), ssProblem === null && ssFraProblem === null);

  const scheduleReq = projectOn ? { asOfDate: today, targetDate: separationDate, refresh } : null;
  const schedule = useQuietRequest<SalaryPeriod[] | null>(scheduleReq, 0, () => (scheduleReq ? ipc.gs_project_salary_periods({ asOfDate: today, targetDate: separationDate }) : null), (e) => reportIpcError(e, "projecting salary"));
  const projectedInUse = projectOn && !!schedule.value?.length;
  // The current salary from Your info is paid after the last salary-history row.
  const currentCents = Math.round((profile.annualBasicPayDollars || 0) * 100);
  const history = projectedInUse ? projectedHistory(salary.rows, schedule.value!, today, separationDate, currentCents) : recordedHistory(salary.standIn ? standInRows(salary.rows, separationDate, currentCents) : salary.rows, separationDate, { cents: currentCents, today });
  const input = calculatorInput(form, { birthDate, hireDate, separationDate, today }, history, ssUsable(ssText), ssUsable(ssFraText));
  const computeReq = input ? computeArgs(input, form) : null;
  const calc = useQuietRequest<Result>(computeReq, 150, () => (computeReq ? ipc.retirement_compute(computeReq) : null), (e) => reportIpcError(e, "computing retirement"));
  const result = computeReq ? calc.value : null;
  const pensionBasis = projectedInUse ? "retirement" : "today";
  const whatIfReq = computeReq && result ? { computeReq, n: result.netAnnualAnnuity } : null;
  const whatIfs = useQuietRequest(whatIfReq, 250, () => whatIfReq ? Promise.all(PENSION_WHATIFS.map((w) => { const input = w.change(whatIfReq.computeReq.input, whatIfSs(ssUsable(ssText), ssUsable(ssFraText))); const sep = input.employee.separationDate; return ipc.retirement_compute({ ...whatIfReq.computeReq, input }).then((r) => ({ name: w.name, r, sep, err: null as string | null }), (e) => ({ name: w.name, r: null, sep, err: typeof e === "string" ? e : (e?.message ?? "internal_error") })); })) : null);

  const suppArgs = result && computeReq ? supplementArgs(result.system, computeReq.input.serviceCredit, birthDate, separationDate, form.retirementType, ssText, form.category) : null;
  const supp = useQuietRequest<Supplement>(suppArgs, 0, () => (suppArgs ? ipc.retirement_compute_annuity_supplement(suppArgs) : null), (e) => reportIpcError(e, "computing FERS annuity supplement"));
  const supplement = suppArgs ? supp.value : null;

  const baseline = projectionBaseline(profile, dates, result?.system ?? null);
  const projKey = baseline ? { baseline, refresh } : null;
  const projections = useQuietRequest(projKey, 200, () => baseline ? Promise.all([ipc.tsp_project_balance({ ...baseline, mode: "historical_long_term" }), ipc.tsp_project_balance({ ...baseline, mode: "conservative" })]) : null, (e) => reportIpcError(e, "projecting TSP balance"));
  const [historical, cautious] = baseline && projections.value ? projections.value : [null, null];
  // The what-ifs read no pay table of their own: they get the GS schedule the balance
  // projection reads for itself, so their current path is the projected balance. Without a
  // schedule (no GS position, or its lookup failed) both grow the pay flat.
  const paySchedReq = baseline ? { asOfDate: baseline.asOfDate, targetDate: baseline.retirementDate, refresh } : null;
  const paySched = useQuietRequest<number[]>(paySchedReq, 0, () => (paySchedReq ? ipc.gs_project_salary_schedule({ asOfDate: paySchedReq.asOfDate, targetDate: paySchedReq.targetDate }).then((s) => s ?? [], () => []) : null));
  const scenBaseline = baseline && paySched.value ? (paySched.value.length ? { ...baseline, salaryScheduleCents: paySched.value } : baseline) : null;
  const scenKey = scenBaseline ? { scenBaseline, refresh } : null;
  const scen = useQuietRequest<Scenarios>(scenKey, 250, () => (scenBaseline ? ipc.tsp_project_scenarios({ baseline: scenBaseline, scenarios: TSP_WHATIFS }) : null), (e) => reportIpcError(e, "running TSP scenarios"));
  const birthYear = Number(birthDate.slice(0, 4));
  // Without a birth date the page's stand-in birthday must not give a catch-up or an age.
  const birthKnown = isDate(profile.birthDate);
  const limitsReq = limitRequest(profile.birthDate, year);
  const limits = useQuietRequest<Limits>(limitsReq, 0, () => ipc.tsp_get_contribution_limits(limitsReq), (e) => { if (!splitFailure(String(e)).code.startsWith("pending_irs_notice")) reportIpcError(e, "loading TSP contribution limits"); });
  const mcFund = monteCarloLFund(data.twinLatest, profile);
  const mcMix = useQuietRequest<LFundMix>(mcFund, 0, () => (mcFund ? ipc.tsp_lfund_allocation({ target: mcFund }) : null), (e) => reportIpcError(e, "loading the L fund mix"));
  const mcInput = monteCarloInput(data.twinLatest, new Date(), { name: mcFund, mix: mcFund ? mcMix.value : null }, profile, result?.system ?? null, historical, baseline?.retirementDate ?? null);
  const mcReq = range && mcInput ? { input: mcInput } : null;
  const mc = useQuietRequest<{ distribution?: Distribution }>(mcReq, 0, () => (mcReq ? ipc.twin_monte_carlo_tsp_run(mcReq) : null), (e) => { setRange(false); reportIpcError(e, "Running TSP outlook"); });
  const runwayReq = { birthDate, separationDate, refresh };
  const runSched = useQuietRequest<number[]>(runwayReq, 0, () => ipc.gs_project_salary_schedule({ asOfDate: today, targetDate: `${birthYear + 90}-12-31` }), (e) => reportIpcError(e, "loading GS salary schedule"));

  // Each rate control stores the rate and says so where it stands.
  const changeRate = (where: "slider" | "bump") => (r: number) => {
    const before = profile;
    const next = { ...profile, empPct: r };
    setProfile(next);
    setRateSavedAt(where);
    save({ intent: "save_tsp_profile", dtoJson: JSON.stringify(next) }, "saving contribution rate", () => { setProfile(before); setRateSavedAt(null); });
  };
  const agency = !result || !noAgencyContributions(result.system);

  // Figures shared by the tiles, the combined card and the runway.
  // Disability annuities follow their own rules (FERS § 8452, CSRS § 8339(g)), which are not
  // computed here: the page says so rather than show a regular annuity for them.
  const disabilityNotModelled = form.retirementType === "disability" && !!result && !result.system.startsWith("FSPS");
  // Leaving before an immediate annuity is due, the annuity waits (none under five years).
  const deferred = disabilityNotModelled ? null : deferredAnnuity(result, birthDate, separationDate);
  const deferredFrom = deferred && deferred !== "none" ? { year: deferredStartYear(deferred, birthDate), age: deferredAgeWords(deferred, birthDate) } : null;
  // A deferred annuity in today's dollars is worth what it buys the year it begins; every
  // figure of it on the page is shown alike.
  const shown = (r: Result, sep: string) => shownAnnuity(r, disabilityNotModelled ? null : deferredAnnuity(r, birthDate, sep), Number(sep.slice(0, 4)), { mode: basis, basis: pensionBasis, separationYear: sepYear, currentYear: year, birthDate });
  // This retirement pays no supplement (MRA+10, deferred): not one "not available yet".
  const supplementDue = !deferred && supplement?.eligible !== false;
  // Due, but figured only from a Social Security estimate at 62, which is not entered.
  const supplementWaitsForSs = supplementDue && supplement?.eligible === true && !!supplement.amount?.reasonIfNoAmount;
  const supplementMissing = supplementWaitsForSs ? "enter your Social Security estimate at 62 to figure it" : "not available yet";
  const retiresAt62 = (wholeMonthsBetween(birthDate, separationDate) ?? 0) >= 62 * 12;
  const figures: IncomeFigures = {
    pensionAnnual: result && !disabilityNotModelled ? result.netAnnualAnnuity : null, pensionMonthly: result && !disabilityNotModelled ? result.netMonthlyAnnuity : null,
    pensionBasis, balance: historical?.projectedBalanceCents ?? null, separationYear: sepYear, currentYear: year, deferred, birthDate,
  };
  const income = retirementIncome(figures, basis);
  const { pension, balance: projected, draw } = income;
  // The supplement comes from the Social Security estimate, which is in today's dollars.
  const suppAnnual = supplement?.amount && !supplement.amount.reasonIfNoAmount ? cv(supplement.amount.annualCents, "today") : null;
  const ssY = ssUsable(ssText);
  // The statement's full-age figure, when entered, stands for the one derived from 62.
  const ssAtFraY = ssUsable(ssFraText);
  const fromStatement = ssAtFraY !== null && ssAtFraY > 0;
  // What the twin values by default: the benefit from 67, with the factors of the birth year.
  const ssFra = ssY === null && !fromStatement ? null : cv(ssAtStartCents(ssY ?? 0, birthDate, ssAtFraY), "today");
  const fraText = ssFullRetirementText(birthDate);
  // One High-3 on the page: the one the pension is computed from, with its window.
  const high3Window = result?.breakdown?.[0]?.label.match(/\((\d{4}-\d{2}-\d{2} → \d{4}-\d{2}-\d{2})\)/)?.[1] ?? null;
  const high3Short = !!result?.warnings?.some((w) => w.code === "high3_insufficient_history");
  // The earliest retirement is what the engine of the user's own system says; before a
  // result there is none to show.
  const earliest = result ? earliestRetirement(result.earliestEligibleDate, birthDate, today) : null;
  const selection = systemSelection(form.systemOverride, form.category);
  const special = selection === "FERS_SPECIAL" || selection === "CSRS_SPECIAL" || form.category !== "regular";
  // The raise and the earnings test follow the path the engine retired the member on.
  const specialPath = retiresUnderSpecialProvisions(special, result);
  const testFrom = earningsTestFrom(result?.system, specialPath, birthDate, separationDate);
  // Ages and the years they fall in come from the birth date: none from the stand-in.
  const rw = runway({ birthDate: birthKnown ? birthDate : "", separationDate, currentYear: year, today, mode: basis, pensionCents: disabilityNotModelled ? 0 : result?.netAnnualAnnuity ?? 0, pensionMonthlyCents: figures.pensionMonthly, pensionBasis, tspDrawCents: historical ? Math.round(historical.projectedBalanceCents * 0.04) : 0, supplementCents: supplement?.amount?.annualCents ?? 0, earliestDate: earliest?.date ?? null, system: result?.system ?? null, special: specialPath, deferred, supplementDue, ssAt62Cents: ssY === null ? 0 : Math.round(ssY * 100), ssAtFraCents: Math.round((ssAtFraY ?? 0) * 100), schedule: runSched.value?.length ? runSched.value : null, basicPayCents: Math.round((profile.annualBasicPayDollars || 0) * 100) });

  // The supplement stops at 62, before Social Security starts at 67: it is never part of
  // the same year's income, so the combined figure leaves it out.
  const fersFamily = !result || result.system.startsWith("FERS");
  const pensionLabel = result && !fersFamily ? `${systemWords(result.system)} pension` : "FERS pension";
  // FSPS pays the supplement by its own law; every other system reads FERS's name for it.
  const supplementName = supplementSystem(result?.system);
  // With Social Security the card is the year it starts (or the first retired, if later).
  const at = ssFra ? combinedYearRow(rw) : null;
  const retiresAfter67 = !!at && at.age > 67;
  const rows: { label: string; v: number | null; note: string; apart?: boolean; mo?: number | null }[] = [
    // Monthly as the tile shows it: OPM pays the monthly annuity rounded down to the dollar.
    // Named for the user's own system; only FERS holds its cost-of-living raises until 62,
    // and not under the special provisions.
    { label: pensionLabel, v: deferred && !at ? null : pension === null || !at ? pension : at.pension, mo: deferred && !at ? null : pension && at ? Math.round(paidMonthOf(at.pension, pension, income.pensionMonthly)) : income.pensionMonthly, note: deferred === "none" ? "none: under 5 years of service when you leave" : deferredFrom ? `not paid until ${deferredFrom.year}, at ${deferredFrom.age} (deferred)` : pensionRaiseNote(result?.system, specialPath, retiresAt62) },
    { label: "TSP withdrawals (4% per year)", v: draw === null || !at ? draw : at.tsp, note: projected === null ? "no projection" : at && basis === "real" && at.year > sepYear ? `4% of ${money(projected)} at retirement, a fixed draw worth less by ${at.year}` : `of ${money(projected)}` },
    // CSRS pays no supplement: the row is not there to say "not available yet".
    ...(paysSupplement(result?.system) ? [{ label: `${supplementName} supplement`, v: suppAnnual, note: suppAnnual ? `from ${form.retirementType === "vera" || form.retirementType === "dsr" ? "your minimum retirement age" : "retirement"} until 62, so not in the combined figure` : supplementDue ? supplementMissing : "none: this retirement pays no supplement", apart: true }] : []),
    { label: "Social Security", v: ssFra === null || !at ? ssFra : at.ssa, note: !ssFra ? "enter your Social Security amount below to include"
      : fromStatement ? (fraText === "67" ? "from full retirement age (67), as your statement gives it" : `from 67, past your full retirement age (${fraText}): your statement's benefit at that age, plus delayed credits`)
        : fraText === "67" ? "from full retirement age (67): the benefit you entered at 62 ÷ 0.7" : `from 67, past your full retirement age (${fraText}): the benefit you entered at 62 without its early-claiming cut, plus delayed credits` },
  ];
  // Added as shown, so the total and its month are the sums of the rows a user reads.
  const monthOfRow = (r: (typeof rows)[number]) => shownCents(r.mo ?? Math.round((r.v ?? 0) / 12));
  const total = rows.reduce((a, r) => a + (r.apart ? 0 : shownCents(r.v ?? 0)), 0);
  const totalMonthly = rows.reduce((a, r) => a + (r.apart ? 0 : monthOfRow(r)), 0);
  const largest = Math.max(1, ...rows.map((r) => r.v ?? 0));

  return (
    <SurfacePage eyebrow="Retirement" title={<>Your federal <em>annuity dashboard</em> — pension, TSP, and the bridge between.</>}
      openingSummary="We figure out your retirement system (FERS, CSRS, FERS Special, or FSPS) from your hire date and job category, then show your pension, TSP, and FERS supplement side by side. Edit the form below to see the numbers update right away.">
      <div className="tb-screen-only">
        <div style={{ display: "flex", justifyContent: "flex-end" }}>
          <button type="button" style={buttonStyle} title="Open the print dialog — save as PDF from there" onClick={() => window.print()}>Print annual snapshot</button>
        </div>
        <div role="group" aria-label="Dollar basis" style={{ display: "flex", gap: 6, marginTop: 8 }}>
          <button type="button" aria-pressed={basis === "real"} style={{ ...buttonStyle, background: basis === "real" ? tb.surfaceHi : tb.surface }} title="Show every figure in today's purchasing power (current dollars)." onClick={() => setBasis("real")}>Today's dollars</button>
          <button type="button" aria-pressed={basis === "nominal"} style={{ ...buttonStyle, background: basis === "nominal" ? tb.surfaceHi : tb.surface }} title={sepYear ? `Show nominal amounts around your ${sepYear} retirement (3%/yr inflation).` : "Show nominal future amounts, not adjusted for inflation."} onClick={() => setBasis("nominal")}>Future dollars</button>
        </div>
        <p data-basis-caption="" style={{ fontSize: fs(12), color: tb.ink2 }}>{basis === "real" ? "Every figure below is in today's dollars — current purchasing power." : `Every figure below is in future dollars — nominal around your ${sepYear} retirement.`}</p>
        {!separationAssumed && separationDate < today && <Note style={{ marginBottom: 8 }}><span data-separation-past="">Your planned retirement date, {separationDate}, has passed: these figures are for leaving on that day. If you are still working, set a later date on <Link to="/financial-profile">Your info</Link>.</span></Note>}
        {separationAssumed && <Note style={{ marginBottom: 8 }}><span data-separation-assumed="">No planned retirement date is set, so these figures assume you leave on {separationDate}, a year from today. Set your planned retirement date on <Link to="/financial-profile">Your info</Link>.</span></Note>}
        <StatTiles columns="repeat(auto-fit, minmax(200px, 1fr))" tiles={[
          { label: "Pension and TSP, a year", value: <span data-combined-income="">{income.combined === null ? "—" : money(income.combined)}</span>, sub: income.combinedMonthly === null ? undefined : `${money(income.combinedMonthly)}/mo`, tone: "emerald" },
          { label: "Annual pension", value: <span data-annual-pension="">{disabilityNotModelled ? "not computed" : deferred === "none" ? "none" : money(pension)}</span>, sub: disabilityNotModelled ? "disability retirement is not modelled" : deferred === "none" ? "no annuity: under 5 years of service when you leave" : deferredFrom ? `not paid until ${deferredFrom.year}, at ${deferredFrom.age} (deferred) · ${systemWords(result!.system)}` : result ? (income.pensionMonthly !== null ? `${money(income.pensionMonthly)}/mo · ${systemWords(result.system)}` : systemWords(result.system)) : undefined },
          { label: "Projected TSP", value: <span data-projected-tsp="">{money(projected)}</span>, sub: draw === null ? "Fill in TSP profile to see this" : `${money(draw)}/yr if you withdraw 4% per year` },
          { label: "Earliest retirement age", value: <span data-mra="">{earliest ? formatMonthYear(earliest.date) : "—"}</span>, sub: <span data-mra-years="">{earliest ? `${earliest.age === null ? "" : `${earliest.age} years · `}${awayText(earliest.away, "years")}` : result ? `${systemWords(result.system)} pays no immediate annuity by age 100 on these entries` : "Shown once your pension is computed"}</span> },
        ]} />
        <DriftBanner latest={twin} prior={data.twinPrior} findings={findings} openedId={data.twinLatest?.id ?? null} />

        <div style={grid2}>
          <Card>
            <CardHeader title={rw ? `Retirement income runway · ${rw.rows[0].year} → ${rw.rows[rw.rows.length - 1].year}` : "Retirement income runway"} right={<span title={runSched.value?.length ? "Salary line uses the official GS pay table with automatic step increases and your planned promotions (future dollars before inflation)." : "Salary line uses a flat 2.2% per year growth from the salary you entered. Set your GS position below to use the official GS pay table instead."}>{runSched.value?.length ? "Using GS pay table" : "Flat estimate"}</span>} />
            {!rw && !birthKnown && <p data-runway-note="" style={{ fontSize: fs(12), color: tb.ink2 }}>Enter your birth date on Your info to see your income year by year.</p>}
            {rw && <RunwayView rw={rw} income={income} basis={basis} pensionLabel={pensionLabel} supplementName={supplementName} fraText={fraText} fromStatement={fromStatement} system={result?.system} special={specialPath} supplementDue={supplementDue} supplementMissing={supplementMissing} retiresAt62={retiresAt62} />}
          </Card>
          <TspOutlook historical={historical} cautious={cautious} mode={basis} year={year} mcAvailable={!!mcInput} range={range} onRange={setRange} dist={range ? (mc.value?.distribution ?? null) : null} mcRunning={mc.running} />
          <TspGlance profile={profile} historical={historical} cautious={cautious} mode={basis} sepYear={sepYear} year={year} onRate={changeRate("slider")} agency={agency} systemName={result ? systemWords(result.system) : "FERS"} savedHere={rateSavedAt === "slider"} />
          {rows.some((r) => (r.v ?? 0) > 0) && (
            <Card>
              <CardHeader title="Combined retirement income" right={ssFra ? (retiresAfter67 ? "a year after you retire, with Social Security" : "the year you turn 67, once Social Security starts: each part as it is then") : "a year after you retire"} />
              {rows.map((r) => (
                <div key={r.label} data-income-row={r.label} data-dimmed={r.v ? undefined : ""} style={{ padding: "6px 0" }}>
                  {/* An empty row dims its bar and label; its note stays legible. */}
                  <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(13), color: r.v ? tb.ink1 : tb.ink2 }}><span>{r.label}</span><span className="tb-num">{money(r.v ?? 0)}</span></div>
                  <div aria-hidden="true" style={{ height: 6, background: tb.borderRow, borderRadius: 3, opacity: r.v ? 1 : 0.55 }}><div style={{ width: `${((r.v ?? 0) / largest) * 100}%`, height: 6, background: tb.emerald, borderRadius: 3 }} /></div>
                  <div style={{ fontSize: fs(11), color: tb.ink2 }}>{r.apart ? "" : `${(((r.v ?? 0) / total) * 100).toFixed(1)}% · `}{money(monthOfRow(r))}/mo · {r.note}</div>
                </div>
              ))}
              <Row label={<strong>Combined annual</strong>} value={`${money(total)} · ${money(totalMonthly)} / mo`} />
            </Card>
          )}
          <GsCard refresh={refresh} />
          <PromotionsCard onChanged={() => { setRefresh((r) => r + 1); reloadTwin(); }} />
          <LimitCard limits={limits.value} profile={profile} year={year} onRate={changeRate("bump")} savedHere={rateSavedAt === "bump"} ageKnown={birthKnown} />
          <TspWhatIfs value={baseline ? scen.value : null} running={scen.running || paySched.running} mode={basis} sepYear={sepYear} year={year} />
          <TwinWhatIf latest={twin} system={result?.system ?? null} pageTspCents={retirementIncome(figures, "real").balance} />
          <Card>
            <CardHeader title="Pension what-if scenarios" />
            {disabilityNotModelled ? <p style={{ fontSize: fs(13), color: tb.ink2 }}>Disability retirement is not modelled, so there are no pension what-ifs for it.</p> : !whatIfs.value || !result ? <p style={{ fontSize: fs(13), color: tb.ink2 }}>{whatIfs.running ? "Running pension what-ifs…" : "What-ifs will appear once your current pension result is ready."}</p> : (
              <>
                <p style={{ fontSize: fs(13) }}>Current path: {money(pension)} / year ({systemWords(result.system)})</p>
                <table style={{ width: "100%", fontSize: fs(12), borderCollapse: "collapse" }}>
                  <thead><tr style={{ textAlign: "left", color: tb.ink2 }}><th>What-if</th><th>Per year (net)</th><th>Per month (net)</th><th>Change vs. current</th></tr></thead>
                  <tbody>{whatIfs.value.map((w) => {
                    if (!w.r) return <tr key={w.name}><td>{w.name} (couldn't compute)</td><td colSpan={3}>{w.err}</td></tr>;
                    const { yearly, monthly } = shown(w.r, w.sep);
                    const delta = (yearly ?? 0) - (shown(result, separationDate).yearly ?? 0);
                    return <tr key={w.name} style={{ borderTop: `1px solid ${tb.borderRow}` }}><td>{w.name}{w.r.eligibility?.eligible === false ? ((deferredAnnuity(w.r, birthDate, w.sep) ?? "none") !== "none" ? " (deferred)" : " (not eligible)") : pastMandatory(w.r) ? " (past the mandatory date)" : ""}</td><td>{money(yearly)}</td><td>{money(monthly)}</td><td style={{ color: delta > 0 ? tb.emerald : delta < 0 ? tb.amber : tb.ink1 }}>{delta > 0 ? "+" : ""}{money(delta)}</td></tr>;
                  })}</tbody>
                </table>
              </>
            )}
          </Card>
          <div data-ss-card=""><Card>
            <CardHeader title="Social Security" right="in today's dollars, as your statement gives them" />
            <Field label={<>Your estimated <strong>monthly</strong> Social Security benefit at age 62</>} help={<>Enter the <strong>monthly</strong> figure from your Social Security statement (under "Estimated benefits at age 62") — the same way SSA quotes it, in today's dollars. We use it to project your Social Security income{result && result.system.startsWith("CSRS_OFFSET") ? ", and to figure your CSRS Offset: from 62, or from retirement if later, your annuity is reduced by your benefit at that age × your years of offset service since 1984 ÷ 40 (5 U.S.C. § 8349)" : result && (result.system.startsWith("FERS") || result.system.startsWith("FSPS")) ? <>, and, if you retire before 62, your {supplementName} supplement (your years of civilian service, to the nearest whole year, ÷ 40 × this benefit)</> : ""}.</>}>
              {(id) => <input id={id} type="number" min={0} step={10} placeholder="Monthly $ from your Social Security statement" value={monthlyFromYearlyText(ssText)} onChange={(e) => setSsText(yearlyTextFromMonthly(e.target.value))} aria-invalid={ssProblem !== null} aria-describedby={ssProblem ? "tb-ss-entry-problem" : undefined} style={inputStyle} />}
            </Field>
            {ssProblem && <p id="tb-ss-entry-problem" role="alert" data-ss-entry-problem="" style={{ fontSize: fs(12), color: tb.rose, margin: "6px 0 0" }}>{ssProblem}</p>}
            <div style={{ marginTop: 12 }}>
              <Field label={<>Your estimated <strong>monthly</strong> benefit at full retirement age ({fraText}) — optional</>} help={<>Your statement also gives the benefit at full retirement age. When you enter it, we use it for your Social Security from that age instead of working it out from the benefit at 62. {result && result.system.startsWith("CSRS_OFFSET") ? "Your CSRS Offset is figured from your benefit when it starts: the one at 62, or, retiring after 62, the benefit at your age then, worked out from this one." : result && (result.system.startsWith("FERS") || result.system.startsWith("FSPS")) ? `Your ${supplementName} supplement is still figured from the benefit at 62.` : ""}</>}>
                {(id) => <input id={id} type="number" min={0} step={10} placeholder="Monthly $ at full retirement age (optional)" value={monthlyFromYearlyText(ssFraText)} onChange={(e) => setSsFraText(yearlyTextFromMonthly(e.target.value))} aria-invalid={ssFraProblem !== null} aria-describedby={ssFraProblem ? "tb-ss-fra-entry-problem" : undefined} data-ss-fra-entry="" style={inputStyle} />}
              </Field>
              {ssFraProblem && <p id="tb-ss-fra-entry-problem" role="alert" data-ss-fra-entry-problem="" style={{ fontSize: fs(12), color: tb.rose, margin: "6px 0 0" }}>{ssFraProblem}</p>}
            </div>
          </Card></div>
          {result && (result.system.startsWith("FERS") || result.system.startsWith("FSPS")) && (
            <Card>
              <CardHeader title={`${supplementName} annuity supplement`} right={basis === "real" ? "in today's dollars" : `in ${sepYear} dollars`} />
              <div style={{ marginTop: 10 }}>
                {!supplement ? <Note>Adjust the form above (separation date, service credit, retirement type) to see if you qualify for the supplement.</Note>
                  : !supplement.eligible ? <Note tone="amber">Not eligible. {supplement.ineligibilityReason || "See citation."}</Note>
                    : !supplement.amount ? <Note>You're eligible for the supplement. Enter your estimated monthly Social Security benefit at 62 above to see the amount.</Note>
                      : supplement.amount.reasonIfNoAmount ? <Note>{supplement.amount.reasonIfNoAmount}</Note>
                        : (
                          <>
                            <Row label={`Monthly supplement (${basis === "real" ? "today's dollars" : `${sepYear} dollars`})`} value={<span data-supplement-monthly="">{money(cv(supplement.amount.monthlyCents, "today"))}</span>} />
                            <Row label={`Annual supplement (${basis === "real" ? "today's dollars" : `${sepYear} dollars`})`} value={money(cv(supplement.amount.annualCents, "today"))} />
                            <Row label="Years you'll receive it" value={`${supplement.amount.yearsUntilStop} (stops at age 62)`} />
                            <Note tone="amber" style={{ marginTop: 8 }}>Income limit: {testFrom ? `Until your minimum retirement age (${formatMonthYear(testFrom)}) what you earn doesn't reduce it. From then, if` : "If"} you earn more than ${(supplement.ssEarningsTestLimit2026 ?? 0).toLocaleString("en-US")} in a year (the 2026 limit), your supplement is reduced by $1 for every $2 over. This counts wages and self-employment income.</Note>
                          </>
                        )}
                <SupplementSwitch drawing={data.drawingFersSupplement} system={supplementName} />
                <p style={{ fontSize: fs(11), color: tb.ink2 }}>Source: {supplement?.citation || "5 USC § 8421"}</p>
              </div>
            </Card>
          )}
        </div>

        <label style={{ display: "flex", gap: 8, alignItems: "center", marginTop: 20, fontSize: fs(13) }}>
          <input type="checkbox" checked={projectOn} onChange={(e) => setProjectOn(e.target.checked)} />Include anticipated raises & promotions in High-3
        </label>
        {projectOn && <p style={{ fontSize: fs(12), color: tb.ink2 }}>{schedule.value?.length ? "Projected pay is a planning estimate — OPM bases your real High-3 on actual basic pay through retirement." : "Add your GS grade, step, and locality above to project future pay."}</p>}

        <Card style={{ marginTop: 12 }}>
          <CardHeader title="Service profile" />
          <div style={formGrid}>
            <DateBox label="Birth date" value={profile.birthDate} missing="Set your date of birth on Financial Profile first." />
            <DateBox label="Planned separation date" value={separationAssumed ? null : separationDate} missing="Set your planned retirement date on Financial Profile." />
            <Field label="Hire date" help="We use this to figure out whether you're under CSRS, FERS, FERS RAE, or FERS FRAE — unless you pick a specific system below.">{(id) => <input id={id} type="date" value={hireDate} onChange={(e) => setHireDate(e.target.value)} style={inputStyle} />}</Field>
            {!hireDate && <p data-hire-missing="" style={{ fontSize: fs(12), color: tb.ink2, margin: 0 }}>Your hire date isn't known yet. Enter it above, or your years of service under <Link to="/financial-profile">Your info</Link>, to compute your pension.</p>}
            <Field label="Retirement system" help={`Pick what your SF-50 says. "Auto-detect" guesses the tier (FERS vs FERS RAE vs FERS FRAE) from your hire date. For Foreign Service (FSPS / FSRDS), check the Foreign Service box below.`}>
              {(id) => <select id={id} value={selection} onChange={(e) => setForm({ ...form, ...selectionWrite(e.target.value, form.category) })} style={inputStyle}>{SYSTEMS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select>}
            </Field>
            {(selection === "FERS_SPECIAL" || selection === "CSRS_SPECIAL") && (
              <Field label="Special-provisions role" help={selection === "CSRS_SPECIAL" ? "CSRS Special covers LEO, firefighter, air-traffic controller, customs & border protection, and nuclear-materials courier (2.5% / 2.0% pension formula). Capitol Police and Supreme Court Police are FERS-only." : `Pick a specific role if you know it — the formula is the same (1.7% × first 20 years, then 1.0%) except for air-traffic controllers, who keep the 1.7% rate past 20 years on frontline service. Leave on "Other / unspecified role" if you're on FERS Special per your SF-50 but don't fit a named role.`}>
                {(id) => {
                  const roles = CATEGORIES.filter(([v]) => (selection === "CSRS_SPECIAL" ? CSRS_SPECIAL_ROLES : FERS_SPECIAL_ROLES).includes(v));
                  return <select id={id} value={roles.some(([v]) => v === form.category) ? form.category : roles[0][0]} onChange={(e) => setForm({ ...form, category: e.target.value })} style={inputStyle}>{roles.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select>;
                }}
              </Field>
            )}
            <Field label="Retirement type">{(id) => <select id={id} value={form.retirementType} onChange={(e) => setForm({ ...form, retirementType: e.target.value })} style={inputStyle}>{RETIREMENT_TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select>}</Field>
            <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}><input type="checkbox" checked={form.foreignService} onChange={(e) => setForm({ ...form, foreignService: e.target.checked })} />Foreign Service (uses FSPS or FSRDS rules instead)</label>
          </div>
          <h3 style={{ fontSize: fs(14) }}>Service credit</h3>
          <div style={formGrid}>
            <Field label="Civilian service (months)" help="Counted from your hire date to your planned separation. Type a different number only if your SF-50 says otherwise.">{(id) => (
              <div>
                <input id={id} type="number" value={form.creditableMonths !== "" ? form.creditableMonths : monthsFromDates === null ? "" : String(monthsFromDates)}
                  onChange={(e) => setForm({ ...form, creditableMonths: monthsFromDates !== null && e.target.value.trim() !== "" && Number(e.target.value) === monthsFromDates ? "" : e.target.value })} style={inputStyle} />
                {form.creditableMonths !== "" ? (
                  <p data-civilian-override="" style={{ fontSize: fs(11), color: tb.amber, margin: "4px 0 0" }}>
                    Your entry, used instead of {monthsFromDates === null ? "the dates" : `${countOf(monthsFromDates, "month")} from your dates`}.{" "}
                    <button type="button" onClick={() => setForm({ ...form, creditableMonths: "" })} style={{ ...buttonStyle, padding: "1px 6px", fontSize: fs(11) }}>Use the dates</button>
                  </p>
                ) : monthsFromDates !== null ? <p data-civilian-derived="" style={{ fontSize: fs(11), color: tb.ink2, margin: "4px 0 0" }}>From your hire date to {separationAssumed ? "the assumed" : "your planned"} separation.</p> : null}
              </div>
            )}</Field>
            <Field label="Unused sick leave (hours)" help="2,087 hours of unused sick leave count as 1 extra year of service toward a pension that starts when you leave. A deferred pension counts none of it.">{(id) => <input id={id} type="number" value={form.sickLeaveHours} onChange={(e) => setForm({ ...form, sickLeaveHours: e.target.value })} style={inputStyle} />}</Field>
            <Field label="Military service months" help="Active duty outside your civilian job only: time you served while on military leave or leave without pay from it is already in your civilian service, so leave it out here. If you draw military retired pay, this time counts only once you waive that pay (combat-disability and reserve retired pay need no waiver). Keeping it? Leave 0.">{(id) => <input id={id} type="number" value={form.militaryMonths} onChange={(e) => setForm({ ...form, militaryMonths: e.target.value })} style={inputStyle} />}</Field>
            <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}><input type="checkbox" checked={form.militaryDeposited} onChange={(e) => setForm({ ...form, militaryDeposited: e.target.checked })} />Military service buyback paid off</label>
          </div>
          <h3 style={{ fontSize: fs(13) }}>Service without retirement deductions</h3>
          <p style={{ fontSize: fs(11), color: tb.ink2, margin: "0 0 6px" }}>Temporary, seasonal or intermittent federal work from which nothing was taken for retirement (your SF-50s or OPM's deposit statement show it). Under CSRS, time before October 1982 counts in full even without the deposit, and the pension is reduced by 10% of the deposit owed; time from October 1982 counts toward being eligible but adds to the pension only once the deposit is paid. Under FERS it counts only with the deposit paid (and work after 1988 not at all).</p>
          <div style={formGrid}>
            <Field label="Before October 1982 (months)">{(id) => <input id={id} type="number" placeholder="0" value={form.nonDeductionMonthsBefore1982} onChange={(e) => setForm({ ...form, nonDeductionMonthsBefore1982: e.target.value })} style={inputStyle} />}</Field>
            <Field label="From October 1982 (months)">{(id) => <input id={id} type="number" placeholder="0" value={form.nonDeductionMonthsFrom1982} onChange={(e) => setForm({ ...form, nonDeductionMonthsFrom1982: e.target.value })} style={inputStyle} />}</Field>
            <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}><input type="checkbox" checked={form.nonDeductionDepositPaid} onChange={(e) => setForm({ ...form, nonDeductionDepositPaid: e.target.checked })} />Deposit for this service paid</label>
            {!form.nonDeductionDepositPaid && form.nonDeductionMonthsBefore1982.trim() !== "" && Number(form.nonDeductionMonthsBefore1982) > 0 && (
              <Field label="Deposit owed, with interest ($)" help="The amount on OPM's deposit statement for the service before October 1982. Your yearly pension is reduced by a tenth of it for life unless you pay it before you retire; where that service adds less than the tenth (as at the 80% limit), it is left out of the amount instead and only counts toward eligibility.">{(id) => <input id={id} type="number" placeholder="0" value={form.nonDeductionDepositOwed} onChange={(e) => setForm({ ...form, nonDeductionDepositOwed: e.target.value })} style={inputStyle} />}</Field>
            )}
          </div>
          {serviceProblem && <p role="alert" data-service-entry-problem="" style={{ fontSize: fs(12), color: tb.rose, margin: "6px 0 0" }}>{serviceProblem}</p>}
          {special && (
            <>
              <h3 style={{ fontSize: fs(14) }}>Special-role details</h3>
              <div style={formGrid}>
                <Field label="Months in the qualifying role" help="Leave blank to assume all of your service was in the qualifying role. Otherwise, enter only the months you spent in that role — other years count toward your total FERS service but don't count toward the 20- or 25-year requirement for the special-role pension formula.">{(id) => <input id={id} type="number" placeholder={form.creditableMonths} value={form.coveredServiceMonths} onChange={(e) => setForm({ ...form, coveredServiceMonths: e.target.value })} style={inputStyle} />}</Field>
                {form.category === "atc" && <Field label="Frontline controller months" help="Frontline air-traffic-controller time keeps earning the 1.7% rate past 20 years.">{(id) => <input id={id} type="number" placeholder="0" value={form.atcFrontlineMonths} onChange={(e) => setForm({ ...form, atcFrontlineMonths: e.target.value })} style={inputStyle} />}</Field>}
              </div>
              {form.coveredServiceMonths.trim() === "" && <p style={{ fontSize: fs(11), color: tb.ink2 }}>Leave the qualifying-role months blank to assume your entire career was in that role.</p>}
            </>
          )}
          <h3 style={{ fontSize: fs(14) }}>Survivor election</h3>
          <Field label="Election">{(id) => <select id={id} value={form.survivorElection} onChange={(e) => setForm({ ...form, survivorElection: e.target.value })} style={{ ...inputStyle, maxWidth: 320 }}>{SURVIVORS.map(([v, l]) => <option key={v} value={v}>{v === "full" ? `Full (${/^(CSRS|FSRDS)/.test(result?.system ?? "") ? 55 : 50}% to spouse)` : l}</option>)}</select>}</Field>
          <div style={{ marginTop: 12 }}>
            {result ? (
              <div data-high3-banner=""><Note tone={high3Short ? "amber" : "teal"}>Highest 3-year average salary: {money(cv(result.high3, pensionBasis))}{high3Window ? ` (${high3Window})` : ""} — the figure your pension is computed from.{high3Short ? " This is an estimate — OPM uses your three highest-paid consecutive years (36 months) to calculate your pension. Add more salary entries on the Financial Profile page to firm up the number." : ""}</Note></div>
            ) : data.initialHigh3 ? (
              <Note tone={data.initialHigh3.insufficientHistory ? "amber" : "teal"}>Highest 3-year average salary from your history: {money(data.initialHigh3.high3)} ({data.initialHigh3.windowStart} → {data.initialHigh3.windowEnd}).{data.initialHigh3.insufficientHistory ? " This is an estimate — OPM uses your three highest-paid consecutive years (36 months) to calculate your pension. Add more salary entries on the Financial Profile page to firm up the number." : ""}</Note>
            ) : salary.standIn ? (
              <div data-salary-stand-in=""><Note>No salary history is recorded, so your pay from Your info ({money(salary.rows[0].annualSalaryCents)} a year since {formatMonthYear(salary.rows[0].startDate)}) stands in for it. Add salary entries on the Financial Profile page for an exact highest 3-year average.</Note></div>
            ) : <Note>We don't have your highest 3-year average salary yet. Add salary entries on the Financial Profile page — 3 years (36 months) is enough for an accurate estimate.</Note>}
          </div>
        </Card>

        <Card style={{ marginTop: 16 }}>
          {!salary.rows.length ? <p data-compute-error="">Couldn't compute: Add salary history to enable compute.</p>
            : calc.error && computeReq ? <p data-compute-error="">Couldn't compute: {typeof calc.error === "string" ? calc.error : "internal_error"}</p> : null}
          {result && (
            <>
              <CardHeader title={`${systemWords(result.system)} (${retirementTypeWords(result.retirementType)})`} right={calc.running ? "computing…" : deferredFrom ? <span style={{ color: tb.amber }}>deferred to {deferred === "atMra" ? "your MRA" : deferredFrom.age}</span> : result.eligibility?.eligible ? <span style={{ color: tb.emerald }}>eligible</span> : <span style={{ color: tb.amber }}>not eligible</span>} />
              {disabilityNotModelled && <div data-disability-not-modelled=""><Note tone="amber">Disability retirement is not modelled here. A disability annuity is figured by its own rules (5 U.S.C. § 8452 under FERS, § 8339(g) under CSRS), with its own minimum and, under FERS, a reduction for Social Security disability benefits, so no pension figure is shown for it. Ask your agency's retirement office or OPM for an estimate, or choose another retirement type to see a regular annuity.</Note></div>}
              {!disabilityNotModelled && <StatTiles columns="repeat(auto-fit, minmax(180px, 1fr))" tiles={[
                { label: "Highest 3-year average salary", value: money(cv(result.high3, pensionBasis)) },
                { label: "Total service", value: `${(result.totalServiceMonths / 12).toFixed(2)} years (${countOf(result.totalServiceMonths, "month")})` },
                { label: "Yearly pension (gross)", value: money(shown(result, separationDate).gross) },
                { label: "Yearly pension (net of reductions)", value: money(shown(result, separationDate).yearly), tone: "emerald" },
                { label: "Monthly pension (net of reductions)", value: money(shown(result, separationDate).monthly) },
                { label: "Sick-leave added to service", value: `${result.sickLeaveServiceMonths} months` },
              ]} />}
              {!disabilityNotModelled && (<>
              <p style={{ fontSize: fs(12), color: tb.ink2 }}>Pension figures are before income tax. "Net of reductions" subtracts survivor and early-retirement reductions{result.reductions?.some((r) => r.id === "unpaid_deposit_csrs") ? " and the reduction for the deposit not paid" : ""} only.{sepYear > year ? (basis === "real" ? " Shown in today's dollars — current purchasing power." : ` Shown in future dollars — the nominal amount around your ${sepYear} retirement (3%/yr inflation).`) : ""}</p>
              <Note>{projectedInUse ? `This pension includes your anticipated raises & promotions. Your High-3 is the projected average of your basic pay grown along the GS pay table (plus any custom salary overrides) through retirement — a planning estimate, since OPM bases the official figure on your actual basic pay. Turn off "Include anticipated raises & promotions" above the form to use only your recorded salary.` : `This pension uses your recorded salary, not a projection. Your High-3 is the highest 3-year average of the basic pay actually in your salary history — federal annuities are computed from real pay, not assumed future raises. To model expected raises and promotions instead, turn on "Include anticipated raises & promotions" above the form.`}</Note>
              {projectedInUse && basis === "real" && sepYear > year && <Note style={{ marginTop: 8 }}>Why don't my raises & promotions show a bigger jump here? They are included — your High-3 is taken from your final projected years (see the window in step 1 below). But in today's dollars the gain looks muted: the GS pay table is assumed to grow about 2.2% a year, just under the 3% inflation used to convert to today's dollars, so future federal pay slowly loses real value. Switch to Future dollars (top of the page) to see the full nominal effect of a promotion.</Note>}
              {!!result.warnings?.length && <h3 style={{ fontSize: fs(14) }}>Warnings</h3>}
              {result.warnings?.map((w, i) => <Note key={i} tone="amber" style={{ marginTop: 6 }}><strong>{warningLabel(w.code)}</strong> {w.message}{w.citation?.statute ? ` (${w.citation.statute})` : ""}</Note>)}
              <h3 style={{ fontSize: fs(14) }}>How we got there</h3>
              <ol style={{ listStyle: "none", padding: 0 }}>
                {result.breakdown?.map((b, i) => (
                  <li key={i} style={{ padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
                    <div style={{ display: "flex", justifyContent: "space-between" }}><strong>{i + 1}. {b.label}</strong><span>{b.kind === "monthly_rounding" ? money(paidMonthly(result, pensionBasis)) : stepFigure(b, (c) => money(cv(c, pensionBasis)))}</span></div>
                    <div style={{ fontFamily: tb.mono, color: tb.ink2 }}>{b.formula}</div>
                    {b.notes && <div style={{ color: tb.ink2 }}>{noteInDollars(b.notes, (c) => money(cv(c, pensionBasis)))}</div>}
                    {b.citation?.statute && <div style={{ color: tb.ink2 }}>{b.citation.statute}</div>}
                  </li>
                ))}
              </ol>
              </>)}
            </>
          )}
        </Card>
        <MilitaryCard />
      </div>
      <Snapshot today={today} birthDate={birthKnown ? birthDate : ""} hireDate={hireDate} separationDate={separationDate} separationAssumed={separationAssumed} result={result} figures={figures} pensionBasis={pensionBasis} profile={profile} historical={historical} limits={limits.value} scen={baseline ? scen.value : null} supplement={supplement} earliest={earliest} credit={input?.serviceCredit ?? null} testFrom={testFrom} />
    </SurfacePage>
  );
}

function DateBox({ label, value, missing }: { label: string; value: string | null; missing: string }) {
  const empty = !value || value.startsWith("1970-01-01");
  return (
    <div style={{ fontSize: fs(12), color: tb.ink2 }}>
      {label}
      <div style={{ color: tb.ink1, fontSize: fs(14), margin: "6px 0" }}>{empty ? missing : value}</div>
      <Link to="/financial-profile" style={{ color: tb.ink1 }}>Edit on Financial Profile →</Link>
    </div>
  );
}

function RunwayView({ rw, income, basis, pensionLabel, supplementName, fraText, fromStatement, system, special, supplementDue, supplementMissing, retiresAt62 }: { rw: NonNullable<ReturnType<typeof runway>>; income: ReturnType<typeof retirementIncome>; basis: Basis; pensionLabel: string; supplementName: string; fraText: string; fromStatement: boolean; system: string | null | undefined; special: boolean; supplementDue: boolean; supplementMissing: string; retiresAt62: boolean }) {
  const [hover, setHover] = useState<number | null>(null);
  const W = 1100, H = 308, m = { t: 18, r: 12, b: 86, l: 64 };
  const totals = rw.rows.map((r) => SERIES.reduce((a, k) => a + r[k], 0));
  const top = Math.max(...totals) * 1.05 || 1;
  const n = rw.rows.length;
  if (n < 2) return <div style={{ height: H }} />;
  if (totals.every((t) => t === 0)) return <p style={{ fontSize: fs(13), color: tb.ink2 }}>Add salary history on the Financial Profile page to plot your retirement income runway.</p>;
  const x = (i: number) => m.l + (i / (n - 1)) * (W - m.l - m.r);
  const y = (v: number) => m.t + (1 - v / top) * (H - m.t - m.b);
  const curve = (pts: [number, number][]) => pts.map(([px, py], i) => (i === 0 ? `M${px} ${py}` : `C${(pts[i - 1][0] + px) / 2} ${pts[i - 1][1]} ${(pts[i - 1][0] + px) / 2} ${py} ${px} ${py}`)).join(" ");
  const acc = rw.rows.map(() => 0);
  const areas = SERIES.map((k) => {
    const lower = acc.map((a, i) => [x(i), y(a)] as [number, number]);
    rw.rows.forEach((r, i) => (acc[i] += r[k]));
    const upper = acc.map((a, i) => [x(i), y(a)] as [number, number]);
    const back = [...lower].reverse();
    return { k, d: `${curve(upper)} L${back[0][0]} ${back[0][1]} ${curve(back).slice(1).replace(/^[^C]*/, "")} Z` };
  });
  const year0 = rw.rows[0].year;
  // About 6 units a character at font size 10.
  const labelRow = labelRows(rw.milestones.map((ms) => x(ms.year - year0)), 90, rw.milestones.map((ms) => `${ms.label} · ${ms.age}`.length * (ms.bold ? 6.4 : 6)));
  const row = rw.rows[hover ?? -1];
  return (
    <>
      <div style={{ fontFamily: tb.serif, fontSize: fs(28) }} data-runway-peak="">{formatCents(rw.peakMonthly)}</div>
      <div style={{ fontSize: fs(12), color: tb.ink2 }}>per month · peak in {rw.peakYear}</div>
      <p style={{ fontSize: fs(12), color: tb.ink2 }} data-runway-note="">{runwayNote(system, basis, fraText, rw.rows[n - 1].year, rw.rows[0].year, fromStatement, special, supplementDue, retiresAt62)}</p>
      <svg viewBox={`0 0 ${W} ${H}`} width="100%" role="img" aria-label={`Retirement income runway, peak ${formatCents(rw.peakMonthly)} a month in ${rw.peakYear}`}
        onPointerMove={(e) => { const r = (e.currentTarget as SVGElement).getBoundingClientRect(); const px = ((e.clientX - r.left) / r.width) * W; setHover(Math.max(0, Math.min(n - 1, Math.round(((px - m.l) / (W - m.l - m.r)) * (n - 1))))); }}
        onPointerLeave={() => setHover(null)}>
        {[0, 0.25, 0.5, 0.75, 1].map((q) => <g key={q}><line x1={m.l} x2={W - m.r} y1={y(top * q)} y2={y(top * q)} stroke={tb.borderRow} strokeDasharray="2 4" /><text x={m.l - 6} y={y(top * q) + 3} textAnchor="end" fontSize={10} fill={tb.ink2}>{formatCompactCents(top * q)}</text></g>)}
        {areas.map((a) => <path key={a.k} d={a.d} fill={SERIES_COLOR[a.k]} opacity={0.75} />)}
        {rw.milestones.map((ms, j) => { const i = ms.year - year0; return <g key={ms.label}><line x1={x(i)} x2={x(i)} y1={m.t} y2={H - m.b} stroke={tb.ink2} strokeDasharray={ms.bold ? "4 4" : "2 4"} strokeWidth={ms.bold ? 1.5 : 1} /><text x={x(i)} y={H - m.b + 16 + 24 * labelRow[j]} textAnchor="middle" fontSize={10} fontWeight={ms.bold ? 700 : 400} fill={tb.ink1}>{ms.label} · {ms.age}</text></g>; })}
        {row && (
          <g>
            <line x1={x(hover!)} x2={x(hover!)} y1={m.t} y2={H - m.b} stroke={tb.borderHi} />
            <rect x={Math.min(W - m.r - 200, Math.max(m.l, x(hover!) - 100))} y={m.t} width={200} height={36 + 14 * SERIES.filter((k) => row[k] > 0).length} fill={tb.canvasElevated} stroke={tb.border} rx={6} />
            <text x={Math.min(W - m.r - 200, Math.max(m.l, x(hover!) - 100)) + 10} y={m.t + 16} fontSize={11} fill={tb.ink1}>{row.year} · age {row.age} · {formatCompactCents(totals[hover!])}</text>
            {SERIES.filter((k) => row[k] > 0).map((k, j) => <text key={k} x={Math.min(W - m.r - 200, Math.max(m.l, x(hover!) - 100)) + 10} y={m.t + 32 + 14 * j} fontSize={10} fill={tb.ink1}>{seriesLabel(k, supplementName)} {formatCompactCents(row[k])}</text>)}
          </g>
        )}
      </svg>
      <div style={{ display: "flex", gap: 14, flexWrap: "wrap", fontSize: fs(11), color: tb.ink2 }}>
        <span><span aria-hidden="true" style={{ color: tb.navy }}>■</span> Salary ending at retirement (age {rw.separationAge})</span>
        <span><span aria-hidden="true" style={{ color: tb.emerald }}>■</span> {pensionLabel} {income.pension ? `${formatCents(income.pension)} / yr` : "—"}</span>
        {paysSupplement(system) && <span><span aria-hidden="true" style={{ color: tb.amber }}>■</span> {supplementName} supplement {rw.legend.supplement ? `${formatCents(rw.legend.supplement)} · until age 62` : supplementDue ? supplementMissing : "none at this retirement"}</span>}
        <span><span aria-hidden="true" style={{ color: tb.teal }}>■</span> TSP withdrawals (4% per year) {income.draw ? `${formatCents(income.draw)} / yr` : "—"}</span>
        <span data-runway-legend="ss"><span aria-hidden="true" style={{ color: tb.ink3 }}>■</span> Social Security {rw.legend.ss ? `${formatCents(rw.legend.ss)} · at age 67 (${fraText === "67" ? "full-retirement benefit" : `with delayed credits past ${fraText}`})` : "enter your benefit below"}</span>
      </div>
    </>
  );
}

// The printed snapshot does not follow the page's dollar basis: each amount says which
// dollars it is in, and the combined income puts pension and TSP draw in today's dollars.
function Snapshot(p: { today: string; birthDate: string; hireDate: string; separationDate: string; separationAssumed: boolean; result: Result | null; figures: IncomeFigures; pensionBasis: AmountBasis; profile: TspProfile; historical: Projection | null; limits: Limits | null; scen: Scenarios | null; supplement: Supplement | null; earliest: ReturnType<typeof earliestRetirement>; credit: CalcInput["serviceCredit"] | null; testFrom: string | null }) {
  const r = p.result;
  const sepYear = Number(p.separationDate.slice(0, 4));
  const year = Number(p.today.slice(0, 4));
  const bal = p.historical?.projectedBalanceCents ?? null;
  const draw = bal === null ? null : Math.round(bal * 0.04);
  const pensionIn = ` (${dollarsLabel(p.pensionBasis, sepYear, year)})`;
  const atRetirement = ` (${dollarsLabel("retirement", sepYear, year)})`;
  // The supplement is figured from the statement's benefit, in today's dollars.
  const supplementIn = ` (${dollarsLabel("today", sepYear, year)})`;
  const income = retirementIncome(p.figures, "real");
  const tr = (label: string, value: string) => <tr><td>{label}</td><td>{value}</td></tr>;
  const deferred = r ? deferredAnnuity(r, p.birthDate, p.separationDate) : null;
  const paidFrom = deferred && deferred !== "none" && p.birthDate ? deferredAgeWords(deferred, p.birthDate) : null;
  // The figures in their own dollars (today's from recorded pay, the retirement year's from
  // projected pay); in today's a deferred annuity is worth what it buys the year it begins.
  const own = r ? shownAnnuity(r, deferred, sepYear, { mode: p.pensionBasis === "retirement" ? "nominal" : "real", basis: p.pensionBasis, separationYear: sepYear, currentYear: year, birthDate: p.birthDate }) : null;
  return (
    <div className="tb-snapshot" data-snapshot="" aria-hidden="true">
      <h1>Tobrink Annual Benefits Snapshot</h1>
      <p>Generated {p.today} · As-of {p.today}</p>
      <h2>Service profile</h2>
      <table><tbody>
        {tr("Birth date", p.birthDate || "not given")}{tr("Hire date", p.hireDate || "not given")}{tr(p.separationAssumed ? "Separation (assumed: none planned yet)" : "Planned separation", p.separationDate)}
        {tr("Age at separation", p.birthDate ? `${yearsBetween(p.birthDate, p.separationDate).toFixed(1)} yrs` : "—")}
        {tr("Retirement system", r ? systemWords(r.system) : "—")}{tr("Retirement type", r ? retirementTypeWords(r.retirementType) : "—")}
        {tr("Eligible at separation", r ? (paidFrom ? `Deferred: paid from ${paidFrom}` : r.eligibility?.eligible ? "Yes" : "No") : "—")}{tr("Earliest retirement date", p.earliest ? formatMonthYear(p.earliest.date) : "—")}
        {tr("Years until earliest retirement", !p.earliest ? "—" : p.earliest.away >= 0 ? `${p.earliest.away.toFixed(1)} yrs` : `passed ${(-p.earliest.away).toFixed(1)} yrs ago`)}
      </tbody></table>
      <h2>Pension projection</h2>
      {r && own ? (
        <table><tbody>
          {tr(`High-3 average salary${pensionIn}`, money(r.high3))}{tr("Total creditable service", `${(r.totalServiceMonths / 12).toFixed(2)} yrs (${r.totalServiceMonths} mo)`)}
          {tr("Sick-leave credit", `${r.sickLeaveServiceMonths} mo`)}{p.credit && tr("Military service credit", militaryCreditText(p.credit))}{tr(`Gross annual annuity${pensionIn}`, money(own.gross))}{tr(`Net annual annuity${pensionIn}`, money(own.yearly))}{tr(`Net monthly annuity${pensionIn}`, money(own.monthly))}
        </tbody></table>
      ) : <p><em>Add salary history + service-credit inputs to compute pension.</em></p>}
      {r?.warnings?.map((w, i) => <p key={i}>{warningLabel(w.code)}: {w.message}{w.citation?.statute ? ` (${w.citation.statute})` : ""}</p>)}
      <h2>TSP at a glance</h2>
      <table><tbody>
        {tr("Current balance", money(Math.round((p.profile.currentBalanceDollars || 0) * 100)))}{tr("Contribution rate", `${p.profile.empPct.toFixed(1)}%`)}
        {tr("Trad / Roth split", `${Math.round(100 - (p.profile.rothPct || 0))}% / ${Math.round(p.profile.rothPct || 0)}%`)}
        {tr("Allocation", p.profile.allocationMode === "lfund" && p.profile.selectedLFund ? p.profile.selectedLFund : (["G", "F", "C", "S", "I"] as const).filter((k) => p.profile[`alloc${k}`]).map((k) => `${k} ${p.profile[`alloc${k}`]}%`).join(" · ") || "—")}
        {tr(`Projected at retirement${atRetirement}`, money(bal))}{tr(`4% rule annual draw${atRetirement}`, money(draw))}
        {tr("Avg weighted return", typeof p.historical?.averageWeightedReturn === "number" ? `${(p.historical.averageWeightedReturn * 100).toFixed(2)}%` : "—")}
      </tbody></table>
      {income.combined !== null && (
        <>
          {/* The page's combined card is the year Social Security starts; this is the first year. */}
          <h2>Pension and TSP income, the first year</h2>
          <p data-snapshot-basis="">In today's dollars (3% a year inflation taken out of amounts at retirement). Social Security, from 67, is not counted here.</p>
          <table><thead><tr><th>Source</th><th>Annual</th><th>Monthly</th></tr></thead><tbody>
            {r && income.pension !== null && <tr><td>Federal pension ({systemWords(r.system)}){paidFrom ? `, deferred: paid from ${paidFrom}, not in the combined figure` : ""}</td><td>{money(income.pension)}</td><td>{money(income.pensionMonthly)}</td></tr>}
            {income.draw !== null && <tr><td>TSP draw (4% of {money(income.balance)})</td><td>{money(income.draw)}</td><td>{money(Math.round(income.draw / 12))}</td></tr>}
            <tr data-snapshot-combined=""><td><strong>Combined</strong></td><td><strong>{money(income.combined)}</strong></td><td><strong>{money(income.combinedMonthly)}</strong></td></tr>
          </tbody></table>
        </>
      )}
      {p.limits && (
        <>
          <h2>TSP contribution gap</h2>
          <table><tbody>
            {tr("Annual elective contribution", money(Math.round(((p.profile.annualBasicPayDollars || 0) * 100 * p.profile.empPct) / 100)))}{tr("IRC § 402(g) elective cap", money(p.limits.electiveDeferralCents))}
            {tr("Catch-up bucket", (p.birthDate && p.limits.catchupClassification) || "—")}{tr("Catch-up amount", p.limits.catchupCents ? money(p.limits.catchupCents) : "—")}{tr("Total allowed", money(p.limits.totalAllowedCents))}
          </tbody></table>
        </>
      )}
      {!!p.scen?.scenarios.length && (
        <>
          <h2>TSP what-if scenarios</h2>
          <p>Current path projected balance: {money(p.scen.baselineProjectedBalanceCents)}{atRetirement}.</p>
          <table><thead><tr><th>What-if</th><th>At retirement{atRetirement}</th><th>Change vs. current</th><th>%</th></tr></thead><tbody>
            {p.scen.scenarios.map((s) => <tr key={s.name}><td>{s.name}</td><td>{money(s.projectedBalanceCents)}</td><td>{money(s.deltaFromBaselineCents)}</td><td>{(s.deltaPercent * 100).toFixed(1)}%</td></tr>)}
          </tbody></table>
        </>
      )}
      {p.supplement && (
        <>
          <h2>{supplementSystem(r?.system) === "FSPS" ? "FSPS Annuity Supplement" : "FERS Annuity Supplement (5 USC § 8421)"}</h2>
          {!p.supplement.eligible ? <p>Not eligible. {p.supplement.ineligibilityReason ?? ""}</p> : !p.supplement.amount || p.supplement.amount.reasonIfNoAmount ? <p>Eligible for the supplement; no SSA PIA estimate provided.</p> : (
            <>
              <table><tbody>{tr(`Monthly supplement${supplementIn}`, money(p.supplement.amount.monthlyCents))}{tr(`Annual supplement${supplementIn}`, money(p.supplement.amount.annualCents))}{tr("Years payable", `${p.supplement.amount.yearsUntilStop} (stops at age 62)`)}</tbody></table>
              <p>Earnings test{p.testFrom ? ` (from the minimum retirement age, ${formatMonthYear(p.testFrom)}; none before it)` : ""}: earned income above ${(p.supplement.ssEarningsTestLimit2026 ?? 0).toLocaleString("en-US")}/yr (CY2026, under-FRA) reduces the supplement $1-for-$2.</p>
            </>
          )}
          <p>{p.supplement.citation || "5 USC § 8421"}</p>
        </>
      )}
      <h2>Disclaimer</h2>
      <p>Tobrink projections are deterministic estimates derived from your inputs and the cited statutory / regulatory authorities. They do not constitute legal, tax, or financial advice. Confirm material retirement decisions with OPM, your HR/benefits office, or a qualified advisor. Snapshot generated {p.today}.</p>
    </div>
  );
}
