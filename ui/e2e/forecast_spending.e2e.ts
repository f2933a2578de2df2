// The forecast's everyday spending from a usual bank export of about 90 days, against the
// real program: the export's three months count as three, each figure worked out by hand.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

// A Monday noon in the harness's time zone; the export ends on the Friday before.
const NOW = new Date("2026-12-21T12:00:00-05:00");
let w: MainWindow;

// 2026-09-20 to 2026-12-18, newest first as the bank writes it: groceries every Sunday from
// Sep 20, rent on the 1st of Oct, Nov and Dec, pay every other Friday up to Dec 18.
function checking(): string {
  const day = (iso: string) => new Date(`${iso}T12:00:00Z`);
  const rows: { date: Date; text: string; cents: number }[] = [];
  for (let d = day("2026-09-20"); d <= day("2026-12-18"); d = new Date(d.getTime() + 86_400_000)) {
    if (d.getUTCDay() === 0) rows.push({ date: d, text: "SAFEWAY #1461", cents: -12_000 });
    if (d.getUTCDate() === 1) rows.push({ date: d, text: "OAK RIDGE APTS RENT", cents: -140_000 });
  }
  for (let d = day("2026-12-18"); d >= day("2026-09-20"); d = new Date(d.getTime() - 14 * 86_400_000))
    rows.push({ date: d, text: "DFAS-CLEVELAND NET PAY", cents: 165_000 });
  rows.sort((a, b) => b.date.getTime() - a.date.getTime());
  let balance = 500_000 + rows.reduce((s, r) => s + r.cents, 0);
  const mdY = (d: Date) => `${String(d.getUTCMonth() + 1).padStart(2, "0")}/${String(d.getUTCDate()).padStart(2, "0")}/${d.getUTCFullYear()}`;
  const lines = rows.map((r) => {
    const line = `${r.cents > 0 ? "CREDIT" : "DEBIT"},${mdY(r.date)},${r.text},${(r.cents / 100).toFixed(2)},${r.cents > 0 ? "ACH_CREDIT" : "DEBIT_CARD"},${(balance / 100).toFixed(2)},,`;
    balance -= r.cents;
    return line;
  });
  return ["Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #", ...lines].join("\r\n") + "\r\n";
}

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
  await command(w, "accounts_import_csv", { csvText: checking(), label: "Checking" });
});
afterAll(async () => {
  await command(w, "e2e_set_now", {}).catch(() => undefined);
  await w?.stop();
});

describe("a 90-day export in the forecast", () => {
  test("rent and groceries count over the export's three months", async () => {
    await loadAt(w, "/forecast");
    await expect.poll(() => callsOf(w, "forecast_variable_spending_for_window").length).toBeGreaterThan(0);
    const sent = callsOf(w, "forecast_variable_spending_for_window").at(-1)!.args as Record<string, unknown>;
    const spending = await command<{ category: string; p25Cents: number; p50Cents: number; p75Cents: number; monthsOfHistory: number }[]>(w, "forecast_variable_spending_for_window", sent);
    // Months back from Dec 18: Nov 19 - Dec 18, Oct 19 - Nov 18 and Sep 19 - Oct 18 (the
    // export holds 29 of its 30 days). One rent in each; 4, 4 and 5 Sundays of groceries:
    // $480, $480, $600, whose median is $480 and 75th percentile $540.
    expect(spending).toEqual([
      { category: "Rent & Mortgage", p25Cents: 140_000, p50Cents: 140_000, p75Cents: 140_000, monthsOfHistory: 3, lowConfidence: true },
      { category: "Groceries", p25Cents: 48_000, p50Cents: 48_000, p75Cents: 54_000, monthsOfHistory: 3, lowConfidence: true },
    ]);
    // The note says the three months the figures rest on, not the six asked for.
    await expect.poll(() => w.page.locator("[data-mode-status]").textContent()).toContain("based on the last 3 months across 2 categories");
    // January has no actuals yet: its outflow is the two medians, $1,400 + $480.
    await expect.poll(() => w.page.locator('[data-forecast-month="2027-01"] [data-cell="outflow"]').textContent()).toBe("$1,880");
    await checkPage(w, "forecast-90-day-export");
  });
});
