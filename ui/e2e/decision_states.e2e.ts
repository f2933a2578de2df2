// A user's decisions on the important dates page and their reminders on the
// notifications page, through marking, snoozing, a restart and a corrected entry.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
const card = (label: string) => w.page.locator(`[data-decision="${label}"]`);
const CATCH_UP = "TSP catch-up eligibility";
const SBP = "SBP election (irrevocable)";

async function enter(birthDate: string) {
  await command(w, "tsp_profile_upsert", { dto: {
    currentBalanceDollars: 90000, allocationMode: "custom", selectedLFund: null, allocG: 100, allocF: 0, allocC: 0, allocS: 0, allocI: 0, rothPct: 0,
    priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate, retirementDate: "2027-06-30",
    currentYos: 20, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
  } });
}

async function refresh() {
  const status = w.page.locator("[data-refresh-status]");
  await w.page.getByRole("button", { name: "Refresh decisions" }).click();
  await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Refreshed:"))).toBe(true);
  // The words beside the button come once the list is read again after the pass.
  await expect.poll(() => status.textContent()).toMatch(/^Decisions checked: /);
}

async function tab(name: string) {
  await w.page.getByRole("tab", { name: new RegExp(`^${name} · `) }).click();
}

async function start(now: string, folder?: string) {
  w = await startMainWindow({ now: new Date(now), keep: true, folder });
  await openMain(w, "/calendar");
  await acknowledgeDisclaimer(w);
}

beforeAll(async () => {
  await start("2026-12-17T10:00:00-05:00");
});
afterAll(async () => {
  await w?.stop();
});

describe("decisions a user settles", () => {
  test("the reminders arrive; a made election is resolved and a snoozed one waits", async () => {
    await enter("1977-05-05");
    await loadAt(w, "/calendar");
    await refresh();
    await expect.poll(() => card(CATCH_UP).count()).toBe(1);
    await expect.poll(() => card(SBP).count()).toBe(1);

    await loadAt(w, "/notifications");
    const catchUpNote = w.page.locator("[data-notification-id]", { hasText: `Important dates: ${CATCH_UP}` });
    await expect.poll(() => catchUpNote.count()).toBe(1);
    expect(await catchUpNote.textContent()).toContain("(T-15 days)");
    await catchUpNote.getByRole("button", { name: "Mark read" }).click();
    await expect.poll(() => catchUpNote.getByRole("button", { name: "Mark read" }).count()).toBe(0);
    expect(await catchUpNote.textContent()).toContain("dismissed");
    await checkPage(w, "page-notifications-reminders");

    await loadAt(w, "/calendar");
    await card(SBP).getByRole("button", { name: "Mark acted" }).click();
    await expect.poll(() => card(SBP).count()).toBe(0);
    await card(CATCH_UP).getByRole("button", { name: "Snooze" }).click();
    await card(CATCH_UP).getByRole("button", { name: "7d" }).click();
    await expect.poll(() => card(CATCH_UP).count()).toBe(0);
    await tab("Resolved");
    await expect.poll(() => card(SBP).count()).toBe(1);
    await tab("Snoozed");
    await expect.poll(() => card(CATCH_UP).locator("[data-snoozed-until]").textContent()).toBe("Snoozed until 2026-12-24");
    await checkPage(w, "page-calendar-snoozed");
  });

  test("after a restart a week on, the states stay and the snooze has run out", async () => {
    const folder = w.host.folder;
    await w.stop();
    await start("2026-12-25T10:00:00-05:00", folder);
    await tab("Resolved");
    await expect.poll(() => card(SBP).count()).toBe(1);
    await tab("Snoozed");
    await expect.poll(() => card(CATCH_UP).count()).toBe(1);
    await loadAt(w, "/notifications?state=dismissed");
    await expect.poll(() => w.page.locator("[data-notification-id]", { hasText: CATCH_UP }).count()).toBe(1);

    await loadAt(w, "/calendar");
    await refresh();
    await expect.poll(() => card(CATCH_UP).getByRole("button", { name: "Mark acted" }).count()).toBe(1);
    expect(await card(CATCH_UP).locator("[data-snoozed-until]").count()).toBe(0);
    await loadAt(w, "/notifications");
    await expect.poll(() => w.page.locator("[data-notification-id]", { hasText: "(T-7 days)" }).count()).toBe(1);
  });

  test("a corrected birth date that no longer gives a decision closes it", async () => {
    await enter("1978-05-05");
    await loadAt(w, "/calendar");
    await refresh();
    await expect.poll(async () => (await toasts()).some((t) => /^Refreshed: \d+ new, \d+ updated, [1-9]\d* expired/.test(t))).toBe(true);
    await expect.poll(() => card(CATCH_UP).count()).toBe(0);
    await tab("All");
    await expect.poll(() => card(CATCH_UP).count()).toBe(1);
    expect(await card(CATCH_UP).getByRole("button").count()).toBe(0);
    await tab("Resolved");
    await expect.poll(() => card(SBP).count()).toBe(1);
    await checkPage(w, "page-calendar-entries-changed");
  });
});
