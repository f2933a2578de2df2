// One household entered in three orders through the pages (the setup wizard first; the
// retirement page before any planned date; the dates entered wrong and changed
// afterwards), then every page that shows a federal fact read and compared with the
// figures worked out here from the public rules: 5 U.S.C. 8339 / 8415 for the annuity,
// 8339(j) / 8419 for the survivor reduction, 8336 / 8412 for the earliest date, OPM's
// sick-leave chart (2,087 hours a year) added to the days of service, and a GS salary
// as the base-table cell times the locality rate, rounded to the dollar.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear } from "../src/format/dates";
import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, shellReady, startMainWindow, toastTexts, type MainWindow } from "./main_window";
import { internals } from "./support";

export interface Household {
  key: string;
  system: "FERS" | "CSRS";
  // Shown as the retirement page and Your info name the system.
  systemWords: string;
  birth: string;
  hire: string;
  planned: string;
  grade: string;
  step: number;
  locality: string;
  // The 2026 base-table cell of grade and step, and the area's locality rate in percent.
  baseDollars: number;
  localityPercent: number;
  sickHours: number;
  balance: number;
  traditionalPct: number;
  rothPct: number;
  // Fund shares in percent, G F C S I, or a target-date L fund.
  mix: [number, number, number, number, number] | { lFund: string };
  survivor: "full" | "none";
  ssAt62?: number;
  // The earliest day an immediate unreduced annuity is payable, by the rule of the system.
  earliest: string;
  // A special-provisions role (law enforcement) under FERS, chosen on the retirement page.
  special?: "leo";
  // Military service entered on the retirement page, in months, and whether its deposit is paid.
  military?: { months: number; deposited: boolean };
  // The 2026 base-table cells of the steps after `step`, in order, where the salary
  // projection reaches them.
  nextSteps?: number[];
}

// The program and the page stand at the same Sunday noon in the page's time zone.
export const NOW = new Date("2026-03-15T12:00:00-04:00");
export const TODAY = "2026-03-15";

// Years, months and days from one date to another, as a calendar count.
function ymd(from: string, to: string): { months: number; days: number } {
  const [fy, fm, fd] = from.split("-").map(Number);
  const [ty, tm, td] = to.split("-").map(Number);
  let months = (ty - fy) * 12 + (tm - fm);
  let days = td - fd;
  // A month of 30 days is borrowed, as OPM subtracts one date from another.
  if (days < 0) {
    months -= 1;
    days += 30;
  }
  return { months, days };
}
export const wholeMonths = (from: string, to: string) => ymd(from, to).months;
export const ageOn = (birth: string, on: string) => Math.floor(wholeMonths(birth, on) / 12);

// OPM counts both the first and the last day of service; the hours of unused sick leave
// become months and days on the 2,087-hour chart and join the days of service, and only
// then is the part of a month dropped.
export function serviceMonths(h: Household): { civilian: number; total: number; sickMonths: number; military: number } {
  const { months, days } = ymd(h.hire, h.planned);
  const serviceDays = days + 1;
  const sickMonthsWhole = Math.floor((h.sickHours * 12) / 2087);
  const leftHours = h.sickHours - (sickMonthsWhole * 2087) / 12;
  const sickDays = Math.floor((leftHours * 360) / 2087);
  // Thirty days of service make a month of their own, with or without the sick leave.
  const civilian = months + Math.floor(serviceDays / 30);
  const withSick = months + sickMonthsWhole + Math.floor((serviceDays + sickDays) / 30);
  // Military service counts only once its deposit is paid (5 U.S.C. 8411(c)).
  const military = h.military?.deposited ? h.military.months : 0;
  return { civilian, total: withSick + military, sickMonths: withSick - civilian, military };
}

export const salaryOf = (h: Household) => Math.round(h.baseDollars * (1 + h.localityPercent / 100));

// An integer quotient rounded half to even, as the program divides cents.
const halfEven = (n: number, d: number) => {
  const q = Math.floor(n / d);
  const r = n - q * d;
  return 2 * r > d || (2 * r === d && q % 2 !== 0) ? q + 1 : q;
};

