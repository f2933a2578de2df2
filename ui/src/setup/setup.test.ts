// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import path from "node:path";

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import {
  allocationConfirmText,
  allocationSumNeedsConfirm,
  contributionLine,
  deferralLimitOf,
  DEFAULT_L_FUND_LABEL,
  formatDollars,
  fractionFromPercent,
  HINT_LOOKUP_FAILED,
  HINT_NO_RATE,
  HINT_PICK_GS,
  KEY_ACK,
  KEY_ANTHROPIC,
  L_FUNDS,
  lFundLabel,
  lFundName,
  MSG_BRIDGE_MISSING,
  MSG_KEY_EMPTY,
  MSG_KEY_SHAPE,
  MSG_NAME_FAILED,
  MSG_NAME_TOO_LONG,
  MSG_PAY_NEEDS_GS,
  MSG_PROFILE_FAILED,
  MSG_ROTH_RANGE,
  MSG_YOS_RANGE,
  percentFromFraction,
  startSetupPage,
  STEPS,
  weightsAsPercent,
} from "./setup";
import { limitRequest } from "../format/tspUnits";

const template = readFileSync(path.join(__dirname, "../../setup.html"), "utf8");
const body = /<body>([\s\S]*)<\/body>/.exec(template)![1].replace(/<script[\s\S]*?<\/script>/g, "");

type Call = { cmd: string; args: unknown };
let calls: Call[];
let answer: (cmd: string, args: unknown) => Promise<unknown>;

const LOCALITIES = [
  { code: "WAS", label: "Washington-Baltimore-Arlington" },
  { code: "RUS", label: "Rest of U.S." },
  { code: "BOS", label: "Boston-Worcester-Providence" },
];

function defaultAnswer(cmd: string, args: unknown): Promise<unknown> {
  switch (cmd) {
    case "settings_list_localities":
      return Promise.resolve(LOCALITIES);
    case "tsp_profile_get":
    case "settings_get_gs_profile":
      return Promise.reject("db_not_open");
    case "settings_gs_salary_lookup": {
      const a = (args as { args: { grade: string; step: number } }).args;
      return Promise.resolve(a.grade === "GS-12" && a.step === 3 ? 98_496 : 0);
    }
    case "tsp_profile_upsert":
      return Promise.resolve((args as { dto: unknown }).dto);
    case "tsp_get_contribution_limits": {
      // The limits table as far as 2026; a later year is not announced yet.
      const { year, ageAtEndOfYear: age } = args as { year: number; ageAtEndOfYear: number };
      if (year > 2026) return Promise.reject(`pending_irs_notice:${year}`);
      const catchupCents = age >= 60 && age <= 63 ? 1_125_000 : age >= 50 ? 800_000 : null;
      return Promise.resolve({ electiveDeferralCents: 2_450_000, catchupCents, totalAllowedCents: 2_450_000 + (catchupCents ?? 0) });
    }
    default:
      return Promise.resolve(null);
  }
}

const el = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const visible = () => document.querySelector<HTMLElement>("section:not([hidden])")!.dataset.step;
const button = (action: string) =>
  document.querySelector<HTMLButtonElement>(`section:not([hidden]) [data-action="${action}"]`)!;
const called = (cmd: string) => calls.filter((c) => c.cmd === cmd);

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
  await vi.advanceTimersByTimeAsync(0);
}
async function click(action: string) {
  button(action).click();
  await settle();
}
async function enter() {
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  await settle();
}
function select(id: string, value: string) {
  const s = el<HTMLSelectElement>(id);
  s.value = value;
  s.dispatchEvent(new Event("change"));
}
function type(id: string, value: string) {
  const i = el<HTMLInputElement>(id);
  i.value = value;
  i.dispatchEvent(new Event("input"));
}
async function goTo(step: string) {
  const way: Record<string, string> = { welcome: "next", disclaimer: "ack" };
  while (visible() !== step) await click(way[visible()!] ?? `skip-${visible()}`);
}

let added: [string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions | undefined][] = [];
let docAdded: typeof added = [];

function setBridge(present: boolean) {
  (window as unknown as Record<string, unknown>).__TOBRINK_INTERNALS__ = present
    ? {
        invoke: (cmd: string, args: unknown) => {
          calls.push({ cmd, args });
          return answer(cmd, args);
        },
      }
    : undefined;
}

