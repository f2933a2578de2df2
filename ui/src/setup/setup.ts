// The setup window's page: the first-run wizard. Seven steps; each one that is saved
// is stored at once through its command, so leaving half way keeps what was saved.
// It reaches the core only through the bridge object the window carries, looked up
// afresh before every call.

import { bridgeInvoke, type Invoke } from "../platform/bridge";
import { installErrorRelay } from "../standalone/errorRelay";

export const STEPS = ["welcome", "name", "ai", "disclaimer", "pay", "tsp", "done"] as const;
export type StepKey = (typeof STEPS)[number];

export const MSG_BRIDGE_MISSING = "Tobrink invoke bridge unavailable";
export const MSG_NAME_TOO_LONG = "Keep it under 64 characters.";
export const MSG_NAME_FAILED = "Couldn't save that name — ";
export const MSG_KEY_EMPTY = "Paste a key or click Skip.";
export const KEY_PREFIX = "sk-";
export const MSG_KEY_SHAPE = `That doesn't look like an Anthropic API key (${KEY_PREFIX}…).`;
export const MSG_KEY_FAILED = "Couldn't save that key — ";
export const MSG_ACK_FAILED = "Couldn't record acknowledgment — ";
export const MSG_YOS_RANGE = "Years of service must be between 0 and 70.";
export const MSG_PAY_NEGATIVE = "Pay values must be non-negative.";
export const MSG_PAY_NEEDS_GS = "Pick a GS grade, step, and locality — or switch Salary source to manual.";
export const MSG_GS_FAILED = "Couldn't save GS position — ";
export const MSG_PROFILE_FAILED = "Couldn't save profile — ";
export const MSG_BALANCE_NEGATIVE = "TSP balance must be non-negative.";
export const MSG_EMP_RANGE = "Employee contribution % must be between 0 and 100.";
export const MSG_ROTH_RANGE = "Roth contribution % must be between 0 and 100, with the Traditional % at most 100 together.";
export const HINT_PICK_GS = "Pick a GS grade, step, and locality to derive your pay.";
export const HINT_NO_RATE = "No rate found for that combination — switch to manual entry.";
export const HINT_LOOKUP_FAILED = "Couldn't compute pay — switch to manual entry.";

export const KEY_ANTHROPIC = "ANTHROPIC_API_KEY";
export const KEY_ACK = "ACK_DISCLAIMER_AT";
// The year's deferral limits as the program's limits table answers them, in dollars.
export interface DeferralLimit {
  year: number;
  electiveDollars: number;
  catchUpDollars: number;
}

// The limits reply in dollars; null for a reply without the elective limit.
export function deferralLimitOf(year: number, reply: unknown): DeferralLimit | null {
  const r = reply as { electiveDeferralCents?: unknown; catchupCents?: unknown } | null;
  if (!r || typeof r.electiveDeferralCents !== "number") return null;
  const catchUp = typeof r.catchupCents === "number" ? r.catchupCents : 0;
  return { year, electiveDollars: r.electiveDeferralCents / 100, catchUpDollars: catchUp / 100 };
}
const NAME_MAX = 64;

export { DEFAULT_L_FUND_LABEL, fractionFromPercent, L_FUNDS, lFundLabel, lFundName, percentFromFraction, weightsAsPercent } from "../format/tspUnits";
import { DEFAULT_EMP_PCT, DEFAULT_L_FUND_LABEL, formRates, lFundLabel, lFundName, limitRequest, profileRates, type TspProfile, weightsAsPercent } from "../format/tspUnits";

const finiteOr = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

export type { TspProfile };

export function startingProfile(): TspProfile {
  return {
    currentBalanceDollars: 0,
    allocationMode: "lfund",
    selectedLFund: lFundName(DEFAULT_L_FUND_LABEL),
    allocG: 0,
    allocF: 0,
    allocC: 0,
    allocS: 0,
    allocI: 0,
    rothPct: 0,
    priorYearFicaDollars: 0,
    forwardReturnAssumption: "historical_long_term",
    system: "FERS",
    birthDate: null,
    retirementDate: null,
    currentYos: 0,
    annualBasicPayDollars: 0,
    salarySource: "gs_derived",
    manualSalaryDollars: 0,
    empPct: DEFAULT_EMP_PCT,
  };
}

interface GsPosition {
  gsGrade: string | null;
  gsStep: number | null;
  localityPay: string | null;
}

interface Locality {
  code: string;
  label: string;
}