// The High-3 of the pay the cash-flow forecast carries to the separation, in dollars. Each
// within-grade increase (the first a full wait from the save day, each later one its own
// wait after it: 52 weeks to step 4, 104 to step 7, 156 to step 10) raises the paycheck from
// the first payday on or after its date by PAYCHECK's running amount × (the next cell's
// salary − this one's) / this one's, to the cent; the salary stands in the paycheck's
// proportion, to the cent; the yearly raise is 0 here. The High-3 is the three years before
// the separation, each day of pay counted 30/360.
export function forecastSalary(h: Household): number {
  const cells = h.nextSteps ?? [];
  if (!cells.length) return salaryOf(h);
  const weeks = (s: number) => (s <= 3 ? 52 : s <= 6 ? 104 : 156);
  const day = (d: Date) => d.toISOString().slice(0, 10);
  const located = (base: number) => Math.round(base * (1 + h.localityPercent / 100));
  const base = PAYCHECK * 100;
  let paycheck = base;
  let rate = salaryOf(h);
  const periods: { from: string; cents: number }[] = [{ from: "0000-01-01", cents: salaryOf(h) * 100 }];
  const stepAt = new Date(`${TODAY}T12:00:00Z`);
  const payday = new Date(`${FIRST_PAYDAY}T12:00:00Z`);
  for (let k = 0, step = h.step; k < cells.length && step < 10; k++, step++) {
    stepAt.setUTCDate(stepAt.getUTCDate() + 7 * weeks(step));
    if (day(stepAt) > h.planned) break;
    while (day(payday) < day(stepAt)) payday.setUTCDate(payday.getUTCDate() + 14);
    if (day(payday) > h.planned) break;
    const next = located(cells[k]);
    paycheck += halfEven(paycheck * (next - rate), rate);
    rate = next;
    periods.push({ from: day(payday), cents: halfEven(salaryOf(h) * 100 * paycheck, base) });
  }
  const [py, pm, pd] = h.planned.split("-").map(Number);
  const after = new Date(Date.UTC(py, pm - 1, pd + 1));
  const end = day(after);
  const start = day(new Date(Date.UTC(after.getUTCFullYear() - 3, after.getUTCMonth(), after.getUTCDate())));
  const days360 = (a: string, b: string) => {
    const [y1, m1, x1] = a.split("-").map(Number);
    const [y2, m2, x2] = b.split("-").map(Number);
    const d1 = x1 === 31 ? 30 : x1;
    const d2 = x2 === 31 && d1 === 30 ? 30 : x2;
    return Math.max(0, 360 * (y2 - y1) + 30 * (m2 - m1) + (d2 - d1));
  };
  let sum = 0;
  periods.forEach((p, i) => {
    const from = p.from > start ? p.from : start;
    const to = i + 1 < periods.length && periods[i + 1].from < end ? periods[i + 1].from : end;
    // Counted from the window's start, so the pieces add up to its 1,080 days.
    if (from < to) sum += p.cents * (days360(start, to) - days360(start, from));
  });
  return halfEven(sum, 1080) / 100;
}

// The yearly annuity before and after the survivor reduction, in dollars. The pay has
// stood at today's salary for years, so the High-3 is that salary, unless another pay
// carried to the separation is given.
export function annuity(h: Household, high3 = salaryOf(h)): { high3: number; gross: number; net: number; monthly: number } {
  const { civilian, total, sickMonths } = serviceMonths(h);
  let gross: number;
  let reduction: number;
  if (h.system === "FERS" && h.special) {
    // 5 U.S.C. 8415(e): 1.7 % of the first 20 years of total service, 1 % of the rest.
    // The page itemises the covered years past 20 apart from the sick leave and military
    // time, each line to the cent, and the annuity is their sum.
    const line = (rate: number, months: number) => Math.round(high3 * rate * months * 100 / 12) / 100;
    gross = line(0.017, Math.min(total, 240)) + line(0.01, Math.max(civilian - 240, 0)) + line(0.01, total - Math.max(civilian, 240));
    reduction = h.survivor === "full" ? 0.1 * gross : 0;
  } else if (h.system === "FERS") {
    // 1 % a year under 62 (1.1 % only from 62 with 20 years).
    const rate = ageOn(h.birth, h.planned) >= 62 && total >= 240 ? 0.011 : 0.01;
    gross = (rate * high3 * total) / 12;
    reduction = h.survivor === "full" ? 0.1 * gross : 0;
  } else {
    // 1.5 % of the first five years, 1.75 % of the next five, 2 % after; the 80 % cap
    // holds the earned annuity only, the sick leave's months come on top at 2 %.
    const tiers = (m: number) => (0.015 * Math.min(m, 60) + 0.0175 * Math.min(Math.max(m - 60, 0), 60) + 0.02 * Math.max(m - 120, 0)) / 12;
    const earned = Math.min(tiers(civilian), 0.8);
    const withSick = Math.max(tiers(total) - tiers(civilian), 0);
    gross = high3 * (earned + (tiers(civilian) >= 0.8 ? (0.02 * sickMonths) / 12 : withSick));
    // 2.5 % of the first $3,600 and 10 % of the rest.
    reduction = h.survivor === "full" ? 0.025 * Math.min(gross, 3600) + 0.1 * Math.max(gross - 3600, 0) : 0;
  }
  const net = gross - reduction;
  // OPM pays the monthly annuity rounded down to the dollar.
  return { high3, gross, net, monthly: Math.floor(net / 12) };
}

const dollars = (d: number) => `$${Math.round(d).toLocaleString("en-US")}`;
const percentText = (p: number) => String(p);

// --- entry through the pages ---------------------------------------------------------

const step = (page: MainWindow["page"]) => page.evaluate(() => document.querySelector<HTMLElement>("section:not([hidden])")?.dataset.step);

