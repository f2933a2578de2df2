// Household 6, a Foreign Service (FSPS) member, entered through the pages in two orders and
// read back from every page that shows a federal figure. Each figure is worked out here
// from the public rule before it is read: 22 U.S.C. 4051 (50 with 20 years); the FSPS
// annuity of 1.7 % of the High-3 a year up to 20 and 1 % beyond (22 U.S.C. 4071 ff.; the
// 2 % of 4046 is the older FSRDS's); the FSPS supplement until 62 (years of service to the nearest
// whole year ÷ 40 × the benefit at 62); and 4052 (mandatory retirement at 65).
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { addPaycheck, ageOn, closeHouseholdWindow, endOfMonthAt62, firstPaymentAfter, lastSupplementPayment, openHouseholdWindow, PAYCHECK, TODAY, wholeMonths } from "./household_orders";
import { checkPage, command, loadAt, TIME_ZONE, toastTexts, type MainWindow } from "./main_window";
import { internals } from "./support";

process.env.TZ = TIME_ZONE;

// Born 1975-11-02, hired 2001-09-10, $168,000 a year off the GS scale, $520,000 in the TSP.
// "22 years of Foreign Service" is read as counted on 2023-09-10, 22 years after the hire
// date: nothing in the entries breaks the service, so the hire date governs and today
// (2026-03-15) there are 24 years 6 months.
const BIRTH = "1975-11-02";
const HIRE = "2001-09-10";
const PAY = 168_000;
const BALANCE = 520_000;
const TRADITIONAL = 5;
const MIX = [20, 10, 50, 10, 10];
// Not among the household's entries: a statement's benefit at 62, so the supplement shows.
const SS_AT_62 = 2_000;
const WORDS = "FSPS";

// 20 years of service on 2021-09-10, age 50 on 2025-11-02: the later of the two.
const EARLIEST = "2025-11-02";

interface Plan {
  key: string;
  planned: string;
  // Service from the hire date, first and last day counted, a part month dropped.
  months: number;
  annual: number;
  monthly: number;
  supplement: number;
  // Age on the planned date in years to a tenth, and the supplement's years to 62, whole.
  ageText: string;
  supplementYears: number;
  // A year more of service: 12 more months at 1 %.
  yearLater: number;
}
const PLANS: Record<"now" | "later", Plan> = {
  // Leaves at the end of this month, at 50 with 24 y 6 m (294 months; 21 + 1 days dropped):
  // 1.7 % × 20 + 1 % × 4.5 = 38.5 % of $168,000 = $64,680, $5,390 a month;
  // supplement 24 y 6 m rounded to 25 years ÷ 40 × $2,000 = $1,250.
  // 50 y 4 m 29 d on the day; 2026-04 to the 62nd birthday in 2037-11 is 11.6 years. A year
  // later: 306 months, 34 % + 5.5 % = $66,360.
  now: { key: "now", planned: "2026-03-31", months: 294, annual: 64_680, monthly: 5_390, supplement: 1_250, ageText: "50.4", supplementYears: 12, yearLater: 66_360 },
  // At 56, 2031-11-30: 30 y 2 m (362 months): 34 % + 122/12 % = $57,120 + $17,080 = $74,200,
  // $6,183 a month (rounded down); supplement 30 ÷ 40 × $2,000 = $1,500.
  // 56 y 0 m 28 d; 2031-12 to 2037-11 is 5.9 years. A year later: 374 months, $75,880.
  later: { key: "later", planned: "2031-11-30", months: 362, annual: 74_200, monthly: 6_183, supplement: 1_500, ageText: "56.1", supplementYears: 6, yearLater: 75_880 },
};
// The end of the month of the 65th birthday.
const MANDATORY = "2040-11-30";

const dollars = (d: number) => `$${Math.round(d).toLocaleString("en-US")}`;
const yosToday = String(Math.round((wholeMonths(HIRE, TODAY) / 12) * 100) / 100);
const step = (page: MainWindow["page"]) => page.evaluate(() => document.querySelector<HTMLElement>("section:not([hidden])")?.dataset.step);