// "$" and whole dollars with thousands separators; halves round up.
export function formatDollars(amount: number): string {
  const whole = Math.round(amount);
  const digits = Math.abs(whole).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${whole < 0 ? "-" : ""}$${digits}`;
}

export interface ContributionLine {
  annual: number;
  match: number;
  warning: string;
}

// The employee's yearly contribution and the FERS agency match (1% automatic, all of
// the first 3%, half of the next 2%) for pay S at p percent.
// Past 50 the deferrals above the elective limit go in as the catch-up, so payroll caps
// only above the two together. Without the year's limits there is no limit warning.
export function contributionLine(pay: number, pct: number, limit: DeferralLimit | null = null): ContributionLine {
  const s = Number.isFinite(pay) ? pay : 0;
  const p = Number.isFinite(pct) ? pct : 0;
  const annual = Math.round((s * p) / 100);
  const match = Math.round(s * 0.01 + (Math.min(p, 3) / 100) * s + (Math.max(0, Math.min(p - 3, 2)) / 100) * s * 0.5);
  let warning = "";
  if (limit && annual > limit.electiveDollars + limit.catchUpDollars)
    warning = limit.catchUpDollars > 0
      ? ` · over the ${limit.year} IRS limit of ${formatDollars(limit.electiveDollars + limit.catchUpDollars)} with your age's catch-up — payroll will cap`
      : ` · over the ${limit.year} IRS elective limit of ${formatDollars(limit.electiveDollars)} — payroll will cap`;
  else if (annual === 0 && p === 0) warning = " · no contribution means no agency match";
  return { annual, match, warning };
}

export function derivedHint(grade: string, step: string, localityLabel: string): string {
  return `From ${grade} · step ${step} · ${localityLabel} (2026 OPM table)`;
}

// Asks before a custom split that is neither about 1 (fractions) nor about 100.
export function allocationSumNeedsConfirm(sum: number): boolean {
  if (!(sum > 0)) return false;
  return !(sum <= 1.05 || (sum >= 95 && sum <= 105));
}

export function allocationConfirmText(sum: number): string {
  return `Custom allocation sums to ${sum.toFixed(2)} — expected ~1.0 or ~100. Save anyway?`;
}

export function failureText(e: unknown): string {
  if (e !== null && typeof e === "object" && "message" in e) {
    const m = (e as { message?: unknown }).message;
    if (m !== undefined && m !== null && m !== "") return String(m);
  }
  return String(e);
}