async function start() {
  document.body.innerHTML = body;
  startSetupPage(document, window);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  added = [];
  docAdded = [];
  const original = window.addEventListener.bind(window);
  vi.spyOn(window, "addEventListener").mockImplementation((type, listener, options) => {
    added.push([type, listener!, options]);
    original(type, listener, options);
  });
  const originalDoc = document.addEventListener.bind(document);
  vi.spyOn(document, "addEventListener").mockImplementation((type, listener, options) => {
    docAdded.push([type, listener!, options]);
    originalDoc(type, listener, options);
  });
  calls = [];
  answer = defaultAnswer;
  setBridge(true);
});
afterEach(() => {
  vi.restoreAllMocks();
  for (const [type, listener, options] of added) window.removeEventListener(type, listener, options);
  for (const [type, listener, options] of docAdded) document.removeEventListener(type, listener, options);
  vi.useRealTimers();
});

describe("words", () => {
  // The wizard names pages as the sidebar does, never by their address or in shorthand.
  test("no route path or shorthand in the page text", () => {
    const text = body.replace(/<[^>]+>/g, " ").replace(/\s+/g, " ");
    expect(text.match(/(^|\s)\/[a-z][a-z-]+/g) ?? []).toEqual([]);
    expect(text.match(/\b(YOS|SCD|DOB)\b/g) ?? []).toEqual([]);
  });
});

describe("contribution line", () => {
  test.each([
    // pay, percent, annual, match, warning
    [250_000, 10, "$25,000", "$12,500", " · over the 2026 IRS elective limit of $24,500 — payroll will cap"],
    [245_000, 10, "$24,500", "$12,250", ""],
    [100_000, 0, "$0", "$1,000", " · no contribution means no agency match"],
    [0, 0, "$0", "$0", " · no contribution means no agency match"],
    [0, 5, "$0", "$0", ""],
    [100_000, 3, "$3,000", "$4,000", ""],
    [100_000, 4, "$4,000", "$4,500", ""],
    [100_000, 5, "$5,000", "$5,000", ""],
    [100_000, 15, "$15,000", "$5,000", ""],
    [1_001, 50, "$501", "$50", ""], // 500.5 rounds up; 10.01 + 30.03 + 10.01
  ])("%d at %d%%", (pay, pct, annual, match, warning) => {
    const line = contributionLine(pay, pct, { year: 2026, electiveDollars: 24_500, catchUpDollars: 0 });
    expect(formatDollars(line.annual)).toBe(annual);
    expect(formatDollars(line.match)).toBe(match);
    expect(line.warning).toBe(warning);
  });

  // Household 8 at 62 in 2026: 30 % of $87,128 ($26,138) is inside $24,500 + the $11,250
  // catch-up; 40 % ($34,851) is inside it too, but over $24,500 + $8,000 at 50.
  // The catch-up is what the limits table answers for the age asked.
  test.each([
    ["62 at the end of 2026", "1964-03-15", 62, 11_250, 30, ""],
    ["62, at 40 %", "1964-03-15", 62, 11_250, 40, ""],
    ["50 at the end of 2026, at 40 %", "1976-12-31", 50, 8_000, 40, " · over the 2026 IRS limit of $32,500 with your age's catch-up — payroll will cap"],
    ["under 50", "1980-01-01", 46, 0, 30, " · over the 2026 IRS elective limit of $24,500 — payroll will cap"],
    ["no birth date", "", 0, 0, 30, " · over the 2026 IRS elective limit of $24,500 — payroll will cap"],
  ])("the catch-up of the age: %s", (_name, birth, age, catchUp, pct, warning) => {
    expect(limitRequest(birth, 2026)).toEqual({ year: 2026, ageAtEndOfYear: age });
    const limit = deferralLimitOf(2026, { electiveDeferralCents: 2_450_000, catchupCents: catchUp ? catchUp * 100 : null, totalAllowedCents: 0 });
    expect(contributionLine(87_128, pct, limit).warning).toBe(warning);
  });

  test("without the year's limits there is no limit warning", () => {
    expect(contributionLine(250_000, 10, null).warning).toBe("");
    expect(deferralLimitOf(2027, null)).toBeNull();
  });

  test("amounts", () => {
    expect(formatDollars(0)).toBe("$0");
    expect(formatDollars(999.5)).toBe("$1,000");
    expect(formatDollars(1_234_567)).toBe("$1,234,567");
  });
});

