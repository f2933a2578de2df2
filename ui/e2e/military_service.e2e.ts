// Military service as a user enters it, against the real program: a FERS civilian's
// bought-back (or not) military time on the retirement page and every figure it feeds,
// and the military retired-pay card for a retiree, a reservist and a BRS member, each
// entry checked in the figure computed from it.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, openWith, startMainWindow, type MainWindow } from "./main_window";

const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

// Born 1975 (MRA 57, June 2032), four years of civilian service, retiring mid-2033.
const PROFILE = {
  currentBalanceDollars: 150000, allocationMode: "custom", selectedLFund: null, allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10, rothPct: 0,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1975-06-01", retirementDate: "2033-06-30",
  currentYos: 4, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
};
const MILITARY_MONTHS = 72;

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "tsp_profile_upsert", { dto: PROFILE });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2022-01-01", annualSalaryCents: 10_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => {
  await w?.stop();
});

const addMonths = (day: string, n: number) => {
  const d = new Date(`${day}T00:00:00Z`);
  const target = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + n, 1));
  const last = new Date(Date.UTC(target.getUTCFullYear(), target.getUTCMonth() + 1, 0)).getUTCDate();
  target.setUTCDate(Math.min(d.getUTCDate(), last));
  return target.toISOString().slice(0, 10);
};

describe("a FERS civilian's military service", () => {
  test("six years bought back reach the service, the earliest date, the snapshot, the twin, the dashboard's pension and date and the calendar; unpaid they reach none", async () => {
    const { fersStartDate } = await command<{ fersStartDate: string }>(w, "pslf_info_get");
    const seen: Record<string, { months: number; dashboard: number }> = {};
    for (const deposited of [true, false]) {
      const name = deposited ? "deposit paid" : "deposit not paid";
      await loadAt(w, "/retirement");
      await w.page.getByLabel("Military service months").fill(String(MILITARY_MONTHS));
      const box = w.page.getByLabel("Military service buyback paid off");
      await (deposited ? box.check() : box.uncheck());
      await expect.poll(() => command<{ militaryMonths: number; militaryDeposited: boolean }>(w, "retirement_inputs_get"), { message: name })
        .toMatchObject({ militaryMonths: MILITARY_MONTHS, militaryDeposited: deposited });
      const credit = () => (callsOf(w, "retirement_compute").at(-1)?.args as { args: { input: { serviceCredit: Record<string, number> } } } | undefined)?.args.input.serviceCredit;
      await expect.poll(credit, { message: name }).toMatchObject(deposited ? { depositedMilitaryMonths: MILITARY_MONTHS, undepositedMilitaryMonths: 0 } : { depositedMilitaryMonths: 0, undepositedMilitaryMonths: MILITARY_MONTHS });
      const civilian = credit()!.creditableCivilianMonths;
      const total = civilian + (deposited ? MILITARY_MONTHS : 0);
      // Counted toward the MRA+10 ten years: with the deposit they are met at the MRA,
      // without it only ten civilian years after the hire date.
      const earliest = deposited ? "2032-06-01" : addMonths(fersStartDate, 120);
      await expect.poll(() => w.page.locator("[data-mra]").textContent(), { message: name }).toBe(formatMonthYear(earliest));
      const snapshot = w.page.locator("[data-snapshot]");
      await expect.poll(() => snapshot.textContent(), { message: name }).toContain(`Total creditable service${(total / 12).toFixed(2)} yrs (${total} mo)`);
      expect(await snapshot.textContent(), name).toContain(`Earliest retirement date${formatMonthYear(earliest)}`);
      expect(await snapshot.textContent(), name).toContain(`Military service credit${deposited ? `${MILITARY_MONTHS} mo (deposit paid)` : `none — ${MILITARY_MONTHS} mo not credited until the deposit is paid (and any military retired pay waived)`}`);
      if (deposited) await checkPage(w, "military-buyback-retirement");

      const twin = await command<{ inputs: { user: { militaryServiceYearsBought: number } } }>(w, "twin_recompute");
      expect(twin.inputs.user.militaryServiceYearsBought, name).toBe(deposited ? MILITARY_MONTHS / 12 : 0);
      const briefing = await command<{ federal: { fers: { annualProjectionCents: number } } }>(w, "dashboard_assemble_briefing");
      seen[name] = { months: total, dashboard: briefing.federal.fers.annualProjectionCents };
      await loadAt(w, "/dashboard");
      await w.page.getByRole("tab", { name: /^FERS/ }).first().click();
      await expect.poll(() => w.page.locator("[data-fers-earliest]").textContent(), { message: name }).toMatch(new RegExp(`^${earliest} · `));
      const context = await command<{ latestSf50: { serviceCompDateRetirement: string } | null }>(w, "calendar_load_decision_context", { args: { today: "2026-03-15" } });
      expect(context.latestSf50?.serviceCompDateRetirement, name).toBe(deposited ? addMonths(fersStartDate, -MILITARY_MONTHS) : fersStartDate);
    }
    // The dashboard's pension grows with the service bought back, 1 % a year either way.
    const paid = seen["deposit paid"], unpaid = seen["deposit not paid"];
    expect(paid.dashboard / unpaid.dashboard).toBeCloseTo(paid.months / unpaid.months, 2);
  });
});

