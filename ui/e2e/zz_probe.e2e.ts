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
  for (const sys of ["BRS", "FERS"]) {
    await command(w, "tsp_profile_upsert", { dto: { ...PROFILE, system: sys, currentYos: 1.5 } });
    await loadAt(w, "/retirement");
    await new Promise((r) => setTimeout(r, 3000));
    const t = (await w.page.locator("main").textContent())!;
    console.log("SYS", sys, t.slice(0, 3000));
    const b = await command<any>(w, "dashboard_assemble_briefing"); console.log("DASH", JSON.stringify(b.federal));
    await w.page.screenshot({ path: `/tmp/usermil/brs-${sys}.png`, fullPage: false });
  }
});