describe("custom split sums", () => {
  test.each([
    [0, false],
    [1, false],
    [1.05, false],
    [1.06, true],
    [5, true],
    [94.99, true],
    [95, false],
    [100, false],
    [105, false],
    [105.01, true],
  ])("%d asks: %s", (sum, asks) => expect(allocationSumNeedsConfirm(sum)).toBe(asks));

  test("the question", () => {
    expect(allocationConfirmText(5)).toBe("Custom allocation sums to 5.00 — expected ~1.0 or ~100. Save anyway?");
  });
});

describe("units of the profile command", () => {
  test.each([
    // fraction on the page, percent sent
    [0, 0],
    [0.15, 15],
    [0.25, 25],
    [0.29, 29],
    [0.07, 7],
    [0.333, 33.3],
    [1, 100],
  ])("Roth %d sends %d", (fraction, percent) => {
    expect(percentFromFraction(fraction)).toBe(percent);
    expect(fractionFromPercent(percent)).toBe(fraction);
  });

  test.each([
    // entered, sent
    [[0.2, 0.2, 0.2, 0.2, 0.2], [20, 20, 20, 20, 20]],
    [[0.1, 0.2, 0.3, 0.25, 0.15], [10, 20, 30, 25, 15]],
    [[0, 0, 1.05, 0, 0], [0, 0, 105, 0, 0]], // the top of the fraction range
    [[0, 0, 0.5, 0, 0], [0, 0, 50, 0, 0]],
    [[20, 20, 20, 20, 20], [20, 20, 20, 20, 20]],
    [[10, 20, 30, 25, 15], [10, 20, 30, 25, 15]],
    [[0, 0, 5, 0, 0], [0, 0, 5, 0, 0]], // confirmed odd sums go as they are
    [[0, 0, 1.06, 0, 0], [0, 0, 1.06, 0, 0]],
    [[0, 0, 0, 0, 0], [0, 0, 0, 0, 0]],
  ])("weights %j send %j", (entered, sent) => expect(weightsAsPercent(entered)).toEqual(sent));

  test.each([
    ["L Income", "LIncome"],
    ["L 2030", "L2030"],
    ["L 2050", "L2050"],
    ["L 2070", "L2070"],
  ])("fund %s is stored as %s and shown again", (label, name) => {
    expect(lFundName(label)).toBe(name);
    expect(lFundLabel(name)).toBe(label);
    expect(lFundLabel(label)).toBe(label);
  });

  test("a fund the page does not offer has no option", () => {
    expect(lFundLabel("L2075")).toBeUndefined();
    expect(lFundLabel(null)).toBeUndefined();
    expect(lFundLabel("")).toBeUndefined();
  });

  test("the page offers exactly the listed funds, the default selected", () => {
    document.body.innerHTML = body;
    const options = Array.from(document.querySelectorAll<HTMLOptionElement>("#tspLFundTarget option"));
    expect(options.map((o) => [o.textContent, o.value])).toEqual(L_FUNDS.map((f) => [f.label, f.label]));
    expect(options.find((o) => o.hasAttribute("selected"))?.value).toBe(DEFAULT_L_FUND_LABEL);
  });
});