interface CardCase {
  name: string;
  diems: string;
  component?: "active" | "reserve" | "guard";
  grade: string;
  years?: string;
  pay: string;
  points?: string;
  qualifying?: string;
  activeDays?: string;
  redux?: boolean;
  brs?: boolean;
  // The figures shown, the reason there is no retired pay, or the toast.
  want: { system?: string; monthly?: string; annual?: string; multiplier?: string; age?: string; ineligible?: string; toast?: string; rows?: Record<string, string>; notes?: string[] };
}

const CARD_CASES: CardCase[] = [
  // A 22-year retiree entering before August 1986 would be on High-36; after it, High-36 unless CSB/REDUX was taken.
  { name: "retired after 22 years, High-36", diems: "1995-06-01", grade: "E-7", years: "22", pay: "5500", want: { system: "High-36", monthly: "$3,025", annual: "$36,300", multiplier: "55.0%", rows: { "COLA treatment": "Full CPI raise each year" } } },
  // REDUX: 2.5 % a year less 1 % for each year short of 30, made up at 62.
  { name: "retired after 22 years, REDUX", diems: "1995-06-01", grade: "e7", years: "22", pay: "5500", redux: true, want: { system: "REDUX", monthly: "$2,585", multiplier: "47.0%", rows: { "Monthly from age 62 (recomputed)": "$3,025", "COLA treatment": "CPI minus 1% each year" } } },
  // BRS: 2 % a year, with the TSP's automatic 1 % of the table's pay (E-7 at 20 years, $6,245.70 a month).
  // Continuation pay, 2.5 months of that pay, is offered from 8 to 12 years of service: entered
  // 2019-06-01, on 2026-03-15 the member has not yet served 8, reached on 2027-06-01.
  { name: "BRS by entry date", diems: "2019-06-01", grade: "E-7", years: "20", pay: "5500", want: { system: "Blended Retirement System (BRS)", monthly: "$2,200", annual: "$26,400", multiplier: "40.0%", rows: { "TSP automatic 1% a year (BRS)": "$749", "Continuation pay, may be offered from Jun 2027 (one-time)": "$15,614" }, notes: ["Continuation Pay may be offered from 2027-06-01, when you complete 8 years of service, until 2031-06-01, when you complete 12."] } },
  // Entered 2016-06-01: 8 years on 2024-06-01, 12 on 2028-06-01, so the offer may come now.
  { name: "BRS by opt-in within the continuation-pay window", diems: "2016-06-01", grade: "E-7", years: "20", pay: "5500", brs: true, want: { system: "Blended Retirement System (BRS)", monthly: "$2,200", rows: { "Continuation pay, may be offered until Jun 2028 (one-time)": "$15,614" }, notes: ["Continuation Pay may be offered now, as your service sets, until 2028-06-01, when you complete 12 years of service."] } },
  // 3,055.55 a month is paid as 3,055, and the year is twelve of those: $36,660, not $36,667.
  { name: "retired after 22 years, pay with cents", diems: "1995-06-01", grade: "E-7", years: "22", pay: "5555.55", want: { system: "High-36", monthly: "$3,055", annual: "$36,660" } },
  { name: "legacy High-36 without the opt-in", diems: "2010-06-01", grade: "E-7", years: "20", pay: "5500", want: { system: "High-36", monthly: "$2,750", multiplier: "50.0%" } },
  // Entered 2010-06-01: 12 years of service were completed on 2022-06-01, so the offer is past.
  { name: "BRS by opt-in", diems: "2010-06-01", grade: "E-7", years: "20", pay: "5500", brs: true, want: { system: "Blended Retirement System (BRS)", monthly: "$2,200", multiplier: "40.0%", rows: { "Continuation pay (one-time)": "Offer window closed at 12 years of service (Jun 2022)" }, notes: ["The Continuation Pay offer window has closed: it is offered only from 8 to 12 years of service, and you completed 12 on 2022-06-01."] } },
  // 4,500 points are 12.5 years: 31.25 % at 2.5 a year, 25 % under BRS.
  { name: "reservist at 60", diems: "2005-06-01", component: "reserve", grade: "O-4", pay: "9000", points: "4500", qualifying: "22", want: { system: "Reserve / Guard", monthly: "$2,812", multiplier: "31.3%", age: "60" } },
  { name: "reservist under BRS", diems: "2010-06-01", component: "reserve", grade: "O-4", pay: "9000", points: "4500", qualifying: "22", brs: true, want: { monthly: "$2,250", multiplier: "25.0%", age: "60" } },
  // Five 90-day periods of active duty: 15 months earlier.
  { name: "reservist with 450 active-duty days", diems: "2005-06-01", component: "guard", grade: "O-4", pay: "9000", points: "4500", qualifying: "22", activeDays: "450", want: { monthly: "$2,812", age: "58 years 9 months" } },
  // Entered before September 1980: the final pay entered is the base, not the pay table's.
  { name: "reservist on final pay", diems: "1979-01-01", component: "reserve", grade: "O-4", pay: "9000", points: "4500", qualifying: "22", want: { monthly: "$2,812", age: "60" } },
  // Household 7: Army from 1990-06-01 to 2010-05-31, E-8: 20 years at 2.5 % of the High-36.
  { name: "Army retiree after 20 years, E-8", diems: "1990-06-01", grade: "E-8", years: "20", pay: "4800", want: { system: "High-36", monthly: "$2,400", annual: "$28,800", multiplier: "50.0%" } },
  // Household 8: 4,200 points are 11 2/3 years, 29.17 % of $5,200 = $1,516.67, paid as $1,516.
  { name: "Air National Guard since 2003, 4,200 points", diems: "2003-01-01", component: "guard", grade: "E-7", pay: "5200", points: "4200", qualifying: "20", want: { system: "Reserve / Guard", monthly: "$1,516", annual: "$18,192", multiplier: "29.2%", age: "60" } },
  // Under BRS short of 20 qualifying years: no retired pay, but continuation pay of at least half
  // the active-duty monthly basic pay of the grade and years. Guard E-6, 8 years: $4,612.80 × 0.5
  // = $2,306.40; entered 2018-01-15, 8 years were completed on 2026-01-15 and 12 come on 2030-01-15.
  { name: "guardsman under BRS inside the continuation-pay window", diems: "2018-01-15", component: "guard", grade: "E-6", years: "8", pay: "4600", points: "640", qualifying: "8", want: { system: "Reserve / Guard", ineligible: "Reserve/Guard retired pay requires at least 20 qualifying years; member has 8.", rows: { "Continuation pay, may be offered until Jan 2030 (one-time)": "$2,306" }, notes: ["Continuation Pay may be offered now, as your service sets, until 2030-01-15, when you complete 12 years of service."] } },
  // Reserve E-5, 6 years: $4,110.00 × 0.5 = $2,055; entered 2019-06-01, 8 years on 2027-06-01.
  { name: "reservist under BRS before the continuation-pay window", diems: "2019-06-01", component: "reserve", grade: "E-5", years: "6", pay: "4000", points: "480", qualifying: "6", want: { ineligible: "Reserve/Guard retired pay requires at least 20 qualifying years; member has 6.", rows: { "Continuation pay, may be offered from Jun 2027 (one-time)": "$2,055" }, notes: ["Continuation Pay may be offered from 2027-06-01, when you complete 8 years of service, until 2031-06-01, when you complete 12."] } },
  // Entered 2005 without the BRS opt-in: no continuation pay, so the refusal alone.
  { name: "too few qualifying years", diems: "2005-06-01", component: "reserve", grade: "O-4", pay: "9000", points: "4500", qualifying: "15", want: { toast: "Computing military pension: Reserve/Guard retired pay requires at least 20 qualifying years; member has 15." } },
  { name: "fractional qualifying years", diems: "2005-06-01", component: "reserve", grade: "O-4", pay: "9000", points: "4500", qualifying: "20.5", want: { toast: "Military pension: Qualifying years must be a whole number of 0 or more." } },
  { name: "a grade the table lacks", diems: "2005-06-01", grade: "E-10", years: "20", pay: "5500", want: { toast: "Military pension: Pay grade must be one of E-1 to E-9, W-1 to W-5, O-1 to O-10, or O-1E to O-3E." } },
  { name: "years that are not a number", diems: "2005-06-01", grade: "E-7", years: "twenty", pay: "5500", want: { toast: "Military pension: Enter your years of service as a number of 0 or more." } },
];

