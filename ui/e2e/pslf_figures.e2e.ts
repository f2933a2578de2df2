// The student-loan forgiveness page against the real program: what is still to pay counts
// the payments left, and a user without a loan gets no 120-payment timeline.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, saveProfile, startMainWindow, type MainWindow } from "./main_window";

const NOW = new Date("2026-12-17T12:00:00-05:00");
let w: MainWindow;

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  // Hired decades ago: the employment start is no start of loan payments.
  await saveProfile(w, { currentYos: 41 });
});
afterAll(async () => {
  await w?.stop();
});

describe("student loan forgiveness", () => {
  test("without a loan the page asks for one and draws no timeline", async () => {
    await loadAt(w, "/pslf");
    await expect.poll(() => w.page.locator("[data-pslf-no-loan]").count()).toBe(1);
    expect(await w.page.locator("[data-pslf-start]").count()).toBe(0);
    expect(await w.page.getByText(/120 × /).count()).toBe(0);
    await checkPage(w, "page-pslf-no-loan");
  });

  test("58 of 120 made at $210: 62 left, $13,020 still to pay", async () => {
    await command(w, "pslf_info_save", { args: { info: { qualifyingPayments: 58, monthlyPayment: 210, loanBalance: 30000, slrpYears: [] } } });
    await loadAt(w, "/pslf");
    const left = 120 - 58;
    const owed = left * 210;
    await expect.poll(() => w.page.getByText(`${left} × $210 left`).count()).toBe(1);
    expect(await w.page.getByText("Still to pay through PSLF", { exact: true }).count()).toBe(1);
    expect(await w.page.getByText(`$${owed.toLocaleString("en-US")}`, { exact: true }).count()).toBeGreaterThan(0);
    expect(await w.page.getByText("Total paid through PSLF").count()).toBe(0);
    // Against paying it off directly at $210 and 5.50 %: $30,000 amortised takes 233 months,
    // 232 × $210 + a last $120.30 = $48,840.30, so PSLF saves $48,840.30 − $13,020.
    const direct = 232 * 210 + 120.3;
    await expect.poll(() => w.page.locator("[data-v2-opening-summary]").textContent()).toContain(`$${Math.round(direct - owed).toLocaleString("en-US")} saved versus paying it down directly`);
    expect(await w.page.locator("[data-payoff-total]").textContent()).toBe("$48,840");
    await checkPage(w, "page-pslf-payments-left");
  });

  test("a payment that clears the loan before the 120th forgives nothing and saves nothing", async () => {
    // $500 a month on $20,000 at 5.50 %: paid off in 45 months, long before the 120 payments.
    await command(w, "pslf_info_save", { args: { info: { qualifyingPayments: 0, monthlyPayment: 500, loanBalance: 20000, slrpYears: [] } } });
    await loadAt(w, "/pslf");
    const summary = w.page.locator("[data-v2-opening-summary]");
    await expect.poll(() => summary.textContent()).toContain("the loan is paid off in 45 months");
    expect(await summary.textContent()).toContain("nothing would be left to forgive");
    const tile = (label: string) => w.page.getByText(label, { exact: true }).first().locator("xpath=..");
    expect(await tile("Forgiven amount · est.").textContent()).toContain("$0");
    // What is still to pay is the payoff, not 120 × $500 = $60,000.
    expect(await tile("Still to pay through PSLF").textContent()).toBe("Still to pay through PSLF$22,144paid off in 45 of the 120 payments left");
    await checkPage(w, "page-pslf-paid-off-first");
  });
});