// The first-run window: pay and TSP steps filled as the user would, the rest skipped.
async function wizard(w: MainWindow, h: Household, dates: { birth: string; planned: string; yos: string }) {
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
  await expect.poll(() => setup.locator(`#payLocality option[value="${h.locality}"]`).count()).toBe(1);
  await setup.fill("#payBirthDate", dates.birth);
  await setup.fill("#payRetirementDate", dates.planned);
  await setup.selectOption("#payGsGrade", h.grade);
  await setup.selectOption("#payGsStep", String(h.step));
  await setup.selectOption("#payLocality", h.locality);
  await expect.poll(() => setup.inputValue("#payAnnualBasicPay")).toBe(String(salaryOf(h)));
  await setup.fill("#payYos", dates.yos);
  await press("save-pay");
  await expect.poll(() => step(setup)).toBe("tsp");
  await setup.fill("#tspBalance", String(h.balance));
  await setup.fill("#tspEmpPct", percentText(h.traditionalPct));
  await setup.fill("#tspRothPct", percentText(h.rothPct));
  const mix = h.mix;
  if (Array.isArray(mix)) {
    await setup.check('input[name="tspAllocMode"][value="custom"]');
    for (const [k, f] of ["G", "F", "C", "S", "I"].entries()) await setup.fill(`#tspAlloc${f}`, String(mix[k]));
  } else {
    await setup.check('input[name="tspAllocMode"][value="lfund"]');
    await setup.selectOption("#tspLFundTarget", mix.lFund);
  }
  await press("save-tsp");
  await expect.poll(() => step(setup)).toBe("done");
  await setup.close();
  await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await w.page.waitForFunction(() => !document.getElementById("tb-disclaimer-title"));
}

// Your info, every field a user of this household fills in.
async function yourInfo(w: MainWindow, h: Household, dates: { birth: string; planned: string }) {
  await loadAt(w, "/financial-profile");
  const p = w.page;
  await expect.poll(() => p.getByLabel("Date of birth").count()).toBe(1);
  await expect.poll(() => p.locator(`select[name="localityPay"] option[value="${h.locality}"]`).count()).toBe(1);
  await p.getByLabel("Date of birth").fill(dates.birth);
  await p.getByLabel("Planned retirement date").fill(dates.planned);
  await p.getByLabel("GS grade").selectOption(h.grade);
  await p.getByLabel("GS step").selectOption(String(h.step));
  await p.getByLabel("Locality pay area").selectOption(h.locality);
  await p.getByLabel("Current TSP balance ($)").fill(String(h.balance));
  await p.getByLabel("Traditional contribution (% of pay)").fill(percentText(h.traditionalPct));
  await p.getByLabel("Roth contribution (% of pay)").fill(percentText(h.rothPct));
  const mix = h.mix;
  if (Array.isArray(mix)) {
    await p.getByLabel("How your TSP money is invested").selectOption("custom");
    for (const [k, f] of ["G", "F", "C", "S", "I"].entries()) await p.getByLabel(`${f} %`, { exact: true }).fill(String(mix[k]));
  } else {
    await p.getByLabel("How your TSP money is invested").selectOption("lfund");
    await p.getByLabel("Which L Fund").selectOption(mix.lFund);
  }
  await p.getByRole("button", { name: "Save profile" }).click();
  await expect.poll(() => toastTexts(w)).toContain("Profile saved");
}

// Only the dates, changed on Your info.
async function yourInfoDates(w: MainWindow, dates: { birth: string; planned: string }) {
  await loadAt(w, "/financial-profile");
  await expect.poll(() => w.page.getByLabel("Date of birth").count()).toBe(1);
  await w.page.getByLabel("Date of birth").fill(dates.birth);
  await w.page.getByLabel("Planned retirement date").fill(dates.planned);
  await w.page.getByRole("button", { name: "Save profile" }).click();
  await expect.poll(() => toastTexts(w)).toContain("Profile saved");
}

const inputs = (w: MainWindow) => command<{ sickLeaveHours: number; survivorElection: string | null; category: string; militaryMonths: number; militaryDeposited: boolean }>(w, "retirement_inputs_get");

// The retirement page's own entries: hire date, sick leave, survivor, Social Security.
async function retirementPage(w: MainWindow, h: Household, hire: string) {
  await loadAt(w, "/retirement");
  const p = w.page;
  const hireBox = p.getByLabel("Hire date", { exact: true });
  await expect.poll(() => hireBox.count()).toBe(1);
  await hireBox.fill(hire);
  await expect.poll(async () => (await command<{ hireDate: string | null }>(w, "household_facts_get")).hireDate).toBe(hire);
  await p.getByLabel("Unused sick leave (hours)").fill(String(h.sickHours));
  // None is the box's own starting 0: typing it changes nothing and nothing is saved.
  if (h.sickHours > 0) await expect.poll(async () => (await inputs(w)).sickLeaveHours).toBe(h.sickHours);
  else expect(await p.getByLabel("Unused sick leave (hours)").inputValue()).toBe("0");
  await p.getByLabel("Election").selectOption(h.survivor);
  // With no hours typed, no survivor annuity is the box's own starting choice too: the
  // form is never changed, so nothing is saved.
  if (h.sickHours > 0 || h.survivor !== "none") await expect.poll(async () => (await inputs(w)).survivorElection).toBe(h.survivor);
  else {
    expect(await p.getByLabel("Election").inputValue()).toBe("none");
    expect((await inputs(w)).survivorElection).toBeNull();
  }
  if (h.special) {
    await p.getByLabel("Retirement system", { exact: true }).selectOption("FERS_SPECIAL");
    await p.getByLabel("Special-provisions role").selectOption(h.special);
    await expect.poll(async () => (await inputs(w)).category).toBe(h.special);
  }
  if (h.military) {
    await p.getByLabel("Military service months").fill(String(h.military.months));
    const paid = p.getByLabel("Military service buyback paid off");
    await (h.military.deposited ? paid.check() : paid.uncheck());
    await expect.poll(async () => { const i = await inputs(w); return [i.militaryMonths, i.militaryDeposited]; }).toEqual([h.military.months, h.military.deposited]);
  }
  if (h.ssAt62 !== undefined) {
    await p.locator("[data-ss-card] input").first().fill(String(h.ssAt62));
    await expect.poll(async () => JSON.stringify(await command(w, "social_security_estimates_get"))).toContain(String(h.ssAt62 * 12));
  }
}