// The first-run window: pay off the GS scale and the TSP.
async function wizard(w: MainWindow, planned: string) {
  const setupUrl = w.host.urls.get("setup");
  expect(setupUrl, "the setup window is shown on first start").toBeTruthy();
  const setup = await w.browser.context.newPage();
  await setup.goto(setupUrl!);
  await setup.waitForFunction((k) => typeof (window as never)[k] === "object", internals);
  const press = (action: string) => setup.locator(`section:not([hidden]) [data-action="${action}"]`).click();
  for (const [action, to] of [["next", "name"], ["skip-name", "ai"], ["skip-ai", "disclaimer"], ["ack", "pay"]] as const) {
    await press(action);
    await expect.poll(() => step(setup)).toBe(to);
  }
  await setup.fill("#payBirthDate", BIRTH);
  await setup.fill("#payRetirementDate", planned);
  await setup.selectOption("#paySalarySource", "non_gs_employee");
  await setup.fill("#payAnnualBasicPay", String(PAY));
  await setup.fill("#payYos", yosToday);
  await press("save-pay");
  await expect.poll(() => step(setup)).toBe("tsp");
  await setup.fill("#tspBalance", String(BALANCE));
  await setup.fill("#tspEmpPct", String(TRADITIONAL));
  await setup.fill("#tspRothPct", "0");
  await setup.check('input[name="tspAllocMode"][value="custom"]');
  for (const [k, f] of ["G", "F", "C", "S", "I"].entries()) await setup.fill(`#tspAlloc${f}`, String(MIX[k]));
  await press("save-tsp");
  await expect.poll(() => step(setup)).toBe("done");
  await setup.close();
  await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await w.page.waitForFunction(() => !document.getElementById("tb-disclaimer-title"));
}

async function yourInfo(w: MainWindow, planned: string, all: boolean) {
  await loadAt(w, "/financial-profile");
  const p = w.page;
  await expect.poll(() => p.getByLabel("Date of birth").count()).toBe(1);
  await p.getByLabel("Date of birth").fill(BIRTH);
  await p.getByLabel("Planned retirement date").fill(planned);
  if (all) {
    await p.getByLabel("Salary source").selectOption("non_gs_employee");
    await p.getByLabel("Annual basic pay ($)").fill(String(PAY));
    await p.getByLabel("Current TSP balance ($)").fill(String(BALANCE));
    await p.getByLabel("Traditional contribution (% of pay)").fill(String(TRADITIONAL));
    await p.getByLabel("Roth contribution (% of pay)").fill("0");
    await p.getByLabel("How your TSP money is invested").selectOption("custom");
    for (const [k, f] of ["G", "F", "C", "S", "I"].entries()) await p.getByLabel(`${f} %`, { exact: true }).fill(String(MIX[k]));
  }
  await p.getByRole("button", { name: "Save profile" }).click();
  await expect.poll(() => toastTexts(w)).toContain("Profile saved");
}

type Inputs = { foreignService: boolean; survivorElection: string };
const inputs = (w: MainWindow) => command<Inputs>(w, "retirement_inputs_get");

// The retirement page: hire date, the Foreign Service box, no survivor, Social Security.
async function retirementPage(w: MainWindow) {
  await loadAt(w, "/retirement");
  const p = w.page;
  const hireBox = p.getByLabel("Hire date", { exact: true });
  await expect.poll(() => hireBox.count()).toBe(1);
  await hireBox.fill(HIRE);
  await expect.poll(async () => (await command<{ hireDate: string | null }>(w, "household_facts_get")).hireDate).toBe(HIRE);
  await p.getByLabel("Foreign Service (uses FSPS or FSRDS rules instead)").check();
  await expect.poll(async () => (await inputs(w)).foreignService).toBe(true);
  await p.getByLabel("Election").selectOption("none");
  await expect.poll(async () => (await inputs(w)).survivorElection).toBe("none");
  await p.locator("[data-ss-card] input").first().fill(String(SS_AT_62));
  await expect.poll(async () => JSON.stringify(await command(w, "social_security_estimates_get"))).toContain(String(SS_AT_62 * 12));
}