function numberOf(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

export function startSetupPage(doc: Document, win: Window): void {
  const byId = <T extends HTMLElement>(id: string) => doc.getElementById(id) as T;
  const sections = STEPS.map((key) => doc.querySelector<HTMLElement>(`section[data-step="${key}"]`)!);
  const pills = STEPS.map((key) => doc.querySelector<HTMLElement>(`[data-pill="${key}"]`));
  const announcement = byId<HTMLElement>("stepAnnouncement");

  const nameInput = byId<HTMLInputElement>("nameInput");
  const aiKey = byId<HTMLInputElement>("aiKey");
  const errs = {
    name: byId<HTMLElement>("nameErr"),
    ai: byId<HTMLElement>("aiErr"),
    ack: byId<HTMLElement>("ackErr"),
    pay: byId<HTMLElement>("payErr"),
    tsp: byId<HTMLElement>("tspErr"),
  };

  const pay = {
    birth: byId<HTMLInputElement>("payBirthDate"),
    retirement: byId<HTMLInputElement>("payRetirementDate"),
    system: byId<HTMLSelectElement>("paySystem"),
    grade: byId<HTMLSelectElement>("payGsGrade"),
    step: byId<HTMLSelectElement>("payGsStep"),
    locality: byId<HTMLSelectElement>("payLocality"),
    yos: byId<HTMLInputElement>("payYos"),
    source: byId<HTMLSelectElement>("paySalarySource"),
    basic: byId<HTMLInputElement>("payAnnualBasicPay"),
    hint: byId<HTMLElement>("payDerivedHint"),
    fica: byId<HTMLInputElement>("payPriorYearFica"),
  };
  const tsp = {
    balance: byId<HTMLInputElement>("tspBalance"),
    emp: byId<HTMLInputElement>("tspEmpPct"),
    roth: byId<HTMLInputElement>("tspRothPct"),
    forward: byId<HTMLSelectElement>("tspForwardReturn"),
    lfund: byId<HTMLSelectElement>("tspLFundTarget"),
    lfundSection: byId<HTMLElement>("tspLFundSection"),
    customSection: byId<HTMLElement>("tspCustomSection"),
    weights: (["G", "F", "C", "S", "I"] as const).map((f) => byId<HTMLInputElement>(`tspAlloc${f}`)),
    annual: byId<HTMLElement>("tspAnnual"),
    match: byId<HTMLElement>("tspMatch"),
    warn: byId<HTMLElement>("tspWarn"),
  };
  const modeRadios = () => Array.from(doc.querySelectorAll<HTMLInputElement>('input[name="tspAllocMode"]'));

  let profile = startingProfile();
  let gs: GsPosition = { gsGrade: null, gsStep: null, localityPay: null };
  let localities: Locality[] = [];
  let current = 0;
  let lookupSeq = 0;

  const invoke: Invoke = async (cmd, args) => {
    const call = bridgeInvoke(win);
    if (!call) throw new Error(MSG_BRIDGE_MISSING);
    return call(cmd, args);
  };

  // ---- steps ----
  const show = (index: number) => {
    current = Math.min(Math.max(index, 0), STEPS.length - 1);
    sections.forEach((s, i) => (s.hidden = i !== current));
    pills.forEach((p, i) => {
      if (!p) return;
      p.classList.toggle("active", i === current);
      p.classList.toggle("done", i < current);
      if (i === current) p.setAttribute("aria-current", "step");
      else p.removeAttribute("aria-current");
    });
    const section = sections[current];
    const at = current;
    win.setTimeout(() => {
      if (at !== current) return;
      const heading = section.querySelector<HTMLElement>("h1, h2");
      // The first field takes what is typed at once; a step without one offers its button.
      const field = Array.from(section.querySelectorAll<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>("input, select, textarea"))
        .find((f) => !f.disabled && f.type !== "hidden" && !f.closest("[hidden]"));
      (field ?? section.querySelector<HTMLElement>("[data-primary]"))?.focus();
      // What a field already holds (the TSP balance's starting 0) is selected, as Tab
      // would: typing replaces it rather than landing after it.
      if (field?.tagName === "INPUT" && field.value !== "") (field as HTMLInputElement).select();
      const title = heading?.textContent?.trim() || STEPS[at];
      announcement.textContent = `Step ${at + 1} of ${STEPS.length}: ${title}`;
    }, 0);
  };
  const next = () => show(current + 1);
  const back = () => show(current - 1);

  // ---- pay form ----
  const localityLabel = (code: string) => localities.find((l) => l.code === code)?.label || code;

  const refreshContribution = () => {
    const line = contributionLine(numberOf(pay.basic.value), numberOf(tsp.emp.value) + numberOf(tsp.roth.value), limit);
    tsp.annual.textContent = formatDollars(line.annual);
    tsp.match.textContent = formatDollars(line.match);
    tsp.warn.textContent = line.warning;
  };

  // This year's limits for the age entered; a year the IRS has not announced yet falls
  // back to the year before, whose limits payroll still applies until it does.
  let limit: DeferralLimit | null = null;
  let limitAsked = "";
  const loadLimit = async () => {
    const year = new Date().getFullYear();
    const asked = `${year}/${limitRequest(pay.birth.value, year).ageAtEndOfYear}`;
    if (asked === limitAsked) return;
    limitAsked = asked;
    let found: DeferralLimit | null = null;
    for (const y of [year, year - 1]) {
      try {
        found = deferralLimitOf(y, await invoke("tsp_get_contribution_limits", limitRequest(pay.birth.value, y)));
        break;
      } catch {
        found = null;
      }
    }
    if (asked !== limitAsked) return;
    limit = found;
    refreshContribution();
  };

  const derivePay = async () => {
    if (pay.source.value !== "gs_derived") return;
    const grade = pay.grade.value;
    const step = pay.step.value;
    const locality = pay.locality.value;
    if (!grade || !step || !locality) {
      pay.basic.value = "";
      pay.hint.textContent = HINT_PICK_GS;
      refreshContribution();
      return;
    }
    const seq = ++lookupSeq;
    try {
      const salary = await invoke("settings_gs_salary_lookup", { args: { grade, step: Number(step), locality } });
      if (seq !== lookupSeq) return;
      pay.basic.value = salary ? String(salary) : "";
      pay.hint.textContent = salary ? derivedHint(grade, step, localityLabel(locality)) : HINT_NO_RATE;
    } catch {
      if (seq !== lookupSeq) return;
      pay.hint.textContent = HINT_LOOKUP_FAILED;
    }
    refreshContribution();
  };

  const applySourceMode = () => {
    const derived = pay.source.value === "gs_derived";
    pay.basic.readOnly = derived;
    pay.basic.style.opacity = derived ? "0.75" : "";
    pay.basic.style.cursor = derived ? "not-allowed" : "";
    pay.hint.hidden = !derived;
    if (derived) void derivePay();
  };

  const setIfPresent = (control: HTMLInputElement | HTMLSelectElement, value: unknown) => {
    if (value === undefined || value === null || value === "") return;
    control.value = String(value);
  };

  const copyToPayForm = () => {
    setIfPresent(pay.birth, profile.birthDate);
    setIfPresent(pay.retirement, profile.retirementDate);
    setIfPresent(pay.system, profile.system);
    pay.yos.value = String(profile.currentYos ?? 0);
    pay.fica.value = String(profile.priorYearFicaDollars ?? 0);
    setIfPresent(pay.grade, gs.gsGrade);
    setIfPresent(pay.step, gs.gsStep);
    setIfPresent(pay.locality, gs.localityPay);
    pay.source.value = profile.salarySource || "gs_derived";
    if (!pay.source.value) pay.source.value = "gs_derived";
    const amount =
      (pay.source.value !== "gs_derived" ? profile.manualSalaryDollars : undefined) || profile.annualBasicPayDollars;
    pay.basic.value = amount ? String(amount) : "";
    applySourceMode();
  };

  // ---- TSP form ----
  const currentMode = () => (modeRadios().find((r) => r.checked)?.value === "custom" ? "custom" : "lfund");
  const showModeSection = () => {
    const custom = currentMode() === "custom";
    tsp.lfundSection.hidden = custom;
    tsp.customSection.hidden = !custom;
  };

  const copyToTspForm = () => {
    tsp.balance.value = String(profile.currentBalanceDollars ?? 0);
    const rates = formRates(finiteOr(profile.empPct, DEFAULT_EMP_PCT), finiteOr(profile.rothPct, 0));
    tsp.emp.value = String(rates.traditionalPct);
    tsp.roth.value = String(rates.rothPct);
    setIfPresent(tsp.forward, profile.forwardReturnAssumption);
    // A stored fund the list does not offer (e.g. L2075) stays selectable, so saving
    // this step never swaps the user's fund for the default.
    const stored = profile.selectedLFund;
    if (typeof stored === "string" && stored !== "" && !lFundLabel(stored) &&
        ![...tsp.lfund.options].some((o) => o.value === stored)) {
      const option = document.createElement("option");
      option.value = option.textContent = stored;
      tsp.lfund.add(option);
    }
    tsp.lfund.value = lFundLabel(stored) ?? (typeof stored === "string" && stored !== "" ? stored : DEFAULT_L_FUND_LABEL);
    if (!tsp.lfund.value) tsp.lfund.value = DEFAULT_L_FUND_LABEL;
    const weights = [profile.allocG, profile.allocF, profile.allocC, profile.allocS, profile.allocI];
    tsp.weights.forEach((w, i) => (w.value = String(weights[i] ?? 0)));
    const mode = profile.allocationMode === "custom" ? "custom" : "lfund";
    for (const r of modeRadios()) r.checked = r.value === mode;
    showModeSection();
    refreshContribution();
  };

  // ---- prefetch ----
  const option = (text: string, value: string) => {
    const o = doc.createElement("option");
    o.value = value;
    o.textContent = text;
    return o;
  };
  // Adds options while keeping the current choice.
  const addOptions = (select: HTMLSelectElement, items: [string, string][]) => {
    const kept = select.value;
    for (const [text, value] of items) select.add(option(text, value));
    select.value = kept;
  };
  const fillFixedOptions = () => {
    const range = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
    if (pay.grade.options.length === 1) addOptions(pay.grade, range(15).map((g) => [`GS-${g}`, `GS-${g}`]));
    if (pay.step.options.length === 1) addOptions(pay.step, range(10).map((s) => [`Step ${s}`, String(s)]));
  };

  const prefetch = async () => {
    fillFixedOptions();
    if (pay.locality.options.length === 1) {
      try {
        const list = await invoke("settings_list_localities");
        if (Array.isArray(list)) {
          localities = list
            .filter(isRecord)
            .map((l) => ({ code: String(l.code ?? ""), label: String(l.label ?? "") }))
            .sort((a, b) => a.label.localeCompare(b.label));
          if (pay.locality.options.length === 1)
            addOptions(pay.locality, localities.map((l) => [`${l.code} — ${l.label}`, l.code]));
        }
      } catch {
        // Left empty: the pay step then asks for manual entry.
      }
    }
    try {
      const stored = await invoke("tsp_profile_get");
      if (isRecord(stored)) profile = { ...profile, ...(stored as Partial<TspProfile>) };
    } catch {
      // The database may not be open yet: the starting values stand.
    }
    try {
      const stored = await invoke("settings_get_gs_profile");
      if (isRecord(stored))
        gs = {
          gsGrade: (stored.gsGrade as string | null | undefined) ?? null,
          gsStep: (stored.gsStep as number | null | undefined) ?? null,
          localityPay: (stored.localityPay as string | null | undefined) ?? null,
        };
    } catch {
      // as above
    }
    copyToPayForm();
    copyToTspForm();
    await loadLimit();
  };

  // ---- saves ----
  const saveName = async (): Promise<boolean> => {
    const name = nameInput.value.trim();
    if (name.length > NAME_MAX) {
      errs.name.textContent = MSG_NAME_TOO_LONG;
      return false;
    }
    try {
      await invoke("settings_set_display_name", { args: { value: name === "" ? null : name } });
    } catch (e) {
      errs.name.textContent = MSG_NAME_FAILED + failureText(e);
      return false;
    }
    errs.name.textContent = "";
    return true;
  };

  const saveKey = async (): Promise<boolean> => {
    const key = aiKey.value.trim();
    if (key === "") {
      errs.ai.textContent = MSG_KEY_EMPTY;
      return false;
    }
    if (!key.startsWith(KEY_PREFIX)) {
      errs.ai.textContent = MSG_KEY_SHAPE;
      return false;
    }
    try {
      await invoke("app_config_set", { args: { key: KEY_ANTHROPIC, value: key } });
    } catch (e) {
      errs.ai.textContent = MSG_KEY_FAILED + failureText(e);
      return false;
    }
    errs.ai.textContent = "";
    aiKey.value = "";
    return true;
  };

  const recordAck = async (): Promise<boolean> => {
    try {
      await invoke("app_config_set", { args: { key: KEY_ACK, value: new Date().toISOString() } });
    } catch (e) {
      errs.ack.textContent = MSG_ACK_FAILED + failureText(e);
      return false;
    }
    errs.ack.textContent = "";
    return true;
  };

  const upsertProfile = async (err: HTMLElement): Promise<boolean> => {
    try {
      const stored = await invoke("tsp_profile_upsert", { dto: { ...profile } });
      if (isRecord(stored)) profile = { ...profile, ...(stored as Partial<TspProfile>) };
    } catch (e) {
      err.textContent = MSG_PROFILE_FAILED + failureText(e);
      return false;
    }
    return true;
  };

  const savePay = async (): Promise<boolean> => {
    errs.pay.textContent = "";
    const birthDate = pay.birth.value || null;
    const retirementDate = pay.retirement.value || null;
    const system = pay.system.value || "FERS";
    const yos = numberOf(pay.yos.value);
    const source = pay.source.value || "gs_derived";
    const grade = pay.grade.value;
    const step = pay.step.value;
    const locality = pay.locality.value;
    const basic = numberOf(pay.basic.value);
    const fica = numberOf(pay.fica.value);
    if (yos < 0 || yos > 70) {
      errs.pay.textContent = MSG_YOS_RANGE;
      return false;
    }
    if (basic < 0 || fica < 0) {
      errs.pay.textContent = MSG_PAY_NEGATIVE;
      return false;
    }
    if (source === "gs_derived" && (!grade || !step || !locality)) {
      errs.pay.textContent = MSG_PAY_NEEDS_GS;
      return false;
    }
    // The GS position first: the profile save derives the pay from it.
    const position = { gsGrade: grade || null, gsStep: step ? Number(step) : null, localityPay: locality || null };
    try {
      await invoke("settings_set_gs_profile", { args: { profile: { ...position, gsStepAnchorDate: null } } });
    } catch (e) {
      errs.pay.textContent = MSG_GS_FAILED + failureText(e);
      return false;
    }
    gs = position;
    profile = {
      ...profile,
      birthDate,
      retirementDate,
      system,
      currentYos: yos,
      priorYearFicaDollars: fica,
      salarySource: source,
      manualSalaryDollars: source !== "gs_derived" ? basic : (profile.manualSalaryDollars ?? 0),
      annualBasicPayDollars: basic,
    };
    return upsertProfile(errs.pay);
  };

  const saveTsp = async (): Promise<boolean> => {
    errs.tsp.textContent = "";
    const balance = numberOf(tsp.balance.value);
    const emp = numberOf(tsp.emp.value);
    const roth = numberOf(tsp.roth.value);
    const forward = tsp.forward.value || "historical_long_term";
    const mode = currentMode();
    if (balance < 0) {
      errs.tsp.textContent = MSG_BALANCE_NEGATIVE;
      return false;
    }
    if (emp < 0 || emp > 100) {
      errs.tsp.textContent = MSG_EMP_RANGE;
      return false;
    }
    if (roth < 0 || emp + roth > 100) {
      errs.tsp.textContent = MSG_ROTH_RANGE;
      return false;
    }
    let selectedLFund: string | null;
    let weights: number[];
    if (mode === "lfund") {
      selectedLFund = lFundName(tsp.lfund.value || DEFAULT_L_FUND_LABEL);
      weights = [0, 0, 0, 0, 0];
    } else {
      selectedLFund = profile.selectedLFund;
      const entered = tsp.weights.map((w) => numberOf(w.value));
      const sum = entered.reduce((a, b) => a + b, 0);
      if (allocationSumNeedsConfirm(sum) && !win.confirm(allocationConfirmText(sum))) return false;
      weights = weightsAsPercent(entered);
    }
    const [allocG, allocF, allocC, allocS, allocI] = weights;
    profile = {
      ...profile,
      currentBalanceDollars: balance,
      ...profileRates(emp, roth),
      forwardReturnAssumption: forward,
      allocationMode: mode,
      selectedLFund,
      allocG,
      allocF,
      allocC,
      allocS,
      allocI,
    };
    return upsertProfile(errs.tsp);
  };

  const close = async () => {
    try {
      await invoke("setup_close_window");
    } catch {
      win.close();
    }
  };

  // ---- buttons and keys ----
  const saves: Record<string, () => Promise<boolean>> = {
    "save-name": saveName,
    "save-ai": saveKey,
    ack: recordAck,
    "save-pay": savePay,
    "save-tsp": saveTsp,
  };
  const skips: Record<string, HTMLElement> = {
    "skip-name": errs.name,
    "skip-ai": errs.ai,
    "skip-pay": errs.pay,
    "skip-tsp": errs.tsp,
  };

  const onAction = async (button: HTMLButtonElement) => {
    const action = button.dataset.action ?? "";
    if (action === "next") return next();
    if (action === "back") return back();
    if (action in skips) {
      skips[action].textContent = "";
      return next();
    }
    if (action === "open") {
      button.disabled = true;
      try {
        await close();
      } finally {
        button.disabled = false;
      }
      return;
    }
    const save = saves[action];
    if (!save) return;
    button.disabled = true;
    let saved = false;
    try {
      saved = await save();
    } finally {
      button.disabled = false;
    }
    if (saved) next();
  };

  for (const button of Array.from(doc.querySelectorAll<HTMLButtonElement>("button[data-action]")))
    button.addEventListener("click", () => void onAction(button));

  // Enter on a button is that button; anywhere else it is the visible step's primary one.
  doc.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.isComposing) return;
    e.preventDefault();
    const target = e.target instanceof Element ? e.target.closest("button") : null;
    const button = target ?? sections[current].querySelector<HTMLButtonElement>("[data-primary]");
    if (button && !button.disabled) button.click();
  });

  pay.basic.addEventListener("input", refreshContribution);
  pay.birth.addEventListener("change", () => void loadLimit());
  tsp.emp.addEventListener("input", refreshContribution);
  tsp.roth.addEventListener("input", refreshContribution);
  // A request to pick the GS position is answered once the user picks it or leaves it.
  const clearGsRequest = () => {
    if (errs.pay.textContent === MSG_PAY_NEEDS_GS) errs.pay.textContent = "";
  };
  for (const select of [pay.grade, pay.step, pay.locality]) select.addEventListener("change", () => {
    clearGsRequest();
    void derivePay();
  });
  pay.source.addEventListener("change", () => {
    clearGsRequest();
    applySourceMode();
  });
  for (const r of modeRadios()) r.addEventListener("change", showModeSection);

  // ---- error relay ----
  installErrorRelay(win, () => invoke);

  show(0);
  void prefetch();
}