// A day `years` years and `days` days after `date`.
const shift = (date: string, years: number, days = 0) => {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCFullYear(d.getUTCFullYear() + years);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
};
const yosText = (h: Household, hire = h.hire) => String(Math.round((wholeMonths(hire, TODAY) / 12) * 100) / 100);

export const ORDERS: { name: string; enter: (w: MainWindow, h: Household) => Promise<void>; fresh: boolean }[] = [
  {
    name: "the setup wizard first, then the retirement page",
    fresh: true,
    enter: async (w, h) => {
      await wizard(w, h, { birth: h.birth, planned: h.planned, yos: yosText(h) });
      await retirementPage(w, h, h.hire);
    },
  },
  {
    name: "the retirement page before any planned date, then Your info",
    fresh: false,
    enter: async (w, h) => {
      await retirementPage(w, h, h.hire);
      await yourInfo(w, h, { birth: h.birth, planned: h.planned });
    },
  },
  {
    name: "every page filled in with other dates, then the dates changed",
    fresh: true,
    enter: async (w, h) => {
      const wrongHire = shift(h.hire, 2, 17);
      await wizard(w, h, { birth: shift(h.birth, 1, 40), planned: shift(h.planned, 3, -20), yos: yosText(h, wrongHire) });
      await retirementPage(w, h, wrongHire);
      await yourInfoDates(w, { birth: h.birth, planned: h.planned });
      await loadAt(w, "/retirement");
      const hireBox = w.page.getByLabel("Hire date", { exact: true });
      await expect.poll(() => hireBox.inputValue()).toBe(wrongHire);
      await hireBox.fill(h.hire);
      await expect.poll(async () => (await command<{ hireDate: string | null }>(w, "household_facts_get")).hireDate).toBe(h.hire);
    },
  },
];

// --- reading every page ----------------------------------------------------------------