async function readRetirementPage(w: MainWindow, plan: Plan, shot: string) {
  const p = w.page;
  await loadAt(w, "/retirement");
  await expect.poll(() => p.getByLabel("Hire date", { exact: true }).inputValue()).toBe(HIRE);
  expect(await p.getByLabel("Foreign Service (uses FSPS or FSRDS rules instead)").isChecked()).toBe(true);
  await expect.poll(() => p.getByLabel("Civilian service (months)", { exact: true }).inputValue()).toBe(String(plan.months));
  await expect.poll(() => p.getByText(/^\d+\.\d\d years \(\d+ months\)$/).first().textContent()).toBe(`${(plan.months / 12).toFixed(2)} years (${plan.months} months)`);
  await expect.poll(() => p.locator("[data-annual-pension]").textContent()).toBe(dollars(plan.annual));
  const tile = p.locator("[data-annual-pension]").locator("xpath=ancestor::*[3]");
  expect(await tile.textContent()).toContain(`${dollars(plan.monthly)}/mo · ${WORDS}`);
  expect(await p.locator("[data-mra]").textContent()).toBe(formatMonthYear(EARLIEST));
  expect(await p.locator("[data-mra-years]").textContent()).toMatch(/passed/);
  expect(await p.locator("[data-high3-banner]").textContent()).toContain(`Highest 3-year average salary: ${dollars(PAY)}`);
  await expect.poll(() => p.locator("[data-tsp-rate]").textContent()).toBe(`${TRADITIONAL.toFixed(1)}%`);
  // The TSP on the day of leaving now: the 17 days from today to the 31st, of 365, at 7.85 %
  // (20 % G at 2.5, 10 % F at 3.5, 50 % C at 10.3, 10 % S at 10, 10 % I at 8.5) on $520,000
  // is $1,901.21, and 5 % + the agency's 5 % of $168,000 for those days $782.47: $522,684.
  if (plan.key === "now") await expect.poll(() => p.locator("[data-projected-tsp]").textContent()).toBe("$522,684");
  // The pension row and the supplement carry the system's own name, never FERS's.
  expect(await p.locator(`[data-income-row="${WORDS} pension"]`).count()).toBe(1);
  expect(await p.locator(`[data-income-row="${WORDS} supplement"]`).count()).toBe(1);
  await expect.poll(() => p.locator("[data-supplement-monthly]").textContent()).toBe(dollars(plan.supplement));
  const main = await p.locator("#tb-main").innerText();
  expect(main).not.toMatch(/FERS (annuity )?supplement(?! side by side)/i);
  // The combined card: Social Security from 67 (the full age for 1975) is the benefit at 62
  // ÷ 0.7 = $2,857.14 a month, $34,286 a year; the supplement × 12 apart from it.
  expect(await p.locator(`[data-income-row="${WORDS} supplement"]`).textContent()).toContain(dollars(plan.supplement * 12));
  expect(await p.locator('[data-income-row="Social Security"]').textContent()).toContain(dollars((SS_AT_62 / 0.7) * 12));
  // The runway's legend and marks: the age on the day, 50 today.
  const legend = await p.locator("main").textContent();
  expect(legend).toContain(`Salary ending at retirement (age ${ageOn(BIRTH, plan.planned)})`);
  expect(legend).toContain(`${WORDS} pension ${dollars(plan.annual)} / yr`);
  expect(legend).toContain(`${WORDS} supplement ${dollars(plan.supplement * 12)} · until age 62`);
  expect(await p.locator("svg text").filter({ hasText: /^Today · / }).textContent()).toBe(`Today · ${ageOn(BIRTH, TODAY)}`);
  // A year more of service in the pension what-ifs.
  const later = p.locator("tr").filter({ has: p.getByText("Retire 1 year later", { exact: true }) });
  await expect.poll(() => later.count()).toBe(1);
  expect(await later.textContent()).toContain(dollars(plan.yearLater));
  // The printed snapshot: the same system, eligibility, dates and pension; 22 U.S.C. 4052
  // retires the member at 65; the 2026 TSP limits are $24,500 and, from 50, $8,000 more.
  const snap = await p.locator("[data-snapshot]").textContent();
  for (const line of [
    `Planned separation${plan.planned}`, `Age at separation${plan.ageText} yrs`, `Retirement system${WORDS}`, "Eligible at separationYes",
    `Earliest retirement date${formatMonthYear(EARLIEST)}`, `High-3 average salary (today's dollars)${dollars(PAY)}`,
    `Total creditable service${(plan.months / 12).toFixed(2)} yrs (${plan.months} mo)`, `Net annual annuity (today's dollars)${dollars(plan.annual)}`,
    `Net monthly annuity (today's dollars)${dollars(plan.monthly)}`, "mandatory retirement at age 65 (22 U.S.C. § 4052)",
    `Current balance${dollars(BALANCE)}`, "Contribution rate5.0%", "Annual elective contribution$8,400", "IRC § 402(g) elective cap$24,500",
    "Catch-up amount$8,000", "Total allowed$32,500", `Monthly supplement (today's dollars)${dollars(plan.supplement)}`,
    `Years payable${plan.supplementYears} (stops at age 62)`,
  ]) expect(snap, line).toContain(line);
  expect(snap).not.toMatch(/FERS/);
  await checkPage(w, shot);
}