describe("wizard", () => {
  test("starts on the welcome step with the fixed options and sorted localities", async () => {
    await start();
    expect(visible()).toBe("welcome");
    expect(document.activeElement).toBe(button("next"));
    expect(el("stepAnnouncement").textContent).toBe("Step 1 of 7: Tobrink — Initial setup");
    expect(el<HTMLSelectElement>("payGsGrade").options.length).toBe(16);
    expect(el<HTMLSelectElement>("payGsStep").options[3].textContent).toBe("Step 3");
    const labels = Array.from(el<HTMLSelectElement>("payLocality").options).map((o) => o.textContent);
    expect(labels).toEqual([
      "—",
      "BOS — Boston-Worcester-Providence",
      "RUS — Rest of U.S.",
      "WAS — Washington-Baltimore-Arlington",
    ]);
    // Nothing could be read: the starting values stand.
    expect(el<HTMLInputElement>("tspEmpPct").value).toBe("5");
    expect(el<HTMLSelectElement>("tspLFundTarget").value).toBe("L 2050");
    expect(el("payDerivedHint").textContent).toBe(HINT_PICK_GS);
    expect(el<HTMLInputElement>("payAnnualBasicPay").readOnly).toBe(true);
  });

  test("Enter walks every step; back from the first and on from the last stay put", async () => {
    await start();
    await click("next");
    await click("back");
    expect(visible()).toBe("welcome");

    await enter(); // welcome → name
    expect(visible()).toBe("name");
    expect(document.activeElement?.id).toBe("nameInput");
    expect(el("stepAnnouncement").textContent).toBe("Step 2 of 7: What should we call you?");
    await enter(); // a blank name is stored as null
    expect(called("settings_set_display_name").at(-1)?.args).toEqual({ args: { value: null } });
    expect(visible()).toBe("ai");
    expect(document.activeElement?.id).toBe("aiKey");
    // Enter on a focused button is that button, not the step's primary one.
    button("back").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await settle();
    expect(visible()).toBe("name");
    button("skip-name").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await settle();
    expect(visible()).toBe("ai");
    await enter();
    expect(el("aiErr").textContent).toBe(MSG_KEY_EMPTY);
    el<HTMLInputElement>("aiKey").value = "  sk-ant-test  ";
    await enter();
    expect(called("app_config_set").at(-1)?.args).toEqual({ args: { key: KEY_ANTHROPIC, value: "sk-ant-test" } });
    expect(visible()).toBe("disclaimer");
    await enter();
    const ack = called("app_config_set").at(-1)?.args as { args: { key: string; value: string } };
    expect(ack.args.key).toBe(KEY_ACK);
    expect(ack.args.value).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(visible()).toBe("pay");
    await click("skip-pay");
    await click("skip-tsp");
    expect(visible()).toBe("done");
    expect(document.querySelectorAll(".pills li.done").length).toBe(6);
    await enter();
    expect(called("setup_close_window").length).toBe(1);
    expect(visible()).toBe("done");
  });

  test("name and key checks", async () => {
    await start();
    await goTo("name");
    el<HTMLInputElement>("nameInput").value = "x".repeat(65);
    await click("save-name");
    expect(el("nameErr").textContent).toBe(MSG_NAME_TOO_LONG);
    expect(called("settings_set_display_name")).toEqual([]);
    answer = (cmd, args) => (cmd === "settings_set_display_name" ? Promise.reject("db_not_open") : defaultAnswer(cmd, args));
    el<HTMLInputElement>("nameInput").value = " Sam ";
    await click("save-name");
    expect(el("nameErr").textContent).toBe(`${MSG_NAME_FAILED}db_not_open`);
    expect(called("settings_set_display_name")[0].args).toEqual({ args: { value: "Sam" } });
    expect(visible()).toBe("name");
    await click("skip-name");
    expect(el("nameErr").textContent).toBe("");
    el<HTMLInputElement>("aiKey").value = "ant-123";
    await click("save-ai");
    expect(el("aiErr").textContent).toBe(MSG_KEY_SHAPE);
    expect(called("app_config_set")).toEqual([]);
  });

  test("the GS hint, and only the newest lookup's answer counts", async () => {
    await start();
    await goTo("pay");
    const pending: ((v: unknown) => void)[] = [];
    answer = (cmd, args) =>
      cmd === "settings_gs_salary_lookup" ? new Promise((r) => pending.push(r)) : defaultAnswer(cmd, args);
    select("payGsStep", "3");
    select("payLocality", "WAS");
    select("payGsGrade", "GS-11");
    select("payGsGrade", "GS-12");
    expect(pending.length).toBe(2);
    pending[1](98_496);
    await settle();
    pending[0](80_000);
    await settle();
    expect(el<HTMLInputElement>("payAnnualBasicPay").value).toBe("98496");
    expect(el("payDerivedHint").textContent).toBe("From GS-12 · step 3 · Washington-Baltimore-Arlington (2026 OPM table)");
    expect(el("tspAnnual").textContent).toBe("$4,925");

    answer = defaultAnswer;
    select("payGsGrade", "GS-1");
    await settle();
    expect(el("payDerivedHint").textContent).toBe(HINT_NO_RATE);
    expect(el<HTMLInputElement>("payAnnualBasicPay").value).toBe("");
    answer = (cmd, args) => (cmd === "settings_gs_salary_lookup" ? Promise.reject("boom") : defaultAnswer(cmd, args));
    select("payGsGrade", "GS-2");
    await settle();
    expect(el("payDerivedHint").textContent).toBe(HINT_LOOKUP_FAILED);

    select("paySalarySource", "manual");
    expect(el<HTMLInputElement>("payAnnualBasicPay").readOnly).toBe(false);
    expect(el("payDerivedHint").hidden).toBe(true);
  });

  test("saving pay stores the GS position before the profile", async () => {
    await start();
    await goTo("pay");
    await click("save-pay");
    expect(el("payErr").textContent).toBe(MSG_PAY_NEEDS_GS);
    el<HTMLInputElement>("payYos").value = "71";
    select("paySalarySource", "manual");
    expect(el("payErr").textContent).toBe("");
    await click("save-pay");
    expect(el("payErr").textContent).toBe(MSG_YOS_RANGE);

    el<HTMLInputElement>("payYos").value = "12.5";
    el<HTMLInputElement>("payBirthDate").value = "1980-04-02";
    type("payAnnualBasicPay", "90000");
    el<HTMLInputElement>("payPriorYearFica").value = "85000";
    answer = (cmd, args) => (cmd === "tsp_profile_upsert" ? Promise.reject(new Error("invalid_input:x")) : defaultAnswer(cmd, args));
    await click("save-pay");
    expect(el("payErr").textContent).toBe(`${MSG_PROFILE_FAILED}invalid_input:x`);
    expect(visible()).toBe("pay");
    answer = defaultAnswer;
    await click("save-pay");
    expect(visible()).toBe("tsp");
    const order = calls.map((c) => c.cmd).filter((c) => c === "settings_set_gs_profile" || c === "tsp_profile_upsert");
    expect(order).toEqual(["settings_set_gs_profile", "tsp_profile_upsert", "settings_set_gs_profile", "tsp_profile_upsert"]);
    expect(called("settings_set_gs_profile")[0].args).toEqual({
      args: { profile: { gsGrade: null, gsStep: null, localityPay: null, gsStepAnchorDate: null } },
    });
    const dto = (called("tsp_profile_upsert")[1].args as { dto: Record<string, unknown> }).dto;
    expect(Object.keys(dto).length).toBe(19);
    expect(dto).toMatchObject({
      birthDate: "1980-04-02",
      retirementDate: null,
      system: "FERS",
      currentYos: 12.5,
      priorYearFicaDollars: 85_000,
      salarySource: "manual",
      manualSalaryDollars: 90_000,
      annualBasicPayDollars: 90_000,
    });
  });

  // Household 8 (born 1964-03-15) at 45 % of $87,128 = $39,208: over $24,500 + $11,250 at 62.
  // In 2027, before the IRS announces that year, the warning keeps 2026's limits at 63.
  test.each([
    ["2026-12-20T12:00:00", "1964-03-15", "45", " · over the 2026 IRS limit of $35,750 with your age's catch-up — payroll will cap"],
    ["2026-12-20T12:00:00", "1964-03-15", "40", ""],
    ["2027-01-05T12:00:00", "1964-03-15", "45", " · over the 2026 IRS limit of $35,750 with your age's catch-up — payroll will cap"],
    ["2026-12-20T12:00:00", "1990-01-01", "30", " · over the 2026 IRS elective limit of $24,500 — payroll will cap"],
  ])("the limit warning on %s for a member born %s at %s%%", async (now, birth, pct, warning) => {
    vi.setSystemTime(new Date(now));
    await start();
    await goTo("pay");
    select("paySalarySource", "manual");
    type("payAnnualBasicPay", "87128");
    const born = el<HTMLInputElement>("payBirthDate");
    born.value = birth;
    born.dispatchEvent(new Event("change"));
    await settle();
    await click("skip-pay");
    type("tspEmpPct", pct);
    expect(el("tspWarn").textContent).toBe(warning);
  });

  test("TSP checks, the over-limit warning and the custom split question", async () => {
    vi.setSystemTime(new Date("2026-12-20T12:00:00"));
    await start();
    await goTo("pay");
    select("paySalarySource", "manual");
    type("payAnnualBasicPay", "250000");
    await click("skip-pay");
    type("tspEmpPct", "10");
    expect(el("tspContribLine").textContent).toBe(
      "Annual personal contribution: $25,000 · agency 1% + match: $12,500 · over the 2026 IRS elective limit of $24,500 — payroll will cap",
    );
    el<HTMLInputElement>("tspRothPct").value = "95";
    await click("save-tsp");
    expect(el("tspErr").textContent).toBe(MSG_ROTH_RANGE);

    type("tspEmpPct", "5");
    el<HTMLInputElement>("tspRothPct").value = "5";
    const custom = document.querySelector<HTMLInputElement>('input[name="tspAllocMode"][value="custom"]')!;
    custom.checked = true;
    custom.dispatchEvent(new Event("change"));
    expect(el("tspCustomSection").hidden).toBe(false);
    expect(el("tspLFundSection").hidden).toBe(true);
    el<HTMLInputElement>("tspAllocC").value = "5";
    const confirm = vi.fn(() => false);
    Object.assign(window, { confirm });
    await click("save-tsp");
    expect(confirm).toHaveBeenCalledWith(allocationConfirmText(5));
    expect(called("tsp_profile_upsert")).toEqual([]);
    for (const f of ["G", "F", "C", "S", "I"]) el<HTMLInputElement>(`tspAlloc${f}`).value = "20";
    confirm.mockClear();
    await click("save-tsp");
    expect(confirm).not.toHaveBeenCalled();
    expect(visible()).toBe("done");
    const dto = (called("tsp_profile_upsert")[0].args as { dto: Record<string, unknown> }).dto;
    expect(dto).toMatchObject({ allocationMode: "custom", selectedLFund: "L2050", allocC: 20, rothPct: 50, empPct: 10 });
  });

  test.each([
    // what is entered on the TSP step (percents of pay), what goes to the profile command
    // (the total and the Roth share of it: 2 of 7 is 28.57… %)
    [{ trad: "5", roth: "2" }, { allocationMode: "lfund", selectedLFund: "L2050", empPct: 7, rothPct: (2 / 7) * 100, allocG: 0, allocI: 0 }],
    [{ trad: "3", roth: "1", fund: "L Income" }, { allocationMode: "lfund", selectedLFund: "LIncome", empPct: 4, rothPct: 25 }],
    [
      { trad: "6", roth: "2", weights: ["0.1", "0.2", "0.3", "0.25", "0.15"] },
      { allocationMode: "custom", allocG: 10, allocF: 20, allocC: 30, allocS: 25, allocI: 15, empPct: 8, rothPct: 25 },
    ],
    [
      { trad: "0", roth: "5", weights: ["20", "20", "20", "20", "20"] },
      { allocationMode: "custom", allocG: 20, allocF: 20, allocC: 20, allocS: 20, allocI: 20, empPct: 5, rothPct: 100 },
    ],
  ])("the TSP step sends %j in the command's units", async (entered, sent) => {
    await start();
    await goTo("tsp");
    el<HTMLInputElement>("tspEmpPct").value = entered.trad;
    el<HTMLInputElement>("tspRothPct").value = entered.roth;
    if ("fund" in entered) select("tspLFundTarget", entered.fund!);
    if ("weights" in entered) {
      const custom = document.querySelector<HTMLInputElement>('input[name="tspAllocMode"][value="custom"]')!;
      custom.checked = true;
      custom.dispatchEvent(new Event("change"));
      entered.weights!.forEach((v, i) => (el<HTMLInputElement>(`tspAlloc${"GFCSI"[i]}`).value = v));
    }
    await click("save-tsp");
    expect(visible()).toBe("done");
    const dto = (called("tsp_profile_upsert").at(-1)!.args as { dto: Record<string, unknown> }).dto;
    expect(dto).toMatchObject(sent);
    // What was entered stays on the page as entered.
    expect(el<HTMLInputElement>("tspRothPct").value).toBe(entered.roth);
  });

  test("the stored profile and GS position fill the forms", async () => {
    answer = (cmd, args) => {
      if (cmd === "tsp_profile_get")
        return Promise.resolve({ currentBalanceDollars: 1234, empPct: 7, rothPct: 25, selectedLFund: "L2040", salarySource: "gs_derived", annualBasicPayDollars: 98_496 });
      if (cmd === "settings_get_gs_profile") return Promise.resolve({ gsGrade: "GS-12", gsStep: 3, localityPay: "RUS" });
      return defaultAnswer(cmd, args);
    };
    await start();
    await settle();
    expect(el<HTMLSelectElement>("payGsGrade").value).toBe("GS-12");
    expect(el<HTMLSelectElement>("payGsStep").value).toBe("3");
    expect(el("payDerivedHint").textContent).toBe("From GS-12 · step 3 · Rest of U.S. (2026 OPM table)");
    expect(el<HTMLInputElement>("tspBalance").value).toBe("1234");
    // 7 % of pay with a quarter of it Roth.
    expect(el<HTMLInputElement>("tspEmpPct").value).toBe("5.25");
    expect(el<HTMLInputElement>("tspRothPct").value).toBe("1.75");
    expect(el<HTMLSelectElement>("tspLFundTarget").value).toBe("L 2040");
    expect(el("tspAnnual").textContent).toBe("$6,895");
  });

  test("a stored custom split shows its percents and saves them unchanged", async () => {
    answer = (cmd, args) =>
      cmd === "tsp_profile_get"
        ? Promise.resolve({ allocationMode: "custom", selectedLFund: null, rothPct: 29, allocG: 10, allocF: 20, allocC: 30, allocS: 25, allocI: 15 })
        : defaultAnswer(cmd, args);
    await start();
    // 29 % of the default 5 % is Roth.
    expect(el<HTMLInputElement>("tspRothPct").value).toBe("1.45");
    expect(["G", "F", "C", "S", "I"].map((f) => el<HTMLInputElement>(`tspAlloc${f}`).value)).toEqual(["10", "20", "30", "25", "15"]);
    expect(el("tspCustomSection").hidden).toBe(false);
    expect(el<HTMLSelectElement>("tspLFundTarget").value).toBe(DEFAULT_L_FUND_LABEL);
    await goTo("tsp");
    await click("save-tsp");
    const dto = (called("tsp_profile_upsert")[0].args as { dto: Record<string, unknown> }).dto;
    expect(dto).toMatchObject({ allocationMode: "custom", selectedLFund: null, empPct: 5, allocG: 10, allocC: 30, allocI: 15 });
    expect(dto.rothPct).toBeCloseTo(29, 9);
  });

  test("a stored fund the list does not offer is kept when the step is saved", async () => {
    answer = (cmd, args) =>
      cmd === "tsp_profile_get"
        ? Promise.resolve({ allocationMode: "lfund", selectedLFund: "L2075", rothPct: 0, allocG: 0, allocF: 0, allocC: 0, allocS: 0, allocI: 0 })
        : defaultAnswer(cmd, args);
    await start();
    expect(el<HTMLSelectElement>("tspLFundTarget").value).toBe("L2075");
    await goTo("tsp");
    await click("save-tsp");
    const dto = (called("tsp_profile_upsert")[0].args as { dto: Record<string, unknown> }).dto;
    expect(dto).toMatchObject({ allocationMode: "lfund", selectedLFund: "L2075" });
  });

  test("without the bridge a save says so, and a failed close closes the window", async () => {
    await start();
    await goTo("name");
    setBridge(false);
    await click("save-name");
    expect(el("nameErr").textContent).toBe(`${MSG_NAME_FAILED}${MSG_BRIDGE_MISSING}`);
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    setBridge(true);
    answer = (cmd, args) => (cmd === "setup_close_window" ? Promise.reject("unauthorized_caller") : defaultAnswer(cmd, args));
    await goTo("done");
    await click("open");
    expect(close).toHaveBeenCalledTimes(1);
  });

  test("script errors go to the relay, and its own failure is swallowed", async () => {
    await start();
    window.dispatchEvent(new ErrorEvent("error", { message: "boom", error: { stack: "at x" } }));
    await settle();
    expect(called("report_window_error")[0].args).toEqual({ message: "boom", stack: "at x" });
    setBridge(false);
    expect(() => window.dispatchEvent(new ErrorEvent("error", { message: "again" }))).not.toThrow();
    await settle();
  });

  test("the step keys are the page's sections", () => {
    document.body.innerHTML = body;
    expect(Array.from(document.querySelectorAll<HTMLElement>("section")).map((s) => s.dataset.step)).toEqual([...STEPS]);
  });
});