describe("the military retired-pay card", () => {
  test.each(CARD_CASES.map((c) => [c.name, c] as const))("%s", async (_, c) => {
    await loadAt(w, "/retirement");
    await openWith(w.page.getByRole("button", { name: "Estimate military retired pay →" }), w.page.getByLabel("DIEMS date"));
    await w.page.getByLabel("DIEMS date").fill(c.diems);
    await w.page.getByLabel("Component").selectOption(c.component ?? "active");
    await w.page.getByLabel("Pay grade").fill(c.grade);
    await w.page.getByLabel("Years of service").fill(c.years ?? "");
    await w.page.getByLabel("Avg monthly basic pay (high-36)").fill(c.pay);
    if (c.points) await w.page.getByLabel("Total retirement points").fill(c.points);
    if (c.qualifying) await w.page.getByLabel("Qualifying years").fill(c.qualifying);
    if (c.activeDays) await w.page.getByLabel("Active-duty days after Jan 28, 2008").fill(c.activeDays);
    if (c.redux) await w.page.getByLabel("Elected REDUX / CSB").check();
    if (c.brs) await w.page.getByLabel("Opted into BRS").check();
    await w.page.getByRole("button", { name: "Compute retired pay" }).click();
    if (c.want.toast) {
      await expect.poll(toasts).toContain(c.want.toast);
      return;
    }
    const row = (label: string) => w.page.locator("div", { has: w.page.getByText(label, { exact: true }) }).last();
    if (c.want.ineligible) {
      // The reason stands where the figure would, and no figure is made up beside it.
      await expect.poll(() => w.page.locator("[data-military-ineligible]").textContent()).toBe(c.want.ineligible);
      for (const label of ["ANNUAL RETIRED PAY", "Pay base", "Multiplier", "COLA treatment"]) expect(await w.page.getByText(label, { exact: true }).count(), label).toBe(0);
      expect(await w.page.locator("[data-military-dollars]").count()).toBe(0);
      expect(await w.page.locator("[data-military-age]").count()).toBe(0);
      if (c.want.system) expect(await row("Resolved system").textContent()).toContain(c.want.system);
      for (const [label, value] of Object.entries(c.want.rows ?? {})) expect(await row(label).textContent(), label).toContain(value);
      for (const note of c.want.notes ?? []) expect(await w.page.getByText(note).count(), note).toBe(1);
      expect(await toasts()).toEqual([]);
      if (c.name === "guardsman under BRS inside the continuation-pay window") await checkPage(w, "military-card-reserve-continuation");
      return;
    }
    await expect.poll(() => row("MONTHLY RETIRED PAY").textContent()).toContain(c.want.monthly!);
    if (c.want.annual) expect(await row("ANNUAL RETIRED PAY").textContent()).toContain(c.want.annual);
    // Whatever the system, the year shown is twelve of the month shown.
    const dollars = async (label: string) => Number((await row(label).textContent())!.replace(label, "").replace(/[$,]/g, ""));
    expect(await dollars("ANNUAL RETIRED PAY")).toBe(12 * (await dollars("MONTHLY RETIRED PAY")));
    // No retirement date is asked: the figure is in the entered pay's dollars and says so.
    expect(await w.page.locator("[data-military-dollars]").textContent()).toContain("In the dollars of the monthly basic pay you entered");
    if (c.want.system) expect(await row("Resolved system").textContent()).toContain(c.want.system);
    if (c.want.multiplier) expect(await row("Multiplier").textContent()).toContain(c.want.multiplier);
    for (const [label, value] of Object.entries(c.want.rows ?? {})) expect(await row(label).textContent(), label).toContain(value);
    for (const note of c.want.notes ?? []) expect(await w.page.getByText(note).count(), note).toBe(1);
    const age = w.page.locator("[data-military-age]");
    if (c.want.age) expect(await age.textContent()).toBe(c.want.age);
    else if (c.component === undefined) expect(await age.count()).toBe(0);
    expect(await toasts()).toEqual([]);
    if (c.name === "reservist with 450 active-duty days") await checkPage(w, "military-card-reserve");
    if (c.name === "retired after 22 years, pay with cents") await checkPage(w, "military-card-cents");
  });
});