async function readRetirementPage(w: MainWindow, h: Household, shot: string) {
  const a = annuity(h);
  const s = serviceMonths(h);
  const p = w.page;
  await loadAt(w, "/retirement");
  await expect.poll(() => p.getByLabel("Hire date", { exact: true }).inputValue()).toBe(h.hire);
  await expect.poll(() => p.getByLabel("Civilian service (months)", { exact: true }).inputValue()).toBe(String(s.civilian));
  expect(await p.locator("[data-separation-assumed]").count()).toBe(0);
  await expect.poll(() => p.getByText(/^\d+\.\d\d years \(\d+ months\)$/).first().textContent()).toBe(`${(s.total / 12).toFixed(2)} years (${s.total} months)`);
  await expect.poll(() => p.locator("[data-annual-pension]").textContent()).toBe(dollars(a.net));
  const tile = p.locator("[data-annual-pension]").locator("xpath=ancestor::*[3]");
  expect(await tile.textContent()).toContain(`${dollars(a.monthly)}/mo · ${h.systemWords}`);
  expect(await p.locator("[data-mra]").textContent()).toBe(formatMonthYear(h.earliest));
  // No salary history is recorded: the pay of Your info stands for the last three years.
  expect(await p.locator("[data-high3-banner]").textContent()).toContain(`Highest 3-year average salary: ${dollars(a.high3)} (${shift(h.planned, -3)} → ${h.planned})`);
  await expect.poll(() => p.locator("[data-tsp-rate]").textContent()).toBe(`${(h.traditionalPct + h.rothPct).toFixed(1)}%`);
  // A law enforcement officer with 20 years is separated at the end of the month of 57
  // (5 U.S.C. 8425(b)): planned for that day, a later what-if needs an extension.
  if (h.special === "leo") {
    const later = p.locator("tr").filter({ has: p.getByText(/^Retire 1 year later/) });
    await expect.poll(() => later.locator("td").first().textContent()).toBe("Retire 1 year later (past the mandatory date)");
    expect(await p.locator("tr").filter({ has: p.getByText(/^Retire 1 year earlier/) }).locator("td").first().textContent()).toBe("Retire 1 year earlier");
  }
  // Today's step and its pay on the 2026 table.
  const gs = p.getByText(/^Drives the retirement salary projection/).locator("xpath=..");
  await expect.poll(() => gs.textContent()).toContain(`2026 salary${dollars(salaryOf(h))}`);
  expect(await gs.textContent()).toContain(`GradeGS-${h.grade.slice(3)}StepStep ${h.step}`);
  if (h.system === "FERS" && h.ssAt62 !== undefined) {
    // Civilian years rounded to the nearest whole year (5 CFR 842.504(a)(1)) ÷ 40 × the benefit at 62.
    const supplement = Math.floor((s.civilian + 6) / 12) / 40 * h.ssAt62;
    await expect.poll(() => p.locator("[data-supplement-monthly]").textContent()).toBe(dollars(supplement));
  }
  // Where the runway's best year is the first one retired and pays no supplement, its
  // month is the tiles' month: the annuity as paid (rounded down to the dollar) and a
  // twelfth of the draw.
  const peakYear = /peak in (\d{4})/.exec((await p.locator("[data-runway-peak]").locator("xpath=..").textContent()) ?? "")?.[1];
  if (peakYear === h.planned.slice(0, 4) && h.ssAt62 === undefined) {
    // Both read again until they settle: the runway redraws after the tiles.
    const both = async () => {
      const month = /(\$[\d,]+)\/mo/.exec((await p.locator("[data-combined-income]").locator("xpath=ancestor::*[3]").textContent()) ?? "")?.[1];
      return { month, peak: await p.locator("[data-runway-peak]").textContent() };
    };
    await expect.poll(async () => { const b = await both(); return b.month !== undefined && b.peak === b.month; }).toBe(true);
  }
  // The cost-of-living raise the runway draws (5 U.S.C. §§ 8340, 8462): CSRS by prices from
  // retirement; FERS 2 % a year at 3 % prices, from 62 or, for law enforcement or a member
  // already 62 at the separation, from retirement.
  const fromRetirement = h.special || ageOn(h.birth, h.planned) >= 62;
  const raise = h.system === "CSRS" ? "rises each year with the cost of living" : fromRetirement ? "gets a cost-of-living raise each year from retirement" : "gets no cost-of-living raise until 62";
  expect(await p.locator("[data-runway-note]").textContent()).toContain(raise);
  // The combined card says the same of the pension (its first row).
  const cardNote = h.system === "CSRS" ? "raised each year with prices from retirement" : fromRetirement ? "raised each year from retirement" : "stays flat until age 62";
  expect(await p.locator("[data-income-row]").first().textContent()).toContain(cardNote);
  // A change of the plan's total says its share of the old total beside the amount, as
  // its headline does, and none from a total of zero.
  for (const f of await p.locator('[data-finding="total_pv_movement"]').all()) {
    const headline = /by (\$[\d,]+)(?: \((\d+\.\d)%\))?\./.exec((await f.textContent()) ?? "");
    expect(headline).not.toBeNull();
    const [, amount, share] = headline!;
    expect((await f.locator("[data-movement]").textContent())?.replace(/^[+−]/, "").replace(/ \([+−]?/, " (")).toBe(share === undefined ? amount : `${amount} (${share}%)`);
  }
  await checkPage(w, shot);
}

async function readYourInfo(w: MainWindow, h: Household) {
  const p = w.page;
  await loadAt(w, "/financial-profile");
  await expect.poll(() => p.locator("[data-retirement-system]").textContent()).toBe(h.systemWords);
  expect(await p.getByLabel("Date of birth").inputValue()).toBe(h.birth);
  expect(await p.getByLabel("Planned retirement date").inputValue()).toBe(h.planned);
  expect(await p.getByLabel("GS grade").inputValue()).toBe(h.grade);
  expect(await p.getByLabel("GS step").inputValue()).toBe(String(h.step));
  expect(await p.getByLabel("Locality pay area").inputValue()).toBe(h.locality);
  expect(await p.getByLabel("Traditional contribution (% of pay)").inputValue()).toBe(percentText(h.traditionalPct));
  expect(await p.getByLabel("Roth contribution (% of pay)").inputValue()).toBe(percentText(h.rothPct));
  const tiles = await p.locator("main").textContent();
  expect(tiles).toContain(dollars(salaryOf(h)));
  // Years of service today, from the hire date.
  expect(tiles).toContain(`Years of service${(wholeMonths(h.hire, TODAY) / 12).toFixed(1)}`);
  expect(tiles).toContain(`Planned retirement ${h.planned}`);
}

async function readDashboard(w: MainWindow, h: Household) {
  const a = annuity(h);
  await loadAt(w, "/dashboard");
  const tab = w.page.getByRole("tab", { name: h.systemWords, exact: true });
  await expect.poll(() => tab.count()).toBe(1);
  await tab.click();
  await expect.poll(() => w.page.locator("[data-fers-annual]").textContent()).toBe(dollars(a.net));
  expect(await w.page.locator("[data-fers-basis]").textContent()).toContain(`planned retirement on ${h.planned}`);
  if (h.system === "FERS") {
    expect(await w.page.locator("[data-fers-earliest]").textContent()).toContain(h.earliest);
    // The share of the way from the hire date to the earliest retirement, by days.
    const day = (d: string) => Date.parse(`${d}T00:00:00Z`);
    const share = Math.round((100 * (day(TODAY) - day(h.hire))) / (day(h.earliest) - day(h.hire)));
    expect(await w.page.locator("main").textContent()).toContain(`Career service ${share}% of the way to retirement`);
  }
  else expect(await w.page.locator("[data-fers-system]").textContent()).toBe(h.systemWords);
}

async function readFacts(w: MainWindow, h: Household) {
  const s = serviceMonths(h);
  const facts = await command<Record<string, unknown>>(w, "household_facts_get");
  expect(facts).toMatchObject({ birthDate: h.birth, hireDate: h.hire, plannedRetirementDate: h.planned, civilianMonths: s.civilian, ageAtRetirement: ageOn(h.birth, h.planned) });
  const context = await command<{ user: { plannedRetirementAge: number | null; birthDate?: string } }>(w, "calendar_load_decision_context", { args: { today: TODAY } });
  expect(context.user.plannedRetirementAge).toBe(ageOn(h.birth, h.planned));
}

// This year's TSP figure: the whole year at today's pay and the entered rates.
async function readTaxSummary(w: MainWindow, h: Household) {
  const pay = salaryOf(h);
  const cents = (pct: number) => `$${((Math.round(pay * pct) / 100)).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
  await loadAt(w, `/tax-export?year=${TODAY.slice(0, 4)}`);
  const section = w.page.getByRole("region", { name: "TSP contributions" });
  await expect.poll(() => section.textContent()).toContain(`Total contributions${cents(h.traditionalPct + h.rothPct)}`);
  const text = await section.textContent();
  expect(text).toContain(`Traditional${cents(h.traditionalPct)}`);
  expect(text).toContain(`Roth${cents(h.rothPct)}`);
  expect(text).toContain(`Effective rate${(h.traditionalPct + h.rothPct).toFixed(1)}%`);
  expect(text).toContain(`day-weighted salary of ${cents(100)}`);
}

// The paycheck added by hand on the income tab; the forecast ends it at the planned
// separation and pays the annuity from the first of the next month.
export const PAYCHECK = 3_500;
export const FIRST_PAYDAY = "2026-03-20";
export const HORIZON = 18;
export async function addPaycheck(w: MainWindow) {
  await loadAt(w, "/plans?tab=income");
  await w.page.getByRole("button", { name: "Add income" }).click();
  const form = w.page.locator("form").filter({ has: w.page.getByText("Expected net ($)") });
  await form.getByLabel("Name").fill("Salary");
  await form.getByLabel("Source").selectOption("federal_salary");
  await form.getByLabel("Cadence").selectOption("biweekly");
  await form.getByLabel("Expected net ($)").fill(String(PAYCHECK));
  await form.getByLabel("Next expected date").fill(FIRST_PAYDAY);
  await form.getByRole("button", { name: "Add income" }).click();
  await expect.poll(() => toastTexts(w)).toContain('Added "Salary".');
  await loadAt(w, "/forecast");
  await w.page.getByLabel("How many months ahead").fill(String(HORIZON));
  await w.page.getByLabel("Yearly raise (%)").fill("0");
  await w.page.getByLabel("How many months ahead").locator("xpath=ancestor::form[1]").getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(async () => (await command<{ horizonMonths: number }>(w, "forecast_settings_get")).horizonMonths).toBe(HORIZON);
}

export const endOfMonthAt62 = (birth: string) => {
  const [y, m] = birth.split("-").map(Number);
  return new Date(Date.UTC(y + 62, m, 0)).toISOString().slice(0, 10);
};

export const firstOfNextMonth = (date: string) => {
  const [y, m] = date.split("-").map(Number);
  return m === 12 ? `${y + 1}-01-01` : `${y}-${String(m + 1).padStart(2, "0")}-01`;
};

// OPM pays each month's annuity on the first of the month after it: one that accrues from
// the first of the month after the separation is first paid a month later still.
export const firstPaymentAfter = (separation: string) => firstOfNextMonth(firstOfNextMonth(separation));
// The supplement accrues through the month of the 62nd birthday, paid the month after.
export const lastSupplementPayment = (birth: string) => firstOfNextMonth(endOfMonthAt62(birth));

async function readForecast(w: MainWindow, h: Household) {
  // The forecast's annuity is figured on the pay it projects to the separation.
  const a = annuity(h, forecastSalary(h));
  type Income = { sourceType: string; expectedNetCents: number; nextExpectedDate: string; paidThrough?: string | null; origin?: string };
  await expect.poll(async () => (await command<Income[]>(w, "forecast_income_list")).find((i) => i.origin === "planned_annuity")?.nextExpectedDate).toBe(firstPaymentAfter(h.planned));
  const listed = await command<Income[]>(w, "forecast_income_list");
  expect(listed.find((i) => i.sourceType === "federal_salary")?.paidThrough).toBe(h.planned);
  const paid = listed.find((i) => i.origin === "planned_annuity")!;
  expect(paid.expectedNetCents).toBe(a.monthly * 100);
  // Under FERS with a Social Security estimate, the supplement beside it (whole years of
  // civilian service ÷ 40 × the benefit at 62) through the month of the 62nd birthday.
  const supplement = listed.find((i) => i.origin === "planned_supplement");
  if (h.system === "FERS" && h.ssAt62 !== undefined) {
    const yearly = Math.round(h.ssAt62 * 12 * Math.min(Math.floor((serviceMonths(h).civilian + 6) / 12) / 40, 1));
    expect(supplement).toMatchObject({ expectedNetCents: Math.round(yearly / 12) * 100, nextExpectedDate: firstPaymentAfter(h.planned), paidThrough: lastSupplementPayment(h.birth) });
  } else expect(supplement).toBeUndefined();
  const lastMonth = h.planned.slice(0, 7);
  const [sy, sm] = TODAY.split("-").map(Number);
  const [ly, lm] = lastMonth.split("-").map(Number);
  if ((ly - sy) * 12 + (lm - sm) + 2 >= HORIZON) return;
  // Paydays every 14 days from the first one; none after the separation.
  const paydays: string[] = [];
  for (let d = new Date(`${FIRST_PAYDAY}T12:00:00Z`); d.toISOString().slice(0, 10) <= h.planned; d.setUTCDate(d.getUTCDate() + 14)) paydays.push(d.toISOString().slice(0, 10));
  const inMonth = (m: string) => paydays.filter((d) => d.startsWith(m)).length * PAYCHECK;
  const next = firstOfNextMonth(h.planned).slice(0, 7);
  const firstPaid = firstPaymentAfter(h.planned).slice(0, 7);
  await loadAt(w, "/forecast");
  const cell = (m: string) => w.page.locator(`[data-forecast-month="${m}"] [data-cell="inflow"]`);
  await expect.poll(() => cell(firstPaid).textContent()).toBe(dollars(a.monthly + (supplement ? supplement.expectedNetCents / 100 : 0)));
  // The month after the separation brings neither pay nor the annuity, whose first month
  // is paid at the start of the next.
  expect(await cell(next).textContent()).toBe("$0");
  expect(await cell(lastMonth).textContent()).toBe(dollars(inMonth(lastMonth)));
  await checkPage(w, `page-household-${h.key}-forecast`);
}

// The entered step is today's step: with no step date, the next within-grade increase
// comes a full waiting period (52 weeks to step 4, 104 to step 7, 156 to step 10) from
// the day it was saved; later years grow the table by the scale's assumed 2.2 % a year.
async function readSalaryProjection(w: MainWindow, h: Household) {
  const weeks = (s: number) => (s <= 3 ? 52 : s <= 6 ? 104 : 156);
  const yearEnd: number[] = [];
  let stepNow = h.step;
  let cell = h.baseDollars;
  let nextAt = new Date(`${TODAY}T12:00:00Z`);
  const cells = [h.baseDollars, ...(h.nextSteps ?? [])];
  nextAt.setUTCDate(nextAt.getUTCDate() + 7 * weeks(stepNow));
  for (let y = 2026; y <= 2030; y++) {
    while (stepNow < 10 && stepNow - h.step + 1 < cells.length && nextAt.toISOString().slice(0, 10) <= `${y}-12-31`) {
      stepNow += 1;
      cell = cells[stepNow - h.step];
      nextAt = new Date(nextAt);
      nextAt.setUTCDate(nextAt.getUTCDate() + 7 * weeks(stepNow));
    }
    yearEnd.push(Math.round(cell * (1 + h.localityPercent / 100)) * 1.022 ** (y - 2026));
  }
  const schedule = await command<number[]>(w, "gs_project_salary_schedule", { args: { asOfDate: TODAY, targetDate: "2030-12-31" } });
  expect(schedule).toHaveLength(5);
  expect(schedule[0]).toBe(salaryOf(h) * 100);
  for (const [k, want] of yearEnd.entries()) expect(Math.abs(schedule[k] / 100 - want), `${2026 + k}: ${schedule[k] / 100} for ${want.toFixed(2)}`).toBeLessThanOrEqual(2);
}

// The TSP balance on the planned day, worked out year by year: growth at the funds'
// long-term rates (G 2.5 %, F 3.5 %, C 10.3 %, S 10 %, I 8.5 %) and the year's
// contributions on the year's pay (the member's rates; under FERS the agency's 1 % and its
// match on the first 5 %, 5 U.S.C. 8432(c)), each for the part of the year from today to
// the planned day, both days counted. The tile shows it in today's dollars (3 % a year to
// the retirement year), as the twin values it. Members with an L fund are left to the
// fund's own mix.
async function readTspProjection(w: MainWindow, h: Household) {
  const mix = h.mix;
  if (!Array.isArray(mix)) return;
  const rate = [0.025, 0.035, 0.103, 0.1, 0.085].reduce((sum, r, k) => sum + (mix[k] / 100) * r, 0);
  const own = (h.traditionalPct + h.rothPct) / 100;
  const agency = h.system === "FERS" ? 0.01 + Math.min(own, 0.03) + 0.5 * Math.min(Math.max(own - 0.03, 0), 0.02) : 0;
  const lastYear = Number(h.planned.slice(0, 4));
  const pay = await command<number[]>(w, "gs_project_salary_schedule", { args: { asOfDate: TODAY, targetDate: h.planned } });
  expect(pay).toHaveLength(lastYear - 2025);
  const day = (d: string) => Date.parse(`${d}T00:00:00Z`);
  let balance = h.balance;
  for (let y = 2026; y <= lastYear; y++) {
    const from = y === 2026 ? TODAY : `${y}-01-01`;
    const to = y === lastYear ? h.planned : `${y}-12-31`;
    const part = ((day(to) - day(from)) / 86_400_000 + 1) / ((day(`${y + 1}-01-01`) - day(`${y}-01-01`)) / 86_400_000);
    const yearPay = pay[y - 2026] / 100;
    // Below the year's elective-deferral limit, so no cap enters the figure.
    expect(yearPay * own).toBeLessThan(24_500);
    balance += balance * rate * part + yearPay * (own + agency) * part;
  }
  const today = balance / 1.03 ** (lastYear - 2026);
  await loadAt(w, "/retirement");
  const tile = async () => Number((await w.page.locator("[data-projected-tsp]").textContent())!.replace(/[$,]/g, ""));
  // The program takes each year's rate times its part to the millionth: a dollar apart at most.
  await expect.poll(async () => Math.abs((await tile()) - today), { message: `Projected TSP for ${today.toFixed(0)}` }).toBeLessThanOrEqual(1);
  const twin = await command<{ outputs: { components: { tsp: { valueCents: number } } } }>(w, "twin_get_latest");
  expect(twin.outputs.components.tsp.valueCents / 100).toBeCloseTo(await tile(), -1);
}

// The twin's own inputs carry the same birth date and planned age once it has recomputed.
async function readTwin(w: MainWindow, h: Household) {
  type Ctx = { twinSnapshot: { inputs: { user: { dob: string | null; plannedRetirementAge: number | null } } } | null };
  await expect.poll(async () => (await command<Ctx>(w, "calendar_load_decision_context", { args: { today: TODAY } })).twinSnapshot?.inputs.user ?? null, { timeout: 30_000 })
    .toEqual({ dob: h.birth, plannedRetirementAge: ageOn(h.birth, h.planned) });
  // Its pension is the one the retirement page shows.
  const steps: { description?: string; resultCents?: number }[] = [];
  const walk = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === "object") {
      const o = v as { description?: unknown; resultCents?: unknown };
      if (typeof o.description === "string" && /^Net annual .*annuity at retirement\.$/.test(o.description)) steps.push(o as never);
      Object.values(v).forEach(walk);
    }
  };
  walk(await command(w, "twin_get_latest"));
  expect(steps.length).toBeGreaterThan(0);
  for (const s of steps) expect(dollars((s.resultCents ?? 0) / 100)).toBe(dollars(annuity(h).net));
  // The what-if's starting age is the age on the planned date.
  await loadAt(w, "/retirement");
  await expect.poll(() => w.page.getByLabel("Retire at age", { exact: true }).inputValue()).toBe(String(ageOn(h.birth, h.planned)));
}

// The main window at the pinned day, on a fresh data folder or one already set up.
export async function openHouseholdWindow(fresh: boolean): Promise<MainWindow> {
  const w = await startMainWindow({ now: NOW, fresh });
  // On a first start nothing is acknowledged, so opening main shows the setup window.
  const setupShown = w.host.nextShow("setup");
  await openMain(w, "/dashboard");
  if (fresh) await setupShown;
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  if (fresh) await shellReady(w);
  else await acknowledgeDisclaimer(w);
  return w;
}

export async function closeHouseholdWindow(w: MainWindow | undefined) {
  if (w) await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
}

export function householdInThreeOrders(h: Household) {
  for (const [n, order] of ORDERS.entries()) {
    describe(`${h.key}: ${order.name}`, () => {
      let w: MainWindow;
      beforeAll(async () => {
        w = await openHouseholdWindow(order.fresh);
      });
      afterAll(async () => {
        await closeHouseholdWindow(w);
      });

      test("entered through the pages", async () => {
        await order.enter(w, h);
      });
      test("the retirement page shows the service, system, dates, pay, rate and pension worked out by hand", async () => {
        await readRetirementPage(w, h, `page-household-${h.key}-order-${n + 1}`);
      });
      test("Your info, the dashboard's card and the calendar's facts read the same", async () => {
        await readYourInfo(w, h);
        await readDashboard(w, h);
        await readFacts(w, h);
      });
      test("the salary projection, the tax summary, the cash-flow forecast and the twin read the same", async () => {
        await readSalaryProjection(w, h);
        await readTaxSummary(w, h);
        await addPaycheck(w);
        await readForecast(w, h);
        await readTwin(w, h);
        await readTspProjection(w, h);
      });
    });
  }
}
