// One household's federal facts read alike on every page, whatever the order they were
// entered in: the retirement page filled in before any planned date, the date set
// afterwards on Your info, then moved. The figures are counted here from the dates.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMonthYear, localDateKey } from "../src/format/dates";
import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, saveProfile, startMainWindow, TIME_ZONE, type MainWindow } from "./main_window";

process.env.TZ = TIME_ZONE;

let w: MainWindow;
const HIRE = "2019-08-28";
const BIRTH = "1996-02-14";
// Months of service, both days counted: 30 days past the whole months make one more.
const months = (from: string, to: string) => {
  const [fy, fm, fd] = from.split("-").map(Number);
  const [ty, tm, td] = to.split("-").map(Number);
  const days = td - fd < 0 ? td - fd + 30 : td - fd;
  return (ty - fy) * 12 + (tm - fm) - (td < fd ? 1 : 0) + Math.floor((days + 1) / 30);
};
const yearOn = (date: string) => `${Number(date.slice(0, 4)) + 1}${date.slice(4)}`;
const civilian = () => w.page.getByLabel("Civilian service (months)", { exact: true });
const totalService = () => w.page.getByText(/^\d+\.\d\d years \(\d+ months\)$/).first().textContent();
// Your info saves the years of service it shows, which keep the hire date entered.
const planOn = async (retirementDate: string) =>
  saveProfile(w, { birthDate: BIRTH, retirementDate, currentYos: (await command<{ currentYos: number }>(w, "tsp_profile_get")).currentYos });
const stored = () => command<{ creditableMonths: number | null }>(w, "retirement_inputs_get");

beforeAll(async () => {
  w = await startMainWindow();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await saveProfile(w, { birthDate: BIRTH, retirementDate: null, currentYos: 0 });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2020-01-01", annualSalaryCents: 9_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => {
  await w?.stop();
});

describe("household facts", () => {
  test("the service to retirement follows the dates entered later, and a typed count is an override", async () => {
    // The retirement page first, with no planned date: it says what it assumes.
    await loadAt(w, "/retirement");
    const hire = w.page.getByLabel("Hire date", { exact: true });
    await hire.fill(HIRE);
    await w.page.getByLabel("Unused sick leave (hours)").fill("174");
    const assumed = yearOn(localDateKey());
    await expect.poll(() => w.page.locator("[data-separation-assumed]").textContent()).toContain(assumed);
    await expect.poll(() => civilian().inputValue()).toBe(String(months(HIRE, assumed)));
    await expect.poll(async () => (await command<{ sickLeaveHours: number }>(w, "retirement_inputs_get")).sickLeaveHours).toBe(174);
    expect((await stored()).creditableMonths, "the count the dates give is not stored").toBeNull();
    await checkPage(w, "page-retirement-assumed-separation");

    // The planned date set afterwards on Your info.
    await planOn("2053-02-28");
    await loadAt(w, "/retirement");
    await expect.poll(() => civilian().inputValue()).toBe("402");
    expect(await w.page.locator("[data-separation-assumed]").count()).toBe(0);
    await expect.poll(totalService).toBe(`${(403 / 12).toFixed(2)} years (403 months)`);
    await expect.poll(() => w.page.locator("[data-mra]").textContent()).toBe(formatMonthYear("2053-02-14"));
    const facts = await command<{ plannedRetirementDate: string; civilianMonths: number; ageAtRetirement: number }>(w, "household_facts_get");
    expect(facts).toMatchObject({ plannedRetirementDate: "2053-02-28", civilianMonths: 402, ageAtRetirement: 57 });

    // A count typed over the dates' one is shown as the user's, and one action clears it.
    await civilian().fill("99");
    await expect.poll(() => w.page.locator("[data-civilian-override]").textContent()).toContain("402 months from your dates");
    // 99 months at 57 open no immediate annuity: the deferred one takes no sick leave.
    await expect.poll(totalService).toBe(`${(99 / 12).toFixed(2)} years (99 months)`);
    await expect.poll(async () => (await stored()).creditableMonths).toBe(99);
    await checkPage(w, "page-retirement-civilian-override");
    await w.page.getByRole("button", { name: "Use the dates" }).click();
    await expect.poll(() => civilian().inputValue()).toBe("402");
    await expect.poll(async () => (await stored()).creditableMonths).toBeNull();

    // The date moved later: the months follow.
    await planOn("2054-02-28");
    await loadAt(w, "/retirement");
    await expect.poll(() => civilian().inputValue()).toBe(String(months(HIRE, "2054-02-28")));
    expect(await w.page.locator("[data-separation-past]").count()).toBe(0);

    // A date already past is taken at its word, and said to have passed.
    const past = new Date(Date.parse(`${localDateKey()}T12:00:00Z`) - 86_400_000).toISOString().slice(0, 10);
    await planOn(past);
    await loadAt(w, "/retirement");
    await expect.poll(() => w.page.locator("[data-separation-past]").textContent()).toContain(`Your planned retirement date, ${past}, has passed`);
    await planOn("2054-02-28");
  });

  test("Your info names the retirement system the retirement page uses", async () => {
    const base = { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 174, militaryMonths: 0, militaryDeposited: false, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none" };
    await command(w, "retirement_inputs_save", { args: { inputs: { ...base, systemOverride: "CSRS_OFFSET" } } });
    await loadAt(w, "/financial-profile");
    await expect.poll(() => w.page.locator("[data-retirement-system]").textContent()).toBe("CSRS Offset");
    await checkPage(w, "page-financial-profile-csrs-offset");
    await command(w, "retirement_inputs_save", { args: { inputs: { ...base, systemOverride: null } } });
    await loadAt(w, "/financial-profile");
    await expect.poll(() => w.page.locator("[data-retirement-system]").textContent()).toBe("FERS FRAE");
  });
});