async function readYourInfo(w: MainWindow, plan: Plan) {
  const p = w.page;
  await loadAt(w, "/financial-profile");
  await expect.poll(() => p.locator("[data-retirement-system]").textContent()).toBe(WORDS);
  expect(await p.getByLabel("Date of birth").inputValue()).toBe(BIRTH);
  expect(await p.getByLabel("Planned retirement date").inputValue()).toBe(plan.planned);
  const tiles = await p.locator("main").textContent();
  expect(tiles).toContain(dollars(PAY));
  expect(tiles).toContain(dollars(BALANCE));
  // 294 whole months from the hire date to today.
  expect(tiles).toContain(`Years of service${(wholeMonths(HIRE, TODAY) / 12).toFixed(1)}`);
  expect(tiles).toContain(`Planned retirement ${plan.planned}`);
}

async function readDashboard(w: MainWindow, plan: Plan) {
  await loadAt(w, "/dashboard");
  const tab = w.page.getByRole("tab", { name: WORDS, exact: true });
  await expect.poll(() => tab.count()).toBe(1);
  await tab.click();
  await expect.poll(() => w.page.locator("[data-fers-annual]").textContent()).toBe(dollars(plan.annual));
  expect(await w.page.locator("[data-fers-basis]").textContent()).toContain(`planned retirement on ${plan.planned}`);
  expect(await w.page.locator("[data-fers-system]").textContent()).toBe(WORDS);
  await checkPage(w, `page-household-fsps-${plan.key}-dashboard`);
}

async function readFacts(w: MainWindow, plan: Plan) {
  const facts = await command<Record<string, unknown>>(w, "household_facts_get");
  expect(facts).toMatchObject({ birthDate: BIRTH, hireDate: HIRE, plannedRetirementDate: plan.planned, civilianMonths: plan.months, ageAtRetirement: ageOn(BIRTH, plan.planned) });
  // The calendar knows the mandatory retirement at 65 where it names one.
  const text = JSON.stringify(await command(w, "calendar_load_decision_context", { args: { today: TODAY } }));
  if (/mandatory/i.test(text)) expect(text).toContain(MANDATORY.slice(0, 7));
}

