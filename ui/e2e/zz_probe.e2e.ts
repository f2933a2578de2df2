import { afterAll, beforeAll, test } from "vitest";
import { acknowledgeDisclaimer, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";
let w: MainWindow;
const PROFILE = {
  currentBalanceDollars: 150000, allocationMode: "custom", selectedLFund: null, allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10, rothPct: 0,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1975-06-01", retirementDate: "2033-06-30",
  currentYos: 4, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
};
beforeAll(async () => { w = await startMainWindow({ now: new Date("2026-03-15T12:00:00-04:00") }); await openMain(w, "/dashboard"); await acknowledgeDisclaimer(w);
  await command(w, "tsp_profile_upsert", { dto: PROFILE });
  await command(w, "tsp_profile_salary_upsert_current", { input: { startDate: "2022-01-01", annualSalaryCents: 10_000_000, source: "user_entered", notes: null } });
});
afterAll(async () => { await w?.stop(); });
test("probe", async () => {
  await command(w, "tsp_profile_upsert", { dto: { ...PROFILE } });
  for (const dep of [true, false]) {
    await command(w, "retirement_inputs_save", { args: { inputs: { category: "regular", retirementType: "voluntary_immediate", foreignService: false, creditableMonths: null, sickLeaveHours: 0, militaryMonths: 72, militaryDeposited: dep, coveredServiceMonths: null, atcFrontlineMonths: null, survivorElection: "none", systemOverride: null } } });
    await loadAt(w, "/dashboard");
    await new Promise((r) => setTimeout(r, 2000));
    await w.page.getByRole("tab", { name: /FERS/ }).first().click();
    await new Promise((r) => setTimeout(r, 500));
    const t = (await w.page.locator("main").textContent())!;
    const i = t.indexOf("Federal Mission"); console.log("DASH", dep, t.slice(i, i + 700));
    await w.page.screenshot({ path: `/tmp/usermil/dash-${dep}.png` });
    await command(w, "calendar_refresh_decisions", { args: { today: "2026-03-15" } }).catch((e) => console.log("REFRESH ERR", String(e)));
    await loadAt(w, "/important-dates");
    await new Promise((r) => setTimeout(r, 2500));
    const t2 = (await w.page.locator("main").textContent())!;
    console.log("DATES", dep, t2.slice(0, 2500));
  }
});