// This year's TSP at $168,000 and 5 % traditional: the whole year, or, leaving this year,
// the days to the separation of a 365-day year (to 31 March, 90 days: $41,424.66 and
// $2,071.23).
async function readTaxSummary(w: MainWindow, plan: Plan) {
  const year = TODAY.slice(0, 4);
  const days = plan.planned.startsWith(year) ? (Date.parse(plan.planned) - Date.parse(`${year}-01-01`)) / 86_400_000 + 1 : 365;
  const salary = Math.round((16_800_000 * days) / 365);
  const shown = (cents: number) => `$${(cents / 100).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
  const tsp = shown(Math.round(salary * 0.05));
  await loadAt(w, `/tax-export?year=${year}`);
  const section = w.page.getByRole("region", { name: "TSP contributions" });
  await expect.poll(() => section.textContent()).toContain(`Total contributions${tsp}`);
  const text = await section.textContent();
  expect(text).toContain(`Traditional${tsp}`);
  expect(text).toContain("Roth$0.00");
  expect(text).toContain(`day-weighted salary of ${shown(salary)}`);
}

// The paycheck stops at the separation; the annuity accrues from the next month's first and
// each month's is paid on the first of the month after it.
async function readForecast(w: MainWindow, plan: Plan) {
  type Income = { sourceType: string; expectedNetCents: number; nextExpectedDate: string; paidThrough?: string | null; origin?: string };
  await expect.poll(async () => (await command<Income[]>(w, "forecast_income_list")).find((i) => i.origin === "planned_annuity")?.nextExpectedDate).toBe(firstPaymentAfter(plan.planned));
  const listed = await command<Income[]>(w, "forecast_income_list");
  expect(listed.find((i) => i.sourceType === "federal_salary")?.paidThrough).toBe(plan.planned);
  expect(listed.find((i) => i.origin === "planned_annuity")!.expectedNetCents).toBe(plan.monthly * 100);
  // The supplement beside it, through November 2037, the month of the 62nd birthday,
  // whose amount comes on December 1.
  expect(listed.find((i) => i.origin === "planned_supplement")).toMatchObject({ expectedNetCents: plan.supplement * 100, nextExpectedDate: firstPaymentAfter(plan.planned), paidThrough: lastSupplementPayment(BIRTH) });
  expect(endOfMonthAt62(BIRTH)).toBe("2037-11-30");
  expect(lastSupplementPayment(BIRTH)).toBe("2037-12-01");
  if (plan.key !== "now") return;
  // Within the horizon: March has one payday (03-20; the next is 04-03), April nothing (its
  // annuity and supplement are paid on May 1), May both.
  await loadAt(w, "/forecast");
  const cell = (m: string) => w.page.locator(`[data-forecast-month="${m}"] [data-cell="inflow"]`);
  await expect.poll(() => cell("2026-05").textContent()).toBe(dollars(plan.monthly + plan.supplement));
  expect(await cell("2026-04").textContent()).toBe("$0");
  expect(await w.page.locator('[data-income-stream="planned_supplement"]').textContent()).toBe(`Annuity supplement (before tax) · ${dollars(plan.supplement)} monthly from May 2026 through Dec 2037`);
  expect(await cell("2026-03").textContent()).toBe(dollars(PAYCHECK));
  await checkPage(w, "page-household-fsps-forecast");
}

async function readTwin(w: MainWindow, plan: Plan) {
  type Ctx = { twinSnapshot: { inputs: { user: { dob: string | null; plannedRetirementAge: number | null } } } | null };
  await expect.poll(async () => (await command<Ctx>(w, "calendar_load_decision_context", { args: { today: TODAY } })).twinSnapshot?.inputs.user ?? null, { timeout: 30_000 })
    .toEqual({ dob: BIRTH, plannedRetirementAge: ageOn(BIRTH, plan.planned) });
  const steps: { resultCents?: number }[] = [];
  const walk = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === "object") {
      const o = v as { description?: unknown };
      if (typeof o.description === "string" && /^Net annual .*annuity at retirement\.$/.test(o.description)) steps.push(o as never);
      Object.values(v).forEach(walk);
    }
  };
  await expect.poll(async () => {
    steps.length = 0;
    walk(await command(w, "twin_get_latest"));
    return steps.map((s) => dollars((s.resultCents ?? 0) / 100));
  }, { timeout: 30_000 }).toContain(dollars(plan.annual));
  for (const s of steps) expect(dollars((s.resultCents ?? 0) / 100)).toBe(dollars(plan.annual));
}

async function readAll(w: MainWindow, plan: Plan, shot: string) {
  await readRetirementPage(w, plan, shot);
  await readYourInfo(w, plan);
  await readDashboard(w, plan);
  await readFacts(w, plan);
  await readTwin(w, plan);
}

const ORDERS = [
  {
    name: "the setup wizard first, retiring now; then the date moved later",
    fresh: true,
    first: PLANS.now,
    then: PLANS.later,
    enter: async (w: MainWindow) => {
      await wizard(w, PLANS.now.planned);
      await retirementPage(w);
    },
  },
  {
    name: "the retirement page before any planned date, then Your info retiring later; then the date moved to now",
    fresh: false,
    first: PLANS.later,
    then: PLANS.now,
    enter: async (w: MainWindow) => {
      await retirementPage(w);
      await yourInfo(w, PLANS.later.planned, true);
    },
  },
];

for (const [n, order] of ORDERS.entries()) {
  describe(`Foreign Service: ${order.name}`, () => {
    let w: MainWindow;
    beforeAll(async () => {
      w = await openHouseholdWindow(order.fresh);
    });
    afterAll(async () => {
      await closeHouseholdWindow(w);
    });

    test("entered through the pages", async () => {
      await order.enter(w);
    });
    test("every page reads the figures worked out by hand", async () => {
      await readAll(w, order.first, `page-household-fsps-order-${n + 1}-${order.first.key}`);
    });
    test("the planned date changed on Your info moves every figure", async () => {
      await yourInfo(w, order.then.planned, false);
      await readAll(w, order.then, `page-household-fsps-order-${n + 1}-${order.then.key}`);
    });
    test("the tax summary and the forecast after the separation", async () => {
      await readTaxSummary(w, order.then);
      await addPaycheck(w);
      await readForecast(w, order.then);
    });
  });
}
